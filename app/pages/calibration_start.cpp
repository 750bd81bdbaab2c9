// Calibration page: starting a calibration, the motor type and the live wave.
// GUI thread only; the live wave's source reads a task's live store under that store's own lock.
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <array>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "engine/io_interface.h"
#include "engine/qt_task_manager.h"
#include "engine/task_manager.h"
#include "plot/concurrent_queue_plot.h"
#include "services/statestore.h"
#include "tasks/cal_stream.h"
#include "tasks/calibration_motor_tern_task.h"
#include "tasks/calibration_motor_wren_task.h"
#include "transport/customCDC.h"
#include "widgets/canTxModel.h"
#include "widgets/switchbutton.h"
#include "widgets/tabManager.h"

namespace {

// The task id used for the regular motor type. StartCalibrationLiveWave also accepts it, with
// kOutputId, as an id fed from a UartCalibrationTask.
constexpr char kMotorId[] = "calibration_motor";
// The only id whose live frames also draw the two Hall readings and the two threshold lines.
constexpr char kOutputId[] = "calibration_output";
// Started for specialMotorType 2 (Tern) and 3 (Wren). The live wave uses a task's pull source only
// when both its class and this id match.
constexpr char kTernId[] = "calibration_motor_Tern";
constexpr char kWrenId[] = "calibration_motor_Wren";
// Started instead of any motor task when newProtoCheckBox is checked.
constexpr char kTestId[] = "encoder_calibration_test_v0_can";
// The StateStore key that on_calibration_statusChanged writes and startCalibration reads to choose
// the output-shaft path.
constexpr char kOutputShaftKey[] = "calib.isOutputShaft";
// Set as the plot's visible window before every live wave starts.
constexpr int kLiveWindowPoints = 500000;
// How long the pole-pair notice stays up before its timer closes it.
constexpr int kNppNoticeMs = 3000;
// The Hall thresholds drawn beside the output shaft's two Hall readings.
constexpr float kHallLowThreshold = 0.31022727f;
constexpr float kHallHighThreshold = 4.8085227f;

// Applied only to the selected motor-type button; updateMotorUI gives every other button an empty
// style sheet.
const char kSelectedTypeStyle[] =
    "QPushButton {    background-color: lightgreen;    color: black;}QPushButton:hover {    "
    "background-color: #90EE90;}QPushButton:pressed {    background-color: #7CFC00;}";

jz::core::TaskManager& Engine() { return jz::core::TaskManager::instance(); }

// The page plot's seven curves; adding one that exists changes nothing.
void EnsureCalibrationCurves(ConcurrentQueuePlot* plot) {
  // These names must match the curve names that onCalibrationLiveWave enqueues data under.
  const std::pair<const char*, QColor> curves[] = {
      {"refer", Qt::red},        {"real", Qt::blue},
      {"err", Qt::green},        {"ad_h1", Qt::yellow},
      {"ad_h2", Qt::magenta},    {"halLowThreshold", Qt::white},
      {"halHighThreshold", Qt::white},
  };
  for (const auto& [name, colour] : curves) plot->addCurve(QString::fromLatin1(name), colour, 1.5, CurveType::Lines);
}

}  // namespace

// With no device handler or a closed serial port, nothing starts and MessageInfo(0) is emitted.
// Otherwise the full start path runs, including the confirmation.
void MainWindow::on_btn_calibration_clicked() {
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) {
    emit MessageInfo(0);
    return;
  }
  startCalibration();
}

// typedConfirm chooses between the verification dialog and the plain confirmation dialog; the
// chosen dialog's answer is returned.
bool MainWindow::confirmMotorMotion() {
  const QString question = tr("电机出厂时已经完成此项，\n非必要无需重复操作！\n严禁带载操作！是否确认执行？");
  return typedConfirm ? showVerificationDialog(this, question, tr("确认")) : showConfirmationDialog(this, question);
}

