// The CAN-FD adapter panel as the user sees it, on the emulated adapter: its form, the FD switch, the
// rate lists and sample point, configure (preset and custom through the real dialog), the firmware dialog
// with an upgrade, the language switch, and screenshots checked against the panel's own layout.
#include "widgets/connectGroupBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <string_view>

#include "tests/support/modal_watcher.h"
#include "tests/transport/usb/usb_fixture.h"
#include "widgets/firmwareDialog.h"
#include "widgets/switchbutton.h"

namespace {

using namespace usb_test;

// Screenshots go to an artifacts directory next to the test binary's directory. mkpath creates it
// when it is missing and keeps it when it exists.
QString ArtifactPath(const QString& name) {
  QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts"));
  dir.mkpath(QStringLiteral("."));
  return dir.filePath(name);
}

template <typename Pred>
bool WaitUntil(Pred pred, int timeout_ms = 5000) {
  // The predicate is checked before each run of the loop, so a condition already true returns
  // without running it. The deadline is looked at only while the predicate is false.
  QDeadlineTimer deadline(timeout_ms);
  while (!pred()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Takes the bytes between the 4-byte header and the last three bytes of each timing frame, without
// reading the length field.
std::vector<Bytes> TimingPayloads(EmulatedAdapter& adapter) {
  std::vector<Bytes> payloads;
  for (const Bytes& frame : adapter.OutTransfers(0x02)) {
    if (frame.size() < 7 || frame[1] != fdcan_protocol::kCmdSetupBaud) continue;
    payloads.emplace_back(frame.begin() + 4, frame.end() - 3);
  }
  return payloads;
}

class ConnectGroupBoxTest : public UsbAdapterTest {
 protected:
  // The panel is sized and shown, so the layout, visibility and screenshots are real. Each signal
  // is recorded as text in events.
  void SetUp() override {
    panel = std::make_unique<ConnectGroupBox>();
    panel->resize(220, 230);
    panel->show();
    QObject::connect(panel.get(), &ConnectGroupBox::MessageInfo,
                     [this](int code) { events << QString("info %1").arg(code); });
    QObject::connect(panel.get(), &ConnectGroupBox::fdcanConfigChanged,
                     [this] { events << "config changed"; });
    QObject::connect(panel.get(), &ConnectGroupBox::fdcanAcc,
                     [this](bool acc) { events << QString("acc %1").arg(acc); });
  }
  void TearDown() override {
    // The panel goes first, so any upgrade it started ends before the base teardown removes the
    // adapter.
    panel.reset();
    UsbAdapterTest::TearDown();
  }
  void setFd(bool on) {
    SwitchButton* fd = panel->ui->sw_btn_FDCAN;
    // A click toggles the switch, so it is clicked only when its state differs from the one
    // wanted.
    if (fd->checked() != on) QTest::mouseClick(fd, Qt::LeftButton);
    ASSERT_EQ(fd->checked(), on);
    ASSERT_TRUE(WaitUntil([fd] { return !fd->isAnimating(); }));  // the knob at rest for screenshots
  }
  // Picks an item as a user does: the current index changes and the list reports the activation.
  static void activate(QComboBox* combo, int index) {
    // setCurrentIndex alone does not emit activated, which the panel reacts to, so the signal is
    // emitted by hand.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }
  QString writeImage(const QString& name, qsizetype size) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'f'));
    return path;
  }

  QTemporaryDir dir;
  std::unique_ptr<ConnectGroupBox> panel;
  QStringList events;
};

TEST_F(ConnectGroupBoxTest, FormHasTheNamesTextsAndLists) {
  Ui::ConnectGroupBox* ui = panel->ui;
  EXPECT_EQ(panel->objectName(), "connectGroupBox");
  EXPECT_EQ(panel->title(), "FDCAN配置");
  EXPECT_EQ(panel->minimumSize(), QSize(191, 151));
  struct Text {
    QWidget* widget;
    const char* text;
  };
  const Text texts[] = {{ui->devicePortLabel, "设备端口"},    {ui->deviceNameLabel, ""},
                        {ui->workModeLabel, "工作模式"},      {ui->idBaudLabel, "波特率"},
                        {ui->dataBaudLabel, "数据域波特率"},  {ui->samplePointLabel, "采样点"},
                        {ui->samplePointValueLabel, "75.0"},  {ui->firmwareUpdateBtn, "固件更新"},
                        {ui->recoveryFactoryBtn, "恢复出厂"}, {ui->saveParamBtn, "保存配置"},
                        {ui->refresh_usb_btn, "刷新设备"},    {ui->config_btn, "更新配置"}};
  // Labels and buttons are checked through the same "text" property.
  for (const Text& t : texts) EXPECT_EQ(t.widget->property("text").toString(), QString::fromUtf8(t.text));
  for (const char* name :
       {"usb_device_comboBox", "refresh_usb_btn", "sw_btn_FDCAN", "id_baud_combox", "data_baud_combox",
        "firmwareUpdateBtn", "recoveryFactoryBtn", "saveParamBtn", "config_btn"}) {
    // The device list is the one exception: it is not a child of the panel, and the check below
    // shows it has no parent at all.
    EXPECT_TRUE(panel->findChild<QWidget*>(name) != nullptr ||
                std::string_view(name) == "usb_device_comboBox")
        << name;
  }
  EXPECT_EQ(ui->usb_device_comboBox->parent(), nullptr);
  EXPECT_FALSE(ui->refresh_usb_btn->isVisible());
  EXPECT_EQ(ui->sw_btn_FDCAN->size(), QSize(71, 21));
  EXPECT_EQ(ui->sw_btn_FDCAN->textOn(), "FDCAN");
  EXPECT_EQ(ui->sw_btn_FDCAN->textOff(), "CAN2.0");
  // 7 nominal items and 12 data items, each list ending with its custom item.
  EXPECT_EQ(ui->id_baud_combox->count(), 7);
  EXPECT_EQ(ui->data_baud_combox->count(), 12);
  EXPECT_EQ(ui->id_baud_combox->itemText(6), "自定义");
  EXPECT_EQ(ui->data_baud_combox->itemText(2), "3.2Mbps");
  EXPECT_EQ(ui->data_baud_combox->itemText(11), "自定义");
  EXPECT_EQ(ui->id_baud_combox->width(), 88);
  // The nominal sample point of each preset, from the shared arithmetic.
  const char* expected[] = {"75.0", "87.5", "87.5", "88.0", "87.5", "88.0"};
  // Activating each of the six presets rewrites the sample point label, shown with one decimal.
  for (int i = 0; i < 6; ++i) {
    activate(ui->id_baud_combox, i);
    EXPECT_EQ(ui->samplePointValueLabel->text(), expected[i]) << i;
  }
}

// Rows of the panel's layout, top to bottom, as the user sees them.
void ExpectRowsInOrder(const std::vector<QWidget*>& rows) {
  // Each row must be visible and start at or below the bottom of the row above it, so overlapping
  // or swapped rows fail. Starting at -1 lets the first row pass at any y.
  int last_bottom = -1;
  for (const QWidget* row : rows) {
    ASSERT_TRUE(row->isVisible()) << row->objectName().toStdString();
    EXPECT_GE(row->y(), last_bottom) << row->objectName().toStdString();
    last_bottom = row->geometry().bottom();
  }
}

TEST_F(ConnectGroupBoxTest, FdSwitchShowsAndHidesTheDataRow) {
  Ui::ConnectGroupBox* ui = panel->ui;
  EXPECT_FALSE(ui->data_baud_combox->isVisible());
  EXPECT_FALSE(ui->dataBaudLabel->isVisible());
  EXPECT_EQ(ui->idBaudLabel->text(), "波特率");
  // The CAN screenshot is kept to compare with the FD one below.
  const QImage off = panel->grab().toImage();
  off.save(ArtifactPath("connect-group-box-can.png"));
  ExpectRowsInOrder({ui->workModeLabel, ui->id_baud_combox, ui->samplePointValueLabel, ui->config_btn});

  setFd(true);
  EXPECT_TRUE(ui->data_baud_combox->isVisible());
  EXPECT_TRUE(ui->dataBaudLabel->isVisible());
  EXPECT_EQ(ui->idBaudLabel->text(), "仲裁域波特率");
  // Lets the layout settle after the data row is shown, before the panel is grabbed.
  QCoreApplication::processEvents();
  const QImage on = panel->grab().toImage();
  on.save(ArtifactPath("connect-group-box-fdcan.png"));
  ExpectRowsInOrder({ui->workModeLabel, ui->id_baud_combox, ui->data_baud_combox, ui->samplePointValueLabel,
                     ui->config_btn});
  EXPECT_NE(on, off);  // the shown row changes the picture
  setFd(false);
  EXPECT_FALSE(ui->data_baud_combox->isVisible());
}

TEST_F(ConnectGroupBoxTest, ConfigureSendsTheChosenTiming) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  Ui::ConnectGroupBox* ui = panel->ui;
  struct Case {
    std::string_view why;
    bool fd;
    int nominal;
    int data;
    Bytes payload;
  };
  // The list indexes and the payload expected for each case. In the third case the data list sits
  // on its custom item, which must be ignored while FD is off.
  const Case cases[] = {
      {"FD off, 500 kbit/s", false, 1, 0, {0x00, 0x00, 0x45, 0x0A, 0x02, 0x02, 0x00, 0x00, 0x02, 0x00}},
      {"FD on, 1 M / 5 M", true, 0, 0, {0x00, 0x01, 0x1D, 0x0A, 0x02, 0x02, 0x05, 0x02, 0x02, 0x02}},
      {"FD off, data list on its custom item: the nominal row only",
       false,
       0,
       11,
       {0x00, 0x00, 0x1D, 0x0A, 0x02, 0x02, 0x00, 0x00, 0x02, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    setFd(c.fd);
    // The lists are set directly, which emits no activated, so the custom dialog does not open.
    ui->id_baud_combox->setCurrentIndex(c.nominal);
    ui->data_baud_combox->setCurrentIndex(c.data);
    events.clear();
    const size_t before = TimingPayloads(adapter).size();
    QTest::mouseClick(ui->config_btn, Qt::LeftButton);
    // The three events do not all arrive during the click, so the loop runs until they are in.
    ASSERT_TRUE(WaitUntil([this] { return events.size() >= 3; }));
    EXPECT_EQ(events, QStringList({"info 15", "config changed", QString("acc %1").arg(c.fd)}));
    const auto payloads = TimingPayloads(adapter);
    ASSERT_EQ(payloads.size(), before + 1);
    EXPECT_EQ(payloads.back(), c.payload);
  }
  // The custom item before any custom timing was made: 16, nothing sent.
  setFd(false);
  // Index 6 is the nominal custom item. With no custom timing made yet, a click on configure
  // refuses with 16 at once.
  ui->id_baud_combox->setCurrentIndex(6);
  events.clear();
  const size_t before = TimingPayloads(adapter).size();
  QTest::mouseClick(ui->config_btn, Qt::LeftButton);
  EXPECT_EQ(events, QStringList({"info 16"}));
  EXPECT_EQ(TimingPayloads(adapter).size(), before);
}

TEST_F(ConnectGroupBoxTest, CustomItemOpensTheDialogWhoseRecordIsSent) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  Ui::ConnectGroupBox* ui = panel->ui;
  int dialogs = 0;
  // The watcher runs for each modal that opens and ignores any that is not the custom dialog. For
  // the dialog, it types 500 kbit/s, confirms with Return, sends with configBtn, then closes it
  // with cancelBtn.
  ModalWatcher watcher([&dialogs](QWidget* modal) {
    auto* dialog = qobject_cast<CustomBaudDialog*>(modal);
    if (dialog == nullptr) return;
    ++dialogs;
    auto* rate = dialog->findChild<QLineEdit*>("idBaudEdit");
    QTest::keyClicks(rate, "500");
    QTest::keyClick(rate, Qt::Key_Return);
    dialog->findChild<QPushButton*>("configBtn")->click();
    dialog->findChild<QPushButton*>("cancelBtn")->click();
  });
  // activate opens the dialog modally, and the watcher has driven it by the time the call returns,
  // so the count is 1 right away.
  activate(ui->id_baud_combox, 6);
  EXPECT_EQ(dialogs, 1);
  ASSERT_TRUE(WaitUntil([this] { return events.size() >= 3; }));
  EXPECT_EQ(events, QStringList({"info 15", "config changed", "acc 0"}));
  EXPECT_TRUE(panel->customBaudValid);
  ASSERT_FALSE(TimingPayloads(adapter).empty());
  EXPECT_EQ(TimingPayloads(adapter).back(),
            (Bytes{0x00, 0x00, 0x1D, 0x0A, 0x02, 0x04, 0x00, 0x00, 0x02, 0x00}));

  // "更新配置" on the custom item resends the stored record.
  events.clear();
  // Configure with the custom item still current sends the stored record again, without a dialog.
  QTest::mouseClick(ui->config_btn, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([this] { return events.size() >= 3; }));
  EXPECT_EQ(TimingPayloads(adapter).back(),
            (Bytes{0x00, 0x00, 0x1D, 0x0A, 0x02, 0x04, 0x00, 0x00, 0x02, 0x00}));

  // Selected by the main window after a read-back: no dialog, the stored timing's sample point.
  ui->samplePointValueLabel->setText("x");
  // The flag makes the next activation skip the dialog and is cleared after that one use. The "x"
  // set above shows the label was recomputed from the stored record.
  panel->ignoreCustomActivation = true;
  activate(ui->id_baud_combox, 6);
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(panel->ignoreCustomActivation);
  EXPECT_EQ(ui->samplePointValueLabel->text(), "75.0");
}

// Rates the dialog reaches only approximately (80 MHz has no whole divisor for them): the dialog shows the
// rate the adapter will run at, and the panel sends the record the dialog made.
TEST_F(ConnectGroupBoxTest, ACustomRateTheDialogAcceptsIsSent) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  Ui::ConnectGroupBox* ui = panel->ui;
  struct Case {
    std::string_view why;
    bool fd;
    const char* nominal;  // kbit/s as typed
    const char* data;     // "" : no data phase
    const char* shown;    // the real rate the dialog shows beside the sample point
    Bytes payload;
  };
  // Each case gives the typed rates, the actual rate the dialog shows, and the payload. 80 MHz /
  // (3 × 40 quanta) = 666.667 kbit/s, and 80 MHz / (24 × 40) = 83.333 kbit/s.
  const Case cases[] = {
      {"666 kbit/s: prescaler 3, 40 quanta, 666.667 kbit/s",
       false, "666", "", "实际666.667 kbit/s",
       {0x00, 0x00, 0x1D, 0x0A, 0x02, 0x03, 0x00, 0x00, 0x02, 0x00}},
      {"83.333 kbit/s: prescaler 24, 40 quanta, 80 MHz / 960",
       false, "83.333", "", "实际83.333 kbit/s",
       {0x00, 0x00, 0x1D, 0x0A, 0x02, 0x18, 0x00, 0x00, 0x02, 0x00}},
      {"FD, 500 kbit/s and a 666 kbit/s data phase: prescaler 3, 25 + 14",
       true, "500", "666", "实际666.667 kbit/s",
       {0x00, 0x01, 0x1D, 0x0A, 0x02, 0x04, 0x19, 0x0E, 0x02, 0x03}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    setFd(c.fd);
    QString shown;
    // One watcher per case. Any other modal, such as a refusal box, is closed and kept in boxes(),
    // which must stay empty.
    ModalWatcher watcher([&](QWidget* modal) {
      auto* dialog = qobject_cast<CustomBaudDialog*>(modal);
      if (dialog == nullptr) {
        watcher.closeMessageBox(modal);  // a refusal: recorded, and the test fails below
        return;
      }
      // Types a rate and presses Return, which makes the dialog compute the timing and fill in its
      // labels.
      const auto type = [dialog](const char* edit, const char* rate) {
        auto* field = dialog->findChild<QLineEdit*>(edit);
        QTest::keyClicks(field, rate);
        QTest::keyClick(field, Qt::Key_Return);
      };
      type("idBaudEdit", c.nominal);
      if (*c.data != '\0') type("dataBaudEdit", c.data);
      // With a data rate, the data phase's label holds the actual rate; otherwise the nominal one
      // does.
      const char* label = *c.data != '\0' ? "dataBaudSamplePointLabel" : "idBaudSamplePointLabel";
      shown = dialog->findChild<QLabel*>(label)->text();
      dialog->findChild<QPushButton*>("configBtn")->click();
      dialog->findChild<QPushButton*>("cancelBtn")->click();
    });
    events.clear();
    const size_t before = TimingPayloads(adapter).size();
    activate(ui->id_baud_combox, 6);
    EXPECT_TRUE(shown.contains(QString::fromUtf8(c.shown))) << shown.toStdString();
    ASSERT_TRUE(WaitUntil([this] { return events.size() >= 3; })) << events.join(", ").toStdString();
    EXPECT_EQ(events, QStringList({"info 15", "config changed", QString("acc %1").arg(c.fd)}));
    EXPECT_TRUE(watcher.boxes().isEmpty());
    const auto payloads = TimingPayloads(adapter);
    ASSERT_EQ(payloads.size(), before + 1);
    EXPECT_EQ(payloads.back(), c.payload);
  }
}

TEST_F(ConnectGroupBoxTest, RefreshListsTheAdaptersByBusAndAddress) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  // The slot is called directly, since the refresh button is hidden.
  panel->on_refresh_usb_btn_clicked();
  ASSERT_EQ(panel->ui->usb_device_comboBox->count(), 1);
  // Each item reads "device:bus,address": bus 1 and the emulated device's number.
  EXPECT_EQ(panel->ui->usb_device_comboBox->itemText(0), QString("device:1,%1").arg(adapter.devnum()));
}

