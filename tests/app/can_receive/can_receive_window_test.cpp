// The CAN page's receive side in the real window, offscreen: serial CAN adapter frames from the simulated
// adapter on a pseudo-terminal, and the table's own rules (the cap, hidden frames, row heights, the typed
// feedback frame, the copy menu, the protocol parser's feed, the filters and the clear actions).
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>

#include "engine/proto_mailbox.h"
#include "engine/v0_proto.h"
#include "services/log.h"
#include "tests/app/can_receive/can_receive_fixture.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "transport/Utils.h"

namespace can_receive_test {
namespace {

using jz::core::CanPacket;

CanPacket Packet(uint32_t id, std::vector<uint8_t> data, uint8_t status = 0, uint8_t kind = 0) {
  CanPacket packet;
  packet.id = id;
  packet.length = static_cast<uint8_t>(data.size());
  std::memcpy(packet.data.data(), data.data(), data.size());
  packet.status = status;
  packet.kind = kind;
  packet.table_flag = 1;
  return packet;
}

void PushDisplay(int count, uint32_t id = 0x123, int length = 8) {
  for (int i = 0; i < count; ++i)
    jz::core::TaskManager::instance().can_store.PushDisplayCan(
        Packet(id, std::vector<uint8_t>(static_cast<size_t>(length), static_cast<uint8_t>(i))));
}

// The number the simulated adapter's stream writes into bytes 4..7 of each frame.
size_t ValueOf(const uint8_t* data) {
  return data[4] | data[5] << 8 | data[6] << 16 | static_cast<size_t>(data[7]) << 24;
}

// ---- The serial CAN adapter on a pseudo-terminal ----

class SerialAdapterTest : public CanReceiveWindowTest {
 protected:
  void SetUp() override {
    CanReceiveWindowTest::SetUp();
    ASSERT_TRUE(pty.valid());
    sim = std::make_unique<jz::test::SerialCanAdapterSim>(pty.masterFd());
    access->hub()->setPortName(pty.slavePath());
    ASSERT_TRUE(access->hub()->CustomSerialPort::OpenSerialPort());  // the pty by path, not the settings
  }
  void TearDown() override {
    access->hub()->CloseSerialPort();
    sim.reset();
    CanReceiveWindowTest::TearDown();
  }

  jz::test::PtyPair pty;
  std::unique_ptr<jz::test::SerialCanAdapterSim> sim;
};

TEST_F(SerialAdapterTest, EveryFrameKindReachesCountersDecoderStatisticsAndRows) {
  struct Case {
    const char* why;
    jz::test::SimRxFrame frame;
    int rx, tx, rxErrors, txErrors;
    bool decoded;
    int stdLength, extLength;  // -1: no statistics entry
    const char* statusText;
  };
  const Case cases[] = {
      {"received standard frame", {0x11, 0x141, {1, 2, 3, 4, 5, 6, 7, 8}, false, false}, 1, 0, 0, 0, true, 8, -1,
       "接收成功"},
      {"received extended frame", {0x11, 0x1ABCDE, {9, 8, 7}, true, false}, 1, 0, 0, 0, true, -1, 3, "接收成功"},
      {"sent confirmation", {0x12, 0x7FF, {0x33, 0, 1, 2}, false, false}, 0, 1, 0, 0, false, 4, -1, "发送成功"},
      {"receive error", {0x01, 0x0, {}, false, false}, 0, 0, 1, 0, false, -1, -1, "接收失败"},
      {"send error", {0x02, 0x0, {}, false, false}, 0, 0, 0, 1, false, -1, -1, "发送失败"},
      {"heartbeat", {0x00, 0x0, {}, false, false}, 0, 0, 0, 0, false, -1, -1, "心跳数据"},
      {"bit-rate reply", {0x13, 0x0, {}, false, false}, 0, 0, 0, 0, false, -1, -1, "波特率设置成功"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const uint32_t rx = access->rxCount(), tx = access->txCount();
    const uint32_t rxErrors = access->rxErrorCount(), txErrors = access->txErrorCount();
    const size_t decodedBefore = decoded.size();
    access->stats().Reset();
    const int rowsBefore = rows();
    sim->inject(c.frame);
    // Every frame reaches the display queue: the row shows when the counters have settled.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          access->pull();
          return rows() == rowsBefore + 1;
        },
        kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return access->rxCount() + access->txCount() + access->rxErrorCount() + access->txErrorCount() ==
                     rx + tx + rxErrors + txErrors + static_cast<uint32_t>(c.rx + c.tx + c.rxErrors + c.txErrors) &&
                 decoded.size() == decodedBefore + (c.decoded ? 1 : 0);
        },
        kWaitMs));
    EXPECT_EQ(access->rxCount(), rx + c.rx);
    EXPECT_EQ(access->txCount(), tx + c.tx);
    EXPECT_EQ(access->rxErrorCount(), rxErrors + c.rxErrors);
    EXPECT_EQ(access->txErrorCount(), txErrors + c.txErrors);
    if (c.decoded) {
      const CanPacket& packet = decoded.back();
      EXPECT_EQ(packet.id, c.frame.id);
      EXPECT_EQ(packet.length, c.frame.data.size());
      EXPECT_EQ(packet.extended, c.frame.extended ? 1 : 0);
      EXPECT_EQ(std::vector<uint8_t>(packet.data.begin(), packet.data.begin() + packet.length), c.frame.data);
    }
    // The pull of a batch empties the statistics while no bus-load window is open: look before it.
    const int row = rows() - 1;
    EXPECT_EQ(cell(row, CANFrameModel::kStatusColumn), QString::fromUtf8(c.statusText));
    EXPECT_EQ(cell(row, CANFrameModel::kIdColumn), CANFrameModel::idText(c.frame.id));
    EXPECT_EQ(cell(row, CANFrameModel::kLengthColumn), QString::number(c.frame.data.size()));
    EXPECT_EQ(cell(row, CANFrameModel::kSeqColumn), QString::number(access->rowSeq()));
  }
}

