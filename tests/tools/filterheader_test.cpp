// Tests of the frame table's filter header in a real table view: choosing, colouring, refills, re-applying
// after a language switch, which sections sort, and where the combos lie.
#include <gtest/gtest.h>

#include <memory>

#include <QComboBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTest>

#include "tests/tools/frame_page_fixture.h"
#include "tests/support/shipped_catalogue.h"
#include "tests/tools/frame_table_fixtures.h"

namespace {

using frame_table_test::FramePage;
using frame_table_test::MakeFrame;
using frame_table_test::SeqColumn;
using Seqs = std::vector<uint32_t>;

// The translucent green the header paints behind the chosen item of an active filter; clearing the
// filter turns that item transparent again, as the first test checks.
const QColor kChosenItemColour(144, 238, 144, 100);

// Opens the combo's list and clicks the item, as the user does.
void Choose(QComboBox* combo, int index) {
  // A failing ASSERT here returns only from this helper, so the calling test carries on with its
  // later checks.
  ASSERT_NE(combo, nullptr);
  combo->showPopup();
  QAbstractItemView* list = combo->view();
  // The popup opens through the window system, so the click waits up to five seconds for the list
  // to show.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 5000));
  // The item's rectangle is in the list viewport's coordinates, which is where the click is sent,
  // so the combo reacts as to a real pick.
  const QRect item = list->visualRect(list->model()->index(index, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
  // Waiting for the popup to close lets the pick's handling finish before the caller reads the spy
  // or the proxy.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 5000));
}

// Reads the brush the header set on one item; it relies on the combo's model being a
// QStandardItemModel.
QColor ItemBackground(QComboBox* combo, int index) {
  return qobject_cast<QStandardItemModel*>(combo->model())->item(index)->background().color();
}

class FilterHeaderTest : public testing::Test {
 protected:
  void SetUp() override {
    // 0x200 appears twice and seq 2 is the only remote frame, so a type filter keeps 1, 3 and 4,
    // an identifier of 0X200 keeps 2 and 3, and both together keep only 3.
    page.Feed({MakeFrame({.seq = 1, .id = 0x100, .len = 8, .isDataFrame = true}),
               MakeFrame({.seq = 2, .id = 0x200, .len = 8, .isDataFrame = false}),
               MakeFrame({.seq = 3, .id = 0x200, .len = 12, .isDataFrame = true}),
               MakeFrame({.seq = 4, .id = 0x300, .len = 64, .protoType = 1, .isDataFrame = true})});
    page.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.view));
  }

  FramePage page;
};

TEST_F(FilterHeaderTest, ChoosingAValueFiltersAndColoursChoosingTheTitleRemovesIt) {
  QSignalSpy changed(page.header, &FilterHeaderView::filterChanged);
  // Column 2 is the frame type; item 0 of every combo is the column title, and the values start at
  // 1.
  QComboBox* type = page.header->filterCombo(2);
  Choose(type, 1);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toInt(), 2);
  EXPECT_EQ(changed[0][1].toString(), "数据帧");
  EXPECT_EQ(type->styleSheet(), FilterHeaderView::kActiveStyle);
  EXPECT_EQ(ItemBackground(type, 1), kChosenItemColour);
  EXPECT_EQ(page.header->filterValue(2), "数据帧");
  EXPECT_TRUE(page.header->isFilterActive(2));
  EXPECT_EQ(SeqColumn(page.proxy), (Seqs{1, 3, 4}));

  Choose(type, 1);  // the same choice again emits again
  EXPECT_EQ(changed.count(), 2);

  // Picking item 0, the title, clears the column's filter, so the signal carries an invalid value
  // rather than an empty text.
  Choose(type, 0);
  ASSERT_EQ(changed.count(), 3);
  EXPECT_EQ(changed[2][0].toInt(), 2);
  EXPECT_FALSE(changed[2][1].isValid());
  EXPECT_EQ(type->styleSheet(), FilterHeaderView::kPlainStyle);
  EXPECT_EQ(ItemBackground(type, 1), QColor(Qt::transparent));
  EXPECT_FALSE(page.header->isFilterActive(2));
  EXPECT_EQ(page.header->filterValue(2), "");
  EXPECT_EQ(SeqColumn(page.proxy), (Seqs{1, 2, 3, 4}));
}

