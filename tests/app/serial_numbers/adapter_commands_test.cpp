// The USB CAN-FD adapter's save and factory-reset commands from its panel on the hidden page, through the real
// window and the emulated adapter (real libusb under umockdev): the acknowledgement's code decides the text,
// which is shown as it is; without an adapter the buttons do nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "tests/app/window_home.h"
#include "tests/support/gtest_qtry.h"
#include "tests/support/modal_watcher.h"
#include "tests/transport/usb/usb_fixture.h"
#include "transport/fdcan_protocol_format.h"
#include "widgets/connectGroupBox.h"

namespace {

// Exercises the save and factory-reset buttons of the adapter panel through a real MainWindow and
// an emulated adapter. The adapter's responder records each command and answers with a chosen code
// or not at all. AdapterCommandsTest gathers every text the window sends through
// autoQuitMessageBoxShow. UsbAdapterCommandsTest adds the adapter, builds the window and then
// opens the adapter, and undoes these steps in reverse around the base teardown. A click must not
// show its text at once: the text arrives later through the event loop. A silent adapter yields
// the same failure text as an error code.
constexpr int kWaitMs = 10000;  // a bound against a hang, not a speed limit

class AdapterCommandsTest : public WindowTest {
 protected:
  // The window is both sender and context, so the connection ends when the window is destroyed.
  void MakeWindow() {
    window = std::make_unique<MainWindow>();
    QObject::connect(window.get(), &MainWindow::autoQuitMessageBoxShow, window.get(),
                     [this](const QString& text) { notices << text; });
  }
  // Leftover message boxes are deleted through deleteLater, and the DeferredDelete events are sent
  // at once so that none outlives the test.
  void TearDown() override {
    window.reset();
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("QMessageBox")) top->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QPushButton* PanelButton(const char* name) {
    auto* button = window->findChild<ConnectGroupBox*>(QStringLiteral("fdcanGroupBox"))->findChild<QPushButton*>(name);
    EXPECT_NE(button, nullptr) << name;
    return button;
  }

  ModalWatcher modals;
  std::unique_ptr<MainWindow> window;
  QStringList notices;
};

class UsbAdapterCommandsTest : public AdapterCommandsTest {
 protected:
  void SetUp() override {
    usb.Add();
    adapter = usb.adapter;
    MakeWindow();
    usb.Open();
    // The responder takes mutex because the test body also reads commands and changes code and
    // silent between cases. Returning nullopt sends no acknowledgement at all.
    adapter->SetResponder([this](uint8_t command, const usb_test::Bytes&) -> std::optional<usb_test::Bytes> {
      std::lock_guard lock(mutex);
      commands.push_back(command);
      if (silent) return std::nullopt;
      return usb_test::BuildAck(command, code, {});
    });
  }
  void TearDown() override {
    usb.Close();
    AdapterCommandsTest::TearDown();
    usb.Release();
  }
  std::vector<uint8_t> Commands() {
    std::lock_guard lock(mutex);
    return commands;
  }

  usb_test::DirectlyOpenedAdapter usb;
  usb_test::EmulatedAdapter* adapter = nullptr;
  std::mutex mutex;
  std::vector<uint8_t> commands;  // under mutex, with the two below
  uint8_t code = fdcan_protocol::kCmdOk;
  bool silent = false;
};

TEST_F(UsbAdapterCommandsTest, TheAcknowledgementDecidesTheText) {
  // The case rows need a connected adapter; without one the buttons do nothing, as the last test
  // shows.
  ASSERT_TRUE(fdcan_protocol::GetConnect());
  const struct {
    const char* button;
    uint8_t command;
    uint8_t code;
    bool silent;
    QString text;
  } cases[] = {
      {"saveParamBtn", fdcan_protocol::kCmdSaveParam, fdcan_protocol::kCmdOk, false, "[参数保存]成功"},
      {"recoveryFactoryBtn", fdcan_protocol::kCmdRecoveryFactory, fdcan_protocol::kCmdOk, false, "[恢复出场]成功"},
      {"saveParamBtn", fdcan_protocol::kCmdSaveParam, 1, false, "[参数保存]失败"},
      {"recoveryFactoryBtn", fdcan_protocol::kCmdRecoveryFactory, 1, false, "[恢复出场]失败"},
      {"saveParamBtn", fdcan_protocol::kCmdSaveParam, fdcan_protocol::kCmdOk, true, "[参数保存]失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString() + (c.silent ? " (silent)" : ""));
    {
      std::lock_guard lock(mutex);
      code = c.code;
      silent = c.silent;
      commands.clear();
    }
    notices.clear();
    PanelButton(c.button)->click();
    EXPECT_TRUE(notices.isEmpty()) << "the exchange is the session's, the text comes queued";
    QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, kWaitMs);
    EXPECT_EQ(notices.first(), c.text);
    EXPECT_EQ(Commands(), std::vector<uint8_t>{c.command});
  }
  EXPECT_TRUE(modals.boxes().isEmpty()) << "no question of its own: the adapter's panel offers the command";
}

TEST_F(AdapterCommandsTest, WithoutAnAdapterNothingHappens) {
  MakeWindow();
  ASSERT_FALSE(fdcan_protocol::GetConnect());
  PanelButton("saveParamBtn")->click();
  PanelButton("recoveryFactoryBtn")->click();
  // The wait gives any queued text time to arrive before the check that none came.
  QTest::qWait(200);
  EXPECT_TRUE(notices.isEmpty());
  EXPECT_TRUE(modals.boxes().isEmpty());
}

}  // namespace
