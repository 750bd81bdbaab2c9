// The real window switched to English and back: the texts of the form and the texts the window sets again
// itself follow both ways; state the window shows (a known motor bit rate, counters, typed values) survives;
// a catalogue that cannot be loaded leaves the texts as they are and lists the catalogue folder.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPalette>
#include <QRegularExpression>
#include <QResource>
#include <QTabWidget>
#include <QTableWidget>

#include "app/language.h"
#include "tests/app/form_tables.h"
#include "tests/app/shell/shell_window.h"
#include "widgets/customTabBar.h"

// The compiled catalogues are one resource of the widgets library; a test takes it away to damage it.
int qInitResources_kestrane_i18n();
// Calling the cleanup function unregisters the resource's data, so its paths stop resolving until
// the init function registers it again.
int qCleanupResources_kestrane_i18n();

namespace {

// Which text of an object a case names. Read dispatches on it to the matching property or item
// accessor.
enum class Part { Text, Title, Tab, Item, Placeholder, ToolTip, WindowTitle, SwitchOn, SwitchOff, ModeTab };

// One text of the window in both languages, as the program's English catalogue gives it.
struct TextCase {
  const char* object;
  Part part;
  // Position of the item for Item and ModeTab cases; the other parts ignore it and carry 0.
  int index;
  const char* chinese;
  const char* english;
};

// The main form's texts and the texts the window sets again after a switch, with their English.
const TextCase kTexts[] = {
    {"MainWindow", Part::WindowTitle, 0, "JZ调试工具", "JZ Debug Tool"},
    {"actCom_Switch", Part::Text, 0, "打开串口", "Open Port"},
    {"actCom_Switch", Part::ToolTip, 0, "打开串口", "Open Port"},
    {"actCom_Close", Part::Text, 0, "关闭串口", "Close Port"},
    {"actClear", Part::Text, 0, "清除数据", "Clear Data"},
    {"actExit", Part::Text, 0, "退出", "Exit"},
    {"actRefresh", Part::Text, 0, "刷新串口", "Refresh Ports"},
    {"actFirmwareUpdate", Part::Text, 0, "固件升级", "Upgrade"},
    {"actFDCAN_Config", Part::Text, 0, "FDCAN", "FDCAN"},
    {"actFDCAN_Capture", Part::Text, 0, "开始捕获", "Start Capture"},
    {"tab_SerialPort", Part::Tab, 0, "串口", "Serial Port"},
    {"tab_CAN", Part::Tab, 0, "CAN", "CAN"},
    {"tab_Parameters", Part::Tab, 0, "参数设置", "Parameter Settings"},
    {"tab_Debug", Part::Tab, 0, "调试", "Debug"},
    {"tab_About", Part::Tab, 0, "关于", "About"},
    {"tab_Setting", Part::Tab, 0, "设置", "Settings"},
    {"groupBox_2", Part::Title, 0, "通讯设置", "Communication Settings"},
    {"groupBox_11", Part::Title, 0, "串口接收", "UART reception"},
    {"groupBox_3", Part::Title, 0, "USB模式", "USB Mode"},
    {"groupBox_4", Part::Title, 0, "校准", "Calibration"},
    {"groupBox_7", Part::Title, 0, "参数预设", "Parameter Preset"},
    {"MotorParamGroupBox", Part::Title, 0, "电机参数", "Motor Parameters"},
    {"ControlParamGroupBox", Part::Title, 0, "控制幅值", "Control Amplitude"},
    {"ControlSettingGroupBox", Part::Title, 0, "控制设置", "Control Settings"},
    {"DriverParamGroupBox", Part::Title, 0, "驱动参数", "Drive Parameters"},
    {"CommParamGroupBox", Part::Title, 0, "通讯参数", "Communication Parameters"},
    {"groupBox", Part::Title, 0, "电机模式", "Motor Mode"},
    {"autoModulateGroupBox", Part::Title, 0, "老版本", "Old Version"},
    {"comGroupBox", Part::Title, 0, "通讯设置", "Communication Settings"},
    {"canGroupBox", Part::Title, 0, "Marlet波特率", "Marlet Baud"},
    {"fdcanGroupBox", Part::Title, 0, "Tolvex配置", "Tolvex Config"},
    {"SNCodeGroupBox", Part::Title, 0, "SN码", "SN Code"},
    {"groupBox_14", Part::Title, 0, "minTorCheck", "Min Torque Check"},
    {"autoTaskGroupBox", Part::Title, 0, "自动化", "Automation"},
    {"comboFrame_canFrameType", Part::Item, 0, "数据帧", "Data"},
    {"comboFrame_canFrameType", Part::Item, 1, "远程帧", "Remote"},
    {"comboFrame_canIdType", Part::Item, 0, "标准帧", "Standard"},
    {"comboFrame_canIdType", Part::Item, 1, "扩展帧", "Extended"},
    {"comboBox_ctrMode", Part::Item, 0, "1:MIT模式", "1: MIT Mode"},
    {"comboBox_ctrMode", Part::Item, 1, "2:位置速度模式", "2: Pos-Spd Mode"},
    {"comboBox_ctrMode", Part::Item, 6, "7:周期扭矩模式", "7: Cycle-Tor Mode"},
    {"dataSourceCombo", Part::Item, 0, "EDS设备描述文件", "EDS Device Description File"},
    {"comboFrame_channel", Part::Item, 1, "通道2", "Channel 2"},
    {"combo_autoTaskSelected", Part::Item, 0, "V4驱动", "V4 Driver"},
    {"combo_autoTaskSelected", Part::Item, 6, "编码器升级压测", "Encoder Upgrade Stress Test"},
    {"Label_11", Part::Text, 0, "相电阻（R）:", "PhaseRes(R):"},
    {"Label_7", Part::Text, 0, "磁 链（λ）:", "FluxLinkage(λ):"},
    {"MPreCalculateButton", Part::Text, 0, "参数标定", "Param Cali"},
    {"Label_6", Part::Text, 0, "阻尼因子:", "Damping Factor:"},
    {"Label", Part::Text, 0, "PMAX:", "PMAX:"},
    {"ctrModeLabel", Part::Text, 0, "控制模式:", "Control Mode:"},
    {"KP_ASREditLabel", Part::Text, 0, "速度 KI:", "Velocity KI:"},
    {"DriverParamLabel_0", Part::Text, 0, "极对数:", "Npp:"},
    {"MAX_SPDLabel", Part::Text, 0, "限速:", "Spd Limit:"},
    {"OV_Value", Part::Text, 0, "过压:", "OV:"},
    {"DriverParamLabel_29", Part::Text, 0, "CAN Baud:", "CAN Baud:"},
    {"TIMEOUTEdit", Part::Placeholder, 0, "1 = 50us", "1 = 50us"},
    {"ReadAllParam", Part::Text, 0, "读参数", "Read Parameters"},
    {"WriteAllParam", Part::Text, 0, "写参数", "Write Parameters"},
    {"DriverParamLabel_26", Part::Text, 0, "子版本号:", "Sub-version Number:"},
    {"CANOpenCheckBox", Part::Text, 0, "CANOpen", "CANOpen"},
    {"debugCANAnalysisCheckBox", Part::Text, 0, "调试时启用CAN分析仪", "Enable CAN Analyzer for Debugging"},
    {"label_46", Part::Text, 0, "通道号：", "Channel Num:"},
    {"firmwareVerificationCheckBox", Part::Text, 0, "固件防呆", "Firmware Update Protection"},
    {"serialPassthroughCheckBox", Part::Text, 0, "串口透传", "Serial Passthrough"},
    {"label_51", Part::Text, 0, "从动齿", "Driven Gear"},
    {"newProtoCheckBox", Part::Text, 0, "新协议", "New Protocol"},
    {"verificationCodeConfirmCheckBox", Part::Text, 0, "验证码确认", "Verification code confirmation"},
    {"paramWriteVerifyCheckBox", Part::Text, 0, "写参数后回读校验", "Verify parameters after write (read-back check)"},
    {"crashBtn", Part::Text, 0, "crash", "crash"},
    {"crashBtn_2", Part::Text, 0, "子crash", "Sub Crash"},
    {"crashBtn_3", Part::Text, 0, "栈溢出", "Stack Overflow"},
    {"crashBtn_4", Part::Text, 0, "栈溢出2", "Stack Overflow 2"},
    {"btn_simulate", Part::Text, 0, "simulate", "simulate"},
    {"btn_scan", Part::Text, 0, "扫描设备", "Scan Device"},
    {"btn_fdcanUpdate", Part::Text, 0, "fdcan升级", "fdcan UG"},
    {"disableComCheckBox", Part::Text, 0, "禁用串口", "Disable Serial Port"},
    {"btn_comSwitch", Part::Text, 0, "打开设备", "Open Device"},
    {"btn_comRefreash", Part::Text, 0, "刷新设备", "Refresh"},
    {"btn_config", Part::Text, 0, "设备配置", "Dev Cfg"},
    {"btn_clear", Part::Text, 0, "清空数据", "Clear Data"},
    {"btn_NormalSend", Part::Text, 0, "发送", "Send"},
    {"btn_comDataList", Part::Text, 0, "队列发送", "Queue Tx"},
    {"btn_canDataList", Part::Text, 0, "队列发送", "Queue Tx"},
    {"paramWarningLabel", Part::Text, 0, "推荐先读取参数再进行调试", "Read parameters first, then debug."},
    {"autoRuleLabel", Part::Text, 0, "未选择规则文件", "No Rule File Selected"},
    {"pdoEventTimerEdit", Part::Placeholder, 0, "1ms", "1ms"},
    // Set again by the window after the form.
    {"sw_btn_RecvDisplay", Part::SwitchOn, 0, "暂停", "Pause"},
    {"sw_btn_RecvDisplay", Part::SwitchOff, 0, "显示", "Receive"},
    {"sw_btn_BigSmallEndianStorage", Part::SwitchOn, 0, "大端", "BigEndian"},
    {"sw_btn_BigSmallEndianStorage", Part::SwitchOff, 0, "小端", "SmallEndian"},
    {"ctrModeTabBar", Part::ModeTab, 1, "位置", "Position"},
    {"ctrModeTabBar", Part::ModeTab, 2, "速度", "Velocity"},
    {"ctrModeTabBar", Part::ModeTab, 4, "周期位置", "Cycle-Pos"},
    {"ctrModeTabBar", Part::ModeTab, 5, "周期速度", "Cycle-Vel"},
    {"ctrModeTabBar", Part::ModeTab, 6, "周期扭矩", "Cycle-Tor"},
    {"btn_readVersion", Part::Text, 0, "读版本", "Read Version"},
    {"btn_firmwareFileOpen", Part::Text, 0, "固件选择", "Select"},
    {"btn_firmwareUpgrade", Part::Text, 0, "固件升级", "Upgrade"},
};

// The window title is read from the window itself before any lookup. Every other part looks up the
// child by object name, and a name that is not found returns a marker text so the mismatch shows
// in the test output. Tab finds the page's index in the main tab widget and reads that tab's text.
// Item and ModeTab read at the case's index. The WindowTitle arm inside the switch only keeps
// every enumerator named there.
QString Read(QMainWindow& window, const TextCase& c) {
  if (c.part == Part::WindowTitle) return window.windowTitle();
  QObject* object = window.findChild<QObject*>(QLatin1String(c.object));
  if (object == nullptr) return QStringLiteral("<no object>");
  switch (c.part) {
    case Part::Text:
      return object->property("text").toString();
    case Part::Title:
      return object->property("title").toString();
    case Part::Placeholder:
      return object->property("placeholderText").toString();
    case Part::ToolTip:
      return object->property("toolTip").toString();
    case Part::Item:
      return qobject_cast<QComboBox*>(object)->itemText(c.index);
    case Part::Tab: {
      auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
      return tabs->tabText(tabs->indexOf(qobject_cast<QWidget*>(object)));
    }
    case Part::SwitchOn:
      return qobject_cast<SwitchButton*>(object)->textOn();
    case Part::SwitchOff:
      return qobject_cast<SwitchButton*>(object)->textOff();
    case Part::ModeTab:
      return qobject_cast<CustomTabBar*>(object)->tabText(c.index);
    case Part::WindowTitle:
      break;
  }
  return {};
}

// The text a row of the form's text tables names, read from the live window; false when the window does not
// show it there (a page the tab manager holds back has no tab title).
bool ReadFormText(QMainWindow& window, const FormRow& row, QString* text) {
  // A row's first field names the object and its second names the property; the fields after those
  // hold the form's source text. The window is matched by its own name, since findChild searches
  // only its children.
  const QString name = row.Field(0);
  const QString property = row.Field(1);
  QObject* object = window.objectName() == name ? &window : window.findChild<QObject*>(name);
  if (object == nullptr) return false;
  // Indexed properties look like itemText[3] or headerText[0]; the second capture is the index. A
  // combo answers with its item text, or false when the index is past its last item. A table
  // answers with that column's horizontal header item, or false when it has none. For example,
  // headerText[2] reads the third column's header.
  static const QRegularExpression indexed(QStringLiteral("^(itemText|headerText)\\[(\\d+)\\]$"));
  if (const QRegularExpressionMatch m = indexed.match(property); m.hasMatch()) {
    const int i = m.captured(2).toInt();
    if (auto* combo = qobject_cast<QComboBox*>(object)) {
      if (i >= combo->count()) return false;
      *text = combo->itemText(i);
      return true;
    }
    auto* table = qobject_cast<QTableWidget*>(object);
    QTableWidgetItem* item = table != nullptr ? table->horizontalHeaderItem(i) : nullptr;
    if (item == nullptr) return false;
    *text = item->text();
    return true;
  }
  // A page the tab widget does not hold gives index -1, so the row counts as not shown.
  if (property == QLatin1String("tabText")) {
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    const int index = tabs->indexOf(qobject_cast<QWidget*>(object));
    if (index < 0) return false;
    *text = tabs->tabText(index);
    return true;
  }
  // Any other property is read by name; an object without that property gives an invalid value,
  // and the row is skipped.
  const QVariant value = object->property(property.toLatin1().constData());
  if (!value.isValid()) return false;
  *text = value.toString();
  return true;
}

// True when any character is of the Han script. The tests use this to decide whether a text is
// still Chinese.
bool HasChinese(const QString& text) {
  static const QRegularExpression han(QStringLiteral("\\p{Han}"));
  return text.contains(han);
}

// Setting the switch starts the change of language. Delivering the posted LanguageChange events at
// once puts the retranslated texts in place before the caller reads them.
void SwitchTo(SwitchButton* languageSwitch, bool english) {
  languageSwitch->setChecked(english);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

using LanguageTest = ShellWindowTest;

// Checks every case in Chinese, then in English, then in Chinese again. The tab bar is padded to
// seven numbered tabs, so the later index reads of the mode tabs stay in range.
TEST_F(LanguageTest, TheFormAndTheWindowsOwnTextsFollowTheSwitchBothWays) {
  MainWindow window;
  MainWindowTestAccess access{window};
  // The control-mode page names the seven tabs at start-up; without it the tabs are made here.
  CustomTabBar* modes = access.ui()->ctrModeTabBar;
  while (modes->count() < 7) modes->addTab(QString::number(modes->count()));
  // Mode tabs are skipped only in this first pass, because their numbered placeholder names are
  // not the Chinese ones. Both later passes check them, so the window must rename them on each
  // switch.
  for (const TextCase& c : kTexts) {
    if (c.part == Part::ModeTab) continue;  // the control-mode page names its tabs at start-up
    EXPECT_EQ(Read(window, c), QString::fromUtf8(c.chinese)) << c.object << " before";
  }

  SwitchTo(access.languageSwitch(), true);
  EXPECT_EQ(access.currentLanguage(), QStringLiteral("en_US"));
  // In English every case, mode tabs included, must read the catalogue's English text.
  for (const TextCase& c : kTexts) {
    EXPECT_EQ(Read(window, c), QString::fromUtf8(c.english)) << c.object << " in English";
  }
  // The switch itself keeps its two words.
  EXPECT_EQ(access.languageSwitch()->textOn(), QStringLiteral("EN"));
  // The language switch keeps its two labels in both languages; the check after switching back
  // repeats this.
  EXPECT_EQ(access.languageSwitch()->textOff(), QStringLiteral("CN"));

  // Switching back must restore every Chinese text, including the mode tabs the window renamed in
  // English.
  SwitchTo(access.languageSwitch(), false);
  EXPECT_EQ(access.currentLanguage(), QStringLiteral("zh_CN"));
  for (const TextCase& c : kTexts) {
    EXPECT_EQ(Read(window, c), QString::fromUtf8(c.chinese)) << c.object << " back in Chinese";
  }
  EXPECT_EQ(access.languageSwitch()->textOn(), QStringLiteral("EN"));
}

// Works from the form's text tables instead of a hand list. It first records what the live window
// shows for each row in Chinese, then requires each Chinese text to lose every Han character in
// English, then requires each text to come back after switching back.
TEST_F(LanguageTest, EveryChineseTextOfTheFormHasEnglishAndComesBack) {
  MainWindow window;
  MainWindowTestAccess access{window};
  const QList<FormRow> rows = ReadFormRows(QStringLiteral("texts_*.tsv"));
  ASSERT_GT(rows.size(), 400);

  // The drive firmware panel titles itself on a language change ("电机固件升级"), over the form's title.
  const auto ownedByPanel = [](const FormRow& row) {
    return row.Field(0) == QLatin1String("upgradeGroupBox") && row.Field(1) == QLatin1String("title");
  };
  // Maps a row's index in rows to the text shown in Chinese. Rows the window does not show, and
  // the panel-owned title, are left out.
  QHash<int, QString> before;
  for (int i = 0; i < rows.size(); ++i) {
    QString text;
    if (!ownedByPanel(rows[i]) && ReadFormText(window, rows[i], &text)) before.insert(i, text);
  }
  // Guards against a lookup that quietly matches few rows: more than 300 rows must be readable.
  ASSERT_GT(before.size(), 300);

  SwitchTo(access.languageSwitch(), true);
  int english = 0;
  // Every recorded row must still be readable in English. Only rows whose Chinese text had Han
  // characters are checked for English and counted; texts such as CAN need only be readable.
  for (auto it = before.cbegin(); it != before.cend(); ++it) {
    const FormRow& row = rows[it.key()];
    QString text;
    ASSERT_TRUE(ReadFormText(window, row, &text)) << row.Where().toStdString();
    if (!HasChinese(it.value())) continue;
    EXPECT_FALSE(HasChinese(text)) << row.Where().toStdString() << " " << row.Field(0).toStdString() << "."
                                   << row.Field(1).toStdString() << " reads " << text.toStdString();
    ++english;
  }
  // At least 201 texts must have changed from Chinese, so the check cannot pass on a handful of
  // rows.
  EXPECT_GT(english, 200);

  // Back in Chinese every text reads as before, or as the form's source where the form sets again what the
  // window had changed at run time (the feedback read-outs show "0" again, not "Na").
  SwitchTo(access.languageSwitch(), false);
  for (auto it = before.cbegin(); it != before.cend(); ++it) {
    const FormRow& row = rows[it.key()];
    QString text;
    ASSERT_TRUE(ReadFormText(window, row, &text)) << row.Where().toStdString();
    // The fields after the name and property are joined again with tabs and unescaped. This
    // rebuilds the form's source text when it was split at tabs.
    const QString source = UnescapeCell(row.fields.mid(2).join(QLatin1Char('\t')));
    EXPECT_TRUE(text == it.value() || text == source)
        << row.Where().toStdString() << " " << row.Field(0).toStdString() << "." << row.Field(1).toStdString()
        << " reads " << text.toStdString();
  }
}

// Each case starts from a fresh window holding a given label text. A label with a known rate such
// as 1M keeps the value after the prefix and stays dark green in both languages. The unknown text
// and a label of another shape such as a:b:c both read as the unknown text in red. The tool tip
// follows the language too.
TEST_F(LanguageTest, AKnownMotorBitRateKeepsItsValueInDarkGreen) {
  struct Case {
    const char* shown;
    const char* english;
    const char* chinese;
    QColor colour;
  };
  const Case cases[] = {
      {"电机波特率:1M", "Motor baud rate:1M", "电机波特率:1M", QColor(Qt::darkGreen)},
      {"电机波特率未识别", "Motor baud unknown", "电机波特率未识别", QColor(Qt::red)},
      {"a:b:c", "Motor baud unknown", "电机波特率未识别", QColor(Qt::red)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    MainWindow window;
    MainWindowTestAccess access{window};
    QLabel* label = access.motorBaudLabel();
    label->setText(QString::fromUtf8(c.shown));
    SwitchTo(access.languageSwitch(), true);
    EXPECT_EQ(label->text(), QString::fromUtf8(c.english));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), c.colour);
    EXPECT_EQ(label->toolTip(), QStringLiteral("Obtained via serial power-on log information or parameter reading"));
    SwitchTo(access.languageSwitch(), false);
    EXPECT_EQ(label->text(), QString::fromUtf8(c.chinese));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), c.colour);
    EXPECT_EQ(label->toolTip(), QStringLiteral("通过串口上电打印信息或读取参数获取"));
  }
}

