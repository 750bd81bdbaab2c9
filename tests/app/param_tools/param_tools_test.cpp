// The parameter page's tools as a user meets them, through the real main window offscreen: the parameter
// file (export, import, refusals) and the electrical pre-calculation against the simulated drive on a
// pseudo-terminal, the special motors' pre-calculation frames through the simulated serial CAN adapter, the
// modulation request and the gear ratio. Screenshots go to build/artifacts/.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "app/pages/param_file_format.h"
#include "engine/task_manager.h"
#include "tasks/param_calibration_task.h"
#include "tests/app/param_tools/param_tools_access.h"
#include "tests/app/window_home.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/gtest_qtry.h"
#include "tests/support/late_pipe_writer.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "tests/support/shipped_catalogue.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "widgets/canTxModel.h"
#include "widgets/serialPortModel.h"
#include "widgets/switchbutton.h"

namespace {

using jz::core::EscInf;
using jz::core::ParamVersion;
using std::chrono::milliseconds;

constexpr int kWaitMs = 15000;  // a bound against a hang, not a speed limit
constexpr char kQuestion[] = "电机出厂时已经完成此项，\n非必要无需重复操作！\n严禁带载操作！是否确认执行？";

jz::core::TaskManager& Engine() { return jz::core::TaskManager::instance(); }

uint32_t Bits(float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

QByteArray Raw(const ESC_INF& record) { return QByteArray(reinterpret_cast<const char*>(&record), sizeof record); }

QString ArtifactPath(const QString& name) {
  QDir().mkpath(QStringLiteral(JZ_ARTIFACTS_DIR));
  return QStringLiteral(JZ_ARTIFACTS_DIR) + QLatin1Char('/') + name;
}

// A version-39 record with what a text file must carry exactly: floats that need up to nine digits, a value
// that Qt writes with an exponent, the largest bit-rate word, four characters of sub-version and mode 3.
EscInf RoundTripRecord() {
  EscInf record;
  for (size_t i = 0; i < jz::core::kParamRidOrder.size(); ++i) {
    const uint8_t rid = jz::core::kParamRidOrder[i];
    const bool isFloat = jz::core::kParamInfo[rid].kind == jz::core::ParamKind::kFloat;
    record.words[rid] = isFloat ? Bits(1.00000012f + 0.123456789f * rid) : 10u + rid;
  }
  record.words[7] = 0x11;               // MST_ID
  record.words[8] = 0x21;               // ESC_ID
  record.words[10] = 3;                 // cmode
  record.words[12] = Bits(1e-05f);      // Inertia
  record.words[15] = 14745;             // SN 2025-03-07
  record.words[21] = Bits(12.5f);       // PMAX
  record.words[22] = Bits(30.0f);       // VMAX
  record.words[23] = Bits(10.0f);       // TMAX
  record.words[35] = 4294967295u;       // can_br
  record.words[36] = 0x31303256;        // sub_ver "V201"
  record.words[39] = Bits(250.0f);      // KP_MAX
  record.words[40] = Bits(4.5f);        // KD_MAX
  record.version = ParamVersion::kV39;
  return record;
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// How the fixture answers the confirmation of the pre-calculation: the words typed into the typed form, one
// click of 确认 after each, then 确认 or 取消.
struct DialogAnswer {
  QStringList typed;
  bool accept = true;
};

class ParamToolsTest : public WindowTest {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>();
    ui().verificationCodeConfirmCheckBox->setChecked(false);  // the plain question unless a test asks
    modals = std::make_unique<ModalWatcher>([this](QWidget* modal) { Answer(modal); });
    access().setChoosers(
        [this](QWidget*, const QString& title, const QString& folder, const QString& filter) {
          dialogTexts << title << folder << filter;
          return savePath;
        },
        [this](QWidget*, const QString& title, const QString& folder, const QString& filter) {
          dialogTexts << title << folder << filter;
          return openPath;
        });
    QObject::connect(window.get(), &MainWindow::autoQuitMessageBoxShow, window.get(),
                     [this](const QString& text) { notices << text; });
  }

  void TearDown() override {
    Engine().StopAll();
    EXPECT_TRUE(QTest::qWaitFor([] { return !Engine().HasActiveTask(); }, kWaitMs));
    access().closeDevice();
    window.reset();
    modals.reset();
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("QMessageBox")) top->deleteLater();
    QCoreApplication::processEvents();
  }

  ParamToolsTestAccess access() { return {*window}; }
  Ui_MainWindow& ui() { return access().ui(); }

  // Message boxes are recorded and closed; the confirmation dialogs get `answer`.
  void Answer(QWidget* modal) {
    if (qobject_cast<QMessageBox*>(modal) != nullptr) return modals->closeMessageBox(modal);
    auto* dialog = qobject_cast<QDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialogs << dialog->windowTitle();
    for (QLabel* label : dialog->findChildren<QLabel*>())
      if (!label->text().isEmpty() && !label->styleSheet().contains("red")) dialogTexts << label->text();
    QPushButton* confirm = nullptr;
    QPushButton* cancel = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
      if (button->text() == "确认") confirm = button;
      if (button->text() == "取消") cancel = button;
    }
    ASSERT_TRUE(confirm != nullptr && cancel != nullptr);
    if (auto* input = dialog->findChild<QLineEdit*>()) {
      for (const QString& word : answer.typed) {
        input->setText(word);
        confirm->click();
        if (!dialog->isVisible()) return;
        for (QLabel* label : dialog->findChildren<QLabel*>())
          if (label->isVisibleTo(dialog) && label->styleSheet().contains("red")) typedErrors << label->text();
      }
      cancel->click();
      return;
    }
    (answer.accept ? confirm : cancel)->click();
  }

