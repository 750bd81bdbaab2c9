// Tests of the CAN frame table's filter-and-sort proxy: exact filters, sort orders, highlighting, the filter
// lists, and how batches, trimming and changes reach a view.
#include <gtest/gtest.h>

#include <memory>

#include <QBrush>
#include <QCoreApplication>
#include <QFont>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <algorithm>
#include <map>
#include <random>

#include "services/log.h"
#include "tests/tools/checked_model.h"
#include "tests/support/shipped_catalogue.h"
#include "tests/tools/frame_table_fixtures.h"
#include "tools/canframeproxymodel.h"

namespace {

using frame_table_test::Batch;
using frame_table_test::CheckedModel;
using frame_table_test::MakeFrame;
using frame_table_test::SeqColumn;
using Seqs = std::vector<uint32_t>;

// Pairs a frame model with a proxy over it. The proxy is declared after the model, so it is
// destroyed before its source.
struct Table {
  // max_rows caps the model. The Table(1000) and Table(100) tests show that a batch going past the
  // cap removes the oldest rows.
  explicit Table(int max_rows = CANFrameModel::kDefaultMaxRows) : model(nullptr, max_rows) {
    proxy.setSourceModel(&model);
  }
  CANFrameModel model;
  CANFrameProxyModel proxy;
};

// What a from-scratch filter and sort gives: exact texts in columns 2 to 7, then a stable sort by the
// column's key (arrival for 0, numbers for 5 and 7, QString::localeAwareCompare for the rest) with ties in
// arrival order; descending is the reverse.
Seqs ExpectedRows(const CANFrameModel& model, const std::map<int, QString>& filters, int column,
                  Qt::SortOrder order) {
  // Holds source row numbers rather than seqs, so the sort below can look each frame up again.
  std::vector<int> rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    const CANFrameData& frame = model.frameAt(row);
    // Columns outside 2 to 7 never drop a row; they only highlight, as the filter cases for
    // columns 0, 1 and 8 expect. An empty filter map keeps every row, because all_of over nothing
    // is true.
    const bool keep = std::all_of(filters.begin(), filters.end(), [&](const auto& filter) {
      return filter.first < 2 || filter.first > 7 ||
             CANFrameModel::displayText(frame, filter.first) == filter.second;
    });
    if (keep) rows.push_back(row);
  }
  // Uses a stable sort so rows with equal keys stay in arrival order, which the proxy must
  // reproduce exactly.
  std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
    const CANFrameData& x = model.frameAt(a);
    const CANFrameData& y = model.frameAt(b);
    switch (column) {
      // Returning false for every pair leaves the stable sort in arrival order.
      case 0:
        return false;
      // Compares identifiers as numbers. For example, 0x7FF comes before 0x10000000, although the
      // text "0X7FF" sorts after "0X10000000".
      case 5:
        return x.id < y.id;
      case 7:
        // Compares lengths as numbers, so 8 comes before 12 although "12" < "8" as text.
        return x.len < y.len;
      default:
        return QString::localeAwareCompare(CANFrameModel::displayText(x, column),
                                           CANFrameModel::displayText(y, column)) < 0;
    }
  });
  // Descending is the exact reverse of the ascending result, so equal keys come out newest first.
  if (order == Qt::DescendingOrder) std::reverse(rows.begin(), rows.end());
  Seqs seqs;
  // Converts to seqs so the result compares directly with SeqColumn of the proxy.
  for (int row : rows) seqs.push_back(model.frameAt(row).seq);
  return seqs;
}

// Twelve rows that differ in every filtered column.
QList<CANFrameData> MixedRows() {
  // Seqs 1 and 7 share identifier 0x7 and length 1, so the exact-text filters on columns 5 and 7
  // must keep both and nothing near them.
  return {
      MakeFrame({.seq = 1, .id = 0x7, .len = 1, .protoType = 0, .isDataFrame = true, .status = 0}),
      MakeFrame({.seq = 2, .id = 0x70, .len = 12, .protoType = 1, .isDataFrame = false, .status = 1}),
      MakeFrame({.seq = 3, .id = 0x7FF, .len = 16, .protoType = 2, .extended = true, .status = 2}),
      MakeFrame({.seq = 4, .id = 0x17, .len = 8, .protoType = 0, .status = 3}),
      MakeFrame({.seq = 5, .id = 0x700, .len = 64, .protoType = 1, .status = 0x11, .usbAdapter = false}),
      MakeFrame({.seq = 6,
                 .id = 0x1ABCDEF0,
                 .len = 0,
                 .protoType = 0,
                 .extended = true,
                 .status = 0,
                 .usbAdapter = false}),
      MakeFrame({.seq = 7, .id = 0x7, .len = 1, .protoType = 2, .status = 7}),
  };
}

