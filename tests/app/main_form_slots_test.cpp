// The form binds the window's slots by name (connectSlotsByName). The real window declares every one of the 96
// slots listed in tests/app/form_data/slots_*.txt, its form binds each exactly once, and it has no other slot
// the form would bind. Emitting the signals needs a window that only counts (the real slots start tasks,
// open files and crash on purpose): there each object's signal, emitted once, runs its slot exactly once and
// nothing else, and the objects the window connects in code stay unconnected.
#include <QGenericArgument>
#include <QHash>
#include <QMainWindow>
#include <QMetaMethod>

#include <gtest/gtest.h>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "tests/app/form_tables.h"
#include "tests/app/window_home.h"
#include "widgets/switchbutton.h"

namespace {

// A window whose private slots carry the form's slot names and do nothing but record themselves.
// Running setupUi on it lets connectSlotsByName bind them, so a test can see exactly which slots
// one emission reached.
class SlotCountingWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Calls per slot, keyed by the bare function name that __func__ gives, such as
  // "on_btn_CANSend_clicked" without the argument list. The emission test builds the same key by
  // cutting the signature at its '('.
  QHash<QString, int> calls;
  // Sum of every count in calls. Comparing it before and after one emission shows whether any
  // other slot ran as well.
  int total = 0;

 private:
  // QHash::operator[] inserts a zero for a slot seen for the first time, so the first call leaves
  // its entry at 1 and total moves in step.
  void Count(const char* slot) {
    ++calls[QString::fromLatin1(slot)];
    ++total;
  }