  QStringList BoxTexts() const {
    QStringList texts;
    for (const ModalWatcher::Box& box : modals->boxes()) texts << box.text;
    return texts;
  }

  bool OpenUart() {
    if (!drive.ok()) return false;
    Device device;
    device.type = fdcan_protocol::SERIAL_PORT;
    device.port = SerialPortEntry{QString::fromStdString(drive.port_name()), QString(), "pty", "", 0, 0};
    ui().sw_btn_canUart->setChecked(false);
    return access().open(device);
  }

  // Reads `record` from the drive onto the page, as the set-up of a test; empty when it arrived, else the
  // notice shown. A read whose reply missed the drive's reply window (a loaded machine may run the simulated
  // drive late) is read again: what the tests check comes after the read, not the read itself.
  QString ReadOverUart(const EscInf& record) {
    constexpr int kTries = 5;
    const QString missed = QStringLiteral("读参数失败: read param timeout");
    QString outcome;
    for (int i = 0; i < kTries; ++i) {
      outcome = ReadOverUartOnce(record);
      if (outcome != missed) break;
      if (!QTest::qWaitFor([] { return !Engine().HasActiveTask(); }, kWaitMs)) break;
    }
    return outcome;
  }

  QString ReadOverUartOnce(const EscInf& record) {
    drive.SetRecord(record);
    const qsizetype seen = notices.size();
    ui().ReadAllParam->click();
    if (!QTest::qWaitFor(
            [&] {
              return notices.size() > seen ||
                     static_cast<int>(access().lastEscInf().version) == static_cast<int>(record.version);
            },
            kWaitMs))
      return QStringLiteral("no outcome");
    QCoreApplication::processEvents();  // the queued id mirrors
    return notices.size() > seen ? notices[seen] : QString();
  }

  QByteArray ExportTo(const QString& path) {
    savePath = path;
    ui().ExportParam->click();
    return ReadFile(path);
  }

  // Imports `path` and waits for its outcome: the file is read on the thread pool, and the button is back
  // once the outcome is shown.
  void ImportFrom(const QString& path) {
    openPath = path;
    ui().ImportParam->click();
    EXPECT_TRUE(QTest::qWaitFor([this] { return ui().ImportParam->isEnabled(); }, kWaitMs));
  }

  // What the page shows and keeps: every edit and label of the parameter page, the mode, the working copy.
  QStringList PageState() {
    QStringList state;
    for (QLineEdit* edit : ui().tab_Parameters->findChildren<QLineEdit*>()) state << edit->objectName() + "=" + edit->text();
    for (QLabel* label : {ui().RsLabel, ui().LsLabel, ui().FluxLabel, ui().DampLabel, ui().InertiaLabel})
      state << label->text();
    state << QString::number(ui().comboBox_ctrMode->currentIndex());
    state << QString::fromLatin1(Raw(access().legacyParams()).toHex());
    return state;
  }

  void Grab(const QString& name) {
    window->resize(1400, 900);
    window->show();
    ui().tabWidget->setCurrentWidget(ui().tab_Parameters);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ui().tab_Parameters->grab().save(ArtifactPath(name)));
  }

  jz::sim::DriveSimulator drive;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<ModalWatcher> modals;
  QTemporaryDir folder;
  QString savePath;
  QString openPath;
  QStringList dialogTexts;  // the file dialogs' texts and the confirmations' questions, in order
  QStringList dialogs;      // titles of the confirmation dialogs
  QStringList typedErrors;
  QStringList notices;
  DialogAnswer answer;
};

// ---- Parameter file ----

