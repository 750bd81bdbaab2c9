// Test page: the encoder test. It checks an output-shaft calibration by a short motion over CAN: the drive
// switches to position-velocity control, is enabled, moves toward one set-point while the transport hub
// reads two drive values (RIDs 80 and 81) over and over, is disabled, and gets its control mode back; the
// spread between the two series of answers is then judged against a limit.
// The steps follow each other through single-shot timers on the GUI thread (no nested event loops), so the
// window stays free and may close mid-test; every hub call is queued to the hub's thread.
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/mainwindow.h"
#include "engine/io_interface.h"
#include "services/log.h"
#include "transport/customCDC.h"
#include "widgets/canTxModel.h"

namespace {

constexpr int kControlModeRid = 10;
constexpr uint32_t kPositionVelocityMode = 2;  // parameter 10's value for position-velocity control
constexpr uint32_t kPositionVelocityCommands = 1;  // the hub's command identifiers: 0x100 + CAN id
constexpr uint8_t kFirstValueRid = 80;
constexpr uint8_t kSecondValueRid = 81;
constexpr uint8_t kParamReadAnswer = 0x33;
constexpr float kTargetPosition = 1256.6f;
constexpr float kTargetVelocity = 2.0f;
constexpr size_t kMinimumPairs = 100;

enum Step {
  kModeWritten = 1,  // parameter 10 sent; then the command identifiers and motor mode
  kEnabled,          // motor mode entered; then the set-point and the sampling
  kSampling,         // the hub samples; then it stops
  kStopped,          // sampling stopped; then motor mode exits
  kDisabled,         // motor mode exited; then the control mode goes back
  kModeRestored,     // then the evaluation
};

QString DiffText(float maxPos, float maxNeg) {
  return QStringLiteral("maxPosDiff = %1 maxNegDiff = %2").arg(maxPos, 0, 'g', 6).arg(maxNeg, 0, 'g', 6);
}

QByteArray FloatPair(float first, float second) {
  QByteArray bytes(8, '\0');
  std::memcpy(bytes.data(), &first, 4);  // little-endian on every supported host
  std::memcpy(bytes.data() + 4, &second, 4);
  return bytes;
}

}  // namespace

MainWindow::EncoderTestVerdict MainWindow::EvaluateEncoderTest(const std::vector<float>& first,
                                                               const std::vector<float>& second, float limit) {
  EncoderTestVerdict verdict;
  const size_t n = std::min(first.size(), second.size());
  verdict.pairs = n;
  if (n > 0) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<double>(first[i]) - static_cast<double>(second[i]);
    const float mean = static_cast<float>(sum / static_cast<double>(n));
    float maxPos = -std::numeric_limits<float>::infinity();
    float maxNeg = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < n; ++i) {
      const float deviation = first[i] - (second[i] + mean);
      maxPos = std::max(maxPos, deviation);
      maxNeg = std::min(maxNeg, deviation);
    }
    verdict.maxPosDiff = maxPos;
    verdict.maxNegDiff = maxNeg;
  }
  // Too few samples say nothing about the calibration: the drive did not answer or did not move.
  verdict.failed = n < kMinimumPairs || std::fabs(verdict.maxPosDiff) > limit || std::fabs(verdict.maxNegDiff) > limit;
  return verdict;
}

bool MainWindow::on_btn_encoderTest_clicked() {
  encoderTestVerdict = false;
  encoderTestLimit = 0.02f;
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) {
    emit MessageInfo(0);
    return false;
  }
  if (encoderTestRunning || !cdc) return false;
  // The motor turns: ask as before a calibration.
  if (!confirmMotorMotion() || encoderTestRunning) return false;

  encoderTestRunning = true;
  encoderTestFirst.clear();
  encoderTestSecond.clear();
  encoderTestModeBefore = static_cast<int>(lastEscInf.version) != 0 ? lastEscInf.words[kControlModeRid] : 1;
  encoderTestHubModeBefore = cdc->controlMode.load();
  CustomCDC* hub = cdc.data();
  QMetaObject::invokeMethod(hub, [hub] {
    hub->paramValues[kControlModeRid] = kPositionVelocityMode;
    hub->controllerAllParamsCRUFunc(1, kControlModeRid);
  }, Qt::QueuedConnection);
  encoderTestAfter(1, kModeWritten);
  return false;  // the verdict comes with encoderTestFinished
}

