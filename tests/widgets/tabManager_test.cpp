// Tests of the tab manager: hiding and restoring pages by name, insert positions, titles from the catalogue.
#include "widgets/tabManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <QTabWidget>
#include <QTranslator>
#include <memory>

namespace {

// Fixture with five pages whose object names A to E are the keys the manager looks up, titled with
// lowercase letters. manager_ is declared after tabs_, so it is built after the tab widget and
// destroyed before it.
class TabManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pages are children of tabs_, which owns them. Adding them in the order A to E gives the
    // full order that hidden pages keep their places against.
    for (const char* name : {"A", "B", "C", "D", "E"}) {
      auto* page = new QWidget(&tabs_);
      page->setObjectName(name);
      tabs_.addTab(page, QString::fromLatin1(name).toLower());
    }
  }
  // Object names of the pages now in the tab list, from left to right. Hidden pages are left out:
  // they leave the tab list but stay children of tabs_.
  QStringList Shown() const {
    QStringList names;
    for (int i = 0; i < tabs_.count(); ++i) names << tabs_.widget(i)->objectName();
    return names;
  }

  QTabWidget tabs_;
  TabManager manager_{&tabs_};
};

TEST_F(TabManagerTest, ShowTabsRestoresTheOrder) {
  // showTabs is given D before B, yet each page goes back to its place among all five, so the
  // order of the list does not matter.
  manager_.initHiddenTabs({"B", "D"});
  EXPECT_EQ(Shown(), QStringList({"A", "C", "E"}));
  EXPECT_TRUE(manager_.isHidden("B"));
  manager_.showTabs({"D", "B"});
  EXPECT_EQ(Shown(), QStringList({"A", "B", "C", "D", "E"}));
  EXPECT_FALSE(manager_.isHidden("B"));
}

TEST_F(TabManagerTest, ShowOneCountsOnlyShownPredecessors) {
  manager_.initHiddenTabs({"B", "D"});
  // D is fourth among all pages, but only A and C before it are shown, so it goes in at index 2,
  // not 3.
  manager_.showTab("D");
  EXPECT_EQ(Shown(), QStringList({"A", "C", "D", "E"}));
  manager_.showTab("D");  // not hidden any more: nothing
  EXPECT_EQ(Shown(), QStringList({"A", "C", "D", "E"}));
}

TEST_F(TabManagerTest, HiddenPagesKeepTheirPlaceAmongAllPages) {
  manager_.hideTabs({"B", "D"});
  EXPECT_EQ(Shown(), QStringList({"A", "C", "E"}));
  manager_.hideTab("C");  // shown at 1, but third among all pages
  EXPECT_EQ(Shown(), QStringList({"A", "E"}));
  // Of C's predecessors A and B, only A is shown, so C goes back in at index 1, between A and E.
  manager_.showTab("C");
  EXPECT_EQ(Shown(), QStringList({"A", "C", "E"}));
  manager_.hideTab("C");
  // Each page counts only the predecessors shown when it goes back in. Starting from A E: C goes
  // in at 1, D after A and C at 2, and B after A at 1, which gives the full order again.
  manager_.showTabs({"C", "D", "B"});
  EXPECT_EQ(Shown(), QStringList({"A", "B", "C", "D", "E"}));

  // Hidden one by one from the front, shown back in another order.
  manager_.hideTab("A");
  manager_.hideTab("C");
  manager_.hideTab("B");
  EXPECT_EQ(Shown(), QStringList({"D", "E"}));
  // With only D and E shown, C has no shown predecessor and goes in at 0. A also goes in at 0. B
  // follows the shown A at 1, which gives A B C D E.
  manager_.showTab("C");
  manager_.showTab("A");
  manager_.showTab("B");
  EXPECT_EQ(Shown(), QStringList({"A", "B", "C", "D", "E"}));
}

TEST_F(TabManagerTest, LookupsAndUnknownNames) {
  // "nope" names no page; initHiddenTabs accepts it and ignores it.
  manager_.initHiddenTabs({"B", "D", "nope"});
  // indexOf counts shown pages only: with B hidden, C sits at 1.
  EXPECT_EQ(manager_.indexOf("C"), 1);
  EXPECT_EQ(manager_.indexOf("B"), -1);
  EXPECT_EQ(manager_.indexOf("nope"), -1);
  // widget() still finds a page by name while it is hidden.
  EXPECT_EQ(manager_.widget("B")->objectName(), QStringLiteral("B"));
  EXPECT_TRUE(tabs_.isAncestorOf(manager_.widget("B")));  // hidden, not deleted
  EXPECT_EQ(manager_.widget("nope"), nullptr);

  // A shown page with a hidden page's name is not found by indexOf, but by widget().
  auto* twin = new QWidget(&tabs_);
  twin->setObjectName("B");
  tabs_.addTab(twin, "b2");
  EXPECT_EQ(manager_.indexOf("B"), -1);
  EXPECT_EQ(manager_.widget("B"), twin);
  // removeTab only takes the twin out of the tab list, which brings back the five-page setup for
  // the index checks below.
  tabs_.removeTab(tabs_.indexOf(twin));

  // computeInsertIndex turns a position among all pages into a position among shown ones. A
  // negative position gives 0.
  EXPECT_EQ(manager_.computeInsertIndex(0), 0);
  EXPECT_EQ(manager_.computeInsertIndex(-3), 0);
  EXPECT_EQ(manager_.computeInsertIndex(4), 2);  // 0 and 2 are shown below 4; 1 and 3 are hidden

  manager_.hideTabs({"nope", "B", "E"});  // processed for E
  EXPECT_EQ(Shown(), QStringList({"A", "C"}));
  // E has A and C shown among its predecessors, so it goes back in at index 2. C is already shown
  // and "nope" is unknown, so neither changes anything.
  manager_.showTabs({"nope", "E", "C"});
  EXPECT_EQ(Shown(), QStringList({"A", "C", "E"}));
}

