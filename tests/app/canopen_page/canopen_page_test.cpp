// The CANopen pages as a user meets them: the real window offscreen, two simulated CANopen nodes (ids 1 and 5)
// on a simulated CAN bus behind the simulated serial CAN adapter on a pty, the object dictionary databases in
// the test's own data folder. Every SDO, NMT and PDO exchange is checked at the node. Screenshots go to
// build/artifacts/.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "tests/app/window_device_access.h"
#include "canopen/EDSParser.h"
#include "canopen/edsDatabase.h"
#include "canopen/ui/edsTreeModel.h"
#include "canopen/ui/pdoMappingWidget.h"
#include "engine/task_manager.h"
#include "services/statestore.h"
#include "tests/app/window_home.h"
#include "tests/support/adapter_on_bus.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/canopen_sdo_server.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/gtest_qtry.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/customTabBar.h"
#include "widgets/serialPortModel.h"
#include "widgets/switchbutton.h"

// Gives the tests a way into the window's members: the UI, the hub, the dictionary database and
// tree, the receive parser and the three feedback queues. Each call goes straight to the window,
// so it sees the window's state at that moment and keeps none of its own.
struct CanopenPageTestAccess {
  MainWindow& window;
  Ui_MainWindow* ui() const { return window.ui; }
  // Hands out the raw pointer behind the window's cdc member; the window keeps it, and the tests
  // only read the hub's atomics through it.
  CustomCDC* hub() const { return window.cdc.data(); }
  bool openDevice(const QString& path) const {
    // Opens the window's device as a serial CAN adapter on the given pty path and reports whether
    // that succeeded.
    return WindowDeviceTestAccess::Open(window, WindowDeviceTestAccess::SerialCanAdapter(path));
  }
  void closeDevice() const {
    WindowDeviceTestAccess::Close(window);
  }
  QSqlDatabase& database() const { return window.edsDatabase; }
  // Returned by value, so a test that keeps it holds the map as it was at the call, which lets a
  // later load be compared against it.
  QMap<QString, int> names() const { return window.parameterNameIndexMap; }
  EDSTreeModel* tree() const { return window.edsTreeModel; }
  // Sets the path the load button uses, without going through the browse dialog.
  void chooseEds(const QString& path) const { window.edsFilePath = path; }
  bool loadNow(const QString& path) const { return window.readFromEdsFile(path); }  // as the start-up loads
  // objectChooserFill is non-null while the object chooser is still being filled; the
  // large-dictionary test waits for it to clear.
  bool chooserFilling() const { return !window.objectChooserFill.isNull(); }
  // Feeds one packet straight into the receive parsing, without the bus, so the parsing test
  // controls each frame exactly.
  void parse(const jz::core::CanPacket& packet) const { window.parseCANOpenReceiveFrame(packet); }
  QByteArray rxBytes() const { return window.sdoRxBytes; }
  const jz::core::EscInf& lastRecord() const { return window.lastEscInf; }
  void language(bool english) const { window.on_CNEN_statusChanged(english); }
  // 0 picks the torque queue, 1 the position queue, and any other value the velocity queue; the
  // same choice is made in take.
  size_t queued(int which) const {
    auto& queue = which == 0 ? window.canopenTorQueue : which == 1 ? window.canopenPosQueue : window.canopenVelQueue;
    return queue.size_approx();
  }
  float take(int which) const {
    auto& queue = which == 0 ? window.canopenTorQueue : which == 1 ? window.canopenPosQueue : window.canopenVelQueue;
    float value = 0;
    // try_dequeue leaves value untouched on an empty queue, so an empty queue gives 0.
    queue.try_dequeue(value);
    return value;
  }
};

namespace {

using jz::sim::Bytes;
using jz::sim::CanopenSdoServer;

// The process-wide task manager; the fixture stops and waits on it in TearDown, and Idle polls it
// between steps.
jz::core::TaskManager& Engine() { return jz::core::TaskManager::instance(); }

QString ArtifactPath(const QString& name) {
  // mkpath succeeds when the folder already exists, so every call may make it.
  QDir().mkpath(QStringLiteral(JZ_ARTIFACTS_DIR));
  return QStringLiteral(JZ_ARTIFACTS_DIR) + QLatin1Char('/') + name;
}

// Low byte first: 0x12345678 gives 78 56 34 12, the order the nodes hold SDO values in.
Bytes LittleEndian(uint32_t word) {
  return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
          static_cast<uint8_t>(word >> 24)};
}

// The float's bit pattern, copied with memcpy rather than a cast; 1.0f gives 0x3F800000, the word
// the debug object holds for it.
uint32_t FloatWord(float value) {
  uint32_t word = 0;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

jz::core::CanPacket Packet(uint32_t id, const Bytes& data) { return jz::sim::ToPacket({id, data}); }

// An EDS text: `objects` are the object sections, written as given.
QByteArray Eds(const QString& objects) {
  // Only a [FileInfo] header is added in front; the sections that follow carry the objects.
  return (QStringLiteral("[FileInfo]\nFileName=test.eds\nEDSVersion=4.0\n\n") + objects).toUtf8();
}

// The section name is the index in four lowercase hex digits, zero-padded: 0x1000 gives [1000].
// The second arg call fills %2 with the name and %3 with the type, since %1 is gone by then.
// PDOMapping is 0 for these single variables.
QString Variable(int index, const QString& name, const QString& type) {
  return QStringLiteral("[%1]\nParameterName=%2\nObjectType=0x7\nDataType=%3\nAccessType=rw\nDefaultValue=0\n"
                        "PDOMapping=0\n\n")
      .arg(index, 4, 16, QLatin1Char('0'))
      .arg(name, type);
}

QString Record(int index, const QString& name, int subs, const QString& type) {
  // A record (ObjectType 0x9) whose SubNumber is the number of sub-sections that follow.
  QString text = QStringLiteral("[%1]\nParameterName=%2\nObjectType=0x9\nSubNumber=%3\n\n")
                     .arg(index, 4, 16, QLatin1Char('0'))
                     .arg(name)
                     .arg(subs);
  // Sub-sections run from 0 to subs-1, the sub-index in hex in both the section name and the
  // parameter name: Record(0x2100, "Nine", 9, ...) gives [2100sub0] named "Nine 0" up to
  // [2100sub8] named "Nine 8", each mappable to a PDO.
  for (int s = 0; s < subs; ++s) {
    text += QStringLiteral("[%1sub%2]\nParameterName=%3 %2\nObjectType=0x7\nDataType=%4\nAccessType=rw\n"
                           "DefaultValue=0\nPDOMapping=1\n\n")
                .arg(index, 4, 16, QLatin1Char('0'))
                .arg(s, 0, 16)
                .arg(name, type);
  }
  return text;
}

// The parent folder is made first, so nested paths such as a/motor.test.eds can be written. The
// result is the path, or an empty string when the file cannot be opened.
QString WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(content);
  return path;
}

class CanopenPageTest : public WindowTest {
 protected:
  // Node 1 goes into nodes first and node 5 second; Node() relies on that order. Each node's SDO
  // server answers from its drive's parameters, so reads and writes through it are seen in the
  // drive's record.
  void SetUp() override {
    ASSERT_TRUE(pty.valid());
    for (uint8_t id : {uint8_t{1}, uint8_t{5}}) {
      auto& drive = bus.AddDrive({id, 0}, jz::sim::SampleRecord(jz::core::ParamVersion::kV37));
      auto server = std::make_shared<CanopenSdoServer>(id, &drive.params());
      drive.AddHandler(server);
      nodes.push_back(server);
      drives.push_back(&drive);
    }
    // The simulated adapter serves the pty's master side and is in place before the window opens
    // the slave side below.
    adapter = jz::test::AdapterOnBus(pty.masterFd(), bus);
    window = std::make_unique<MainWindow>();
    window->resize(1400, 900);
    access = std::make_unique<CanopenPageTestAccess>(CanopenPageTestAccess{*window});
    ui = access->ui();
    // Both spies are made before the device is opened, so any notice the opening itself raises is
    // counted too.
    messages = std::make_unique<QSignalSpy>(window.get(), &MainWindow::autoQuitMessageBoxShow);
    codes = std::make_unique<QSignalSpy>(window.get(), &MainWindow::MessageInfo);
    ASSERT_TRUE(access->openDevice(pty.slavePath()));
    // Ticking the box puts the hub into CANopen mode and shows both CANopen pages, as the first
    // test checks.
    ui->CANOpenCheckBox->setChecked(true);
  }

