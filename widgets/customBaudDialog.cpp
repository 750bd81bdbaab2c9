// The custom bit-timing dialog: automatic and manual timing, the checks, and the 9-byte record.
#include "widgets/customBaudDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <optional>

#include "services/log.h"
#include "ui_customBaudDialog.h"

namespace {

using can_timing::Fault;
using can_timing::Phase;

// Upper bound for each prescaler, Seg1, Seg2 and SJW value; 0 is never accepted.
constexpr uint32_t kMaxField = can_timing::kFieldMax;
// Marks the one field that a phase's verdict refuses.
const QString kRed = QStringLiteral("color: red");
// The green button look shown while automatic mode is on.
const QString kAutoModeStyle = QStringLiteral(
    "QPushButton {    background-color: lightgreen;    color: black;}QPushButton:hover {    "
    "background-color: "
    "#90EE90;}QPushButton:pressed {    background-color: #7CFC00;}");

// Reading an edit has three outcomes: empty text (empty true), text that is not a base-10 number
// (ok false, value 0), or a number (ok true).
struct Number {
  bool empty = true;
  bool ok = false;
  uint64_t value = 0;
};

Number ReadNumber(const QLineEdit* edit) {
  // Spaces around the text are ignored, so " 8 " reads as 8 and "8a" reads as not a number.
  const QString text = edit->text().trimmed();
  Number number;
  if (text.isEmpty()) return number;
  number.empty = false;
  number.value = text.toULongLong(&number.ok, 10);
  if (!number.ok) number.value = 0;
  return number;
}

// The range every stored byte must fit: 0, a value that is not a number, and anything above
// kMaxField are refused.
bool FitsField(const Number& number) { return number.ok && number.value >= 1 && number.value <= kMaxField; }

// A rate in kbit/s as the dialog shows it: whole, or with up to three decimals (312.5), in bit/s.
std::optional<uint64_t> ReadRateBps(const QString& text) {
  // One to nine whole digits and at most three decimals; a sign, an exponent, a decimal comma or a
  // trailing point does not match.
  static const QRegularExpression kRate(QStringLiteral("^(\\d{1,9})(?:\\.(\\d{1,3}))?$"));
  const QRegularExpressionMatch match = kRate.match(text.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  uint64_t bps = match.captured(1).toULongLong() * 1000;
  // Decimals are padded to three digits, so "312.5" gives 312000 + 500 = 312500 and "0.05" gives
  // 50.
  if (match.hasCaptured(2)) bps += match.captured(2).leftJustified(3, QLatin1Char('0')).toULongLong();
  return bps;
}

// bit/s as kbit/s without trailing zeros: 1000000 → "1000", 312500 → "312.5", 666667 → "666.667".
QString FormatKbps(uint64_t bps) {
  QString text = QString::number(bps / 1000);
  if (const uint64_t rest = bps % 1000; rest != 0) {
    // The remainder is zero-padded before the trailing zeros are dropped, so 50050 gives "50" plus
    // ".05".
    QString decimals = QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
    while (decimals.endsWith(QLatin1Char('0'))) decimals.chop(1);
    text += QLatin1Char('.') + decimals;
  }
  return text;
}

QString FormatDeciBps(uint64_t deci_bps) {
  // Deci-bit/s as bit/s with one decimal: 10000005 gives "1000000.5" and 20 gives "2.0".
  return QStringLiteral("%1.%2").arg(deci_bps / 10).arg(deci_bps % 10);
}

// Per mille as a percent: 875 gives "87.5" and 800 gives "80".
QString FormatPerMille(uint32_t per_mille) { return QString::number(per_mille / 10.0, 'g', 6); }

// Reads both kinds of field so showRefusals can leave empty ones unmarked; any other widget counts
// as empty.
QString TextOf(const QWidget* widget) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  return {};
}

}  // namespace