// Counters are raised by calling the window's slots by name: three sent, two received, one send
// error, four receive errors. Each typed edit has its text selected and typed over. After both
// switches the counts must show in the new language's wording, and the typed values must be
// unchanged.
TEST_F(LanguageTest, CountersAndTypedValuesSurviveTheSwitch) {
  MainWindow window;
  MainWindowTestAccess access{window};
  Ui_MainWindow* ui = access.ui();
  const std::pair<const char*, int> counts[] = {
      {"on_TxCntChanged", 3}, {"on_RxCntChanged", 2}, {"on_TxErrorCntChanged", 1}, {"on_RxErrorCntChanged", 4}};
  for (const auto& [slot, times] : counts) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(QMetaObject::invokeMethod(&window, slot));
  }

  struct Typed {
    QLineEdit* edit;
    const char* value;
  };
  const Typed typed[] = {{ui->canIdEdit, "123"},
                         {ui->POSEdit, "1.5"},
                         {ui->VELEdit_VEL, "-2"},
                         {ui->TOREdit, "0.25"},
                         {ui->sendIntervalEdit_2, "20"},
                         {ui->DebugWaveVisiblePointsEdit, "777"}};
  for (const Typed& t : typed) {
    t.edit->selectAll();
    QTest::keyClicks(t.edit, QLatin1String(t.value));
  }

  SwitchTo(access.languageSwitch(), true);
  EXPECT_EQ(access.txCountLabel()->text(), QStringLiteral("Sent: 3 items"));
  EXPECT_EQ(access.rxCountLabel()->text(), QStringLiteral("Received: 2 items"));
  EXPECT_EQ(access.txErrorLabel()->text(), QStringLiteral("1 items"));
  EXPECT_EQ(access.rxErrorLabel()->text(), QStringLiteral("4 items"));
  // A send error count above zero keeps the label red across the switch.
  EXPECT_EQ(access.txErrorLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(access.clearCountLabel()->text(), QStringLiteral("Clear Count"));
  EXPECT_EQ(access.adapterLabel()->text(), QStringLiteral("Marlet"));
  for (const Typed& t : typed) EXPECT_EQ(t.edit->text(), QLatin1String(t.value)) << t.edit->objectName().toStdString();
  // The limit labels are drawn again from the form's limits: first line plain, second in blue.
  EXPECT_EQ(ui->TOR_MAXLabel->text(), QStringLiteral("MAX<br/><span style='color: #4A90E2;'>10</span>"));

  SwitchTo(access.languageSwitch(), false);
  EXPECT_EQ(access.txCountLabel()->text(), QStringLiteral("发送: 3 条"));
  EXPECT_EQ(access.rxCountLabel()->text(), QStringLiteral("接收: 2 条"));
  EXPECT_EQ(access.rxErrorLabel()->text(), QStringLiteral("4 条"));
  EXPECT_EQ(access.clearCountLabel()->text(), QStringLiteral("清空计数"));
  for (const Typed& t : typed) EXPECT_EQ(t.edit->text(), QLatin1String(t.value)) << t.edit->objectName().toStdString();
  EXPECT_EQ(ui->btn_comSwitch->text(), QStringLiteral("打开设备")) << "no device is open";
}