  void TearDown() override {
    // Tasks are stopped and waited for before the device closes, so nothing is still writing to
    // the adapter while it goes away.
    Engine().StopAll();
    EXPECT_TRUE(QTest::qWaitFor([] { return !Engine().HasActiveTask(); }, 5000));
    access->closeDevice();
    // The spies watch the window's signals and are dropped before the window.
    messages.reset();
    codes.reset();
    window.reset();
    // The responder and the bus sink are cleared and the bus drained before the adapter is
    // destroyed, so nothing still on the bus is handed to it afterwards.
    adapter->setResponder({});
    bus.SetSink({});
    bus.WaitIdle();
    adapter.reset();
  }

  // Id 1 is nodes[0]; any other id is taken as node 5.
  CanopenSdoServer& Node(int id) { return *nodes[id == 1 ? 0 : 1]; }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  void SetNodeId(const QString& text) {
    ui->sdoNodeIDEdit->setText(text);
    // setText alone does not emit editingFinished, which is where the window takes the new node
    // id, so it is emitted by hand.
    emit ui->sdoNodeIDEdit->editingFinished();
  }
  bool Idle() { return QTest::qWaitFor([] { return !Engine().HasActiveTask(); }, 5000); }
  // The self-closing messages so far.
  QStringList Messages() const {
    QStringList texts;
    // The first argument of each autoQuitMessageBoxShow emission is the notice's text.
    for (const QList<QVariant>& args : *messages) texts << args.at(0).toString();
    return texts;
  }
  bool WaitMessage(const QString& text, int ms = 5000) {
    return QTest::qWaitFor([&] { return Messages().contains(text); }, ms);
  }
  void Read(const QString& index, const QString& sub) {
    ui->sdoIndexEdit->setText(index);
    ui->sdoSubIndexEdit->setText(sub);
    // Only clicks; ReadShown is the variant that waits for the answer.
    Click(ui->btn_CANOpenSDORead);
  }
  // Reads and waits until the node's answer is shown. The window shows an answer twice, from the received
  // frame and from the read's result; the earlier read's second showing may still be on its way, so the wait
  // is for the bytes the node holds (when it holds the object) to be the window's.
  void ReadShown(const QString& index, const QString& sub) {
    // The counts before the click let the wait below see this read's own request and showing, not
    // an earlier one's.
    const size_t before = Node(1).reads().size();
    const int shown = rxShown->count();
    // Index and sub-index are read as hex, as the window reads them: "1A" is sub-index 26.
    const std::optional<Bytes> value =
        Node(1).Value(static_cast<uint16_t>(index.toUInt(nullptr, 16)), static_cast<uint8_t>(sub.toUInt(nullptr, 16)));
    const QByteArray expected =
        value ? QByteArray(reinterpret_cast<const char*>(value->data()), static_cast<qsizetype>(value->size()))
              : QByteArray();
    Read(index, sub);
    // rxShown must be set by the caller before this runs. When the node does not hold the object
    // (no value), only the request and a new showing are waited for.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return Node(1).reads().size() > before && rxShown->count() > shown &&
                 (!value || access->rxBytes() == expected);
        },
        5000));
    ASSERT_TRUE(Idle());
  }
  void Write(const QString& length, const QString& data) {
    ui->sdoTxDLCEdit->setText(length);
    ui->sdoTxDataEdit->setPlainText(data);
    Click(ui->btn_CANOpenSDOWrite);
  }
  // Each chip of the chosen object is one item in the grid layout.
  int ChipCount() const { return ui->DraggableSourcesGLayout->count(); }
  void Grab(QWidget* page, const QString& name) {
    ui->tabWidget->setCurrentWidget(page);
    window->show();
    // Processing events lets the shown window lay out and paint before it is grabbed.
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().save(ArtifactPath(name)));
  }

  jz::test::PtyPair pty;
  jz::sim::SimulatedCanBus bus;
  std::vector<std::shared_ptr<CanopenSdoServer>> nodes;
  std::vector<jz::sim::SimulatedCanDrive*> drives;
  std::unique_ptr<jz::test::SerialCanAdapterSim> adapter;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<CanopenPageTestAccess> access;
  Ui_MainWindow* ui = nullptr;
  std::unique_ptr<QSignalSpy> messages;
  std::unique_ptr<QSignalSpy> codes;
  std::unique_ptr<QSignalSpy> rxShown;
  QString fileToChoose;  // what the file dialog answers; empty: it is cancelled
  // File dialogs answer with fileToChoose or are rejected when it is empty; every other modal is
  // handed to closeMessageBox, and the tests read what was shown through boxes().
  ModalWatcher modals{[this](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) return modals.closeMessageBox(modal);
    if (fileToChoose.isEmpty()) return dialog->reject();
    dialog->selectFile(fileToChoose);
    static_cast<QDialog*>(dialog)->accept();  // public on the base, the file dialog's own runs
  }};
};

// ---- Mode switch and dictionary ----

TEST_F(CanopenPageTest, TheModeSwitchShowsAndHidesBothPages) {
  // SetUp already ticked the box, so the hub is in CANopen mode and the CANopen page is current.
  EXPECT_TRUE(access->hub()->canopenMode.load());
  EXPECT_GE(ui->tabWidget->indexOf(ui->tab_CANOpen), 0);
  EXPECT_GE(ui->tabWidget->indexOf(ui->tab_PDOMappipng), 0);
  EXPECT_EQ(ui->tabWidget->currentWidget(), ui->tab_CANOpen);
  // The PDO page is made current before unticking, so the later check shows that ticking again
  // brings back the CANopen page, not the page that was current.
  ui->tabWidget->setCurrentWidget(ui->tab_PDOMappipng);
  ui->CANOpenCheckBox->setChecked(false);
  EXPECT_FALSE(access->hub()->canopenMode.load());
  EXPECT_EQ(ui->tabWidget->indexOf(ui->tab_CANOpen), -1);
  EXPECT_EQ(ui->tabWidget->indexOf(ui->tab_PDOMappipng), -1);
  ui->CANOpenCheckBox->setChecked(true);
  EXPECT_EQ(ui->tabWidget->currentWidget(), ui->tab_CANOpen);
  // Nine data types, the last being String.
  EXPECT_EQ(ui->sdoDataTypeCombox->count(), 9);
  EXPECT_EQ(ui->sdoDataTypeCombox->itemText(8), QStringLiteral("String"));
  EXPECT_EQ(ui->PDO1CheckBox->text(), QStringLiteral("TPDO1"));
}

TEST_F(CanopenPageTest, TheEmbeddedDictionaryIsLoadedSilentlyAtStart) {
  // No box at all since start: the embedded dictionary loads silently.
  EXPECT_TRUE(modals.boxes().isEmpty());
  EXPECT_GT(access->tree()->rowCount(), 0);
  EXPECT_TRUE(access->names().contains(QStringLiteral("Motor Parameters")));
  // The chooser holds one entry per name in the map.
  EXPECT_EQ(ui->comboCom_indexParameterName->count(), access->names().size());
  EXPECT_GT(ChipCount(), 0) << "the first object's chips are laid out";
  // The start-up load leaves its database in the app data folder.
  EXPECT_TRUE(QFile::exists(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                            QStringLiteral("/JZ-Heron_V1.db")));
}