// The split fields start at 0, which means not set; both jump widths start at 2.
CustomBaudDialog::CustomBaudDialog(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::customBaudDialog),
      sysClock(can_timing::kAdapterClockHz),
      autoParam(false),
      idBaudDbrp(0),
      idBaudSeg1(0),
      idBaudSeg2(0),
      idBaudSJW(2),
      dataBaudDbrp(0),
      dataBaudSeg1(0),
      dataBaudSeg2(0),
      dataBaudSJW(2) {
  ui->setupUi(this);  // also connects the on_<object>_<signal> slots
  // autoParam starts false, so this first toggle opens the dialog in automatic mode with only the
  // rate edits enabled.
  on_autoParamBtn_clicked();
}

CustomBaudDialog::~CustomBaudDialog() { delete ui; }

BaudParams CustomBaudDialog::calculate_baud_params(unsigned baud, bool highWindow) const {
  // highWindow selects the nominal phase's sample-point window; otherwise the data phase's window
  // is used.
  return can_timing::SearchSplit(sysClock, baud, highWindow ? Phase::kNominal : Phase::kData);
}

// Returns one phase's edits, sample point label and member pointers, so each routine below serves
// both phases.
CustomBaudDialog::PhaseView CustomBaudDialog::view(Phase phase) {
  if (phase == Phase::kNominal) {
    return {ui->idBaudEdit,     ui->idBaudDbrpEdit, ui->idBaudSeg1Edit,
            ui->idBaudSeg2Edit, ui->idBaudSJWEdit,  ui->idBaudSamplePointLabel,
            &idBaudDbrp,        &idBaudSeg1,        &idBaudSeg2,
            &idBaudSJW};
  }
  return {ui->dataBaudEdit,     ui->dataBaudDbrpEdit, ui->dataBaudSeg1Edit,
          ui->dataBaudSeg2Edit, ui->dataBaudSJWEdit,  ui->dataBaudSamplePointLabel,
          &dataBaudDbrp,        &dataBaudSeg1,        &dataBaudSeg2,
          &dataBaudSJW};
}

QString CustomBaudDialog::phaseName(Phase phase) const {
  return phase == Phase::kNominal ? tr("仲裁域") : tr("数据域");
}

QString CustomBaudDialog::faultMessage(Phase phase, Fault fault, const can_timing::Timing& timing,
                                       uint64_t target_bps) const {
  const QString name = phaseName(phase);
  // The rate this timing gives at the current clock, used by the rate faults below.
  const can_timing::BitRate rate = can_timing::RateOf(sysClock, timing.prescaler, timing.seg1, timing.seg2);
  switch (fault) {
    case Fault::kNone:
      return {};
    case Fault::kPrescalerRange:
      return tr("%1%2须为1到%3的整数").arg(name, tr("分频系数")).arg(kMaxField);
    case Fault::kSeg1Range:
      return tr("%1%2须为1到%3的整数").arg(name, QStringLiteral("Seg1")).arg(kMaxField);
    case Fault::kSeg2Range:
      return tr("%1%2须为1到%3的整数").arg(name, QStringLiteral("Seg2")).arg(kMaxField);
    case Fault::kRateAboveNominalMax:
      return tr("仲裁波特率不得大于1M");
    case Fault::kRateNotWhole:
      return tr("%1波特率为%2 bit/s，不是整数").arg(name, FormatDeciBps(rate.RoundedDeciBps()));
    case Fault::kNoSplit: {
      const can_timing::Window window = can_timing::WindowOf(phase);
      return tr("%1波特率%2 kbit/s：时钟%3 MHz下找不到采样点在%4%到%5%之间的分频组合")
          .arg(name, FormatKbps(target_bps), QString::number(sysClock / 1e6, 'g', 6),
               FormatPerMille(window.low_per_mille), FormatPerMille(window.high_per_mille));
    }
    case Fault::kRateOff: {
      // Milli-bit/s rounded half up to whole bit/s: 666666667 gives 666667.
      const uint64_t given_bps = (rate.RoundedMilliBps() + 500) / 1000;
      // The subtraction is done in the order that cannot wrap around.
      const uint64_t difference = given_bps > target_bps ? given_bps - target_bps : target_bps - given_bps;
      // The deviation is a percent of the target with one decimal: a target of 500000 and 503000
      // given show "0.6".
      return tr("%1波特率%2 kbit/s：可得到的最接近波特率为%3 kbit/s，偏差%4%，超过0.5%")
          .arg(name, FormatKbps(target_bps), FormatKbps(given_bps),
               QString::number(100.0 * static_cast<double>(difference) / static_cast<double>(target_bps), 'f',
                               1));
    }
    case Fault::kSamplePointLow:
      return tr("%1采样点为%2%，不得低于50%")
          .arg(name, QString::number(can_timing::SamplePointPercent(timing.seg1, timing.seg2), 'g', 6));
    case Fault::kSjwRange:
      return tr("%1同步跳变宽度须为1到%2（不得大于Seg1和Seg2）")
          .arg(name)
          .arg(std::min({timing.seg1, timing.seg2, kMaxField}));
  }
  // Reached only for a Fault value that none of the cases names.
  return {};
}

