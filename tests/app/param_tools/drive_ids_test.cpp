// The CAN id buttons of the hidden test page through the real window offscreen: the frames on 0x7FF through
// the simulated serial CAN adapter on a pty, the refusals of ids the set frame cannot carry, the question.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <memory>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "tests/app/param_tools/param_tools_access.h"
#include "tests/app/window_home.h"
#include "tests/support/gtest_qtry.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "widgets/serialPortModel.h"

namespace {

using std::chrono::milliseconds;
constexpr int kWaitMs = 10000;  // a bound against a hang, not a speed limit

// Fixture that builds the simulated adapter on the pty's master side before the window and answers
// every modal: message boxes are recorded and closed by the watcher, and any other dialog has its
// title added to `questions` and gets the 确认 or 取消 click that `accept` picks.
class DriveIdsTest : public WindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.valid());
    adapter = std::make_unique<jz::test::SerialCanAdapterSim>(pty.masterFd());
    window = std::make_unique<MainWindow>();
    modals = std::make_unique<ModalWatcher>([this](QWidget* modal) {
      // Returning here keeps the box out of `questions`, so the tests check boxes and questions
      // apart.
      if (qobject_cast<QMessageBox*>(modal) != nullptr) return modals->closeMessageBox(modal);
      auto* dialog = qobject_cast<QDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      questions << dialog->windowTitle();
      for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == (accept ? "确认" : "取消")) return button->click();
      // Reached only when the dialog has no button with the wanted text, so a changed button label
      // fails the test instead of leaving the dialog open.
      ADD_FAILURE() << "no answer button";
    });
  }
  // The device is closed while the window still exists, because `access()` dereferences it; the
  // adapter goes last, after the connection on its pty's slave side is gone.
  void TearDown() override {
    access().closeDevice();
    window.reset();
    modals.reset();
    adapter.reset();
  }
  // The returned struct holds a reference to the window, so it is valid only between SetUp and the
  // `window.reset()` in TearDown.
  ParamToolsTestAccess access() { return {*window}; }
  Ui_MainWindow& ui() { return access().ui(); }

  void Open() {
    Device device;
    device.type = fdcan_protocol::MARLET;
    device.port = SerialPortEntry{pty.slavePath(), QString(), "pty", "", 0, 0};
    ASSERT_TRUE(access().open(device));
  }
  // Joins each box as title, colon, text, e.g. "提示:请打开设备", so one comparison checks both parts.
  QStringList BoxTexts() const {
    QStringList texts;
    for (const ModalWatcher::Box& box : modals->boxes()) texts << box.title + ":" + box.text;
    return texts;
  }

  jz::test::PtyPair pty;
  std::unique_ptr<jz::test::SerialCanAdapterSim> adapter;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<ModalWatcher> modals;
  QStringList questions;
  bool accept = true;
};

TEST_F(DriveIdsTest, TheIdReadAsksTheBusAfterTheStepAndForgetsTheLastScan) {
  Open();
  // A seeded scan entry, so the check below can show that the click empties the scan results at
  // once.
  access().found()[0x21] = {0x11, 4};
  ui().btn_ReadID->click();
  EXPECT_TRUE(adapter->sentFrames().empty()) << "the button returns before the frame goes";
  EXPECT_TRUE(access().found().empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !adapter->sentFrames().empty(); }, kWaitMs));  // the step is a timer
  const jz::test::SimSentFrame frame = adapter->sentFrames().front();
  EXPECT_EQ(frame.id, 0x7FFu);
  // The read request is 0x55, two zero bytes, 0xAA; the set frame below reverses the outer bytes.
  EXPECT_EQ(frame.data, (std::vector<uint8_t>{0x55, 0x00, 0x00, 0xAA}));
  EXPECT_TRUE(modals->boxes().isEmpty());
}

TEST_F(DriveIdsTest, WithTheDeviceClosedTheIdButtonsOnlyTellTheUser) {
  ui().canidEdit_2->setText("1f");
  ui().masteridEdit->setText("0");
  ui().btn_ReadID->click();
  ui().btn_SetID->click();
  EXPECT_EQ(BoxTexts(), (QStringList{"提示:请打开设备", "提示:请打开设备"}));
  EXPECT_TRUE(questions.isEmpty());
}

TEST_F(DriveIdsTest, IdsTheSetFrameCannotCarryAreRefusedBeforeTheQuestion) {
  Open();
  // Each case is refused by its own box: "100" and "1234" fail as hex text beyond one byte, just
  // as "1g", "-1" and a space do, while an empty CAN id gets the empty-parameter notice instead.
  const struct {
    const char* canId;
    const char* masterId;
    QString box;
  } cases[] = {
      {"1g", "0", "解析错误:无效的十六进制字符: 1g"},
      {"100", "0", "解析错误:无效的十六进制字符: 100"},
      {"-1", "0", "解析错误:无效的十六进制字符: -1"},
      {" ", "0", "解析错误:无效的十六进制字符:  "},
      {"1f", "1234", "解析错误:无效的十六进制字符: 1234"},
      {"", "0", "提示:参数不能为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.canId);
    ui().canidEdit_2->setText(c.canId);
    ui().masteridEdit->setText(c.masterId);
    // Counting the boxes before each click shows that each click gives exactly one box.
    const qsizetype seen = modals->boxes().size();
    ui().btn_SetID->click();
    ASSERT_EQ(modals->boxes().size(), seen + 1);
    EXPECT_EQ(BoxTexts().last(), c.box);
  }
  QTest::qWait(100);  // the 20 ms step of a set would have sent by now
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_TRUE(adapter->sentFrames().empty());
  EXPECT_TRUE(adapter->consoleBytes().isEmpty());
}

TEST_F(DriveIdsTest, TheConfirmedSetLeavesMotorModeThenSendsTheIds) {
  Open();
  ui().canidEdit_2->setText("1f");
  ui().masteridEdit->setText("0");
  // First the question is refused: it must be asked, yet leave both the frame list and the console
  // bytes empty.
  accept = false;
  ui().btn_SetID->click();
  QTest::qWait(100);
  EXPECT_EQ(questions, QStringList{"确认操作"});
  EXPECT_TRUE(adapter->sentFrames().empty());
  EXPECT_TRUE(adapter->consoleBytes().isEmpty());

  accept = true;
  ui().btn_SetID->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !adapter->sentFrames().empty(); }, kWaitMs));  // the step is a timer
  EXPECT_EQ(adapter->consoleBytes(), QByteArray(1, '\x1B')) << "the exit byte goes first";
  const jz::test::SimSentFrame frame = adapter->sentFrames().front();
  EXPECT_EQ(frame.id, 0x7FFu);
  // With CAN id "1f" and master id "0", the frame carries 0x1F then 0x00 between 0xAA and 0x55.
  EXPECT_EQ(frame.data, (std::vector<uint8_t>{0xAA, 0x1F, 0x00, 0x55}));
  EXPECT_EQ(adapter->sentFrames().size(), 1u);
}

}  // namespace
