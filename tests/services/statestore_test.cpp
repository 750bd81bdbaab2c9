// The state store: typed keys, limits, change-only writes, listeners, persistence and the widget binders.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "services/statestore.h"

namespace {

// The keys the main window registers, in its order and with its default limits.
void RegisterWindowKeys(StateStore* store) {
  // Each registration fixes the key's type from the template argument and sets its initial value
  // and whether save and load touch it; float keys also take a minimum and a maximum after the
  // initial value.
  store->registerProperty<bool>("device.isOpen", false, Persist::No);
  // Writes outside the limits are clamped, so writing 20 to this key stores 12.5 and writing -20
  // stores -12.5.
  store->registerProperty<float>("ctrl.pos", 0.0f, -12.5f, 12.5f, Persist::No);
  store->registerProperty<float>("ctrl.vel", 0.0f, -30.0f, 30.0f, Persist::No);
  store->registerProperty<float>("ctrl.kp", 0.0f, 0.0f, 500.0f, Persist::No);
  store->registerProperty<float>("ctrl.kd", 0.0f, 0.0f, 5.0f, Persist::No);
  store->registerProperty<float>("ctrl.tor", 0.0f, -10.0f, 10.0f, Persist::No);
  store->registerProperty<float>("ctrl.i", 0.0f, 0.0f, 1.0f, Persist::No);
  // Only ctrl.canID, ctrl.masterID, ui.rpmMode and ui.displayHex are Persist::Yes, so save writes
  // exactly these four keys, as the round-trip case checks.
  store->registerProperty<unsigned>("ctrl.canID", 1u, Persist::Yes);
  store->registerProperty<unsigned>("ctrl.masterID", 0u, Persist::Yes);
  store->registerProperty<bool>("calib.isOutputShaft", false, Persist::No);
  store->registerProperty<bool>("debug.active", false, Persist::No);
  store->registerProperty<bool>("ui.rpmMode", false, Persist::Yes);
  store->registerProperty<bool>("ui.displayHex", true, Persist::Yes);
  store->registerProperty<bool>("ui.canAnalysisVisible", false, Persist::No);
  // An empty QString still gives the key a QString type, which RegisteredKeysHoldTheirTypes checks
  // through metaType.
  store->registerProperty<QString>("task.current", QString(), Persist::No);
  store->registerProperty<bool>("device.autoReconnect", false, Persist::No);
}

class StateStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is one process-wide instance, so registering every window key again before each
    // case resets the values, limits, persistence and listeners a previous case left behind.
    store_ = StateStore::instance();
    RegisterWindowKeys(store_);
  }
  // The store keeps every key for the life of the process: the keys a case persists of its own are left
  // unpersisted, so that a later case saves the window's keys alone.
  void TearDown() override {
    for (const char* key : kOwnPersistedKeys) store_->registerProperty<QString>(key, QString(), Persist::No);
  }
  // Only keys that a case registers with Persist::Yes need listing here; test.inverted, test.flag
  // and test.number are registered with Persist::No, so save never writes them.
  static constexpr const char* kOwnPersistedKeys[] = {"test.limited", "test.text"};
  StateStore* store_ = nullptr;
};

}  // namespace

TEST_F(StateStoreTest, RegisteredKeysHoldTheirTypes) {
  EXPECT_FALSE(store_->get<bool>("device.isOpen"));
  EXPECT_TRUE(store_->get<bool>("ui.displayHex"));
  EXPECT_EQ(store_->get<unsigned>("ctrl.canID"), 1u);
  // ensure returns the key's PropertyInfo, and its QVariant carries the registered C++ type, here
  // unsigned.
  EXPECT_EQ(store_->ensure("ctrl.canID").value.metaType(), QMetaType::fromType<unsigned>());
  EXPECT_EQ(store_->ensure("ctrl.pos").value.metaType(), QMetaType::fromType<float>());
  EXPECT_EQ(store_->ensure("task.current").value.metaType(), QMetaType::fromType<QString>());
  // get on an unregistered key yields false rather than failing.
  EXPECT_FALSE(store_->get<bool>("no.such.key"));
}