// The paths are tried in a fixed order: new protocol, then output shaft, then the motor type. Each
// one returns, so only one ever runs per click.
void MainWindow::startCalibration() {
  if (!confirmMotorMotion()) return;

  if (tabManager) tabManager->showTab(QStringLiteral("tab_Calibration"));
  ui->tabWidget->setCurrentWidget(ui->tab_Calibration);

  if (ui->newProtoCheckBox->isChecked()) {
    // The drive runs the calibration itself; a test already under way must not become a calibration.
    if (!StartTaskViaNewArch(QString::fromLatin1(kTestId))) emit autoQuitMessageBoxShow(tr("校准测试正在进行，请稍候"));
    return;
  }

  // When the output shaft is selected, the firmware flow runs instead of a motor task. The
  // optional tap sees the flow type first.
  if (StateStore::instance()->get<bool>(QString::fromLatin1(kOutputShaftKey))) {
    if (firmwareFlowTap) firmwareFlowTap(jz::flow::FirmwareFlowType::EncoderVerification);
    RunFirmwareTaskFlow(jz::flow::FirmwareFlowType::EncoderVerification, QString());
    return;
  }
  // A missing qtTaskManager stops every motor-type path below, the raw CAN send included.
  if (qtTaskManager == nullptr) return;

  // specialMotorType is set by updateMotorUI: 1, 2 and 3 are the special types, and any other
  // value takes the default task.
  switch (specialMotorType) {
    case 1: {
      // io is read once. When it is null there is no interface to send on, and the click does
      // nothing.
      jz::core::IoInterface* io = Engine().io.load();
      if (io == nullptr) return;
      // The CAN id's low two bytes go first, least significant first. For example, canid 0x123
      // gives 0x23, 0x01. Without canTxModel both bytes are 0.
      const uint32_t canId = canTxModel != nullptr ? canTxModel->canid() : 0;
      const std::array<uint8_t, 8> frame = {static_cast<uint8_t>(canId & 0xFF), static_cast<uint8_t>((canId >> 8) & 0xFF),
                                            0x66, 0, 0, 0, 0, 0};
      io->SendCan(0x7FF, frame.data(), frame.size());
      return;
    }
    case 2:
    case 3: {
      // Both casts are tried because id may name either class. A cast to the wrong class yields
      // null, so only the stored task's own type gets output_side.
      const bool outputShaft = StateStore::instance()->get<bool>(QString::fromLatin1(kOutputShaftKey));
      const char* id = specialMotorType == 2 ? kTernId : kWrenId;
      if (auto tern = std::dynamic_pointer_cast<jz::core::CalibrationMotorTernTask>(Engine().GetTask(id)))
        tern->output_side = outputShaft;
      if (auto wren = std::dynamic_pointer_cast<jz::core::CalibrationMotorWrenTask>(Engine().GetTask(id)))
        wren->output_side = outputShaft;
      StartTaskViaNewArch(QString::fromLatin1(id));
      return;
    }
    default:
      StartTaskViaNewArch(QString::fromLatin1(kMotorId));
      return;
  }
}

// The flag is stored for startCalibration, mirrored into cdc when one exists, and shown on the
// label in its own colour.
void MainWindow::on_calibration_statusChanged(bool outputShaft) {
  StateStore::instance()->set(QString::fromLatin1(kOutputShaftKey), outputShaft);
  if (cdc) cdc->outputShaftMode = outputShaft;
  if (outputShaft) {
    ui->calibrationLabel->setText(tr("输出轴编码器"));
    ui->calibrationLabel->setStyleSheet(QStringLiteral("color: rgb(205, 55, 0);"));
  } else {
    ui->calibrationLabel->setText(tr("电机侧编码器"));
    ui->calibrationLabel->setStyleSheet(QStringLiteral("color: rgb(34, 193, 34);"));
  }
}