TEST_F(CanopenPageTest, AFileFromDiskLoadsOnAWorkerAndReplacesTheDictionary) {
  QTemporaryDir dir;
  // Four objects: a uint32 variable, a record of nine uint16 sub-indexes, a variable with an
  // unknown type and a String variable. The success box below counts 4 main and 9 sub-indexes:
  // only the record brings sub-indexes.
  const QString objects = Variable(0x1000, QStringLiteral("Device type"), QStringLiteral("0x0007")) +
                          Record(0x2100, QStringLiteral("Nine"), 9, QStringLiteral("0x0006")) +
                          Variable(0x2200, QStringLiteral("Odd"), QStringLiteral("0x0099")) +
                          Variable(0x2300, QStringLiteral("Name"), QStringLiteral("0x0009"));
  const QString path = WriteFile(dir.path() + QStringLiteral("/a/motor.test.eds"), Eds(objects));
  access->chooseEds(path);
  Click(ui->loadBtn);
  // The button being off straight after the click shows the click has returned while the load goes
  // on.
  EXPECT_FALSE(ui->loadBtn->isEnabled()) << "the load runs on a worker: the window is back at once";
  ASSERT_TRUE(QTest::qWaitFor([&] { return access->names().contains(QStringLiteral("Nine")); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !modals.boxes().isEmpty(); }, 5000));
  EXPECT_EQ(modals.boxes().front().title, QStringLiteral("成功"));
  EXPECT_EQ(modals.boxes().front().text, QStringLiteral("导入成功!\n主索引: 4 条\n子索引: 9 条"));
  EXPECT_TRUE(ui->loadBtn->isEnabled());
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // motor.test.eds gives motor.db: the database takes the name up to the first dot, so motor.eds
  // in another folder below maps to the same file.
  EXPECT_EQ(access->database().databaseName(), folder + QStringLiteral("/motor.db"));
  EXPECT_EQ(access->tree()->rowCount(), 4);
  // Nine sub-indexes: chips in rows of 4, 4 and 1.
  ui->comboCom_indexParameterName->setCurrentIndex(ui->comboCom_indexParameterName->findText("Nine"));
  ASSERT_EQ(ChipCount(), 9);
  // Four chips per row: (1, 3) is the eighth chip, (2, 0) the ninth, and (2, 1) is empty.
  EXPECT_NE(ui->DraggableSourcesGLayout->itemAtPosition(1, 3), nullptr);
  EXPECT_NE(ui->DraggableSourcesGLayout->itemAtPosition(2, 0), nullptr);
  EXPECT_EQ(ui->DraggableSourcesGLayout->itemAtPosition(2, 1), nullptr);

  // Double clicks: row -> (index, sub-index, type, length); an object with sub-indexes changes nothing.
  struct Case {
    int row;
    int child;  // -1: the object's own row
    QString index, sub, type, length;
  };
  ui->sdoDataTypeCombox->setCurrentIndex(3);
  // The cases run in order, each starting from what the one before left: the record's own row and
  // the unknown type are checked by the fields keeping the previous case's values.
  const Case cases[] = {
      {0, -1, "1000", "00", "uint32", "4"},
      {1, -1, "1000", "00", "uint32", "4"},  // the record's own row: unchanged
      {1, 2, "2100", "2", "uint16", "2"},
      {2, -1, "2200", "00", "uint16", "0"},  // unknown type: the chooser stays, length 0
      {3, -1, "2300", "00", "String", "-"},  // -1, cut by the field's one-character limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    QModelIndex index = access->tree()->index(c.row, 0);
    // For a child row, the row of the same object is its parent.
    if (c.child >= 0) index = access->tree()->index(c.child, 0, index);
    emit ui->treeView->doubleClicked(index);
    EXPECT_EQ(ui->sdoIndexEdit->text(), c.index);
    EXPECT_EQ(ui->sdoSubIndexEdit->text(), c.sub);
    EXPECT_EQ(ui->sdoDataTypeCombox->currentText(), c.type);
    EXPECT_EQ(ui->sdoTxDLCEdit->text(), c.length);
  }

  // The same base name in another folder shares the database and replaces its rows.
  const QString second = WriteFile(dir.path() + QStringLiteral("/b/motor.eds"),
                                   Eds(Record(0x2400, QStringLiteral("Other"), 2, QStringLiteral("0x0007"))));
  access->chooseEds(second);
  Click(ui->loadBtn);
  ASSERT_TRUE(QTest::qWaitFor([&] { return access->names().contains(QStringLiteral("Other")); }, 10000));
  // The old rows are gone: the second load replaced the first file's objects rather than adding to
  // them.
  EXPECT_FALSE(access->names().contains(QStringLiteral("Nine")));
  EXPECT_EQ(access->database().databaseName(), folder + QStringLiteral("/motor.db"));
}

TEST_F(CanopenPageTest, TheBrowseButtonRemembersTheChosenFile) {
  QTemporaryDir dir;
  fileToChoose = WriteFile(dir.path() + QStringLiteral("/picked.eds"),
                           Eds(Record(0x2600, QStringLiteral("Picked"), 2, QStringLiteral("0x0007"))));
  Click(ui->browseBtn);
  // The path field shows the file the dialog answered.
  EXPECT_EQ(ui->filePathEdit->text(), fileToChoose);
  fileToChoose.clear();
  Click(ui->browseBtn);
  EXPECT_EQ(ui->filePathEdit->text(), dir.path() + QStringLiteral("/picked.eds")) << "a cancel changes nothing";
  // The load takes the path remembered by the first browse, since the cancelled one changed
  // nothing.
  Click(ui->loadBtn);
  ASSERT_TRUE(QTest::qWaitFor([&] { return access->names().contains(QStringLiteral("Picked")); }, 10000));
}

TEST_F(CanopenPageTest, ABadFileOrAnUnopenableDatabaseLeavesTheDictionaryWorking) {
  QTemporaryDir dir;
  const QMap<QString, int> before = access->names();
  const int rows = access->tree()->rowCount();
  const int items = ui->comboCom_indexParameterName->count();
  const auto unchanged = [&] {
    EXPECT_EQ(access->tree()->rowCount(), rows);
    EXPECT_EQ(ui->comboCom_indexParameterName->count(), items);
    // getParameterNameWithIndex queries the database itself, so equal names show the earlier
    // database is still connected and readable.
    EXPECT_EQ(getParameterNameWithIndex(access->database()), before) << "the database still answers";
  };

  access->chooseEds(WriteFile(dir.path() + QStringLiteral("/bad.eds"),
                              Eds(QStringLiteral("[2000]\nParameterName=X\nObjectType=0x9\nSubNumber=abc\n"))));
  Click(ui->loadBtn);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !modals.boxes().isEmpty(); }, 10000));
  EXPECT_EQ(modals.boxes().last().title, QStringLiteral("解析错误"));
  EXPECT_TRUE(modals.boxes().last().text.startsWith(QStringLiteral("解析EDS文件失败\n")));
  EXPECT_GT(modals.boxes().last().text.size(), QStringLiteral("解析EDS文件失败\n").size()) << "with the reason";
  unchanged();

  // A folder where the database file should be: it cannot be opened or written.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // A folder in place of broken.db means the database can be neither opened nor written. Either
  // failure title is accepted, since which step fails first is left open.
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/broken.db")));
  access->chooseEds(WriteFile(dir.path() + QStringLiteral("/broken.eds"),
                              Eds(Record(0x2500, QStringLiteral("Broken"), 2, QStringLiteral("0x0007")))));
  Click(ui->loadBtn);
  ASSERT_TRUE(QTest::qWaitFor([&] { return modals.boxes().size() == 2; }, 10000));
  const QString title = modals.boxes().last().title;
  EXPECT_TRUE(title == QStringLiteral("数据库连接失败") || title == QStringLiteral("导入错误")) << title.toStdString();
  // The button coming back on marks the end of the failed load, and only then is the dictionary
  // compared.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ui->loadBtn->isEnabled(); }, 5000));
  unchanged();
  EXPECT_FALSE(access->names().contains(QStringLiteral("Broken")));

  // An empty path is refused on the spot, with a warning and no load.
  access->chooseEds(QString());
  Click(ui->loadBtn);
  ASSERT_TRUE(QTest::qWaitFor([&] { return modals.boxes().size() == 3; }, 5000));
  EXPECT_EQ(modals.boxes().last().title, MainWindow::tr("警告"));
  EXPECT_EQ(modals.boxes().last().text, MainWindow::tr("请先选择文件"));
}

