// Parameter page: the parameter widgets of the page and the record's fields they show, both ways. The page
// keeps the record it last showed and the texts it put in each widget: a widget that still shows that text
// gives back the exact value shown, so a write or an export changes only what the user edited (a float
// shown with six digits would otherwise be rounded on every write).
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <bit>
#include <cstring>
#include <optional>
#include <string_view>

#include "app/mainwindow.h"
#include "app/mainform.h"

namespace {

enum class Parse { kFloat, kUnsignedDecimal };

struct EditField {
  const char* property;
  QLineEdit* Ui_MainWindow::*edit;
  Parse parse;
};

// In reading order; every edit of the page that holds a field of the record.
constexpr EditField kEditFields[] = {
    {"POLE", &Ui_MainWindow::POLEEdit, Parse::kUnsignedDecimal},
    {"Gr", &Ui_MainWindow::GrEdit, Parse::kFloat},
    {"TIMEOUT", &Ui_MainWindow::TIMEOUTEdit, Parse::kUnsignedDecimal},
    {"UV_Value", &Ui_MainWindow::UV_ValueEdit, Parse::kFloat},
    {"OV_Value", &Ui_MainWindow::OV_ValueEdit, Parse::kFloat},
    {"OT_Value", &Ui_MainWindow::OT_ValueEdit, Parse::kFloat},
    {"OC_Value", &Ui_MainWindow::OC_ValueEdit, Parse::kFloat},
    {"MAX_SPD", &Ui_MainWindow::MAX_SPDEdit, Parse::kFloat},
    {"ACC", &Ui_MainWindow::ACCEdit, Parse::kFloat},
    {"DEC", &Ui_MainWindow::DECEdit, Parse::kFloat},
    {"I_BW", &Ui_MainWindow::I_BWEdit, Parse::kFloat},
    {"KP_ASR", &Ui_MainWindow::KP_ASREdit, Parse::kFloat},
    {"KP_APR", &Ui_MainWindow::KP_APREdit, Parse::kFloat},
    {"KI_APR", &Ui_MainWindow::KI_APREdit, Parse::kFloat},
    {"KI_ASR", &Ui_MainWindow::KI_ASREdit, Parse::kFloat},
    {"PMAX", &Ui_MainWindow::PMAXEdit, Parse::kFloat},
    {"VMAX", &Ui_MainWindow::VMAXEdit, Parse::kFloat},
    {"TMAX", &Ui_MainWindow::TMAXEdit, Parse::kFloat},
    {"KT_Value", &Ui_MainWindow::KT_ValueEdit, Parse::kFloat},
    {"GREF", &Ui_MainWindow::GREFEdit, Parse::kFloat},
    {"GREF2", &Ui_MainWindow::GREF2Edit, Parse::kFloat},
    {"V_BW", &Ui_MainWindow::V_BWEdit, Parse::kFloat},
    {"IQ_cl", &Ui_MainWindow::IQ_clEdit, Parse::kFloat},
    {"VL_cl", &Ui_MainWindow::VL_clEdit, Parse::kFloat},
    {"KP_MAX", &Ui_MainWindow::KP_MAXEdit, Parse::kFloat},
    {"KD_MAX", &Ui_MainWindow::KD_MAXEdit, Parse::kFloat},
};
// Edits shown only for records of these versions and later (emptied for earlier ones).
constexpr int kFirstV37Edit = 21;  // V_BW, IQ_cl, VL_cl
constexpr int kFirstV39Edit = 24;  // KP_MAX, KD_MAX
constexpr int kVersionWithLoopFields = 37;
constexpr int kVersionWithKpKdRange = 39;

// The motor labels carry a unit after the number, and Rs and Ls are shown scaled.
struct MotorLabel {
  const char* property;
  QLabel* Ui_MainWindow::*label;
  float scale;
  const char* unit;
};
constexpr MotorLabel kMotorLabels[] = {
    {"Rs", &Ui_MainWindow::RsLabel, 1000.0f, " mR"},    {"Ls", &Ui_MainWindow::LsLabel, 1000000.0f, " uH"},
    {"Flux", &Ui_MainWindow::FluxLabel, 1.0f, " Wb"},  {"Damp", &Ui_MainWindow::DampLabel, 1.0f, ""},
    {"Inertia", &Ui_MainWindow::InertiaLabel, 1.0f, " kg*m2"},
};

size_t RidOf(std::string_view property) {
  for (size_t rid = 0; rid < jz::core::kParamInfo.size(); ++rid)
    if (jz::core::kParamInfo[rid].name == property) return rid;
  return jz::core::kParamWordCount;  // not reached for the names of the tables above
}

float FloatOf(uint32_t word) { return std::bit_cast<float>(word); }

uint32_t WordOf(float value) { return std::bit_cast<uint32_t>(value); }

QString FloatText(float value) { return QString::number(static_cast<double>(value), 'g', 6); }

QString FieldText(uint32_t word, Parse parse) {
  return parse == Parse::kFloat ? FloatText(FloatOf(word)) : QString::number(word);
}

QString MotorLabelText(const MotorLabel& label, float value) {
  return FloatText(value * label.scale) + QLatin1String(label.unit);
}

// The word a field's text stands for; empty for text that is no finite number of the field's type.
std::optional<uint32_t> ParseField(const QString& text, Parse parse) {
  bool ok = false;
  if (parse == Parse::kUnsignedDecimal) {
    const uint value = text.toUInt(&ok, 10);
    return ok ? std::optional<uint32_t>(value) : std::nullopt;
  }
  const float value = text.toFloat(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return WordOf(value);
}

}  // namespace

void MainWindow::showParameterFields(const ESC_INF& record, int version) {
  jz::core::EscInf words;
  EscInfFromEscInf(record, words);
  shownTexts.clear();
  const auto put = [this](const char* property, auto* widget, const QString& text) {
    widget->setText(text);
    shownTexts.insert(QLatin1String(property), text);
  };
  for (int i = 0; i < kFirstV37Edit; ++i) {
    const EditField& field = kEditFields[i];
    put(field.property, ui->*field.edit, FieldText(words.words[RidOf(field.property)], field.parse));
  }
  ui->ESC_IDEdit->setValue(static_cast<int>(record.ESC_ID));
  ui->MST_IDEdit->setValue(static_cast<int>(record.MST_ID));
  for (const MotorLabel& label : kMotorLabels)
    put(label.property, ui->*label.label, MotorLabelText(label, FloatOf(words.words[RidOf(label.property)])));
  for (int i = kFirstV37Edit; i < static_cast<int>(std::size(kEditFields)); ++i) {
    const EditField& field = kEditFields[i];
    const int needed = i >= kFirstV39Edit ? kVersionWithKpKdRange : kVersionWithLoopFields;
    const QString text =
        version >= needed ? FieldText(words.words[RidOf(field.property)], field.parse) : QString();
    put(field.property, ui->*field.edit, text);
  }
  shownParams = record;
}

void MainWindow::showMotorValues(float rs, float ls, float flux, float damp, float inertia) {
  const float values[] = {rs, ls, flux, damp, inertia};
  for (size_t i = 0; i < std::size(kMotorLabels); ++i) {
    const MotorLabel& label = kMotorLabels[i];
    const QString text = MotorLabelText(label, values[i]);
    (ui->*label.label)->setText(text);
    shownTexts.insert(QLatin1String(label.property), text);
  }
  shownParams.Rs = rs;
  shownParams.Ls = ls;
  shownParams.Flux = flux;
  shownParams.Damp = damp;
  shownParams.Inertia = inertia;
}

bool MainWindow::getESC_INF(ESC_INF& record) {
  jz::core::EscInf result;
  EscInfFromEscInf(record, result);
  jz::core::EscInf shown;
  EscInfFromEscInf(shownParams, shown);
  // The value shown when the widget still shows the page's text for it.
  const auto shownWord = [&](const char* property, const QString& text) -> std::optional<uint32_t> {
    const auto it = shownTexts.constFind(QLatin1String(property));
    if (it == shownTexts.constEnd() || *it != text) return std::nullopt;
    return shown.words[RidOf(property)];
  };

  for (const EditField& field : kEditFields) {
    QLineEdit* edit = ui->*field.edit;
    const QString text = edit->text();
    std::optional<uint32_t> word = shownWord(field.property, text);
    if (!word) word = ParseField(text, field.parse);
    if (!word) {
      // Nothing is taken from a page with a field that is no number: a 0 here would reach the drive.
      emit autoQuitMessageBoxShow(tr("参数无效: ") + QLatin1String(field.property));
      edit->setFocus();
      return false;
    }
    result.words[RidOf(field.property)] = *word;
  }
  // The spin boxes show base 16 and accept only what they can show: their values are exact.
  result.words[RidOf("ESC_ID")] = static_cast<uint32_t>(ui->ESC_IDEdit->value());
  result.words[RidOf("MST_ID")] = static_cast<uint32_t>(ui->MST_IDEdit->value());
  for (const MotorLabel& label : kMotorLabels) {
    // The labels are the page's own output (or the pre-calculation's): text that does not parse reads as 0.
    const QString text = (ui->*label.label)->text();
    std::optional<uint32_t> word = shownWord(label.property, text);
    if (!word) word = WordOf(text.chopped(std::min<qsizetype>(text.size(), std::strlen(label.unit))).toFloat() /
                             label.scale);
    result.words[RidOf(label.property)] = *word;
  }
  result.words[RidOf("cmode")] = static_cast<uint32_t>(ui->comboBox_ctrMode->currentIndex() + 1);
  // A bit rate the combo cannot show (after a clear, or an index it does not have) is kept as shown:
  // writing "no selection" would give the drive an index it cannot use.
  const int baud = ui->comboBox_canBaud->currentIndex();
  const size_t canBr = RidOf("can_br");
  result.words[canBr] = baud >= 0 ? static_cast<uint32_t>(baud) : shown.words[canBr];
  record = EscInfRecordOf(result);
  return true;
}