TEST_F(SerialAdapterTest, StatisticsCountOnlyFramesThatWereOnTheBus) {
  access->busLoadWindow() = new QWidget(window.get());  // the bus-load window keeps them over pulls
  const jz::test::SimRxFrame frames[] = {
      {0x11, 0x141, {1, 2, 3, 4, 5, 6, 7, 8}, false, false}, {0x12, 0x141, {1, 2}, false, false},
      {0x11, 0x1ABCDE, {9, 8, 7}, true, false},             {0x00, 0, {}, false, false},
      {0x01, 0, {}, false, false},                           {0x13, 0, {}, false, false},
  };
  for (const auto& frame : frames) sim->inject(frame);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        access->pull();
        return rows() == 6 && access->rxCount() == 2 && access->txCount() == 1 && access->rxErrorCount() == 1;
      },
      kWaitMs));
  EXPECT_EQ(access->stats().stdFrameLengths, QList<int>({8, 2}));
  EXPECT_EQ(access->stats().extFrameLengths, QList<int>({3}));
  EXPECT_TRUE(access->stats().fdFrameLengths.isEmpty());
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0].id, 0x141u);
  EXPECT_EQ(decoded[1].id, 0x1ABCDEu);
}

// A window held by other work while a busy bus streams in: what waits for it stays within its bound, the
// oldest frames go, their count shows in the status bar as the user reads it (in both languages), the log
// says so once per episode, and once the window runs again the frames after the drop reach the counters,
// the feedback decoder and the table whole and in order.
TEST_F(SerialAdapterTest, AWindowHeldByOtherWorkDropsTheOldestFramesCountsThemAndLogsEachEpisodeOnce) {
  constexpr int kStreamRate = 400000;  // frames a second: the pseudo-terminal's pace, not the bus's
  constexpr int kHangBoundMs = 180000;  // against a hang only: a Debug build under load takes its time
  const size_t bound = CanReceiveTestAccess::framesWaitingBound();
  // Lines come from the thread that drops; they are read here on the GUI thread.
  QStringList lossLines;
  QObject logReader;
  QObject::connect(
      Logger::instance(), &Logger::logWrite, &logReader,
      [&lossLines](const QString& line) {
        if (line.contains(QStringLiteral("received CAN frames")) && line.contains(QStringLiteral("MainWindow::")))
          lossLines << line;
      },
      Qt::QueuedConnection);
  // Counted on the splitter thread after the window's own receiver (connected first) has taken the frame.
  std::atomic<size_t> handedOn{0};
  QObject counter;
  QObject::connect(
      access->hub(), &CustomSerialPort::canRecv, &counter, [&handedOn](CAN_Frame) { handedOn.fetch_add(1); },
      Qt::DirectConnection);

  struct Episode {
    const char* why;
    size_t beyondBound;  // frames more than may wait
  };
  const Episode episodes[] = {{"first episode", 1000}, {"second episode, after the window caught up", 37}};
  uint32_t droppedSoFar = 0;
  for (size_t e = 0; e < std::size(episodes); ++e) {
    const Episode& episode = episodes[e];
    SCOPED_TRACE(episode.why);
    access->clear();  // the table shows this episode's frames only
    decoded.clear();
    const uint32_t rxBefore = access->rxCount();
    const size_t handedBefore = handedOn.load();
    const size_t sent = bound + episode.beyondBound;

    // The GUI thread is held: it streams the frames itself, then waits for the splitter without running
    // its event loop.
    const jz::test::SimRxFrame frame{0x11, 0x2A5, {0xC1, 0xC2, 0xC3, 0xC4, 0, 0, 0, 0}, false, false};
    ASSERT_EQ(sim->stream(frame, kStreamRate, sent), sent);
    QElapsedTimer held;
    held.start();
    while (handedOn.load() < handedBefore + sent && held.elapsed() < kHangBoundMs)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(handedOn.load(), handedBefore + sent);
    EXPECT_EQ(access->serialFramesWaiting(), bound) << "what waits stays within the bound";
    EXPECT_EQ(access->rxCount(), rxBefore) << "the window has run nothing yet";

    // The window runs again and takes what waited: every frame sent is counted as received or as dropped.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return access->rxCount() - rxBefore + access->droppedCount() - droppedSoFar >= sent; },
        kHangBoundMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(access->rxCount(), rxBefore + bound) << "nothing after the drop is lost";
    droppedSoFar += static_cast<uint32_t>(episode.beyondBound);
    EXPECT_EQ(access->droppedCount(), droppedSoFar);
    EXPECT_EQ(access->droppedLabel()->text(), QStringLiteral("丢弃: %1 条").arg(droppedSoFar));
    EXPECT_EQ(lossLines.size(), static_cast<qsizetype>(e + 1)) << lossLines.join(QLatin1Char('\n')).toStdString();

    // The newest frames, numbered from the first one kept, each once and in order.
    ASSERT_EQ(decoded.size(), bound);
    for (size_t i = 0; i < bound; ++i)
      ASSERT_EQ(ValueOf(decoded[i].data.data()), episode.beyondBound + i) << "decoded frame " << i;
    // The table lost the same oldest frames: its display queue holds as many as may wait for the window.
    access->pull();
    ASSERT_EQ(static_cast<size_t>(rows()), bound);
    for (int row = 0; row < rows(); ++row)
      ASSERT_EQ(ValueOf(access->model()->frameAt(row).data), episode.beyondBound + static_cast<size_t>(row))
          << "row " << row;
  }

  // The window keeps up with the frames but the table is refreshed too late: the window takes the first
  // frames through its queued drains while no timer runs, then is held while more come. Its own bound is not
  // reached, the table's display queue loses its oldest; nothing is lost uncounted: the status bar shows the
  // frames sent less those the table shows, and the log says so once.
  {
    SCOPED_TRACE("the table refreshed too late");
    access->clear();
    decoded.clear();
    const uint32_t rxBefore = access->rxCount();
    const qsizetype linesBefore = lossLines.size();
    const size_t first = bound / 2;
    const size_t second = bound - first + 500;
    const size_t sent = first + second;
    const jz::test::SimRxFrame frame{0x11, 0x2A5, {0xC1, 0xC2, 0xC3, 0xC4, 0, 0, 0, 0}, false, false};
    ASSERT_EQ(sim->stream(frame, kStreamRate, first), first);
    QElapsedTimer taking;
    taking.start();
    while (access->rxCount() < rxBefore + first && taking.elapsed() < kHangBoundMs) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);  // the drains, not the timers
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(access->rxCount(), rxBefore + first);

    const size_t handedBefore = handedOn.load();
    ASSERT_EQ(sim->stream(frame, kStreamRate, second), second);
    QElapsedTimer held;
    held.start();
    while (handedOn.load() < handedBefore + second && held.elapsed() < kHangBoundMs)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(handedOn.load(), handedBefore + second);
    EXPECT_EQ(access->serialFramesWaiting(), second) << "within what may wait for the window";

    ASSERT_TRUE(QTest::qWaitFor([&] { return access->rxCount() == rxBefore + sent; }, kHangBoundMs));
    access->pull();
    QCoreApplication::processEvents();
    EXPECT_EQ(static_cast<size_t>(rows()), bound) << "the display queue kept as many as it may hold";
    ASSERT_GT(rows(), 0);
    EXPECT_EQ(ValueOf(access->model()->frameAt(0).data), sent - bound) << "the oldest went";
    droppedSoFar += static_cast<uint32_t>(sent - static_cast<size_t>(rows()));
    EXPECT_EQ(access->droppedCount(), droppedSoFar) << "every frame the table lost is counted";
    EXPECT_EQ(access->droppedLabel()->text(), QStringLiteral("丢弃: %1 条").arg(droppedSoFar));
    EXPECT_EQ(lossLines.size(), linesBefore + 1) << lossLines.join(QLatin1Char('\n')).toStdString();
  }

  // The count as the English catalogue has it, and back; the clear-count link zeroes it.
  access->languageSwitch()->setChecked(true);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
  EXPECT_EQ(access->droppedLabel()->text(), QStringLiteral("Dropped: %1 items").arg(droppedSoFar));
  access->languageSwitch()->setChecked(false);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
  EXPECT_EQ(access->droppedLabel()->text(), QStringLiteral("丢弃: %1 条").arg(droppedSoFar));
  access->clearCount();
  EXPECT_EQ(access->droppedLabel()->text(), QStringLiteral("丢弃: 0 条"));
}