TEST_F(StateStoreTest, WindowKeysHaveTheirTypesDefaultsLimitsAndPersistence) {
  struct KeyCase {
    const char* key;
    QMetaType type;
    QVariant initial;
    QVariant min;  // invalid: no limits
    QVariant max;
    Persist persist;
  };
  const QMetaType kBool = QMetaType::fromType<bool>();
  const QMetaType kFloat = QMetaType::fromType<float>();
  const QMetaType kUnsigned = QMetaType::fromType<unsigned>();
  // f wraps each float literal so that the expected values carry float, the type in which the
  // store keeps these keys and their limits.
  const auto f = [](float value) { return QVariant::fromValue(value); };
  const KeyCase cases[] = {
      {"device.isOpen", kBool, false, {}, {}, Persist::No},
      {"ctrl.pos", kFloat, f(0), f(-12.5f), f(12.5f), Persist::No},
      {"ctrl.vel", kFloat, f(0), f(-30), f(30), Persist::No},
      {"ctrl.kp", kFloat, f(0), f(0), f(500), Persist::No},
      {"ctrl.kd", kFloat, f(0), f(0), f(5), Persist::No},
      {"ctrl.tor", kFloat, f(0), f(-10), f(10), Persist::No},
      {"ctrl.i", kFloat, f(0), f(0), f(1), Persist::No},
      {"ctrl.canID", kUnsigned, QVariant::fromValue(1u), {}, {}, Persist::Yes},
      {"ctrl.masterID", kUnsigned, QVariant::fromValue(0u), {}, {}, Persist::Yes},
      {"calib.isOutputShaft", kBool, false, {}, {}, Persist::No},
      {"debug.active", kBool, false, {}, {}, Persist::No},
      {"ui.rpmMode", kBool, false, {}, {}, Persist::Yes},
      {"ui.displayHex", kBool, true, {}, {}, Persist::Yes},
      {"ui.canAnalysisVisible", kBool, false, {}, {}, Persist::No},
      {"task.current", QMetaType::fromType<QString>(), QString(), {}, {}, Persist::No},
      {"device.autoReconnect", kBool, false, {}, {}, Persist::No},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(store_->contains(c.key));
    // ensure is read only after contains has asserted the key, so it returns the registered entry.
    const StateStore::PropertyInfo& info = store_->ensure(c.key);
    EXPECT_EQ(info.value.metaType(), c.type);
    EXPECT_EQ(info.value, c.initial);
    EXPECT_EQ(info.min, c.min);
    EXPECT_EQ(info.max, c.max);
    EXPECT_EQ(info.persist, c.persist);
    // A fresh registration has no listeners; SetUp's registration keeps this true even after cases
    // that added some.
    EXPECT_TRUE(info.listeners.isEmpty());
    if (c.min.isValid()) {
      // Both ends hold, whatever is written beyond them.
      store_->set<float>(c.key, 1.0e6f);
      EXPECT_EQ(store_->get<float>(c.key), c.max.toFloat());
      store_->set<float>(c.key, -1.0e6f);
      EXPECT_EQ(store_->get<float>(c.key), c.min.toFloat());
    }
  }
}

TEST_F(StateStoreTest, FloatsAreClampedToTheRegisteredLimits) {
  struct ClampCase {
    const char* why;
    const char* key;
    float written;
    float stored;
  };
  const ClampCase cases[] = {
      {"above the position range", "ctrl.pos", 20.0f, 12.5f},
      {"below the position range", "ctrl.pos", -20.0f, -12.5f},
      {"inside the range", "ctrl.vel", -3.25f, -3.25f},
      {"velocity's lower limit is minus its upper one", "ctrl.vel", -100.0f, -30.0f},
      {"current above 1", "ctrl.i", 1.5f, 1.0f},
  };
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(c.why);
    // set clamps to the key's limits, and get reads back what was stored.
    store_->set<float>(c.key, c.written);
    EXPECT_EQ(store_->get<float>(c.key), c.stored);
  }
  // The minimum 5 lies above the maximum 1, and every write reads back as 1, whether it is below
  // both limits, between them or above both: -10, 3 and 10 all give 1.
  store_->registerProperty<float>("test.inverted", 0.0f, 5.0f, 1.0f, Persist::No);
  for (float value : {-10.0f, 3.0f, 10.0f}) {
    store_->set<float>("test.inverted", value);
    EXPECT_EQ(store_->get<float>("test.inverted"), 1.0f) << "the upper limit wins";
  }
}

TEST_F(StateStoreTest, OnlyChangesAreAnnounced) {
  // The spy records each changed(key, value) emission, so its count shows how many writes were
  // announced.
  QSignalSpy changed(store_, &StateStore::changed);
  int calls = 0;
  // The listener runs on the same changes that emit the signal, so calls must follow
  // changed.count().
  store_->onChange("device.isOpen", [&](const QVariant&) { ++calls; });
  store_->set<bool>("device.isOpen", false);  // already false
  EXPECT_EQ(changed.count(), 0);
  store_->set<bool>("device.isOpen", true);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.first().at(0).toString(), "device.isOpen");
  EXPECT_EQ(changed.first().at(1), QVariant(true));
  EXPECT_EQ(calls, 1);
  // Writing the same text twice announces only the first write, so the count goes from 1 to 2.
  store_->set<QString>("task.current", "read_param");
  store_->set<QString>("task.current", "read_param");
  EXPECT_EQ(changed.count(), 2);

  // A write to an unregistered key is dropped: no signal is emitted and no entry is created.
  store_->set<bool>("no.such.key", true);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_FALSE(store_->contains("no.such.key"));
}

