// Calibration page: the calibration data text shown in the terminal. Frame lines gather in calPrintBuffer
// and reach the terminal as one text per 100 ms flush; the old stream's table and the drive's calibration
// test report follow a finished run. GUI thread only.
#include <QPlainTextEdit>
#include <QTimer>
#include <cstring>
#include <utility>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "tasks/v0_tasks.h"

namespace {

// Uses six significant digits, left-padded with spaces to width. For example, 1.5 at width 10
// becomes seven spaces and then "1.5". Longer numbers are not cut.
QString RightJustified(float value, int width) {
  return QString::number(value, 'g', 6).rightJustified(width, QLatin1Char(' '));
}

// Uses fixed six decimals, left-aligned in 10 characters, with a newline. For example, 0.5 becomes
// "0.500000", two spaces and a newline.
QString TableNumber(float value) { return QStringLiteral("%1\n").arg(value, -10, 'f', 6); }

// Little-endian, so the caller must ensure at+1 is inside p. For example, 0x34 then 0x12 gives
// 0x1234.
uint16_t U16(const std::vector<uint8_t>& p, size_t at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); }

// The four little-endian bytes are copied bit for bit into the float, with no numeric conversion.
float F32(const std::vector<uint8_t>& p, size_t at) {
  const uint32_t bits = static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
                        (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Code 1 and any code not listed show as "?".
QString CommandName(uint8_t cmd) {
  switch (cmd) {
    case 0: return QStringLiteral("ENCODER_CAL");
    case 2: return QStringLiteral("ENCODER_LUT");
    case 3: return QStringLiteral("ENCODER_CAL_DATA");
    case 4: return QStringLiteral("MOTOR_IDENT");
    case 5: return QStringLiteral("MOTOR_IDENT_DATA");
    default: return QStringLiteral("?");
  }
}

// The detail of an answered command; the payload's length where the command has none or it is short.
QString ReplyDetail(uint8_t cmd, const std::vector<uint8_t>& p) {
  const size_t n = p.size();
  // Commands 0 and 4 report their first byte as the result.
  if ((cmd == 0 || cmd == 4) && n >= 1) return QStringLiteral(", result = %1").arg(int{p[0]});
  // A LUT reply must carry 256 bytes. Only the first 8 are shown, each as two hex digits.
  if (cmd == 2 && n >= 256) {
    QString text = QStringLiteral(", lut[256] first8 =");
    for (size_t i = 0; i < 8; ++i) text += QStringLiteral(" %1").arg(uint{p[i]}, 2, 16, QLatin1Char('0'));
    return text;
  }
  if (cmd == 3 && n >= 14) {
    QString text = QStringLiteral(", status = %1").arg(int{p[0]});
    // Fields are shown only for status 2 or 3. err is read as signed, so 0xFFFE shows as -2.
    if (p[0] == 2 || p[0] == 3) {
      text += QStringLiteral(", ref = %1, fb = %2, err = %3, raw0 = %4, raw1 = %5, raw2 = %6, flags = %7")
                  .arg(int{U16(p, 1)})
                  .arg(int{U16(p, 3)})
                  .arg(int{static_cast<int16_t>(U16(p, 5))})
                  .arg(int{U16(p, 7)})
                  .arg(int{U16(p, 9)})
                  .arg(int{U16(p, 11)})
                  .arg(int{p[13]});
    }
    return text;
  }
  // Five floats are read from offsets 0, 4, 8, 12 and 16.
  if (cmd == 5 && n >= 36) {
    return QStringLiteral(", phase_res = %1, phase_inductance = %2, flux = %3, damp = %4, inertia = %5")
        .arg(F32(p, 0), 0, 'g', 6)
        .arg(F32(p, 4), 0, 'g', 6)
        .arg(F32(p, 8), 0, 'g', 6)
        .arg(F32(p, 12), 0, 'g', 6)
        .arg(F32(p, 16), 0, 'g', 6);
  }
  return QStringLiteral(", payload %1 bytes").arg(n);
}

}  // namespace

// Format 1 gives five right-aligned columns, 46 characters in all; format 2 gives reference and
// real only. Any other format gives an empty line.
QString MainWindow::FormatCalFrameLine(const jz::core::CalFrame& frame) const {
  switch (calFrameFormat) {
    case 1:
      return RightJustified(frame.refer, 10) + RightJustified(frame.real, 10) + RightJustified(frame.err, 10) +
             RightJustified(static_cast<float>(frame.raw), 8) + RightJustified(static_cast<float>(frame.count), 8);
    case 2:
      return RightJustified(frame.refer, 10) + RightJustified(frame.real, 10);
    default:
      return QString();
  }
}

// Takes the whole buffer and leaves it empty. Since every line ends with a newline, the trailing
// ones are stripped, and one uartMsg carries the lot.
void MainWindow::FlushCalPrintBuffer() {
  if (calPrintBuffer.isEmpty()) return;
  QString text = std::exchange(calPrintBuffer, QString());
  while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  if (!text.isEmpty()) emit uartMsg(text);
}

// lut must hold 256 floats. A null lut prints nothing.
void MainWindow::PrintCalibrateDataText(const float* lut, float eoffset, int raw_offset, int ind, int raw_f,
                                        int raw_b) {
  if (lut == nullptr) return;
  QString text = tr("校准数据\n\n");
  for (int i = 0; i < 256; ++i) text += TableNumber(lut[i]);
  text += QStringLiteral("eoffset\n\n") + TableNumber(eoffset);
  text += QStringLiteral("raw_offset\n\n%1\n").arg(raw_offset);
  text += QStringLiteral("ind\n\n%1\n").arg(ind);
  text += QStringLiteral("_raw_f\n\n%1\n").arg(raw_f);
  text += QStringLiteral("_raw_b\n\n%1\n").arg(raw_b);
  // Goes through appendAfterConsoleText so the table lands after the run's frame lines.
  appendAfterConsoleText(text);
}

void MainWindow::appendAfterConsoleText(const QString& text) {
  // The run's last frame lines may still be reaching the view a slice per turn: the table follows them.
  if (consoleBacklog.isEmpty()) {
    ui->comOutput->appendPlainText(text);
    return;
  }
  // Retries on every event-loop turn until consoleBacklog is empty. text is captured by value for
  // the retry.
  QTimer::singleShot(0, this, [this, text] { appendAfterConsoleText(text); });
}

// A failed test reports only its message. A successful one lists each reply, and replies that
// timed out get no detail.
void MainWindow::onEncoderCalibrationTestResult(std::shared_ptr<jz::core::TaskBase> task,
                                                const jz::core::TaskOutcome& outcome) {
  if (!outcome.success) {
    emit uartMsg(QStringLiteral("calibration_test failed: ") + QString::fromUtf8(outcome.message.c_str()));
    return;
  }
  auto test = std::dynamic_pointer_cast<jz::core::EncoderCalibrationTestV0Task>(task);
  if (!test) return;
  QString text;
  for (const auto& reply : test->replies) {
    text += QStringLiteral("%1 %2").arg(CommandName(reply.cmd), reply.ok ? QStringLiteral("ok") : QStringLiteral("timeout"));
    if (reply.ok) text += ReplyDetail(reply.cmd, reply.payload);
    text += QLatin1Char('\n');
  }
  // trimmed drops the newline after the last reply.
  emit uartMsg(text.trimmed());
}
