// CANopen page: the mode switch, the SDO type list and the object dictionary: an EDS file parsed into its
// local SQLite database, shown as a tree, with one draggable chip per sub-index of the object chosen on the
// PDO page. A file picked by the user is parsed and imported on a worker through a connection of its own;
// the GUI thread swaps the new database in only once that has worked, so a failed load leaves the
// dictionary that was shown, and the database its tree and chooser read, as they were. The worker also builds
// the tree's nodes and reads the name list, and the chooser is filled a slice per event-loop turn: a
// dictionary of 65,535 objects would otherwise hold the window for a good part of a second.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlError>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "canopen/EDSParser.h"
#include "canopen/edsDatabase.h"
#include "canopen/ui/edsTreeModel.h"
#include "canopen/ui/pdoMappingWidget.h"
#include "transport/Utils.h"
#include "transport/customCDC.h"
#include "transport/uiUtils.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/tabManager.h"

namespace {

const QString kConnectionName = QStringLiteral("local_db_connection");
const QString kEmbeddedEds = QStringLiteral(":/source/JZ-Heron_V1.0.eds");
const QString kResourcePrefix = QStringLiteral(":/source/");
constexpr int kChipsPerRow = 4;
constexpr int kMeasuredRows = 100;
// One turn of the event loop adds names to the object chooser for at most this long and at most this many,
// a chunk between looks at the clock.
constexpr int kChooserSliceMs = 8;
constexpr qsizetype kChooserSliceNames = 4096;
constexpr qsizetype kChooserChunk = 256;

// The database file of an EDS: its base name (up to the first dot) in the application data folder.
QString DatabasePathOf(const QString& edsPath) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(folder);
  return folder + QLatin1Char('/') + QFileInfo(edsPath).baseName() + QStringLiteral(".db");
}

// Parses the file and stores it in its database through a connection of this call's own: any thread.
MainWindow::EdsImport ImportEds(const QString& edsPath, const QString& databasePath) {
  using Failure = MainWindow::EdsImport::Failure;
  static std::atomic<int> serial{0};
  MainWindow::EdsImport result;
  result.edsPath = edsPath;
  result.databasePath = databasePath;
  EDSParser parser;
  if (!parser.parseFile(edsPath)) {
    result.failure = Failure::kParse;
    result.error = parser.errorString();
    return result;
  }
  const QString connection = QStringLiteral("eds_import_%1").arg(serial.fetch_add(1));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(databasePath);
    if (!db.open()) {
      result.failure = Failure::kOpen;
      result.error = db.lastError().text();
    } else if (!parser.importToDatabase(db)) {
      result.failure = Failure::kImport;
      result.error = db.lastError().text();
    } else {
      result.names = getParameterNameWithIndex(db);
      result.nameList = result.names.keys();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(connection);
  if (result.failure == Failure::kNone) {
    result.objects = parser.indexInfoList;
    result.subIndexes = parser.subIndexInfoList;
    result.tree = std::make_shared<EdsTree>(result.objects, result.subIndexes, EDSTreeModel::kColumns);
  }
  return result;
}

// Freeing a large dictionary (the nodes a model let go, the parsed records after they were shown) takes
// about as long as building it: done on a pool thread, by which nothing else refers to them any more.
template <typename T>
void FreeAway(T&& value) {
  auto* held = new std::decay_t<T>(std::forward<T>(value));
  QThreadPool::globalInstance()->start([held] { delete held; });
}

// The names still to be put into the object chooser, added a slice per turn of the event loop. It deletes
// itself when all are in; once stopped (the next load stops it) it adds no more. A stop may come from within
// a slice (a box shown while the first object's chips are laid out runs the event loop), so it never deletes
// the object at once.
class ObjectChooserFill : public QObject {
 public:
  ObjectChooserFill(QComboBox* combo, QStringList names, QObject* parent)
      : QObject(parent), combo_(combo), names_(std::move(names)) {
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &ObjectChooserFill::AddSlice);
  }
  // Adds one slice now; the rest follow from the timer.
  void Start() {
    AddSlice();
    if (!stopped_ && next_ < names_.size()) timer_.start();
  }
  void Stop() {
    stopped_ = true;
    timer_.stop();
    deleteLater();
  }

 private:
  void AddSlice() {
    QElapsedTimer clock;
    clock.start();
    const qsizetype end = std::min(names_.size(), next_ + kChooserSliceNames);
    while (!stopped_ && next_ < end && clock.elapsed() < kChooserSliceMs) {
      const qsizetype count = std::min(kChooserChunk, end - next_);
      // The first names into the empty chooser select the first object, which lays out its chips.
      combo_->addItems(names_.mid(next_, count));
      next_ += count;
    }
    if (!stopped_ && next_ >= names_.size()) Stop();
  }

  QComboBox* combo_;  // the window's, which outlives this child of the window
  QStringList names_;
  qsizetype next_ = 0;
  bool stopped_ = false;
  QTimer timer_;
};