// Many objects: the tree shows all of them at once and the object chooser fills over several turns of the
// event loop, in which the page answers; a load while it fills replaces it, with nothing of the first left.
TEST_F(CanopenPageTest, ALargeDictionaryFillsTheChooserInSlicesAndALoadMeanwhileReplacesIt) {
  QTemporaryDir dir;
  constexpr int kObjects = 10000;
  QString objects;
  // Names are zero-padded to five digits so that the sorted map order is also numeric order:
  // "Large 00002" before "Large 00010". The chooser is compared with that order below.
  for (int index = 1; index <= kObjects; ++index) {
    objects += Record(index, QStringLiteral("Large %1").arg(index, 5, 10, QLatin1Char('0')), 1,
                      QStringLiteral("0x0005"));
  }
  const QString large = WriteFile(dir.path() + QStringLiteral("/large.eds"), Eds(objects));
  QComboBox* chooser = ui->comboCom_indexParameterName;
  const QString firstLarge = QStringLiteral("Large 00001");

  // At the large list's first names into the chooser (they select its first object), something for the next
  // turn of the event loop.
  std::function<void()> nextTurn;
  bool posted = false;
  // Fires when the first large name goes into the chooser and posts nextTurn once, with a zero
  // timer, so it runs on a later turn of the event loop while the chooser is still filling.
  // loadLarge clears posted for each new load.
  QObject::connect(chooser, &QComboBox::currentTextChanged, window.get(), [&](const QString& text) {
    if (posted || text != firstLarge) return;
    posted = true;
    QTimer::singleShot(0, window.get(), [&] { nextTurn(); });
  });
  const auto loadLarge = [&] {
    posted = false;
    access->chooseEds(large);
    Click(ui->loadBtn);
  };

  int shownWhileFilling = -1;
  nextTurn = [&] {
    // A count below kObjects at this point shows the fill is split over turns of the event loop.
    shownWhileFilling = chooser->count();
    // The tree is whole already: the last object's sub-index row fills the SDO panel.
    const QModelIndex lastObject = access->tree()->index(kObjects - 1, 0);
    emit ui->treeView->doubleClicked(access->tree()->index(0, 0, lastObject));
  };
  loadLarge();
  ASSERT_TRUE(QTest::qWaitFor([&] { return access->names().contains(firstLarge) && !access->chooserFilling(); },
                              60000));
  EXPECT_GT(shownWhileFilling, 0);
  EXPECT_LT(shownWhileFilling, kObjects) << "the event loop turned before the chooser was full";
  EXPECT_EQ(ui->sdoIndexEdit->text(), QStringLiteral("2710"));
  EXPECT_EQ(ui->sdoSubIndexEdit->text(), QStringLiteral("0"));
  ASSERT_EQ(access->names().size(), kObjects);
  EXPECT_EQ(access->tree()->rowCount(), kObjects);
  QStringList items;
  for (int i = 0; i < chooser->count(); ++i) items << chooser->itemText(i);
  // No name is missing or repeated, and the order is the map's.
  EXPECT_EQ(items, access->names().keys()) << "every name once, in order";
  EXPECT_EQ(chooser->currentText(), firstLarge);
  EXPECT_EQ(ChipCount(), 1) << "the first object's chip";

  // The same file again, and while its names go in, the drive's own dictionary loaded over it (as at start:
  // at once, without a box).
  bool heronLoaded = false;
  // Runs on the later turn, while the large names are still going in; readFromEdsFile loads the
  // embedded dictionary at once, as the start-up does.
  nextTurn = [&] { heronLoaded = access->loadNow(QStringLiteral(":/source/JZ-Heron_V1.0.eds")); };
  loadLarge();
  ASSERT_TRUE(QTest::qWaitFor([&] { return heronLoaded && !access->chooserFilling(); }, 60000));
  // The drive's own dictionary has 14 names and 36 tree rows, and none of the large dictionary's
  // names are left.
  ASSERT_EQ(access->names().size(), 14);
  EXPECT_TRUE(access->names().contains(QStringLiteral("Motor Parameters")));
  items.clear();
  for (int i = 0; i < chooser->count(); ++i) items << chooser->itemText(i);
  EXPECT_EQ(items, access->names().keys()) << "none of the large dictionary's names";
  EXPECT_EQ(access->tree()->rowCount(), 36);
  EXPECT_EQ(getParameterNameWithIndex(access->database()), access->names()) << "the page reads the drive's database";
}

// ---- SDO panel ----

class SdoPanelTest : public CanopenPageTest {
 protected:
  void SetUp() override {
    CanopenPageTest::SetUp();
    // Made after the base SetUp because it needs the window; dropped in TearDown before the base
    // destroys the window.
    rxShown = std::make_unique<QSignalSpy>(window.get(), &MainWindow::sdoRxDataChanged);
  }
  void TearDown() override {
    rxShown.reset();
    CanopenPageTest::TearDown();
  }
};

TEST_F(SdoPanelTest, AReadShowsTheNodesBytesInEachView) {
  // Sub-index n of object 2000 is word n-1 of the drive's record: sub 0x1A is words[25].
  const uint32_t word = drives[0]->params().record().words[0x1A - 1];
  ReadShown(QStringLiteral("2000"), QStringLiteral("1A"));
  EXPECT_EQ(Node(1).reads().back(), std::make_pair(uint16_t{0x2000}, uint8_t{0x1A}));
  const Bytes bytes = LittleEndian(word);
  EXPECT_EQ(access->rxBytes(), QByteArray(reinterpret_cast<const char*>(bytes.data()), 4));
  // The plain view shows the bytes in upper-case hex, separated by spaces.
  EXPECT_EQ(ui->sdoRxDataEdit->text(), access->rxBytes().toHex(' ').toUpper());
  EXPECT_EQ(ui->sdoRxDataEdit->styleSheet(), QStringLiteral("color: black;"));
  ui->sdoTxDLCEdit->setText(QStringLiteral("4"));
  // With the length at 4, the big-endian switch shows the same bytes reversed: 78 56 34 12 becomes
  // 12 34 56 78.
  ui->sw_btn_BigSmallEndianStorage->setChecked(true);
  QByteArray reversed = access->rxBytes();
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(ui->sdoRxDataEdit->text(), reversed.toHex(' ').toUpper());

  // An index that is no number reads object 0 (the node refuses it).
  Read(QStringLiteral("xyz"), QStringLiteral("0"));
  // Waiting on the node's last request shows that "xyz" went out as index 0.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Node(1).reads().back().first == 0; }, 5000));
  EXPECT_TRUE(Idle());
}

