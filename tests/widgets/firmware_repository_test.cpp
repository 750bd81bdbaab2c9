// Tests of the firmware repository browser: the keyword filter, the table model, the double-click report, and
// the whole path from the repository client over a loopback server to a downloaded image.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "services/updatemanager.h"
#include "tests/support/loopback_http_server.h"
#include "tests/widgets/widget_grab.h"
#include "widgets/firmwareRepositoryProxyModel.h"
#include "widgets/firmwareRepositoryWidget.h"
#include "widgets/motorFirmwareTableModel.h"

namespace {

// Compares all four fields, so a reported or stored entry must match field for field. The tests
// use it through EXPECT_TRUE(a == b), not EXPECT_EQ.
bool operator==(const MotorFirmwareInfo& a, const MotorFirmwareInfo& b) {
  return a.name == b.name && a.version == b.version && a.sub_ver == b.sub_ver && a.description == b.description;
}

// Entries chosen to separate the filter cases: "132" holds the digits of 1.2 without the dot,
// "ABC" and "abc" differ only in case, "a+(b" is text with pattern characters, and both M100 names
// contain "m10" once case is ignored.
QList<MotorFirmwareInfo> FiveEntries() {
  return {{"M60", "1.2.0", "3", "first release"},
          {"M80", "132", "0", "only one three two"},
          {"M80", "2.0.1", "1", "adds ABC support"},
          {"M100", "3.0", "2", "a+(b literal"},
          {"M100", "3.1", "0", "abc lower case"}};
}

// Reads the view's model, which is the proxy and not the source. Rows therefore come in the number
// and order the filter leaves, written as "name/version".
QStringList VisibleNames(const FirmwareRepositoryWidget& widget) {
  QStringList rows;
  const QAbstractItemModel* view = widget.tableView->model();
  for (int r = 0; r < view->rowCount(); ++r) {
    rows << view->index(r, 0).data().toString() + "/" + view->index(r, 1).data().toString();
  }
  return rows;
}

// Waits for the window to be exposed first, because visualRect and the window handle are only
// meaningful once the widget is laid out and shown. An ASSERT here returns only from this helper,
// so callers check the spy counts afterwards.
void DoubleClickRow(FirmwareRepositoryWidget& widget, int row) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  const QModelIndex index = widget.tableView->model()->index(row, 1);
  const QPoint centre = widget.tableView->visualRect(index).center();
  // Through the window, as the window system delivers it: press, release, press, release, and Qt makes the
  // second press a double click.
  const QPoint inWindow = widget.tableView->viewport()->mapTo(widget.window(), centre);
  // Sent to the QWindow in window coordinates, so the event passes through Qt's normal mouse
  // handling down to the view.
  QTest::mouseDClick(widget.window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow);
}

// Each case sets the keyword and reads the view at once, so filtering has to follow textChanged
// synchronously. "1.2" must not match "132", which shows that a dot is not a wildcard. "a+(b"
// would be a malformed pattern if it were read as a regular expression.
TEST(FirmwareRepositoryFilter, KeywordIsLiteralAndCaseInsensitive) {
  const struct {
    const char* why;
    const char* keyword;
    QStringList rows;
  } kCases[] = {
      {"1.2 hides the row that has only 132", "1.2", {"M60/1.2.0"}},
      {"ABC finds abc in a description", "ABC", {"M80/2.0.1", "M100/3.1"}},
      {"regular-expression characters are plain text", "a+(b", {"M100/3.0"}},
      {"a match anywhere in any cell", "m10", {"M100/3.0", "M100/3.1"}},
      {"no match hides every row", "zzz", {}},
      {"an empty keyword shows every row", "", {"M60/1.2.0", "M80/132", "M80/2.0.1", "M100/3.0", "M100/3.1"}},
  };
  // Never shown: the proxy filters a widget that has not been shown.
  FirmwareRepositoryWidget widget;
  widget.appendInfos(FiveEntries());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    widget.keywordEdit->setText(QString::fromUtf8(c.keyword));
    // The keyword is stored as typed, neither trimmed nor escaped.
    EXPECT_EQ(widget.proxy->keyword, QString::fromUtf8(c.keyword));
    EXPECT_EQ(VisibleNames(widget), c.rows);
  }
}