// Empties a model the object chooser no longer shows, from its end, a slice per turn of the event loop, and
// deletes it when empty (or with the window).
class ChooserModelDrain : public QObject {
 public:
  ChooserModelDrain(QAbstractItemModel* model, QObject* parent) : QObject(parent), model_(model) {
    model_->setParent(this);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &ChooserModelDrain::RemoveSlice);
  }
  void Start() { timer_.start(); }

 private:
  void RemoveSlice() {
    QElapsedTimer clock;
    clock.start();
    while (model_->rowCount() > 0 && clock.elapsed() < kChooserSliceMs) {
      const int count = std::min<int>(model_->rowCount(), static_cast<int>(kChooserChunk));
      model_->removeRows(model_->rowCount() - count, count);
    }
    if (model_->rowCount() == 0) {
      timer_.stop();
      deleteLater();
    }
  }

  QAbstractItemModel* model_;  // a child of this drain
  QTimer timer_;
};

}  // namespace

void MainWindow::CANOpenInit() {
  ui->sdoDataTypeCombox->addItems({QStringLiteral("uint8"), QStringLiteral("uint16"), QStringLiteral("uint32"),
                                   QStringLiteral("int8"), QStringLiteral("int16"), QStringLiteral("int32"),
                                   QStringLiteral("float32"), QStringLiteral("float64"), QStringLiteral("String")});
  // The PDO boxes name the direction the switch starts on.
  on_RTPDO_statusChanged(rpdoSelected);
}

void MainWindow::show_tab_CANOpen() {
  tabManager->showTabs({QStringLiteral("tab_CANOpen"), QStringLiteral("tab_PDOMappipng")});
  tabManager->setCurrentByName(QStringLiteral("tab_CANOpen"));
}

void MainWindow::hide_tab_CANOpen() {
  tabManager->hideTabs({QStringLiteral("tab_CANOpen"), QStringLiteral("tab_PDOMappipng")});
}

void MainWindow::on_CANOpenCheckBox_stateChanged(int state) {
  const bool on = state == Qt::Checked;
  if (cdc && cdc->canopenMode.load() != on) cdc->canopenMode = on;
  if (tabManager == nullptr) return;
  if (on) {
    show_tab_CANOpen();
  } else {
    hide_tab_CANOpen();
  }
}