TEST_F(SdoPanelTest, TheTypedViewReadsTheValueByTheChosenType) {
  struct Case {
    const char* type;
    Bytes value;
    QString shown;
  };
  const Case cases[] = {
      {"uint32", LittleEndian(1000), QStringLiteral("1000")},
      {"int16", {0xFF, 0xFF}, QStringLiteral("-1")},
      {"float32", {0x00, 0x00, 0x80, 0x3F}, QStringLiteral("1")},
      {"uint16", {0x34, 0x12}, QStringLiteral("4660")},
      {"uint32", {0x01, 0x02, 0x03}, QStringLiteral("01 02 03")},  // three bytes: shown as they came
      {"int8", LittleEndian(0x3F800000), QStringLiteral("1")},      // sizes differ: four bytes read as a float
  };
  // With this switch on, the field shows the value decoded by the chosen type instead of hex
  // bytes.
  ui->sw_btn_typeHex->setChecked(true);
  uint8_t sub = 1;
  // Each case uses its own sub-index, 1 to 6, so a case never sees the value an earlier case
  // stored; uint16 bytes 34 12 read as 0x1234, which is 4660.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Node(1).SetValue(0x3000, sub, c.value);
    ui->sdoDataTypeCombox->setCurrentText(QString::fromLatin1(c.type));
    ReadShown(QStringLiteral("3000"), QString::number(sub, 16));
    EXPECT_EQ(ui->sdoRxDataEdit->text(), c.shown);
    ++sub;
  }
  // The switch shows the stored bytes by the chosen type.
  ui->sw_btn_typeHex->setChecked(false);
  ui->sw_btn_typeHex->setChecked(true);
  ui->sdoDataTypeCombox->setCurrentText(QStringLiteral("float32"));
  ui->sw_btn_typeHex->setChecked(false);
  ui->sw_btn_typeHex->setChecked(true);
  EXPECT_EQ(ui->sdoRxDataEdit->text(), QStringLiteral("1"));
}

TEST_F(SdoPanelTest, WritesSendTheTypedBytesInTheChosenOrder) {
  struct Case {
    bool big;
    QString length, typed;
    Bytes sent;
    QString shownAfter;
  };
  // The order switch and the length decide padding: with big-endian on, "AB" at length 4 is padded
  // in front to 00 00 00 AB and sent reversed as AB 00 00 00. With it off, "01" is padded behind
  // to 01 00 00 00 and sent as shown.
  const Case cases[] = {
      {false, "2", "34 12", {0x34, 0x12}, "34 12"},
      {true, "4", "12 34 56 78", {0x78, 0x56, 0x34, 0x12}, "12 34 56 78"},
      {true, "4", "AB", {0xAB, 0x00, 0x00, 0x00}, "00 00 00 AB"},
      {true, "2", "12 34", {0x34, 0x12}, "12 34"},
      {true, "1", "7F", {0x7F}, "7F"},
      {false, "4", "01", {0x01, 0x00, 0x00, 0x00}, "01 00 00 00"},
  };
  ui->sdoIndexEdit->setText(QStringLiteral("2002"));
  ui->sdoSubIndexEdit->setText(QStringLiteral("3"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    ui->sw_btn_BigSmallEndianStorage->setChecked(c.big);
    const size_t before = Node(1).writes().size();
    // Successes are counted before each write, so the wait is for this write's own notice.
    const int done = static_cast<int>(Messages().count(MainWindow::tr("SDO 写成功")));
    Write(c.length, c.typed);
    EXPECT_EQ(ui->sdoTxDataEdit->toPlainText(), c.shownAfter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Messages().count(MainWindow::tr("SDO 写成功")) > done; }, 5000));
    // One click, one SDO write at the node.
    ASSERT_EQ(Node(1).writes().size(), before + 1);
    EXPECT_EQ(Node(1).writes().back().index, 0x2002);
    EXPECT_EQ(Node(1).writes().back().sub, 3);
    EXPECT_EQ(Node(1).writes().back().data, c.sent);
    ASSERT_TRUE(Idle());
  }
  // Nothing to send: the notice, no frame.
  ui->sw_btn_BigSmallEndianStorage->setChecked(false);
  const size_t before = Node(1).writes().size();
  Write(QStringLiteral("0"), QString());
  EXPECT_TRUE(WaitMessage(QStringLiteral("TxData有误！")));
  // The short wait gives a stray frame time to arrive before checking none did.
  QTest::qWait(100);
  EXPECT_EQ(Node(1).writes().size(), before);
}

TEST_F(SdoPanelTest, AnAbortShowsInRedInEveryView) {
  // Object 2000 sub 0x30 aborts every read with this code.
  constexpr uint32_t kCode = 0x05040001;  // in the drive's table
  Node(1).SetBehaviour(0x2000, 0x30, {.abort = kCode});
  struct Case {
    bool typed, big;
    QString shown;
  };
  // The typed view shows the code's text. The plain view shows the code's four bytes low byte
  // first, and the same in both byte orders: the order switch does not reverse an abort.
  const Case cases[] = {
      {true, false, QStringLiteral("未知的对象字典索引")},
      {false, false, QStringLiteral("01 00 04 05")},
      {false, true, QStringLiteral("01 00 04 05")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.toStdString());
    ui->sw_btn_typeHex->setChecked(c.typed);
    ui->sw_btn_BigSmallEndianStorage->setChecked(c.big);
    ui->sdoTxDLCEdit->setText(QStringLiteral("4"));
    // Failures are counted before each read, so the wait is for this read's own notice.
    const int failures = static_cast<int>(messages->count());
    ReadShown(QStringLiteral("2000"), QStringLiteral("30"));
    EXPECT_EQ(ui->sdoRxDataEdit->text(), c.shown);
    EXPECT_EQ(ui->sdoRxDataEdit->styleSheet(), QStringLiteral("color: red;"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages->count() > failures; }, 5000));
    EXPECT_TRUE(Messages().last().startsWith(MainWindow::tr("SDO 读失败: ") + "sdo_read aborted"));
  }
}

TEST_F(SdoPanelTest, ASilentNodeEndsTheReadWithTheTimeout) {
  Node(1).SetBehaviour(0x2000, 0x01, {.silent = true});
  Read(QStringLiteral("2000"), QStringLiteral("1"));
  EXPECT_TRUE(WaitMessage(MainWindow::tr("SDO 读失败: ") + QStringLiteral("sdo_read timeout")));
  // Nothing reached the window, so the field was never updated.
  EXPECT_EQ(rxShown->count(), 0);
}

TEST_F(SdoPanelTest, OnlyNodeIdsOneTo7FAreTaken) {
  struct Case {
    QString typed;
    uint8_t node;
    QString shown;
  };
  // Ids run from 1 to 7F. "80" and "100" are too large, "0" too small and "G1" no hex; each leaves
  // the hub at 0x7F, set by the first case, and the field is rewritten as lowercase 7f.
  const Case cases[] = {
      {"7F", 0x7F, "7F"}, {"80", 0x7F, "7f"}, {"0", 0x7F, "7f"}, {"100", 0x7F, "7f"},
      {"G1", 0x7F, "7f"}, {"5", 5, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    SetNodeId(c.typed);
    EXPECT_EQ(access->hub()->canopenNodeId.load(), c.node);
    EXPECT_EQ(ui->sdoNodeIDEdit->text(), c.shown);
  }
  // Node 5 answers; node 1 hears nothing.
  const uint32_t word = drives[1]->params().record().words[0];
  const size_t before = Node(5).reads().size();
  Read(QStringLiteral("2000"), QStringLiteral("1"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return rxShown->count() > 0; }, 5000));
  EXPECT_EQ(Node(5).reads().size(), before + 1);
  // Only the chosen node hears the request.
  EXPECT_TRUE(Node(1).reads().empty());
  const Bytes bytes = LittleEndian(word);
  EXPECT_EQ(access->rxBytes(), QByteArray(reinterpret_cast<const char*>(bytes.data()), 4));
}

