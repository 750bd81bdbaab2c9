// The window's fourteen settings through a real settings file in the test's own config folder: the defaults of
// a first start, every key written at close, the restore in a new window with the handlers a click runs, a
// hand-edited file, and the data-list presets written only for a window that was opened.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>

#include "tests/app/shell/shell_window.h"
#include "widgets/customPlainTextEdit.h"

namespace {

// Reads row 0 of the serial settings model at the given column in the display role. These tests
// read column 1 as the baud rate, column 2 as the data bits and column 3 as the parity.
QVariant SerialValue(SerialPortModel* model, int column) {
  return model->data(model->index(0, column), Qt::DisplayRole);
}

using SettingsTest = ShellWindowTest;

// The fixture gives each test a home of its own, so a missing file here means every value below
// comes from the window's own defaults. The window is built but never shown.
TEST_F(SettingsTest, AFirstStartWithoutAFileShowsTheDefaults) {
  ASSERT_FALSE(QFile::exists(SettingsFile()));
  MainWindow window;
  MainWindowTestAccess access{window};
  Ui_MainWindow* ui = access.ui();

  EXPECT_FALSE(access.languageSwitch()->checked());
  EXPECT_EQ(access.currentLanguage(), QStringLiteral("zh_CN"));
  EXPECT_EQ(ui->btn_comSwitch->text(), QStringLiteral("打开设备")) << "no catalogue is loaded";
  EXPECT_FALSE(ui->sw_btn_rpmRads->checked());
  EXPECT_EQ(ui->comboCom_Baud->currentText(), QStringLiteral("921600"));
  EXPECT_EQ(ui->comboCom_DataBit->currentText(), QStringLiteral("8"));
  EXPECT_EQ(ui->comboCom_StopBit->currentIndex(), 0);
  EXPECT_EQ(ui->comboCom_CheckBit->currentText(), QStringLiteral("None"));
  // The model already agrees with the default combo texts, 921600 and 8, before any user action.
  EXPECT_EQ(SerialValue(access.serialModel(), 1).toInt(), 921600);
  EXPECT_EQ(SerialValue(access.serialModel(), 2).toInt(), 8);
  EXPECT_FALSE(ui->sw_btn_RecvDisplay->checked());
  EXPECT_FALSE(ui->sw_btn_ASCIIHex_3->checked());
  EXPECT_FALSE(ui->sw_btn_ASCIIHex->checked());
  EXPECT_FALSE(ui->sw_btn_canUart->checked());
  EXPECT_EQ(ui->commStackedWidget->currentWidget(), ui->uartPage);
  EXPECT_TRUE(ui->verificationCodeConfirmCheckBox->isChecked());
  EXPECT_FALSE(ui->paramWriteVerifyCheckBox->isChecked());
  EXPECT_FALSE(ui->newProtoCheckBox->isChecked());
  EXPECT_EQ(access.protoParser(), nullptr);
  EXPECT_EQ(ui->DebugWaveVisiblePointsEdit->text(), QStringLiteral("20000"));
}

// The first window lives in its own block, so it is closed and destroyed before the file is read
// back.
TEST_F(SettingsTest, EveryKeyIsWrittenAtCloseAndANewWindowRestoresItWithItsHandlers) {
  {
    MainWindow window;
    MainWindowTestAccess access{window};
    Ui_MainWindow* ui = access.ui();
    ShowActive(window);
    access.languageSwitch()->setChecked(true);
    ui->sw_btn_rpmRads->setChecked(true);
    ui->comboCom_Baud->setCurrentIndex(7);      // 115200
    ui->comboCom_DataBit->setCurrentIndex(2);   // 7
    ui->comboCom_StopBit->setCurrentIndex(2);   // 2
    ui->comboCom_CheckBit->setCurrentIndex(2);  // Even
    ui->sw_btn_RecvDisplay->setChecked(true);
    ui->sw_btn_ASCIIHex_3->setChecked(true);
    ui->sw_btn_canUart->setChecked(true);
    ui->sw_btn_ASCIIHex->setChecked(true);
    // click() rather than setChecked() runs the boxes' click handlers. The verification box starts
    // checked, so the click saves false; the other two start unchecked, so they save true.
    ui->verificationCodeConfirmCheckBox->click();
    ui->paramWriteVerifyCheckBox->click();
    ui->newProtoCheckBox->click();
    // Selecting all first lets the typed 12345 replace the default 20000 instead of being appended
    // to it.
    ui->DebugWaveVisiblePointsEdit->selectAll();
    QTest::keyClicks(ui->DebugWaveVisiblePointsEdit, QStringLiteral("12345"));
    // The close is what writes the settings; the file is checked only after the block ends.
    EXPECT_TRUE(window.close());
  }

  ASSERT_TRUE(QFile::exists(SettingsFile()));
  QSettings file(SettingsFile(), QSettings::IniFormat);
  // Booleans and integers are kept apart because the loop below converts each stored value with
  // toBool or toInt, according to the type of the expected value.
  const std::pair<const char*, QVariant> expected[] = {
      {"config/enLanguage", true},
      {"config/rpmRads", true},
      {"comm/baudRateIndex", 7},
      {"comm/dataBitIndex", 2},
      {"comm/stopBitIndex", 2},
      {"comm/checkBitIndex", 2},
      {"comm/recvDisplay", true},
      {"comm/ASCIIHex_ComDisplay", true},
      {"comm/canUart", true},
      {"comm/ASCIIHex", true},
      {"config/verificationCodeConfirm", false},
      {"config/paramWriteVerify", true},
      {"config/newProto", true},
      {"plot/maxPoints", 12345},
  };
  QStringList keys;
  for (const auto& [key, value] : expected) {
    keys << QLatin1String(key);
    ASSERT_TRUE(file.contains(QLatin1String(key))) << key;
    if (value.typeId() == QMetaType::Bool) {
      EXPECT_EQ(file.value(QLatin1String(key)).toBool(), value.toBool()) << key;
    } else {
      EXPECT_EQ(file.value(QLatin1String(key)).toInt(), value.toInt()) << key;
    }
  }
  // After sorting, the list equals allKeys only when the file holds exactly these fourteen keys.
  keys.sort();
  EXPECT_EQ(file.allKeys(), keys) << "the fourteen keys and nothing else: no data-list window was opened";

  // The restoring window reads the file written above while it is being constructed; it is never
  // shown.
  MainWindow restored;
  MainWindowTestAccess access{restored};
  Ui_MainWindow* ui = access.ui();
  // English before the window is ever shown.
  EXPECT_FALSE(restored.isVisible());
  EXPECT_TRUE(access.languageSwitch()->checked());
  EXPECT_EQ(access.currentLanguage(), QStringLiteral("en_US"));
  EXPECT_EQ(ui->btn_comSwitch->text(), QStringLiteral("Open Device"));
  EXPECT_EQ(restored.windowTitle(), QStringLiteral("JZ Debug Tool"));
  EXPECT_TRUE(ui->sw_btn_rpmRads->checked());
  // The combos hand their values to the serial settings model.
  EXPECT_EQ(ui->comboCom_Baud->currentIndex(), 7);
  // Baud index 7 gives 115200 in the model. Data-bit index 2 gives 7 because the data-bit items
  // run from 5 to 9.
  EXPECT_EQ(SerialValue(access.serialModel(), 1).toInt(), 115200);
  EXPECT_EQ(SerialValue(access.serialModel(), 2).toInt(), 7);
  EXPECT_EQ(ui->comboCom_StopBit->currentIndex(), 2);
  EXPECT_EQ(ui->comboCom_CheckBit->currentIndex(), 2);
  EXPECT_EQ(SerialValue(access.serialModel(), 3).toString(), QStringLiteral("Even"));
  EXPECT_TRUE(ui->sw_btn_RecvDisplay->checked());
  EXPECT_TRUE(ui->sw_btn_ASCIIHex_3->checked());
  EXPECT_TRUE(ui->sw_btn_ASCIIHex->checked());
  EXPECT_TRUE(ui->comInput->hexMode) << "the terminal input's handler ran";
  EXPECT_TRUE(ui->sw_btn_canUart->checked());
  EXPECT_EQ(ui->commStackedWidget->currentWidget(), ui->canPage) << "the link page switched to CAN";
  EXPECT_FALSE(ui->verificationCodeConfirmCheckBox->isChecked());
  EXPECT_TRUE(ui->paramWriteVerifyCheckBox->isChecked());
  EXPECT_TRUE(ui->newProtoCheckBox->isChecked());
  EXPECT_NE(access.protoParser(), nullptr) << "the new-protocol parser was made";
  // Restored after the language: the re-texted form did not put its default back.
  EXPECT_EQ(ui->DebugWaveVisiblePointsEdit->text(), QStringLiteral("12345"));
}

// Indexes outside a combo's items keep the combo's default; the serial settings model never gets an empty
// value. Baud rates have twelve entries (0 to 11), data bits five (5 to 9), parities five.
TEST_F(SettingsTest, AHandEditedFileKeepsComboDefaultsForIndexesOutsideTheItems) {
  struct Case {
    const char* file;
    int baudIndex, dataBitIndex, stopBitIndex, checkBitIndex;
    int baud, dataBits;
    const char* parity;
    const char* points;
  };
  // First file: baud index 12 is past 0 to 11, so the combo keeps default index 10 (921600).
  // Data-bit index 4 is the last item, so it gives 9. Stop-bit index -1 keeps 0. Parity index 5 is
  // past 0 to 4, so it keeps None. A maxPoints of abc shows 0. Second file: a baud of abc reads as
  // index 0, giving 4800. Data-bit index 5 keeps default 3, giving 8. Parity index 4 gives Space,
  // and a maxPoints of -7 is shown as written.
  const Case cases[] = {
      {"[comm]\nbaudRateIndex=12\ndataBitIndex=4\nstopBitIndex=-1\ncheckBitIndex=5\n[plot]\nmaxPoints=abc\n",
       10, 4, 0, 0, 921600, 9, "None", "0"},
      {"[comm]\nbaudRateIndex=abc\ndataBitIndex=5\nstopBitIndex=3\ncheckBitIndex=4\n[plot]\nmaxPoints=-7\n",
       0, 3, 0, 4, 4800, 8, "Space", "-7"},
  };
  // The folder is created here because no window has written to it yet, and the file is written by
  // hand.
  QDir().mkpath(QFileInfo(SettingsFile()).absolutePath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    QFile file(SettingsFile());
    // Truncate makes each case's text replace the previous case's file completely.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    file.write(c.file);
    file.close();

    // The window is constructed only after the file is closed, so it reads the complete text.
    MainWindow window;
    MainWindowTestAccess access{window};
    Ui_MainWindow* ui = access.ui();
    EXPECT_EQ(ui->comboCom_Baud->currentIndex(), c.baudIndex);
    EXPECT_EQ(ui->comboCom_DataBit->currentIndex(), c.dataBitIndex);
    EXPECT_EQ(ui->comboCom_StopBit->currentIndex(), c.stopBitIndex);
    EXPECT_EQ(ui->comboCom_CheckBit->currentIndex(), c.checkBitIndex);
    EXPECT_EQ(SerialValue(access.serialModel(), 1).toInt(), c.baud);
    EXPECT_EQ(SerialValue(access.serialModel(), 2).toInt(), c.dataBits);
    EXPECT_EQ(SerialValue(access.serialModel(), 3).toString(), QLatin1String(c.parity));
    // Column 4 reads 1.0 in both cases, and the stop-bit combo stays at index 0 in both.
    EXPECT_DOUBLE_EQ(SerialValue(access.serialModel(), 4).toDouble(), 1.0);
    EXPECT_EQ(ui->DebugWaveVisiblePointsEdit->text(), QLatin1String(c.points));
    // Keys the file does not hold keep their defaults.
    EXPECT_TRUE(ui->verificationCodeConfirmCheckBox->isChecked());
    // The files have no config section, so the language stays at its default.
    EXPECT_FALSE(access.languageSwitch()->checked());
  }
}

// Text that parses as a whole 32-bit integer is saved as that number. "12.5" is not whole,
// 99999999999 is larger than 2147483647, and an empty field has no number, so each of these is
// saved as 0.
TEST_F(SettingsTest, VisiblePointsThatAreNotAWholeNumberOf32BitsAreSavedAsZero) {
  const std::pair<const char*, int> cases[] = {
      {"12345", 12345}, {"-5", -5}, {"abc", 0}, {"12.5", 0}, {"99999999999", 0}, {"", 0}};
  for (const auto& [typed, saved] : cases) {
    SCOPED_TRACE(typed);
    {
      MainWindow window;
      MainWindowTestAccess access{window};
      // setText on a window that is never shown is still saved by close().
      access.ui()->DebugWaveVisiblePointsEdit->setText(QString::fromLatin1(typed));
      EXPECT_TRUE(window.close());
    }
    // The file is opened only after the window is destroyed, so each iteration reads the value
    // that this case wrote.
    QSettings file(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("plot/maxPoints")).toString(), QString::number(saved));
  }
}

// The window must be shown and active so that the F3 window shortcut answers the key click. F3
// opens only the UART panel.
TEST_F(SettingsTest, OnlyTheDataListWindowThatWasOpenedSavesItsPresets) {
  {
    MainWindow window;
    ShowActive(window);
    QTest::keyClick(&window, Qt::Key_F3);
    MainWindowTestAccess access{window};
    ASSERT_NE(access.uartDataListWidget(), nullptr);
    ASSERT_EQ(access.canDataListWidget(), nullptr);
    EXPECT_TRUE(window.close());
  }
  QSettings file(SettingsFile(), QSettings::IniFormat);
  // The opened UART panel writes its presets under the UartDataListSend group. The CAN panel was
  // never made, so no key may start with CanDataList.
  EXPECT_TRUE(file.contains(QStringLiteral("UartDataListSend/loopCount")));
  EXPECT_TRUE(file.contains(QStringLiteral("UartDataListSend/defaultIntervalMs")));
  for (const QString& key : file.allKeys()) {
    EXPECT_FALSE(key.startsWith(QLatin1String("CanDataList"))) << key.toStdString();
  }
}

}  // namespace