// ---- The table's rules, with packets put into the display queue as the adapters' paths put them ----

TEST_F(CanReceiveWindowTest, APullPastTheCapKeepsTheNewestRowsAndTheirNumbers) {
  const int cap = access->model()->maxRows();
  ASSERT_EQ(cap, 100000);
  // The display queue holds at most 65536 packets: fill the table in two pulls.
  PushDisplay(50000);
  access->pull();
  PushDisplay(cap - 100 - 50000);
  access->pull();
  ASSERT_EQ(rows(), cap - 100);
  PushDisplay(250, 0x321);
  access->pull();
  EXPECT_EQ(rows(), cap);
  EXPECT_EQ(access->rowSeq(), cap + 150);
  EXPECT_EQ(cell(0, CANFrameModel::kSeqColumn), QStringLiteral("151"));
  EXPECT_EQ(cell(cap - 1, CANFrameModel::kSeqColumn), QString::number(cap + 150));
  EXPECT_EQ(cell(cap - 1, CANFrameModel::kIdColumn), QStringLiteral("0X321"));
  // The row height goes back to 30 when a pull ends on a multiple of 100000.
  store().PushDisplayCan(Packet(0x200, std::vector<uint8_t>(64, 1), 0, 1));
  access->pull();
  EXPECT_EQ(access->rowHeight(), 40);
  PushDisplay(50000);
  access->pull();
  EXPECT_EQ(access->rowHeight(), 40);
  PushDisplay(100000 - 150 - 1 - 50000);
  access->pull();
  EXPECT_EQ(access->rowSeq() % 100000, 0);
  EXPECT_EQ(access->rowHeight(), 30);
  EXPECT_EQ(access->rowMaxLen(), 0);
}