TEST_F(ConnectGroupBoxTest, WithoutAnAdapterConfigureGivesTen) {
  // Without an adapter, configure gives 10 during the click.
  QTest::mouseClick(panel->ui->config_btn, Qt::LeftButton);
  EXPECT_EQ(events, QStringList({"info 10"}));
}

TEST_F(ConnectGroupBoxTest, SaveAndFactoryResetEmitTheirRequests) {
  // Each button emits its request signal exactly once per click.
  QSignalSpy save(panel.get(), &ConnectGroupBox::reqSaveParam);
  QSignalSpy reset(panel.get(), &ConnectGroupBox::reqRecoveryFactory);
  QTest::mouseClick(panel->ui->saveParamBtn, Qt::LeftButton);
  QTest::mouseClick(panel->ui->recoveryFactoryBtn, Qt::LeftButton);
  EXPECT_EQ(save.count(), 1);
  EXPECT_EQ(reset.count(), 1);
}

TEST_F(ConnectGroupBoxTest, FirmwareDialogOpensOnceKeepsThePathAndUpgrades) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  Ui::ConnectGroupBox* ui = panel->ui;
  QTest::mouseClick(ui->firmwareUpdateBtn, Qt::LeftButton);
  // The first click creates the dialog and keeps it in firmwareDialog.
  FirmwareDialog* dialog = panel->firmwareDialog;
  ASSERT_NE(dialog, nullptr);
  QTest::mouseClick(ui->firmwareUpdateBtn, Qt::LeftButton);
  EXPECT_EQ(panel->firmwareDialog, dialog);  // raised, not a second one
  EXPECT_EQ(dialog->windowTitle(), "FDCAN固件升级");

  // File choice without the platform dialog.
  panel->chooseFirmwareFile(dir.filePath("a.enc.bak"));
  EXPECT_TRUE(panel->firmwarePath.isEmpty());
  panel->chooseFirmwareFile(dir.filePath("A.ENC"));
  EXPECT_EQ(panel->firmwarePath, dir.filePath("A.ENC"));
  const QString image = writeImage("adapter-fw.enc", 3 * 4096 + 1);
  panel->chooseFirmwareFile(image);
  // The version shown is the file name without ".enc".
  EXPECT_EQ(dialog->selectedFirmwareVersion, "adapter-fw");

  // Closing keeps the path; a new dialog shows it.
  dialog->reject();
  // firmwareDialog goes back to null only after events have been processed, so the test waits for
  // it.
  ASSERT_TRUE(WaitUntil([this] { return panel->firmwareDialog == nullptr; }));
  QTest::mouseClick(ui->firmwareUpdateBtn, Qt::LeftButton);
  dialog = panel->firmwareDialog;
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(panel->firmwarePath, image);
  // The new dialog shows the kept file name at the end of its info text.
  EXPECT_TRUE(dialog->infoLabel->text().endsWith("adapter-fw"));

  // Version through the dialog's button.
  adapter.SetReplyPayload(fdcan_protocol::kCmdHello, Bytes{'H', 'W', '2', ' ', 's', 'w', '_', 'v', 'e', 'r',
                                                           's', 'i', 'o', 'n', ':', ' ', '3', '.', '1'});
  dialog->readVersionButton->click();
  ASSERT_TRUE(WaitUntil([dialog] { return dialog->fdcanVersion == "3.1(HW2)"; }));

  // The upgrade: every button stays disabled until it ends, then the success text.
  QList<bool> enabled_during;
  // On each progress signal the six buttons' states are recorded. 4 packets × 6 buttons = 24
  // entries, all of which must be false.
  QObject::connect(panel.get(), &ConnectGroupBox::progressBarChanged, [&] {
    for (QPushButton* b : {ui->config_btn, ui->saveParamBtn, ui->recoveryFactoryBtn,
                           dialog->readVersionButton, dialog->fileOpenButton, dialog->upgradeButton}) {
      enabled_during << b->isEnabled();
    }
  });
  dialog->upgradeButton->click();
  // The buttons are disabled as soon as the click returns, before any packet is acknowledged.
  EXPECT_FALSE(dialog->upgradeButton->isEnabled());
  EXPECT_FALSE(ui->config_btn->isEnabled());
  ASSERT_TRUE(WaitUntil([dialog] { return dialog->infoLabel->text().contains("[升级成功]"); }, 20000));
  EXPECT_EQ(enabled_during.size(), 4 * 6);
  EXPECT_FALSE(enabled_during.contains(true));
  EXPECT_EQ(dialog->progressBar->value(), 100);
  for (QPushButton* b : {ui->config_btn, ui->saveParamBtn, ui->recoveryFactoryBtn, dialog->readVersionButton,
                         dialog->fileOpenButton, dialog->upgradeButton}) {
    EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
  }
  dialog->grab().save(ArtifactPath("adapter-firmware-dialog.png"));

  // A refused packet: the dialog says which and why, and its button works again.
  adapter.SetResponder([](uint8_t command, const Bytes&) { return BuildAck(command, 6, {}); });
  dialog->upgradeButton->click();
  EXPECT_EQ(dialog->progressBar->value(), 0);  // a new run starts from 0
  ASSERT_TRUE(WaitUntil([dialog] { return dialog->infoLabel->text().contains("升级失败"); }, 20000));
  EXPECT_TRUE(dialog->infoLabel->text().contains("固件包1/4未被确认（代码6）"))
      << dialog->infoLabel->text().toStdString();
  // Once the failure is reported, the upgrade button is enabled again.
  ASSERT_TRUE(WaitUntil([dialog] { return dialog->upgradeButton->isEnabled(); }));
  dialog->grab().save(ArtifactPath("adapter-firmware-dialog-failed.png"));
}