TEST_F(SdoPanelTest, SwitchesAndTheLanguageKeepTheTypedData) {
  ui->sdoTxDLCEdit->setText(QStringLiteral("2"));
  // The length of 2 bytes takes four hex digits, grouped into bytes as typed.
  QTest::keyClicks(ui->sdoTxDataEdit, QStringLiteral("12345"));
  EXPECT_EQ(ui->sdoTxDataEdit->toPlainText(), QStringLiteral("12 34")) << "a fifth digit is refused";
  ui->sw_btn_BigSmallEndianStorage->setChecked(true);
  EXPECT_EQ(ui->sdoTxDataEdit->toPlainText(), QStringLiteral("12 34"));
  ui->sw_btn_typeHex->setChecked(true);
  ui->sw_btn_typeHex->setChecked(false);
  EXPECT_EQ(ui->sdoTxDataEdit->toPlainText(), QStringLiteral("12 34"));
  ui->sw_btn_BigSmallEndianStorage->setChecked(false);
  EXPECT_EQ(ui->sdoTxDataEdit->toPlainText(), QStringLiteral("12 34"));

  ui->sdoDLCEdit->setText(QStringLiteral("3"));
  SetNodeId(QStringLiteral("5"));
  // Switching the language keeps every typed field, the length limit of the data field included.
  access->language(true);
  EXPECT_EQ(ui->sdoTxDLCEdit->text(), QStringLiteral("2"));
  EXPECT_EQ(ui->sdoDLCEdit->text(), QStringLiteral("3"));
  EXPECT_EQ(ui->sdoTxDataEdit->toPlainText(), QStringLiteral("12 34"));
  EXPECT_EQ(ui->sdoNodeIDEdit->text(), QStringLiteral("5"));
  access->language(false);
  EXPECT_EQ(ui->sdoTxDataEdit->toPlainText(), QStringLiteral("12 34"));
  EXPECT_EQ(ui->sdoTxDataEdit->byteLimit, 2);
}

// ---- NMT and PDO ----

TEST_F(CanopenPageTest, NmtCommandsReachTheNodeAndItsHeartbeatShowsTheState) {
  // Counts state changes from the heartbeats: a repeat of the same state adds nothing.
  QSignalSpy states(window.get(), &MainWindow::slaveStateChanged);
  SetNodeId(QStringLiteral("5"));
  Click(ui->btn_NMT_OP);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Node(5).nmt().empty(); }, 5000));
  // An NMT command carries the command byte and then the node id: 01 05 starts node 5.
  EXPECT_EQ(Node(5).nmt().back(), (Bytes{0x01, 0x05}));
  EXPECT_TRUE(Node(1).nmt().empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ui->currentStateLineEdit->text() == QStringLiteral("OP"); }, 5000));
  ASSERT_TRUE(Idle());

  // The same state again changes nothing; a state without a name leaves the field.
  bus.SendFromDrive(Node(5).Heartbeat());
  bus.SendFromDrive({0x705, {0x02}});
  bus.SendFromDrive({0x705, {0x02}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return states.count() == 2; }, 5000));
  QTest::qWait(100);
  EXPECT_EQ(states.count(), 2);
  EXPECT_EQ(ui->currentStateLineEdit->text(), QStringLiteral("OP"));

  struct Case {
    QPushButton* button;
    uint8_t command;
    QString shown;
  };
  // The standard NMT commands: 02 stop, 80 pre-operational, 01 start, 82 reset communication;
  // after the reset the node's heartbeat reports pre-operational.
  const Case cases[] = {{ui->btn_NMT_STOP, 0x02, "STOP"},
                        {ui->btn_NMT_PREOP, 0x80, "PRE-OP"},
                        {ui->btn_NMT_OP, 0x01, "OP"},
                        {ui->btn_NMT_COMMRE, 0x82, "PRE-OP"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.toStdString());
    const size_t before = Node(5).nmt().size();
    Click(c.button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Node(5).nmt().size() > before; }, 5000));
    EXPECT_EQ(Node(5).nmt().back(), (Bytes{c.command, 0x05}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui->currentStateLineEdit->text() == c.shown; }, 5000));
    ASSERT_TRUE(Idle());
  }
  EXPECT_TRUE(Messages().isEmpty()) << "silent on success";
}

TEST_F(CanopenPageTest, PdoBoxesSwitchTheChosenDirection) {
  ui->tabWidget->setCurrentWidget(ui->tab_PDOMappipng);
  // The first write to sub-index 1 (the COB-ID) of the given object, if any.
  const auto cobIdWrite = [&](uint16_t index) -> std::optional<Bytes> {
    for (const jz::sim::SdoWriteRecord& w : Node(1).writes())
      if (w.index == index && w.sub == 1) return w.data;
    return std::nullopt;
  };
  // With the switch on, the boxes are receive PDOs: RPDO2's communication object is 0x1401.
  ui->sw_btn_RTPDO->setChecked(true);
  EXPECT_EQ(ui->PDO2CheckBox->text(), QStringLiteral("RPDO2"));
  ui->PDO2CheckBox->setChecked(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cobIdWrite(0x1401).has_value(); }, 5000));
  // The COB-ID goes low byte first, so byte 3 holds its top bit, the one that marks the PDO as not
  // valid.
  EXPECT_EQ(cobIdWrite(0x1401)->at(3) & 0x80, 0) << "enabled: the valid bit clear";
  ASSERT_TRUE(Idle());

  ui->sw_btn_RTPDO->setChecked(false);
  EXPECT_EQ(ui->PDO3CheckBox->text(), QStringLiteral("TPDO3"));
  EXPECT_TRUE(ui->PDO2CheckBox->isChecked()) << "the boxes keep their states";
  ui->PDO3CheckBox->setChecked(true);
  // With the switch off the boxes are transmit PDOs: TPDO3 is 0x1802.
  ASSERT_TRUE(QTest::qWaitFor([&] { return cobIdWrite(0x1802).has_value(); }, 5000));
  ASSERT_TRUE(Idle());
  const size_t before = Node(1).writes().size();
  ui->PDO3CheckBox->setChecked(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Node(1).writes().size() > before; }, 5000));
  EXPECT_EQ(Node(1).writes().back().index, 0x1802);
  EXPECT_NE(Node(1).writes().back().data.at(3) & 0x80, 0) << "disabled: the valid bit set";
}

class PdoMappingTest : public CanopenPageTest {
 protected:
  // What a drop of the chip leaves in the container.
  static void Drop(DropContainer* container, int index, int sub, const char* type, const char* name) {
    SubIndexInfo info;
    info.index_num = index;
    info.sub_index_num = sub;
    info.parameter_name = QString::fromLatin1(name);
    info.data_type = QString::fromLatin1(type);
    container->availableBytes -= parseDataTypeDLC(info.data_type);
    container->addWidget(info);
  }
  // In the order the node received them.
  std::vector<jz::sim::SdoWriteRecord> WritesOf(uint16_t index) {
    std::vector<jz::sim::SdoWriteRecord> out;
    for (const jz::sim::SdoWriteRecord& w : Node(1).writes())
      if (w.index == index) out.push_back(w);
    return out;
  }
};

TEST_F(PdoMappingTest, FilledContainersAreWrittenOneAfterAnother) {
  Click(ui->PDOConfigBtn);
  QTest::qWait(100);
  EXPECT_TRUE(Node(1).writes().empty()) << "all containers empty: nothing";

  Drop(ui->PDO1DropContainerWidget, 0x6040, 0, "uint16", "Controlword");
  Drop(ui->PDO1DropContainerWidget, 0x607A, 0, "uint32", "Target position");
  Drop(ui->PDO3DropContainerWidget, 0x2001, 2, "float32", "Velocity");
  Grab(ui->tab_PDOMappipng, QStringLiteral("tab_PDOMappipng.png"));
  Click(ui->PDOConfigBtn);
  // With the receive switch off, the first container maps TPDO1 (0x1A00) and the third TPDO3
  // (0x1A02). Three writes for the third mark the end of the chain.
  ASSERT_TRUE(QTest::qWaitFor([&] { return WritesOf(0x1A02).size() == 3; }, 5000));
  ASSERT_TRUE(Idle());
  const auto first = WritesOf(0x1A00);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0].data, Bytes{0}) << "sub-index 0 cleared first";
  // A mapping entry is index << 16 | sub-index << 8 | bit length: Controlword gives 0x60400010,
  // sent as 10 00 40 60.
  EXPECT_EQ(first[1].data, LittleEndian(0x6040u << 16 | 0u << 8 | 16u));
  EXPECT_EQ(first[2].data, LittleEndian(0x607Au << 16 | 0u << 8 | 32u));
  // The count of entries goes to sub-index 0 last, after the entries.
  EXPECT_EQ(first[3].sub, 0);
  EXPECT_EQ(first[3].data.at(0), 2);
  const auto third = WritesOf(0x1A02);
  EXPECT_EQ(third[1].data, LittleEndian(0x2001u << 16 | 2u << 8 | 32u));
  // The timestamps show the containers are written one after another, not interleaved.
  EXPECT_GT(third.front().at, first.back().at) << "the second container after the first";
  EXPECT_TRUE(WritesOf(0x1A01).empty());
  EXPECT_TRUE(Messages().isEmpty());
  EXPECT_EQ(ui->PDO1DropContainerWidget->availableBytes, 2) << "the chips stay";
}