// Builds a non-modal dialog with one button per motor type. motorTypeButtons holds them while the
// dialog lives, so updateMotorUI can restyle them.
void MainWindow::specialMotorSelection() {
  auto* dialog = new QDialog(this);
  dialog->setWindowTitle(tr("特殊电机选择"));
  dialog->resize(150, 50);
  auto* layout = new QVBoxLayout(dialog);
  const std::pair<QString, int> types[] = {
      {tr("常规电机"), 0}, {tr("Kite轮毂电机"), 1}, {tr("Tern电机"), 2}, {tr("Wren电机"), 3}};
  // Opening the dialog again replaces the list with the new dialog's buttons.
  motorTypeButtons.clear();
  for (const auto& [text, type] : types) motorTypeButtons.append({new QPushButton(text, dialog), type});
  // Highlights the type already in force before any click.
  updateMotorUI(specialMotorType);
  for (const MotorBtn& entry : motorTypeButtons) {
    const int type = entry.motorType;
    // type is captured by value, so each button selects its own type.
    connect(entry.button, &QPushButton::clicked, this, [this, type] { updateMotorUI(type); });
    layout->addWidget(entry.button);
  }
  // Its buttons go with it: a list still holding them would point at deleted buttons.
  QPushButton* first = motorTypeButtons.first().button;
  // If the dialog was opened again while this one was open, the list holds the newer buttons.
  // Comparing the first button keeps this dialog's close from clearing them.
  connect(dialog, &QDialog::finished, this, [this, first] {
    if (!motorTypeButtons.isEmpty() && motorTypeButtons.first().button == first) motorTypeButtons.clear();
  });
  // The dialog is deleted after it finishes, and its child buttons with it.
  connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  dialog->setModal(false);
  dialog->show();
}

// The type is recorded even when no dialog is open, in which case the list is empty and nothing is
// restyled.
void MainWindow::updateMotorUI(int type) {
  specialMotorType = type;
  for (const MotorBtn& entry : motorTypeButtons) {
    entry.button->setStyleSheet(entry.motorType == type ? QString::fromLatin1(kSelectedTypeStyle) : QString());
  }
}

// Resets the plot, then picks a pull function that matches both the task's class and its id. It
// resets that task's live store so the cursor starts at 0, then hands the function to
// qtTaskManager.
void MainWindow::StartCalibrationLiveWave(const std::string& id) {
  std::shared_ptr<jz::core::TaskBase> task = Engine().GetTask(id);
  if (!task || qtTaskManager == nullptr) return;
  ConcurrentQueuePlot* plot = ui->Calibration;
  EnsureCalibrationCurves(plot);
  plot->setVisiblePoints(kLiveWindowPoints);
  plot->clear();

  jz::core::QtTaskManager::LiveWaveSource source;
  // A Wren task under any other id falls through to the later branches and, failing them, to the
  // empty source.
  if (auto wren = std::dynamic_pointer_cast<jz::core::CalibrationMotorWrenTask>(task); wren && id == kWrenId) {
    wren->ResetLiveSamples();
    // The cursor counts the samples pulled so far. For example, cursor 100 with 20 new samples
    // sets next to 120.
    source = [wren](uint64_t cursor, uint64_t* next) {
      std::vector<jz::core::CalibrationMotorWrenTask::SamplePoint> samples;
      wren->PullNewSamples(cursor, &samples);
      *next = cursor + samples.size();
      std::vector<jz::core::CalFrame> frames;
      frames.reserve(samples.size());
      // Samples are converted to CalFrame so that plotting and printing treat every task alike.
      for (const auto& sample : samples) frames.push_back(jz::core::CalibrationMotorWrenTask::SampleToCalFrame(sample));
      return frames;
    };
  } else if (auto uart = std::dynamic_pointer_cast<jz::core::UartCalibrationTask>(task);
             uart && (id == kMotorId || id == kOutputId)) {
    uart->ResetLiveFrames();
    source = [uart](uint64_t cursor, uint64_t* next) {
      std::vector<jz::core::CalFrame> frames;
      uart->PullNewFrames(cursor, &frames);
      *next = cursor + frames.size();
      return frames;
    };
  } else if (auto tern = std::dynamic_pointer_cast<jz::core::CalibrationMotorTernTask>(task); tern && id == kTernId) {
    tern->ResetLiveFrames();
    source = [tern](uint64_t cursor, uint64_t* next) {
      std::vector<jz::core::CalFrame> frames;
      tern->PullNewFrames(cursor, &frames);
      *next = cursor + frames.size();
      return frames;
    };
  } else {
    // The empty source never advances its cursor and returns no frames.
    source = [](uint64_t cursor, uint64_t* next) {
      *next = cursor;
      return std::vector<jz::core::CalFrame>{};
    };
  }
  // A copy is kept so stopCalibrationLiveWave can drain the run. The original is moved into
  // StartLiveWave below.
  liveWaveSource = source;
  liveWaveTaskId = id;
  // Starts at 0 to match the task store that was just reset.
  liveWaveDelivered = 0;
  calFramesAwaitingFormat.clear();
  qtTaskManager->StartLiveWave(id, std::move(source));
}

