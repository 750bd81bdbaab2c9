// Tests of the custom bit-timing dialog, offscreen: typed rates and splits, the refusals in red and in the
// configure box, the emitted record byte for byte, the form, and the English catalogue.
#include "widgets/customBaudDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "tests/support/modal_watcher.h"

namespace {

// Returns a path inside an artifacts directory beside the test binary's parent directory. The
// directory is created first so the screenshot saves below have somewhere to write, and mkpath
// also succeeds when it already exists.
QString ArtifactPath(const QString& name) {
  QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts"));
  dir.mkpath(QStringLiteral("."));
  return dir.filePath(name);
}

// The fixture builds and shows a fresh dialog before each test. The helpers find children by
// object name, so a widget renamed in the form makes them return null and fail.
class CustomBaudDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog = std::make_unique<CustomBaudDialog>();
    // The dialog is shown so key clicks reach the edits and the widgets get real geometry for the
    // layout, position and screenshot checks.
    dialog->show();
  }

  QLineEdit* edit(const char* name) const {
    // A missing edit is reported with its name through a non-fatal expectation, and null is still
    // returned. Callers dereference the result, so every name passed here must exist.
    auto* found = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QLabel* label(const char* name) const { return dialog->findChild<QLabel*>(QString::fromLatin1(name)); }
  QPushButton* button(const char* name) const {
    return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
  }
  // Types into an edit as a user does and finishes with Return (editingFinished).
  void type(const char* name, const QString& text) const {
    QLineEdit* target = edit(name);
    // Selecting everything first makes the typed text replace the old contents instead of being
    // appended. For an empty text, the Delete key removes the selection and leaves the edit empty.
    target->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(target, Qt::Key_Delete);
    } else {
      QTest::keyClicks(target, text);
    }
    // Return makes the line edit emit editingFinished, which the dialog's on_..._editingFinished
    // slots react to. Without it only the text would change and nothing would be computed.
    QTest::keyClick(target, Qt::Key_Return);
  }
  void manualMode() const {
    // One click switches the dialog from its opening automatic mode to manual. The assertion
    // checks that the prescaler edit became editable, since automatic mode keeps it disabled.
    button("autoParamBtn")->click();
    ASSERT_TRUE(edit("idBaudDbrpEdit")->isEnabled());
  }
  // A widget counts as marked only when its style sheet is exactly this string. Any other style,
  // including the mode button's lightgreen one, reads as not red.
  bool red(const QWidget* widget) const { return widget->styleSheet() == QStringLiteral("color: red"); }
  // These are the widgets that can be marked red: every line edit of the dialog plus the two
  // sample-point labels.
  QList<QWidget*> fields() const {
    QList<QWidget*> all;
    for (QLineEdit* e : dialog->findChildren<QLineEdit*>()) all.append(e);
    all.append(label("idBaudSamplePointLabel"));
    all.append(label("dataBaudSamplePointLabel"));
    return all;
  }
  // Every field but `offending` has its normal look.
  void expectOnlyRed(const QWidget* offending) const {
    for (const QWidget* field : fields()) {
      EXPECT_EQ(red(field), field == offending) << field->objectName().toStdString();
    }
  }

  // Owned by the fixture, so a test can replace it with a new dialog, which destroys the previous
  // one.
  std::unique_ptr<CustomBaudDialog> dialog;
};