TEST_F(StateStoreTest, ListenerWritingItsOwnKeyIsNotCalledAgain) {
  QSignalSpy changed(store_, &StateStore::changed);
  int calls = 0;
  store_->onChange("ctrl.kp", [&](const QVariant& value) {
    ++calls;
    // This inner write turns 10 into 11 and emits changed a second time, but the store does not
    // call this key's listener again from inside it, so calls stays 1; otherwise each call would
    // start the next.
    store_->set<float>("ctrl.kp", value.toFloat() + 1.0f);
  });
  store_->onChange("ctrl.kp", {});  // refused, never called
  store_->set<float>("ctrl.kp", 10.0f);
  EXPECT_EQ(calls, 1);
  // There are two announcements: 10 from the outer write and 11 from the listener's write.
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(store_->get<float>("ctrl.kp"), 11.0f);
}

TEST_F(StateStoreTest, RegisteringAgainReplacesEverythingSilently) {
  int calls = 0;
  store_->onChange("ctrl.tor", [&](const QVariant&) { ++calls; });
  QSignalSpy changed(store_, &StateStore::changed);
  // Registering again with default 2, limits 0 to 3 and Persist::Yes emits nothing, even though
  // the value moves from 0 to 2.
  store_->registerProperty<float>("ctrl.tor", 2.0f, 0.0f, 3.0f, Persist::Yes);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(store_->get<float>("ctrl.tor"), 2.0f);
  // 9 is clamped to the new maximum 3, and the listener added above is gone, so calls stays 0.
  store_->set<float>("ctrl.tor", 9.0f);
  EXPECT_EQ(store_->get<float>("ctrl.tor"), 3.0f);
  EXPECT_EQ(calls, 0);
  // TearDown leaves this key alone; SetUp's next registration sets it back to Persist::No.
  EXPECT_EQ(store_->ensure("ctrl.tor").persist, Persist::Yes);
}

TEST_F(StateStoreTest, SaveAndLoadRoundTripThroughSettings) {
  QTemporaryDir folder;
  // Pointing the user-scope INI path at the temporary folder keeps the test's writes inside that
  // folder; the file is then named by organization and application below it.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
  {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "JZ", "JZTool");
    store_->set<bool>("ui.rpmMode", true);
    store_->set<bool>("device.isOpen", true);
    store_->set<float>("ctrl.pos", 3.0f);
    // Only Persist::Yes keys are written, so device.isOpen and ctrl.pos are missing even though
    // they were set.
    store_->save(settings);
    QStringList keys = settings.allKeys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"ctrl.canID", "ctrl.masterID", "ui.displayHex", "ui.rpmMode"}));
  }
  // The settings object is destroyed at the closing brace above, and QSettings writes its file on
  // destruction, so the file exists by this check.
  EXPECT_TRUE(QFile::exists(folder.path() + "/JZ/JZTool.ini"));

  // Registering again resets ui.rpmMode to false, so only the load can bring back true.
  RegisterWindowKeys(store_);  // a new run
  QSignalSpy changed(store_, &StateStore::changed);
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "JZ", "JZTool");
  store_->load(settings);
  EXPECT_TRUE(store_->get<bool>("ui.rpmMode"));
  EXPECT_TRUE(store_->get<bool>("ui.displayHex"));
  EXPECT_EQ(store_->get<unsigned>("ctrl.canID"), 1u);
  EXPECT_FALSE(store_->get<bool>("device.isOpen")) << "not persisted";
  EXPECT_EQ(changed.count(), 4) << "every persisted key present is announced, changed or not";
  // Read back from an INI file, the values carry their registered types again.
  EXPECT_EQ(store_->ensure("ui.rpmMode").value.metaType(), QMetaType::fromType<bool>());
  EXPECT_EQ(store_->ensure("ctrl.canID").value.metaType(), QMetaType::fromType<unsigned>());
}