// why labels the trace, column and value go to SetFilter, and kept is the expected seq column in
// proxy order.
struct FilterCase {
  const char* why;
  int column;
  QVariant value;
  Seqs kept;
};

TEST(CANFrameProxyModel, FiltersKeepRowsWhoseCellTextEqualsTheChoice) {
  const FilterCase cases[] = {
      {"data frames", 2, "数据帧", {1, 3, 4, 5, 6, 7}},
      {"remote frames", 2, "远程帧", {2}},
      {"extended identifiers", 3, "扩展帧", {3, 6}},
      {"\"CAN\" keeps classic rows only, not FDCAN", 4, "CAN", {1, 4, 6}},
      {"\"FDCAN\" keeps CAN FD without bit-rate switch", 4, "FDCAN", {2, 5}},
      {"bit-rate switch", 4, "FD加速", {3, 7}},
      {"\"0X7\" keeps identifier 7, not 0x70 to 0x7FF", 5, "0X7", {1, 7}},
      {"lower-case 0x matches no cell", 5, "0x7", {}},
      {"a 29-bit identifier", 5, "0X1ABCDEF0", {6}},
      {"\"接收成功\" of either adapter's table", 6, "接收成功", {1, 5}},
      {"a USB status outside the table reads as its number", 6, "7", {7}},
      {"\"1\" keeps length 1, not 12 or 16", 7, "1", {1, 7}},
      {"length 64", 7, "64", {5}},
      {"sequence column only highlights", 0, "3", {1, 2, 3, 4, 5, 6, 7}},
      {"timestamp column only highlights", 1, "nothing", {1, 2, 3, 4, 5, 6, 7}},
      {"data column only highlights", 8, "ff", {1, 2, 3, 4, 5, 6, 7}},
      {"a null text is no filter", 4, QVariant(QString()), {1, 2, 3, 4, 5, 6, 7}},
      {"an invalid value is no filter", 4, QVariant(), {1, 2, 3, 4, 5, 6, 7}},
      {"a column above 8 is ignored", 9, "CAN", {1, 2, 3, 4, 5, 6, 7}},
      {"a negative column is ignored", -1, "CAN", {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.why);
    // Uses a fresh table per case, so no filter carries over from an earlier case.
    Table table;
    table.model.appendFrames(MixedRows());
    // The filter is set after the rows are in, so the proxy must re-filter rows it already holds,
    // not only new ones.
    table.proxy.SetFilter(c.column, c.value);
    EXPECT_EQ(SeqColumn(table.proxy), c.kept);
  }
}

TEST(CANFrameProxyModel, FiltersCombineAndClearingShowsAllAgainWithoutHighlight) {
  Table table;
  table.model.appendFrames(MixedRows());
  // Filters combine with AND. Classic CAN plus extended leaves only seq 6, since seq 3 is extended
  // but of protocol type 2. The column 8 filter only highlights, so seq 6 stays.
  table.proxy.SetFilter(4, "CAN");
  table.proxy.SetFilter(3, "扩展帧");
  table.proxy.SetFilter(8, "01");
  EXPECT_EQ(SeqColumn(table.proxy), (Seqs{6}));

  // The cell under an active filter carries the highlight foreground, background and bold font.
  const QModelIndex id_cell = table.proxy.index(0, 4);
  EXPECT_EQ(id_cell.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(27, 94, 32));
  EXPECT_EQ(id_cell.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(232, 245, 233));
  EXPECT_EQ(id_cell.data(Qt::FontRole).value<QFont>().weight(), QFont::Bold);
  EXPECT_TRUE(table.proxy.index(0, 8).data(Qt::FontRole).isValid());   // highlight-only column
  // Column 5 has no filter, so the proxy hands back the source's roles unchanged.
  EXPECT_FALSE(table.proxy.index(0, 5).data(Qt::FontRole).isValid());  // unfiltered: the source's (none)
  EXPECT_FALSE(table.proxy.index(0, 5).data(Qt::BackgroundRole).isValid());
  // Highlighting leaves the display text as the source gives it.
  EXPECT_EQ(table.proxy.index(0, 4).data().toString(), "CAN");

  // An invalid QVariant clears just column 4. The extended filter alone then keeps seqs 3 and 6.
  table.proxy.SetFilter(4, QVariant());
  EXPECT_EQ(SeqColumn(table.proxy), (Seqs{3, 6}));
  EXPECT_FALSE(table.proxy.index(0, 4).data(Qt::FontRole).isValid());

  // ClearFilters also drops highlight-only filters such as the one on column 8, so no column keeps
  // a background.
  table.proxy.ClearFilters();
  EXPECT_EQ(SeqColumn(table.proxy), (Seqs{1, 2, 3, 4, 5, 6, 7}));
  for (int column = 0; column < 9; ++column) {
    EXPECT_FALSE(table.proxy.isFilterActive(column));
    EXPECT_FALSE(table.proxy.index(0, column).data(Qt::BackgroundRole).isValid());
  }
}

// rows are appended to a fresh table, sorted by column and order, and compared with expected as
// seqs.
struct SortCase {
  const char* why;
  int column;
  Qt::SortOrder order;
  QList<CANFrameData> rows;
  Seqs expected;
};

TEST(CANFrameProxyModel, SortsNumbersAsNumbers) {
  const QList<CANFrameData> lengths = {MakeFrame({.seq = 1, .len = 8}), MakeFrame({.seq = 2, .len = 64}),
                                       MakeFrame({.seq = 3, .len = 12}), MakeFrame({.seq = 4, .len = 0})};
  const QList<CANFrameData> identifiers = {
      MakeFrame({.seq = 1, .id = 0x1FFFFFFF}), MakeFrame({.seq = 2, .id = 0x7FF}),
      MakeFrame({.seq = 3, .id = 0x10000000}), MakeFrame({.seq = 4, .id = 0x100})};
  const SortCase cases[] = {
      {"length descending puts 64 first", 7, Qt::DescendingOrder, lengths, {2, 3, 1, 4}},
      {"length ascending", 7, Qt::AscendingOrder, lengths, {4, 1, 3, 2}},
      // As texts "0X100" < "0X10000000" < "0X1FFFFFFF" < "0X7FF"; as numbers 0x7FF comes second.
      {"29-bit identifiers by number", 5, Qt::AscendingOrder, identifiers, {4, 2, 3, 1}},
      {"identifiers descending", 5, Qt::DescendingOrder, identifiers, {1, 3, 2, 4}},
      {"sequence descending is newest first", 0, Qt::DescendingOrder, lengths, {4, 3, 2, 1}},
      {"a column the table does not have keeps arrival order",
       -1,
       Qt::DescendingOrder,
       lengths,
       {1, 2, 3, 4}},
      {"equal keys keep arrival order",
       7,
       Qt::AscendingOrder,
       {MakeFrame({.seq = 1, .len = 8}), MakeFrame({.seq = 2, .len = 0}), MakeFrame({.seq = 3, .len = 8})},
       {2, 1, 3}},
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.why);
    Table table;
    // Rows are in before the sort, so the whole table is reordered at once.
    table.model.appendFrames(c.rows);
    table.proxy.sort(c.column, c.order);
    EXPECT_EQ(SeqColumn(table.proxy), c.expected);
  }
}

