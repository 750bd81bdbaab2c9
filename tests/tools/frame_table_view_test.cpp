// The frame table as the user sees it: a real QTableView with the filter header over 100,000 rows, fed in
// batches; the selected frame stays selected and current, new frames land at their sorted places, trimmed
// ones leave and the rest keep their order. Also grabs the table to build/artifacts/can_frame_table.png.
#include <gtest/gtest.h>

#include <memory>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QItemSelectionModel>
#include <QTest>
#include <algorithm>
#include <random>
#include <set>

#include "tests/tools/frame_page_fixture.h"
#include "tests/support/shipped_catalogue.h"
#include "tests/tools/frame_table_fixtures.h"

namespace {

using frame_table_test::Batch;
using frame_table_test::FramePage;
using frame_table_test::MakeFrame;
using frame_table_test::SeqColumn;
using Seqs = std::vector<uint32_t>;

QList<CANFrameData> RandomIdentifiers(std::mt19937& random, uint32_t first_seq, int count) {
  QList<CANFrameData> frames = Batch(first_seq, count);
  for (CANFrameData& frame : frames) {
    frame.id = random() % 0x800;
    frame.len = uint8_t(random() % 9);
  }
  return frames;
}

int RowOfSeq(const QAbstractItemModel& model, uint32_t seq) {
  const Seqs seqs = SeqColumn(model);
  const auto found = std::find(seqs.begin(), seqs.end(), seq);
  return found == seqs.end() ? -1 : int(found - seqs.begin());
}

TEST(FrameTableView, SelectionSurvivesBatchesAtTheCapAndSorts) {
  FramePage page;
  std::mt19937 random(11);
  page.Feed(RandomIdentifiers(random, 1, 100000));
  page.view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.view));
  page.view.sortByColumn(5, Qt::AscendingOrder);

  const uint32_t chosen_seq = 50000;
  const int chosen_row = RowOfSeq(page.proxy, chosen_seq);
  page.view.selectRow(chosen_row);
  page.view.setCurrentIndex(page.proxy.index(chosen_row, 3));
  const Seqs before = SeqColumn(page.proxy);

  page.Feed(RandomIdentifiers(random, 100001, 2130));  // the oldest 2,130 leave

  auto expect_chosen_is_selected_and_current = [&] {
    const QModelIndexList selected = page.view.selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data().toUInt(), chosen_seq);
    EXPECT_EQ(page.proxy.index(page.view.currentIndex().row(), 0).data().toUInt(), chosen_seq);
    EXPECT_EQ(page.view.currentIndex().column(), 3);
  };
  expect_chosen_is_selected_and_current();

  const Seqs after = SeqColumn(page.proxy);
  ASSERT_EQ(after.size(), 100000u);
  // The identifiers read in order from top to bottom, new rows included.
  for (int row = 1; row < page.proxy.rowCount(); row += 97) {
    const uint32_t upper = page.model.frameAt(page.proxy.mapToSource(page.proxy.index(row, 0)).row()).id;
    const uint32_t lower = page.model.frameAt(page.proxy.mapToSource(page.proxy.index(row - 1, 0)).row()).id;
    ASSERT_LE(lower, upper) << row;
  }
  EXPECT_EQ(std::count_if(after.begin(), after.end(), [](uint32_t seq) { return seq > 100000; }), 2130);
  EXPECT_EQ(std::count_if(after.begin(), after.end(), [](uint32_t seq) { return seq <= 2130; }), 0);
  // The rows that stayed keep their order.
  Seqs kept_before, kept_after;
  std::copy_if(before.begin(), before.end(), std::back_inserter(kept_before),
               [](uint32_t s) { return s > 2130; });
  std::copy_if(after.begin(), after.end(), std::back_inserter(kept_after),
               [](uint32_t s) { return s <= 100000; });
  EXPECT_EQ(kept_before, kept_after);

  page.view.sortByColumn(7, Qt::DescendingOrder);
  expect_chosen_is_selected_and_current();
  page.Feed(RandomIdentifiers(random, 102131, 2130));
  expect_chosen_is_selected_and_current();
  page.view.sortByColumn(1, Qt::AscendingOrder);
  expect_chosen_is_selected_and_current();
}

TEST(FrameTableView, NewFramesLandAtTheirSortedPlaces) {
  FramePage page;
  page.Feed({MakeFrame({.seq = 1, .id = 0x300}), MakeFrame({.seq = 2, .id = 0x100}),
             MakeFrame({.seq = 3, .id = 0x500})});
  page.view.sortByColumn(5, Qt::AscendingOrder);
  page.Feed({MakeFrame({.seq = 4, .id = 0x400}), MakeFrame({.seq = 5, .id = 0x050})});
  EXPECT_EQ(SeqColumn(page.proxy), (Seqs{5, 2, 1, 4, 3}));
}

// A bench operator's view: mixed traffic of both adapters, a filter chosen, sorted by identifier, one row
// selected. Checked against its own invariants; the PNG is for a person to look at.
TEST(FrameTableView, GrabsTheTableWithAFilterAndASelection) {
  FramePage page;
  QList<CANFrameData> frames;
  std::mt19937 random(3);
  const char* const stamps[] = {"10:41:07.100", "10:41:07.200", "10:41:07.300"};
  for (uint32_t seq = 1; seq <= 300; ++seq) {
    const uint8_t proto = uint8_t(seq % 3);
    const uint8_t lengths[] = {0, 2, 8, 12, 16};
    frames.append(MakeFrame({.seq = seq,
                             .id = seq % 7 == 0 ? 0x18FF50E5u : 0x140u + uint32_t(random() % 6),
                             .len = lengths[random() % 5],
                             .protoType = proto,
                             .isDataFrame = seq % 11 != 0,
                             .extended = seq % 7 == 0,
                             .status = uint8_t(random() % 4),
                             .usbAdapter = seq % 5 != 0,
                             .timestamp = stamps[(seq - 1) / 100]}));
  }
  page.Feed(frames);
  page.view.setColumnWidth(1, 110);
  page.view.setColumnWidth(8, 330);
  page.view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.view));
  page.view.sortByColumn(5, Qt::AscendingOrder);
  page.header->filterCombo(4)->setCurrentIndex(1);
  emit page.header->filterCombo(4)->activated(1);  // "CAN"
  page.view.selectRow(3);
  ASSERT_EQ(page.proxy.rowCount(), 100);

  const QImage shot = page.view.grab().toImage();
  const QString folder = QCoreApplication::applicationDirPath() + "/../artifacts";
  QDir().mkpath(folder);
  EXPECT_TRUE(shot.save(folder + "/can_frame_table.png"));
  // Not blank: the filtered column's green and the selection's colour both show.
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 3) {
    for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 20u);
  EXPECT_TRUE(colours.count(QColor(232, 245, 233).rgb()) > 0);

  // The same table after a switch to English: titles, cells and the chosen filter follow.
  auto english = std::make_unique<ShippedEnglish>();
  ASSERT_TRUE(english->loaded());
  page.Retranslate();
  EXPECT_TRUE(page.view.grab().save(folder + "/can_frame_table_en.png"));
  english.reset();
  EXPECT_EQ(page.header->filterCombo(2)->itemText(0), "Type");
  EXPECT_EQ(page.proxy.rowCount(), 100);
}

}  // namespace