// ---- automatic mode ----

void CustomBaudDialog::on_idBaudEdit_editingFinished() { automaticTiming(Phase::kNominal); }

void CustomBaudDialog::on_dataBaudEdit_editingFinished() { automaticTiming(Phase::kData); }

void CustomBaudDialog::automaticTiming(Phase phase) {
  // Manual mode computes the rate from the split instead.
  if (!autoParam) return;
  const PhaseView v = view(phase);
  if (showsRateError(v.rate)) return;  // the edit shows why its last rate was refused
  const QString text = v.rate->text();
  // Blanking the rate clears the whole phase, so the phase counts as empty again.
  if (text.trimmed().isEmpty()) {
    clearPhase(phase);
    showRefusals();
    return;
  }
  const std::optional<uint64_t> bps = ReadRateBps(text);
  // "0" and "0.000" are refused in the same way as text that is not a rate.
  if (!bps || *bps == 0) {
    clearPhase(phase);
    showRateError(phase, tr("非法波特率"), tr("%1波特率须为大于0的数（kbit/s）").arg(phaseName(phase)));
    return;
  }
  // kMaxNominalBitRate limits only the arbitration phase.
  if (phase == Phase::kNominal && *bps > can_timing::kMaxNominalBitRate) {
    clearPhase(phase);
    showRateError(phase, tr("仲裁波特率不得大于1M"), tr("仲裁波特率不得大于1M"));
    return;
  }
  const can_timing::AutomaticTiming result =
      can_timing::ResolveAutomatic(sysClock, *bps, phase, *v.sjwMember);
  const BaudParams& p = result.params;
  // Only these two faults clear the phase, because there is no split to show.
  if (result.fault == Fault::kNoSplit || result.fault == Fault::kRateOff) {
    Logger::debug(phase == Phase::kNominal ? QStringLiteral("仲裁域参数: 无法找到有效参数组合")
                                           : QStringLiteral("数据域参数: 无法找到有效参数组合"),
                  __func__);
    clearPhase(phase);
    // The found split goes into the message with an SJW of 0, only to give the rate it yields.
    showRateError(phase, tr("非法波特率"),
                  faultMessage(phase, result.fault, {p.dbrp, p.seg1, p.seg2, 0}, *bps));
    return;
  }
  // A jump width the split cannot take is shown on the SJW edit by showRefusals; the split stands.
  rateError_[index(phase)].clear();
  v.prescaler->setText(QString::number(p.dbrp));
  v.seg1->setText(QString::number(p.seg1));
  v.seg2->setText(QString::number(p.seg2));
  *v.prescalerMember = static_cast<uint8_t>(p.dbrp);
  *v.seg1Member = static_cast<uint8_t>(p.seg1);
  *v.seg2Member = static_cast<uint8_t>(p.seg2);
  QString sample = QString::number(p.samplePoint, 'g', 6);
  const can_timing::BitRate rate = can_timing::RateOf(sysClock, p.dbrp, p.seg1, p.seg2);
  // When the split's rate is fractional, or its whole part differs from the typed bit/s, the label
  // also shows the actual rate in kbit/s.
  if (!rate.IsWhole() || rate.FloorBps() != *bps) {
    sample = tr("%1（实际%2 kbit/s）").arg(sample, FormatKbps((rate.RoundedMilliBps() + 500) / 1000));
  }
  v.samplePoint->setText(sample);
  const QString rateLine =
      phase == Phase::kNominal ? QStringLiteral("仲裁域波特率为：%1") : QStringLiteral("数据域波特率为：%1");
  // Integer division, used only for the log.
  Logger::debug(rateLine.arg(sysClock / p.dbrp / (p.seg1 + p.seg2 + 1)), __func__);
  Logger::debug(QStringLiteral("dbrp:0x%1,seg1:0x%2,seg2:0x%3,sample_point:%4")
                    .arg(p.dbrp, 4, 16, QLatin1Char('0'))
                    .arg(p.seg1, 4, 16, QLatin1Char('0'))
                    .arg(p.seg2, 4, 16, QLatin1Char('0'))
                    .arg(p.samplePoint, 0, 'f', 1),
                __func__);
  // Re-marks both phases, because the new split may settle or raise a jump-width refusal.
  showRefusals();
}