void MainWindow::EDSTreeViewInit() {
  ui->treeView->setAlternatingRowColors(true);
  ui->treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Every row is one line of text: the view need not measure each row to place them, which for a dictionary
  // of tens of thousands of objects took most of a tenth of a second after each load.
  ui->treeView->setUniformRowHeights(true);
  ui->treeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Columns fit the rows in view and the next hundred, not the next thousand: measuring a thousand rows'
  // texts in nine columns held the window for tens of milliseconds after a load.
  ui->treeView->header()->setResizeContentsPrecision(kMeasuredRows);
  edsTreeModel = new EDSTreeModel(this);
  ui->treeView->setModel(edsTreeModel);
  ui->treeView->expandAll();
  connect(ui->browseBtn, &QPushButton::clicked, this, &MainWindow::onEdsBrowseClicked);
  connect(ui->loadBtn, &QPushButton::clicked, this, &MainWindow::onEdsLoadClicked);
  connect(ui->treeView, &QTreeView::doubleClicked, this, &MainWindow::onEDSTreeViewDoubleClicked);
  readFromEdsFile(kEmbeddedEds);
}

void MainWindow::onEdsBrowseClicked() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择文件"), QString(),
                                                    QStringLiteral("EDS文件 (*.eds);;所有文件 (*)"));
  if (path.isEmpty()) return;
  edsFilePath = path;
  ui->filePathEdit->setText(path);
}

void MainWindow::onEdsLoadClicked() {
  if (edsFilePath.isEmpty()) {
    QMessageBox::warning(this, tr("警告"), tr("请先选择文件"));
    return;
  }
  readFromEdsFileInBackground(edsFilePath);
}

bool MainWindow::readFromEdsFile(const QString& path) { return adoptDictionary(ImportEds(path, DatabasePathOf(path))); }

void MainWindow::readFromEdsFileInBackground(const QString& path) {
  if (edsLoadRunning) return;  // one load at a time: the second would import into the same file
  edsLoadRunning = true;
  ui->loadBtn->setEnabled(false);
  const QString databasePath = DatabasePathOf(path);
  auto* watcher = new QFutureWatcher<EdsImport>(this);
  connect(watcher, &QFutureWatcher<EdsImport>::finished, this, [this, watcher] {
    watcher->deleteLater();
    edsLoadRunning = false;
    ui->loadBtn->setEnabled(true);
    EdsImport import = watcher->future().takeResult();  // the watcher, deleted here, holds no copy
    adoptDictionary(import);
    FreeAway(std::move(import));
  });
  watcher->setFuture(QtConcurrent::run([path, databasePath] { return ImportEds(path, databasePath); }));
}

bool MainWindow::adoptDictionary(const EdsImport& import) {
  switch (import.failure) {
    case EdsImport::Failure::kParse: {
      QString text = QStringLiteral("解析EDS文件失败");
      if (!import.error.isEmpty()) text += QLatin1Char('\n') + import.error;
      QMessageBox::critical(this, QStringLiteral("解析错误"), text);
      return false;
    }
    case EdsImport::Failure::kOpen:
      QMessageBox::critical(this, QStringLiteral("数据库连接失败"), QStringLiteral("无法打开数据库：") + import.error);
      return false;
    case EdsImport::Failure::kImport:
      QMessageBox::critical(this, QStringLiteral("导入错误"), QStringLiteral("导入数据库失败"));
      return false;
    case EdsImport::Failure::kNone:
      break;
  }

  // The imported file becomes the page's connection; should it not open now, the previous one comes back.
  const QString previousPath = edsDatabase.databaseName();
  const auto connectTo = [this](const QString& file) {
    if (edsDatabase.isValid()) edsDatabase.close();
    edsDatabase = QSqlDatabase();
    if (QSqlDatabase::contains(kConnectionName)) QSqlDatabase::removeDatabase(kConnectionName);
    edsDatabase = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnectionName);
    edsDatabase.setDatabaseName(file);
    return edsDatabase.open();
  };
  if (!connectTo(import.databasePath)) {
    const QString error = edsDatabase.lastError().text();
    if (!previousPath.isEmpty()) connectTo(previousPath);
    QMessageBox::critical(this, QStringLiteral("数据库连接失败"), QStringLiteral("无法打开数据库：") + error);
    return false;
  }

  if (!import.edsPath.startsWith(kResourcePrefix)) {
    QMessageBox::information(this, QStringLiteral("成功"),
                             QStringLiteral("导入成功!\n主索引: %1 条\n子索引: %2 条")
                                 .arg(import.objects.size())
                                 .arg(import.subIndexes.size()));
  }
  if (import.tree) {
    FreeAway(edsTreeModel->adopt(*import.tree));  // the dictionary shown before
  } else {
    edsTreeModel->initialize(import.objects, import.subIndexes);
  }
  FreeAway(std::exchange(parameterNameIndexMap, import.names));  // the last reference to the old names
  fillObjectChooser(import.nameList);
  return true;
}