TEST_F(PdoMappingTest, AnAbortedMappingStopsTheChain) {
  // The first RPDO1 mapping entry is refused, so the chain fails at its first container.
  Node(1).SetBehaviour(0x1600, 1, {.abort = 0x0504000C});
  ui->sw_btn_RTPDO->setChecked(true);
  Drop(ui->PDO1DropContainerWidget, 0x6040, 0, "uint16", "Controlword");
  Drop(ui->PDO2DropContainerWidget, 0x607A, 0, "uint32", "Target position");
  Click(ui->PDOConfigBtn);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Messages().isEmpty(); }, 5000));
  EXPECT_TRUE(Messages().front().startsWith(MainWindow::tr("PDO 操作失败: ")));
  ASSERT_TRUE(Idle());
  QTest::qWait(100);
  // The empty-handed second container's object is never touched once the first fails.
  EXPECT_TRUE(WritesOf(0x1601).empty()) << "the second container is not written";
}

// ---- Parameter object and debug values ----

TEST_F(CanopenPageTest, ReadAllFillsTheParameterPageAndWriteAllSendsItBack) {
  // Nothing shown yet: nothing is sent.
  Click(ui->btn_CANOpenWriteAllParam);
  ASSERT_TRUE(QTest::qWaitFor([&] { return codes->count() == 1; }, 5000));
  // Code 4 is the notice the window raises when there is nothing to write; no frame is sent.
  EXPECT_EQ(codes->first().at(0).toInt(), 4);
  QTest::qWait(100);
  EXPECT_TRUE(Node(1).writes().empty());

  jz::core::EscInf drive = drives[0]->params().record();
  Click(ui->btn_CANOpenReadAllParam);
  // One read per word of the 37-word record, on object 2000.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Node(1).reads().size() == 37; }, 10000));
  ASSERT_TRUE(Idle());
  // The record is checked only once it has reached the window, which follows the reads' results.
  ASSERT_TRUE(QTest::qWaitFor([&] { return access->lastRecord().words[0] == drive.words[0]; }, 5000));
  for (int w = 0; w < 37; ++w) EXPECT_EQ(access->lastRecord().words[w], drive.words[w]) << w;
  EXPECT_FALSE(ui->UV_ValueEdit->text().isEmpty()) << "the parameter page shows the record";

  // The drive's sub_ver changes meanwhile: the write sends the read one back; the identity words stay.
  jz::core::EscInf changed = drive;
  // Word 36 is sub-index 37.
  changed.words[36] = drive.words[36] + 7;
  drives[0]->params().SetRecord(changed);
  Click(ui->btn_CANOpenWriteAllParam);
  ASSERT_TRUE(WaitMessage(MainWindow::tr("CANOpen 写参数成功"), 10000));
  std::vector<uint8_t> subs;
  for (const jz::sim::SdoWriteRecord& w : Node(1).writes()) {
    ASSERT_EQ(w.index, 0x2000);
    subs.push_back(w.sub);
    if (w.sub == 37) {
      EXPECT_EQ(w.data, LittleEndian(drive.words[36]));
    }
    if (w.sub == 1) {
      EXPECT_EQ(w.data, LittleEndian(drive.words[0]));
    }
  }
  // Eleven of the 37 sub-indexes are left out of the write, among them 9, 12, 15 and 21; each
  // written sub-index is sent once.
  EXPECT_EQ(subs.size(), 37u - 11u);
  for (uint8_t s : {9, 12, 15, 21}) EXPECT_EQ(std::count(subs.begin(), subs.end(), s), 0) << int(s);
  EXPECT_EQ(std::count(subs.begin(), subs.end(), 37), 1);
}

TEST_F(CanopenPageTest, WithoutExactlyOneParameterObjectNothingIsTransferred) {
  QTemporaryDir dir;
  // The page needs exactly one object named Motor Parameters: the first text has two, the second
  // none.
  const QString twice = Record(0x2000, QStringLiteral("Motor Parameters"), 3, QStringLiteral("0x0007")) +
                        Record(0x2010, QStringLiteral("Motor Parameters"), 3, QStringLiteral("0x0007"));
  const QString none = Record(0x2010, QStringLiteral("Other"), 3, QStringLiteral("0x0007"));
  for (const QString& objects : {twice, none}) {
    // The file name carries the text's length, so each case gets its own file and database.
    const QString path = WriteFile(dir.path() + QStringLiteral("/p%1.eds").arg(objects.size()), Eds(objects));
    access->chooseEds(path);
    const int boxes = static_cast<int>(modals.boxes().size());
    Click(ui->loadBtn);
    // A box, whatever its kind, marks the end of the load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return modals.boxes().size() > boxes; }, 10000));
    Click(ui->btn_CANOpenReadAllParam);
    Click(ui->btn_CANOpenWriteAllParam);
    QTest::qWait(200);
    EXPECT_TRUE(Node(1).reads().empty());
    EXPECT_TRUE(Node(1).writes().empty());
    // Neither click started a task, so nothing is left running.
    EXPECT_FALSE(Engine().HasActiveTask());
  }
}

TEST_F(CanopenPageTest, DebugValuesOfTheCurrentModeReachTheDebugObject) {
  const auto debugWord = [&](uint8_t sub) {
    // Sub-indexes of the debug object 0x2002; a missing value reads as 0.
    const Bytes bytes = Node(1).Value(0x2002, sub).value_or(Bytes{});
    uint32_t word = 0;
    // Bytes are joined last to first, so 01 00 00 00 gives 1.
    for (int i = static_cast<int>(bytes.size()) - 1; i >= 0; --i) word = (word << 8) | bytes[i];
    return word;
  };
  const auto waitSub7 = [&](size_t before) {
    // Sub-index 7 is the last write of an update, so it marks the end.
    return QTest::qWaitFor(
        [&] { return Node(1).writes().size() > before && Node(1).writes().back().sub == 7; }, 5000);
  };
  // MIT with RPM on: 30 rpm is pi rad/s.
  ui->ctrModeTabBar->setCurrentTab(0);
  ui->sw_btn_rpmRads->setChecked(true);
  ui->VELEdit->setText(QStringLiteral("30"));
  ui->POSEdit->setText(QStringLiteral("1.5"));
  ui->KPEdit->setText(QStringLiteral("2"));
  size_t before = Node(1).writes().size();
  Click(ui->btn_canDebugUpdate);
  ASSERT_TRUE(waitSub7(before));
  // Sub-index 2 holds the mode: 1 for the first tab, 3 for the velocity tab below. Sub-index 6
  // gets the velocity times 3.1415926 / 30, since the rpm switch is on.
  EXPECT_EQ(debugWord(2), 1u);
  EXPECT_EQ(debugWord(6), FloatWord(static_cast<float>(30.0 * 3.1415926 / 30.0)));
  EXPECT_EQ(debugWord(5), FloatWord(1.5f));
  EXPECT_EQ(debugWord(3), FloatWord(2.0f));
  ASSERT_TRUE(Idle());

  // Velocity mode: only the velocity; the others are written as 0.
  ui->sw_btn_rpmRads->setChecked(false);
  ui->ctrModeTabBar->setCurrentTab(2);
  ui->VELEdit_VEL->setText(QStringLiteral("4"));
  before = Node(1).writes().size();
  Click(ui->btn_canDebugUpdate);
  ASSERT_TRUE(waitSub7(before));
  EXPECT_EQ(debugWord(2), 3u);
  // With the rpm switch off the velocity goes as typed, 4.
  EXPECT_EQ(debugWord(6), FloatWord(4.0f));
  for (uint8_t sub : {3, 4, 5, 7}) EXPECT_EQ(debugWord(sub), 0u) << int(sub);
  ASSERT_TRUE(Idle());

  // A typo sends nothing.
  ui->VELEdit_VEL->setText(QStringLiteral("abc"));
  before = Node(1).writes().size();
  Click(ui->btn_canDebugUpdate);
  // A velocity that is no number raises code 4 and sends nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return codes->count() == 1; }, 5000));
  EXPECT_EQ(codes->first().at(0).toInt(), 4);
  QTest::qWait(100);
  EXPECT_EQ(Node(1).writes().size(), before);
}