void CustomBaudDialog::showRateError(Phase phase, const QString& shown, const QString& reason) {
  // The rate edit holds the short error text, which showsRateError recognises; rateError_ keeps
  // the full reason for the tooltip.
  view(phase).rate->setText(shown);
  rateError_[index(phase)] = reason;
  showRefusals();
}

bool CustomBaudDialog::showsRateError(const QLineEdit* edit) const {
  const QString text = edit->text();
  // Must compare against exactly the tr texts that showRateError writes; any other text would be
  // read as a rate again.
  return text == tr("非法波特率") || text == tr("仲裁波特率不得大于1M");
}

// ---- manual mode ----

void CustomBaudDialog::storeNumber(QLineEdit* edit, uint8_t* member) {
  const Number number = ReadNumber(edit);
  // A value that does not fit its byte is refused (showRefusals), never cut to its low 8 bits.
  *member = FitsField(number) ? static_cast<uint8_t>(number.value) : 0;
}

void CustomBaudDialog::segmentEdited(Phase phase) {
  const PhaseView v = view(phase);
  // Like the rate edit, the label keeps what it showed while a segment is missing.
  if (*v.seg1Member != 0 && *v.seg2Member != 0) {
    // The ratio is (seg1 + 1) / (seg1 + seg2 + 1): Seg1 13 and Seg2 2 give 14 / 16 = 0.875.
    v.samplePoint->setText(QString::number(
        static_cast<double>(*v.seg1Member + 1) / (*v.seg1Member + *v.seg2Member + 1), 'g', 6));
  }
  // The rate is recomputed next, because both segments are part of the bit length.
  rateUpdate(phase);
}

bool CustomBaudDialog::splitComplete(Phase phase) {
  const PhaseView v = view(phase);
  // A sysClock of 0 means the clock field was empty, zero, not a number or too large.
  return sysClock != 0 && *v.prescalerMember != 0 && *v.seg1Member != 0 && *v.seg2Member != 0;
}

void CustomBaudDialog::rateUpdate(Phase phase) {
  const PhaseView v = view(phase);
  if (!splitComplete(phase)) {
    // A split still being typed has no rate yet: the rate edit keeps what it shows, an error included.
    showRefusals();
    return;
  }
  const can_timing::Timing timing{*v.prescalerMember, *v.seg1Member, *v.seg2Member, *v.sjwMember};
  const can_timing::BitRate rate = can_timing::RateOf(sysClock, timing.prescaler, timing.seg1, timing.seg2);
  // The nominal cap is checked before wholeness, so a fractional rate that is also too fast shows
  // the cap message.
  if (phase == Phase::kNominal && rate.Above(can_timing::kMaxNominalBitRate)) {
    showRateError(phase, tr("仲裁波特率不得大于1M"), tr("仲裁波特率不得大于1M"));
    return;
  }
  if (!rate.IsWhole()) {
    showRateError(phase, tr("非法波特率"), faultMessage(phase, Fault::kRateNotWhole, timing));
    return;
  }
  rateError_[index(phase)].clear();
  // A whole 312500 bit/s, for example, shows as "312.5".
  v.rate->setText(FormatKbps(rate.FloorBps()));
  showRefusals();
}