// Checks the form as built: object names, texts, placeholders, right alignment, the 311 by 420
// size, and the left-to-right order of the four buttons.
TEST_F(CustomBaudDialogTest, FormHasThePartsNamesTextsSizeAndButtonOrder) {
  EXPECT_EQ(dialog->objectName(), "customBaudDialog");
  EXPECT_EQ(dialog->windowTitle(), "自定义波特率配置");
  EXPECT_EQ(dialog->size(), QSize(311, 420));
  struct Row {
    const char* object;
    const char* text;
  };
  const Row labels[] = {
      {"label_3", "时钟频率(MHz):"}, {"label", "波特率:"},           {"label_7", "分频系数:"},
      {"label_8", "Seg1:"},          {"label_9", "Seg2:"},           {"label_15", "同步跳变宽度:"},
      {"label_5", "采样点:"},        {"label_2", "波特率:"},         {"label_11", "分频系数:"},
      {"label_12", "Seg1:"},         {"label_10", "Seg2:"},          {"label_14", "同步跳变宽度:"},
      {"label_13", "采样点:"},       {"idBaudSamplePointLabel", ""}, {"dataBaudSamplePointLabel", ""}};
  for (const Row& row : labels) {
    // Asserting before reading the text ends the test on a missing label instead of dereferencing
    // null.
    ASSERT_NE(label(row.object), nullptr) << row.object;
    EXPECT_EQ(label(row.object)->text(), QString::fromUtf8(row.text)) << row.object;
  }
  struct EditRow {
    const char* object;
    const char* text;
    const char* placeholder;
  };
  // Only the two jump-width edits start with a value (2), and only the clock edit starts at 80.
  // Every rate and split edit opens empty.
  const EditRow edits[] = {
      {"SysClockEdit", "80", "MHz"}, {"idBaudEdit", "", "Kpbs"},    {"idBaudDbrpEdit", "", ""},
      {"idBaudSeg1Edit", "", ""},    {"idBaudSeg2Edit", "", ""},    {"idBaudSJWEdit", "2", "TQ"},
      {"dataBaudEdit", "", "Kbps"},  {"dataBaudDbrpEdit", "", ""},  {"dataBaudSeg1Edit", "", ""},
      {"dataBaudSeg2Edit", "", ""},  {"dataBaudSJWEdit", "2", "TQ"}};
  for (const EditRow& row : edits) {
    QLineEdit* e = edit(row.object);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text(), row.text) << row.object;
    EXPECT_EQ(e->placeholderText(), row.placeholder) << row.object;
    EXPECT_TRUE(e->alignment() & Qt::AlignRight) << row.object;
  }
  // The clock edit is read-only, so every rate computed in the tests below divides 80 MHz.
  EXPECT_TRUE(edit("SysClockEdit")->isReadOnly());
  EXPECT_EQ(dialog->findChild<QWidget*>("groupBox")->property("title").toString(), "仲裁域波特率(Kbps)");
  EXPECT_EQ(dialog->findChild<QWidget*>("groupBox_2")->property("title").toString(), "数据域波特率(Kbps)");

  const char* order[] = {"clearBtn", "autoParamBtn", "configBtn", "cancelBtn"};
  const char* texts[] = {"清除", "自动计算参数", "配置", "取消"};
  // Starting at -1 lets a first button at x 0 pass. Each next button must sit strictly to the
  // right of the previous one.
  int last_x = -1;
  for (int i = 0; i < 4; ++i) {
    QPushButton* b = button(order[i]);
    ASSERT_NE(b, nullptr) << order[i];
    EXPECT_EQ(b->text(), QString::fromUtf8(texts[i]));
    EXPECT_GT(b->x(), last_x) << order[i];
    // Neither autoDefault nor default may be set, so pressing Return in an edit, as type() does,
    // only finishes editing and does not also click a button such as configBtn.
    EXPECT_FALSE(b->autoDefault()) << order[i];
    EXPECT_FALSE(b->isDefault()) << order[i];
    EXPECT_LE(b->geometry().right(), dialog->width()) << order[i];
    last_x = b->x();
  }
}

TEST_F(CustomBaudDialogTest, SlotsAndSignalInMetaObjectOrder) {
  const QMetaObject* meta = dialog->metaObject();
  QStringList methods;
  // Starting at methodOffset skips the methods inherited from QDialog and its bases. The list
  // therefore holds only the signal and slots the dialog class adds, in meta-object order.
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    methods << QString::fromLatin1(meta->method(i).methodSignature());
  }
  // The expected list puts the signal first, then the slots. Changing the declaration order of the
  // slots changes this list.
  EXPECT_EQ(methods,
            QStringList({"customBaudConfig(customBaudconfiguration)", "on_SysClockEdit_editingFinished()",
                         "on_idBaudEdit_editingFinished()", "on_dataBaudEdit_editingFinished()",
                         "on_configBtn_clicked()", "on_cancelBtn_clicked()", "on_clearBtn_clicked()",
                         "on_autoParamBtn_clicked()", "on_idBaudDbrpEdit_editingFinished()",
                         "on_idBaudSeg1Edit_editingFinished()", "on_idBaudSeg2Edit_editingFinished()",
                         "on_dataBaudDbrpEdit_editingFinished()", "on_dataBaudSeg1Edit_editingFinished()",
                         "on_dataBaudSeg2Edit_editingFinished()", "on_idBaudSJWEdit_editingFinished()",
                         "on_dataBaudSJWEdit_editingFinished()"}));
  // Clicking cancel must end in QDialog's rejected signal exactly once.
  QSignalSpy rejected(dialog.get(), &QDialog::rejected);
  button("cancelBtn")->click();
  EXPECT_EQ(rejected.count(), 1);
}