TEST_F(ParamToolsTest, AnExportedFileImportsBitForBitAndExportsAgainByteForByte) {
  ASSERT_TRUE(OpenUart());
  const EscInf record = RoundTripRecord();
  ASSERT_EQ(ReadOverUart(record), QString());
  const ESC_INF read = EscInfRecordOf(record);
  ASSERT_EQ(Raw(access().legacyParams()), Raw(read));

  const QString first = folder.filePath("first.txt");
  const QByteArray exported = ExportTo(first);
  EXPECT_EQ(BoxTexts(), QStringList{"数据已成功导出到: " + first});
  EXPECT_EQ(dialogTexts.mid(0, 3),
            (QStringList{"选择文本文件", QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                         "文本文件 (*.txt)"}));
  const QStringList lines = QString::fromUtf8(exported).split('\n');
  ASSERT_EQ(lines.size(), 1 + 39 + 1);
  EXPECT_EQ(lines[0], "ParamVer: 39");
  EXPECT_EQ(lines[1].section(':', 0, 0), "UV_Value");
  EXPECT_EQ(lines[32].section(':', 0, 0), "Deta");
  EXPECT_EQ(lines[39].section(':', 0, 0), "KD_MAX");
  for (const char* line : {"Inertia: 1e-05", "can_br: 4294967295", "sub_ver: 825242198", "cmode: 3", "POLE: 26",
                           "UV_Value: 1.0000001", "ESC_ID: 33"})
    EXPECT_TRUE(lines.contains(QLatin1String(line))) << line;

  // The user changes the page, then loads the file back: every field as read, bit for bit.
  ui().ACCEdit->setText("77");
  ui().POLEEdit->setText("3");
  ui().comboBox_ctrMode->setCurrentIndex(0);
  ui().ESC_IDEdit->setValue(0x05);
  ImportFrom(first);
  EXPECT_EQ(BoxTexts().size(), 1) << "an import that is taken shows no box";
  EXPECT_EQ(Raw(access().legacyParams()), Raw(read));
  EXPECT_EQ(ui().POLEEdit->text(), "26");
  EXPECT_EQ(ui().comboBox_ctrMode->currentIndex(), 2);
  EXPECT_EQ(ui().ESC_IDEdit->value(), 0x21);

  EXPECT_EQ(ExportTo(folder.filePath("second.txt")), exported);
}

TEST_F(ParamToolsTest, AFileThatIsNotTakenWholeChangesNothing) {
  ASSERT_TRUE(OpenUart());
  ASSERT_EQ(ReadOverUart(RoundTripRecord()), QString());
  const QString good = folder.filePath("good.txt");
  const QString exported = QString::fromUtf8(ExportTo(good));
  QStringList lines = exported.split('\n');
  const int poleLine = static_cast<int>(lines.indexOf("POLE: 26"));
  const int rsLine = static_cast<int>(lines.indexOf(QRegularExpression("^Rs: .*")));
  const int accLine = static_cast<int>(lines.indexOf(QRegularExpression("^ACC: .*")));
  const int escIdLine = static_cast<int>(lines.indexOf("ESC_ID: 33"));
  const int cmodeLine = static_cast<int>(lines.indexOf("cmode: 3"));
  ASSERT_GT(poleLine, 0);
  ASSERT_GT(rsLine, 0);
  ASSERT_GT(accLine, 0);
  ASSERT_GT(escIdLine, 0);
  ASSERT_GT(cmodeLine, 0);
  const auto with = [&](int index, const QString& line) {
    QStringList copy = lines;
    copy[index] = line;
    return copy.join('\n');
  };
  const struct {
    const char* why;
    QString text;
    QString box;
  } cases[] = {
      {"a file of another version", with(0, "ParamVer: 37"),
       "参数版本不匹配（文件: 37，设备: 39），无法导入！"},
      {"no version line", lines.mid(1).join('\n'), "参数文件缺少版本行，无法导入！"},
      {"a float that is no number", with(rsLine, "Rs: abc"),
       QString("参数文件第%1行无效：Rs: abc").arg(rsLine + 1)},
      {"a negative pole count", with(poleLine, "POLE: -1"),
       QString("参数文件第%1行无效：POLE: -1").arg(poleLine + 1)},
      {"a pole count beyond 32 bits", with(poleLine, "POLE: 4294967296"),
       QString("参数文件第%1行无效：POLE: 4294967296").arg(poleLine + 1)},
      {"nan in an edit's field", with(accLine, "ACC: nan"),
       QString("参数文件第%1行无效：ACC: nan").arg(accLine + 1)},
      {"inf in an edit's field", with(accLine, "ACC: inf"),
       QString("参数文件第%1行无效：ACC: inf").arg(accLine + 1)},
      {"-inf in an edit's field", with(accLine, "ACC: -inf"),
       QString("参数文件第%1行无效：ACC: -inf").arg(accLine + 1)},
      {"nan in an identified value", with(rsLine, "Rs: nan"),
       QString("参数文件第%1行无效：Rs: nan").arg(rsLine + 1)},
      {"beyond the float range", with(accLine, "ACC: 1e39"),
       QString("参数文件第%1行无效：ACC: 1e39").arg(accLine + 1)},
      {"an id the page's box cannot hold", with(escIdLine, "ESC_ID: 256"),
       QString("参数文件第%1行无效：ESC_ID: 256").arg(escIdLine + 1)},
      {"a mode the page does not have", with(cmodeLine, "cmode: 8"),
       QString("参数文件第%1行无效：cmode: 8").arg(cmodeLine + 1)},
      {"a long bad line is quoted by its first 80 characters", with(rsLine, "Rs: " + QString(60000, 'x')),
       QString("参数文件第%1行无效：Rs: %2…").arg(rsLine + 1).arg(QString(76, 'x'))},
  };
  ui().ACCEdit->setText("55");  // an edit of the user's that no refused file may undo
  const QStringList before = PageState();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const QString path = folder.filePath("bad.txt");
    WriteFile(path, c.text.toUtf8());
    const qsizetype seen = modals->boxes().size();
    ImportFrom(path);
    ASSERT_EQ(modals->boxes().size(), seen + 1);
    EXPECT_EQ(modals->boxes().last().text, c.box);
    EXPECT_EQ(modals->boxes().last().title, "提示");
    EXPECT_EQ(PageState(), before);
  }
}