TEST(FirmwareRepositoryModel, RowsColumnsHeadersAndRole257) {
  MotorFirmwareTableModel model;
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  model.appendInfos({{"A", "1", "0", "a"}, {"B", "2", "0", "b"}});
  // Appending an empty list adds no rows and emits no rowsInserted, so three calls give only two
  // signals.
  model.appendInfos({});
  model.appendInfos({{"C", "3", "1", "c"}});
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.columnCount(), 4);
  EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("A"));
  EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("B"));
  EXPECT_EQ(model.index(2, 0).data().toString(), QStringLiteral("C"));
  EXPECT_EQ(model.index(2, 2).data().toString(), QStringLiteral("1"));
  ASSERT_EQ(inserted.count(), 2);
  // rowsInserted carries (parent, first, last). The third call appends one row after the first
  // two, so first = last = 2.
  EXPECT_EQ(inserted.at(1).at(1).toInt(), 2);  // the second call's row follows the first's
  EXPECT_EQ(inserted.at(1).at(2).toInt(), 2);

  for (int column = 0; column < 4; ++column) {
    // Qt::UserRole + 1 returns the whole entry, and it is the same for every column of the row.
    const QVariant entry = model.index(2, column).data(Qt::UserRole + 1);
    ASSERT_TRUE(entry.canConvert<MotorFirmwareInfo>());
    EXPECT_TRUE(entry.value<MotorFirmwareInfo>() == (MotorFirmwareInfo{"C", "3", "1", "c"})) << column;
  }
  // Edit role and other user roles are invalid, so only display text and the whole entry are
  // served.
  EXPECT_FALSE(model.index(0, 0).data(Qt::EditRole).isValid());
  EXPECT_FALSE(model.index(0, 0).data(Qt::UserRole + 2).isValid());

  const char* headers[] = {"name", "version", "sub_ver", "description"};
  for (int s = 0; s < 4; ++s) EXPECT_EQ(model.headerData(s, Qt::Horizontal).toString(), headers[s]);
  // Column 4 is past the four sections, and vertical headers give nothing, so rows carry no
  // numbers.
  EXPECT_FALSE(model.headerData(4, Qt::Horizontal).isValid());
  EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
  // ItemIsEditable is absent, so the view never opens an editor.
  EXPECT_EQ(model.flags(model.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // Edit role is accepted and signalled once, display role is refused, and the shown text stays
  // "1".
  EXPECT_TRUE(model.setData(model.index(0, 1), "x", Qt::EditRole));
  EXPECT_FALSE(model.setData(model.index(0, 1), "x", Qt::DisplayRole));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("1"));

  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  // Clearing is one model reset, not a series of row removals.
  model.clear();
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(FirmwareRepositoryWidget, AppendReplacesAndDoubleClickReportsTheVisibleRow) {
  FirmwareRepositoryWidget widget;
  widget.resize(640, 300);
  widget.appendInfos(FiveEntries());
  EXPECT_EQ(widget.tableView->model()->rowCount(), 5);
  // Appending again replaces the rows rather than adding to them: three rows, not eight. They keep
  // the given order 4, 2, 0, unsorted.
  widget.appendInfos({FiveEntries().at(4), FiveEntries().at(2), FiveEntries().at(0)});
  ASSERT_EQ(widget.tableView->model()->rowCount(), 3);
  EXPECT_EQ(VisibleNames(widget), QStringList({"M100/3.1", "M80/2.0.1", "M60/1.2.0"}));
  EXPECT_EQ(widget.tableView->horizontalHeader()->sectionResizeMode(3), QHeaderView::Stretch);
  EXPECT_EQ(widget.tableView->horizontalHeader()->sectionResizeMode(0), QHeaderView::ResizeToContents);

  widget.show();
  QSignalSpy selected(&widget, &FirmwareRepositoryWidget::firmwareSelected);
  // keyClicks types one character at a time. After "abc", the rows left are M100/3.1 ("abc lower
  // case") and M80/2.0.1 ("adds ABC support"), in the new list's order.
  QTest::keyClicks(widget.keywordEdit, "abc");
  ASSERT_EQ(VisibleNames(widget), QStringList({"M100/3.1", "M80/2.0.1"}));
  // The only row left is source row 1: the report must be that entry, not source row 0.
  widget.keywordEdit->setText("2.0.1");
  ASSERT_EQ(VisibleNames(widget), QStringList({"M80/2.0.1"}));
  // View row 0 maps to source row 1, so the widget must map the index through the proxy before
  // reading the entry.
  DoubleClickRow(widget, 0);
  ASSERT_EQ(selected.count(), 1);
  EXPECT_TRUE(selected.at(0).at(0).value<MotorFirmwareInfo>() == FiveEntries().at(2));

  // A single click only selects.
  QTest::mouseClick(widget.tableView->viewport(), Qt::LeftButton, Qt::NoModifier,
                    widget.tableView->visualRect(widget.tableView->model()->index(0, 0)).center());
  EXPECT_EQ(selected.count(), 1);
}

// The repository client against a loopback server fills the browser; the picked entry downloads.
TEST(FirmwareRepositoryEndToEnd, ListFillsTheBrowserAndThePickedEntryDownloads) {
  // A local HTTP server that answers only the paths given to setReply.
  LoopbackHttpServer server;
  ASSERT_TRUE(server.listen());
  // Holds Chinese text, pattern characters in a name and a description, and a third entry with
  // only a name.
  const QByteArray list = QStringLiteral(
                              R"([{"name":"关节电机 M60","version":"1.2.0","sub_ver":"3","description":"首个版本"},)"
                              R"({"name":"M80 (v2)+[x]","version":"2.0.1","sub_ver":"1","description":"a.*b?"},)"
                              R"({"name":"M100"}])")
                              .toUtf8();
  server.setReply(MOTOR_LIST_API, LoopbackHttpServer::json(200, list));

  UpdateManager manager(server.baseUrl());
  QList<MotorFirmwareInfo> infos;
  // Fills infos through the reference and returns true on success.
  ASSERT_TRUE(manager.FetchAllMotorFirmware(infos));

  FirmwareRepositoryWidget widget;
  widget.resize(640, 240);
  widget.appendInfos(infos);
  widget.show();
  const QAbstractItemModel* view = widget.tableView->model();
  ASSERT_EQ(view->rowCount(), 3);
  EXPECT_EQ(view->index(0, 0).data().toString(), QStringLiteral("关节电机 M60"));
  EXPECT_EQ(view->index(0, 3).data().toString(), QStringLiteral("首个版本"));
  EXPECT_EQ(view->index(1, 0).data().toString(), QStringLiteral("M80 (v2)+[x]"));
  // Fields missing from the JSON arrive as empty strings, not as absent rows.
  for (int column = 1; column < 4; ++column) EXPECT_TRUE(view->index(2, column).data().toString().isEmpty());
  widget_test::Grab(&widget, QStringLiteral("firmware_repository"));

  // "(v2)+[" is matched literally and finds only the M80 name.
  widget.keywordEdit->setText(QStringLiteral("(v2)+["));
  ASSERT_EQ(view->rowCount(), 1);
  widget.keywordEdit->setText(QStringLiteral("电机"));
  ASSERT_EQ(view->rowCount(), 1);

  QSignalSpy selected(&widget, &FirmwareRepositoryWidget::firmwareSelected);
  DoubleClickRow(widget, 0);
  ASSERT_EQ(selected.count(), 1);
  const MotorFirmwareInfo picked = selected.at(0).at(0).value<MotorFirmwareInfo>();
  EXPECT_EQ(picked.name, QStringLiteral("关节电机 M60"));

  // The body is 4096 copies of one byte. The X-File-Hash header carries its SHA-256 as hex, which
  // the download is checked against.
  const QByteArray image(4096, '\x5a');
  LoopbackHttpServer::Reply reply;
  reply.body = image;
  reply.addHeader("X-File-Hash", QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
  // Each segment is encoded with EncodeSegment, the same way the client builds the request. The
  // Chinese name and its space must match exactly, or the server has no reply for the path.
  server.setReply(MOTOR_DOWNLOAD_API + UpdateManager::EncodeSegment(picked.name) + "/" +
                      UpdateManager::EncodeSegment(picked.version) + "/" + UpdateManager::EncodeSegment(picked.sub_ver),
                  reply);
  QTemporaryDir folder;
  const QString path = folder.path() + "/picked.bin";
  // On failure the client's own error text is printed with the assertion.
  ASSERT_TRUE(manager.MotorFirmwareDownload(picked.name, picked.version, picked.sub_ver, path))
      << manager.lastDownloadError().toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), image);
}

}  // namespace
