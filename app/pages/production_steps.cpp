// Production automation: the steps the queue runs. Most press a page's own button or start its task; the page
// reports back through the completion hook. Results: 0 done, 1 waiting, 2 failed.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "engine/io_interface.h"
#include "engine/task_manager.h"
#include "engine/taskmanager.h"
#include "services/log.h"
#include "services/updatemanager.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "transport/uiUtils.h"
#include "widgets/firmwareGroupBox.h"
#include "widgets/switchbutton.h"

namespace {

constexpr int kSelfTestFirstId = 59;
constexpr int kSelfTestCount = 7;
constexpr int kSelfTestMaxWaits = 47;  // the 49th wait gives up
constexpr uint8_t kParamWrite = 0x55;
constexpr uint8_t kParamSave = 0xAA;
constexpr uint32_t kParamFrameId = 0x7FF;

bool Contains(const std::vector<uint32_t>& ids, uint32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }

}  // namespace

int MainWindow::autoInitTask() {
  autoLoopRunning = true;
  on_actClear_triggered();
  {
    // The debug test of this motor judges only its own temperatures.
    QMutexLocker lock(&tempSamplesMutex);
    tempSamples.clear();
  }
  if (combineResultDialog) combineResultDialog->close();
  return 0;
}

int MainWindow::autoReadAllParamTask() {
  on_ReadAllParam_clicked();
  Logger::info(QStringLiteral("读参数完成"), "autoReadAllParamTask");
  return 1;
}

int MainWindow::autoCaliParamTask() {
  const bool open = deviceHandler != nullptr && deviceHandler->IsSerialPortOpen();
  if (!open) {
    emit MessageInfo(0);
  } else {
    const QString text = tr("电机出厂时已经完成此项，\n非必要无需重复操作！\n严禁带载操作！是否确认执行？");
    const bool confirmed =
        typedConfirm ? showVerificationDialog(this, text, tr("确认")) : showConfirmationDialog(this, text);
    if (confirmed && qtTaskManager != nullptr) {
      if (specialMotorType == 1 || specialMotorType == 2) {
        // The Kite hub motor identifies on command 0x99, the Tern motor on writing 1 to parameter 0x5B; the
        // frame sent is the step's completion, the drive reports nothing the window waits for.
        const uint8_t kite[8] = {0x01, 0x00, 0x99, 0x00, 0x00, 0x00, 0x00, 0x00};
        const uint8_t tern[8] = {0x01, 0x00, 0x55, 0x5B, 0x01, 0x00, 0x00, 0x00};
        jz::core::IoInterface* io = jz::core::TaskManager::instance().io.load();
        if (io != nullptr) {
          io->SendCan(kParamFrameId, specialMotorType == 1 ? kite : tern, 8);
          postAutoStepOutcome("autoCaliParamTask", true);
        }
      } else {
        StartTaskViaNewArch(QStringLiteral("param_calibration"));
      }
    }
  }
  Logger::info(QStringLiteral("参数标定完成"), "autoCaliParamTask");
  return 1;
}

int MainWindow::autoCaliNppGrParamTask() {
  // The drive's values are those of the last read or write: the page's working copy already holds what a
  // failed write tried to send.
  const ESC_INF drive = static_cast<int>(lastEscInf.version) != 0 ? EscInfRecordOf(lastEscInf) : legacyParams;
  const bool poleEqual = autoRule.Npp == drive.POLE;
  const bool grEqual = autoRule.Gr == drive.Gr;
  if (poleEqual && grEqual) {
    Logger::info(QStringLiteral("参数校验完成"), "autoCaliNppGrParamTask");
    return 0;
  }
  if (!poleEqual) ui->POLEEdit->setText(QString::number(autoRule.Npp));
  if (!grEqual) ui->GrEdit->setText(QString::number(autoRule.Gr, 'g', 6));
  ui->sw_btn_canUart->setChecked(false);
  on_WriteAllParam_clicked();
  return 1;
}

int MainWindow::autoCaliSideTask(bool outputShaft) {
  ui->sw_btn_calibration->setChecked(outputShaft);
  if (deviceHandler != nullptr && deviceHandler->IsSerialPortOpen()) {
    startCalibration();  // the calibration page's start procedure after its own device check
  } else {
    emit MessageInfo(0);
  }
  if (outputShaft)
    Logger::info(QStringLiteral("输出轴校准完成"), "autoOutCaliTask");
  else
    Logger::info(QStringLiteral("电机侧校准完成"), "autoCaliTask");
  return 1;
}