TEST_F(FilterHeaderTest, CombosCarryTheColumnTitleAndTheSeenValues) {
  QComboBox* ids = page.header->filterCombo(5);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(ids->itemText(0), "ID");
  // The title plus 0X100, 0X200 and 0X300; the second 0x200 frame adds no entry.
  EXPECT_EQ(ids->count(), 4);
  EXPECT_EQ(ids->itemText(1), "0X100");
  EXPECT_EQ(page.header->filterCombo(7)->itemText(3), "8");  // 12, 64, 8
  EXPECT_EQ(page.header->filterCombo(4)->itemText(3), "FD加速");
  EXPECT_EQ(page.header->filterCombo(6)->count(), 5);
  EXPECT_EQ(page.header->filterCombo(0), nullptr);
  EXPECT_EQ(ids->styleSheet(), FilterHeaderView::kPlainStyle);
}

TEST_F(FilterHeaderTest, ARefillKeepsAnActiveFilterAndEmitsNothing) {
  QComboBox* ids = page.header->filterCombo(5);
  Choose(ids, 2);  // 0X200
  EXPECT_EQ(SeqColumn(page.proxy), (Seqs{2, 3}));
  QSignalSpy changed(page.header, &FilterHeaderView::filterChanged);

  // The new identifier makes AddSeenValues report a change, so Feed refills the lists through
  // SetFilterItems.
  page.Feed(
      {MakeFrame({.seq = 5, .id = 0x150}), MakeFrame({.seq = 6, .id = 0x200})});  // the list gains 0X150

  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(ids->count(), 5);
  EXPECT_EQ(ids->currentIndex(), 0);  // the combo shows its title again
  EXPECT_EQ(ids->styleSheet(), FilterHeaderView::kActiveStyle);
  EXPECT_EQ(page.header->filterValue(5), "0X200");
  // Seq 6 has the kept identifier and passes; seq 5 does not.
  EXPECT_EQ(SeqColumn(page.proxy), (Seqs{2, 3, 6}));
}

TEST_F(FilterHeaderTest, ALanguageSwitchReappliesTheChoicesInTheNewTexts) {
  Choose(page.header->filterCombo(2), 1);  // 数据帧
  Choose(page.header->filterCombo(5), 2);  // 0X200
  EXPECT_EQ(SeqColumn(page.proxy), (Seqs{3}));
  // Neither new frame passes both filters, and 0X150 now takes list position 2, where 0X200 was
  // chosen.
  page.Feed({MakeFrame({.seq = 5, .id = 0x150}), MakeFrame({.seq = 6, .id = 0x200, .isDataFrame = false})});
  QSignalSpy changed(page.header, &FilterHeaderView::filterChanged);

  auto english = std::make_unique<ShippedEnglish>();
  ASSERT_TRUE(english->loaded());
  // Retranslate clears the proxy's filters and refills every list, then ReapplyFilters emits once
  // for each active column, one for column 2 and then one for column 5.
  page.Retranslate();
  english.reset();

  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed[0][0].toInt(), 2);
  EXPECT_EQ(changed[0][1].toString(), "Data");  // item 1 of the rebuilt list
  EXPECT_EQ(changed[1][0].toInt(), 5);
  // 0X150 now sorts before it; the chosen identifier stays chosen.
  EXPECT_EQ(changed[1][1].toString(), "0X200");
  EXPECT_EQ(page.header->filterCombo(2)->itemText(0), "Type");
  EXPECT_EQ(page.header->filterCombo(2)->styleSheet(), FilterHeaderView::kActiveStyle);
  EXPECT_EQ(ItemBackground(page.header->filterCombo(2), 1), kChosenItemColour);
  // The same row as before the switch, since the cleared proxy filters were set again from those
  // emissions.
  EXPECT_EQ(SeqColumn(page.proxy), (Seqs{3}));
}

