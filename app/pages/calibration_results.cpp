// Calibration page: what the four calibration tasks leave when they end, and the windows that show it (the
// four-plot result dialog, the compensation-table dialog, the sequence-calibration dialog).
// Each dialog slot owns its window's plots: the window's clean-up, a replacement or the window's close
// destroys them exactly once. GUI thread only.
#include <QDialog>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "engine/qt_task_manager.h"
#include "engine/task_manager.h"
#include "plot/concurrent_queue_plot.h"
#include "plot/sequence_cal_dialog.h"
#include "tasks/calibration_motor_task.h"
#include "tasks/calibration_motor_tern_task.h"
#include "tasks/calibration_motor_wren_task.h"
#include "tasks/calibration_output_task.h"

namespace {

constexpr Qt::WindowFlags kResultDialogFlags =
    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint;  // 0x08000103
constexpr int kAutoStepDelayMs = 20;
constexpr int kOutputResultPoints = 4096;
constexpr int kPlotFeedSpacingMs = 16;

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// A new window for the slot: the old one is closed (its clean-up releases the slot) and is released here
// when it was not shown, so that nothing of it stays behind.
QDialog* ReplaceSlotWindow(QPointer<QDialog>& slot, const std::function<void()>& release) {
  if (QPointer<QDialog> old = slot) {
    old->close();
    if (old && slot == old) release();
  }
  auto* dialog = new QDialog(nullptr, kResultDialogFlags);
  slot = dialog;
  return dialog;
}

// A result plot's series, fed once the dialog is shown, and the plot's drawing released; a plot gone by
// then (its dialog closed or replaced) is skipped.
struct PlotFeed {
  QPointer<ConcurrentQueuePlot> plot;
  std::vector<std::pair<QString, std::vector<float>>> series;
};

// Feeds the plot at `index` in a pass of the loop's timers and the next one a frame later: the plot draws in
// a pass of its own between the two, so that no pass holds more than one plot's feed or drawing.
void FeedPlotsInTurns(QObject* context, std::shared_ptr<std::vector<PlotFeed>> feeds, size_t index) {
  if (index >= feeds->size()) return;
  QTimer::singleShot(index == 0 ? 1 : kPlotFeedSpacingMs, Qt::PreciseTimer, context, [context, feeds, index] {
    PlotFeed& feed = (*feeds)[index];
    if (feed.plot) {
      for (const auto& [name, values] : feed.series) feed.plot->loadSeries(values, name);
      feed.plot->releaseDrawing();
    }
    feed.series.clear();
    FeedPlotsInTurns(context, feeds, index + 1);
  });
}

}  // namespace

void MainWindow::onCalibrationMotorResult(std::shared_ptr<jz::core::TaskBase> task,
                                          const jz::core::TaskOutcome& outcome) {
  stopCalibrationLiveWave();
  FlushCalPrintBuffer();
  calFrameFormat = 0;
  if (!outcome.success) {
    emit autoQuitMessageBoxShow(tr("电机侧校准失败: ") + Utf8(outcome.message));
    return;
  }
  emit autoQuitMessageBoxShow(tr("电机侧校准完成"));
  auto motor = std::dynamic_pointer_cast<jz::core::CalibrationMotorTask>(task);
  if (!motor) return;
  if (motor->protocol == 2) {
    ShowCalibrationLut(motorLutDialog, motorLutPlots[0], motor->comp_table, tr("校准补偿表(电机侧)"));
    return;
  }
  ApplyCalibrationResult("calibration_motor");
  if (motor->protocol != 1) return;
  const std::vector<uint16_t>& raw = motor->raw_values;
  const uint64_t back = static_cast<uint64_t>(motor->npp) * 512u;
  const int rawFront = raw.empty() ? 0 : raw.front();
  const int rawBack = back > 0 && back <= raw.size() ? raw[back - 1] : 0;
  PrintCalibrateDataText(motor->result.lut.data(), motor->result.eoffset, 0, 0, rawFront, rawBack);
}

void MainWindow::onCalibrationOutputResult(std::shared_ptr<jz::core::TaskBase> task,
                                           const jz::core::TaskOutcome& outcome) {
  stopCalibrationLiveWave();
  FlushCalPrintBuffer();
  calFrameFormat = 0;
  if (!outcome.success) {
    emit autoQuitMessageBoxShow(tr("输出轴校准失败: ") + Utf8(outcome.message));
    return;
  }
  emit autoQuitMessageBoxShow(tr("输出轴校准完成"));
  auto output = std::dynamic_pointer_cast<jz::core::CalibrationOutputTask>(task);
  if (!output) return;
  if (output->protocol == 1) {
    emit uartMsg(tr("输出编码器校准完毕！"));
    ui->Calibration->setVisiblePoints(kOutputResultPoints);
    ui->Calibration->enqueueData(output->refer_values, QStringLiteral("refer"));
    ui->Calibration->enqueueData(output->real_values, QStringLiteral("real"));
  } else if (output->protocol == 2) {
    ShowCalibrationLut(outputLutDialog, outputLutPlot, output->comp_table, tr("校准补偿表(输出轴)"));
  } else {
    ApplyCalibrationResult("calibration_output");
  }
}