// Files that are no parameter file at all: each refused by what it is, the page as it was.
TEST_F(ParamToolsTest, AFileTooLargeOrInUtf16IsRefusedAsSuch) {
  ASSERT_TRUE(OpenUart());
  ASSERT_EQ(ReadOverUart(RoundTripRecord()), QString());
  const QByteArray good = ExportTo(folder.filePath("good.txt"));
  const auto utf16 = [&](QStringConverter::Encoding encoding, bool mark) {
    QStringEncoder encoder(encoding,
                           mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return QByteArray(encoder(QString::fromUtf8(good)));
  };
  QByteArray large = good;
  large.append(QByteArray(64 * 1024 + 1 - large.size(), '\n'));  // one byte beyond the bound: blank lines
  const QString utf16Message = "参数文件是 UTF-16 编码，无法导入！请以 UTF-8 编码保存后再导入。";
  const struct {
    const char* why;
    QByteArray bytes;  // written to a file, unless `path` names one
    QString path;
    QString box;
  } cases[] = {
      {"one byte beyond 64 KiB", large, {}, "参数文件过大（65537 字节，上限 65536 字节），无法导入！"},
      {"a stream without end: the bound holds while reading",
       {},
       "/dev/zero",
       "参数文件过大（65537 字节，上限 65536 字节），无法导入！"},
      {"UTF-16 little-endian with its mark", utf16(QStringConverter::Utf16LE, true), {}, utf16Message},
      {"UTF-16 big-endian with its mark", utf16(QStringConverter::Utf16BE, true), {}, utf16Message},
      {"UTF-16 without a mark", utf16(QStringConverter::Utf16LE, false), {}, utf16Message},
  };
  const QString shownAcc = ui().ACCEdit->text();
  ui().ACCEdit->setText("55");
  const QStringList before = PageState();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    QString path = c.path;
    if (path.isEmpty()) {
      path = folder.filePath("wrong.txt");
      WriteFile(path, c.bytes);
    }
    const qsizetype seen = modals->boxes().size();
    ImportFrom(path);
    ASSERT_EQ(modals->boxes().size(), seen + 1);
    EXPECT_EQ(modals->boxes().last().text, c.box);
    EXPECT_EQ(PageState(), before);
  }
  // The same file in UTF-8, as exported, is taken.
  WriteFile(folder.filePath("wrong.txt"), good);
  ImportFrom(folder.filePath("wrong.txt"));
  EXPECT_EQ(ui().ACCEdit->text(), shownAcc);
}

// The import reads its file off the GUI thread: a file whose bytes come late (a pipe here, a slow network
// share for a user) leaves the window running, the page as it was and the button disabled until the bytes
// are there.
TEST_F(ParamToolsTest, TheImportReadsItsFileOffTheGuiThread) {
  ASSERT_TRUE(OpenUart());
  ASSERT_EQ(ReadOverUart(RoundTripRecord()), QString());
  const QString pipe = folder.filePath("late.txt");
  ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  LatePipeWriter writer(pipe, "ParamVer: 39\nPOLE: 21\n");
  const QStringList before = PageState();
  openPath = pipe;
  ui().ImportParam->click();
  EXPECT_FALSE(writer.wrote()) << "the click returned before the file's bytes were there";
  EXPECT_FALSE(ui().ImportParam->isEnabled()) << "a second import waits for the first";
  EXPECT_EQ(PageState(), before);
  writer.send();
  EXPECT_TRUE(QTest::qWaitFor([this] { return ui().ImportParam->isEnabled(); }, kWaitMs));
  EXPECT_EQ(ui().POLEEdit->text(), "21");
  EXPECT_EQ(access().legacyParams().POLE, 21u);
  EXPECT_TRUE(modals->boxes().isEmpty()) << BoxTexts().join('|').toStdString();
}