TEST_F(CanReceiveWindowTest, FramesStayHiddenWhileTheDebugSenderOrAFirmwareUpgradeRuns) {
  jz::core::TaskManager& engine = jz::core::TaskManager::instance();
  struct Case {
    const char* task;
    bool tick;  // the settings box that shows frames while the debug sender runs
    bool shown;
  };
  const Case cases[] = {
      {"motor_debug_send", false, false},
      {"motor_debug_send", true, true},
      {"firmware_upgrade_can", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.task) + (c.tick ? " ticked" : " unticked"));
    access->ui()->debugCANAnalysisCheckBox->setChecked(c.tick);
    EXPECT_EQ(access->debugCanAnalysis(), c.tick);
    ASSERT_TRUE(engine.Start(c.task, {}));
    ASSERT_TRUE(hidingTask(c.task).WaitRunning());
    const int before = rows();
    const int seq = access->rowSeq();
    PushDisplay(5);
    access->pull();
    EXPECT_EQ(rows(), before + (c.shown ? 5 : 0));
    EXPECT_EQ(access->rowSeq(), seq + (c.shown ? 5 : 0));
    EXPECT_EQ(store().display_can_size(), 0u);  // hidden frames are gone, not kept for later
    hidingTask(c.task).Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.IsRunning(c.task); }, kWaitMs));
    PushDisplay(2);
    access->pull();
    EXPECT_EQ(rows(), before + (c.shown ? 5 : 0) + 2);
  }
}