void CustomBaudDialog::idBaudUpdate() { rateUpdate(Phase::kNominal); }

void CustomBaudDialog::dataBaudUpdate() { rateUpdate(Phase::kData); }

void CustomBaudDialog::on_idBaudDbrpEdit_editingFinished() {
  // The member is stored first because rateUpdate reads the members, not the edits.
  storeNumber(ui->idBaudDbrpEdit, &idBaudDbrp);
  idBaudUpdate();
}

void CustomBaudDialog::on_idBaudSeg1Edit_editingFinished() {
  storeNumber(ui->idBaudSeg1Edit, &idBaudSeg1);
  segmentEdited(Phase::kNominal);
}

void CustomBaudDialog::on_idBaudSeg2Edit_editingFinished() {
  storeNumber(ui->idBaudSeg2Edit, &idBaudSeg2);
  segmentEdited(Phase::kNominal);
}

void CustomBaudDialog::on_dataBaudDbrpEdit_editingFinished() {
  storeNumber(ui->dataBaudDbrpEdit, &dataBaudDbrp);
  dataBaudUpdate();
}

void CustomBaudDialog::on_dataBaudSeg1Edit_editingFinished() {
  storeNumber(ui->dataBaudSeg1Edit, &dataBaudSeg1);
  segmentEdited(Phase::kData);
}

void CustomBaudDialog::on_dataBaudSeg2Edit_editingFinished() {
  storeNumber(ui->dataBaudSeg2Edit, &dataBaudSeg2);
  segmentEdited(Phase::kData);
}

void CustomBaudDialog::on_idBaudSJWEdit_editingFinished() {
  storeNumber(ui->idBaudSJWEdit, &idBaudSJW);
  // The jump width is not part of the rate, so only the marks are redone.
  showRefusals();
}

void CustomBaudDialog::on_dataBaudSJWEdit_editingFinished() {
  storeNumber(ui->dataBaudSJWEdit, &dataBaudSJW);
  showRefusals();
}

// ---- clock, mode, clear ----

void CustomBaudDialog::on_SysClockEdit_editingFinished() {
  const Number mhz = ReadNumber(ui->SysClockEdit);
  // Whole MHz only: "80" gives 80000000 Hz, while "80.5" or an empty field gives 0.
  const uint64_t hz = mhz.ok ? mhz.value * 1'000'000 : 0;
  // More than UINT32_MAX Hz, for example 5000 MHz, also becomes 0, which splitComplete treats as
  // no clock.
  sysClock = hz > UINT32_MAX ? 0 : static_cast<uint32_t>(hz);
  if (autoParam) {
    // In automatic mode the typed rates are the input: a new clock needs new splits.
    automaticTiming(Phase::kNominal);
    automaticTiming(Phase::kData);
  } else {
    // Manual mode recomputes both rates from the kept splits at the new clock.
    idBaudUpdate();
    dataBaudUpdate();
  }
}

void CustomBaudDialog::on_autoParamBtn_clicked() {
  autoParam = !autoParam;
  ui->autoParamBtn->setStyleSheet(autoParam ? kAutoModeStyle : QString());
  // Rates can be edited only in automatic mode and splits only in manual mode; the jump-width
  // edits are not touched.
  for (QLineEdit* rate : {ui->idBaudEdit, ui->dataBaudEdit}) rate->setEnabled(autoParam);
  for (QLineEdit* split : {ui->idBaudDbrpEdit, ui->idBaudSeg1Edit, ui->idBaudSeg2Edit, ui->dataBaudDbrpEdit,
                           ui->dataBaudSeg1Edit, ui->dataBaudSeg2Edit}) {
    split->setEnabled(!autoParam);
  }
  showRefusals();  // the rules differ by mode (a manual rate must be whole); no value changes
}