 private slots:
  // CAN
  void on_ExportAnaysis_clicked() { Count(__func__); }
  void on_ChannelOccupancyRate_clicked() { Count(__func__); }
  void on_canDataLenEdit_textChanged(const QString&) { Count(__func__); }
  void on_fdcanDataLenEdit_textChanged(const QString&) { Count(__func__); }
  // Takes the checked flag, so only a clicked signal with a bool argument can feed it. EmitOnce
  // then passes a default-built false.
  void on_idAcc_clicked(bool) { Count(__func__); }
  void on_comboFrame_canIdType_currentIndexChanged(int) { Count(__func__); }
  void on_btn_CANStop_clicked() { Count(__func__); }
  void on_btn_CANSend_clicked() { Count(__func__); }
  // CANOpen
  void on_btn_NMT_PREOP_clicked() { Count(__func__); }
  void on_btn_NMT_STOP_clicked() { Count(__func__); }
  void on_btn_NMT_COMMRE_clicked() { Count(__func__); }
  void on_btn_NMT_OP_clicked() { Count(__func__); }
  void on_btn_CANOpenSDORead_clicked() { Count(__func__); }
  void on_btn_CANOpenSDOWrite_clicked() { Count(__func__); }
  // Takes no argument. checkConnectArgs accepts a slot with fewer arguments than the signal, so
  // any textChanged of this object fits, and MatchingSignal takes the first one in method order.
  void on_sdoTxDataEdit_textChanged() { Count(__func__); }
  void on_sdoTxDLCEdit_textChanged(const QString&) { Count(__func__); }
  void on_btn_CANOpenSend_clicked() { Count(__func__); }
  void on_sdoDLCEdit_textChanged(const QString&) { Count(__func__); }
  void on_sdoNodeIDEdit_editingFinished() { Count(__func__); }
  // Debug
  void on_DebugWaveVisiblePointsEdit_editingFinished() { Count(__func__); }
  void on_DebugWaveFullHistoryBtn_clicked() { Count(__func__); }
  void on_canidEdit_2_textEdited(const QString&) { Count(__func__); }
  void on_btn_motorModeExit_clicked() { Count(__func__); }
  void on_btn_motorMode_clicked() { Count(__func__); }
  void on_btn_saveGroundZero_clicked() { Count(__func__); }
  void on_VELEdit_POS_editingFinished() { Count(__func__); }
  void on_VELEdit_VEL_editingFinished() { Count(__func__); }
  void on_VELEdit_PERI_POS_editingFinished() { Count(__func__); }
  void on_VELEdit_PERI_editingFinished() { Count(__func__); }
  void on_btn_canDebugClear_clicked() { Count(__func__); }
  void on_btn_canDebugUpdate_clicked() { Count(__func__); }
  void on_btn_canDebugSend_clicked() { Count(__func__); }
  void on_sendIntervalEdit_2_editingFinished() { Count(__func__); }
  // HarmonicAnalysis
  void on_btn_HarmonicAnalysis_clicked() { Count(__func__); }
  // Hidden
  void on_btn_BaudSet_clicked() { Count(__func__); }
  void on_ReadSNCodeBtn_clicked() { Count(__func__); }
  void on_WriteSNCodeBtn_clicked() { Count(__func__); }
  void on_minTorCheckBtn_clicked() { Count(__func__); }
  void on_minTorCheckEdit_textChanged(const QString&) { Count(__func__); }
  void on_maxTorCheckEdit_textChanged(const QString&) { Count(__func__); }
  void on_torCheckStepEdit_textChanged(const QString&) { Count(__func__); }
  void on_torCheckIntervalEdit_textChanged(const QString&) { Count(__func__); }
  void on_autoRuleSelectBtn_clicked() { Count(__func__); }
  void on_startBtn_clicked() { Count(__func__); }
  void on_stopBtn_clicked() { Count(__func__); }
  void on_retryBtn_clicked() { Count(__func__); }
  void on_resetBtn_clicked() { Count(__func__); }
  void on_combo_autoTaskSelected_currentIndexChanged(int) { Count(__func__); }
  void on_comboCom_presetcanid_currentIndexChanged(int) { Count(__func__); }
  void on_autoAngleBtn_clicked() { Count(__func__); }
  void on_btn_ReadID_clicked() { Count(__func__); }
  void on_btn_SetID_clicked() { Count(__func__); }
  void on_comboCom_Port_currentIndexChanged(int) { Count(__func__); }
  // PDOMappipng
  void on_comboCom_indexParameterName_currentIndexChanged(int) { Count(__func__); }
  void on_PDO1CheckBox_stateChanged(int) { Count(__func__); }
  void on_PDO2CheckBox_stateChanged(int) { Count(__func__); }
  void on_PDO3CheckBox_stateChanged(int) { Count(__func__); }
  void on_PDO4CheckBox_stateChanged(int) { Count(__func__); }
  void on_PDOConfigBtn_clicked() { Count(__func__); }
  // Parameters
  void on_MPreCalculateButton_clicked() { Count(__func__); }
  void on_comboBox_ctrMode_currentIndexChanged(int) { Count(__func__); }
  void on_ReadAllParam_clicked() { Count(__func__); }
  void on_WriteAllParam_clicked() { Count(__func__); }
  // SerialPort
  void on_btn_NormalSend_clicked() { Count(__func__); }
  // Setting
  void on_CANOpenCheckBox_stateChanged(int) { Count(__func__); }
  void on_debugCANAnalysisCheckBox_stateChanged(int) { Count(__func__); }
  void on_serialPassthroughCheckBox_stateChanged(int) { Count(__func__); }
  void on_spinBox_N1_valueChanged(int) { Count(__func__); }
  void on_spinBox_N2_valueChanged(int) { Count(__func__); }
  void on_verificationCodeConfirmCheckBox_stateChanged(int) { Count(__func__); }
  // Test
  void on_crashBtn_clicked() { Count(__func__); }
  void on_canDataAnalysisEdit_editingFinished() { Count(__func__); }
  void on_crashBtn_2_clicked() { Count(__func__); }
  void on_crashBtn_3_clicked() { Count(__func__); }
  void on_crashBtn_4_clicked() { Count(__func__); }
  void on_btn_NMT_INIT_clicked() { Count(__func__); }
  void on_btn_CANOpenReadAllParam_clicked() { Count(__func__); }
  void on_btn_CANOpenWriteAllParam_clicked() { Count(__func__); }
  void on_disableComCheckBox_stateChanged(int) { Count(__func__); }
  void on_autoModulateBtn_clicked() { Count(__func__); }
  void on_btn_encoderTest_clicked() { Count(__func__); }
  void on_upgradeDetect_clicked() { Count(__func__); }
  void on_btn_simulate_clicked() { Count(__func__); }
  void on_firmwareVerification_clicked() { Count(__func__); }
  void on_encoderVerification_clicked() { Count(__func__); }
  // window, actions and left column
  void on_comboCom_Device_currentIndexChanged(int) { Count(__func__); }
  void on_btn_comRefreash_clicked() { Count(__func__); }
  void on_btn_comSwitch_clicked() { Count(__func__); }
  void on_canidEdit_textEdited(const QString&) { Count(__func__); }
  void on_btn_calibration_clicked() { Count(__func__); }
  void on_ExportParam_clicked() { Count(__func__); }
  void on_ImportParam_clicked() { Count(__func__); }
  void on_actCom_Switch_triggered() { Count(__func__); }
  void on_actClear_triggered() { Count(__func__); }
  void on_actExit_triggered() { Count(__func__); }
  void on_actFirmwareUpdate_triggered() { Count(__func__); }
};

// "on_<object>_<signal>(<arguments>)": object names may hold underscores, signal names never do.
struct SlotName {
  // The three parts of one normalized slot signature. arguments keeps its parentheses, for example
  // "(QString)".
  QString object, signal, arguments;
};

