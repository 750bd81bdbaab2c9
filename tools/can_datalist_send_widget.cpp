/*
 * Builds the CAN data-list sending panel and keeps its four preset frame lists. setupUi lays out
 * the widgets, the constructor hands the run controls to DataListRunPanel, and DataListPresetInit
 * creates the preset buttons, the model and the delegate. The list buttons edit the active
 * preset's items through rows(), wrapping each change in the model's begin and end calls, and set
 * queueChanged so that savePreset rewrites the lists. handOverRows checks data sizes, then turns
 * the active preset into engine packets for the "data_list_can" task. loadPreset reads the
 * settings back, normalising each row, and points the model at the current preset again.
 */
#include "tools/can_datalist_send_widget.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/task_manager.h"
#include "tasks/data_list_tasks.h"

namespace {

// Icons come from the resource path ":/source/<icon>.png". The object name is what
// connectSlotsByName matches against the on_<name>_clicked slots.
QToolButton* IconButton(QWidget* parent, const char* name, const char* icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setIcon(QIcon(QStringLiteral(":/source/%1.png").arg(QString::fromLatin1(icon))));
  button->setIconSize(QSize(20, 20));
  button->setAutoRaise(true);
  return button;
}

// The context "CanDataListSendWidget" is the same one tr() uses inside the Q_OBJECT class, so
// retranslateUi and handOverRows share one translation context.
QString Tr(const char* text) { return QCoreApplication::translate("CanDataListSendWidget", text); }

// The order gives each preset its index, and that index is shared by currentPreset, presetButtons,
// presets and the settings array.
const char* const kPresetNames[] = {"A", "B", "C", "D"};

}  // namespace

