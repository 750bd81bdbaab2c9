// The window's signal wiring: every row connects its signal to its slot exactly once, with the stated
// connection type, and signals from other threads are handled on the GUI thread.
#include <gtest/gtest.h>

#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "plot/concurrent_queue_plot.h"
#include "plot/history_range_slider.h"
#include "tests/app/window_home.h"
#include "tests/support/modal_watcher.h"
#include "widgets/connectGroupBox.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/firmwareGroupBox.h"

namespace {

struct WiringRow {
  const char* what;
  // Removes the connection of exactly this signal and slot; true when there was one.
  std::function<bool()> disconnect;
  // The number of receivers of the window's own signal (-1 for another sender).
  int receivers = -1;
};

}  // namespace

struct SignalWiringTestAccess {
  MainWindow& window;

  template <typename Signal>
  int Receivers(Signal signal) const {
    // QObject::receivers takes a signal in the SIGNAL() macro form, a "2" code followed by the
    // signature. It counts every connection to that signal, whatever the receiver.
    const QByteArray name = "2" + QMetaMethod::fromSignal(signal).methodSignature();
    return window.receivers(name.constData());
  }

  template <typename Sender, typename Signal, typename Receiver, typename Slot>
  static std::function<bool()> Pair(Sender* sender, Signal signal, Receiver* receiver, Slot slot) {
    // The lambda holds copies of the four pointers, so the row can disconnect after Rows() has
    // returned. The member-pointer overload returns true when it removed a connection.
    return [=] { return QObject::disconnect(sender, signal, receiver, slot); };
  }