// Splits at the last underscore before the '(': "on_btn_CANSend_clicked()" has its '(' at 22 and
// its last underscore at 14. So object is the 11 characters from 3, "btn_CANSend", signal is
// "clicked" and arguments is "()". The leading "on_" is assumed, not checked.
SlotName Split(const QString& signature) {
  const qsizetype open = signature.indexOf(QLatin1Char('('));
  const QString name = signature.left(open);
  const qsizetype last = name.lastIndexOf(QLatin1Char('_'));
  return {name.mid(3, last - 3), name.mid(last + 1), signature.mid(open)};
}

// Emits `signal` of `object` once with default-constructed arguments.
bool EmitOnce(QObject* object, const QMetaMethod& signal) {
  // Holds the argument values. The QGenericArguments built below point into these variants, so the
  // list has to live until invoke returns.
  QList<QVariant> values;
  QGenericArgument args[10];
  // QMetaMethod::invoke takes at most ten arguments. A QVariant built from each parameter's meta
  // type holds that type's default value, such as 0, false or an empty string.
  for (int i = 0; i < signal.parameterCount() && i < 10; ++i) {
    values.append(QVariant(signal.parameterMetaType(i)));
  }
  // Pointers are taken only once the list is complete, because appending may reallocate it and
  // move each variant's inline storage, leaving earlier constData pointers dangling. Entries past
  // the signal's count stay default QGenericArguments, which invoke treats as absent.
  for (int i = 0; i < values.size(); ++i) args[i] = QGenericArgument(values[i].typeName(), values[i].constData());
  // Invoking a signal method emits it. With a direct connection every connected slot has run
  // before invoke returns, so the counts can be read at once. False means invoke refused the call.
  return signal.invoke(object, Qt::DirectConnection, args[0], args[1], args[2], args[3], args[4], args[5], args[6],
                       args[7], args[8], args[9]);
}

// The first signal of that name whose arguments the slot can take, as connectSlotsByName chooses it.
QMetaMethod MatchingSignal(const QObject* object, const SlotName& slot, const QMetaMethod& slotMethod) {
  // Walks every method from index 0, inherited ones included, so a base class's signal is found
  // before a subclass's signal of the same name.
  const QMetaObject* meta = object->metaObject();
  for (int i = 0; i < meta->methodCount(); ++i) {
    const QMetaMethod method = meta->method(i);
    if (method.methodType() == QMetaMethod::Signal && method.name() == slot.signal.toLatin1() &&
        QMetaObject::checkConnectArgs(method, slotMethod))
      return method;
  }
  // An invalid method when nothing fits; each caller checks isValid before using the result.
  return {};
}

// Each row's first field, trimmed and run through normalizedSignature, so "(const QString &)"
// becomes "(QString)". That is the form methodSignature returns and indexOfSlot expects, so listed
// and declared names compare as plain strings.
QStringList ListedSlots() {
  QStringList listed;
  for (const FormRow& row : ReadFormRows(QStringLiteral("slots_*.txt")))
    listed.append(QString::fromLatin1(QMetaObject::normalizedSignature(row.Field(0).trimmed().toLatin1().constData())));
  return listed;
}

// gtest builds a new fixture for each test, so every test starts with a fresh counting window
// whose counts are zero.
class MainFormSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_.setupUi(&window_); }

  // Declared before ui_, so it is destroyed after it. The widgets belong to the window's object
  // tree; ui_ only points at them.
  SlotCountingWindow window_;
  Ui_MainWindow ui_;
};

TEST_F(MainFormSlotsTest, TheCountingWindowDeclaresExactlyTheListedSlots) {
  const QStringList listed = ListedSlots();
  EXPECT_EQ(listed.size(), 96);
  QStringList declared;
  const QMetaObject* meta = window_.metaObject();
  // Starts at methodOffset, so only the counting class's own slots are read and QMainWindow's
  // inherited ones stay out of the comparison.
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    if (meta->method(i).methodType() == QMetaMethod::Slot)
      declared.append(QString::fromLatin1(meta->method(i).methodSignature()));
  }
  QStringList a = listed, b = declared;
  a.sort();
  b.sort();
  // Both lists are sorted and joined into one text each, so a mismatch prints as a line-by-line
  // difference.
  EXPECT_EQ(a.join(QLatin1Char('\n')).toStdString(), b.join(QLatin1Char('\n')).toStdString());
  // A listed duplicate would already break the comparison above; this check names the cause.
  EXPECT_EQ(listed.size(), QSet<QString>(listed.begin(), listed.end()).size()) << "a slot is listed twice";
}