// The form is built as four stacked parts in the group box: a header with the title, presets, turn
// label and run buttons; the table, with stretch 1 so it takes the spare height; the edit bar; and
// a hidden red label for refusal reasons.
void Ui_CanDataListSendWidget::setupUi(QWidget* form) {
  form->setObjectName(QStringLiteral("CanDataListSendWidget"));
  form->resize(700, 380);
  auto* outer = new QVBoxLayout(form);
  outer->setContentsMargins(4, 4, 4, 4);
  DataListGroupBox = new QGroupBox(form);
  DataListGroupBox->setObjectName(QStringLiteral("DataListGroupBox"));
  outer->addWidget(DataListGroupBox);
  auto* box = new QVBoxLayout(DataListGroupBox);
  box->setContentsMargins(6, 6, 6, 6);
  box->setSpacing(4);

  auto* top = new QHBoxLayout();
  DataListLabel = new QLabel(DataListGroupBox);
  DataListLabel->setObjectName(QStringLiteral("DataListLabel"));
  DataListLabel->setAlignment(Qt::AlignCenter);
  // DataListPresetInit later fills DataListPresetHLayout, which lives on this plain widget, with
  // the preset buttons.
  horizontalLayoutWidget = new QWidget(DataListGroupBox);
  horizontalLayoutWidget->setObjectName(QStringLiteral("horizontalLayoutWidget"));
  DataListPresetHLayout = new QHBoxLayout(horizontalLayoutWidget);
  DataListPresetHLayout->setObjectName(QStringLiteral("DataListPresetHLayout"));
  DataListPresetHLayout->setSpacing(1);
  DataListPresetHLayout->setContentsMargins(0, 0, 0, 0);
  turnDataListLabel = new QLabel(DataListGroupBox);
  turnDataListLabel->setObjectName(QStringLiteral("turnDataListLabel"));
  turnDataListLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  startPauseDataList = IconButton(DataListGroupBox, "startPauseDataList", "play");
  resetDataList = IconButton(DataListGroupBox, "resetDataList", "reset");
  settingDataList = IconButton(DataListGroupBox, "settingDataList", "settings");
  top->addWidget(DataListLabel);
  top->addWidget(horizontalLayoutWidget);
  top->addStretch(1);
  top->addWidget(turnDataListLabel);
  for (QToolButton* b : {startPauseDataList, resetDataList, settingDataList}) top->addWidget(b);
  box->addLayout(top);

  canFrameTableView = new CanDataListTableView(DataListGroupBox);
  canFrameTableView->setObjectName(QStringLiteral("canFrameTableView"));
  box->addWidget(canFrameTableView, 1);

  auto* bottom = new QHBoxLayout();
  addDataList = IconButton(DataListGroupBox, "addDataList", "add");
  deleteDataList = IconButton(DataListGroupBox, "deleteDataList", "subtract");
  upDataList = IconButton(DataListGroupBox, "upDataList", "arrow-up");
  downDataList = IconButton(DataListGroupBox, "downDataList", "arrow-down");
  clearDataList = IconButton(DataListGroupBox, "clearDataList", "delete-bin");
  sendDataList = IconButton(DataListGroupBox, "sendDataList", "send-plane");
  comboFrame_protoType = new QComboBox(DataListGroupBox);
  comboFrame_protoType->setObjectName(QStringLiteral("comboFrame_protoType"));
  // The items are created without text, and retranslateUi sets their texts by index. The item
  // counts here (3, 2 and 2) must therefore match the indexes used there.
  comboFrame_protoType->addItems({QString(), QString(), QString()});
  comboFrame_canIdType = new QComboBox(DataListGroupBox);
  comboFrame_canIdType->setObjectName(QStringLiteral("comboFrame_canIdType"));
  comboFrame_canIdType->addItems({QString(), QString()});
  comboFrame_canIdType->setFixedSize(80, 22);
  comboFrame_canFrameType = new QComboBox(DataListGroupBox);
  comboFrame_canFrameType->setObjectName(QStringLiteral("comboFrame_canFrameType"));
  comboFrame_canFrameType->addItems({QString(), QString()});
  comboFrame_canFrameType->setFixedSize(80, 22);
  canIdLabel = new QLabel(DataListGroupBox);
  canIdLabel->setObjectName(QStringLiteral("canIdLabel"));
  canIdLabel->setAlignment(Qt::AlignCenter);
  canIdLabel->setFixedSize(91, 20);
  canIdEdit = new QLineEdit(DataListGroupBox);
  canIdEdit->setObjectName(QStringLiteral("canIdEdit"));
  // At most three characters are accepted. on_addDataList_clicked reads the text as hexadecimal,
  // and the default "7FF" is set after retranslateUi.
  canIdEdit->setMaxLength(3);
  canIdEdit->setFixedSize(65, 24);
  for (QToolButton* b : {addDataList, deleteDataList, upDataList, downDataList, clearDataList}) bottom->addWidget(b);
  bottom->addStretch(1);
  bottom->addWidget(comboFrame_protoType);
  bottom->addWidget(comboFrame_canIdType);
  bottom->addWidget(comboFrame_canFrameType);
  bottom->addWidget(canIdLabel);
  bottom->addWidget(canIdEdit);
  bottom->addWidget(sendDataList);
  box->addLayout(bottom);

  reasonDataListLabel = new QLabel(DataListGroupBox);
  reasonDataListLabel->setObjectName(QStringLiteral("reasonDataListLabel"));
  reasonDataListLabel->setStyleSheet(QStringLiteral("color: rgb(200, 30, 30);"));
  reasonDataListLabel->setVisible(false);
  box->addWidget(reasonDataListLabel);

  // Slots are bound by object name, so each button's object name above must keep matching its
  // on_<name>_clicked slot.
  retranslateUi(form);
  canIdEdit->setText(QStringLiteral("7FF"));
  QMetaObject::connectSlotsByName(form);
}

// This runs again through retranslateForm. The combo item order (protocol 0 to 2, identifier type
// 0 and 1, frame type 0 and 1) must stay fixed, because on_addDataList_clicked stores currentIndex
// straight into the item's fields.
void Ui_CanDataListSendWidget::retranslateUi(QWidget* form) {
  form->setWindowTitle(Tr("Form"));
  DataListGroupBox->setTitle(QString());
  DataListLabel->setText(Tr("发送队列"));
  turnDataListLabel->setText(Tr("turn: 0/1"));
  comboFrame_protoType->setItemText(0, Tr("CAN"));
  comboFrame_protoType->setItemText(1, Tr("FDCAN"));
  comboFrame_protoType->setItemText(2, Tr("FD加速"));
  comboFrame_canIdType->setItemText(0, Tr("标准帧"));
  comboFrame_canIdType->setItemText(1, Tr("扩展帧"));
  comboFrame_canFrameType->setItemText(0, Tr("数据帧"));
  comboFrame_canFrameType->setItemText(1, Tr("远程帧"));
  canIdLabel->setText(Tr("帧ID(HEX)"));
}