// The text columns sort by collation keys made once per row; they must give QString::localeAwareCompare's
// order.
TEST(CANFrameProxyModel, TextColumnsSortInLocaleAwareOrder) {
  // The stamps mix case, punctuation, spaces, digits, an empty text and accents, so collation keys
  // must agree with localeAwareCompare on every kind of difference.
  const char* const stamps[] = {"b", "B", "a-b", "ab", "10", "9", "Zz", "", "a b", "12:00:00.000", "é", "e"};
  QList<CANFrameData> rows;
  uint32_t seq = 0;
  for (const char* stamp : stamps) {
    // Builds 12 stamps × 7 statuses × 3 protocol types = 252 rows.
    for (uint8_t status : {0, 1, 2, 3, 7, 0x11, 0x13}) {
      for (uint8_t proto : {0, 1, 2}) {
        // The seq-derived fields vary frame type, extended flag, adapter and length, so each text
        // column has both ties and distinct texts.
        rows.append(MakeFrame({.seq = ++seq,
                               .len = uint8_t(seq % 9),
                               .protoType = proto,
                               .isDataFrame = seq % 2 == 0,
                               .extended = seq % 3 == 0,
                               .status = status,
                               .usbAdapter = seq % 5 < 2,
                               .timestamp = stamp}));
      }
    }
  }
  // These are the text-sorted columns; columns 0, 5 and 7 sort by arrival or number and are
  // covered by SortsNumbersAsNumbers.
  for (int column : {1, 2, 3, 4, 6, 8}) {
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
      SCOPED_TRACE(testing::Message() << "column " << column << " order " << order);
      Table table;
      table.model.appendFrames(rows);
      table.proxy.sort(column, order);
      EXPECT_EQ(SeqColumn(table.proxy), ExpectedRows(table.model, {}, column, order));
    }
  }
}

