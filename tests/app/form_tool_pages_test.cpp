// The debug, CANopen, PDO mapping, quality analysis, about and setting pages of the main form as a user
// meets them: typed input is cut at the fields' limits, the debug control column and the fixed-position
// page keep their geometry when the window grows, the About page names the program, its version and every
// shortcut, and the debug column's command pages are grabbed to build/artifacts/form-ctr-<page>.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QTest>
#include <memory>

#include "services/config.h"
#include "app/mainform.h"
#include "tests/app/form_kept_captions.h"
#include "tests/support/shown_widgets.h"
#include "tests/support/text_fit.h"

namespace {

QString ArtifactsFolder() {
  QString folder = qEnvironmentVariable("JZ_ARTIFACTS_DIR");
  if (folder.isEmpty()) folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts");
  QDir().mkpath(folder);
  return QDir(folder).absolutePath();
}

class ToolPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QMainWindow>();
    ui.setupUi(window.get());
  }

  // Shows the window at the given size with `page` current and lets the layouts settle.
  void ShowAt(QWidget* page, int width, int height) {
    ui.tabWidget->setCurrentWidget(page);
    window->resize(width, height);
    window->show();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }

  std::unique_ptr<QMainWindow> window;
  Ui_MainWindow ui;
};

TEST_F(ToolPagesTest, TypedInputStopsAtEachFieldsLimit) {
  struct Case {
    QLineEdit* edit;
    const char* typed;
    const char* kept;
  };
  const Case cases[] = {
      {ui.sdoIndexEdit, "604012", "6040"},  {ui.sdoSubIndexEdit, "01F", "01"}, {ui.sdoTxDLCEdit, "48", "4"},
      {ui.sdoCOBIDEdit, "60123", "6012"},   {ui.sdoDLCEdit, "81", "8"},       {ui.sdoNodeIDEdit, "7F01", "7F01"},
  };
  for (const Case& c : cases) {
    c.edit->clear();
    QTest::keyClicks(c.edit, QString::fromLatin1(c.typed));
    EXPECT_EQ(c.edit->text(), QString::fromLatin1(c.kept)) << c.edit->objectName().toStdString();
  }
}

TEST_F(ToolPagesTest, DebugControlColumnStaysFixedWhileThePlotsTakeTheGrowth) {
  ShowAt(ui.tab_Debug, 1295, 796);
  const int plot_width = ui.Position->width();
  const int spacer_top = ui.frame_6->y();
  // At the smallest window the column's fixed boxes still stack without overlapping.
  EXPECT_LE(ui.groupBox->geometry().bottom(), ui.frame_6->y());
  EXPECT_LE(ui.ctrStackedWidget->geometry().bottom(), ui.groupBox_5->y());
  EXPECT_LE(ui.groupBox_5->geometry().bottom(), ui.tab_Debug->height());
  ShowAt(ui.tab_Debug, 1800, 1000);
  for (QWidget* w : std::initializer_list<QWidget*>{ui.groupBox, ui.frame_6, ui.ctrModeTabBar, ui.ctrStackedWidget,
                                                    ui.groupBox_5, ui.groupBox_6}) {
    EXPECT_EQ(w->width(), 251) << w->objectName().toStdString();
  }
  EXPECT_EQ(ui.Position->width(), plot_width + 505);
  EXPECT_GT(ui.frame_6->y(), spacer_top);  // the spacer above the rpm switch took the extra height
  EXPECT_EQ(ui.ctrStackedWidget->currentWidget(), ui.MITPage);
  EXPECT_GE(ui.DebugWaveHistoryRangeSlider->height(), 36);
}

TEST_F(ToolPagesTest, QualityAnalysisPageKeepsItsPlacesWhenTheWindowGrows) {
  ShowAt(ui.tab_HarmonicAnalysis, 1800, 1000);
  EXPECT_EQ(ui.HarmonicAnalysisTorque->geometry(), QRect(0, 19, 809, 221));
  EXPECT_EQ(ui.HarmonicAnalysisResultWidget->geometry(), QRect(10, 240, 801, 401));
  EXPECT_EQ(ui.HarmonicAnalysisResultTableWidget->geometry(), QRect(10, 640, 801, 91));
  EXPECT_EQ(ui.btn_HarmonicAnalysis->geometry(), QRect(820, 240, 61, 21));
}

TEST_F(ToolPagesTest, AboutNamesTheProgramItsVersionAndEveryShortcut) {
  const QString about = ui.AboutTextBrowser->toPlainText();
  EXPECT_TRUE(about.contains(QStringLiteral("kestrane")));
  EXPECT_TRUE(about.contains(Config::APP_VERSION)) << "the About page shows an old version";
  for (const char* key : {"F1", "F2", "F3", "F4", "F8", "F9", "PgUp", "PgDn"}) {
    EXPECT_TRUE(about.contains(QString::fromLatin1(key))) << key;
  }
  for (const char* unbound : {"F5", "F6", "F7"}) EXPECT_FALSE(about.contains(QString::fromLatin1(unbound)));
}

// Each command page of the debug column as the user sees it: the current page, on screen, every caption whole,
// and the column beside, not over, the motor state box. The pictures go to build/artifacts.
TEST_F(ToolPagesTest, EachCommandPageOfTheDebugColumnIsShownWhole) {
  const QString folder = ArtifactsFolder();
  ShowAt(ui.tab_Debug, 1295, 796);
  for (int i = 0; i < ui.ctrStackedWidget->count(); ++i) {
    QWidget* page = ui.ctrStackedWidget->widget(i);
    SCOPED_TRACE(page->objectName().toStdString());
    ui.ctrStackedWidget->setCurrentIndex(i);
    QCoreApplication::processEvents();
    EXPECT_TRUE(jz::test::IsTheShownPage(page));
    const QList<jz::test::CutCaption> cut = jz::test::WithoutKept(jz::test::CutCaptions(page), FormKeptCaptions());
    EXPECT_TRUE(cut.isEmpty()) << jz::test::Describe(cut).toStdString();
    EXPECT_TRUE(jz::test::Apart(ui.ctrStackedWidget, ui.groupBox_5));
    const QPixmap shot = ui.ctrStackedWidget->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(folder + "/form-ctr-" + page->objectName() + ".png"));
  }
  EXPECT_TRUE(jz::test::OnScreen(ui.groupBox_5));
  const QList<jz::test::CutCaption> cut =
      jz::test::WithoutKept(jz::test::CutCaptions(ui.groupBox_5), FormKeptCaptions());
  EXPECT_TRUE(cut.isEmpty()) << jz::test::Describe(cut).toStdString();
  EXPECT_TRUE(ui.groupBox_5->grab().save(folder + "/form-debug-state-box.png"));
}

}  // namespace
