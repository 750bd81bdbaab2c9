// The serial numbers of the hidden page through the real window offscreen: the encoder's exchange on the
// simulated drive's line (answered at once, late, never, damaged, after console text), from the buttons and
// from a production worker, and the drive's SN parameter written by the SN button outside the encoder mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "engine/task_manager.h"
#include "tests/app/serial_numbers/serial_numbers_access.h"
#include "tests/app/window_home.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/gtest_qtry.h"
#include "tests/support/gui_stall_probe.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/shown_widgets.h"
#include "tests/support/text_fit.h"
#include "widgets/switchbutton.h"

namespace {

using jz::sim::Bytes;
using jz::sim::EncoderBehaviour;
using jz::sim::EncoderReplyKind;
using std::chrono::milliseconds;

// Drives the window's serial-number controls against a DriveSimulator on a pseudo-terminal, opened
// as the connection panel opens a serial port. In encoder mode (setMode(2)) the read and write
// buttons run a framed exchange with the simulated encoder on a worker and re-enable themselves
// when it ends. The tests vary how the encoder answers and check the label, the notices and the
// bytes sent. SetUp pins the window's date, so the code written is known. In mode 0 the SN button
// instead rewrites the SN word of the drive's parameter record and reports the outcome through
// paramSerialNumberWriteFinished.
constexpr int kWaitMs = 15000;           // a bound against a hang, not a speed limit
// Date codes keep the year after 2000 in bits 0 to 6, the month from bit 7 and the day from bit
// 11. For the date SetUp pins, shown as 2025-03-07, that gives 25 + 384 + 14336 = 14745.
constexpr uint32_t kMarch7th2025 = 14745;  // 25 + 3 x 128 + 7 x 2048
constexpr uint32_t kNewYearsEve2024 = 24 | 12u << 7 | 31u << 11;
// Cases reset the label to this text. A failed read must then leave it in place, and a date left
// over from an earlier case cannot pass the check.
const QString kNotRead = QStringLiteral("未读取");

// The directory is created on every call, so saving the screenshot does not fail for want of it.
QString ArtifactPath(const QString& name) {
  QDir().mkpath(QStringLiteral(JZ_ARTIFACTS_DIR));
  return QStringLiteral(JZ_ARTIFACTS_DIR) + QLatin1Char('/') + name;
}

// Builds a 9-byte encoder reply: a fixed 4-byte head, the code in little-endian order, and the XOR
// of the 8 bytes before it as the check byte. The result is a well-formed reply carrying a date
// other than the pinned one.
Bytes ReadReply(uint32_t code) {
  Bytes reply{0x72, 0x00, 0x00, 0xF8};
  for (int b = 0; b < 4; ++b) reply.push_back(static_cast<uint8_t>(code >> (8 * b)));
  uint8_t check = 0;
  for (uint8_t byte : reply) check ^= byte;
  reply.push_back(check);
  return reply;
}

// Takes the simulator's sample record for parameter version kV37, sets its pole count, Gr and SN
// fields, and converts the fields back into the record. A later test changes only the pole count
// to make the drive differ.
jz::core::EscInf DriveRecord(uint32_t serialNumber) {
  jz::core::EscInf record = jz::sim::SampleRecord(jz::core::ParamVersion::kV37);
  ESC_INF fields = EscInfRecordOf(record);
  fields.POLE = 14;
  fields.Gr = 1.0f;
  fields.SN = serialNumber;
  EscInfFromEscInf(fields, record);
  return record;
}

class SerialNumbersTest : public WindowTest {
 protected:
  // The watcher closes message boxes. For any other dialog it records the title in questions and
  // clicks the dialog's cancel button. A confirmation therefore never blocks a test, and each test
  // can check which questions were asked.
  void SetUp() override {
    ASSERT_TRUE(drive.ok()) << drive.error();
    window = std::make_unique<MainWindow>();
    QObject::connect(window.get(), &MainWindow::autoQuitMessageBoxShow, window.get(),
                     [this](const QString& text) { notices << text; });
    modals = std::make_unique<ModalWatcher>([this](QWidget* modal) {
      if (qobject_cast<QMessageBox*>(modal) != nullptr) return modals->closeMessageBox(modal);
      auto* dialog = qobject_cast<QDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      questions << dialog->windowTitle();
      for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("取消")) return button->click();
      ADD_FAILURE() << "no cancel button";
    });
    access().date() = [] { return QDate(2025, 3, 7); };
  }
  void TearDown() override {
    // Every task is stopped and waited out before the device and the window go, so no worker
    // reaches a destroyed window. Leftover boxes and dialogs are then deleted by flushing the
    // DeferredDelete events.
    jz::core::TaskManager::instance().StopAll();
    EXPECT_TRUE(QTest::qWaitFor([] { return !jz::core::TaskManager::instance().HasActiveTask(); }, 5000));
    access().close();
    window.reset();
    modals.reset();
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("QMessageBox") || top->inherits("QDialog")) top->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  SerialNumbersTestAccess access() { return {*window}; }
  Ui_MainWindow& ui() { return access().ui(); }