TEST(CANFrameProxyModel, SortWithTheOrderInForceMovesNothing) {
  Table table;
  table.model.appendFrames(Batch(1, 50, 0x300));
  // The first sort sets column 5 descending. The spies are made after it, so only the later calls
  // are counted.
  table.proxy.sort(5, Qt::DescendingOrder);
  QSignalSpy about(&table.proxy, &QAbstractItemModel::layoutAboutToBeChanged);
  QSignalSpy changed(&table.proxy, &QAbstractItemModel::layoutChanged);
  // The same column and order again emit no layout signals at all.
  table.proxy.sort(5, Qt::DescendingOrder);
  EXPECT_EQ(about.count(), 0);
  EXPECT_EQ(changed.count(), 0);
  // Reversing the order emits exactly one layoutAboutToBeChanged and layoutChanged pair, and the
  // new column and order are reported back.
  table.proxy.sort(5, Qt::AscendingOrder);
  EXPECT_EQ(about.count(), 1);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(table.proxy.sortColumn(), 5);
  EXPECT_EQ(table.proxy.sortOrder(), Qt::AscendingOrder);
}

// Records the four structural signals of one model from construction on.
struct ProxySignals {
  explicit ProxySignals(QAbstractItemModel* model)
      : inserted(model, &QAbstractItemModel::rowsInserted),
        removed(model, &QAbstractItemModel::rowsRemoved),
        layout(model, &QAbstractItemModel::layoutChanged),
        reset(model, &QAbstractItemModel::modelReset) {}
  // Each spy entry is the list of signal arguments. For rowsInserted and rowsRemoved, index 1 is
  // the first row.
  QSignalSpy inserted, removed, layout, reset;
};

TEST(CANFrameProxyModel, ABatchAtTheCapIsOneInsertionOneLayoutChangeAndOneRemoval) {
  Table table(1000);
  // A fixed seed makes the identifiers, and so the places where new rows land, repeatable.
  std::mt19937 random(7);
  auto random_ids = [&](uint32_t first_seq, int count) {
    QList<CANFrameData> frames = Batch(first_seq, count);
    // Random 29-bit identifiers scatter the new rows through the identifier order.
    for (CANFrameData& frame : frames) frame.id = uint32_t(random() & 0x1FFFFFFF);
    return frames;
  };
  // Fills the model exactly to its cap of 1000.
  table.model.appendFrames(random_ids(1, 1000));
  table.proxy.sort(5, Qt::AscendingOrder);
  ProxySignals spy(&table.proxy);

  table.model.appendFrames(random_ids(1001, 200));  // 200 new rows in scattered places, 200 old ones leave

  // The whole batch reaches a view as one insertion, one removal and one layout change, with no
  // reset.
  EXPECT_EQ(spy.inserted.count(), 1);
  EXPECT_EQ(spy.removed.count(), 1);
  EXPECT_EQ(spy.layout.count(), 1);  // merging the new rows in also gathers the leaving ones
  EXPECT_EQ(spy.reset.count(), 0);
  EXPECT_EQ(SeqColumn(table.proxy), ExpectedRows(table.model, {}, 5, Qt::AscendingOrder));

  // In arrival order the new rows come at the end and the old ones leave at the top: no layout change.
  table.proxy.sort(0, Qt::AscendingOrder);
  // Made after the re-sort, so that sort's own signals are not counted.
  ProxySignals by_arrival(&table.proxy);
  table.model.appendFrames(random_ids(1201, 200));
  EXPECT_EQ(by_arrival.inserted.count(), 1);
  // Row 1000 as the first inserted row means the 200 rows are appended after all 1000 before any
  // leave. The proxy briefly holds 1200 rows.
  EXPECT_EQ(by_arrival.inserted[0][1].toInt(), 1000);  // appended before the oldest leave
  EXPECT_EQ(by_arrival.removed.count(), 1);
  EXPECT_EQ(by_arrival.removed[0][1].toInt(), 0);
  // Appending at the end and removing from the top reorders nothing, so no layout change is sent.
  EXPECT_EQ(by_arrival.layout.count(), 0);
  EXPECT_EQ(by_arrival.reset.count(), 0);
}

