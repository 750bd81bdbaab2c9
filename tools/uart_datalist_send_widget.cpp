/*
 * Builds a UART send panel with a preset strip (A to D), a text input with an ASCII/HEX switch,
 * list-editing and run buttons, a command table and a hidden red reason label. The run buttons and
 * labels are handed to DataListRunPanel through wireControls, which drives the task named
 * "data_list_uart". A single CommandListModel shows one of four CommandPreset lists through a
 * pointer into presets, and a preset button switches that pointer. Every edit, whether from the
 * buttons or from dataChanged in the table, sets queueChanged. handOverRows converts the current
 * list into engine commands for a given number of turns, and savePreset and loadPreset persist the
 * lists and defaults with QSettings.
 */
#include "tools/uart_datalist_send_widget.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/task_manager.h"
#include "tasks/data_list_tasks.h"
#include "transport/Utils.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/switchbutton.h"

namespace {

// The object name matters: connectSlotsByName in setupUi joins each button to its
// on_<name>_clicked slot, so renaming a button silently disconnects its slot. The icon is read
// from the resource path ":/source/<icon>.png".
QToolButton* IconButton(QWidget* parent, const char* name, const char* icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setIcon(QIcon(QStringLiteral(":/source/%1.png").arg(QString::fromLatin1(icon))));
  button->setIconSize(QSize(20, 20));
  button->setAutoRaise(true);
  return button;
}

// Four labels, matching the literal 4 used by every preset loop in this file.
const char* const kPresetNames[] = {"A", "B", "C", "D"};

}  // namespace

void Ui_uartDataListSendWidget::setupUi(QWidget* form) {
  form->setObjectName(QStringLiteral("uartDataListSendWidget"));
  form->resize(520, 310);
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
  // This strip stays empty here; DataListPresetInit later adds the four preset buttons to
  // DataListPresetHLayout.
  horizontalLayoutWidget = new QWidget(DataListGroupBox);
  horizontalLayoutWidget->setObjectName(QStringLiteral("horizontalLayoutWidget"));
  DataListPresetHLayout = new QHBoxLayout(horizontalLayoutWidget);
  DataListPresetHLayout->setObjectName(QStringLiteral("DataListPresetHLayout"));
  DataListPresetHLayout->setSpacing(1);
  DataListPresetHLayout->setContentsMargins(0, 0, 0, 0);
  turnDataListLabel = new QLabel(DataListGroupBox);
  turnDataListLabel->setObjectName(QStringLiteral("turnDataListLabel"));
  turnDataListLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  top->addWidget(DataListLabel);
  top->addWidget(horizontalLayoutWidget);
  top->addStretch(1);
  top->addWidget(turnDataListLabel);
  box->addLayout(top);

  auto* input = new QHBoxLayout();
  DataListInput = new CustomPlainTextEdit(DataListGroupBox);
  DataListInput->setObjectName(QStringLiteral("DataListInput"));
  DataListInput->setMaximumHeight(48);
  sw_btn_ASCIIHex_2 = new SwitchButton(DataListGroupBox);
  sw_btn_ASCIIHex_2->setObjectName(QStringLiteral("sw_btn_ASCIIHex_2"));
  sw_btn_ASCIIHex_2->setMinimumWidth(71);
  sw_btn_ASCIIHex_2->setFixedHeight(24);
  input->addWidget(DataListInput, 1);
  input->addWidget(sw_btn_ASCIIHex_2);
  box->addLayout(input);

  auto* buttons = new QHBoxLayout();
  addDataList = IconButton(DataListGroupBox, "addDataList", "add");
  deleteDataList = IconButton(DataListGroupBox, "deleteDataList", "subtract");
  upDataList = IconButton(DataListGroupBox, "upDataList", "arrow-up");
  downDataList = IconButton(DataListGroupBox, "downDataList", "arrow-down");
  clearDataList = IconButton(DataListGroupBox, "clearDataList", "delete-bin");
  sendDataList = IconButton(DataListGroupBox, "sendDataList", "send-plane");
  startPauseDataList = IconButton(DataListGroupBox, "startPauseDataList", "play");
  resetDataList = IconButton(DataListGroupBox, "resetDataList", "reset");
  settingDataList = IconButton(DataListGroupBox, "settingDataList", "settings");
  for (QToolButton* b : {addDataList, deleteDataList, upDataList, downDataList, clearDataList}) buttons->addWidget(b);
  buttons->addStretch(1);
  for (QToolButton* b : {sendDataList, startPauseDataList, resetDataList, settingDataList}) buttons->addWidget(b);
  box->addLayout(buttons);

  DataListView = new UartDataListTableView(DataListGroupBox);
  DataListView->setObjectName(QStringLiteral("DataListView"));
  box->addWidget(DataListView, 1);
  reasonDataListLabel = new QLabel(DataListGroupBox);
  reasonDataListLabel->setObjectName(QStringLiteral("reasonDataListLabel"));
  reasonDataListLabel->setStyleSheet(QStringLiteral("color: rgb(200, 30, 30);"));
  // The label starts hidden and is passed to the base panel by wireControls.
  reasonDataListLabel->setVisible(false);
  box->addWidget(reasonDataListLabel);

  // connectSlotsByName must come after every object name above is set, or the on_*_clicked slots
  // stay unconnected.
  retranslateUi(form);
  QMetaObject::connectSlotsByName(form);
}