// ---- Receive parsing ----

TEST_F(CanopenPageTest, ReceivedFramesAreSortedByKind) {
  QSignalSpy shown(window.get(), &MainWindow::sdoRxDataChanged);
  QSignalSpy states(window.get(), &MainWindow::slaveStateChanged);
  // The TPDO frame holds 1.0 in bytes 0 to 3 and 3.5 in bytes 4 to 7.
  const uint32_t pi = FloatWord(3.5f);
  const Bytes tpdo = {0x00, 0x00, 0x80, 0x3F, static_cast<uint8_t>(pi), static_cast<uint8_t>(pi >> 8),
                      static_cast<uint8_t>(pi >> 16), static_cast<uint8_t>(pi >> 24)};
  struct Case {
    const char* why;
    uint32_t id;
    Bytes data;
    bool active;
    int shownAfter;  // sdoRxDataChanged so far
    QString text;
    bool abort;
    int statesAfter;
    size_t tor, pos, vel;
  };
  // A frame of 0x4B carries a 2-byte value, shown; 0x47 carries 3 bytes and is ignored. 0x581
  // answers node 1 and 0x585 is ignored. debug.active decides whether TPDO1 and TPDO2 feed the
  // queues. TPDO1 adds a torque value, TPDO2 a position and a velocity; the takes below show
  // torque and position are the 3.5, velocity the 1.0. Seven-byte PDOs and TPDO3 add nothing.
  const Case cases[] = {
      {"SDO data, 2 bytes", 0x581, {0x4B, 0, 0x20, 1, 0x34, 0x12, 0, 0}, false, 1, "34 12", false, 0, 0, 0, 0},
      {"SDO data, 3 bytes: ignored", 0x581, {0x47, 0, 0x20, 1, 1, 2, 3, 0}, false, 1, "", false, 0, 0, 0, 0},
      {"SDO data, 7-byte frame: ignored", 0x581, {0x4B, 0, 0x20, 1, 1, 2, 3}, false, 1, "", false, 0, 0, 0, 0},
      {"write acknowledge: ignored", 0x581, {0x60, 0, 0x20, 1, 0, 0, 0, 0}, false, 1, "", false, 0, 0, 0, 0},
      {"abort", 0x581, jz::sim::SdoAbortFrame(0x05040002), false, 2, "02 00 04 05", true, 0, 0, 0, 0},
      {"other node's answer", 0x585, {0x4B, 0, 0x20, 1, 9, 9, 0, 0}, false, 2, "", false, 0, 0, 0, 0},
      {"heartbeat 5", 0x701, {5}, false, 2, "", false, 1, 0, 0, 0},
      {"heartbeat 5 again", 0x701, {5}, false, 2, "", false, 1, 0, 0, 0},
      {"TPDO1 while not sending", 0x181, tpdo, false, 2, "", false, 1, 0, 0, 0},
      {"TPDO1", 0x181, tpdo, true, 2, "", false, 1, 1, 0, 0},
      {"TPDO1, 7 bytes", 0x181, Bytes(tpdo.begin(), tpdo.end() - 1), true, 2, "", false, 1, 1, 0, 0},
      {"TPDO2", 0x281, tpdo, true, 2, "", false, 1, 1, 1, 1},
      {"TPDO2 while not sending", 0x281, tpdo, false, 2, "", false, 1, 1, 1, 1},
      {"TPDO3: not a feedback", 0x381, tpdo, true, 2, "", false, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The page looks up debug.active in the state store, so it is set before each frame and
    // cleared after the loop.
    StateStore::instance()->set<bool>(QStringLiteral("debug.active"), c.active);
    access->parse(Packet(c.id, c.data));
    ASSERT_EQ(shown.count(), c.shownAfter);
    if (!c.text.isEmpty()) {
      EXPECT_EQ(shown.last().at(0).toString(), c.text);
      EXPECT_EQ(shown.last().at(1).toBool(), c.abort);
    }
    EXPECT_EQ(states.count(), c.statesAfter);
    EXPECT_EQ(access->queued(0), c.tor);
    EXPECT_EQ(access->queued(1), c.pos);
    EXPECT_EQ(access->queued(2), c.vel);
  }
  StateStore::instance()->set<bool>(QStringLiteral("debug.active"), false);
  EXPECT_EQ(access->rxBytes(), QByteArray("\x34\x12", 2)) << "an abort leaves the read bytes";
  EXPECT_FLOAT_EQ(access->take(0), 3.5f);
  EXPECT_FLOAT_EQ(access->take(1), 3.5f);
  EXPECT_FLOAT_EQ(access->take(2), 1.0f);
  // The heartbeat's state 5 is shown as OP.
  EXPECT_EQ(ui->currentStateLineEdit->text(), QStringLiteral("OP"));
}

TEST_F(CanopenPageTest, TheWorkflowThroughTheWindow) {
  window->show();
  // The tree's row of 2000 sub 1A, double clicked, then read.
  QModelIndex object;
  // The object 2000 row is found by its text, since its position in the tree depends on the
  // dictionary loaded at start.
  for (int r = 0; r < access->tree()->rowCount(); ++r) {
    const QModelIndex row = access->tree()->index(r, 0);
    if (row.data().toString() == QStringLiteral("2000")) object = row;
  }
  ASSERT_TRUE(object.isValid());
  ui->treeView->expand(object);
  // Child rows follow the sub-indexes from 0, so row 0x1A is sub-index 1A.
  const QModelIndex sub = access->tree()->index(0x1A, 0, object);
  emit ui->treeView->doubleClicked(sub);
  EXPECT_EQ(ui->sdoIndexEdit->text(), QStringLiteral("2000"));
  EXPECT_EQ(ui->sdoSubIndexEdit->text(), QStringLiteral("1A"));
  EXPECT_EQ(ui->sdoTxDLCEdit->text(), QStringLiteral("4"));
  // The spy is made here because ReadShown needs it, and dropped before the fixture's TearDown
  // destroys the window.
  rxShown = std::make_unique<QSignalSpy>(window.get(), &MainWindow::sdoRxDataChanged);
  ReadShown(ui->sdoIndexEdit->text(), ui->sdoSubIndexEdit->text());
  Click(ui->btn_NMT_OP);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ui->currentStateLineEdit->text() == QStringLiteral("OP"); }, 5000));
  ASSERT_TRUE(Idle());
  // The row is selected and scrolled into view so it shows in the screenshot.
  ui->treeView->setCurrentIndex(sub);
  ui->treeView->scrollTo(sub);
  Grab(ui->tab_CANOpen, QStringLiteral("tab_CANOpen.png"));
  rxShown.reset();
}

}  // namespace