void MainWindow::encoderTestAfter(int ms, int step) {
  QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, step] { encoderTestStep(step); });
}

void MainWindow::encoderTestStep(int step) {
  CustomCDC* hub = cdc.data();
  if (hub == nullptr) {
    encoderTestRunning = encoderTestCollecting = false;
    return;
  }
  switch (step) {
    case kModeWritten:
      hub->controlMode = kPositionVelocityCommands;
      QMetaObject::invokeMethod(hub, [hub] { hub->motorMode(0, false); }, Qt::QueuedConnection);
      encoderTestAfter(200, kEnabled);
      return;
    case kEnabled: {
      const QByteArray setPoint = FloatPair(kTargetPosition, kTargetVelocity);
      QMetaObject::invokeMethod(hub, [hub, setPoint] {
        hub->setDebugFrame(setPoint);
        hub->canDebugSend();
      }, Qt::QueuedConnection);
      encoderTestCollecting = true;
      emit reqMotorEncoderTest(true);
      encoderTestAfter(100 + encoderTestRunMs, kSampling);
      return;
    }
    case kSampling:
      emit reqMotorEncoderTest(false);
      encoderTestAfter(100, kStopped);  // the last answers still arrive
      return;
    case kStopped:
      encoderTestCollecting = false;
      QMetaObject::invokeMethod(hub, [hub] { hub->motorMode(1, false); }, Qt::QueuedConnection);
      encoderTestAfter(100, kDisabled);
      return;
    case kDisabled: {
      // The drive gets back the control mode it had, and the hub its command identifiers.
      const uint32_t mode = encoderTestModeBefore;
      QMetaObject::invokeMethod(hub, [hub, mode] {
        hub->paramValues[kControlModeRid] = mode;
        hub->controllerAllParamsCRUFunc(1, kControlModeRid);
      }, Qt::QueuedConnection);
      hub->controlMode = encoderTestHubModeBefore;
      encoderTestAfter(501, kModeRestored);
      return;
    }
    case kModeRestored:
      encoderTestFinish();
      return;
    default:
      return;
  }
}

void MainWindow::encoderTestFinish() {
  const EncoderTestVerdict verdict = EvaluateEncoderTest(encoderTestFirst, encoderTestSecond, encoderTestLimit);
  Logger::info(DiffText(verdict.maxPosDiff, verdict.maxNegDiff), "MainWindow::encoderTestFinish");
  encoderTestVerdict = verdict.failed;
  encoderTestFirst.clear();
  encoderTestSecond.clear();
  encoderTestRunning = false;
  emit encoderTestFinished(verdict.failed);
  if (!verdict.failed) {
    emit autoQuitMessageBoxShow(tr("输出轴校准成功！"));
    return;
  }
  const QString text = verdict.pairs < kMinimumPairs
                           ? tr("编码器测试数据不足: ") + QString::number(verdict.pairs)
                           : tr("输出轴编码器校准失败！请重新校准！！\n") + DiffText(verdict.maxPosDiff, verdict.maxNegDiff);
  auto* box = new QMessageBox(QMessageBox::Warning, tr("提示"), text, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

void MainWindow::collectEncoderTestAnswer(const jz::core::CanPacket& packet) {
  if (!encoderTestCollecting || packet.length < 8 || canTxModel == nullptr) return;
  if (packet.id != canTxModel->masterid() || packet.data[2] != kParamReadAnswer) return;
  const uint8_t rid = packet.data[3];
  if (rid != kFirstValueRid && rid != kSecondValueRid) return;
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(packet.data[4 + i]) << (8 * i);
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  (rid == kFirstValueRid ? encoderTestFirst : encoderTestSecond).push_back(value);
}