// Exact floats through the page: files written by the program's writer with the float patterns where text
// conversion goes wrong (both signs of every exponent with the edge mantissas: -0, subnormals, the smallest
// and largest floats) are imported, shown, and exported again byte for byte, the working copy bit for bit.
TEST_F(ParamToolsTest, EveryFiniteFloatEdgeGoesThroughThePageBitForBit) {
  ASSERT_TRUE(OpenUart());
  ASSERT_EQ(ReadOverUart(RoundTripRecord()), QString());
  std::vector<size_t> floatRids;
  for (size_t i = 0; i < jz::core::kParamRidOrder.size(); ++i) {
    const uint8_t rid = jz::core::kParamRidOrder[i];
    if (jz::core::kParamInfo[rid].kind == jz::core::ParamKind::kFloat) floatRids.push_back(rid);
  }
  std::vector<uint32_t> patterns;
  for (uint32_t sign = 0; sign < 2; ++sign)
    for (uint32_t exponent = 0; exponent < 255; ++exponent)  // 255: infinity and NaN, refused elsewhere
      for (uint32_t mantissa : {0u, 1u, 0x400000u, 0x7FFFFFu})
        patterns.push_back(sign << 31 | exponent << 23 | mantissa);
  EscInf base = RoundTripRecord();
  const QString path = folder.filePath("edges.txt");
  for (size_t at = 0; at < patterns.size(); at += floatRids.size()) {
    EscInf words = base;
    for (size_t f = 0; f < floatRids.size(); ++f)
      words.words[floatRids[f]] = patterns[(at + f) % patterns.size()];
    const ESC_INF record = EscInfRecordOf(words);
    const QByteArray file = param_file::Write(record, 39).toUtf8();
    WriteFile(path, file);
    const qsizetype seen = modals->boxes().size();
    ImportFrom(path);
    ASSERT_EQ(modals->boxes().size(), seen) << BoxTexts().join('|').toStdString();
    ASSERT_EQ(Raw(access().legacyParams()), Raw(record)) << file.toStdString();
    ASSERT_EQ(ExportTo(folder.filePath("again.txt")), file);
  }
}

TEST_F(ParamToolsTest, FilesWrittenByHandOrOtherToolsAreTaken) {
  ASSERT_TRUE(OpenUart());
  ASSERT_EQ(ReadOverUart(RoundTripRecord()), QString());
  const struct {
    const char* why;
    QByteArray text;
    uint32_t pole;
    float gref2;
  } cases[] = {
      {"CR LF line ends", "ParamVer: 39\r\nPOLE: 14\r\nDeta: 0.5\r\n", 14, 0.5f},
      {"spaces around the header's colon; spaces in a value", "ParamVer : 39\nPOLE: 1 2\n", 12, 0.5f},
      {"unknown names are skipped", "ParamVer: 39\nFoo: bar\n POLE: 99\nPOLE: 8\n", 8, 0.5f},
      {"GREF2 under its own name", "ParamVer: 39\nGREF2: 0.75\n", 8, 0.75f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const QString path = folder.filePath("hand.txt");
    WriteFile(path, c.text);
    ImportFrom(path);
    EXPECT_EQ(access().legacyParams().POLE, c.pole);
    EXPECT_EQ(ui().POLEEdit->text(), QString::number(c.pole));
    EXPECT_EQ(Bits(access().legacyParams().GREF2), Bits(c.gref2));
  }
  EXPECT_TRUE(modals->boxes().isEmpty()) << BoxTexts().join('|').toStdString();
}

TEST_F(ParamToolsTest, AnExportThatCannotBeWrittenSaysSoAndKeepsTheEarlierFile) {
  ASSERT_TRUE(OpenUart());
  ASSERT_EQ(ReadOverUart(RoundTripRecord()), QString());
  const QString path = folder.filePath("kept.txt");
  WriteFile(path, "ParamVer: 39\nPOLE: 7\n");

  // The medium takes 64 bytes, then no more (a full disk); the signal would end the program otherwise.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit saved = limit;
  limit.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  savePath = path;
  ui().ExportParam->click();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_EQ(modals->boxes().size(), 1);
  EXPECT_EQ(modals->boxes()[0].title, "错误");
  EXPECT_TRUE(modals->boxes()[0].text.startsWith("写入文件失败: ")) << modals->boxes()[0].text.toStdString();
  EXPECT_GT(modals->boxes()[0].text.size(), QString("写入文件失败: ").size()) << "the reason is named";
  EXPECT_EQ(ReadFile(path), QByteArray("ParamVer: 39\nPOLE: 7\n"));
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"kept.txt"}) << "no half-written file left";
}

