// The frame table's CSV export and import through the real window, offscreen, with real files in a temporary
// folder: the column chooser and the file dialog answered as a user would, the written lines, the failures
// (nothing chosen, a folder that cannot hold the file, a write that fails part-way), and files replayed
// through the receive path (a round trip, bad lines, 100,000 lines, a missing file).
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>

#include "tests/app/bus_load/bus_load_fixture.h"
#include "tests/support/modal_watcher.h"

namespace bus_load_test {
namespace {

// Returns an empty list when the file cannot be opened, so a missing file compares unequal to any
// expected content instead of failing here; Text mode strips the line endings so lines compare as
// plain strings.
QStringList FileLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QStringList lines;
  QTextStream in(&file);
  QString line;
  while (in.readLineInto(&line)) lines << line;
  return lines;
}

// The stream is declared after the file, so it is destroyed and flushed first and the file is
// closed with every line in it; a failed open only ends this helper, and the calling test goes on.
void WriteLines(const QString& path, const QStringList& lines) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
  QTextStream out(&file);
  for (const QString& line : lines) out << line << '\n';
}

const QString kTitleLine = QStringLiteral(R"("序号","时间戳","帧类型","帧格式","CAN类型","ID","状态","数据长度","数据内容")");

// A line of all nine columns as the export writes it.
QString Line(const char* canType, const char* id, int length, const char* data) {
  // The sequence number, time, frame type, format and status are fixed, so a test varies only the
  // CAN type, identifier, length and data; the first arg fills %1 and %2, the next %3, the last
  // %4.
  return QStringLiteral(R"("1","10:00:00.000","数据帧","标准帧","%1","%2","接收成功","%3","%4")")
      .arg(QString::fromUtf8(canType), QString::fromUtf8(id))
      .arg(length)
      .arg(QString::fromUtf8(data));
}

// Runs the real window offscreen against files in a temporary folder that is removed with the
// fixture.
class CanCsvTest : public WindowFixture {
 protected:
  // Answers the export's dialogs: the chooser with `columns` ticked (all when empty) and `accept`, the file
  // dialog with `savePath`; every message box is recorded and closed.
  void answerExport(QList<int> columns, bool accept, QString savePath) {
    // Assigning a new watcher destroys the previous one and its recorded boxes, so each
    // answerExport call starts with no boxes and a later check sees only the boxes of its own
    // export.
    watcher = std::make_unique<ModalWatcher>([this, columns, accept, savePath](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        watcher->closeMessageBox(box);
      } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        ++fileDialogs;
        files->selectFile(savePath);
        // The file name is also typed into the dialog's name field when that field exists, so the
        // accepted path is the given one even if selectFile alone does not set it.
        if (QLineEdit* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(savePath);
        static_cast<QDialog*>(files)->accept();  // QFileDialog's, through the public slot
      } else if (auto* list = modal->findChild<QListWidget*>(QStringLiteral("exportColumnList"))) {
        chooserTitle = modal->windowTitle();
        for (int row = 0; row < list->count(); ++row) {
          chooserItems << list->item(row)->text();
          // With an empty list the default ticks stand; a list such as {-1} matches no row and so
          // unticks every column.
          if (!columns.isEmpty()) list->item(row)->setCheckState(columns.contains(row) ? Qt::Checked : Qt::Unchecked);
        }
        modal->grab().save(artifactPath(QStringLiteral("export_column_chooser.png")));
        const QList<QPushButton*> buttons = modal->findChildren<QPushButton*>();
        // The buttons are found by their text, since the chooser's buttons are told apart only by
        // what they say.
        for (QPushButton* button : buttons)
          if (button->text() == (accept ? QStringLiteral("确认") : QStringLiteral("取消"))) button->click();
      }
    });
  }

  // Waits until the first message box has been recorded, because the export and import finish
  // through the event loop and not within the click.
  void waitForBox() { QTRY_VERIFY_WITH_TIMEOUT(!watcher->boxes().isEmpty(), kWaitMs); }
  int rows() const { return csv->model()->rowCount(); }
  QString cell(int row, int column) const { return csv->model()->data(csv->model()->index(row, column)).toString(); }
  // Frames reach the table asynchronously, so a test waits here for the row count instead of
  // reading it straight after an insert.
  void showRows(int count) { QTRY_VERIFY_WITH_TIMEOUT(rows() == count, kWaitMs); }

  QTemporaryDir dir;
  std::unique_ptr<ModalWatcher> watcher;
  int fileDialogs = 0;
  QString chooserTitle;
  QStringList chooserItems;
};

