// The window switched to English at the size it opens with: on every page, each visible label, button, check
// box, group box title and table header shows its whole text. Each page is also grabbed to build/artifacts.
#include <QTabWidget>

#include "tests/app/shell/shell_window.h"
#include "tests/support/text_fit.h"
#include "widgets/customTabBar.h"

namespace {

// Pages the tab manager keeps out of the tab bar until asked for.
const QStringList kHiddenPages = {"tab_Hidden",     "tab_Test",        "tab_HarmonicAnalysis",
                                  "tab_CANOpen",    "tab_PDOMappipng", "tab_Calibration"};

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
  ASSERT_GE(tabs->count(), 12);
  for (int i = 0; i < tabs->count(); ++i) {
    QWidget* page = tabs->widget(i);
    tabs->setCurrentIndex(i);
    QApplication::processEvents();
    SCOPED_TRACE(page->objectName().toStdString());
    ASSERT_TRUE(page->isVisible());
    const QList<jz::test::CutCaption> cut = jz::test::CutCaptions(&window);
    EXPECT_TRUE(cut.isEmpty()) << jz::test::Describe(cut).toStdString();
    window.grab().save(ArtifactsFolder() + QStringLiteral("/en-") + page->objectName() + QStringLiteral(".png"));
  }

  // The debug page's command column shows one control mode at a time.
  tabs->setCurrentWidget(ui->tab_Debug);
  CustomTabBar* modes = ui->ctrModeTabBar;
  for (int mode = 0; mode < modes->count(); ++mode) {
    modes->setCurrentIndex(mode);
    QApplication::processEvents();
    SCOPED_TRACE(modes->tabText(mode).toStdString());
    const QList<jz::test::CutCaption> cut = jz::test::CutCaptions(ui->tab_Debug);
    EXPECT_TRUE(cut.isEmpty()) << jz::test::Describe(cut).toStdString();
  }
}

}  // namespace