  void OpenUart() {
    Device device;
    device.type = fdcan_protocol::SERIAL_PORT;
    device.port = SerialPortEntry{QString::fromStdString(drive.port_name()), QString(), "pty", "", 0, 0};
    ui().sw_btn_canUart->setChecked(false);
    // ASSERT_TRUE here returns only from this helper, so the calling test carries on after a
    // failed open.
    ASSERT_TRUE(access().open(device));
  }
  // The button's exchange runs on a worker: the buttons stay disabled until it has ended.
  void ClickAndWaitForTheExchange(QPushButton* button) {
    button->click();
    // The buttons are expected to be disabled as soon as click returns, before any event is
    // processed.
    EXPECT_FALSE(ui().ReadSNCodeBtn->isEnabled());
    EXPECT_FALSE(ui().WriteSNCodeBtn->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(ui().ReadSNCodeBtn->isEnabled() && ui().WriteSNCodeBtn->isEnabled(), kWaitMs);
  }

  jz::sim::DriveSimulator drive;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<ModalWatcher> modals;
  QStringList notices;
  QStringList questions;
};

// ---- The encoder ----

TEST_F(SerialNumbersTest, TheEncoderReadShowsTheDateCodeOrSaysItFailed) {
  OpenUart();
  drive.EnableEncoder(kMarch7th2025);
  // Mode 2 selects the encoder exchange; the parameter tests use mode 0.
  access().setMode(2);
  const struct {
    const char* what;
    EncoderBehaviour behaviour;
    bool consoleTextBefore;  // a whole reply-shaped text on the line before the click
    QString label;
    QStringList notices;
  } cases[] = {
      {"answered at once", {EncoderReplyKind::kAnswer, milliseconds(0)}, false, "2025-03-07", {}},
      {"answered late", {EncoderReplyKind::kAnswer, milliseconds(600)}, false, "2025-03-07", {}},
      {"console text before the request", {EncoderReplyKind::kAnswer, milliseconds(0)}, true, "2025-03-07", {}},
      {"a bad check byte", {EncoderReplyKind::kBadCheck, milliseconds(0)}, false, kNotRead, {"读SN失败"}},
      {"never answered", {EncoderReplyKind::kSilent, milliseconds(0)}, false, kNotRead, {"读SN失败"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui().SNCodeLabel->setText(kNotRead);
    notices.clear();
    drive.SetEncoderBehaviour(jz::sim::kEncoderSnRead, c.behaviour);
    // The whole 9-byte frame (4 head, 4 code, 1 check) must be in the hub's buffer before the
    // click. The request then goes out with a stale reply already waiting, and the label must
    // still show the simulator's code.
    if (c.consoleTextBefore) {
      drive.SendRaw(ReadReply(kNewYearsEve2024));
      QTRY_VERIFY_WITH_TIMEOUT(access().hub()->GetUartBufferLen() >= 9, kWaitMs);
    }
    const size_t requests = drive.encoder_requests().size();
    jz::test::GuiStallProbe probe;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    ClickAndWaitForTheExchange(ui().ReadSNCodeBtn);
    const qint64 tookMs = clock.elapsed();
    probe.stop();
    // Delivers what was posted as the worker ended, the label text and any notice, before they are
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(ui().SNCodeLabel->text(), c.label);
    EXPECT_EQ(notices, c.notices);
    ASSERT_EQ(drive.encoder_requests().size(), requests + 1);
    // The request's last byte is the XOR of the three before it: 0x72 ^ 0x00 ^ 0xF8 = 0x8A.
    EXPECT_EQ(drive.encoder_requests().back(), (Bytes{0x72, 0x00, 0xF8, 0x8A}));
    if (c.behaviour.kind == EncoderReplyKind::kSilent) {
      EXPECT_GE(tookMs, 2500) << "the reply is waited for 2550 ms";
      // The wait is the worker's: the window keeps running its events (a frame is 16 ms; the bound is loose
      // for a loaded machine, far below the 2550 ms a blocked window would show).
      EXPECT_LT(probe.longestMs(), 1000.0);
      std::printf("longest window stall while the encoder is silent: %.1f ms\n", probe.longestMs());
    }
  }
  EXPECT_TRUE(modals->boxes().isEmpty());
}

TEST_F(SerialNumbersTest, TheEncoderWriteSendsTodaysDateCode) {
  OpenUart();
  drive.EnableEncoder(kNewYearsEve2024);
  access().setMode(2);
  const struct {
    const char* what;
    EncoderReplyKind reply;
    bool roundsRunning;  // snLoopActive
    QStringList notices;
  } cases[] = {
      {"acknowledged", EncoderReplyKind::kAnswer, false, {"写SN成功"}},
      {"acknowledged during the rounds", EncoderReplyKind::kAnswer, true, {}},
      {"a bad check byte", EncoderReplyKind::kBadCheck, false, {"写SN失败"}},
      {"never acknowledged", EncoderReplyKind::kSilent, false, {"写SN失败"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    notices.clear();
    // With the rounds flag set, an acknowledged write shows no notice. Failures are tested with
    // the flag cleared.
    access().snLoopActive() = c.roundsRunning;
    drive.SetEncoderBehaviour(jz::sim::kEncoderSnWrite, {c.reply, milliseconds(0)});
    ClickAndWaitForTheExchange(ui().WriteSNCodeBtn);
    QCoreApplication::processEvents();
    EXPECT_EQ(notices, c.notices);
    // 14745 = 0x3999, little-endian; the check byte is the XOR of the seven before it.
    EXPECT_EQ(drive.encoder_requests().back(), (Bytes{0x77, 0x00, 0xF8, 0x99, 0x39, 0x00, 0x00, 0x2F}));
    // Every case sends the same request, built from the pinned date. The stored code is checked
    // only when the simulator was set to acknowledge.
    if (c.reply == EncoderReplyKind::kAnswer) {
      EXPECT_EQ(drive.encoder_code(), kMarch7th2025);
    }
  }
  access().snLoopActive() = false;
  EXPECT_TRUE(modals->boxes().isEmpty());
}

TEST_F(SerialNumbersTest, AProductionWorkerCallsTheExchangeAndOnlyThePostTouchesTheLabel) {
  OpenUart();
  drive.EnableEncoder(kMarch7th2025);
  // The production rounds find the exchange by name.
  EXPECT_GE(window->metaObject()->indexOfMethod("ReadEncoderSNCode()"), 0);
  EXPECT_GE(window->metaObject()->indexOfMethod("WriteEncoderSNCode()"), 0);
  ui().SNCodeLabel->setText(kNotRead);

  // done is atomic because the worker sets it while this thread polls. ok is plain and is read
  // only after join, which orders the worker's write before that read.
  std::atomic<bool> done{false};
  bool ok = false;
  std::thread worker([&] {
    ok = window->ReadEncoderSNCode();
    done = true;
  });
  // No event runs on this thread meanwhile: the label can change only when the post is delivered.
  QElapsedTimer bound;
  bound.start();
  while (!done && bound.elapsed() < kWaitMs) std::this_thread::sleep_for(milliseconds(1));
  worker.join();
  EXPECT_TRUE(ok);
  // The worker has returned true, yet the label is unchanged, so the worker never set the label
  // itself. The QTRY then runs the event loop that delivers the post.
  EXPECT_EQ(ui().SNCodeLabel->text(), kNotRead);
  QTRY_VERIFY_WITH_TIMEOUT(ui().SNCodeLabel->text() == QStringLiteral("2025-03-07"), kWaitMs);
  EXPECT_TRUE(notices.isEmpty());

  // On the GUI thread itself the exchange refuses to hold the window and sends nothing.
  const size_t requests = drive.encoder_requests().size();
  // The test body runs on the GUI thread, so both calls return false and the request count stays
  // the same.
  EXPECT_FALSE(window->ReadEncoderSNCode());
  EXPECT_FALSE(window->WriteEncoderSNCode());
  EXPECT_EQ(drive.encoder_requests().size(), requests);
}

TEST_F(SerialNumbersTest, TheSerialNumberBoxAndTheIdButtonsShowWhole) {
  OpenUart();
  drive.EnableEncoder(kMarch7th2025);
  access().setMode(2);
  window->resize(1400, 900);
  window->show();
  access().tabManager()->showTab(QStringLiteral("tab_Hidden"));  // the developer's page, out of the tab bar
  ui().tabWidget->setCurrentWidget(ui().tab_Hidden);
  ui().canidEdit_2->setText(QStringLiteral("1f"));
  ui().masteridEdit->setText(QStringLiteral("0"));
  ClickAndWaitForTheExchange(ui().ReadSNCodeBtn);
  QTRY_VERIFY_WITH_TIMEOUT(ui().SNCodeLabel->text() == QStringLiteral("2025-03-07"), kWaitMs);
  QCoreApplication::processEvents();

  QWidget* page = ui().tab_Hidden;
  // ids gathers the identifier controls' rectangles in page coordinates. Controls not on this page
  // are skipped, and the last check requires at least one.
  QRect ids;
  for (QWidget* w : {static_cast<QWidget*>(ui().btn_ReadID), static_cast<QWidget*>(ui().btn_SetID),
                     static_cast<QWidget*>(ui().canidEdit_2), static_cast<QWidget*>(ui().masteridEdit)}) {
    if (!page->isAncestorOf(w)) continue;
    ids = ids.united(QRect(w->mapTo(page, QPoint(0, 0)), w->size()));
  }
  const QPixmap box = ui().SNCodeGroupBox->grab();
  // The picture stacks the box above the controls, which are grabbed with an 8-pixel margin. It is
  // painted on white with an 8-pixel gap and is as wide as the wider grab.
  const QPixmap buttons = page->grab(ids.adjusted(-8, -8, 8, 8));
  QPixmap both(std::max(box.width(), buttons.width()), box.height() + buttons.height() + 8);
  both.fill(Qt::white);
  QPainter painter(&both);
  painter.drawPixmap(0, 0, box);
  painter.drawPixmap(0, box.height() + 8, buttons);
  painter.end();
  EXPECT_TRUE(both.save(ArtifactPath(QStringLiteral("serial_numbers_and_ids.png"))));
  // The box shows the date read, whole, on the page shown; the identifier controls lie beside it, not over it.
  EXPECT_TRUE(page->isAncestorOf(ui().SNCodeGroupBox));
  EXPECT_TRUE(jz::test::IsTheShownPage(page));
  EXPECT_TRUE(jz::test::OnScreen(ui().SNCodeGroupBox));
  EXPECT_TRUE(jz::test::OnScreen(ui().SNCodeLabel));
  // CutCaptions lists the box's captions that are cut off, and Describe turns them into the
  // failure message.
  const QList<jz::test::CutCaption> cut = jz::test::CutCaptions(ui().SNCodeGroupBox);
  EXPECT_TRUE(cut.isEmpty()) << jz::test::Describe(cut).toStdString();
  for (QWidget* w : {static_cast<QWidget*>(ui().btn_ReadID), static_cast<QWidget*>(ui().btn_SetID),
                     static_cast<QWidget*>(ui().canidEdit_2), static_cast<QWidget*>(ui().masteridEdit)}) {
    if (!page->isAncestorOf(w)) continue;
    EXPECT_TRUE(jz::test::OnScreen(w)) << w->objectName().toStdString();
    EXPECT_TRUE(jz::test::Apart(w, ui().SNCodeGroupBox));
  }
  EXPECT_FALSE(ids.isEmpty()) << "the identifier controls are on the page";
}

// ---- The drive's SN parameter ----

class ParamSerialNumberTest : public SerialNumbersTest {
 protected:
  // Opens the line, gives the drive a record whose SN holds kNewYearsEve2024, and sets mode 0. The
  // SN button then takes the parameter path instead of the encoder.
  void SetUp() override {
    SerialNumbersTest::SetUp();
    OpenUart();
    drive.SetRecord(DriveRecord(kNewYearsEve2024));
    access().setMode(0);
  }
  // Waits for the one finished signal; its first argument tells whether the write succeeded.
  bool Ended(QSignalSpy& spy) { return QTest::qWaitFor([&] { return spy.count() == 1; }, kWaitMs); }
};

TEST_F(ParamSerialNumberTest, TheDriveKeepsTheDateCodeInWordFifteen) {
  // With the verify box checked, the expected notice reports the write and a read-back comparison
  // that passed.
  ui().paramWriteVerifyCheckBox->setChecked(true);
  QSignalSpy ended(window.get(), &MainWindow::paramSerialNumberWriteFinished);
  ui().WriteSNCodeBtn->click();
  EXPECT_FALSE(ui().WriteSNCodeBtn->isEnabled());
  ASSERT_TRUE(Ended(ended));
  EXPECT_TRUE(ended.at(0).at(0).toBool());
  EXPECT_EQ(drive.record().words[15], kMarch7th2025);
  EXPECT_EQ(drive.command_count(jz::sim::kWriteParam), 1);
  EXPECT_TRUE(notices.contains(QStringLiteral("参数同步完成：写入成功，回读比对通过"))) << notices.join('|').toStdString();
  EXPECT_FALSE(access().loopRunning());
  EXPECT_TRUE(ui().WriteSNCodeBtn->isEnabled());
  EXPECT_TRUE(questions.isEmpty());
}

TEST_F(ParamSerialNumberTest, ASilentDriveEndsItWithTheReadFailure) {
  drive.SetBehaviour(jz::sim::kReadParam, {jz::sim::ReplyKind::kSilent});
  QSignalSpy ended(window.get(), &MainWindow::paramSerialNumberWriteFinished);
  ui().WriteSNCodeBtn->click();
  ASSERT_TRUE(Ended(ended));
  EXPECT_FALSE(ended.at(0).at(0).toBool());
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices.first().startsWith(QStringLiteral("读参数失败: "))) << notices.first().toStdString();
  // The short wait lets a stray write reach the simulator before the count of writes is checked.
  QTest::qWait(100);
  EXPECT_EQ(drive.command_count(jz::sim::kWriteParam), 0);
  EXPECT_EQ(drive.record().words[15], kNewYearsEve2024);
  EXPECT_TRUE(ui().WriteSNCodeBtn->isEnabled());
}

TEST_F(ParamSerialNumberTest, ADriveChangedSinceTheReadIsAskedForAndCancelWritesNothing) {
  // The drive changes right after the procedure's own read, before the write reads it again.
  jz::core::EscInf changed = DriveRecord(kNewYearsEve2024);
  ESC_INF fields = EscInfRecordOf(changed);
  fields.POLE = 21;  // another motor
  EscInfFromEscInf(fields, changed);
  // Only the first read_param completion swaps the record, so the drive differs from that read
  // when the write reads again. The window then asks the question titled 验证码确认, which the watcher
  // cancels.
  int reads = 0;
  QObject::connect(access().bridge(), &jz::core::QtTaskManager::taskCompleted, window.get(),
                   [&](const std::string& id, const jz::core::TaskOutcome&) {
                     if (id == "read_param" && ++reads == 1) drive.SetRecord(changed);
                   });
  QSignalSpy ended(window.get(), &MainWindow::paramSerialNumberWriteFinished);
  ui().WriteSNCodeBtn->click();
  ASSERT_TRUE(Ended(ended));
  EXPECT_FALSE(ended.at(0).at(0).toBool());
  EXPECT_EQ(questions, QStringList{QStringLiteral("验证码确认")});
  EXPECT_TRUE(notices.contains(QStringLiteral("已取消写入（写入基线参数与设备不一致）")));
  QTest::qWait(100);
  EXPECT_EQ(drive.command_count(jz::sim::kWriteParam), 0);
}

TEST_F(ParamSerialNumberTest, AStopBetweenTheStepsSendsNothingMore) {
  // Delaying reads by 300 ms keeps the first read in flight while loopRunning is cleared.
  jz::sim::ReplyBehaviour late;
  late.delay = milliseconds(300);
  drive.SetBehaviour(jz::sim::kReadParam, late);
  QSignalSpy ended(window.get(), &MainWindow::paramSerialNumberWriteFinished);
  ui().WriteSNCodeBtn->click();
  EXPECT_TRUE(access().loopRunning());
  ASSERT_TRUE(drive.WaitForCommand(jz::sim::kReadParam, 1, milliseconds(kWaitMs)));
  access().loopRunning() = false;  // what the production's stop request does
  ASSERT_TRUE(Ended(ended));
  EXPECT_FALSE(ended.at(0).at(0).toBool());
  // The wait gives a further command time to appear before both counts are checked: one read and
  // no write.
  QTest::qWait(200);
  EXPECT_EQ(drive.command_count(jz::sim::kReadParam), 1);
  EXPECT_EQ(drive.command_count(jz::sim::kWriteParam), 0);
}

TEST_F(ParamSerialNumberTest, TheReadButtonReadsTheParametersOutsideTheEncoderMode) {
  ui().ReadSNCodeBtn->click();
  // In mode 0 the read button shows the record's SN word as a date, here kNewYearsEve2024 as
  // 2024-12-31, without any encoder request.
  QTRY_VERIFY_WITH_TIMEOUT(ui().SNCodeLabel->text() == QStringLiteral("2024-12-31"), kWaitMs);
  EXPECT_TRUE(drive.encoder_requests().empty());
}

}  // namespace
