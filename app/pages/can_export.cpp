// CAN page: the frame table written to a CSV file with the columns the user picks, and a CSV file replayed
// through the receive path as frames the USB adapter received. The files are written and read on the thread
// pool; the window only takes the rows' snapshot, asks, and shows the outcome.
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/mainwindow.h"
#include "app/pages/can_csv.h"
#include "services/log.h"

namespace {

constexpr int kChooserWidth = 300;
constexpr int kChooserHeight = 250;

}  // namespace

// Builds a chooser with one item per header title, all checked, runs it modally, then gathers the
// checked columns before asking for a file name.
void MainWindow::on_ExportAnaysis_clicked() {
  const QStringList titles = headers();
  auto* chooser = new QDialog(this);
  // The chooser is a child of the window, so it dies with it; the guarded pointer then reads null,
  // which the check right after exec relies on.
  QPointer<QDialog> dialog = chooser;
  // These members point at the open chooser and its buttons; they are reset to null once it
  // closes.
  csvExportDialog = chooser;
  chooser->setWindowTitle(tr("选择导出列"));
  chooser->resize(kChooserWidth, kChooserHeight);
  auto* list = new QListWidget(chooser);
  list->setObjectName(QStringLiteral("exportColumnList"));
  list->setSelectionMode(QAbstractItemView::NoSelection);
  for (const QString& title : titles) {
    auto* item = new QListWidgetItem(title, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
  // Selection is turned off, so a double-click is the other way to flip an item, besides its check
  // box.
  connect(list, &QListWidget::itemDoubleClicked, chooser, [](QListWidgetItem* item) {
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });
  csvExportOkButton = new QPushButton(tr("确认"), chooser);
  csvExportCancelButton = new QPushButton(tr("取消"), chooser);
  connect(csvExportOkButton, &QPushButton::clicked, chooser, &QDialog::accept);
  connect(csvExportCancelButton, &QPushButton::clicked, chooser, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(csvExportOkButton);
  buttons->addWidget(csvExportCancelButton);
  auto* layout = new QVBoxLayout(chooser);
  layout->addWidget(list);
  layout->addLayout(buttons);

  const int answer = dialog->exec();
  if (dialog == nullptr) return;  // the window went while the chooser was open
  QList<int> columns;
  QStringList chosen;
  // List rows follow the header order, so the indexes come out ascending, as ExportRequest
  // requires. For example, unchecking only the timestamp (row 1) gives columns 0, 2 … 8.
  for (int row = 0; row < list->count(); ++row) {
    if (list->item(row)->checkState() != Qt::Checked) continue;
    columns << row;
    chosen << titles[row];
  }
  // The list is a child of the chooser, so it is read before this deferred deletion, whatever the
  // answer was.
  dialog->deleteLater();
  csvExportDialog = nullptr;
  csvExportOkButton = nullptr;
  csvExportCancelButton = nullptr;
  if (answer != QDialog::Accepted) return;
  if (columns.isEmpty()) {
    QMessageBox::warning(this, tr("选择错误"), tr("请至少选择一列进行导出！"));
    return;
  }
  const QString fileName =
      QFileDialog::getSaveFileName(this, tr("导出数据"), QDir::homePath(), tr("CSV文件 (*.csv)"));
  // An empty name means the save dialog was cancelled.
  if (fileName.isEmpty()) return;
  startCsvExport(fileName, columns, chosen);
}

// Copies every row of the source model on the GUI thread, so the worker never touches the model,
// and hands the copy to WriteFile on the thread pool.
void MainWindow::startCsvExport(const QString& fileName, const QList<int>& columns, const QStringList& titles) {
  // The rows stored now, in arrival order, whatever the table's filter and sorting show.
  can_csv::ExportRequest request{fileName, titles, columns, {}};
  request.rows.reserve(static_cast<size_t>(canFrameModel->rowCount()));
  for (int row = 0; row < canFrameModel->rowCount(); ++row) request.rows.push_back(canFrameModel->frameAt(row));

  auto* watcher = new QFutureWatcher<can_csv::ExportResult>(this);
  // The watcher is a child of the window, so this runs on the GUI thread. It frees the watcher and
  // reports one of three outcomes: not opened, opened but not fully written, or written.
  connect(watcher, &QFutureWatcher<can_csv::ExportResult>::finished, this, [this, watcher, fileName] {
    const can_csv::ExportResult result = watcher->result();
    watcher->deleteLater();
    if (!result.opened) {
      Logger::warning(QStringLiteral("export: ") + fileName + QStringLiteral(": ") + result.error, "on_ExportAnaysis_clicked");
      QMessageBox::warning(this, tr("导出失败"), tr("无法打开文件: %1").arg(fileName));
    } else if (!result.written) {
      Logger::warning(QStringLiteral("export: ") + fileName + QStringLiteral(": ") + result.error, "on_ExportAnaysis_clicked");
      QMessageBox::warning(this, tr("导出失败"), tr("写入文件失败: %1\n%2").arg(fileName, result.error));
    } else {
      QMessageBox::information(this, tr("导出成功"), tr("数据已成功导出到: %1").arg(fileName));
    }
  });
  // The request is moved into the task, so the row snapshot is not copied a second time.
  watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
                                       [request = std::move(request)] { return can_csv::WriteFile(request); }));
}

// Reads and parses the file on the thread pool, then replays the good records through insert_item,
// the same function the adapter's records reach.
void MainWindow::importCsv(const QString& path) {
  auto* watcher = new QFutureWatcher<can_csv::ImportFile>(this);
  connect(watcher, &QFutureWatcher<can_csv::ImportFile>::finished, this, [this, watcher, path] {
    // takeResult moves the records out of the future instead of copying them.
    can_csv::ImportFile file = watcher->future().takeResult();
    watcher->deleteLater();
    if (!file.opened) {
      Logger::warning(QStringLiteral("import: ") + path + QStringLiteral(": ") + file.error, "importCsv");
      QMessageBox::warning(this, tr("导入失败"), tr("无法打开文件: %1").arg(path) + QLatin1Char('\n') + file.error);
      return;
    }
    // One replayer is created on first use and kept, so a second import queues behind the first
    // instead of interleaving with it.
    if (csvReplayer == nullptr)
      csvReplayer = new CanCsvReplayer(this, [this](const fdcan_protocol::usb_rx_frame_t& frame) { insert_item(frame); });
    // The bad lines and the count are copied before the records are moved away. The callback runs
    // only after the last record was inserted, so the warning follows the replayed frames.
    const QList<can_csv::BadLine> badLines = file.badLines;
    const size_t good = file.records.size();
    csvReplayer->enqueue(std::move(file.records), [this, path, badLines, good] {
      Logger::info(QStringLiteral("import: %1: %2 frames, %3 bad lines").arg(path).arg(good).arg(badLines.size()),
                   "importCsv");
      if (!badLines.isEmpty())
        QMessageBox::warning(this, tr("导入警告"), path + QLatin1Char('\n') + can_csv::BadLinesText(badLines));
    });
  });
  watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [path] { return can_csv::ReadFile(path); }));
}