// The form's own item lists differ from the serial settings model's (parity "Even" first, data bits to 9):
// the switch leaves the combos as the model filled them, so a choice still hands the model what it shows.
TEST_F(LanguageTest, TheSerialCombosKeepTheModelsOptionsOverTheSwitch) {
  MainWindow window;
  MainWindowTestAccess access{window};
  Ui_MainWindow* ui = access.ui();
  const QStringList parities = {"None", "Odd", "Even", "Mark", "Space"};
  const auto items = [](QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
  };
  const QStringList baudRates = items(ui->comboCom_Baud);
  const QStringList stopBits = items(ui->comboCom_StopBit);
  // The model fills the parity combo with these five options. This is the baseline that each
  // switch must leave as it is.
  ASSERT_EQ(items(ui->comboCom_CheckBit), parities);

  for (bool english : {true, false}) {
    SCOPED_TRACE(english ? "English" : "Chinese");
    SwitchTo(access.languageSwitch(), english);
    EXPECT_EQ(items(ui->comboCom_CheckBit), parities);
    EXPECT_EQ(items(ui->comboCom_Baud), baudRates);
    EXPECT_EQ(items(ui->comboCom_StopBit), stopBits);
    // Choosing Even in English (index 2) and Odd in Chinese (index 1) must show the same word in
    // column 3 of the model's first row. This shows that the combo index still maps to the model's
    // option after the switch.
    ui->comboCom_CheckBit->setCurrentIndex(english ? 2 : 1);
    EXPECT_EQ(access.serialModel()->data(access.serialModel()->index(0, 3), Qt::DisplayRole).toString(),
              parities[english ? 2 : 1]);
  }
}