TEST_F(ParamToolsTest, ExportAndImportBeforeAnyReadAskForTheRead) {
  const QString path = folder.filePath("early.txt");
  WriteFile(path, "ParamVer: 39\nPOLE: 7\n");
  const QStringList before = PageState();
  ExportTo(folder.filePath("never.txt"));
  ImportFrom(path);
  EXPECT_EQ(BoxTexts(), (QStringList{"请先读取参数！", "请先读取参数！"}));
  EXPECT_FALSE(QFile::exists(folder.filePath("never.txt")));
  EXPECT_EQ(PageState(), before);
}

// ---- Pre-calculation ----

TEST_F(ParamToolsTest, TheIdentifiedValuesLandInTheLabelsAndTheNextExport) {
  ASSERT_TRUE(OpenUart());
  ASSERT_EQ(ReadOverUart(RoundTripRecord()), QString());
  drive.SetMotorParameter({0.0125f, 0.000123f, 0.0061f, 0.0002f, 1.5e-05f});
  const int before = drive.command_count(jz::sim::kParamCalibration);
  ui().MPreCalculateButton->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ui().RsLabel->text() == "12.5 mR"; }, kWaitMs)) << ui().RsLabel->text().toStdString();
  EXPECT_EQ(dialogs, QStringList{"确认操作"});
  EXPECT_TRUE(dialogTexts.contains(QString::fromUtf8(kQuestion)));
  EXPECT_EQ(drive.command_count(jz::sim::kParamCalibration), before + 1);
  EXPECT_EQ(ui().LsLabel->text(), "123 uH");
  EXPECT_EQ(ui().FluxLabel->text(), "0.0061 Wb");
  EXPECT_EQ(ui().DampLabel->text(), "0.0002");
  EXPECT_EQ(ui().InertiaLabel->text(), "1.5e-05 kg*m2");
  Grab("param_tools_precalc.png");

  const QStringList lines = QString::fromUtf8(ExportTo(folder.filePath("motor.txt"))).split('\n');
  for (const char* line : {"Rs: 0.0125", "Ls: 0.000123", "Flux: 0.0061", "Damp: 0.0002", "Inertia: 1.5e-05"})
    EXPECT_TRUE(lines.contains(QLatin1String(line))) << line;
}

TEST_F(ParamToolsTest, TheTypedConfirmationTakesOnlyTheWordAndCancelStartsNothing) {
  ASSERT_TRUE(OpenUart());
  ui().verificationCodeConfirmCheckBox->setChecked(true);

  answer = {{"确定"}, false};  // a wrong word, then cancel
  ui().MPreCalculateButton->click();
  EXPECT_FALSE(Engine().IsRunning("param_calibration"));
  EXPECT_EQ(dialogs, QStringList{"验证码确认"});
  EXPECT_EQ(typedErrors, QStringList{"验证码错误，请重新输入"});

  ui().verificationCodeConfirmCheckBox->setChecked(false);
  answer = {{}, false};  // the plain question, refused
  ui().MPreCalculateButton->click();
  EXPECT_FALSE(Engine().IsRunning("param_calibration"));
  EXPECT_EQ(dialogs, (QStringList{"验证码确认", "确认操作"}));

  ui().verificationCodeConfirmCheckBox->setChecked(true);
  answer = {{"确定", "确认"}, false};
  drive.SetMotorParameter({0.5f, 0.001f, 0.01f, 0.0f, 0.0001f});
  ui().MPreCalculateButton->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ui().RsLabel->text() == "500 mR"; }, kWaitMs));
  EXPECT_EQ(drive.command_count(jz::sim::kParamCalibration), 1) << "only the confirmed click reached the drive";
  EXPECT_TRUE(BoxTexts().isEmpty());
}

TEST_F(ParamToolsTest, ASilentDriveGivesTheTransferErrorAndTheLabelsKeepTheirValues) {
  ASSERT_TRUE(OpenUart());
  auto task = std::dynamic_pointer_cast<jz::core::ParamCalibrationTask>(Engine().GetTask("param_calibration"));
  ASSERT_NE(task, nullptr);
  task->reply_timeout_ms = 300;
  drive.SetBehaviour(jz::sim::kParamCalibration, {jz::sim::ReplyKind::kSilent});
  ui().RsLabel->setText("1 mR");
  ui().MPreCalculateButton->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !modals->boxes().isEmpty(); }, kWaitMs));
  task->reply_timeout_ms = jz::core::ParamCalibrationTask::kReplyTimeoutMs;
  EXPECT_EQ(BoxTexts(), QStringList{"数据传输错误！"});
  EXPECT_EQ(ui().RsLabel->text(), "1 mR");
}

