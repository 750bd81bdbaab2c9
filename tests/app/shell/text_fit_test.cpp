// The window switched to English at the size it opens with: on every page, each visible label, button, check
// box, group box title and table header shows its whole text. Each page is also grabbed to build/artifacts.
#include <QTabWidget>

#include "tests/app/form_kept_captions.h"
#include "tests/app/shell/shell_window.h"
#include "tests/support/text_fit.h"
#include "widgets/customTabBar.h"

namespace {

// Pages the tab manager keeps out of the tab bar until asked for. The developer's page "tab_Hidden" is a
// store of controls laid over each other in either language and is not looked at here.
const QStringList kHiddenPages = {"tab_Test", "tab_HarmonicAnalysis", "tab_CANOpen", "tab_PDOMappipng",
                                  "tab_Calibration"};

// English that does not fit and stays: the English of the main form's texts and of the frame table, shared
// with a wider widget or shown at the form's own widths; and the form's own narrow labels.
QList<jz::test::KeptCaption> Kept() {
  QList<jz::test::KeptCaption> kept = {
      {"btn_calibration", "Calibration"},              // "校准": the calibration box's and page's title
      {"btn_clear", "Clear Data"},                     // "清空数据"
      {"btn_scan", "Scan Device"},                     // "扫描设备"
      {"btn_HarmonicAnalysis", "Quality Analysis"},    // "质量分析": the page's title
      {"btn_CANOpenReadAllParam", "Read Parameters"},  // "读参数": the parameter page's button
      {"btn_CANOpenWriteAllParam", "Write Parameters"},
      {"crashBtn_2", "Sub Crash"},  // the developer's crash buttons
      {"crashBtn_3", "Stack Overflow"},
      {"crashBtn_4", "Stack Overflow 2"},
      {"firmwareVerification", "Firmware Update Protection"},  // "固件防呆": the settings page's check box
      {"upgradeDetect", "Update Check"},                       // "更新检测": an automation task's name
      {"FilterHeaderView filter", "Format"},  // the frame table's titles at the CAN page's column widths
      {"FilterHeaderView filter", "DataLen"},
  };
  return kept + FormKeptCaptions();
}

QList<jz::test::CutCaption> CutAndNotKept(QWidget* root) {
  return jz::test::WithoutKept(jz::test::CutCaptions(root, {QStringLiteral("tab_Hidden")}), Kept());
}

using TextFitTest = ShellWindowTest;

TEST_F(TextFitTest, EveryCaptionOfEveryPageIsWholeInEnglish) {
  MainWindow window;
  MainWindowTestAccess access{window};
  Ui_MainWindow* ui = access.ui();
  ShowActive(window);
  access.languageSwitch()->setChecked(true);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
  ASSERT_EQ(access.currentLanguage(), QStringLiteral("en_US"));
  access.tabManager()->showTabs(kHiddenPages);

  QTabWidget* tabs = ui->tabWidget;
  ASSERT_GE(tabs->count(), 11);
  for (int i = 0; i < tabs->count(); ++i) {
    QWidget* page = tabs->widget(i);
    tabs->setCurrentIndex(i);
    QApplication::processEvents();
    SCOPED_TRACE(page->objectName().toStdString());
    ASSERT_TRUE(page->isVisible());
    const QList<jz::test::CutCaption> cut = CutAndNotKept(&window);
    EXPECT_TRUE(cut.isEmpty()) << jz::test::Describe(cut).toStdString();
    window.grab().save(ArtifactsFolder() + QStringLiteral("/en-") + page->objectName() +
                       QStringLiteral(".png"));
  }

  // The debug page's command column shows one control mode at a time.
  tabs->setCurrentWidget(ui->tab_Debug);
  CustomTabBar* modes = ui->ctrModeTabBar;
  for (int mode = 0; mode < modes->count(); ++mode) {
    modes->setCurrentTab(mode);
    QApplication::processEvents();
    SCOPED_TRACE(modes->tabText(mode).toStdString());
    const QList<jz::test::CutCaption> cut = CutAndNotKept(ui->tab_Debug);
    EXPECT_TRUE(cut.isEmpty()) << jz::test::Describe(cut).toStdString();
  }
}

}  // namespace