void MainWindow::onCalibrationTernResult(std::shared_ptr<jz::core::TaskBase> task,
                                         const jz::core::TaskOutcome& outcome) {
  stopCalibrationLiveWave();
  if (!outcome.success) {
    emit autoQuitMessageBoxShow(tr("Tern校准失败: ") + Utf8(outcome.message));
    return;
  }
  emit autoQuitMessageBoxShow(tr("Tern校准完成"));
  auto tern = std::dynamic_pointer_cast<jz::core::CalibrationMotorTernTask>(task);
  if (!tern) return;
  if (tern->result_output_side)
    ShowTernCalibrationLut(outputLutDialog, outputLutPlot, tern->table, tr("校准补偿表(输出轴)"));
  else
    ShowTernCalibrationLut(motorLutDialog, motorLutPlots[0], tern->table, tr("校准补偿表(电机侧)"));
}

void MainWindow::onCalibrationWrenResult(std::shared_ptr<jz::core::TaskBase> task,
                                         const jz::core::TaskOutcome& outcome) {
  stopCalibrationLiveWave();
  emit autoQuitMessageBoxShow(outcome.success ? tr("Wren序列校准完成")
                                              : tr("Wren序列校准失败: ") + Utf8(outcome.message));
  auto wren = std::dynamic_pointer_cast<jz::core::CalibrationMotorWrenTask>(task);
  if (!wren) return;
  if (sequenceCalDialog) sequenceCalDialog->close();  // deletes itself
  auto* dialog = new SequenceCalDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  sequenceCalDialog = dialog;
  dialog->loadData(jz::core::CalibrationMotorWrenTask::ToSequenceCalData(wren->result));
  dialog->show();
}

void MainWindow::releaseLutSlot(QPointer<QDialog>& dialog) {
  QDialog* window = dialog.data();
  dialog = nullptr;
  if (&dialog == &motorLutDialog) {
    for (ConcurrentQueuePlot*& plot : motorLutPlots) {
      delete plot;
      plot = nullptr;
    }
  } else if (&dialog == &outputLutDialog) {
    delete outputLutPlot;
    outputLutPlot = nullptr;
  }
  if (window != nullptr) window->deleteLater();
}

void MainWindow::ApplyCalibrationResult(const std::string& id) {
  std::shared_ptr<jz::core::TaskBase> task = jz::core::TaskManager::instance().GetTask(id);
  if (!task) return;
  // refer, real, err, compensation, y5 .. y9; an absent series stays empty and marked absent.
  std::array<std::vector<float>, 9> series;
  std::array<bool, 9> present{};
  if (id == "calibration_motor") {
    auto motor = std::dynamic_pointer_cast<jz::core::CalibrationMotorTask>(task);
    if (!motor) return;
    const jz::core::MotorCalResult& r = motor->result;
    series = {r.refer, r.real, r.err, r.compensation, r.ripple, r.ripple_smoothed, r.compensated, r.real_offset,
              r.refer_first};
    present.fill(true);
  } else {
    auto output = std::dynamic_pointer_cast<jz::core::CalibrationOutputTask>(task);
    if (!output) return;
    series[0] = output->refer_values;
    series[1] = output->real_values;
    series[2] = output->real_values;  // the output task keeps no error series
    present[0] = present[1] = present[2] = true;
  }

  QDialog* dialog = ReplaceSlotWindow(motorLutDialog, [this] { releaseLutSlot(motorLutDialog); });
  calDialogOwner.add(dialog);
  dialog->setWindowTitle(tr("校准结果"));
  dialog->setFixedSize(900, 600);
  const QString titles[] = {tr("原始数据"), tr("补偿数据"), tr("脉动数据"), tr("补偿效益")};
  for (size_t i = 0; i < motorLutPlots.size(); ++i) {
    delete motorLutPlots[i];
    motorLutPlots[i] = new ConcurrentQueuePlot(nullptr);
    motorLutPlots[i]->setPlotTitle(titles[i]);
  }
  auto visible = [&](size_t index, int absent) {
    if (!present[index]) return absent;
    return series[index].empty() ? 0 : static_cast<int>(series[index].size());
  };
  if (!series[0].empty()) motorLutPlots[0]->setVisiblePoints(static_cast<int>(series[0].size()));
  if (const int n = visible(3, 256); n > 0) motorLutPlots[1]->setVisiblePoints(n);
  if (const int n = visible(4, 1); n > 0) motorLutPlots[2]->setVisiblePoints(n);
  if (const int n = visible(6, 1); n > 0) motorLutPlots[3]->setVisiblePoints(n);

  calDialogLayout = new QGridLayout(dialog);
  calDialogLayout->addWidget(motorLutPlots[0], 0, 0);
  calDialogLayout->addWidget(motorLutPlots[1], 0, 1);
  calDialogLayout->addWidget(motorLutPlots[2], 1, 0);
  calDialogLayout->addWidget(motorLutPlots[3], 1, 1);
  for (int i = 0; i < 2; ++i) {
    calDialogLayout->setColumnStretch(i, 1);
    calDialogLayout->setRowStretch(i, 1);
  }
  dialog->setLayout(calDialogLayout);

  // The curves are there at once; each plot gets its points and first draws in a turn of its own once the
  // dialog is shown (a plot's first drawing also sets up its buffers).
  auto feeds = std::make_shared<std::vector<PlotFeed>>(motorLutPlots.size());
  for (size_t i = 0; i < motorLutPlots.size(); ++i) {
    motorLutPlots[i]->holdDrawing();
    (*feeds)[i].plot = motorLutPlots[i];
  }
  auto add = [&](size_t plot, size_t index, const char* name, const QColor& colour, CurveType type) {
    motorLutPlots[plot]->addCurve(QString::fromLatin1(name), colour, 1.5, type);
    (*feeds)[plot].series.emplace_back(QString::fromLatin1(name), std::move(series[index]));
  };
  add(0, 0, "refer", Qt::red, CurveType::Lines);
  add(0, 1, "real", Qt::blue, CurveType::Lines);
  add(0, 2, "err", Qt::green, CurveType::Lines);
  if (present[3]) add(1, 3, "compensation", Qt::red, CurveType::Dots);
  if (present[4] && present[5]) {
    add(2, 4, "y5", Qt::red, CurveType::Dots);
    add(2, 5, "y6", Qt::blue, CurveType::Lines);
  }
  if (present[6] && present[7] && present[8]) {
    add(3, 6, "y7", Qt::red, CurveType::Lines);
    add(3, 7, "y8", Qt::blue, CurveType::Lines);
    add(3, 8, "y9", Qt::green, CurveType::Lines);
  }

  connect(dialog, &QDialog::finished, this, [this, dialog] {
    if (motorLutDialog == dialog)
      releaseLutSlot(motorLutDialog);
    else
      dialog->deleteLater();
  });
  dialog->show();
  // The first feed waits a turn too: the turn after the show paints the dialog itself.
  QTimer::singleShot(0, this, [this, feeds] { FeedPlotsInTurns(this, feeds, 0); });
}