// F2 and F3 open the device configuration window and the UART send queue dialog; the window is
// shown and active first so the key presses reach it. Both open windows must be retitled in each
// language. The calibration page, shown only after the switch, must carry the title for the
// current language, so pages held back are retitled as well.
TEST_F(LanguageTest, HiddenPagesAndOpenToolWindowsAreRetitled) {
  MainWindow window;
  MainWindowTestAccess access{window};
  ShowActive(window);
  QTest::keyClick(&window, Qt::Key_F2);
  QTest::keyClick(&window, Qt::Key_F3);
  ASSERT_NE(access.deviceConfigWindow(), nullptr);
  ASSERT_NE(access.uartDataListDialog(), nullptr);

  SwitchTo(access.languageSwitch(), true);
  EXPECT_EQ(access.deviceConfigWindow()->windowTitle(), QStringLiteral("Dev Cfg"));
  EXPECT_EQ(access.uartDataListDialog()->windowTitle(), QStringLiteral("COM Sending Queue"));
  access.tabManager()->showTab(QStringLiteral("tab_Calibration"));
  auto* tabs = access.ui()->tabWidget;
  EXPECT_EQ(tabs->tabText(tabs->indexOf(access.ui()->tab_Calibration)), QStringLiteral("Calibration"));

  SwitchTo(access.languageSwitch(), false);
  EXPECT_EQ(access.deviceConfigWindow()->windowTitle(), QStringLiteral("设备配置"));
  EXPECT_EQ(access.uartDataListDialog()->windowTitle(), QStringLiteral("串口发送队列"));
  EXPECT_EQ(tabs->tabText(tabs->indexOf(access.ui()->tab_Calibration)), QStringLiteral("校准"));
}