TEST(CANFrameProxyModel, PersistentIndexesFollowTheirRowsAndTrimmedOnesBecomeInvalid) {
  Table table(100);
  QList<CANFrameData> frames = Batch(1, 100);
  // 101 is prime, so (seq * 37) % 101 gives seq 1 to 100 distinct identifiers. For example, seq 1
  // gives 37, seq 2 gives 74 and seq 3 gives 10. The descending order therefore has no ties.
  for (CANFrameData& frame : frames) frame.id = (frame.seq * 37) % 101;
  table.model.appendFrames(frames);
  table.proxy.sort(5, Qt::DescendingOrder);
  // Returns the proxy row showing seq, or the row count when it is absent.
  auto row_of_seq = [&](uint32_t seq) {
    const Seqs seqs = SeqColumn(table.proxy);
    return int(std::find(seqs.begin(), seqs.end(), seq) - seqs.begin());
  };
  const QPersistentModelIndex kept(table.proxy.index(row_of_seq(60), 3));
  // Seq 5 is among the ten oldest rows that the next batch trims.
  const QPersistentModelIndex trimmed(table.proxy.index(row_of_seq(5), 2));

  QList<CANFrameData> more = Batch(101, 10);
  // Seq 101 gives identifier 0 and seq 102 gives 53, so the new rows land among the old ones and
  // shift the kept row.
  for (CANFrameData& frame : more) frame.id = (frame.seq * 53) % 101;
  table.model.appendFrames(more);  // seq 1 to 10 leave
  // Uses ASSERT, so kept.row() is never read from an invalid index.
  ASSERT_TRUE(kept.isValid());
  EXPECT_EQ(table.proxy.index(kept.row(), 0).data().toUInt(), 60u);
  // The persistent index keeps its column while its row moves.
  EXPECT_EQ(kept.column(), 3);
  EXPECT_FALSE(trimmed.isValid());

  // After a re-sort and a filter that seq 60 still passes, the persistent index must still point
  // at seq 60.
  table.proxy.sort(7, Qt::AscendingOrder);
  table.proxy.SetFilter(2, "数据帧");
  EXPECT_EQ(table.proxy.index(kept.row(), 0).data().toUInt(), 60u);
  table.proxy.SetFilter(2, "远程帧");  // the row no longer passes
  // A persistent index whose row is filtered out becomes invalid.
  EXPECT_FALSE(kept.isValid());
}

TEST(CANFrameProxyModel, MapsBothWaysWithoutSearching) {
  Table table;
  table.model.appendFrames(MixedRows());
  // Sorting and filtering make proxy rows differ from source rows in both count and order, so an
  // identity mapping would fail.
  table.proxy.sort(5, Qt::AscendingOrder);
  table.proxy.SetFilter(4, "CAN");
  for (int source_row = 0; source_row < table.model.rowCount(); ++source_row) {
    const QModelIndex source = table.model.index(source_row, 6);
    const QModelIndex proxy = table.proxy.mapFromSource(source);
    // A row passes exactly when it is classic CAN, the rows whose column 4 text is "CAN".
    const bool passes = table.model.frameAt(source_row).protoType == kClassicCan;
    EXPECT_EQ(proxy.isValid(), passes) << source_row;
    if (passes) {
      // The round trip gives back the same source index, column included.
      EXPECT_EQ(table.proxy.mapToSource(proxy), source);
      EXPECT_EQ(proxy.column(), 6);
    }
  }
  EXPECT_FALSE(table.proxy.mapFromSource(QModelIndex()).isValid());
  EXPECT_FALSE(table.proxy.mapToSource(QModelIndex()).isValid());
  EXPECT_FALSE(table.proxy.index(3, 0).isValid());  // three rows pass
  EXPECT_FALSE(table.proxy.index(0, 9).isValid());
  // Header data is forwarded from the source model.
  EXPECT_EQ(table.proxy.headerData(5, Qt::Horizontal).toString(), "ID");
}

TEST(CANFrameProxyModel, SeenValuesListGrowthAndSurviveClearing) {
  Table table;
  // An empty list adds nothing and returns false.
  EXPECT_FALSE(table.proxy.AddSeenValues(5, {}));
  const QList<CANFrameData> first = {MakeFrame({.id = 0x7FF, .len = 8}), MakeFrame({.id = 0x5, .len = 12}),
                                     MakeFrame({.id = 0x7FF, .len = 64})};
  // Returns true only when at least one value is new to the column's list.
  EXPECT_TRUE(table.proxy.AddSeenValues(5, first));
  EXPECT_TRUE(table.proxy.AddSeenValues(7, first));
  EXPECT_FALSE(table.proxy.AddSeenValues(5, first));  // nothing new
  EXPECT_FALSE(table.proxy.AddSeenValues(7, first));
  EXPECT_FALSE(table.proxy.AddSeenValues(2, first));  // only identifiers and lengths are kept
  // 0x7FF is already known but 0x1ABCDEF0 is new, so the call returns true.
  EXPECT_TRUE(table.proxy.AddSeenValues(5, {MakeFrame({.id = 0x7FF}), MakeFrame({.id = 0x1ABCDEF0})}));

  // Sorted as text: "0X1ABCDEF0" comes before "0X5" because '1' < '5'.
  EXPECT_EQ(table.proxy.ColumnValues(5), (QStringList{"0X1ABCDEF0", "0X5", "0X7FF"}));
  EXPECT_EQ(table.proxy.ColumnValues(7), (QStringList{"12", "64", "8"}));  // plain text order

  // Filtering, clearing filters and clearing the model all leave the seen lists as they were.
  table.model.appendFrames(MixedRows());
  table.proxy.SetFilter(5, "0X5");
  table.proxy.ClearFilters();
  table.model.clearFrames();
  EXPECT_EQ(table.proxy.ColumnValues(5), (QStringList{"0X1ABCDEF0", "0X5", "0X7FF"}));
  EXPECT_EQ(table.proxy.ColumnValues(7), (QStringList{"12", "64", "8"}));
}