void Ui_uartDataListSendWidget::retranslateUi(QWidget* form) {
  form->setWindowTitle(QCoreApplication::translate("uartDataListSendWidget", "Form"));
  // The group box gets an empty title because the DataListLabel at the top of the box carries the
  // heading.
  DataListGroupBox->setTitle(QString());
  DataListLabel->setText(QCoreApplication::translate("uartDataListSendWidget", "发送队列"));
  turnDataListLabel->setText(QCoreApplication::translate("uartDataListSendWidget", "turn: 0/1"));
}

uartDataListSendWidget::uartDataListSendWidget(QWidget* parent)
    : DataListRunPanel("data_list_uart", parent), ui(new Ui_uartDataListSendWidget) {
  ui->setupUi(this);
  wireControls(ui->sendDataList, ui->startPauseDataList, ui->resetDataList, ui->settingDataList,
               ui->turnDataListLabel, ui->reasonDataListLabel);
  DataListPresetInit();
  ui->sw_btn_ASCIIHex_2->setTextOn(QStringLiteral("HEX"));
  ui->sw_btn_ASCIIHex_2->setTextOff(QStringLiteral("ASCII"));
  // The switch is connected before setChecked(true), so any statusChanged emitted for that call
  // reaches the conversion slot.
  connect(ui->sw_btn_ASCIIHex_2, &SwitchButton::statusChanged, this, &uartDataListSendWidget::on_ASCIIHex_2_statusChanged);
  ui->sw_btn_ASCIIHex_2->setChecked(true);
  refreshControlState();
  refreshTurnLabel();
}

// ui is a plain owned pointer; the widgets it points to belong to their Qt parents.
uartDataListSendWidget::~uartDataListSendWidget() { delete ui; }

// presetButtons and presets are filled in parallel, indexed 0 to 3. The model keeps a pointer into
// presets, so both lists are filled before the first setPreset, and no shown code resizes them
// afterwards.
void uartDataListSendWidget::DataListPresetInit() {
  for (int i = 0; i < 4; ++i) {
    auto* button = new QPushButton(QString::fromLatin1(kPresetNames[i]), this);
    button->setObjectName(QStringLiteral("presetButton%1").arg(QString::fromLatin1(kPresetNames[i])));
    button->setFixedSize(28, 22);
    presetButtons << button;
    presets << CommandPreset{QString::fromLatin1(kPresetNames[i]), {}};
  }
  model = new CommandListModel(this);
  model->setPreset(&presets[currentPreset]);
  ui->DataListView->setModel(model);
  // Any edit made in the table marks the queue for saving.
  connect(model, &QAbstractItemModel::dataChanged, this, [this] { queueChanged = true; });
  QTableView* view = ui->DataListView;
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  applyDataEditAllowed(true);
  view->verticalHeader()->hide();
  view->setColumnWidth(0, 300);
  view->setColumnWidth(1, 80);
  view->setColumnWidth(2, 50);
  view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int i = 0; i < 4; ++i) {
    ui->DataListPresetHLayout->addWidget(presetButtons[i]);
    // The open editor is committed before the model switches, so its text lands in the preset
    // being left rather than the next one.
    connect(static_cast<QPushButton*>(presetButtons[i]), &QPushButton::clicked, this, [this, i] {
      commitActiveEditor();
      currentPreset = i;
      model->setPreset(&presets[i]);
    });
  }
}