TEST_F(ConnectGroupBoxTest, ClosingThePanelDuringAnUpgradeWaitsForItsWorker) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  QTest::mouseClick(panel->ui->firmwareUpdateBtn, Qt::LeftButton);
  // A 64-packet image, so the upgrade is still running when the panel is destroyed.
  panel->chooseFirmwareFile(writeImage("big.enc", 64 * 4096));
  const size_t before = adapter.OutCount(0x02);
  panel->firmwareDialog->upgradeButton->click();
  ASSERT_TRUE(adapter.WaitOutCount(0x02, before + 1));
  panel.reset();  // the worker ends after its packet in flight, before the panel is gone
  const size_t sent = adapter.OutCount(0x02);
  // Fewer than 64 frames went out after the upgrade started, so the worker stopped early.
  EXPECT_LT(sent - before, 64u);
  QCoreApplication::processEvents();
  // No frame is sent after the destruction, even once queued events are delivered.
  EXPECT_EQ(adapter.OutCount(0x02), sent);
}

TEST_F(ConnectGroupBoxTest, UpgradeWithoutAFileGivesNine) {
  // The adapter is present but no file was chosen, so the upgrade click gives 9 at once.
  AddAndOpen(TolvexOptions());
  QTest::mouseClick(panel->ui->firmwareUpdateBtn, Qt::LeftButton);
  panel->firmwareDialog->upgradeButton->click();
  EXPECT_EQ(events, QStringList({"info 9"}));
}

