// Debug page: the drive's feedback frame decoded into the plots' samples, its temperatures and its state code
// shown in the motor state box; the CAN analysis edit's decoded values on the test page.
#include <QLabel>
#include <QPixmap>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "engine/io_interface.h"
#include "services/statestore.h"
#include "transport/customCDC.h"
#include "transport/uiUtils.h"
#include "widgets/canTxModel.h"

namespace {

// The state-store flag checked for each feedback frame: samples go into the plots' queue only
// while it reads true.
const QString kDebugActiveKey = QStringLiteral("debug.active");
// Frames shorter than this are dropped, since the decode reads d[0] through d[7].
constexpr int kFeedbackLength = 8;

// code × (max − min) / (2^bits − 1) + min, in single precision and unclamped: the drive's own mapping.
float UintToFloat(uint32_t code, float min, float max, int bits) {
  // Example: the 12-bit code 2048 over −10..10 gives 2048 × 20 / 4095 − 10 ≈ 0.00244. A code of 0
  // gives min, and the full code (4095 here) gives max.
  const float span = max - min;
  return static_cast<float>(code) * span / static_cast<float>((1u << bits) - 1u) + min;
}

// A state code's label text and the colour it is shown in.
struct StateText {
  const char* text;  // translated through the window's context
  Qt::GlobalColor colour;
};

// The sixteen state codes; a null text is a code the drive does not name.
const StateText kStates[16] = {
    {QT_TRANSLATE_NOOP("MainWindow", "电机未使能"), Qt::darkGreen},
    {QT_TRANSLATE_NOOP("MainWindow", "电机已使能"), Qt::darkGreen},
    {QT_TRANSLATE_NOOP("MainWindow", "电机侧编码器未识别"), Qt::darkRed},
    {QT_TRANSLATE_NOOP("MainWindow", "输出轴编码器未识别"), Qt::darkRed},
    {nullptr, Qt::black},
    {QT_TRANSLATE_NOOP("MainWindow", "读取编码器错误"), Qt::darkRed},
    {nullptr, Qt::black},
    {QT_TRANSLATE_NOOP("MainWindow", "读取编码器错误"), Qt::darkRed},
    {QT_TRANSLATE_NOOP("MainWindow", "电机供电超压"), Qt::darkRed},
    {QT_TRANSLATE_NOOP("MainWindow", "电机供电欠压"), Qt::darkRed},
    {QT_TRANSLATE_NOOP("MainWindow", "电机过流错误"), Qt::darkRed},
    {QT_TRANSLATE_NOOP("MainWindow", "驱动过温错误"), Qt::darkRed},
    {QT_TRANSLATE_NOOP("MainWindow", "电机过温错误"), Qt::darkRed},
    {QT_TRANSLATE_NOOP("MainWindow", "通讯丢失错误"), Qt::darkRed},
    {QT_TRANSLATE_NOOP("MainWindow", "电机过载错误"), Qt::darkRed},
    {nullptr, Qt::black},
};

// The byte is read as signed, so a raw 0xF6 shows as "-10 ℃".
QString TemperatureText(int8_t t) { return QString::number(static_cast<int>(t)) + QStringLiteral(" ℃"); }

}  // namespace

// WaveData is registered so that samples can be passed through queued signals. The three labels
// start as a green "Na", and the picture starts as the normal one.
void MainWindow::motorStateInit() {
  qRegisterMetaType<WaveData>("WaveData");
  for (QLabel* label : {ui->motorTempLabel, ui->driverTempLabel, ui->motorStateLabel}) {
    setLabelTextAndColor(label, Qt::darkGreen, QStringLiteral("Na"));
  }
  motorStateQLabelSet(true);
}

void MainWindow::motorStateQLabelSet(bool ok) {
  const QPixmap picture(ok ? QStringLiteral(":/source/normal.png") : QStringLiteral(":/source/error.png"));
  QLabel* label = ui->motorStateQLabel;
  // A missing resource leaves a text notice instead, and the label keeps its size.
  if (picture.isNull()) {
    label->setText(QStringLiteral("Failed to load image."));
    return;
  }
  label->setPixmap(picture);
  label->setScaledContents(true);
  label->resize(picture.size());
}