void CustomBaudDialog::clearPhase(Phase phase) {
  const PhaseView v = view(phase);
  // The jump-width edit and its member are left as they are.
  for (QLineEdit* edit : {v.rate, v.prescaler, v.seg1, v.seg2}) edit->clear();
  v.samplePoint->clear();
  *v.prescalerMember = 0;
  *v.seg1Member = 0;
  *v.seg2Member = 0;
  rateError_[index(phase)].clear();
  for (QWidget* widget :
       std::initializer_list<QWidget*>{v.rate, v.prescaler, v.seg1, v.seg2, v.samplePoint}) {
    // The marks go as well; callers redo them through showRefusals or showRateError.
    widget->setStyleSheet(QString());
    widget->setToolTip(QString());
  }
}

void CustomBaudDialog::clearIdBaudParam() {
  clearPhase(Phase::kNominal);
  showRefusals();
}

void CustomBaudDialog::clearDataBaudParam() {
  clearPhase(Phase::kData);
  showRefusals();
}

void CustomBaudDialog::on_clearBtn_clicked() {
  clearIdBaudParam();
  clearDataBaudParam();
}

void CustomBaudDialog::on_cancelBtn_clicked() { reject(); }

// ---- checks and configure ----

CustomBaudDialog::Verdict CustomBaudDialog::evaluate(Phase phase) {
  const PhaseView v = view(phase);
  Verdict verdict;
  // Records the refusal and returns a copy, so each check below ends with a single return.
  auto refuse = [&verdict](QWidget* field, const QString& message) {
    verdict.state = PhaseState::kRefused;
    verdict.field = field;
    verdict.message = message;
    return verdict;
  };
  if (autoParam) {
    // An empty automatic rate leaves the verdict unchanged and skips every further check.
    if (v.rate->text().trimmed().isEmpty()) return verdict;
    if (showsRateError(v.rate)) {
      // The full reason stored by showRateError is preferred; without one, the edit's own text
      // becomes the message.
      return refuse(v.rate, rateError_[index(phase)].isEmpty() ? v.rate->text() : rateError_[index(phase)]);
    }
  } else if (v.prescaler->text().trimmed().isEmpty() && v.seg1->text().trimmed().isEmpty() &&
             v.seg2->text().trimmed().isEmpty()) {
    return verdict;
  }

  const QString empty = phase == Phase::kNominal ? tr("仲裁域参数不能为空") : tr("数据域参数不能为空");
  const struct {
    QLineEdit* edit;
    Fault fault;
  } fields[] = {
      {v.prescaler, Fault::kPrescalerRange}, {v.seg1, Fault::kSeg1Range}, {v.seg2, Fault::kSeg2Range}};
  // The fields are checked in the order prescaler, Seg1, Seg2, and the first empty or out-of-range
  // one is refused.
  for (const auto& field : fields) {
    const Number number = ReadNumber(field.edit);
    if (number.empty) return refuse(field.edit, empty);
    if (!FitsField(number)) return refuse(field.edit, faultMessage(phase, field.fault, {}));
  }
  // All three values passed the loop, so each lies in 1..kMaxField.
  can_timing::Timing timing{static_cast<uint32_t>(ReadNumber(v.prescaler).value),
                            static_cast<uint32_t>(ReadNumber(v.seg1).value),
                            static_cast<uint32_t>(ReadNumber(v.seg2).value), 0};
  const Number sjw = ReadNumber(v.sjw);
  // A jump width outside 1..kMaxField is passed as 0 for CheckTiming to judge.
  timing.sjw = FitsField(sjw) ? static_cast<uint32_t>(sjw.value) : 0;

  // Automatic splits come from the search, which already held the rate to the typed one.
  const Fault fault = can_timing::CheckTiming(sysClock, timing, phase, /*whole_rate=*/!autoParam);
  // Each fault is marked on the field that can correct it; any fault not named here goes to the
  // jump-width edit.
  switch (fault) {
    case Fault::kNone:
      verdict.state = PhaseState::kValid;
      return verdict;
    case Fault::kRateAboveNominalMax:
    case Fault::kRateNotWhole:
      return refuse(v.rate, faultMessage(phase, fault, timing));
    case Fault::kSamplePointLow:
      return refuse(v.samplePoint, faultMessage(phase, fault, timing));
    default:
      return refuse(v.sjw, faultMessage(phase, fault, timing));
  }
}