TEST_F(FilterHeaderTest, ReapplyUsesTheStoredPositionWhenTheTextIsGoneAndSkipsShortLists) {
  FilterHeaderView* header = page.header;
  // With the title at 0, C sits at combo position 3.
  header->SetFilterItems(3, {"A", "B", "C"});
  Choose(header->filterCombo(3), 3);  // C
  QSignalSpy changed(header, &FilterHeaderView::filterChanged);
  // A one-item list drops C, and position 3 no longer exists.
  header->SetFilterItems(3, {"x"});
  header->ReapplyFilters();
  EXPECT_EQ(changed.count(), 0);  // position 3 is beyond the list: skipped, kept
  // Position 3 exists again and holds z; C is still absent, so the stored position decides.
  header->SetFilterItems(3, {"x", "y", "z"});
  header->ReapplyFilters();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][1].toString(), "z");
  EXPECT_EQ(header->filterValue(3), "z");
}

TEST_F(FilterHeaderTest, AComboWithAnotherItemModelIsLeftAlone) {
  QStringListModel other({"title", "one"});
  // A model of another type; the header's later calls must leave its two rows as they are.
  page.header->filterCombo(6)->setModel(&other);
  page.header->SetFilterItems(6, {"a", "b", "c"});
  EXPECT_EQ(page.header->filterCombo(6)->count(), 2);
  // Nothing is asserted here; the call only has to return with the foreign model in place.
  page.header->ReapplyFilters();
  // The combo gets back a QStandardItemModel parented to itself before the local model is
  // destroyed at the end of the body.
  page.header->filterCombo(6)->setModel(new QStandardItemModel(page.header->filterCombo(6)));
}

TEST_F(FilterHeaderTest, OnlySortableSectionsReactToAPress) {
  FilterHeaderView* header = page.header;
  auto press = [&](int section) {
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  };
  EXPECT_EQ(header->sortableColumns(), QSet<int>{0});
  // The fixture starts with an ascending indicator on column 0, so a press flips it to descending.
  press(0);
  EXPECT_EQ(header->sortIndicatorSection(), 0);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(page.proxy.sortOrder(), Qt::DescendingOrder);
  EXPECT_EQ(SeqColumn(page.proxy), (Seqs{4, 3, 2, 1}));
  // Columns 1 and 8 are not sortable: a press there moves neither the indicator nor the proxy's
  // sort.
  for (int section : {1, 8}) {
    press(section);
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(page.proxy.sortColumn(), 0);
  }
  header->setSortableColumns({0, 8});
  press(8);
  EXPECT_EQ(page.proxy.sortColumn(), 8);
}

TEST_F(FilterHeaderTest, CombosLieOverTheirSectionsAndAScrolledOutSectionKeepsItsCombo) {
  FilterHeaderView* header = page.header;
  for (int column : {2, 3, 4, 5, 6, 7}) {
    const QRect combo = header->filterCombo(column)->geometry();
    // Each combo covers its section's width and the header's full height, at the section's
    // viewport position.
    EXPECT_EQ(combo, QRect(header->sectionViewportPosition(column), 0, header->sectionSize(column),
                           header->height()))
        << column;
    EXPECT_TRUE(header->filterCombo(column)->isVisible());
  }
  header->resizeSection(3, 150);  // a resize moves the combos that follow
  EXPECT_EQ(header->filterCombo(4)->x(), header->sectionViewportPosition(4));
  EXPECT_EQ(header->filterCombo(3)->width(), 150);

  // Scrolling by pixels lets a section be partly scrolled out, and the narrow view makes sure a
  // horizontal scroll bar appears.
  page.view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  page.view.resize(360, 300);
  const QRect before = header->filterCombo(2)->geometry();
  // Ten pixels past the start of section 2 put its left edge at a negative viewport position.
  page.view.horizontalScrollBar()->setValue(header->sectionPosition(2) + 10);
  ASSERT_LT(header->sectionViewportPosition(2), 0);
  header->positionCombos();
  // Section 2's combo keeps its earlier geometry, while section 3's combo follows the scroll.
  EXPECT_EQ(header->filterCombo(2)->geometry(), before);
  EXPECT_EQ(header->filterCombo(3)->x(), header->sectionViewportPosition(3));
}

}  // namespace