TEST(CANFrameProxyModel, ColumnValuesWithoutSeenValuesComeFromTheRows) {
  Table table;
  // With no rows and no seen values the list is empty.
  EXPECT_TRUE(table.proxy.ColumnValues(4).isEmpty());
  table.model.appendFrames(MixedRows());
  EXPECT_EQ(table.proxy.ColumnValues(4), (QStringList{"CAN", "FDCAN", "FD加速"}));
  // Distinct texts from the rows, in plain text order rather than numeric order.
  EXPECT_EQ(table.proxy.ColumnValues(7), (QStringList{"0", "1", "12", "16", "64", "8"}));
  EXPECT_EQ(table.proxy.ColumnValues(5),
            (QStringList{"0X17", "0X1ABCDEF0", "0X7", "0X70", "0X700", "0X7FF"}));
  // Columns the table lacks give an empty list.
  EXPECT_TRUE(table.proxy.ColumnValues(9).isEmpty());
  EXPECT_TRUE(table.proxy.ColumnValues(-1).isEmpty());
}

TEST(CANFrameProxyModel, ListsAtMostTheIdentifierCapAndLogsOnce) {
  Table table;
  // The spy is attached before any adding, so every cap message is counted.
  QSignalSpy logged(Logger::instance(), &Logger::logWrite);
  const int cap = CANFrameProxyModel::kMaxListedIdentifiers;
  // Leaves room for exactly ten more identifiers.
  EXPECT_TRUE(table.proxy.AddSeenValues(5, Batch(1, cap - 10, 0x10000)));
  // Returns true because some were added, even though the other 90 are dropped.
  EXPECT_TRUE(table.proxy.AddSeenValues(5, Batch(1, 100, 0x20000)));  // ten of these fit
  // At the cap nothing is added, so the call returns false.
  EXPECT_FALSE(table.proxy.AddSeenValues(5, Batch(1, 100, 0x30000)));
  EXPECT_EQ(table.proxy.ColumnValues(5).size(), cap);
  EXPECT_TRUE(table.proxy.ColumnValues(5).contains("0X20009"));
  // The ten that fit are the first ten of the batch: 0X20009 is in and 0X2000A is out.
  EXPECT_FALSE(table.proxy.ColumnValues(5).contains("0X2000A"));
  EXPECT_FALSE(table.proxy.AddSeenValues(5, Batch(1, 10, 0x10000)));  // known ones change nothing
  int cap_lines = 0;
  // Counts log lines about the cap: one line despite two calls that went over it.
  for (const QList<QVariant>& line : logged) cap_lines += line[0].toString().contains("CAN identifiers");
  EXPECT_EQ(cap_lines, 1);
}