  // Every row of the four tables.
  std::vector<WiringRow> Rows() const {
    // Rows() is meant to be called once on a freshly built window: the receiver counts are read
    // here, before any row's disconnect runs.
    MainWindow* w = &window;
    Ui_MainWindow* ui = window.ui;
    FirmwareGroupBox* fw = ui->upgradeGroupBox;
    ConnectGroupBox* adapter = ui->fdcanGroupBox;
    HistoryRangeSlider* slider = ui->DebugWaveHistoryRangeSlider;
    // Builds a row whose sender and receiver are both the window, and records the signal's
    // receiver count. Rows with another sender keep receivers at -1, so the test skips the count
    // for them.
    auto own = [&](const char* what, auto signal, auto slot) {
      return WiringRow{what, Pair(w, signal, w, slot), Receivers(signal)};
    };
    return {
        own("uartMsg", &MainWindow::uartMsg, &MainWindow::on_uartMsg),
        own("uartByteMsg", &MainWindow::uartByteMsg, &MainWindow::on_uartByteMsg),
        own("MessageInfo", &MainWindow::MessageInfo, &MainWindow::on_MessageInfoRecv),
        own("autoQuitMessageBoxShow", &MainWindow::autoQuitMessageBoxShow, &MainWindow::on_autoQuitMessageBoxShow),
        {"comInput returnPressed", Pair(ui->comInput, &CustomPlainTextEdit::returnPressed, w, &MainWindow::on_retrunPressed)},
        {"comInput shiftReturnPressed",
         Pair(ui->comInput, &CustomPlainTextEdit::shiftReturnPressed, w, &MainWindow::on_shiftReturnPressed)},
        own("canidChanged", &MainWindow::canidChanged, &MainWindow::on_canidChanged),
        own("masteridChanged", &MainWindow::masteridChanged, &MainWindow::on_masteridChanged),
        own("motorTempChanged", &MainWindow::motorTempChanged, &MainWindow::on_motorTempChanged),
        own("driverTempChanged", &MainWindow::driverTempChanged, &MainWindow::on_driverTempChanged),
        own("motorErrorChanged", &MainWindow::motorErrorChanged, &MainWindow::on_motorErrorChanged),
        own("debugLabelChanged", &MainWindow::debugLabelChanged, &MainWindow::on_debugLabelChanged),
        own("canWaveUpdate", &MainWindow::canWaveUpdate, &MainWindow::onCANWaveUpdate),
        own("canopenWaveUpdate", &MainWindow::canopenWaveUpdate, &MainWindow::onCANOpenWaveUpdate),
        {"VELEdit editingFinished", Pair(ui->VELEdit, &QLineEdit::editingFinished, w, &MainWindow::on_VELEdit_VEL_editingFinished)},
        {"slider rangeChanged",
         Pair(slider, &HistoryRangeSlider::rangeChanged, w, &MainWindow::on_DebugWaveRangeChanged)},
        {"Position rangeChanged", Pair(ui->Position, &ConcurrentQueuePlot::rangeChanged, slider, &HistoryRangeSlider::on_rangeChanged)},
        {"Velocity rangeChanged", Pair(ui->Velocity, &ConcurrentQueuePlot::rangeChanged, slider, &HistoryRangeSlider::on_rangeChanged)},
        {"Torque rangeChanged", Pair(ui->Torque, &ConcurrentQueuePlot::rangeChanged, slider, &HistoryRangeSlider::on_rangeChanged)},
        own("CANRxVector", &MainWindow::CANRxVector, &MainWindow::on_CANRxVector),
        own("TxCntChanged", &MainWindow::TxCntChanged, &MainWindow::on_TxCntChanged),
        own("RxCntChanged", &MainWindow::RxCntChanged, &MainWindow::on_RxCntChanged),
        own("TxErrorCntChanged", &MainWindow::TxErrorCntChanged, &MainWindow::on_TxErrorCntChanged),
        own("RxErrorCntChanged", &MainWindow::RxErrorCntChanged, &MainWindow::on_RxErrorCntChanged),
        own("ErrorCntChanged", &MainWindow::ErrorCntChanged, &MainWindow::on_ErrorCntChanged),
        own("reqFdcanRxData", &MainWindow::reqFdcanRxData, &MainWindow::insert_item),
        own("slaveStateChanged", &MainWindow::slaveStateChanged, &MainWindow::on_slaveStateChanged),
        own("sdoRxDataChanged", &MainWindow::sdoRxDataChanged, &MainWindow::on_sdoRxDataChanged),
        {"adapter MessageInfo", Pair(adapter, &ConnectGroupBox::MessageInfo, w, &MainWindow::on_MessageInfoRecv)},
        {"adapter fdcanConfigChanged",
         Pair(adapter, &ConnectGroupBox::fdcanConfigChanged, w, &MainWindow::on_fdcanConfigChanged)},
        {"adapter FDCANConfigFlagChanged",
         Pair(adapter, &ConnectGroupBox::FDCANConfigFlagChanged, w, &MainWindow::on_FDCANConfigFlagChanged)},
        {"adapter reqRecoveryFactory", Pair(adapter, &ConnectGroupBox::reqRecoveryFactory, w, &MainWindow::recoveryFactory)},
        {"adapter reqSaveParam", Pair(adapter, &ConnectGroupBox::reqSaveParam, w, &MainWindow::saveParam)},
        {"cloud-download button", Pair(fw->upgradeDetectButton, &QPushButton::clicked, w, &MainWindow::on_upgradeDetect_clicked)},
        {"cloud-folder button", Pair(fw->repositoryButton, &QPushButton::clicked, w, &MainWindow::FirmwareRepositoryShow)},
        {"readVersionClicked", Pair(fw, &FirmwareGroupBox::readVersionClicked, w, &MainWindow::on_readVersionClicked)},
        {"firmwareFileOpenClicked",
         Pair(fw, &FirmwareGroupBox::firmwareFileOpenClicked, w, &MainWindow::on_firmwareFileOpenClicked)},
        {"firmwareUpgradeClicked", Pair(fw, &FirmwareGroupBox::firmwareUpgradeClicked, w, &MainWindow::on_firmwareUpgradeClicked)},
        {"appVersionChanged", Pair(w, &MainWindow::appVersionChanged, fw, &FirmwareGroupBox::on_appVersionChanged),
         Receivers(&MainWindow::appVersionChanged)},
        {"loaderVersionChanged", Pair(w, &MainWindow::loaderVersionChanged, fw, &FirmwareGroupBox::on_loaderVersionChanged),
         Receivers(&MainWindow::loaderVersionChanged)},
        {"selectedFirmwareVersionChanged",
         Pair(w, &MainWindow::selectedFirmwareVersionChanged, fw, &FirmwareGroupBox::on_selectedFirmwareVersionChanged),
         Receivers(&MainWindow::selectedFirmwareVersionChanged)},
        own("reqShowCombineResultDialog", &MainWindow::reqShowCombineResultDialog,
            &MainWindow::on_reqShowCombineResultDialog),
    };
  }
};

namespace {

// Counts the queued slot calls (meta-call events) delivered to an object, and on which thread.
class MetaCallCounter : public QObject {
 public:
  // Queued connections deliver their slot calls as QEvent::MetaCall events; a direct connection
  // calls the slot inside the emit and posts no event. Returning false lets the event go on to the
  // window, so the slot still runs.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MetaCall) {
      ++count;
      // The filter runs on the thread that delivers the event. A nonzero off_gui_thread therefore
      // means a slot call was dispatched outside the application's main thread.
      if (QThread::currentThread() != qApp->thread()) ++off_gui_thread;
    }
    return false;
  }
  int count = 0;
  int off_gui_thread = 0;
};