TEST_F(CanReceiveWindowTest, LongFdDataMakesTallerRowsAndTheClearActionsResetWhatTheyOwn) {
  EXPECT_EQ(access->rowHeight(), 30);
  store().PushDisplayCan(Packet(0x10, std::vector<uint8_t>(32, 1), 0, 1));
  access->pull();
  EXPECT_EQ(access->rowHeight(), 30);
  store().PushDisplayCan(Packet(0x11, std::vector<uint8_t>(48, 2), 0, 2));
  access->pull();
  EXPECT_EQ(access->rowHeight(), 40);
  EXPECT_EQ(access->rowMaxLen(), 48);
  EXPECT_EQ(cell(1, CANFrameModel::kCanTypeColumn), QString::fromUtf8("FD加速"));

  emit window->RxCntChanged();
  access->clear();
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(access->rowHeight(), 30);
  EXPECT_EQ(access->rowMaxLen(), 0);
  EXPECT_EQ(access->rowSeq(), 2);  // the row numbers go on after a clear
  EXPECT_EQ(access->rxCount(), 1u);
  access->clearCount();
  EXPECT_EQ(access->rowSeq(), 0);
  EXPECT_EQ(access->rxCount(), 0u);
  PushDisplay(1);
  access->pull();
  EXPECT_EQ(cell(0, CANFrameModel::kSeqColumn), QStringLiteral("1"));
}

TEST_F(CanReceiveWindowTest, TypedFeedbackFrameIsDecodedOrRefused) {
  QSignalSpy labels(window.get(), &MainWindow::debugLabelChanged);
  QSignalSpy motorTemp(window.get(), &MainWindow::motorTempChanged);
  QSignalSpy driverTemp(window.get(), &MainWindow::driverTempChanged);
  QSignalSpy motorError(window.get(), &MainWindow::motorErrorChanged);
  QLineEdit* edit = access->ui()->canDataAnalysisEdit;

  edit->setText(QStringLiteral("8000"));  // read as 80 00 00 00 00 00 00 00
  emit edit->editingFinished();
  ASSERT_EQ(labels.count(), 1);
  EXPECT_FLOAT_EQ(labels[0][0].toFloat(), uint_to_float(0, access->posMin(), 12.5f, 16));
  EXPECT_FLOAT_EQ(labels[0][1].toFloat(), uint_to_float(0, access->velMin(), 30.0f, 12));
  EXPECT_FLOAT_EQ(labels[0][2].toFloat(), uint_to_float(0, access->torMin(), 10.0f, 12));
  ASSERT_EQ(motorError.count(), 1);
  EXPECT_EQ(motorError[0][0].value<uint8_t>(), 8);
  ASSERT_EQ(motorTemp.count(), 1);  // 0 differs from the -1 at start
  EXPECT_EQ(motorTemp[0][0].value<int8_t>(), 0);
  EXPECT_EQ(driverTemp.count(), 1);

  edit->setText(QStringLiteral("01 7F FF 80 08 00 1E 28"));
  emit edit->editingFinished();
  ASSERT_EQ(labels.count(), 2);
  EXPECT_FLOAT_EQ(labels[1][0].toFloat(), uint_to_float(0x7FFF, -12.5f, 12.5f, 16));
  EXPECT_FLOAT_EQ(labels[1][1].toFloat(), uint_to_float(0x800, -30.0f, 30.0f, 12));
  EXPECT_FLOAT_EQ(labels[1][2].toFloat(), uint_to_float(0x800, -10.0f, 10.0f, 12));
  EXPECT_EQ(motorTemp.last()[0].value<int8_t>(), 0x28);
  EXPECT_EQ(driverTemp.last()[0].value<int8_t>(), 0x1E);

  ModalWatcher watcher;
  edit->setText(QStringLiteral("zz"));
  emit edit->editingFinished();
  ASSERT_EQ(watcher.boxes().size(), 1);
  EXPECT_EQ(watcher.boxes()[0].title, QString::fromUtf8("解析错误"));
  EXPECT_EQ(watcher.boxes()[0].text, QString::fromUtf8("无效的十六进制字符: zz"));
  EXPECT_EQ(labels.count(), 2);  // nothing else happened
}