void MainWindow::onSelfTestParamAnswered(int rid, quint32 value) {
  const int field = rid - kSelfTestFirstId;
  if (field < 0 || field >= kSelfTestCount) return;
  float* fields[kSelfTestCount] = {&autoParam.Ibase,  &autoParam.V_BUS,  &autoParam.T_MOS, &autoParam.T_CEL,
                                   &autoParam.IOFF_U, &autoParam.IOFF_V, &autoParam.IOFF_W};
  *fields[field] = std::bit_cast<float>(static_cast<uint32_t>(value));
  autoParamSeen |= static_cast<uint8_t>(1u << field);
  autoParamCount = std::popcount(autoParamSeen);
}

int MainWindow::autoParamCali() {
  autoParamCount = 0;
  autoParamWaits = 0;
  autoParamSeen = 0;
  emit autoParamRead();
  while (autoParamCount < kSelfTestCount) {
    delayMilliseconds(autoParamWaitMs);
    if (autoParamWaits++ > kSelfTestMaxWaits) {
      autoParamWaits = 0;
      emit MessageInfo(2);
      return 2;
    }
  }
  if (paramCaliResultDialog) paramCaliResultDialog->close();

  QTableWidget* table = ParamCaliResult(autoRule, autoParam);
  if (table == nullptr) Logger::error(QStringLiteral("paramCaliResultWidget nullptr"), "autoParamCali");
  auto* dialog = new QDialog;
  dialog->setWindowTitle(tr("参数校验"));
  dialog->setMinimumSize(700, 260);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(dialog);
  if (table != nullptr) layout->addWidget(table);
  paramCaliResultDialog = dialog;
  dialog->show();
  Logger::info(QStringLiteral("参数校验完成"), "autoParamCali");
  return 0;
}

int MainWindow::autoWriteSNCodeTask() {
  writeSerialNumberParam(DateCode(serialNumberDate()));
  Logger::info(QStringLiteral("SN码写入完成"), "autoWriteSNCodeTask");
  return 1;
}

int MainWindow::autoReadVersionTask() {
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) {
    emit MessageInfo(0);
  } else {
    const bool overCan = ui->sw_btn_canUart->checked();
    if (ui->newProtoCheckBox->isChecked()) {
      StartTaskViaNewArch(overCan ? QStringLiteral("read_device_info_v0_can") : QStringLiteral("read_device_info_v0"));
    } else if (qtTaskManager != nullptr) {
      StartTaskViaNewArch(overCan ? QStringLiteral("read_version_can") : QStringLiteral("read_version"));
    }
  }
  Logger::info(QStringLiteral("读版本完成"), "autoReadVersionTask");
  return 1;
}