TEST_F(TabManagerTest, SetCurrentByName) {
  manager_.initHiddenTabs({"B", "D"});
  tabs_.setCurrentIndex(0);
  // A hidden page given to setCurrentByName is first shown in its own place, then made current.
  manager_.setCurrentByName("D");
  EXPECT_EQ(Shown(), QStringList({"A", "C", "D", "E"}));
  EXPECT_EQ(tabs_.currentWidget()->objectName(), QStringLiteral("D"));
  // An unknown name changes neither the current page nor the set of shown pages.
  manager_.setCurrentByName("nope");
  EXPECT_EQ(tabs_.currentWidget()->objectName(), QStringLiteral("D"));
  EXPECT_EQ(Shown(), QStringList({"A", "C", "D", "E"}));
}

TEST(TabManagerTitles, EnglishCatalogueAndUnknownPages) {
  // With no translator installed, a page with no catalogue entry gets its own name as title, and a
  // known page gets its source-language title.
  EXPECT_EQ(TabManager::tabTitle("tab_Debug"), QStringLiteral("tab_Debug"));
  EXPECT_EQ(TabManager::tabTitle("tab_Calibration"), QStringLiteral("校准"));

  // The pages are titled "form <name>", so a title set by the manager can be told apart from the
  // one given at addTab.
  QTabWidget tabs;
  for (const char* name : {"tab_Debug", "tab_Calibration", "tab_CANOpen", "tab_Test"}) {
    auto* page = new QWidget(&tabs);
    page->setObjectName(name);
    tabs.addTab(page, QStringLiteral("form ") + QLatin1String(name));
  }
  TabManager manager(&tabs);
  manager.initHiddenTabs({"tab_Calibration", "tab_CANOpen"});

  QTranslator english;
  // Every later check needs the English catalogue, so the test stops here if the resource does not
  // load.
  ASSERT_TRUE(english.load(QStringLiteral(":/i18n/build/en_US.qm")));
  QCoreApplication::installTranslator(&english);
  // Installing a translator posts LanguageChange events. This delivers them at once, before the
  // checks run.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);

  struct {
    const char* page;
    const char* english;
  } const kTitles[] = {{"tab_Calibration", "Calibration"}, {"tab_HarmonicAnalysis", "Quality Analysis"},
                       {"tab_CANOpen", "CANOpen"},         {"tab_PDOMappipng", "PDO Mapping"},
                       {"tab_Test", "Test"},               {"tab_Debug", "tab_Debug"}};
  // Every page in the catalogue maps to its English title, and an unknown page still comes back
  // unchanged.
  for (const auto& t : kTitles) EXPECT_EQ(TabManager::tabTitle(t.page), QString::fromUtf8(t.english)) << t.page;

  // A page shown after the language change gets the current translated title, not the "form" text
  // it was added with.
  manager.showTab("tab_Calibration");
  EXPECT_EQ(tabs.tabText(manager.indexOf("tab_Calibration")), QStringLiteral("Calibration"));
  manager.showTab("tab_CANOpen");
  EXPECT_EQ(tabs.tabText(manager.indexOf("tab_CANOpen")), QStringLiteral("CANOpen"));
  // refreshTabTexts retitles the shown pages that have a catalogue entry. tab_Debug has none, so
  // it keeps the text it got at addTab.
  manager.refreshTabTexts();
  EXPECT_EQ(tabs.tabText(manager.indexOf("tab_Test")), QStringLiteral("Test"));
  EXPECT_EQ(tabs.tabText(manager.indexOf("tab_Debug")), QStringLiteral("form tab_Debug"));

  QCoreApplication::removeTranslator(&english);
  // With the translator removed, a refresh returns the titles to the source language.
  manager.refreshTabTexts();
  EXPECT_EQ(tabs.tabText(manager.indexOf("tab_Test")), QStringLiteral("测试"));
}

}  // namespace