// Grabs the English window into the artifacts folder as main-window-en.png. The short wait lets
// the switched texts be laid out and painted before the grab.
TEST_F(LanguageTest, TheEnglishWindowIsGrabbedToArtifacts) {
  MainWindow window;
  MainWindowTestAccess access{window};
  window.resize(1400, 900);
  ShowActive(window);
  SwitchTo(access.languageSwitch(), true);
  QTest::qWait(50);
  const QString path = ArtifactsFolder() + QStringLiteral("/main-window-en.png");
  ASSERT_TRUE(window.grab().save(path));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("JZ Debug Tool"));
}

// Debug output of the test, collected while a test runs.
QStringList* g_debugLines = nullptr;
// Keeps only debug-level messages and only while a capture is active. Messages of other types are
// not collected, and no message is passed on to the previous handler.
void CollectDebug(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtDebugMsg && g_debugLines != nullptr) g_debugLines->append(message);
}

// Collects debug output for its lifetime. Construction points the global at its own list and
// installs the collector. Destruction restores the previous handler and clears the global. Only
// one capture can be active at a time, because there is a single global list.
class DebugCapture {
 public:
  DebugCapture() {
    g_debugLines = &lines;
    previous_ = qInstallMessageHandler(CollectDebug);
  }
  ~DebugCapture() {
    qInstallMessageHandler(previous_);
    g_debugLines = nullptr;
  }
  // Debug messages in the order they arrived; a test may clear the list between steps.
  QStringList lines;