TEST_F(ConnectGroupBoxTest, SwitchLanguageCoversThePanelAndAnOpenDialog) {
  QTest::mouseClick(panel->ui->firmwareUpdateBtn, Qt::LeftButton);
  FirmwareDialog* dialog = panel->firmwareDialog;
  ASSERT_NE(dialog, nullptr);
  QTranslator translator;
  ASSERT_TRUE(translator.load(QStringLiteral(":/i18n/build/en_US.qm")));
  QCoreApplication::installTranslator(&translator);
  // switchLanguage retranslates both the panel and the firmware dialog that is open.
  panel->switchLanguage();
  Ui::ConnectGroupBox* ui = panel->ui;
  EXPECT_EQ(ui->devicePortLabel->text(), "Device Port");
  EXPECT_EQ(ui->workModeLabel->text(), "Working Mode");
  EXPECT_EQ(ui->idBaudLabel->text(), "Baud Rate");
  EXPECT_EQ(ui->firmwareUpdateBtn->text(), "FW Update");
  EXPECT_EQ(ui->saveParamBtn->text(), "Save Param");
  EXPECT_EQ(ui->config_btn->text(), "Update Config");
  EXPECT_EQ(ui->id_baud_combox->itemText(6), "Customize");
  EXPECT_EQ(ui->data_baud_combox->itemText(11), "Customize");
  EXPECT_EQ(panel->title(), "FDCAN配置");  // the title is not re-translated
  EXPECT_EQ(dialog->readVersionButton->text(), "Read Version");
  EXPECT_EQ(dialog->upgradeButton->text(), "Upgrade");
  EXPECT_EQ(dialog->windowTitle(), "FDCAN Firmware Upgrade");
  // The info text with its version and name fields still empty.
  EXPECT_EQ(dialog->infoLabel->text(), "Firmware Version:\n\nFirmware Name:\n");
  setFd(true);
  // The FD label follows the installed translator as well.
  EXPECT_EQ(ui->idBaudLabel->text(), "Arbitration Baud Rate");
  panel->resize(280, 230);  // the English labels are longer
  QCoreApplication::processEvents();
  panel->grab().save(ArtifactPath("connect-group-box-en.png"));
  QCoreApplication::removeTranslator(&translator);
  // After the translator is removed, switching again gives the source-language texts that
  // switchLanguage sets.
  panel->switchLanguage();
  EXPECT_EQ(ui->saveParamBtn->text(), "保存参数");
  EXPECT_EQ(ui->id_baud_combox->itemText(6), "自定义");
}

}  // namespace