TEST(CanCsvCodec, FieldsAreQuotedWithQuotesDoubled) {
  // Every field is quoted, a quote inside a field is doubled, and an empty field becomes two
  // quotes.
  EXPECT_EQ(can_csv::Field(QStringLiteral("0X1A2")), QStringLiteral("\"0X1A2\""));
  EXPECT_EQ(can_csv::Field(QStringLiteral("say \"hi\"")), QStringLiteral("\"say \"\"hi\"\"\""));
  EXPECT_EQ(can_csv::Field(QString()), QStringLiteral("\"\""));
  // Splitting trims the spaces around a field, removes its quotes, undoes doubled quotes, keeps a
  // comma inside quotes and accepts an unquoted field.
  EXPECT_EQ(can_csv::SplitFields(QStringLiteral(R"( "a""b" ,"c,d", e )")),
            QStringList({QStringLiteral("a\"b"), QStringLiteral("c,d"), QStringLiteral("e")}));

  QTemporaryDir dir;
  CANFrameData row;
  row.id = 0x1A2;
  // Column index 5 is the identifier, so the file has one header line and one row, with the
  // identifier written in upper case after 0X.
  can_csv::ExportRequest request{dir.filePath(QStringLiteral("q.csv")), {QStringLiteral("I\"D")}, {5}, {row}};
  const can_csv::ExportResult result = can_csv::WriteFile(request);
  ASSERT_TRUE(result.written) << result.error.toStdString();
  EXPECT_EQ(FileLines(request.fileName), QStringList({QStringLiteral("\"I\"\"D\""), QStringLiteral("\"0X1A2\"")}));
}

TEST_F(CanCsvTest, ExportWritesTheChosenColumnsOfEveryStoredRowInArrivalOrder) {
  // The last argument is the first data byte and each later byte counts up from it, so 0x1A2 with
  // 2 bytes from 1 is written "01 02".
  access->insert(Record(0x1A2, 2, false, false, false, false, 1));
  access->insert(Record(0x7FF, 8));
  access->insert(Record(0x0C1, 3, false, false, false, false, 0xA0));
  showRows(3);
  // The table shows one identifier, sorted backwards: the file still holds all rows as they arrived.
  csv->proxy()->SetFilter(CANFrameModel::kIdColumn, QStringLiteral("0X7FF"));
  // Filtering to one identifier and sorting backwards change only the view; the export still
  // writes all three stored rows in the order they arrived.
  access->ui()->tableView->sortByColumn(CANFrameModel::kSeqColumn, Qt::DescendingOrder);
  ASSERT_EQ(csv->proxy()->rowCount(), 1);

  const QString path = dir.filePath(QStringLiteral("frames.csv"));
  // Columns 5 and 8 are the identifier and the data, so each written line holds two fields, e.g.
  // "0XC1" with "a0 a1 a2": no leading zero in the identifier, and lower-case data bytes.
  answerExport({5, 8}, true, path);
  access->ui()->ExportAnaysis->click();
  waitForBox();
  EXPECT_EQ(chooserTitle, QStringLiteral("选择导出列"));
  EXPECT_EQ(chooserItems, window->headers());
  EXPECT_EQ(watcher->boxes().first().title, QStringLiteral("导出成功"));
  EXPECT_EQ(watcher->boxes().first().text, QStringLiteral("数据已成功导出到: ") + path);
  EXPECT_EQ(FileLines(path), QStringList({QStringLiteral(R"("ID","数据内容")"), QStringLiteral(R"("0X1A2","01 02")"),
                                          QStringLiteral(R"("0X7FF","00 01 02 03 04 05 06 07")"),
                                          QStringLiteral(R"("0XC1","a0 a1 a2")")}));
}