// setupUi must run first, because wireControls and DataListPresetInit use the ui widgets. The task
// name passed to the base is the same one handOverRows looks up. Registering the meta types lets
// CanDataListItem and its list be carried in QVariant and queued signals.
CanDataListSendWidget::CanDataListSendWidget(QWidget* parent)
    : DataListRunPanel("data_list_can", parent), ui(new Ui_CanDataListSendWidget) {
  ui->setupUi(this);
  wireControls(ui->sendDataList, ui->startPauseDataList, ui->resetDataList, ui->settingDataList,
               ui->turnDataListLabel, ui->reasonDataListLabel);
  DataListPresetInit();
  qRegisterMetaType<CanDataListItem>("CanDataListItem");
  qRegisterMetaType<QList<CanDataListItem>>("QList<CanDataListItem>");
  ui->turnDataListLabel->setText(QStringLiteral("turn: 0/1"));
  refreshControlState();
  refreshTurnLabel();
}

CanDataListSendWidget::~CanDataListSendWidget() { delete ui; }

// Creates four buttons and four empty presets in the same order, so presetButtons[i] pairs with
// presets[i]. The model keeps a pointer into presets, so the presets list must not grow or shrink
// after this.
void CanDataListSendWidget::DataListPresetInit() {
  for (int i = 0; i < 4; ++i) {
    auto* button = new QPushButton(QString::fromLatin1(kPresetNames[i]), this);
    button->setObjectName(QStringLiteral("presetButton%1").arg(QString::fromLatin1(kPresetNames[i])));
    button->setFixedSize(28, 22);
    presetButtons << button;
    presets << CanDataListPreset{QString::fromLatin1(kPresetNames[i]), {}};
  }
  model = new CanDataListModel(this);
  model->setPreset(&presets[currentPreset]);
  delegate = new CanDataListDelegate(this);
  QTableView* view = ui->canFrameTableView;
  view->setModel(model);
  view->setItemDelegate(delegate);
  // Any edit made in a cell marks the queue as changed, so savePreset will write the lists.
  connect(model, &QAbstractItemModel::dataChanged, this, [this] { queueChanged = true; });
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  applyDataEditAllowed(true);
  view->verticalHeader()->hide();
  // Pixel widths of the table's eight columns, given by column index.
  const int widths[] = {70, 70, 70, 80, 60, 200, 70, 60};
  for (int c = 0; c < 8; ++c) view->setColumnWidth(c, widths[c]);
  for (int i = 0; i < 4; ++i) {
    ui->DataListPresetHLayout->addWidget(presetButtons[i]);
    // An open editor is committed first, so its text lands in the preset being left. Only then are
    // currentPreset and the model switched to preset i.
    connect(static_cast<QPushButton*>(presetButtons[i]), &QPushButton::clicked, this, [this, i] {
      commitActiveEditor();
      currentPreset = i;
      model->setPreset(&presets[i]);
    });
  }
}

QTableView* CanDataListSendWidget::table() const { return ui->canFrameTableView; }
int CanDataListSendWidget::rowCountOnScreen() const { return model->rowCount(); }

// Only the active preset is checked. For example, intervals {0, 0, 50} give true.
bool CanDataListSendWidget::anyRowWithInterval() const {
  const auto& items = presets[currentPreset].items;
  return std::any_of(items.begin(), items.end(), [](const CanDataListItem& i) { return i.intervalMs > 0; });
}

void CanDataListSendWidget::commitActiveEditor() { ui->canFrameTableView->commitCurrentEditor(); }

// Every editing control is locked or unlocked together, including preset switching. When allowed
// is false, the table cannot open an editor.
void CanDataListSendWidget::applyDataEditAllowed(bool allowed) {
  for (QWidget* w : std::initializer_list<QWidget*>{ui->addDataList, ui->deleteDataList, ui->upDataList,
                                                    ui->downDataList, ui->clearDataList, ui->comboFrame_protoType,
                                                    ui->comboFrame_canIdType, ui->comboFrame_canFrameType,
                                                    ui->canIdEdit})
    w->setEnabled(allowed);
  for (QWidget* b : presetButtons) b->setEnabled(allowed);
  ui->canFrameTableView->setEditTriggers(allowed ? QAbstractItemView::DoubleClicked |
                                                       QAbstractItemView::SelectedClicked |
                                                       QAbstractItemView::EditKeyPressed
                                                 : QAbstractItemView::NoEditTriggers);
}