void MainWindow::fillObjectChooser(const QStringList& names) {
  // An earlier load's names still to come are dropped, not mixed in.
  if (objectChooserFill) static_cast<ObjectChooserFill*>(objectChooserFill.data())->Stop();
  // A chooser holding more names than a slice starts over on an empty model of its own; the old one is
  // emptied a slice per turn of the event loop rather than in one long pass.
  QComboBox* chooser = ui->comboCom_indexParameterName;
  QAbstractItemModel* previous = chooser->model();
  if (previous->rowCount() > kChooserSliceNames) {
    previous->setParent(nullptr);  // not deleted by the combo box when it takes the new model
    chooser->setModel(new QStandardItemModel(chooser));
    (new ChooserModelDrain(previous, this))->Start();
  } else {
    chooser->clear();
  }
  auto* fill = new ObjectChooserFill(chooser, names, this);
  objectChooserFill = fill;
  fill->Start();
}

bool MainWindow::openEdsDatabase() {
  if (edsDatabase.open()) return true;
  QMessageBox::critical(this, QStringLiteral("数据库连接失败"),
                        QStringLiteral("无法打开数据库：") + edsDatabase.lastError().text());
  return false;
}

void MainWindow::onEDSTreeViewDoubleClicked(const QModelIndex& index) {
  if (!index.isValid()) return;
  auto* node = static_cast<AbstractTreeNode*>(index.internalPointer());
  if (node == nullptr) return;
  bool ok = false;
  const uint16_t object = QVariantToU16t(node->data(0), &ok);
  const bool subIndexRow = dynamic_cast<EDSSubNode*>(node) != nullptr;
  uint8_t sub = 0;
  if (subIndexRow) {
    sub = QVariantToU8t(node->data(1), &ok);
  } else if (dynamic_cast<EDSMainNode*>(node) == nullptr || !node->children.isEmpty()) {
    return;  // an object with sub-indexes is read through them
  }
  const QString type = node->data(4).toString();
  ui->sdoIndexEdit->setText(QString::number(object, 16).toUpper());
  ui->sdoSubIndexEdit->setText(subIndexRow ? QString::number(sub, 16).toUpper() : QStringLiteral("00"));
  const int typeRow = ui->sdoDataTypeCombox->findText(type, Qt::MatchExactly);
  if (typeRow >= 0) ui->sdoDataTypeCombox->setCurrentIndex(typeRow);
  ui->sdoTxDLCEdit->setText(QString::number(parseDataTypeDLC(type)));
}

void MainWindow::on_comboCom_indexParameterName_currentIndexChanged(int index) {
  const QString name = ui->comboCom_indexParameterName->itemText(index);
  const auto found = parameterNameIndexMap.constFind(name);
  if (found == parameterNameIndexMap.constEnd()) return;
  if (!openEdsDatabase()) return;
  const QList<SubIndexInfo> entries = getSubIndexList(edsDatabase, found.value());
  clearLayout(ui->DraggableSourcesGLayout);
  for (int i = 0; i < entries.size(); ++i) {
    auto* chip = new DraggableWidget(entries[i]);
    chip->setMinimumSize(60, 40);
    chip->setAcceptDrops(false);
    ui->DraggableSourcesGLayout->addWidget(chip, i / kChipsPerRow, i % kChipsPerRow);
  }
}