TEST(CANFrameProxyModel, ModelCheckerPassesThroughBatchesTrimmingFiltersSortsAndClearing) {
  Table table;
  // The checker walks every row at every change: filters that keep a tenth of the rows keep it quick.
  auto shape = [](QList<CANFrameData> frames) {
    for (CANFrameData& frame : frames) {
      frame.id = (frame.seq * 7919) % 0x800;
      frame.protoType = frame.seq % 10 == 0 ? kClassicCan : kCanFd;
      frame.len = uint8_t(frame.seq % 9);
    }
    return frames;
  };
  // The default cap is 100,000, so adding 30 to 99,990 trims twenty.
  table.model.appendFrames(shape(Batch(1, 99990)));
  table.proxy.SetFilter(4, "CAN");
  table.proxy.sort(5, Qt::DescendingOrder);
  // The checkers are attached after the big fill, so they check the later changes only.
  CheckedModel checked_model(&table.model);
  CheckedModel checked_proxy(&table.proxy);

  table.model.appendFrames(shape(Batch(99991, 30)));  // 99,990 + 30: twenty old rows leave
  EXPECT_EQ(table.model.rowCount(), 100000);
  EXPECT_EQ(SeqColumn(table.proxy), ExpectedRows(table.model, {{4, "CAN"}}, 5, Qt::DescendingOrder));

  // Changing the sort, adding a length filter and dropping the protocol filter makes the proxy
  // rebuild from every row.
  table.proxy.sort(1, Qt::AscendingOrder);
  table.proxy.SetFilter(7, "8");
  table.proxy.SetFilter(4, QVariant());
  EXPECT_EQ(SeqColumn(table.proxy), ExpectedRows(table.model, {{7, "8"}}, 1, Qt::AscendingOrder));
  table.model.clearFrames();
  table.model.appendFrames(Batch(1, 10));
  // All ten new rows have length 8, so all pass the "8" filter.
  EXPECT_EQ(table.proxy.rowCount(), 10);  // all of length 8
  // Both checkers share one failure list, so this also reports anything the proxy checker found.
  EXPECT_TRUE(checked_model.failures().isEmpty()) << checked_model.failures().join('\n').toStdString();
}

// Random batches, trims, clears, filter and sort changes: after each step the proxy holds exactly what a
// from-scratch filter and sort gives, and every row maps back to itself.
TEST(CANFrameProxyModel, MatchesAFromScratchFilterAndSortAfterEveryStep) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // Returns a value from 0 to n - 1.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // A cap of 300 makes batches trim soon and often.
    Table table(300);
    CheckedModel checked_model(&table.model);
    CheckedModel checked_proxy(&table.proxy);
    // Mirrors the filters set so far, to feed ExpectedRows.
    std::map<int, QString> filters;
    int sort_column = 0;
    Qt::SortOrder sort_order = Qt::AscendingOrder;
    uint32_t seq = 0;
    // The pools hold near-collisions (0x7, 0x70 and 0x7FF; lengths 1, 12 and 16) that catch prefix
    // matching and text-order sorting.
    const uint32_t ids[] = {0x7, 0x70, 0x7FF, 0x100, 0x1ABCDEF0, 0x10000000};
    const uint8_t lengths[] = {0, 1, 8, 12, 16, 64};
    const uint8_t statuses[] = {0, 1, 2, 3, 7, 0x11, 0x12};
    const char* const stamps[] = {"10:00:00.000", "10:00:00.100", "09:59:59.900", "10:00:01.000"};

    for (int step = 0; step < 150; ++step) {
      // About 55% of steps add a batch, 20% change a filter, 17% sort, 5% clear filters and 3%
      // clear the model. A filter roll on an empty model falls through to a sort.
      const int action = pick(100);
      if (action < 55) {
        QList<CANFrameData> batch;
        const int count = 1 + pick(90);
        // One stamp per batch makes timestamp ties common.
        const char* stamp = stamps[pick(4)];
        for (int i = 0; i < count; ++i) {
          batch.append(MakeFrame({.seq = ++seq,
                                  .id = pick(4) == 0 ? uint32_t(random() & 0x1FFFFFFF) : ids[pick(6)],
                                  .len = lengths[pick(6)],
                                  .protoType = uint8_t(pick(3)),
                                  .isDataFrame = pick(4) != 0,
                                  .extended = pick(2) == 0,
                                  .status = statuses[pick(7)],
                                  .usbAdapter = pick(2) == 0,
                                  .timestamp = stamp}));
        }
        table.model.appendFrames(batch);
      } else if (action < 75 && table.model.rowCount() > 0) {
        // May pick columns 0, 1 or 8, which only highlight; ExpectedRows ignores them.
        const int column = pick(9);
        if (pick(4) == 0) {
          table.proxy.SetFilter(column, QVariant());
          filters.erase(column);
        } else {
          // Takes the text from a real row, so the filter usually keeps something.
          const QString text =
              CANFrameModel::displayText(table.model.frameAt(pick(table.model.rowCount())), column);
          table.proxy.SetFilter(column, text);
          // The mirror treats an empty text as no filter, so the proxy must do the same.
          if (text.isEmpty())
            filters.erase(column);
          else
            filters[column] = text;
        }
      } else if (action < 92) {
        sort_column = pick(9);
        sort_order = pick(2) ? Qt::AscendingOrder : Qt::DescendingOrder;
        table.proxy.sort(sort_column, sort_order);
      } else if (action < 97) {
        table.proxy.ClearFilters();
        filters.clear();
      } else {
        // Clearing the model leaves the filters and sort in force.
        table.model.clearFrames();
      }
      // ASSERT stops this seed at the first step where the proxy and the rebuild differ.
      ASSERT_EQ(SeqColumn(table.proxy), ExpectedRows(table.model, filters, sort_column, sort_order))
          << "step " << step;
      for (int row = 0; row < table.proxy.rowCount(); ++row) {
        // Every proxy row maps to the source and back to the same row.
        ASSERT_EQ(table.proxy.mapFromSource(table.proxy.mapToSource(table.proxy.index(row, 2))).row(), row);
      }
    }
    EXPECT_TRUE(checked_proxy.failures().isEmpty()) << checked_proxy.failures().join('\n').toStdString();
  }
}