void CustomBaudDialog::showRefusals() {
  for (const Phase phase : {Phase::kNominal, Phase::kData}) {
    const PhaseView v = view(phase);
    const Verdict verdict = evaluate(phase);
    // In manual mode the rate edit shows the typed split's rate; while the split is incomplete it keeps
    // its last text and look.
    const bool keepRate = !autoParam && !splitComplete(phase);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{v.rate, v.prescaler, v.seg1, v.seg2, v.sjw, v.samplePoint}) {
      if (keepRate && widget == v.rate) continue;
      // An empty field stays as it is: the configure box names what is missing.
      const bool red =
          verdict.state == PhaseState::kRefused && verdict.field == widget && !TextOf(widget).isEmpty();
      const QString style = red ? kRed : QString();
      // The style is set only when it changes, so unchanged widgets are not restyled on every
      // edit.
      if (widget->styleSheet() != style) widget->setStyleSheet(style);
      widget->setToolTip(red ? verdict.message : QString());
    }
  }
}

void CustomBaudDialog::on_configBtn_clicked() {
  if (autoParam) {
    // Recomputes both splits from the rate texts as they stand before they are judged.
    automaticTiming(Phase::kNominal);
    automaticTiming(Phase::kData);
  }
  showRefusals();
  const Verdict nominal = evaluate(Phase::kNominal);
  const Verdict data = evaluate(Phase::kData);
  QString refusal;
  // An empty arbitration phase is refused with its own message.
  if (nominal.state == PhaseState::kEmpty) {
    refusal = tr("仲裁域参数不能为空");
  } else if (nominal.state == PhaseState::kRefused) {
    refusal = nominal.message;
  }
  // A data phase that is empty or breaks a rule does not stop the configure: the record goes out with
  // dataBaudValid 0 (classic CAN) and the data bytes as typed, and the dialog keeps the data field in red.
  if (!refusal.isEmpty()) {
    // The message box has no parent window.
    QMessageBox::critical(nullptr, tr("错误"), refusal, QMessageBox::Ok);
    return;
  }
  // The members follow the edits; take them from the checked texts once more.
  for (const Phase phase : {Phase::kNominal, Phase::kData}) {
    const PhaseView v = view(phase);
    storeNumber(v.prescaler, v.prescalerMember);
    storeNumber(v.seg1, v.seg1Member);
    storeNumber(v.seg2, v.seg2Member);
    storeNumber(v.sjw, v.sjwMember);
  }
  customBaudconfiguration config;
  config.dataBaudValid = data.state == PhaseState::kValid ? 1 : 0;
  config.idBaudSeg1 = idBaudSeg1;
  config.idBaudSeg2 = idBaudSeg2;
  config.idBaudSJW = idBaudSJW;
  config.idBaudDbrp = idBaudDbrp;
  config.dataBaudSeg1 = dataBaudSeg1;
  config.dataBaudSeg2 = dataBaudSeg2;
  config.dataBaudSJW = dataBaudSJW;
  config.dataBaudDbrp = dataBaudDbrp;
  // The dialog does not close itself here; the record goes out and the dialog stays open.
  emit customBaudConfig(config);
}