QTableView* uartDataListSendWidget::table() const { return ui->DataListView; }
int uartDataListSendWidget::rowCountOnScreen() const { return model->rowCount(); }

// Looks only at the current preset's rows. An empty list gives false.
bool uartDataListSendWidget::anyRowWithInterval() const {
  const auto commands = model->getCommands();
  return std::any_of(commands.begin(), commands.end(), [](const CommandItem& c) { return c.intervalMs > 0; });
}

void uartDataListSendWidget::commitActiveEditor() { ui->DataListView->commitCurrentEditor(); }

// The list-editing buttons, the input, the switch, the preset buttons and table editing are
// enabled or disabled together. The run buttons are not in this set.
void uartDataListSendWidget::applyDataEditAllowed(bool allowed) {
  for (QWidget* w : std::initializer_list<QWidget*>{ui->addDataList, ui->deleteDataList, ui->upDataList,
                                                    ui->downDataList, ui->clearDataList, ui->DataListInput,
                                                    ui->sw_btn_ASCIIHex_2})
    w->setEnabled(allowed);
  for (QWidget* b : presetButtons) b->setEnabled(allowed);
  ui->DataListView->setEditTriggers(allowed ? QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                                  QAbstractItemView::EditKeyPressed
                                            : QAbstractItemView::NoEditTriggers);
}

// Fails when the task is missing or is not a DataListUartTask. The refusal text is never written.
// Only the current preset's rows are sent, each as UTF-8 bytes with a repeat count of at least 1,
// so a stored 0 is sent as 1.
bool uartDataListSendWidget::handOverRows(int turns, QString*) {
  auto task = std::dynamic_pointer_cast<jz::core::DataListUartTask>(
      jz::core::TaskManager::instance().GetTask("data_list_uart"));
  if (!task) return false;
  std::vector<jz::core::DataListCommand> list;
  for (const CommandItem& item : model->getCommands())
    list.push_back({item.cmd.toUtf8().toStdString(), item.asciiMode, item.intervalMs, std::max(item.repeatCount, 1)});
  task->SetCommands(std::move(list), turns);
  return true;
}

void uartDataListSendWidget::retranslateForm() { ui->retranslateUi(this); }

int uartDataListSendWidget::currentRow() const {
  const QModelIndex current = ui->DataListView->currentIndex();
  // Returns -1 when the table has no current index.
  return current.isValid() ? current.row() : -1;
}

// Empty input adds nothing. The row is the current row, or the end of the list when none is
// selected: for example, 3 rows and no selection gives row 3. The ASCII flag is the inverse of the
// switch, because checked means HEX.
void uartDataListSendWidget::addToQueue() {
  const QString text = ui->DataListInput->toPlainText();
  if (text.isEmpty()) return;
  const int current = currentRow();
  const int row = current >= 0 ? current : model->rowCount();
  commitActiveEditor();
  model->addCommand(row, text, !ui->sw_btn_ASCIIHex_2->checked(), defaultIntervalMs, 1);
  queueChanged = true;
}

void uartDataListSendWidget::on_addDataList_clicked() {
  commitActiveEditor();
  addToQueue();
}

void uartDataListSendWidget::on_deleteDataList_clicked() {
  commitActiveEditor();
  const int row = currentRow();
  // Guards against a stale current index on a list that has since become shorter.
  if (row < 0 || row >= model->rowCount()) return;
  model->removeCommand(row);
  queueChanged = true;
}

void uartDataListSendWidget::on_upDataList_clicked() {
  commitActiveEditor();
  const int row = currentRow();
  if (row < 0) return;
  model->moveUp(row);
  queueChanged = true;
}