void MainWindow::ParseDebugFeedbackFrame(const jz::core::CanPacket& pkt) {
  // In CANopen mode every received frame is the CANopen page's to classify.
  if (cdc && cdc->canopenMode.load()) {
    parseCANOpenReceiveFrame(pkt);
    return;
  }
  // A running encoder test takes the drive's parameter answers it asked for.
  collectEncoderTestAnswer(pkt);
  if (canTxModel == nullptr) return;
  const uint8_t* d = pkt.data.data();
  // A feedback frame counts only when it has eight bytes, its first byte's low nibble equals the
  // configured CAN id's low nibble, and the frame id is the master id.
  if (pkt.length < kFeedbackLength || (d[0] & 0x0F) != (canTxModel->canid() & 0x0F) ||
      pkt.id != canTxModel->masterid()) {
    return;
  }
  // Layout: position is 16 bits from d[1..2]. Velocity is d[3] followed by d[4]'s high nibble, and
  // torque is d[4]'s low nibble followed by d[5]. Example: d[3]=0x80, d[4]=0x0A, d[5]=0xBC gives
  // velocity 0x800 and torque 0xABC.
  const uint32_t positionCode = static_cast<uint32_t>(d[1]) << 8 | d[2];
  const uint32_t velocityCode = static_cast<uint32_t>(d[3]) << 4 | d[4] >> 4;
  const uint32_t torqueCode = static_cast<uint32_t>(d[4] & 0x0F) << 8 | d[5];
  if (StateStore::instance()->get<bool>(kDebugActiveKey)) {
    WaveData sample;
    // rxCount is used as it stands: nothing here advances it.
    sample.x = static_cast<float>(rxCount);
    sample.position = UintToFloat(positionCode, posMin, posMax, 16);
    sample.velocity = UintToFloat(velocityCode, velMin, velMax, 12);
    sample.torque = UintToFloat(torqueCode, torMin, torMax, 12);
    waveQueue.enqueue(sample);
  }
  const auto driverTemp = static_cast<int8_t>(d[6]);
  const auto motorTemp = static_cast<int8_t>(d[7]);
  // The state is d[0]'s high nibble, so it is always 0..15.
  const auto state = static_cast<uint8_t>(d[0] >> 4);
  // The signals fire only when a value differs from the one the matching slot last stored.
  if (motorTemp != lastMotorTemp) emit motorTempChanged(motorTemp);
  if (driverTemp != lastDriverTemp) emit driverTempChanged(driverTemp);
  if (state != lastMotorError) emit motorErrorChanged(state);
}

void MainWindow::on_motorTempChanged(int8_t temperature) {
  setLabelTextAndColor(ui->motorTempLabel, Qt::darkGreen, TemperatureText(temperature));
  lastMotorTemp = temperature;
}

void MainWindow::on_driverTempChanged(int8_t temperature) {
  setLabelTextAndColor(ui->driverTempLabel, Qt::darkGreen, TemperatureText(temperature));
  lastDriverTemp = temperature;
}

void MainWindow::on_motorErrorChanged(uint8_t error) {
  // Only codes 0 and 1 (not enabled, enabled) show the normal picture.
  motorStateQLabelSet(error < 2);
  // The mask keeps the index inside the table. A code with no text, such as 4, shows the generic
  // error text with the code in hex. A code of 16 or more also shows in black.
  const StateText& state = kStates[error & 0x0F];
  const QString text = state.text != nullptr && error < 16
                           ? tr(state.text)
                           : tr("错误类型") + QStringLiteral(": 0x%1").arg(static_cast<uint>(error), 0, 16);
  setLabelTextAndColor(ui->motorStateLabel, error < 16 ? state.colour : Qt::black, text);
  // Stored so that the frame decoder emits again only on a new code.
  lastMotorError = error;
}

void MainWindow::on_debugLabelChanged(float position, float velocity, float torque) {
  // Six significant digits, matching the other decoded values on the page.
  ui->parsePOSLabel->setText(QString::number(position, 'g', 6));
  ui->parseVELLabel->setText(QString::number(velocity, 'g', 6));
  ui->parseTORLabel->setText(QString::number(torque, 'g', 6));
}