TEST_F(CanCsvTest, NothingChosenOrCancelledWritesNothing) {
  access->insert(Record(0x123, 8));
  showRows(1);
  const QString path = dir.filePath(QStringLiteral("none.csv"));

  // With every column unticked the export stops at an error box and never shows the file dialog.
  answerExport({-1}, true, path);  // every column unticked
  access->ui()->ExportAnaysis->click();
  waitForBox();
  EXPECT_EQ(watcher->boxes().first().title, QStringLiteral("选择错误"));
  EXPECT_EQ(watcher->boxes().first().text, QStringLiteral("请至少选择一列进行导出！"));

  // Replacing the watcher drops the error box above, so the empty box list and the zero dialog
  // count show that a cancelled chooser does nothing visible.
  answerExport({}, false, path);  // the chooser cancelled
  access->ui()->ExportAnaysis->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(watcher->boxes().isEmpty());
  EXPECT_EQ(fileDialogs, 0);
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(CanCsvTest, AFolderThatCannotHoldTheFileIsReported) {
  access->insert(Record(0x123, 8));
  showRows(1);
  // A regular file where the folder should be: no user, root included, can create the file.
  const QString notAFolder = dir.filePath(QStringLiteral("plain"));
  // A regular file where a folder should be makes the open fail whatever the permissions, unlike a
  // read-only folder.
  WriteLines(notAFolder, {QStringLiteral("x")});
  const QString path = notAFolder + QStringLiteral("/frames.csv");
  answerExport({}, true, path);
  access->ui()->ExportAnaysis->click();
  waitForBox();
  EXPECT_EQ(watcher->boxes().first().title, QStringLiteral("导出失败"));
  EXPECT_EQ(watcher->boxes().first().text, QStringLiteral("无法打开文件: ") + path);
  // Hidden files are listed as well, so a temporary file left behind by the failed export would
  // also be seen.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("plain")}));
}

// Runs in a child process under a file size limit (DISABLED_: only the test below starts it).
TEST_F(CanCsvTest, DISABLED_WriteFailingPartWayLeavesNoFile) {
  // Guards against running without the limit that main sets from this variable; without it the
  // write would succeed.
  ASSERT_FALSE(qgetenv("JZ_FILE_SIZE_LIMIT").isEmpty());
  // 6000 frames of 64 bytes give lines of well over 200 characters each, more than the 524288-byte
  // limit, so the write fails part-way with EFBIG because main ignores SIGXFSZ.
  for (int i = 0; i < 6000; ++i) access->insert(Record(0x141, 64, false, true, true, false, static_cast<uint8_t>(i)));
  showRows(6000);
  const QString path = dir.filePath(QStringLiteral("big.csv"));
  answerExport({}, true, path);
  access->ui()->ExportAnaysis->click();
  waitForBox();
  EXPECT_EQ(watcher->boxes().first().title, QStringLiteral("导出失败"));
  EXPECT_TRUE(watcher->boxes().first().text.startsWith(QStringLiteral("写入文件失败: ") + path + QLatin1Char('\n')))
      << watcher->boxes().first().text.toStdString();
  // The folder must be empty: the partly written file may not remain after the failure.
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(CanCsvTest, WriteFailingPartWayIsReportedInAChildUnderAFileSizeLimit) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The limit applies only to the child, so this process and its other tests write files without
  // it.
  environment.insert(QStringLiteral("JZ_FILE_SIZE_LIMIT"), QStringLiteral("524288"));
  child.setProcessEnvironment(environment);
  // Merging the two channels keeps all of the child's output in one buffer, which is printed with
  // any failure.
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_also_run_disabled_tests"),
               QStringLiteral("--gtest_filter=CanCsvTest.DISABLED_WriteFailingPartWayLeavesNoFile")});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QByteArray output = child.readAll();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // The exit code alone would be 0 when the filter matched no test, so the passed line proves that
  // the disabled test actually ran.
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST_F(CanCsvTest, ExportedFileReplaysAsTheSameReceivedFrames) {
  const fdcan_protocol::usb_rx_frame_t frames[] = {
      Record(0x123, 8, false, false, false, false, 0x10),
      Record(0x1ABCDE, 4, true, false, false, false, 0x20),
      Record(0x0AB, 3, true, false, false, false, 0x25),  // extended with a short identifier
      Record(0x141, 12, false, true, false, false, 0x30),
      Record(0x142, 64, false, true, true, false, 0x40),
      Record(0x143, 0),
  };
  for (const auto& frame : frames) access->insert(frame);
  showRows(6);
  QList<QStringList> shown;
  for (int row = 0; row < 6; ++row) {
    QStringList cells;
    // The comparison starts at the type column, so the sequence number and time, which replay may
    // set anew, are left out.
    for (int column = CANFrameModel::kTypeColumn; column < CANFrameModel::kColumnCount; ++column)
      cells << cell(row, column);
    shown << cells;
  }
  const QString path = dir.filePath(QStringLiteral("round.csv"));
  answerExport({}, true, path);
  access->ui()->ExportAnaysis->click();
  waitForBox();
  ASSERT_EQ(watcher->boxes().first().title, QStringLiteral("导出成功"));

  access->ui()->actClear->trigger();
  ASSERT_EQ(rows(), 0);
  // The store is drained after the clear so that the count below includes only the frames the
  // import replays.
  store().DrainCan();
  window->importCsv(path);
  showRows(6);
  for (int row = 0; row < 6; ++row) {
    SCOPED_TRACE(row);
    QStringList cells;
    for (int column = CANFrameModel::kTypeColumn; column < CANFrameModel::kColumnCount; ++column)
      cells << cell(row, column);
    EXPECT_EQ(cells, shown[row]);
  }
  EXPECT_EQ(store().can_size(), 6u);  // the tasks see them as received frames
  // The one box is the export's success message, as the watcher is not replaced; the import added
  // no warning.
  EXPECT_EQ(watcher->boxes().size(), 1);  // no bad line, no warning
}