TEST_F(CustomBaudDialogTest, OpensInAutomaticModeWithJumpWidthTwo) {
  EXPECT_TRUE(edit("idBaudEdit")->isEnabled());
  EXPECT_TRUE(edit("dataBaudEdit")->isEnabled());
  for (const char* name : {"idBaudDbrpEdit", "idBaudSeg1Edit", "idBaudSeg2Edit", "dataBaudDbrpEdit",
                           "dataBaudSeg1Edit", "dataBaudSeg2Edit"}) {
    EXPECT_FALSE(edit(name)->isEnabled()) << name;
  }
  // The jump-width edits stay enabled in both modes. The rate edits and the split edits swap
  // between enabled and disabled.
  EXPECT_TRUE(edit("idBaudSJWEdit")->isEnabled());
  // In automatic mode the mode button carries a lightgreen style. Toggling to manual empties its
  // style sheet.
  EXPECT_TRUE(button("autoParamBtn")->styleSheet().contains("lightgreen"));
  button("autoParamBtn")->click();
  EXPECT_TRUE(button("autoParamBtn")->styleSheet().isEmpty());
  EXPECT_FALSE(edit("idBaudEdit")->isEnabled());
  EXPECT_TRUE(edit("dataBaudSeg2Edit")->isEnabled());
  EXPECT_TRUE(edit("dataBaudSJWEdit")->isEnabled());
}

// One automatic-mode entry: typing `typed` into a rate edit must leave `shown` in it, fill that
// phase's three split edits and sample-point label, and mark at most one field red.
struct AutomaticCase {
  std::string_view why;
  const char* rate_edit;
  const char* typed;
  const char* shown;      // the rate edit afterwards
  const char* split[3];   // prescaler, Seg1, Seg2 edits
  const char* sample;     // sample-point label
  const char* red_field;  // nullptr: nothing red
};

TEST_F(CustomBaudDialogTest, AutomaticModeSearchesAndRefusesInRed) {
  // Rates are in kbit/s at 80 MHz, and a rate is the clock over prescaler × (1 + Seg1 + Seg2). For
  // example, 80,000 / (2 × 40) = 1,000 with sample point (1 + 29) / 40 = 75 %, and data 80,000 /
  // (1 × 16) = 5,000 with (1 + 10) / 16 = 68.75 %. For 666, the split (3, 29, 10) gives 666.667,
  // which the label reports while the edit keeps 666. For 20000, the split (1, 2, 1) leaves Seg2 1
  // below jump width 2, so the jump-width edit turns red.
  const AutomaticCase cases[] = {
      {"nominal 1000", "idBaudEdit", "1000", "1000", {"2", "29", "10"}, "75", nullptr},
      {"nominal 500", "idBaudEdit", "500", "500", {"4", "29", "10"}, "75", nullptr},
      {"nominal 666 is kept and the rate given is shown",
       "idBaudEdit",
       "666",
       "666",
       {"3", "29", "10"},
       "75（实际666.667 kbit/s）",
       nullptr},
      {"nominal above 1 M", "idBaudEdit", "1001", "仲裁波特率不得大于1M", {"", "", ""}, "", "idBaudEdit"},
      {"nominal 7: no split", "idBaudEdit", "7", "非法波特率", {"", "", ""}, "", "idBaudEdit"},
      {"not a number", "idBaudEdit", "fast", "非法波特率", {"", "", ""}, "", "idBaudEdit"},
      {"an empty edit stays empty", "idBaudEdit", "", "", {"", "", ""}, "", nullptr},
      {"data 5000", "dataBaudEdit", "5000", "5000", {"1", "10", "5"}, "68.75", nullptr},
      {"data 3000 is 2.6 % off", "dataBaudEdit", "3000", "非法波特率", {"", "", ""}, "", "dataBaudEdit"},
      {"data 20000: SJW 2 cannot fit Seg2 1",
       "dataBaudEdit",
       "20000",
       "20000",
       {"1", "2", "1"},
       "75",
       "dataBaudSJWEdit"},
  };
  for (const AutomaticCase& c : cases) {
    SCOPED_TRACE(c.why);
    // Clearing first empties both phases and removes the red marks of the previous case. Clear
    // keeps the jump widths, which every case here leaves at 2.
    button("clearBtn")->click();
    type(c.rate_edit, QString::fromUtf8(c.typed));
    // The case's rate edit decides which phase's split edits and sample label are read back.
    const bool nominal = std::string_view(c.rate_edit) == "idBaudEdit";
    const char* prefix = nominal ? "idBaud" : "dataBaud";
    EXPECT_EQ(edit(c.rate_edit)->text(), QString::fromUtf8(c.shown));
    const char* suffixes[] = {"DbrpEdit", "Seg1Edit", "Seg2Edit"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(edit((std::string(prefix) + suffixes[i]).c_str())->text(), c.split[i]) << suffixes[i];
    }
    EXPECT_EQ(label(nominal ? "idBaudSamplePointLabel" : "dataBaudSamplePointLabel")->text(),
              QString::fromUtf8(c.sample));
    expectOnlyRed(c.red_field ? dialog->findChild<QWidget*>(c.red_field) : nullptr);
    // A refusal also leaves a non-empty tooltip on the marked field.
    if (c.red_field) {
      EXPECT_FALSE(dialog->findChild<QWidget*>(c.red_field)->toolTip().isEmpty());
    }
  }
}