// The device closed while the drive works on the pre-calculation: the run ends at once, as the timeout it
// cut short, and the page shows the transfer error (code 6), in either language as the shipped catalogue
// has it.
TEST_F(ParamToolsTest, ClosingTheDeviceDuringThePreCalculationShowsTheTransferError) {
  auto task = std::dynamic_pointer_cast<jz::core::ParamCalibrationTask>(Engine().GetTask("param_calibration"));
  ASSERT_NE(task, nullptr);
  // Longer than the waits below: only the close can end the run in time. The engine's task outlives the test.
  struct Restore {
    jz::core::ParamCalibrationTask& task;
    ~Restore() { task.reply_timeout_ms = jz::core::ParamCalibrationTask::kReplyTimeoutMs; }
  } restore{*task};
  task->reply_timeout_ms = 60000;
  drive.SetBehaviour(jz::sim::kParamCalibration, {jz::sim::ReplyKind::kSilent});
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english ? "English" : "Chinese");
    ASSERT_TRUE(OpenUart());
    const qsizetype shown = modals->boxes().size();
    const int before = drive.command_count(jz::sim::kParamCalibration);
    ui().MPreCalculateButton->click();  // confirmed in Chinese: the fixture answers the Chinese buttons
    ASSERT_TRUE(QTest::qWaitFor([&] { return drive.command_count(jz::sim::kParamCalibration) == before + 1; },
                                kWaitMs));
    std::unique_ptr<ShippedEnglish> catalogue;
    if (english) {
      catalogue = std::make_unique<ShippedEnglish>();
      ASSERT_TRUE(catalogue->loaded());
    }
    const QString title = english ? catalogue->translate("MainWindow", "错误") : QStringLiteral("错误");
    const QString text =
        english ? catalogue->translate("MainWindow", "数据传输错误！") : QStringLiteral("数据传输错误！");
    ASSERT_FALSE(title.isEmpty());
    ASSERT_FALSE(text.isEmpty());

    access().closeDevice();
    EXPECT_TRUE(QTest::qWaitFor([&] { return modals->boxes().size() > shown; }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([] { return !Engine().IsRunning("param_calibration"); }, kWaitMs));
    QTest::qWait(50);  // a second box would be on its way by now
    ASSERT_EQ(modals->boxes().size(), shown + 1) << BoxTexts().join(" | ").toStdString();
    EXPECT_EQ(modals->boxes().back().title, title);
    EXPECT_EQ(modals->boxes().back().text, text);
  }
}

TEST_F(ParamToolsTest, TheResultHandlerNamesTimeOutsAndOtherFailuresAndIgnoresACancel) {
  const std::shared_ptr<jz::core::TaskBase> task = Engine().GetTask("param_calibration");
  const struct {
    const char* why;
    jz::core::TaskState state;
    const char* message;
    QList<int> codes;
  } cases[] = {
      {"no answer in time", jz::core::TaskState::Failed, "precalculate timeout", {6}},
      {"a broken answer", jz::core::TaskState::Failed, "invalid frame head, size=3", {2}},
      {"stopped by the user", jz::core::TaskState::Cancelled, "stop requested", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    QSignalSpy codes(window.get(), &MainWindow::MessageInfo);
    jz::core::TaskOutcome outcome;
    outcome.final_state = c.state;
    outcome.cancelled = c.state == jz::core::TaskState::Cancelled ? 1 : 0;
    outcome.message = c.message;
    access().precalcResult(task, outcome);
    QList<int> seen;
    for (const QList<QVariant>& args : codes) seen << args[0].toInt();
    EXPECT_EQ(seen, c.codes);
  }
}

TEST_F(ParamToolsTest, TheProductionHookRunsAfterTheLabelsShowTheValues) {
  // Every call queued to the window from the emit on sees the labels already set.
  struct Watch : QObject {
    QLabel* label = nullptr;
    QStringList seen;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::MetaCall) seen << label->text();
      return false;
    }
  } watch;
  watch.label = ui().RsLabel;
  QCoreApplication::processEvents();
  window->installEventFilter(&watch);
  emit window->MotorParametersChanged(MotorParameter{0.25f, 0.002f, 0.1f, 0.0f, 0.0f});
  EXPECT_TRUE(watch.seen.isEmpty()) << "the hook is queued, not called";
  EXPECT_EQ(ui().RsLabel->text(), "250 mR");
  QCoreApplication::processEvents();
  window->removeEventFilter(&watch);
  ASSERT_FALSE(watch.seen.isEmpty());
  for (const QString& text : watch.seen) EXPECT_EQ(text, "250 mR");
}