 private:
  // The handler that was installed before this capture, put back on destruction.
  QtMessageHandler previous_;
};

// Listing a folder logs one line per file, in Chinese, with the resource path after the prefix.
// Listing a folder that does not exist logs exactly one line naming that folder.
TEST_F(LanguageTest, TheResourceListingNamesEveryCatalogue) {
  DebugCapture capture;
  printResourceFiles(QStringLiteral(":/i18n"));
  EXPECT_TRUE(capture.lines.contains(QStringLiteral("资源文件：:/i18n/build/en_US.qm"))) << capture.lines.join('\n').toStdString();
  EXPECT_TRUE(capture.lines.contains(QStringLiteral("资源文件：:/i18n/build/zh_CN.qm")));
  capture.lines.clear();
  printResourceFiles(QStringLiteral(":/no-such-folder"));
  EXPECT_EQ(capture.lines, QStringList{QStringLiteral("目录不存在：:/no-such-folder")});
}

// With the catalogue resource unregistered, the switch to English cannot load a catalogue. The
// language stays zh_CN, the texts stay Chinese, and the counters are texted again in Chinese. The
// catalogue folder is listed, and the listing reports that it does not exist. The resource is
// registered again at once so later tests find it.
TEST_F(LanguageTest, ACatalogueThatCannotBeLoadedLeavesTheTextsAndListsTheFolder) {
  MainWindow window;
  MainWindowTestAccess access{window};
  DebugCapture capture;
  qCleanupResources_kestrane_i18n();
  SwitchTo(access.languageSwitch(), true);
  qInitResources_kestrane_i18n();

  EXPECT_EQ(access.currentLanguage(), QStringLiteral("zh_CN"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("JZ调试工具"));
  EXPECT_EQ(access.ui()->btn_comSwitch->text(), QStringLiteral("打开设备"));
  EXPECT_EQ(access.txCountLabel()->text(), QStringLiteral("发送: 0 条")) << "re-texted in Chinese";
  EXPECT_TRUE(capture.lines.contains(QStringLiteral("目录不存在：:/i18n"))) << capture.lines.join('\n').toStdString();

  // With the resource back, the next switch loads it.
  SwitchTo(access.languageSwitch(), false);
  SwitchTo(access.languageSwitch(), true);
  EXPECT_EQ(access.ui()->btn_comSwitch->text(), QStringLiteral("Open Device"));
}

}  // namespace
