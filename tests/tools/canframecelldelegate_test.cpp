// The frame table's cell painter: a table painted from its cache looks exactly as the style paints it, through
// the states a user meets (filter highlight, wrapped 64-byte data, the current and a selected cell, a row
// height change, rows replaced by newer ones). Also grabs the table to build/artifacts/can_frame_cells.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QStyledItemDelegate>
#include <functional>

#include "tests/tools/frame_page_fixture.h"
#include "tests/tools/frame_table_fixtures.h"
#include "tools/canframecelldelegate.h"

namespace {

using frame_table_test::Batch;
using frame_table_test::FramePage;
using frame_table_test::MakeFrame;

QList<CANFrameData> MixedFrames(uint32_t first_seq) {
  QList<CANFrameData> frames = Batch(first_seq, 12, 0x120);
  frames.append(MakeFrame({.seq = first_seq + 12, .id = 0x1ABCDEF0, .len = 64, .protoType = kCanFdBitRateSwitch,
                           .extended = true, .status = 2}));
  frames.append(MakeFrame({.seq = first_seq + 13, .id = 0x7, .len = 0, .isDataFrame = false, .status = 3}));
  frames.append(MakeFrame({.seq = first_seq + 14, .id = 0x700, .len = 48, .protoType = kCanFd, .status = 0x11,
                           .usbAdapter = false}));
  return frames;
}

// The page's table settings that shape a cell.
void SetUpLikeThePage(FramePage& page) {
  page.view.setWordWrap(true);
  page.view.setTextElideMode(Qt::ElideNone);
  QFont font = page.view.font();
  font.setStyleStrategy(QFont::PreferNoShaping);
  page.view.setFont(font);
  page.view.setSelectionBehavior(QAbstractItemView::SelectItems);
  page.view.verticalHeader()->setDefaultSectionSize(30);
  page.header->setSectionResizeMode(8, QHeaderView::Stretch);
}

struct Step {
  const char* what;
  std::function<void(FramePage&)> apply;
};

TEST(CanFrameCellDelegate, PaintsEveryCellAsTheStyleDoes) {
  const std::vector<Step> steps = {
      {"plain rows", [](FramePage&) {}},
      {"filter highlight", [](FramePage& page) { page.proxy.SetFilter(4, "CAN"); }},
      {"filter removed, 40-pixel rows",
       [](FramePage& page) {
         page.proxy.SetFilter(4, QVariant());
         page.view.verticalHeader()->setDefaultSectionSize(40);
       }},
      {"current and selected cells",
       [](FramePage& page) {
         page.view.setCurrentIndex(page.proxy.index(2, 5));
         page.view.selectionModel()->select(page.proxy.index(4, 1), QItemSelectionModel::Select);
       }},
      {"newer rows sorted by identifier",
       [](FramePage& page) {
         page.Feed(MixedFrames(100));
         page.view.sortByColumn(5, Qt::DescendingOrder);
       }},
  };
  // Two tables fed alike: one painted by the style's own delegate, one by the caching painter.
  FramePage styled, cached;
  for (FramePage* page : {&styled, &cached}) {
    SetUpLikeThePage(*page);
    page->view.resize(1100, 560);
    page->view.show();
    page->Feed(MixedFrames(1));
  }
  cached.view.setItemDelegate(new CanFrameCellDelegate(&cached.view));
  ASSERT_NE(qobject_cast<QStyledItemDelegate*>(styled.view.itemDelegate()), nullptr);

  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.apply(styled);
    step.apply(cached);
    QApplication::processEvents();
    const QImage expected = styled.view.grab().toImage();
    EXPECT_EQ(cached.view.grab().toImage(), expected);  // cells painted and put in the cache
    EXPECT_EQ(cached.view.grab().toImage(), expected);  // the same cells shown from it
  }
  const QString folder = QCoreApplication::applicationDirPath() + "/../artifacts";
  QDir().mkpath(folder);
  EXPECT_TRUE(cached.view.grab().save(folder + "/can_frame_cells.png"));
}

}  // namespace