TEST_F(CanCsvTest, BadLinesAreNamedAndEveryGoodLineIsReplayed) {
  const struct {
    QString line;
    const char* reason;  // empty: a good line
  } lines[] = {
      {Line("CAN", "0X101", 2, "01 02"), ""},
      {QStringLiteral(R"("1","2","3")"), "少于9个字段"},
      {Line("CAN", "0XZZ", 1, "01"), "ID不是十六进制数: 0XZZ"},
      {Line("CAN", "0X20000000", 1, "01"), "ID超过29位: 0X20000000"},
      {Line("CAN", "0X102", 9, "01 02 03 04 05 06 07 08 09"), "数据长度不是CAN或CAN-FD长度: 9"},
      {Line("FDCAN", "0X103", 13, "01"), "数据长度不是CAN或CAN-FD长度: 13"},
      {Line("CAN", "0X104", 2, "01 0x1FF"), "数据字节不是一个十六进制字节: 0x1FF"},
      {Line("CAN", "0X105", 3, "01 02"), "数据字节少于数据长度: 2 < 3"},
      {QString(), ""},  // an empty line is no frame and no fault
      {Line("FDCAN", "0x1FFFFFFF", 12, "00 01 02 03 04 05 06 07 08 09 0a 0b"), ""},
      {Line("CAN", "7FF", 0, ""), ""},
  };
  QStringList text{kTitleLine};
  QStringList expectedReasons;
  for (size_t i = 0; i < std::size(lines); ++i) {
    text << lines[i].line;
    if (*lines[i].reason)
      expectedReasons << QStringLiteral("第 %1 行: %2").arg(i + 2).arg(QString::fromUtf8(lines[i].reason));
  }
  const QString path = dir.filePath(QStringLiteral("bad.csv"));
  WriteLines(path, text);
  watcher = std::make_unique<ModalWatcher>();
  window->importCsv(path);
  waitForBox();
  // Three lines are good: 0X101, a lower-case 0x prefix on a 29-bit identifier with a 12-byte
  // CAN-FD length, and 7FF with no prefix and no data; the empty line is skipped without a reason.
  showRows(3);
  EXPECT_EQ(cell(0, CANFrameModel::kIdColumn), QStringLiteral("0X101"));
  EXPECT_EQ(cell(1, CANFrameModel::kIdColumn), QStringLiteral("0X1FFFFFFF"));
  // The line says standard frame, yet the row shows extended for this identifier.
  EXPECT_EQ(cell(1, CANFrameModel::kFormatColumn), QStringLiteral("扩展帧"));
  EXPECT_EQ(cell(1, CANFrameModel::kDataColumn), QStringLiteral("00 01 02 03 04 05 06 07 08 09 0a 0b"));
  EXPECT_EQ(cell(2, CANFrameModel::kIdColumn), QStringLiteral("0X7FF"));
  EXPECT_EQ(store().can_size(), 3u);
  ASSERT_EQ(watcher->boxes().size(), 1);
  EXPECT_EQ(watcher->boxes().first().title, QStringLiteral("导入警告"));
  const QStringList shown = watcher->boxes().first().text.split(QLatin1Char('\n'));
  ASSERT_GE(shown.size(), 2);
  EXPECT_EQ(shown[0], path);
  // The warning's first line is the path and its second the count of bad lines, followed by one
  // reason per line.
  EXPECT_EQ(shown[1], QStringLiteral("7 行未导入:"));
  EXPECT_EQ(shown.mid(2), expectedReasons);
}