TEST_F(CanReceiveWindowTest, ContextMenuCopiesTheSelectedCellsByRowThenColumn) {
  store().PushDisplayCan(Packet(0x101, {1, 2}));
  store().PushDisplayCan(Packet(0x102, {3, 4, 5}));
  access->pull();
  QTableView* view = access->ui()->tableView;
  QItemSelectionModel* selection = view->selectionModel();
  // Chosen out of order: the copy sorts them.
  selection->select(access->proxy()->index(1, CANFrameModel::kDataColumn), QItemSelectionModel::Select);
  selection->select(access->proxy()->index(0, CANFrameModel::kLengthColumn), QItemSelectionModel::Select);
  selection->select(access->proxy()->index(0, CANFrameModel::kIdColumn), QItemSelectionModel::Select);
  QApplication::clipboard()->clear();
  QString menuTitle;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, kWaitMs));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    menuTitle = menu->actions()[0]->text();
    menu->actions()[0]->trigger();
    menu->close();
  });
  emit view->customContextMenuRequested(QPoint(10, 10));
  EXPECT_EQ(menuTitle, QString::fromUtf8("复制内容"));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("0X101\t2\n03 04 05"));
}

TEST_F(CanReceiveWindowTest, ProtocolParserGetsTheDataOfHighIdentifiersButNotOfTheParameterService) {
  jz::core::ProtoMailbox mailbox(16);
  mailbox.RegisterRoute("all", jz::core::v0::ProtoFilter{});
  jz::core::ProtoParser* parser = new jz::core::ProtoParser;
  parser->mailbox = &mailbox;
  delete access->protoParser();
  access->protoParser() = parser;

  const uint8_t payload[] = {0xA1, 0xA2, 0xA3};
  const std::vector<uint8_t> reply = jz::core::v0::Encode(0x02, 0x11, 0, 0, payload, sizeof payload, false, 0, 0);
  const std::vector<uint8_t> service = jz::core::v0::Encode(0x02, 0x22, 0, 0, nullptr, 0, false, 0, 0);
  ASSERT_GT(reply.size(), 8u);
  // The reply in classic frames of 8 bytes on 0x740; the other frame whole on 0x7FF and on a low identifier.
  for (size_t at = 0; at < reply.size(); at += 8) {
    const size_t n = std::min<size_t>(8, reply.size() - at);
    store().PushDisplayCan(Packet(0x740, std::vector<uint8_t>(reply.begin() + at, reply.begin() + at + n)));
    if (at == 0) store().PushDisplayCan(Packet(0x7FF, service));
  }
  store().PushDisplayCan(Packet(0x73F, service));
  access->pull();
  const auto first = mailbox.Pull("all", std::nullopt, 0, nullptr);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->cmd_id, 0x11);
  EXPECT_EQ(first->payload, std::vector<uint8_t>(std::begin(payload), std::end(payload)));
  EXPECT_FALSE(mailbox.Pull("all", std::nullopt, 0, nullptr).has_value());
  EXPECT_EQ(rows(), static_cast<int>((reply.size() + 7) / 8) + 2);  // every frame is still shown
}

TEST_F(CanReceiveWindowTest, IdentifierAndLengthFiltersListWhatWasSeenAndFilterTheTable) {
  for (uint32_t id : {0x300u, 0x100u, 0x200u}) store().PushDisplayCan(Packet(id, std::vector<uint8_t>(id >> 8, 0)));
  access->pull();
  QComboBox* ids = access->header()->filterCombo(CANFrameModel::kIdColumn);
  QComboBox* lengths = access->header()->filterCombo(CANFrameModel::kLengthColumn);
  ASSERT_NE(ids, nullptr);
  ASSERT_NE(lengths, nullptr);
  ASSERT_EQ(ids->count(), 4);  // the title, then the values
  EXPECT_EQ(ids->itemText(1), QStringLiteral("0X100"));
  EXPECT_EQ(ids->itemText(3), QStringLiteral("0X300"));
  EXPECT_EQ(lengths->count(), 4);
  ids->setCurrentIndex(2);
  emit ids->activated(2);
  EXPECT_EQ(access->proxy()->rowCount(), 1);
  EXPECT_EQ(access->proxy()->index(0, CANFrameModel::kIdColumn).data().toString(), QStringLiteral("0X200"));
  // A known value changes no list; a new one shows at once.
  store().PushDisplayCan(Packet(0x200, {1, 2}));
  access->pull();
  EXPECT_EQ(access->proxy()->rowCount(), 2);
  store().PushDisplayCan(Packet(0x400, {1, 2, 3, 4}));
  access->pull();
  EXPECT_EQ(ids->count(), 5);
  EXPECT_EQ(lengths->count(), 5);
}