TEST_F(ParamToolsTest, WithTheDeviceClosedNothingStartsAndTheUserIsTold) {
  ui().MPreCalculateButton->click();
  ui().autoModulateBtn->click();
  EXPECT_EQ(BoxTexts(), (QStringList{"请打开设备", "请打开设备"}));
  EXPECT_TRUE(dialogs.isEmpty());
  EXPECT_FALSE(Engine().IsRunning("param_calibration"));
}

// The two special motors take the pre-calculation as one frame on 0x7FF to the drive the page addresses.
class ParamToolsCanTest : public ParamToolsTest {
 protected:
  void SetUp() override {
    ParamToolsTest::SetUp();
    ASSERT_TRUE(pty.valid());
    adapter = std::make_unique<jz::test::SerialCanAdapterSim>(pty.masterFd());
    Device device;
    device.type = fdcan_protocol::MARLET;
    device.port = SerialPortEntry{pty.slavePath(), QString(), "pty", "", 0, 0};
    ASSERT_TRUE(access().open(device));
    ASSERT_NE(access().sendSettings(), nullptr);
    access().sendSettings()->setCanid(0x05);
  }
  void TearDown() override {
    ParamToolsTest::TearDown();
    adapter.reset();
  }

  jz::test::PtyPair pty;
  std::unique_ptr<jz::test::SerialCanAdapterSim> adapter;
};

TEST_F(ParamToolsCanTest, KiteAndTernGetTheirFrameWithThePagesCanId) {
  const struct {
    const char* why;
    int motorType;
    std::vector<uint8_t> data;
  } cases[] = {
      {"Kite hub motor", 1, {0x05, 0x00, 0x99, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"Tern", 2, {0x05, 0x00, 0x55, 0x5B, 0x01, 0x00, 0x00, 0x00}},
  };
  size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    access().setSpecialMotorType(c.motorType);
    answer = {{}, false};  // refused: nothing goes out
    ui().MPreCalculateButton->click();
    answer = {{}, true};
    ui().MPreCalculateButton->click();
    ASSERT_TRUE(adapter->waitForSentFrames(sent + 1, milliseconds(kWaitMs)));
    const std::vector<jz::test::SimSentFrame> frames = adapter->sentFrames();
    ASSERT_EQ(frames.size(), sent + 1);
    EXPECT_EQ(frames.back().id, 0x7FFu);
    EXPECT_EQ(frames.back().idType, 0);
    EXPECT_EQ(frames.back().data, c.data);
    EXPECT_FALSE(Engine().IsRunning("param_calibration"));
    sent = frames.size();
  }
  EXPECT_EQ(dialogs.size(), 4);
  EXPECT_TRUE(modals->boxes().isEmpty()) << "no result is awaited or shown for the frames";
}

// ---- Modulation request and gear ratio ----

TEST_F(ParamToolsTest, TheModulationRequestIsSThenUsTenMillisecondsLater) {
  ASSERT_TRUE(OpenUart());
  drive.ClearLog();
  const jz::sim::Clock::time_point clicked = jz::sim::Clock::now();
  ui().autoModulateBtn->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return drive.received_bytes().size() >= 3; }, kWaitMs));
  QTest::qWait(100);  // anything else would have followed by now
  const jz::sim::Bytes expected{'s', 'U', 's'};
  EXPECT_EQ(drive.received_bytes(), expected);
  // When the bytes reach the line also depends on the serial worker's turn on a busy machine, so the gap
  // between the two arrivals says little; "Us" never arrives sooner than 10 ms after the click, though.
  const std::vector<jz::sim::ReceivedChunk> chunks = drive.received();
  const auto withU = std::find_if(chunks.begin(), chunks.end(), [](const jz::sim::ReceivedChunk& chunk) {
    return std::find(chunk.bytes.begin(), chunk.bytes.end(), 'U') != chunk.bytes.end();
  });
  ASSERT_NE(withU, chunks.end());
  EXPECT_GE(withU->at - clicked, milliseconds(10));
  EXPECT_TRUE(modals->boxes().isEmpty());
}

TEST_F(ParamToolsTest, TheGearRatioIsN1OverN2InSinglePrecision) {
  const struct {
    int n1;
    int n2;
    const char* ratio;
  } cases[] = {{36, 4, "9"}, {10, 3, "3.33333"}, {999, 1, "999"}, {1, 999, "0.001001"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    ui().spinBox_N1->setValue(c.n1);
    ui().spinBox_N2->setValue(c.n2);
    EXPECT_EQ(ui().GrEdit->text(), QLatin1String(c.ratio));
  }
  // Each box uses the other one's current count.
  ui().spinBox_N2->setValue(4);
  EXPECT_EQ(ui().GrEdit->text(), "0.25");
  ui().spinBox_N1->setValue(36);
  EXPECT_EQ(ui().GrEdit->text(), "9");
}

}  // namespace