TEST_F(CanCsvTest, MoreThanTenBadLinesNameTheFirstTenAndCountTheRest) {
  QStringList text{kTitleLine};
  for (int i = 0; i < 14; ++i) text << QStringLiteral("broken %1").arg(i);
  const QString path = dir.filePath(QStringLiteral("many.csv"));
  WriteLines(path, text);
  watcher = std::make_unique<ModalWatcher>();
  window->importCsv(path);
  waitForBox();
  const QStringList shown = watcher->boxes().first().text.split(QLatin1Char('\n'));
  ASSERT_EQ(shown.size(), 1 + 1 + 10 + 1);
  EXPECT_EQ(shown[2], QStringLiteral("第 2 行: 少于9个字段"));
  EXPECT_EQ(shown[11], QStringLiteral("第 11 行: 少于9个字段"));
  EXPECT_EQ(shown[12], QStringLiteral("另有 4 行未列出"));
  EXPECT_EQ(rows(), 0);
}

TEST_F(CanCsvTest, HundredThousandLinesArriveWhole) {
  constexpr int kLines = 100000;
  const QString path = dir.filePath(QStringLiteral("large.csv"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&file);
    out << kTitleLine << '\n';
    for (int i = 0; i < kLines; ++i) {
      // The first three data bytes hold the line's index with the low byte first, e.g. index 65536
      // gives "00 00 01 00".
      const QString data = QStringLiteral("%1 %2 %3 %4")
                               .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
                               .arg((i >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                               .arg((i >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                               .arg(0, 2, 16, QLatin1Char('0'));
      // The identifier cycles through 0x100 to 0x4FF in hexadecimal without a prefix, which the
      // import accepts.
      out << Line("CAN", QString::number(0x100 + (i & 0x3FF), 16).toLatin1().constData(), 4,
                  data.toLatin1().constData())
          << '\n';
    }
  }
  watcher = std::make_unique<ModalWatcher>();
  window->importCsv(path);
  QTRY_VERIFY_WITH_TIMEOUT(rows() == kLines, 120000);
  // No frame may still be waiting to be replayed once the table holds every line.
  EXPECT_EQ(csv->replayPending(), 0u);
  // Every line, in file order: the row's data counts the line.
  for (int row : {0, 1, 4095, 4096, 65535, 65536, kLines - 1}) {
    SCOPED_TRACE(row);
    const QStringList bytes = cell(row, CANFrameModel::kDataColumn).split(QLatin1Char(' '));
    ASSERT_EQ(bytes.size(), 4);
    EXPECT_EQ(bytes[0].toInt(nullptr, 16) | bytes[1].toInt(nullptr, 16) << 8 | bytes[2].toInt(nullptr, 16) << 16,
              row);
  }
  EXPECT_TRUE(watcher->boxes().isEmpty());
}

TEST_F(CanCsvTest, AMissingFileIsNamed) {
  watcher = std::make_unique<ModalWatcher>();
  const QString path = dir.filePath(QStringLiteral("missing.csv"));
  window->importCsv(path);
  waitForBox();
  EXPECT_EQ(watcher->boxes().first().title, QStringLiteral("导入失败"));
  // Only the start is compared, since more text may follow the path.
  EXPECT_TRUE(watcher->boxes().first().text.startsWith(QStringLiteral("无法打开文件: ") + path));
  EXPECT_EQ(rows(), 0);
}

TEST_F(CanCsvTest, SimulateButtonReplaysItsRecordedFile) {
  const QString recorded = QCoreApplication::applicationDirPath() + QStringLiteral("/simulate/motor_calibration_frames.csv");
  // The simulate button imports a file next to the executable, so its failure box names that path.
  ASSERT_FALSE(QFile::exists(recorded));  // not shipped with the build: the import says which file it missed
  watcher = std::make_unique<ModalWatcher>();
  access->ui()->btn_simulate->click();
  waitForBox();
  EXPECT_EQ(watcher->boxes().first().title, QStringLiteral("导入失败"));
  EXPECT_TRUE(watcher->boxes().first().text.startsWith(QStringLiteral("无法打开文件: ") + recorded));
}

}  // namespace
}  // namespace bus_load_test