// ---- The page as the user meets it: the pull timer running, records queued from the adapter's thread ----

fdcan_protocol::usb_rx_frame_t UsbRecord(uint32_t id, int dlc, bool fd, bool echo, uint8_t first) {
  fdcan_protocol::usb_rx_frame_t record{};
  record.id = id;
  record.fd = fd;
  record.brs = fd;
  record.echo = echo;
  record.sent_ok = echo;
  record.dlc = static_cast<uint8_t>(dlc);
  for (int i = 0; i < 64; ++i) record.data[i] = static_cast<uint8_t>(first + i);
  return record;
}

TEST_F(CanReceiveWindowTest, ReceivedFramesAndEchoesBecomeRowsAndCountersFollowOnTheCanPage) {
  window->resize(1280, 860);
  window->show();
  access->ui()->tabWidget->setCurrentWidget(access->ui()->tab_CAN);
  access->pullTimer()->start();
  constexpr int kReceived = 24, kEchoes = 6, kLong = 5;
  QThread* sender = QThread::create([this] {
    // From another thread, as the adapter's message centre emits them.
    for (int i = 0; i < kReceived; ++i) emit window->reqFdcanRxData(UsbRecord(0x120 + i % 4, 8, false, false, i));
    for (int i = 0; i < kEchoes; ++i) emit window->reqFdcanRxData(UsbRecord(0x7FF, 8, false, true, 0x40));
    for (int i = 0; i < kLong; ++i) emit window->reqFdcanRxData(UsbRecord(0x301, 15, true, false, i * 16));
  });
  sender->start();
  ASSERT_TRUE(sender->wait(kWaitMs));
  delete sender;
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == kReceived + kEchoes + kLong; }, kWaitMs));
  EXPECT_EQ(access->rxCountLabel()->text(), QString::fromUtf8("接收: %1 条").arg(kReceived + kLong));
  EXPECT_EQ(access->txCountLabel()->text(), QString::fromUtf8("发送: %1 条").arg(kEchoes));
  EXPECT_EQ(access->rowHeight(), 40);
  EXPECT_EQ(cell(kReceived, CANFrameModel::kStatusColumn), QString::fromUtf8("发送成功"));
  // The tasks see the received frames only.
  EXPECT_EQ(store().can_size(), static_cast<size_t>(kReceived + kLong));
  QComboBox* canType = access->header()->filterCombo(CANFrameModel::kCanTypeColumn);
  const int fdItem = canType->findText(QString::fromUtf8("FD加速"));
  ASSERT_GT(fdItem, 0);
  canType->setCurrentIndex(fdItem);
  emit canType->activated(fdItem);
  EXPECT_EQ(access->proxy()->rowCount(), kLong);
  QCoreApplication::processEvents();
  const QImage page = access->ui()->tab_CAN->grab().toImage();
  ASSERT_TRUE(page.save(artifactPath(QStringLiteral("tab_CAN-receive.png"))));
  canType->setCurrentIndex(0);
  emit canType->activated(0);
  EXPECT_EQ(access->proxy()->rowCount(), rows());
  ASSERT_TRUE(access->ui()->tab_CAN->grab().toImage().save(artifactPath(QStringLiteral("tab_CAN-receive-all.png"))));
}

TEST_F(CanReceiveWindowTest, HeadersAreTheNineColumnTitles) {
  EXPECT_EQ(window->headers(), QStringList({QString::fromUtf8("序号"), QString::fromUtf8("时间戳"),
                                            QString::fromUtf8("帧类型"), QString::fromUtf8("帧格式"),
                                            QString::fromUtf8("CAN类型"), QStringLiteral("ID"),
                                            QString::fromUtf8("状态"), QString::fromUtf8("数据长度"),
                                            QString::fromUtf8("数据内容")}));
}

}  // namespace
}  // namespace can_receive_test