TEST(CANFrameProxyModel, TextSortFollowsALanguageSwitch) {
  Table table;
  // Two remote frames around one data frame.
  table.model.appendFrames({MakeFrame({.seq = 1, .isDataFrame = false}),
                            MakeFrame({.seq = 2, .isDataFrame = true}),
                            MakeFrame({.seq = 3, .isDataFrame = false})});
  table.proxy.sort(2, Qt::AscendingOrder);
  EXPECT_EQ(SeqColumn(table.proxy), ExpectedRows(table.model, {}, 2, Qt::AscendingOrder));

  // Loading the shipped English catalogue changes the column 2 texts.
  auto english = std::make_unique<ShippedEnglish>();
  ASSERT_TRUE(english->loaded());
  table.proxy.sort(2, Qt::AscendingOrder);             // the page re-sorts after every batch
  // The column and order are those already in force, yet the rows must follow the English texts,
  // so the proxy cannot skip this sort.
  EXPECT_EQ(SeqColumn(table.proxy), (Seqs{2, 1, 3}));  // "Data" before "Remote"
  english.reset();
  // Once the catalogue is gone, ClearFilters alone brings back the original-language order.
  table.proxy.ClearFilters();
  EXPECT_EQ(SeqColumn(table.proxy), ExpectedRows(table.model, {}, 2, Qt::AscendingOrder));
}

TEST(CANFrameProxyModel, AnotherSourceShowsEveryRowInSourceOrder) {
  // A plain nine-column model rather than a frame model.
  QStandardItemModel source(0, 9);
  CANFrameProxyModel proxy;
  // The checker is attached before setSourceModel, so the switch itself is checked.
  CheckedModel checked(&proxy);
  proxy.setSourceModel(&source);
  for (const char* text : {"c", "a", "b"}) source.appendRow(new QStandardItem(text));
  proxy.SetFilter(2, "x");  // no frame rows to test: every row passes
  // With no frame rows to sort by, a descending sort on column 0 still shows source order.
  proxy.sort(0, Qt::DescendingOrder);
  auto texts = [&] {
    QStringList shown;
    for (int row = 0; row < proxy.rowCount(); ++row) shown << proxy.index(row, 0).data().toString();
    return shown;
  };
  EXPECT_EQ(texts(), (QStringList{"c", "a", "b"}));
  source.removeRow(1);  // not the oldest row: the mapping starts afresh
  EXPECT_EQ(texts(), (QStringList{"c", "b"}));
  source.insertRow(0, new QStandardItem("z"));
  // A row inserted at the top of the source shows at the top.
  EXPECT_EQ(texts(), (QStringList{"z", "c", "b"}));
  // Values come from the rows, in text order.
  EXPECT_EQ(proxy.ColumnValues(0), (QStringList{"b", "c", "z"}));
  proxy.setSourceModel(nullptr);
  EXPECT_EQ(proxy.rowCount(), 0);
  EXPECT_TRUE(checked.failures().isEmpty()) << checked.failures().join('\n').toStdString();
}

TEST(CANFrameProxyModel, ASourceThatGoesAwayLeavesAnEmptyTable) {
  CANFrameProxyModel proxy;
  {
    // The model lives in an inner scope and is destroyed while the proxy lives on.
    CANFrameModel model;
    proxy.setSourceModel(&model);
    model.appendFrames(Batch(1, 5));
    proxy.sort(7, Qt::AscendingOrder);
    EXPECT_EQ(proxy.rowCount(), 5);
  }
  // Once its source is destroyed, the proxy holds no rows.
  EXPECT_EQ(proxy.rowCount(), 0);
  EXPECT_FALSE(proxy.index(0, 0).data().isValid());
  // Filtering and sorting with no source stay empty and do nothing else.
  proxy.SetFilter(5, "0X100");
  proxy.sort(1, Qt::AscendingOrder);
  EXPECT_EQ(proxy.rowCount(), 0);
}

}  // namespace