class SignalWiringTest : public WindowTest {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>();
    // The filter is installed before the first processEvents(), so calls queued during
    // construction are drained and then cleared. Each test starts from a count of zero.
    window->installEventFilter(&calls);
    QCoreApplication::processEvents();
    calls.count = 0;
  }
  // calls is declared after window, so it is destroyed first; the filter is taken off here while
  // both still exist.
  void TearDown() override { window->removeEventFilter(&calls); }

  // Meta-call events that reach the window while `emitter` runs, and after it returned. The window's own
  // wave tick posts calls of its own every 16 ms from its thread; one may land in any try, never in all of
  // them: the fewest seen over ten tries are the emitter's.
  std::pair<int, int> QueuedCalls(const std::function<void()>& emitter) {
    // during keeps the largest count seen right after the emitter returned, and after keeps the
    // smallest count seen in the later processEvents(). For example, if three tries give after =
    // 2, 1, 1, a stray tick added one call in the first try, and the emitter's own share is 1.
    int during = 0;
    int after = std::numeric_limits<int>::max();
    for (int attempt = 0; attempt < 10; ++attempt) {
      // Flushes calls already pending from earlier work, so that only this try's events are
      // counted after the reset.
      QCoreApplication::processEvents();
      calls.count = 0;
      emitter();
      during = std::max(during, calls.count);
      // The count is taken between the emit and the event pass, so a slot call delivered by this
      // pass is not mixed with the count made during the emit.
      const int before = calls.count;
      QCoreApplication::processEvents();
      after = std::min(after, calls.count - before);
    }
    return {during, after};
  }

  std::unique_ptr<MainWindow> window;
  MetaCallCounter calls;
};

TEST_F(SignalWiringTest, EveryRowIsConnectedOnceToItsSlot) {
  const std::vector<WiringRow> rows = SignalWiringTestAccess{*window}.Rows();
  // The count guards against a row that is dropped from Rows() without anyone noticing.
  EXPECT_EQ(rows.size(), 42u);
  for (const WiringRow& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.receivers >= 0) {
      // One receiver for the window's own signal rules out a second connection to some other slot
      // as well as a doubled one.
      EXPECT_EQ(row.receivers, 1) << "one receiver for the window's signal";
    }
    // The first disconnect must succeed to show the connection exists. The second must fail, which
    // shows no matching connection is left after the first one. The window's wiring stays removed
    // for the rest of this test.
    EXPECT_TRUE(row.disconnect()) << "connected to its slot";
    EXPECT_FALSE(row.disconnect());
  }
}

// canidChanged, canWaveUpdate and canopenWaveUpdate are queued even on the GUI thread; the others of the
// window's own signals run their slot during the emit.
TEST_F(SignalWiringTest, QueuedRowsRunAfterTheEmitterReturned) {
  struct Emit {
    const char* what;
    std::function<void(MainWindow&)> emit_signal;
    bool queued;
  };
  const Emit emits[] = {
      {"canidChanged", [](MainWindow& w) { emit w.canidChanged(5); }, true},
      {"canWaveUpdate", [](MainWindow& w) { emit w.canWaveUpdate(); }, true},
      {"canopenWaveUpdate", [](MainWindow& w) { emit w.canopenWaveUpdate(); }, true},
      {"masteridChanged", [](MainWindow& w) { emit w.masteridChanged(5); }, false},
      {"motorTempChanged", [](MainWindow& w) { emit w.motorTempChanged(30); }, false},
  };
  for (const Emit& e : emits) {
    SCOPED_TRACE(e.what);
    // With no event loop running inside e.emit_signal, a queued slot gives during 0 and after 1. A
    // direct slot runs inside the emit and posts nothing, so it gives 0 and 0.
    const auto [during, after] = QueuedCalls([&] { e.emit_signal(*window); });
    EXPECT_EQ(during, 0);
    EXPECT_EQ(after, e.queued ? 1 : 0);
  }
}

// The wave tick and the USB adapter emit from threads of their own; automation threads send messages.
TEST_F(SignalWiringTest, SignalsFromOtherThreadsArriveOnTheGuiThread) {
  QThread* gui = QThread::currentThread();
  QThread* box_thread = nullptr;
  // Records the thread on which the modal box appears and closes the box, so the wait below can
  // end without anyone answering it.
  ModalWatcher boxes([&](QWidget* modal) {
    box_thread = QThread::currentThread();
    boxes.closeMessageBox(modal);
  });
  // The emits come from a plain std::thread, not the window's thread. Connections that are not
  // direct therefore turn into MetaCall events posted to the window.
  std::thread worker([this] {
    emit window->reqFdcanRxData(fdcan_protocol::usb_rx_frame_t{});
    emit window->canWaveUpdate();
    emit window->MessageInfo(0);
  });
  // The worker has finished before the wait starts, so every event it posted is already queued.
  // qWaitFor spins the event loop for up to ten seconds to deliver them.
  worker.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.boxes().size() == 1; }, 10000));
  EXPECT_EQ(box_thread, gui);
  EXPECT_EQ(boxes.boxes()[0].text, "请打开设备");
  // At least 3 rather than exactly 3, because wave ticks may add calls of their own while the test
  // waits.
  EXPECT_GE(calls.count, 3) << "two slot calls and the message queued to the window";
  EXPECT_EQ(calls.off_gui_thread, 0);
}

}  // namespace