// A manual entry types the prescaler, Seg1 and Seg2 in that order. red_suffix is appended to the
// phase prefix, so "Edit" names the rate edit itself and "SamplePointLabel" names the label.
struct ManualCase {
  std::string_view why;
  const char* phase;      // "idBaud" or "dataBaud"
  const char* values[3];  // prescaler, Seg1, Seg2
  const char* shown;      // the rate edit
  const char* sample;
  const char* red_suffix;  // offending field of the phase, or nullptr
};

TEST_F(CustomBaudDialogTest, ManualModeShowsTheExactRateOrWhyNot) {
  manualMode();
  // Manual mode shows the sample point as a fraction, for example (4, 15, 4): 80,000 / (4 × 20) =
  // 1,000 kbit/s and (1 + 15) / 20 = 0.8. The split (8, 25, 6) gives 312,500 bit/s, which is shown
  // as 312.5. A rate that is not whole in bit/s turns the rate edit into a refusal, as does a
  // nominal rate above 1,000, such as (3, 20, 5) at 1,025.6 (80,000 / 78). The sample point still
  // shows in both cases. Seg1 300 does not fit a byte (300 − 256 = 44) and leaves both rate and
  // label empty.
  const ManualCase cases[] = {
      {"(4, 15, 4): 1 Mbit/s", "idBaud", {"4", "15", "4"}, "1000", "0.8", nullptr},
      {"(8, 25, 6): 312,500 bit/s shown exactly", "idBaud", {"8", "25", "6"}, "312.5", "0.8125", nullptr},
      {"(3, 20, 5): above 1 M", "idBaud", {"3", "20", "5"}, "仲裁波特率不得大于1M", "0.807692", "Edit"},
      {"(6, 10, 5): 833,333.3 bit/s", "idBaud", {"6", "10", "5"}, "非法波特率", "0.6875", "Edit"},
      {"(4, 7, 12): sample point 40 %", "idBaud", {"4", "7", "12"}, "1000", "0.4", "SamplePointLabel"},
      {"Seg1 300 is refused, not stored as 44", "idBaud", {"4", "300", "4"}, "", "", "Seg1Edit"},
      {"data (1, 6, 2): 8,888,888.9 bit/s", "dataBaud", {"1", "6", "2"}, "非法波特率", "0.777778", "Edit"},
      {"data (8, 15, 4): 500 kbit/s", "dataBaud", {"8", "15", "4"}, "500", "0.8", nullptr},
      {"data (1, 2, 1): SJW 2 above Seg2", "dataBaud", {"1", "2", "1"}, "20000", "0.75", "SJWEdit"},
  };
  for (const ManualCase& c : cases) {
    SCOPED_TRACE(c.why);
    button("clearBtn")->click();
    const std::string phase = c.phase;
    type((phase + "DbrpEdit").c_str(), c.values[0]);
    type((phase + "Seg1Edit").c_str(), c.values[1]);
    type((phase + "Seg2Edit").c_str(), c.values[2]);
    EXPECT_EQ(edit((phase + "Edit").c_str())->text(), QString::fromUtf8(c.shown));
    EXPECT_EQ(label((phase + "SamplePointLabel").c_str())->text(), c.sample);
    // A null suffix means no field may be red. Otherwise the phase prefix plus the suffix names
    // the single red widget.
    expectOnlyRed(c.red_suffix ? dialog->findChild<QWidget*>(QString::fromStdString(phase + c.red_suffix))
                               : nullptr);
  }
}