void MainWindow::presetFrameSend(uint32_t target, uint8_t command, uint8_t rid, uint32_t value) {
  QByteArray frame(8, '\0');
  frame[0] = static_cast<char>(target & 0xFF);
  frame[1] = static_cast<char>((target >> 8) & 0xFF);
  frame[2] = static_cast<char>(command);
  frame[3] = static_cast<char>(rid);
  for (int i = 0; i < 4; ++i) frame[4 + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  if (cdc) cdc->frameSend(frame, kParamFrameId);
  delayMicroseconds(10);
}

int MainWindow::autoParamPresetTask() {
  if (presetIndex < 0 || presetIndex >= static_cast<int>(presetCanIds.size())) presetIndex = 0;
  const uint32_t id = presetCanIds[static_cast<size_t>(presetIndex)];
  const uint32_t masterId = Contains(presetAltMasterIds, id) ? id + 44 : id + 48;
  std::cout << "motor_index:" << presetIndex << '\n'
            << "can_id:" << id << '\n'
            << "master_id:" << masterId << '\n'
            << std::flush;
  if (Contains(presetTuneIds, id)) {
    presetFrameSend(presetTargetCanId, kParamWrite, 4, FloatBits(2.0f));     // ACC
    presetFrameSend(presetTargetCanId, kParamWrite, 5, FloatBits(-2.0f));    // DEC
    presetFrameSend(presetTargetCanId, kParamWrite, 25, FloatBits(0.00618f));  // KP_ASR
    std::cout << "acc:" << 2 << '\n' << "dec:" << -2 << '\n' << "KP_ASR:" << 0.00618 << '\n' << std::flush;
  }
  presetFrameSend(presetTargetCanId, kParamWrite, 10, 3);  // cmode
  presetFrameSend(presetTargetCanId, kParamWrite, 7, masterId);
  presetFrameSend(presetTargetCanId, kParamWrite, 8, id);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  presetFrameSend(id, kParamSave, 8, id);  // saved under the new id, which the drive answers at now
  return 0;
}

// ---- Firmware and encoder verification: the repository is asked on a worker thread ----

void MainWindow::askRepository(bool encoderType) {
  // The version the drive reported at the last read, not the panel's text, which the clear action and the
  // device-information read change.
  const QString version = QString(lastReadVersion).remove(QLatin1Char('.'));
  const int gearRatio = static_cast<int>(legacyParams.Gr);
  const QString base = repositoryBaseUrl.isEmpty() ? UpdateManager::BaseUrl() : repositoryBaseUrl;
  ++repositoryAsks;
  QPointer<MainWindow> window(this);
  QThread* worker = QThread::create([window, base, version, gearRatio, encoderType] {
    UpdateManager repository(base);
    const QString name = repository.MotorNameDetect(version, gearRatio);
    const int type = encoderType ? repository.MotorEncoderType(name) : -1;
    if (window.isNull()) return;
    QMetaObject::invokeMethod(window.data(), [window, version, name, type, encoderType] {
      if (window.isNull()) return;
      --window->repositoryAsks;
      if (encoderType)
        window->finishEncoderVerification(name, type);
      else
        window->finishFirmwareVerification(version, name);
    }, Qt::QueuedConnection);
  });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

int MainWindow::autoMotorFirmwareVerfication() {
  askRepository(false);
  return 1;
}

void MainWindow::finishFirmwareVerification(const QString& version, const QString& detectedName) {
  QString name = detectedName;
  name.remove(QStringLiteral("_mult"));
  // The chosen file's firmware name: model_version_subversion (the file name without "APP_" and ".bin").
  QString file = ui->upgradeGroupBox->selectedFirmwareVersion;
  file.remove(QStringLiteral("_mult"));
  const QStringList parts = file.split(QLatin1Char('_'));
  const QString model = parts.size() > 2 ? parts[0] : QString();
  const QString fileVersion = parts.size() > 2 ? parts[1] : QString();

  // The drive has just been checked against the file here: the slot's image as it is now is flashed at
  // once, without the fool-proofing check of the upgrade button reading the drive and asking again.
  const auto flash = [this] {
    if (ui->upgradeGroupBox->selectedFirmwareVersion.isEmpty()) {
      emit MessageInfo(9);  // "未选择固件文件！"
      return false;
    }
    selectCurrentFirmware();
    return firmwareUpgrage();
  };
  bool started = false;
  if (!name.isEmpty()) {
    if (name == model) {
      started = flash();
    } else {
      emit autoQuitMessageBoxShow(tr("固件型号不匹配") + QStringLiteral("\n%1 != %2").arg(name, model));
    }
  } else if (version == fileVersion) {
    started = flash();
  } else {
    emit autoQuitMessageBoxShow(tr("固件版本不匹配") + QStringLiteral("\n%1 != %2").arg(version, fileVersion));
  }
  // Done exactly when the upgrade was started (a refusal of the gateway fails the step).
  postAutoStepOutcome("AutoMotorFirmwareVerfication", started);
}

int MainWindow::autoMotorEncoderVerfication() {
  askRepository(true);
  return 1;
}

void MainWindow::finishEncoderVerification(const QString&, int encoderType) {
  bool done = true;
  if (encoderType != -1 || static_cast<int>(legacyParams.Gr) == 1) {
    emit autoQuitMessageBoxShow(tr("该型号电机没有输出轴！"));
  } else if (qtTaskManager != nullptr && StartTaskViaNewArch(QStringLiteral("calibration_output"))) {
    done = true;
  } else {
    TaskManager::instance()->startTask(QStringLiteral("calibration_output"));
    done = false;
  }
  postAutoStepOutcome("AutoMotorencoderVerfication", done);
}