// Polling is stopped first. The kept source is then called once from liveWaveDelivered, so only
// frames not yet delivered come back.
void MainWindow::stopCalibrationLiveWave() {
  if (qtTaskManager != nullptr) qtTaskManager->StopLiveWave();
  // The run has ended: whatever it stored after the last 16 ms poll is still to be drawn and printed.
  if (liveWaveSource) {
    uint64_t next = liveWaveDelivered;
    const std::vector<jz::core::CalFrame> rest = liveWaveSource(liveWaveDelivered, &next);
    // The drained frames go through the same handler as the polled ones. An empty result returns
    // there at once.
    onCalibrationLiveWave(liveWaveTaskId, rest);
  }
  // Once the id is cleared, later deliveries no longer add to liveWaveDelivered or wait for a
  // format.
  liveWaveSource = nullptr;
  liveWaveTaskId.clear();
  liveWaveDelivered = 0;
  calFramesAwaitingFormat.clear();  // a run whose format never came prints no frame lines
}

// Adds the frames to the plot and, once a format is known, to the print buffer.
void MainWindow::onCalibrationLiveWave(const std::string& id, const std::vector<jz::core::CalFrame>& frames) {
  if (frames.empty()) return;
  // Only frames of the current run advance the drain cursor. For example, 120 delivered plus 30
  // frames gives 150.
  if (id == liveWaveTaskId) liveWaveDelivered += frames.size();
  const size_t n = frames.size();
  std::vector<float> refer(n), real(n), err(n);
  for (size_t i = 0; i < n; ++i) {
    refer[i] = frames[i].refer;
    real[i] = frames[i].real;
    err[i] = frames[i].err;
  }
  ConcurrentQueuePlot* plot = ui->Calibration;
  plot->enqueueData(refer, QStringLiteral("refer"));
  plot->enqueueData(real, QStringLiteral("real"));
  plot->enqueueData(err, QStringLiteral("err"));
  // The Hall curves exist only for the output-shaft id. The thresholds are enqueued as n constant
  // points so they stay level with the other curves.
  if (id == kOutputId) {
    std::vector<float> h1(n), h2(n);
    for (size_t i = 0; i < n; ++i) {
      h1[i] = frames[i].ad_h1;
      h2[i] = frames[i].ad_h2;
    }
    plot->enqueueData(h1, QStringLiteral("ad_h1"));
    plot->enqueueData(h2, QStringLiteral("ad_h2"));
    plot->enqueueData(std::vector<float>(n, kHallLowThreshold), QStringLiteral("halLowThreshold"));
    plot->enqueueData(std::vector<float>(n, kHallHighThreshold), QStringLiteral("halHighThreshold"));
  }
  // A format of 0 means none has arrived yet. The current run's frames are held back, and frames
  // of any other id are plotted but never printed.
  if (calFrameFormat == 0) {
    if (!liveWaveTaskId.empty() && id == liveWaveTaskId)
      calFramesAwaitingFormat.insert(calFramesAwaitingFormat.end(), frames.begin(), frames.end());
    return;
  }
  for (const jz::core::CalFrame& frame : frames) {
    // Lines build up here until FlushCalPrintBuffer sends them on as one text.
    calPrintBuffer += FormatCalFrameLine(frame);
    calPrintBuffer += QLatin1Char('\n');
  }
}

// Shows a non-modal notice with the pole-pair count, which closes itself after kNppNoticeMs.
void MainWindow::on_nppChanged(unsigned int polePairs) {
  auto* box = new QMessageBox(QMessageBox::Warning, tr("提示"), tr("待校准极对数为") + QString::number(polePairs),
                              QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);  // closed by the user before the timer: gone, timer with it
  box->setModal(false);
  QTimer::singleShot(kNppNoticeMs, Qt::CoarseTimer, box, [box] {
    // deleteLater runs whether or not the box is still visible, so a box that was hidden without
    // being closed is also freed.
    if (box->isVisible()) box->close();
    box->deleteLater();
  });
  box->show();
}