// Manual mode: a split that loses a value (emptied or 0) has no rate yet; the rate edit keeps its text, its
// look and its reason until the split is complete again.
TEST_F(CustomBaudDialogTest, ManualModeLeavesTheRateEditAloneWhileTheSplitIsIncomplete) {
  manualMode();
  // Each case first types a complete split, then breaks one field, then types the original value
  // back. The phase's rate edit, its look and its tooltip are compared at every step.
  const struct {
    std::string_view why;
    const char* phase;
    const char* values[3];  // prescaler, Seg1, Seg2: a complete split
    const char* broken;     // the field then emptied or set to 0
    const char* text;
    const char* shown;  // the rate edit all along
    bool red;
  } cases[] = {
      {"nominal 1 Mbit/s, prescaler emptied", "idBaud", {"4", "15", "4"}, "DbrpEdit", "", "1000", false},
      {"nominal 1 Mbit/s, Seg1 set to 0", "idBaud", {"4", "15", "4"}, "Seg1Edit", "0", "1000", false},
      {"nominal not whole, Seg2 emptied", "idBaud", {"6", "10", "5"}, "Seg2Edit", "", "非法波特率", true},
      {"nominal above 1 M, prescaler set to 0", "idBaud", {"3", "20", "5"}, "DbrpEdit", "0",
       "仲裁波特率不得大于1M", true},
      {"data not whole, Seg1 set to 0", "dataBaud", {"6", "10", "5"}, "Seg1Edit", "0", "非法波特率", true},
      {"data 500 kbit/s, Seg2 emptied", "dataBaud", {"8", "15", "4"}, "Seg2Edit", "", "500", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    button("clearBtn")->click();
    const std::string phase = c.phase;
    QLineEdit* rate = edit((phase + "Edit").c_str());
    type((phase + "DbrpEdit").c_str(), c.values[0]);
    type((phase + "Seg1Edit").c_str(), c.values[1]);
    type((phase + "Seg2Edit").c_str(), c.values[2]);
    // These are assertions because the complete split must first reach the expected state;
    // otherwise the comparisons after breaking it would prove nothing.
    ASSERT_EQ(rate->text(), QString::fromUtf8(c.shown));
    ASSERT_EQ(red(rate), c.red);
    // The tooltip holds a reason exactly when the rate edit is red, and is empty otherwise.
    const QString reason = rate->toolTip();
    ASSERT_EQ(reason.isEmpty(), !c.red);
    QLabel* samplePoint = label((phase + "SamplePointLabel").c_str());
    const QString sample = samplePoint->text();
    ASSERT_FALSE(sample.isEmpty());

    // Breaks the split with an empty text or 0 in one of its three fields.
    type((phase + c.broken).c_str(), c.text);
    EXPECT_EQ(rate->text(), QString::fromUtf8(c.shown));
    EXPECT_EQ(red(rate), c.red);
    EXPECT_EQ(rate->toolTip(), reason);
    EXPECT_EQ(samplePoint->text(), sample) << "the sample point stays as shown too";
    // The field that now breaks the split is marked when it holds a text.
    EXPECT_EQ(red(edit((phase + c.broken).c_str())), std::string_view(c.text) == "0");

    // The nested conditional maps the broken field's suffix to its index in values (prescaler 0,
    // Seg1 1, Seg2 2), so the original value is typed back.
    type((phase + c.broken).c_str(), c.values[std::string_view(c.broken) == "DbrpEdit"   ? 0
                                               : std::string_view(c.broken) == "Seg1Edit" ? 1
                                                                                          : 2]);
    EXPECT_EQ(rate->text(), QString::fromUtf8(c.shown)) << "the mended split shows its rate again";
  }
}

// Toggling twice returns to automatic mode. The snapshot compares each field's name, text and
// style sheet, so the round trip must neither recompute nor clear anything.
TEST_F(CustomBaudDialogTest, ToggledTwiceTheModeLeavesEveryValue) {
  type("idBaudEdit", "1000");
  type("dataBaudEdit", "5000");
  type("dataBaudSJWEdit", "3");
  auto snapshot = [this] {
    QStringList texts;
    for (QWidget* field : fields()) {
      // property("text") reads both QLineEdit and QLabel, which lets fields of both kinds share
      // one snapshot.
      texts << field->objectName() + "=" + field->property("text").toString() + "/" + field->styleSheet();
    }
    return texts;
  };
  const QStringList before = snapshot();
  button("autoParamBtn")->click();
  button("autoParamBtn")->click();
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(edit("idBaudEdit")->isEnabled());
  EXPECT_FALSE(edit("idBaudSeg1Edit")->isEnabled());
  QSignalSpy spy(dialog.get(), &CustomBaudDialog::customBaudConfig);
  button("configBtn")->click();
  ASSERT_EQ(spy.count(), 1);
  // bytes() lists the fields in the order checked by RecordBytesFollowTheFieldOrder: dataBaudValid
  // 1, then nominal Seg1 29, Seg2 10, jump width 2 and prescaler 2, then data Seg1 10, Seg2 5,
  // jump width 3 and prescaler 1.
  const auto bytes = spy.at(0).at(0).value<customBaudconfiguration>().bytes();
  EXPECT_EQ(bytes, (std::array<uint8_t, 9>{1, 29, 10, 2, 2, 10, 5, 3, 1}));
}

TEST_F(CustomBaudDialogTest, ClearEmptiesBothPhasesAndKeepsTheJumpWidths) {
  type("idBaudSJWEdit", "3");
  type("dataBaudSJWEdit", "4");
  // 1001 leaves a red refusal in the edit, which clear must also remove.
  type("idBaudEdit", "1001");  // leaves a red refusal behind
  type("dataBaudEdit", "5000");
  button("clearBtn")->click();
  for (const char* name : {"idBaudEdit", "idBaudDbrpEdit", "idBaudSeg1Edit", "idBaudSeg2Edit", "dataBaudEdit",
                           "dataBaudDbrpEdit", "dataBaudSeg1Edit", "dataBaudSeg2Edit"}) {
    EXPECT_TRUE(edit(name)->text().isEmpty()) << name;
  }
  EXPECT_TRUE(label("idBaudSamplePointLabel")->text().isEmpty());
  EXPECT_TRUE(label("dataBaudSamplePointLabel")->text().isEmpty());
  EXPECT_EQ(edit("idBaudSJWEdit")->text(), "3");
  EXPECT_EQ(edit("dataBaudSJWEdit")->text(), "4");
  expectOnlyRed(nullptr);
  // The kept jump widths still go out.
  type("idBaudEdit", "1000");
  QSignalSpy spy(dialog.get(), &CustomBaudDialog::customBaudConfig);
  button("configBtn")->click();
  ASSERT_EQ(spy.count(), 1);
  // With the data phase emptied, dataBaudValid and the data Seg1, Seg2 and prescaler bytes are 0.
  // The data jump width 4 still goes out in the eighth byte, and the nominal one 3 in the fourth.
  EXPECT_EQ(spy.at(0).at(0).value<customBaudconfiguration>().bytes(),
            (std::array<uint8_t, 9>{0, 29, 10, 3, 2, 0, 0, 4, 0}));
}

// Typed pairs are applied in order. When record is set, the click must emit exactly those nine
// bytes with no message box. Otherwise nothing is emitted and one box titled 错误 shows the text in
// box.
struct ConfigureCase {
  std::string_view why;
  bool manual;
  std::vector<std::pair<const char*, const char*>> typed;  // edit, text, in order
  std::optional<std::array<uint8_t, 9>> record;            // emitted, or refused with `box`
  const char* box;
};

TEST_F(CustomBaudDialogTest, ConfigureEmitsTheRecordOrShowsWhyNot) {
  // In these cases, trouble confined to the data phase does not stop configuring; the record goes
  // out with dataBaudValid 0. With 3000 the data split bytes are zero, while with 20000 and with a
  // manual split that is not whole, the data split bytes are still sent. The nominal problems
  // listed all end in a box. For the automatic 500 case, 80,000 / (4 × 40) = 500 gives prescaler
  // 4.
  const ConfigureCase cases[] = {
      {"automatic 500 kbit/s, empty data phase: classic CAN",
       false,
       {{"idBaudEdit", "500"}},
       std::array<uint8_t, 9>{0x00, 0x1D, 0x0A, 0x02, 0x04, 0x00, 0x00, 0x02, 0x00},
       nullptr},
      {"automatic 1 M / 5 M",
       false,
       {{"idBaudEdit", "1000"}, {"dataBaudEdit", "5000"}},
       std::array<uint8_t, 9>{0x01, 29, 10, 2, 2, 10, 5, 2, 1},
       nullptr},
      {"manual (4, 15, 4) with SJW 4 and data (8, 15, 4)",
       true,
       {{"idBaudDbrpEdit", "4"},
        {"idBaudSeg1Edit", "15"},
        {"idBaudSeg2Edit", "4"},
        {"idBaudSJWEdit", "4"},
        {"dataBaudDbrpEdit", "8"},
        {"dataBaudSeg1Edit", "15"},
        {"dataBaudSeg2Edit", "4"}},
       std::array<uint8_t, 9>{1, 15, 4, 4, 4, 15, 4, 2, 8},
       nullptr},
      {"nothing typed", false, {}, std::nullopt, "仲裁域参数不能为空"},
      {"nominal above 1 M", false, {{"idBaudEdit", "1001"}}, std::nullopt, "仲裁波特率不得大于1M"},
      {"nominal 7: no split",
       false,
       {{"idBaudEdit", "7"}},
       std::nullopt,
       "仲裁域波特率7 kbit/s：时钟80 MHz下找不到采样点在75%到87.5%之间的分频组合"},
      {"automatic data 3000 shows 非法波特率: classic CAN, the data phase left empty",
       false,
       {{"idBaudEdit", "1000"}, {"dataBaudEdit", "3000"}},
       std::array<uint8_t, 9>{0, 29, 10, 2, 2, 0, 0, 2, 0},
       nullptr},
      {"data 20000 with SJW 2: classic CAN with the searched data split",
       false,
       {{"idBaudEdit", "1000"}, {"dataBaudEdit", "20000"}},
       std::array<uint8_t, 9>{0, 29, 10, 2, 2, 2, 1, 2, 1},
       nullptr},
      {"SJW 0",
       false,
       {{"idBaudEdit", "1000"}, {"idBaudSJWEdit", "0"}},
       std::nullopt,
       "仲裁域同步跳变宽度须为1到10（不得大于Seg1和Seg2）"},
      {"SJW emptied",
       false,
       {{"idBaudEdit", "1000"}, {"idBaudSJWEdit", ""}},
       std::nullopt,
       "仲裁域同步跳变宽度须为1到10（不得大于Seg1和Seg2）"},
      {"manual data (6, 10, 5) not whole: classic CAN with the typed data bytes",
       true,
       {{"idBaudDbrpEdit", "4"},
        {"idBaudSeg1Edit", "15"},
        {"idBaudSeg2Edit", "4"},
        {"dataBaudDbrpEdit", "6"},
        {"dataBaudSeg1Edit", "10"},
        {"dataBaudSeg2Edit", "5"}},
       std::array<uint8_t, 9>{0, 15, 4, 2, 4, 10, 5, 2, 6},
       nullptr},
      {"manual data (1, 6, 2): 8,888,888.9 bit/s, classic CAN",
       true,
       {{"idBaudDbrpEdit", "4"},
        {"idBaudSeg1Edit", "15"},
        {"idBaudSeg2Edit", "4"},
        {"dataBaudDbrpEdit", "1"},
        {"dataBaudSeg1Edit", "6"},
        {"dataBaudSeg2Edit", "2"}},
       std::array<uint8_t, 9>{0, 15, 4, 2, 4, 6, 2, 2, 1},
       nullptr},
      {"manual Seg1 300",
       true,
       {{"idBaudDbrpEdit", "4"}, {"idBaudSeg1Edit", "300"}, {"idBaudSeg2Edit", "4"}},
       std::nullopt,
       "仲裁域Seg1须为1到255的整数"},
      {"manual nominal missing Seg2",
       true,
       {{"idBaudDbrpEdit", "4"}, {"idBaudSeg1Edit", "15"}},
       std::nullopt,
       "仲裁域参数不能为空"},
      {"manual data phase half filled (zero segments): classic CAN",
       true,
       {{"idBaudDbrpEdit", "4"},
        {"idBaudSeg1Edit", "15"},
        {"idBaudSeg2Edit", "4"},
        {"dataBaudDbrpEdit", "2"}},
       std::array<uint8_t, 9>{0, 15, 4, 2, 4, 0, 0, 2, 2},
       nullptr},
      {"manual sample point 40 %",
       true,
       {{"idBaudDbrpEdit", "4"}, {"idBaudSeg1Edit", "7"}, {"idBaudSeg2Edit", "12"}},
       std::nullopt,
       "仲裁域采样点为40%，不得低于50%"},
  };
  for (const ConfigureCase& c : cases) {
    SCOPED_TRACE(c.why);
    // A new dialog for each case keeps the previous case's mode, jump widths and typed values out.
    // Resetting the unique_ptr destroys the old dialog.
    dialog = std::make_unique<CustomBaudDialog>();
    dialog->show();
    if (c.manual) manualMode();
    for (const auto& [name, text] : c.typed) type(name, QString::fromUtf8(text));
    QSignalSpy spy(dialog.get(), &CustomBaudDialog::customBaudConfig);
    // The watcher is created before the click so that the message box the click may open is
    // recorded with its title and text.
    ModalWatcher watcher;
    button("configBtn")->click();
    if (c.record) {
      EXPECT_TRUE(watcher.boxes().isEmpty());
      ASSERT_EQ(spy.count(), 1);
      EXPECT_EQ(spy.at(0).at(0).value<customBaudconfiguration>().bytes(), *c.record);
    } else {
      EXPECT_EQ(spy.count(), 0);
      ASSERT_EQ(watcher.boxes().size(), 1);
      EXPECT_EQ(watcher.boxes().at(0).title, "错误");
      EXPECT_EQ(watcher.boxes().at(0).text, QString::fromUtf8(c.box));
    }
    // Whether the record is emitted or refused, configuring does not close the dialog.
    EXPECT_TRUE(dialog->isVisible());  // the dialog stays open either way
  }
}

TEST_F(CustomBaudDialogTest, RecordBytesFollowTheFieldOrder) {
  customBaudconfiguration config;
  config.dataBaudValid = 1;
  config.idBaudSeg1 = 2;
  config.idBaudSeg2 = 3;
  config.idBaudSJW = 4;
  config.idBaudDbrp = 5;
  config.dataBaudSeg1 = 6;
  config.dataBaudSeg2 = 7;
  config.dataBaudSJW = 8;
  config.dataBaudDbrp = 9;
  EXPECT_EQ(config.bytes(), (std::array<uint8_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  uint8_t raw[9];
  // Copying the struct's first nine bytes and comparing them with bytes() checks that the fields
  // lie in memory in the same order, with nothing between them.
  std::memcpy(raw, &config, sizeof raw);
  const std::array<uint8_t, 9> bytes = config.bytes();
  EXPECT_EQ(std::memcmp(raw, bytes.data(), bytes.size()), 0);  // the in-memory layout is the wire order
}

// Red text pixels (the refusal's "color: red") inside a widget's rectangle on the grabbed dialog.
int RedPixels(const QImage& image, const QWidget* dialog, const QWidget* widget) {
  // mapTo gives the widget's top-left corner in dialog coordinates. Multiplying position and size
  // by devicePixelRatio converts them to image pixels, so the area still matches when grab()
  // returns a scaled image.
  const QRect area(widget->mapTo(dialog, QPoint(0, 0)) * image.devicePixelRatio(),
                   widget->size() * image.devicePixelRatio());
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor color = image.pixelColor(x, y);
      // A pixel counts as red when its red channel is above 170 and both green and blue are below
      // 90.
      if (color.red() > 170 && color.green() < 90 && color.blue() < 90) ++count;
    }
  }
  return count;
}

TEST_F(CustomBaudDialogTest, ScreenshotShowsTheRefusalInRedInTheOffendingEditOnly) {
  type("idBaudEdit", "1000");
  type("dataBaudEdit", "5000");
  // The first two grabs only save pictures of the 1,000/5,000 state and the 666 state; only the
  // third grab is checked.
  dialog->grab().save(ArtifactPath("custom-baud-dialog-automatic.png"));
  type("idBaudEdit", "666");
  dialog->grab().save(ArtifactPath("custom-baud-dialog-actual-rate.png"));

  manualMode();
  type("idBaudDbrpEdit", "4");
  type("idBaudSeg1Edit", "300");
  type("idBaudSeg2Edit", "4");
  const QImage shot = dialog->grab().toImage();
  shot.save(ArtifactPath("custom-baud-dialog-refusal.png"));
  QLineEdit* offending = edit("idBaudSeg1Edit");
  // More than 20 red pixels must lie inside the Seg1 edit, where the refused value is shown, and
  // none inside any other field.
  EXPECT_GT(RedPixels(shot, dialog.get(), offending), 20);
  for (QWidget* field : fields()) {
    if (field != offending) {
      EXPECT_EQ(RedPixels(shot, dialog.get(), field), 0) << field->objectName().toStdString();
    }
  }
  EXPECT_EQ(offending->toolTip(), "仲裁域Seg1须为1到255的整数");

  type("idBaudSeg1Edit", "15");  // mended: the red goes, the rate shows
  EXPECT_EQ(RedPixels(dialog->grab().toImage(), dialog.get(), offending), 0);
  // Seg1 15 completes (4, 15, 4), which is 80,000 / 80 = 1,000 kbit/s.
  EXPECT_EQ(edit("idBaudEdit")->text(), "1000");
}

// This test runs without the fixture. It installs the English catalogue from the resources before
// building the dialog, so both the form texts and the dialog's refusal messages come from it.
TEST(CustomBaudDialogEnglish, FormAndMessagesComeFromTheCatalogue) {
  QTranslator translator;
  ASSERT_TRUE(translator.load(QStringLiteral(":/i18n/build/en_US.qm")));
  QCoreApplication::installTranslator(&translator);
  {
    CustomBaudDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Custom Baud Rate Configuration");
    EXPECT_EQ(dialog.findChild<QPushButton*>("autoParamBtn")->text(), "AutoCalParam");
    EXPECT_EQ(dialog.findChild<QPushButton*>("configBtn")->text(), "Config");
    EXPECT_EQ(dialog.findChild<QLabel*>("label_15")->text(), "Sync Jump Width:");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("idBaudEdit")->placeholderText(), "Kbps");
    QLineEdit* rate = dialog.findChild<QLineEdit*>("idBaudEdit");
    QTest::keyClicks(rate, "1001");
    QTest::keyClick(rate, Qt::Key_Return);
    EXPECT_EQ(rate->text(), "Arbitration Baud Rate shall not exceed 1M");
    // Ctrl+A selects the refusal text left in the edit, so the next keys replace it.
    QTest::keyClick(rate, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(rate, "7");
    QTest::keyClick(rate, Qt::Key_Return);
    EXPECT_EQ(rate->text(), "Invaild Baud Rate");
    EXPECT_EQ(
        rate->toolTip(),
        "Arbitration baud rate 7 kbit/s: at 80 MHz no division factor and segments give a sampling point "
        "from 75% to 87.5%");
    dialog.grab().save(ArtifactPath("custom-baud-dialog-en.png"));
  }
  // Removing the translator keeps later tests in the same process on the untranslated texts.
  QCoreApplication::removeTranslator(&translator);
}

}  // namespace