TEST_F(StateStoreTest, LoadChecksTypesAndLimits) {
  QTemporaryDir folder;
  // A settings file written by hand lets each persisted key hold text that save itself would not
  // produce.
  QSettings settings(folder.path() + "/bad.ini", QSettings::IniFormat);
  // "-3" is not a valid unsigned id, so load refuses it and ctrl.canID keeps 1.
  settings.setValue("ctrl.canID", "-3");
  settings.setValue("ctrl.masterID", "seven");
  // "maybe" is not a bool and is refused, while "false" below converts and turns ui.displayHex
  // from true to false.
  settings.setValue("ui.rpmMode", "maybe");
  settings.setValue("ui.displayHex", "false");
  // This value is written before the key exists, but load runs after registration, so 99 is read
  // and clamped to 1.
  settings.setValue("test.limited", "99");
  store_->registerProperty<float>("test.limited", 0.0f, -1.0f, 1.0f, Persist::Yes);
  store_->registerProperty<QString>("test.text", "a", Persist::Yes);
  // A number stored under a QString key is converted to the text "42".
  settings.setValue("test.text", 42);
  QSignalSpy changed(store_, &StateStore::changed);
  store_->load(settings);
  EXPECT_EQ(store_->get<unsigned>("ctrl.canID"), 1u) << "a negative id is refused";
  EXPECT_EQ(store_->get<unsigned>("ctrl.masterID"), 0u);
  EXPECT_FALSE(store_->get<bool>("ui.rpmMode"));
  EXPECT_FALSE(store_->get<bool>("ui.displayHex"));
  EXPECT_EQ(store_->get<float>("test.limited"), 1.0f) << "clamped as set would";
  EXPECT_EQ(store_->get<QString>("test.text"), "42");
  // There are three announcements, for ui.displayHex, test.limited and test.text; keys whose
  // stored text is refused announce nothing, while accepted values are announced even when they
  // match.
  EXPECT_EQ(changed.count(), 3);
}

TEST_F(StateStoreTest, GetBoolConvertsOtherTypes) {
  store_->registerProperty<QString>("test.flag", "true", Persist::No);
  // get<bool> converts through QVariant, so the text "true" and the unsigned 2 both read as true.
  EXPECT_TRUE(store_->get<bool>("test.flag"));
  store_->registerProperty<unsigned>("test.number", 2u, Persist::No);
  EXPECT_TRUE(store_->get<bool>("test.number"));
}

TEST_F(StateStoreTest, LabelShowsValueOrLimits) {
  QLabel min_label, max_label, value_label;
  store_->bindLabel("ctrl.pos", &min_label, LabelBindMode::Min);
  store_->bindLabel("ctrl.pos", &max_label, LabelBindMode::Max);
  store_->bindLabel("ctrl.pos", &value_label, LabelBindMode::Value);
  // The Min and Max modes show a caption, a newline and the limit.
  EXPECT_EQ(min_label.text(), "MIN\n-12.5");
  EXPECT_EQ(max_label.text(), "MAX\n12.5");
  // The Value mode shows the current value as soon as it is bound.
  EXPECT_EQ(value_label.text(), "0");
  store_->set<float>("ctrl.pos", 1.0f / 3.0f);
  // 1/3 is shown with six significant digits, 0.333333.
  EXPECT_EQ(value_label.text(), "0.333333");
}

TEST_F(StateStoreTest, SliderFollowsTheKeyBothWays) {
  QSlider slider(Qt::Horizontal);
  slider.setRange(0, 100);
  slider.setValue(7);
  store_->bindSlider("ctrl.pos", &slider);
  EXPECT_EQ(slider.value(), 7) << "no initial positioning";
  store_->set<float>("ctrl.pos", 12.5f);
  // The value maps linearly from the key's limits onto the slider's range: 12.5 within -12.5 to
  // 12.5 gives (12.5+12.5)/25*100 = 100, and 0 gives 50.
  EXPECT_EQ(slider.value(), 100);
  store_->set<float>("ctrl.pos", 0.0f);
  EXPECT_EQ(slider.value(), 50);
  slider.setValue(25);
  // Moving the slider maps the other way: 25 of 0 to 100 is a quarter of the span of 25, so -12.5
  // + 6.25 = -6.25.
  EXPECT_EQ(store_->get<float>("ctrl.pos"), -6.25f);

  QSlider flat(Qt::Horizontal);
  flat.setValue(40);
  // The third argument supplies the limits to map against in place of the key's; with both ends at
  // 2 the span is zero, and the slider goes to 0 rather than staying at 40.
  store_->bindSlider("ctrl.vel", &flat, [] { return std::make_pair(2.0f, 2.0f); });
  store_->set<float>("ctrl.vel", 5.0f);
  EXPECT_EQ(flat.value(), 0);
}