// Prepares the active preset for sending. It refuses with a reason when a row's data is too long
// for its frame kind, and returns false with no reason when the registered task is not a
// DataListCanTask.
bool CanDataListSendWidget::handOverRows(int turns, QString* refusal) {
  const QList<CanDataListItem>& items = presets[currentPreset].items;
  // FirstOversizedRow gives a 0-based index, or a negative value when every row fits. The message
  // shows it 1-based, so index 2 is reported as row 3, together with the row's byte count and the
  // kind's limit.
  const int bad = datalist::FirstOversizedRow(items);
  if (bad >= 0) {
    *refusal = tr("第%1行：%2字节数据超出该帧类型的上限%3字节")
                   .arg(bad + 1)
                   .arg(items[bad].data.size())
                   .arg(datalist::MaxDataBytes(items[bad].protoType));
    return false;
  }
  auto task = std::dynamic_pointer_cast<jz::core::DataListCanTask>(
      jz::core::TaskManager::instance().GetTask("data_list_can"));
  if (!task) return false;
  // Each row becomes one packet on channel 0 with command 1 and no identifier or data increment.
  std::vector<jz::core::CanQueueItem> list;
  for (const CanDataListItem& item : items) {
    jz::core::CanTxPacket packet;
    packet.id = item.canId;
    packet.kind = item.protoType;
    packet.remote = item.frameType;
    packet.extended = item.frameIdType;
    packet.data.assign(item.data.begin(), item.data.end());
    packet.id_increment = 0;
    packet.data_increment = 0;
    packet.command = 1;
    packet.channel = 0;
    // A repeat count of 0 or below is sent as 1.
    list.push_back({packet, item.intervalMs, std::max(item.repeatCount, 1)});
  }
  task->SetCommands(std::move(list), turns);
  return true;
}

void CanDataListSendWidget::retranslateForm() { ui->retranslateUi(this); }

// Returns -1 when the view has no current index.
int CanDataListSendWidget::currentRow() const {
  const QModelIndex current = ui->canFrameTableView->currentIndex();
  return current.isValid() ? current.row() : -1;
}

// The new row goes before the current row, or at the end when there is none; the min keeps it
// within 0..count. For example, with 5 rows and row 2 current, the new row takes index 2 and the
// old row 2 becomes row 3. With no current row it becomes row 5. An identifier that does not parse
// as hex gives 0.
void CanDataListSendWidget::on_addDataList_clicked() {
  commitActiveEditor();
  const int current = currentRow();
  const int count = model->rowCount();
  const int row = std::min(current >= 0 ? current : count, count);
  CanDataListItem item;
  item.protoType = static_cast<uint8_t>(ui->comboFrame_protoType->currentIndex());
  item.frameType = static_cast<uint8_t>(ui->comboFrame_canFrameType->currentIndex());
  item.frameIdType = static_cast<uint8_t>(ui->comboFrame_canIdType->currentIndex());
  bool ok = false;
  const uint id = ui->canIdEdit->text().trimmed().toUInt(&ok, 16);
  // The typed identifier is masked to its format, as the identifier cell does.
  item.canId = ok ? datalist::MaskId(id, item.frameIdType) : 0;
  item.intervalMs = defaultIntervalMs;
  // rows() is the list the model points at, so the change sits between beginInsert and endInsert.
  model->beginInsert(row);
  rows().insert(row, item);
  model->endInsert();
  ui->canFrameTableView->setCurrentIndex(model->index(row, 0));
  queueChanged = true;
}

// Does nothing when there is no valid current row.
void CanDataListSendWidget::on_deleteDataList_clicked() {
  commitActiveEditor();
  const int row = currentRow();
  if (row < 0 || row >= model->rowCount()) return;
  model->beginRemove(row);
  rows().removeAt(row);
  model->endRemove();
  queueChanged = true;
}

// Row 0 or no current row: nothing to do. After the swap, the current index follows the moved row,
// so repeated clicks keep moving the same frame upward.
void CanDataListSendWidget::on_upDataList_clicked() {
  commitActiveEditor();
  const int row = currentRow();
  if (row < 1 || row >= model->rowCount()) return;
  model->beginReset();
  rows().swapItemsAt(row, row - 1);
  model->endReset();
  ui->canFrameTableView->setCurrentIndex(model->index(row - 1, 0));
  queueChanged = true;
}