void MainWindow::compensationTableDialogShow(QPointer<QDialog>& dialog, ConcurrentQueuePlot*& wave,
                                             compensationTable table, QString chart_name, int count) {
  const int n = std::clamp(count, 0, 256);
  std::vector<float> values(static_cast<size_t>(n));
  if (n > 0) std::memcpy(values.data(), table.data() + 1, values.size() * sizeof(float));

  QPointer<QDialog>* slot = &dialog;
  QDialog* window = ReplaceSlotWindow(dialog, [this, slot] { releaseLutSlot(*slot); });
  calDialogOwner.add(window);
  window->setWindowTitle(tr("校准结果"));

  delete wave;
  wave = new ConcurrentQueuePlot(nullptr);
  wave->setPlotTitle(chart_name);
  wave->queueReplot();  // drawn once shown, with its curve
  if (count > 0) wave->setVisiblePoints(count);

  calDialogLayout = new QGridLayout(window);
  window->setLayout(calDialogLayout);
  const bool motorSide = chart_name == tr("校准补偿表(电机侧)");
  wave->addCurve(QStringLiteral("compsation"), motorSide ? QColor(Qt::darkGreen) : QColor(Qt::red), 1.5,
                 CurveType::Lines);
  wave->enqueueData(values, QStringLiteral("compsation"));

  connect(window, &QDialog::finished, this, [this, slot, window] {
    if (*slot == window)
      releaseLutSlot(*slot);
    else
      window->deleteLater();
  });
  calDialogLayout->addWidget(wave, 0, 0);
  window->setFixedSize(700, 500);
  window->show();

  const QString step = motorSide ? QStringLiteral("AutoCaliMotor") : QStringLiteral("AutoCaliOutput");
  QTimer::singleShot(kAutoStepDelayMs, this, [this, step] {
    if (autoStepTap) autoStepTap(step);
    QMetaObject::invokeMethod(this, "completeAutoStep", Qt::QueuedConnection, Q_ARG(QString, step));
  });
}

void MainWindow::ShowCalibrationLut(QPointer<QDialog>& dialog, ConcurrentQueuePlot*& wave,
                                    const jz::core::CalCompTable& table, const QString& chart_name) {
  compensationTable copy{};
  std::copy(table.bytes.begin(), table.bytes.end(), copy.begin());
  compensationTableDialogShow(dialog, wave, copy, chart_name, 256);
}

void MainWindow::ShowTernCalibrationLut(QPointer<QDialog>& dialog, ConcurrentQueuePlot*& wave,
                                        const std::vector<float>& table, const QString& chart_name) {
  compensationTable copy{};
  const size_t n = std::min<size_t>(table.size(), 256);
  if (n > 0) std::memcpy(copy.data() + 1, table.data(), n * sizeof(float));
  compensationTableDialogShow(dialog, wave, copy, chart_name, static_cast<int>(n));
}
