// The CAN frame table under a saturated bus: 100,000 rows held in a real QTableView with the filter header,
// a filter on the CAN type, the view sorted by identifier (numbers) or by timestamp (text), and one 100 ms
// batch per iteration through everything the page does with it: append with trimming, the proxy, the seen
// identifiers and lengths, the list refill, the page's re-sort, the scroll to the bottom and the repaint.
// Goal: at most 16 ms a batch. Classic CAN at 1 Mbit/s carries at most 21,277 frames/s (11-bit, no data),
// so a 100 ms pull brings 2,130 frames per channel; 64-byte CAN FD at 1/5 Mbit/s at most 7,153 frames/s.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>

#include "tests/tools/frame_page_fixture.h"
#include "tests/tools/frame_table_fixtures.h"

namespace {

using frame_table_test::FramePage;
using frame_table_test::MakeFrame;

constexpr int kHeldRows = 100000;
constexpr double kPullPeriodMs = 100.0;
constexpr double kClassicFramesPerSecond = 21277.0;
constexpr double kFdFramesPerSecond = 7153.0;

struct Traffic {
  uint32_t seq = 0;
  int pull = 0;

  // Classic frames without data from the USB adapter, each with an identifier not seen before, spread over
  // the 29-bit range: sorted by identifier, a batch lands in scattered places and the oldest rows leave from
  // scattered places, the costly case for the view. Every third frame of the held history is CAN FD, so that
  // the column 4 filter has something to drop.
  QList<CANFrameData> NextBatch(int count, bool mixed_kinds) {
    QList<CANFrameData> batch;
    batch.reserve(count);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "10:%02d:%02d.%03d", pull / 600 % 60, pull / 10 % 60, pull % 10 * 100);
    ++pull;
    for (int i = 0; i < count; ++i) {
      ++seq;
      const uint32_t scattered_id =
          (seq * 2654435761u) & 0x1FFFFFFF;  // a bijection on 29 bits: never repeats
      batch.append(MakeFrame({.seq = seq,
                              .id = scattered_id,
                              .len = 0,
                              .protoType = uint8_t(mixed_kinds && seq % 3 == 0 ? kCanFd : kClassicCan),
                              .timestamp = stamp}));
    }
    return batch;
  }
};

void BM_FrameTableBatch(benchmark::State& state) {
  const int sort_column = static_cast<int>(state.range(0));
  const int batch_size = static_cast<int>(state.range(1));
  FramePage page;
  Traffic traffic;
  page.Feed(traffic.NextBatch(kHeldRows, true));
  page.view.show();
  QApplication::processEvents();
  QComboBox* kinds = page.header->filterCombo(4);
  kinds->setCurrentIndex(1);
  emit kinds->activated(1);  // "CAN"
  page.view.sortByColumn(sort_column, Qt::AscendingOrder);
  QApplication::processEvents();

  double total_ms = 0;
  for (auto _ : state) {
    const QList<CANFrameData> batch = traffic.NextBatch(batch_size, false);
    QElapsedTimer timer;
    timer.start();
    page.model.appendFrames(batch);
    page.proxy.AddSeenValues(5, batch);
    page.proxy.AddSeenValues(7, batch);
    page.RefillValueLists();  // the page refills at most once a batch; count it every time
    page.view.sortByColumn(page.header->sortIndicatorSection(), page.header->sortIndicatorOrder());
    page.view.scrollToBottom();
    QApplication::processEvents();  // layout and repaint of the view
    const double ms = timer.nsecsElapsed() / 1e6;
    total_ms += ms;
    state.SetIterationTime(ms / 1000.0);
  }
  if (page.model.rowCount() != kHeldRows) state.SkipWithError("the table did not stay at its cap");
  const double per_batch_ms = total_ms / double(state.iterations());
  const double absorbed = batch_size / (per_batch_ms / 1000.0);
  state.counters["ms_per_batch"] = per_batch_ms;
  state.counters["of_pull_period"] = per_batch_ms / kPullPeriodMs;
  state.counters["frames_per_s"] = absorbed;
  state.counters["x_classic_1M"] = absorbed / kClassicFramesPerSecond;
  state.counters["x_fd64_1_5M"] = absorbed / kFdFramesPerSecond;
  state.counters["rows_shown"] = page.proxy.rowCount();
}
// Sorted by identifier (column 5) and by timestamp (column 1, a text column); one channel and both channels
// of a dual adapter.
BENCHMARK(BM_FrameTableBatch)
    ->ArgNames({"sort_column", "batch"})
    ->Args({5, 2130})
    ->Args({1, 2130})
    ->Args({5, 4260})
    ->Args({1, 4260})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The identifier list growing by one value (a rebuilt combo of 4,096 items), for the batches before the list
// is full.
void BM_IdentifierListRefill(benchmark::State& state) {
  FramePage page;
  QStringList values;
  for (int i = 0; i < 4096; ++i) values.append(CANFrameModel::idText(0x100000u + uint32_t(i) * 3));
  std::sort(values.begin(), values.end());
  bool toggle = false;
  for (auto _ : state) {
    toggle = !toggle;
    values[0] = toggle ? QStringLiteral("0X1") : QStringLiteral("0X2");
    page.header->SetFilterItems(5, values);
  }
}
BENCHMARK(BM_IdentifierListRefill)->Unit(benchmark::kMillisecond);

}  // namespace