void uartDataListSendWidget::on_downDataList_clicked() {
  commitActiveEditor();
  const int row = currentRow();
  if (row < 0) return;
  model->moveDown(row);
  queueChanged = true;
}

void uartDataListSendWidget::on_clearDataList_clicked() {
  commitActiveEditor();
  model->clear();
  queueChanged = true;
}

void uartDataListSendWidget::clearQueue() { on_clearDataList_clicked(); }

void uartDataListSendWidget::appendInputText(const QString& text) { ui->DataListInput->appendPlainText(text); }

void uartDataListSendWidget::clearInput() { ui->DataListInput->clear(); }

// Converts the input in place. For example, "AB" becomes "41 42" when switched on, and "41 42"
// becomes "AB" again when switched off. hexMode is false while the converted text is set and is
// turned on only afterwards.
void uartDataListSendWidget::on_ASCIIHex_2_statusChanged(bool on) {
  CustomPlainTextEdit* input = ui->DataListInput;
  const QString text = input->toPlainText();
  if (on) {
    input->hexMode = false;
    input->setPlainText(AsciiToHex(text));
    input->hexMode = true;
    input->byteLimit = -1;
  } else {
    input->hexMode = false;
    input->setPlainText(HexToAscii(text));
  }
}

// The loop count and default interval are written on every call, while the four preset arrays are
// rewritten only when the queue changed since the last save. Each command is stored as a map of
// its four fields.
void uartDataListSendWidget::savePreset() {
  QSettings settings(QStringLiteral("JZ"), QStringLiteral("JZTool"));
  settings.setValue(QStringLiteral("UartDataListSend/loopCount"), loopCount);
  settings.setValue(QStringLiteral("UartDataListSend/defaultIntervalMs"), defaultIntervalMs);
  if (!queueChanged) return;
  settings.beginWriteArray(QStringLiteral("DataListPreset"));
  for (int i = 0; i < 4; ++i) {
    settings.setArrayIndex(i);
    settings.setValue(QStringLiteral("name"), presets[i].name);
    QVariantList rows;
    for (const CommandItem& c : presets[i].commands)
      rows << QVariantMap{{QStringLiteral("cmd"), c.cmd},
                          {QStringLiteral("asciiMode"), c.asciiMode},
                          {QStringLiteral("intervalMs"), c.intervalMs},
                          {QStringLiteral("repeatCount"), c.repeatCount}};
    settings.setValue(QStringLiteral("commands"), rows);
  }
  settings.endArray();
  queueChanged = false;
}

// The defaults are 1 turn and 100 ms. The default interval is read first because rows without
// their own interval take it. At most four entries are read, a preset without an entry keeps its
// commands, names keep their built-in labels, and repeat counts are clamped to at least 1.
void uartDataListSendWidget::loadPreset() {
  QSettings settings(QStringLiteral("JZ"), QStringLiteral("JZTool"));
  loopCount = settings.value(QStringLiteral("UartDataListSend/loopCount"), 1).toInt();
  defaultIntervalMs = settings.value(QStringLiteral("UartDataListSend/defaultIntervalMs"), 100).toInt();
  const int n = settings.beginReadArray(QStringLiteral("DataListPreset"));
  for (int i = 0; i < n && i < 4; ++i) {
    settings.setArrayIndex(i);
    QList<CommandItem> rows;
    for (const QVariant& entry : settings.value(QStringLiteral("commands")).toList()) {
      const QVariantMap map = entry.toMap();
      CommandItem c;
      c.cmd = map.value(QStringLiteral("cmd")).toString();
      c.asciiMode = map.value(QStringLiteral("asciiMode"), false).toBool();
      c.intervalMs = map.value(QStringLiteral("intervalMs"), defaultIntervalMs).toInt();
      c.repeatCount = std::max(map.value(QStringLiteral("repeatCount"), 1).toInt(), 1);
      rows << c;
    }
    presets[i].commands = rows;
  }
  settings.endArray();
  // The model is pointed at the current preset again so the table shows the loaded rows.
  model->setPreset(&presets[currentPreset]);
  refreshTurnLabel();
}