TEST_F(StateStoreTest, LineEditWritesNumbersOnly) {
  QLineEdit edit;
  store_->bindLineEdit("ctrl.kd", &edit);
  // Binding leaves the edit empty; only later changes fill it.
  EXPECT_TRUE(edit.text().isEmpty());
  store_->set<float>("ctrl.kd", 1.25f);
  EXPECT_EQ(edit.text(), "1.25");
  edit.setText("2.5");
  // The signal is emitted by hand because no one types here; the binder parses the text when
  // editing finishes.
  emit edit.editingFinished();
  EXPECT_EQ(store_->get<float>("ctrl.kd"), 2.5f);
  edit.setText("abc");
  emit edit.editingFinished();
  // Text that does not parse leaves the stored value as it was.
  EXPECT_EQ(store_->get<float>("ctrl.kd"), 2.5f);
  // Non-finite numbers parse, but they are refused the same way.
  for (const char* not_a_set_point : {"nan", "inf", "-inf"}) {
    edit.setText(not_a_set_point);
    emit edit.editingFinished();
    EXPECT_EQ(store_->get<float>("ctrl.kd"), 2.5f) << not_a_set_point;
  }
  edit.setText("9");
  emit edit.editingFinished();
  EXPECT_EQ(store_->get<float>("ctrl.kd"), 5.0f) << "clamped to the key's limit";
}

TEST_F(StateStoreTest, PushButtonFlipsTheValueOnEachClick) {
  // The fields are the on text, the off text, the on style and the off style, as the assertions
  // below show.
  const ToggleAppearance look{"ON", "OFF", "color: green;", "color: red;"};
  QPushButton button;
  store_->bindToggleButton("debug.active", &button, look);
  // Binding applies the look for the current value at once: false gives OFF and the red style.
  EXPECT_EQ(button.text(), "OFF");
  EXPECT_EQ(button.styleSheet(), "color: red;");
  // A push button that is not checkable flips the stored bool on each click, and the look follows
  // the change.
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_TRUE(store_->get<bool>("debug.active"));
  EXPECT_EQ(button.text(), "ON");
  EXPECT_EQ(button.styleSheet(), "color: green;");
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_FALSE(store_->get<bool>("debug.active"));
  EXPECT_EQ(button.text(), "OFF");
  // A write to the key from anywhere else updates the button too.
  store_->set<bool>("debug.active", true);
  EXPECT_EQ(button.text(), "ON");
}

TEST_F(StateStoreTest, CheckableButtonsKeepTheStoreAndTheButtonAlike) {
  const ToggleAppearance look{"ON", "OFF", "", ""};
  QPushButton push;
  push.setCheckable(true);
  store_->bindToggleButton("ui.rpmMode", &push, look);
  // click() toggles a checkable button, and the binder copies its checked state into the store;
  // writing the store unchecks the button again.
  push.click();
  EXPECT_TRUE(push.isChecked());
  EXPECT_TRUE(store_->get<bool>("ui.rpmMode"));
  store_->set<bool>("ui.rpmMode", false);
  EXPECT_FALSE(push.isChecked());

  QCheckBox box;
  store_->bindToggleButton("calib.isOutputShaft", &box, look);
  box.click();
  EXPECT_TRUE(box.isChecked());
  EXPECT_TRUE(store_->get<bool>("calib.isOutputShaft"));
  // With bindToggleButton the check box's text follows the look, unlike with refreshToggleButton
  // below.
  EXPECT_EQ(box.text(), "ON");
  store_->set<bool>("calib.isOutputShaft", false);
  EXPECT_FALSE(box.isChecked());
  EXPECT_EQ(box.text(), "OFF");
}

TEST_F(StateStoreTest, DestroyedWidgetsAreLeftAlone) {
  {
    QLineEdit edit;
    // The edit is destroyed at the closing brace while its binding to ctrl.i is still registered.
    store_->bindLineEdit("ctrl.i", &edit);
  }
  store_->set<float>("ctrl.i", 0.5f);  // must not touch the destroyed edit
  EXPECT_EQ(store_->get<float>("ctrl.i"), 0.5f);
}

TEST_F(StateStoreTest, RefreshAppliesTheLookToPushButtonsOnly) {
  const ToggleAppearance look{"ON", "OFF", "a", "b"};
  QPushButton push;
  store_->set<bool>("ui.canAnalysisVisible", true);
  // The look is applied once, from the value already stored.
  store_->refreshToggleButton("ui.canAnalysisVisible", &push, look);
  EXPECT_EQ(push.text(), "ON");
  QCheckBox box("unchanged");
  // A QCheckBox keeps its own text under refresh.
  store_->refreshToggleButton("ui.canAnalysisVisible", &box, look);
  EXPECT_EQ(box.text(), "unchanged");
}