void CanDataListSendWidget::on_downDataList_clicked() {
  commitActiveEditor();
  const int row = currentRow();
  // The last row cannot move down. For example, with 4 rows, row 3 returns here.
  if (row < 0 || row >= model->rowCount() - 1) return;
  model->beginReset();
  rows().swapItemsAt(row, row + 1);
  model->endReset();
  ui->canFrameTableView->setCurrentIndex(model->index(row + 1, 0));
  queueChanged = true;
}

// Only the active preset is emptied; the other three keep their rows.
void CanDataListSendWidget::on_clearDataList_clicked() {
  commitActiveEditor();
  model->beginReset();
  rows().clear();
  model->endReset();
  queueChanged = true;
}

// The loop count and default interval are written on every call. The four preset lists are written
// only when queueChanged is set, and the flag is then cleared. Data is stored as hex text from
// hexDisplay, which loadPreset reads back with ParseHexPairs.
void CanDataListSendWidget::savePreset() {
  QSettings settings(QStringLiteral("JZ"), QStringLiteral("JZTool"));
  settings.setValue(QStringLiteral("CanDataListSend/loopCount"), loopCount);
  settings.setValue(QStringLiteral("CanDataListSend/defaultIntervalMs"), defaultIntervalMs);
  if (!queueChanged) return;
  settings.beginWriteArray(QStringLiteral("CanDataListPreset"));
  for (int i = 0; i < 4; ++i) {
    settings.setArrayIndex(i);
    settings.setValue(QStringLiteral("name"), presets[i].name);
    QVariantList list;
    for (const CanDataListItem& item : presets[i].items)
      list << QVariantMap{{QStringLiteral("protoType"), int(item.protoType)},
                          {QStringLiteral("frameType"), int(item.frameType)},
                          {QStringLiteral("frameIdType"), int(item.frameIdType)},
                          {QStringLiteral("canId"), uint(item.canId)},
                          {QStringLiteral("data"), CanDataListModel::hexDisplay(item.data)},
                          {QStringLiteral("intervalMs"), item.intervalMs},
                          {QStringLiteral("repeatCount"), item.repeatCount}};
    settings.setValue(QStringLiteral("items"), list);
  }
  settings.endArray();
  queueChanged = false;
}

// Missing keys give a loop count of 1 and an interval of 100. At most four stored presets are
// read, and presets beyond the stored count keep their items. Preset names are not read back.
void CanDataListSendWidget::loadPreset() {
  QSettings settings(QStringLiteral("JZ"), QStringLiteral("JZTool"));
  loopCount = settings.value(QStringLiteral("CanDataListSend/loopCount"), 1).toInt();
  defaultIntervalMs = settings.value(QStringLiteral("CanDataListSend/defaultIntervalMs"), 100).toInt();
  const int n = settings.beginReadArray(QStringLiteral("CanDataListPreset"));
  for (int i = 0; i < n && i < 4; ++i) {
    settings.setArrayIndex(i);
    QList<CanDataListItem> list;
    for (const QVariant& entry : settings.value(QStringLiteral("items")).toList()) {
      const QVariantMap map = entry.toMap();
      CanDataListItem item;
      item.protoType = static_cast<uint8_t>(map.value(QStringLiteral("protoType"), 0).toInt());
      item.frameType = static_cast<uint8_t>(map.value(QStringLiteral("frameType"), 0).toInt());
      item.frameIdType = static_cast<uint8_t>(map.value(QStringLiteral("frameIdType"), 0).toInt());
      item.canId = map.value(QStringLiteral("canId"), 0u).toUInt();
      QByteArray bytes;
      // When the stored text does not parse, the item keeps its default data.
      if (datalist::ParseHexPairs(map.value(QStringLiteral("data")).toString(), &bytes)) item.data = bytes;
      item.intervalMs = map.value(QStringLiteral("intervalMs"), defaultIntervalMs).toInt();
      item.repeatCount = map.value(QStringLiteral("repeatCount"), 1).toInt();
      // Stored rows follow the editors' rules: kind, flags and identifier width as a cell allows.
      list << datalist::Normalised(item);
    }
    presets[i].items = list;
  }
  settings.endArray();
  // The model is pointed at the current preset again so that it shows the items just loaded.
  model->setPreset(&presets[currentPreset]);
  refreshTurnLabel();
}