TEST_F(MainFormSlotsTest, EachSignalEmittedOnceRunsItsSlotOnce) {
  for (const QString& signature : ListedSlots()) {
    SCOPED_TRACE(signature.toStdString());
    const SlotName slot = Split(signature);
    // A negative index means the counting window has no slot with this normalized signature.
    const int slotIndex = window_.metaObject()->indexOfSlot(signature.toLatin1().constData());
    ASSERT_GE(slotIndex, 0);
    // findChild searches the whole tree and returns the first object with that objectName.
    QObject* object = window_.findChild<QObject*>(slot.object);
    ASSERT_NE(object, nullptr) << "no object " << slot.object.toStdString();
    const QMetaMethod signal = MatchingSignal(object, slot, window_.metaObject()->method(slotIndex));
    ASSERT_TRUE(signal.isValid()) << "no signal " << slot.signal.toStdString();
    const int before = window_.total;
    const QString name = signature.left(signature.indexOf(QLatin1Char('(')));
    ASSERT_TRUE(EmitOnce(object, signal));
    // Exactly 1, not just at least 1. Counts accumulate over the loop, so a slot that an earlier
    // emission had also reached would show 2 here.
    EXPECT_EQ(window_.calls.value(name), 1);
    EXPECT_EQ(window_.total, before + 1) << "another slot ran too";
  }
}

class MainFormSlotsOfTheWindowTest : public WindowTest {};

TEST_F(MainFormSlotsOfTheWindowTest, TheWindowHasEveryListedSlotBoundOnceAndNoOther) {
  MainWindow window;
  const QMetaObject* meta = &MainWindow::staticMetaObject;
  const QStringList listed = ListedSlots();
  ASSERT_EQ(listed.size(), 96);
  for (const QString& signature : listed) {
    SCOPED_TRACE(signature.toStdString());
    const int slotIndex = meta->indexOfSlot(signature.toLatin1().constData());
    ASSERT_GE(slotIndex, 0) << "the window lacks the slot";
    const QMetaMethod slotMethod = meta->method(slotIndex);
    const SlotName slot = Split(signature);
    QObject* object = window.findChild<QObject*>(slot.object);
    ASSERT_NE(object, nullptr);
    const QMetaMethod signal = MatchingSignal(object, slot, slotMethod);
    ASSERT_TRUE(signal.isValid());
    // Each disconnect removes one connection: the form made exactly one.
    int connections = 0;
    while (QObject::disconnect(object, signal, &window, slotMethod)) ++connections;
    // connections counts how often disconnect succeeded before it returned false. The window is
    // local, so stripping its connections affects no other test.
    EXPECT_EQ(connections, 1);
  }

  // A slot of the window named after a form object and one of its signals is bound by the form too, so it
  // must be one of the listed ones (a code connection beside it would run the handler twice).
  QMainWindow bare;
  // A bare QMainWindow with only the form, so the objects found are the form's own and not ones
  // the window builds in code. Only names that connectSlotsByName could bind are therefore
  // checked.
  Ui_MainWindow form;
  form.setupUi(&bare);
  // From methodOffset on, which means MainWindow's own methods only.
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    const QMetaMethod method = meta->method(i);
    const QString signature = QString::fromLatin1(method.methodSignature());
    if (method.methodType() != QMetaMethod::Slot || !signature.startsWith(QLatin1String("on_"))) continue;
    const SlotName slot = Split(signature);
    // Skipped when the split leaves no object name.
    if (slot.object.isEmpty()) continue;
    const QObject* object = bare.findChild<QObject*>(slot.object);
    // A slot whose object is not in the form, or whose signal name has no fitting signal there, is
    // not bound by name and may be connected in code.
    if (object == nullptr || !MatchingSignal(object, slot, method).isValid()) continue;
    EXPECT_TRUE(listed.contains(signature)) << signature.toStdString() << " is bound by name but not listed";
  }
}

// btn_clear, btn_config, the firmware panel and the switches are connected by the window's code, not by
// name: none of their own signals reaches a slot of the form's binding.
TEST_F(MainFormSlotsTest, ObjectsConnectedInCodeAreNotBoundByName) {
  // These objects are children of the counting window, so any binding by name would land on a
  // counting slot and raise total.
  QList<QObject*> objects = {ui_.btn_clear, ui_.btn_config, ui_.upgradeGroupBox};
  for (SwitchButton* sw : window_.findChildren<SwitchButton*>()) objects.append(sw);
  // The three named objects plus at least four switches.
  EXPECT_GE(objects.size(), 7);
  for (QObject* object : objects) {
    const QMetaObject* meta = object->metaObject();
    // Starting past QWidget's methods skips the signals every widget has, such as destroyed or
    // windowTitleChanged. Only the signals that the object's own classes add are emitted.
    for (int i = QWidget::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      if (method.methodType() != QMetaMethod::Signal) continue;
      // The result is not checked: a signal that cannot be invoked emits nothing and adds nothing
      // to total.
      EmitOnce(object, method);
    }
  }
  // Zero means none of these emissions reached any counting slot.
  EXPECT_EQ(window_.total, 0);
}

}  // namespace

#include "main_form_slots_test.moc"
