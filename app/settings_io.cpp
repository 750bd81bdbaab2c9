// Loading the persistent settings into the widgets at start-up and saving them at close.
// Every restored value goes through the widget's own setter, so it runs the same handler a user's click runs
// (a switch or combo already in the stored state runs nothing). The language comes first: switching to
// English re-texts the whole form, which puts the form's defaults back into its edits, and the later keys
// must land after that.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <array>

#include "app/mainwindow.h"
#include "tools/can_datalist_send_widget.h"
#include "tools/uart_datalist_send_widget.h"
#include "ui_mainwindow.h"
#include "widgets/switchbutton.h"

namespace {

const QString kOrganisation = QStringLiteral("JZ");
const QString kApplication = QStringLiteral("JZTool");

struct SwitchKey {
  const char* key;
  bool fallback;
  SwitchButton* button;
};

struct ComboKey {
  const char* key;
  int fallback;
  QComboBox* combo;
};

struct CheckKey {
  const char* key;
  bool fallback;
  QAbstractButton* box;
};

// The keys in the order both operations handle them, with their defaults and widgets.
struct SettingsWidgets {
  std::array<SwitchKey, 2> leading;
  std::array<ComboKey, 4> combos;
  std::array<SwitchKey, 4> terminal;
  std::array<CheckKey, 3> options;
};

SettingsWidgets Widgets(SwitchButton* languageSwitch, const Ui_MainWindow* ui) {
  return {
      {{{"config/enLanguage", false, languageSwitch}, {"config/rpmRads", false, ui->sw_btn_rpmRads}}},
      {{{"comm/baudRateIndex", 10, ui->comboCom_Baud},
        {"comm/dataBitIndex", 3, ui->comboCom_DataBit},
        {"comm/stopBitIndex", 0, ui->comboCom_StopBit},
        {"comm/checkBitIndex", 0, ui->comboCom_CheckBit}}},
      {{{"comm/recvDisplay", false, ui->sw_btn_RecvDisplay},
        {"comm/ASCIIHex_ComDisplay", false, ui->sw_btn_ASCIIHex_3},
        {"comm/canUart", false, ui->sw_btn_canUart},
        {"comm/ASCIIHex", false, ui->sw_btn_ASCIIHex}}},
      {{{"config/verificationCodeConfirm", true, ui->verificationCodeConfirmCheckBox},
        {"config/paramWriteVerify", false, ui->paramWriteVerifyCheckBox},
        {"config/newProto", false, ui->newProtoCheckBox}}},
  };
}

const QString kMaxPointsKey = QStringLiteral("plot/maxPoints");
constexpr int kMaxPointsDefault = 20000;

void RestoreSwitch(const QSettings& settings, const SwitchKey& entry) {
  entry.button->setChecked(settings.value(QLatin1String(entry.key), entry.fallback).toBool());
}

// A stored index that is not one of the combo's items would leave the combo without a selection and hand the
// serial settings model an empty value: the combo keeps its default instead.
void RestoreComboIndex(const QSettings& settings, const ComboKey& entry) {
  int index = settings.value(QLatin1String(entry.key), entry.fallback).toInt();
  if (index < 0 || index >= entry.combo->count()) index = entry.fallback;
  if (index >= 0 && index < entry.combo->count()) entry.combo->setCurrentIndex(index);
}

}  // namespace

void MainWindow::LoadSettings() {
  QSettings settings(kOrganisation, kApplication);
  const SettingsWidgets widgets = Widgets(languageSwitch, ui);

  for (const SwitchKey& entry : widgets.leading) RestoreSwitch(settings, entry);
  for (const ComboKey& entry : widgets.combos) RestoreComboIndex(settings, entry);
  for (const SwitchKey& entry : widgets.terminal) RestoreSwitch(settings, entry);
  for (const CheckKey& entry : widgets.options) {
    entry.box->setChecked(settings.value(QLatin1String(entry.key), entry.fallback).toBool());
  }
  const int points = settings.value(kMaxPointsKey, kMaxPointsDefault).toInt();
  ui->DebugWaveVisiblePointsEdit->setText(QString::number(points, 10));
  on_DebugWaveVisiblePointsEdit_editingFinished();
}

void MainWindow::SaveSettings() {
  QSettings settings(kOrganisation, kApplication);

  const SettingsWidgets widgets = Widgets(languageSwitch, ui);

  for (const SwitchKey& entry : widgets.leading) settings.setValue(QLatin1String(entry.key), entry.button->checked());
  for (const ComboKey& entry : widgets.combos) settings.setValue(QLatin1String(entry.key), entry.combo->currentIndex());
  for (const SwitchKey& entry : widgets.terminal) settings.setValue(QLatin1String(entry.key), entry.button->checked());
  for (const CheckKey& entry : widgets.options) settings.setValue(QLatin1String(entry.key), entry.box->isChecked());
  // Text that is not a whole number, or does not fit in 32 bits, is stored as 0.
  bool whole = false;
  const int points = ui->DebugWaveVisiblePointsEdit->text().toInt(&whole, 10);
  settings.setValue(kMaxPointsKey, whole ? points : 0);

  // The data-list windows exist only once they were opened during this run.
  if (uartDataListWidget != nullptr) uartDataListWidget->savePreset();
  if (canDataListWidget != nullptr) canDataListWidget->savePreset();
}
