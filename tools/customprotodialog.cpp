/*
 * Lets the user define a frame as a table of fields plus a checksum with CRC parameters, load a
 * data file as payload, preview the built frame as hex, and send it once, a set number of times or
 * periodically over UART or CAN through a CustomProtoTask taken from the engine. buildConfigFromUi
 * reads every widget into a CustomProtoConfig and CustomFrameDef. Preview passes these to
 * BuildCustomFrame, while onSend hands them to the task and starts it. While a run lasts, a timer
 * pulls the task's received frames by cursor into a capped log. The finish callback is posted back
 * through a guard to onTaskFinished, which ends polling and resumes the motor debug sender if this
 * dialog paused it.
 */
#include "tools/customprotodialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>
#include <limits>

#include "engine/qt_task_manager.h"
#include "engine/task_manager.h"

namespace {

using jz::core::CustomFrameDef;
using jz::core::CustomProtoConfig;
using jz::core::CustomProtoTask;

// Task id of the motor debug sender that a CAN send pauses and resumeDebugSenderIfPaused later
// resumes.
constexpr char kDebugSenderId[] = "motor_debug_send";
// Largest 29-bit extended identifier; onSend refuses a CAN target above it.
constexpr uint32_t kMaxCanId = 0x1FFFFFFF;

// Uses pointer and length, so the view need not be null-terminated.
QString Untranslated(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

template <size_t N>
QStringList NameList(const std::array<std::string_view, N>& names) {
  QStringList list;
  for (const auto& name : names) list << Untranslated(name);
  return list;
}

// Unsigned hexadecimal of at most 32 bits; 0 otherwise.
uint32_t ReadHex32(const QString& text) {
  bool ok = false;
  // Parsed as 64 bits so that an over-wide text such as "1FFFFFFFF" is detected and yields 0
  // instead of being truncated.
  const qulonglong value = text.trimmed().toULongLong(&ok, 16);
  return ok && value <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(value) : 0;
}

// Decimal signed value of a cell: "-1" gives -1, while a missing item, "abc" or a number outside
// int range gives 0.
int32_t ReadInt(const QTableWidgetItem* item) {
  if (!item) return 0;
  bool ok = false;
  const int value = item->text().trimmed().toInt(&ok, 10);
  return ok ? value : 0;
}

uint32_t ReadValue(const QTableWidgetItem* item) {
  if (!item) return 0;
  bool ok = false;
  // Parsed as 64 bits so that "4294967296" is caught by the range test and yields 0.
  const qulonglong value = item->text().trimmed().toULongLong(&ok, 10);
  return ok && value <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(value) : 0;
}

}  // namespace

CustomProtoDialog::CustomProtoDialog(QWidget* parent, jz::core::TaskManager* engine)
    : QDialog(parent),
      engine_(engine ? engine : &jz::core::TaskManager::instance()),
      guard_(std::make_shared<jz::core::QtPostGuard>(this)) {
  // onPickFile calls through this member, not the file dialog directly; an empty path is treated
  // as a cancel.
  filePicker_ = [this] {
    return QFileDialog::getOpenFileName(this, tr("选择数据文件"), QDir::currentPath(),
                                        tr("所有文件 (*.*);;固件 (*.bin)"));
  };
  setupUi();
  // The timer is started only by a successful onSend and stopped in onTaskFinished.
  connect(&pollTimer, &QTimer::timeout, this, &CustomProtoDialog::onPollRx);
  // Starts with three default rows named field0 to field2.
  for (int i = 0; i < 3; ++i) onAddField();
}

CustomProtoDialog::~CustomProtoDialog() {
  // The guard that the finish callback posts through is disarmed before Stop. The debug sender is
  // resumed here directly instead of being left to onTaskFinished.
  guard_->Disarm();
  if (sending) {
    engine_->Stop(runTaskId_);
    resumeDebugSenderIfPaused();
  }
}

void CustomProtoDialog::setupUi() {
  setWindowTitle(tr("自定义协议调试"));
  resize(760, 640);
  auto* root = new QVBoxLayout(this);

  // Where and how often.
  auto* sendBox = new QGroupBox(tr("发送配置"), this);
  auto* form = new QFormLayout(sendBox);
  channelCombo = new QComboBox(sendBox);
  channelCombo->addItems({QStringLiteral("UART"), QStringLiteral("CAN")});
  form->addRow(tr("信道"), channelCombo);
  auto* idRow = new QHBoxLayout;
  canIdEdit = new QLineEdit(QStringLiteral("7FF"), sendBox);
  fdCheck = new QCheckBox(QStringLiteral("FD"), sendBox);
  idRow->addWidget(canIdEdit);
  idRow->addWidget(fdCheck);
  form->addRow(tr("目标ID"), idRow);
  intervalSpin = new QSpinBox(sendBox);
  intervalSpin->setRange(0, 1000000);
  intervalSpin->setValue(1000);
  intervalSpin->setSuffix(QStringLiteral(" us"));
  form->addRow(tr("间隔"), intervalSpin);
  countSpin = new QSpinBox(sendBox);
  // -1 shows the special text. The count button passes this value, and onSend turns 0 and -1 into
  // -1, a periodic run.
  countSpin->setRange(-1, 1000000);
  countSpin->setValue(1);
  countSpin->setSpecialValueText(tr("周期"));
  form->addRow(tr("次数"), countSpin);
  root->addWidget(sendBox);

  // The frame's layout and checksum.
  auto* frameBox = new QGroupBox(tr("帧定义"), this);
  auto* frameLayout = new QVBoxLayout(frameBox);
  // Column 1 holds a combo cell widget and no item, which onMoveField and buildConfigFromUi both
  // handle separately.
  fieldTable = new QTableWidget(0, 5, frameBox);
  fieldTable->setHorizontalHeaderLabels({tr("名称"), tr("来源"), tr("长度"), tr("偏移"), tr("值")});
  fieldTable->setColumnWidth(0, 100);
  fieldTable->setColumnWidth(1, 100);
  fieldTable->horizontalHeader()->setStretchLastSection(true);
  fieldTable->setMinimumHeight(150);  // a few rows stay in sight next to the receive log
  frameLayout->addWidget(fieldTable);
  auto* fieldButtons = new QHBoxLayout;
  auto* addButton = new QPushButton(tr("添加字段"), frameBox);
  auto* removeButton = new QPushButton(tr("删除字段"), frameBox);
  auto* upButton = new QPushButton(tr("上移"), frameBox);
  auto* downButton = new QPushButton(tr("下移"), frameBox);
  for (auto* button : {addButton, removeButton, upButton, downButton}) fieldButtons->addWidget(button);
  fieldButtons->addStretch();
  frameLayout->addLayout(fieldButtons);

  auto* checksumRow = new QHBoxLayout;
  checksumCombo = new QComboBox(frameBox);
  checksumCombo->addItems(NameList(jz::core::kChecksumNames));
  rangeStartSpin = new QSpinBox(frameBox);
  rangeEndSpin = new QSpinBox(frameBox);
  for (auto* spin : {rangeStartSpin, rangeEndSpin}) {
    // -1 is the lowest value and is passed unchanged into range_start and range_end.
    spin->setRange(-1, 4096);
    spin->setValue(-1);
  }
  checksumRow->addWidget(new QLabel(tr("校验"), frameBox));
  checksumRow->addWidget(checksumCombo);
  checksumRow->addWidget(new QLabel(tr("覆盖"), frameBox));
  checksumRow->addWidget(rangeStartSpin);
  checksumRow->addWidget(new QLabel(QStringLiteral("~"), frameBox));
  checksumRow->addWidget(rangeEndSpin);
  checksumRow->addStretch();
  frameLayout->addLayout(checksumRow);

  // Holds addresses of the member pointers so that one loop can create both CRC rows and store
  // each widget in its member.
  struct CrcRow {
    const char* title;
    QLineEdit** poly;
    QLineEdit** init;
    QLineEdit** xorOut;
    QCheckBox** msb;
    QCheckBox** refIn;
    QCheckBox** refOut;
    const char* polyText;
    const char* initText;
    bool msbOn;
  };
  // The default poly and init texts are hex, read back by ReadHex32. Only the CRC32 row starts
  // with MSB checked.
  const CrcRow crcRows[] = {
      {"CRC8", &crc8PolyEdit, &crc8InitEdit, &crc8XorEdit, &crc8MsbCheck, &crc8RefInCheck, &crc8RefOutCheck, "8C",
       "0", false},
      {"CRC32", &crc32PolyEdit, &crc32InitEdit, &crc32XorEdit, &crc32MsbCheck, &crc32RefInCheck,
       &crc32RefOutCheck, "04C11DB7", "FFFFFFFF", true},
  };
  for (const CrcRow& r : crcRows) {
    auto* row = new QHBoxLayout;
    *r.poly = new QLineEdit(QString::fromLatin1(r.polyText), frameBox);
    *r.init = new QLineEdit(QString::fromLatin1(r.initText), frameBox);
    *r.xorOut = new QLineEdit(QStringLiteral("0"), frameBox);
    *r.msb = new QCheckBox(tr("MSB"), frameBox);
    *r.refIn = new QCheckBox(tr("RefIn"), frameBox);
    *r.refOut = new QCheckBox(tr("RefOut"), frameBox);
    (*r.msb)->setChecked(r.msbOn);
    row->addWidget(new QLabel(QString::fromLatin1(r.title), frameBox));
    row->addWidget(new QLabel(tr("poly"), frameBox));
    row->addWidget(*r.poly);
    row->addWidget(new QLabel(tr("init"), frameBox));
    row->addWidget(*r.init);
    row->addWidget(*r.msb);
    row->addWidget(*r.refIn);
    row->addWidget(*r.refOut);
    row->addWidget(new QLabel(tr("xor"), frameBox));
    row->addWidget(*r.xorOut);
    row->addStretch();
    frameLayout->addLayout(row);
  }
  root->addWidget(frameBox);

  // Data file and preview.
  auto* dataBox = new QGroupBox(tr("数据源 / 预览"), this);
  auto* dataLayout = new QVBoxLayout(dataBox);
  auto* fileRow = new QHBoxLayout;
  auto* pickButton = new QPushButton(tr("选择文件"), dataBox);
  fileLabel = new QLabel(tr("未加载"), dataBox);
  auto* previewButton = new QPushButton(tr("组帧预览"), dataBox);
  fileRow->addWidget(pickButton);
  fileRow->addWidget(fileLabel, 1);
  fileRow->addWidget(previewButton);
  dataLayout->addLayout(fileRow);
  previewEdit = new QLineEdit(dataBox);
  previewEdit->setReadOnly(true);
  dataLayout->addWidget(previewEdit);
  root->addWidget(dataBox);

  // Sending.
  auto* controlBox = new QGroupBox(tr("控制"), this);
  auto* controlLayout = new QHBoxLayout(controlBox);
  auto* onceButton = new QPushButton(tr("单次"), controlBox);
  auto* countButton = new QPushButton(tr("计数发送"), controlBox);
  auto* periodicButton = new QPushButton(tr("周期发送"), controlBox);
  auto* stopButton = new QPushButton(tr("停止"), controlBox);
  onceButton->setObjectName(QStringLiteral("onceButton"));
  countButton->setObjectName(QStringLiteral("countButton"));
  periodicButton->setObjectName(QStringLiteral("periodicButton"));
  stopButton->setObjectName(QStringLiteral("stopButton"));
  statusLabel = new QLabel(tr("空闲"), controlBox);
  for (auto* button : {onceButton, countButton, periodicButton, stopButton}) controlLayout->addWidget(button);
  controlLayout->addWidget(statusLabel, 1);
  root->addWidget(controlBox);

  // Receiving.
  auto* rxBox = new QGroupBox(tr("接收"), this);
  auto* rxLayout = new QVBoxLayout(rxBox);
  rxLog = new QPlainTextEdit(rxBox);
  rxLog->setReadOnly(true);
  // The log keeps at most kMaxRxLines blocks and drops the oldest ones first.
  rxLog->setMaximumBlockCount(kMaxRxLines);
  rxLayout->addWidget(rxLog);
  auto* clearButton = new QPushButton(tr("清空"), rxBox);
  rxLayout->addWidget(clearButton, 0, Qt::AlignRight);
  root->addWidget(rxBox, 1);

  connect(addButton, &QPushButton::clicked, this, &CustomProtoDialog::onAddField);
  connect(removeButton, &QPushButton::clicked, this, &CustomProtoDialog::onRemoveField);
  connect(upButton, &QPushButton::clicked, this, [this] { onMoveField(-1); });
  connect(downButton, &QPushButton::clicked, this, [this] { onMoveField(1); });
  connect(pickButton, &QPushButton::clicked, this, &CustomProtoDialog::onPickFile);
  connect(previewButton, &QPushButton::clicked, this, &CustomProtoDialog::onPreviewFrame);
  connect(onceButton, &QPushButton::clicked, this, [this] { onSend(1); });
  // The count is read when the button is clicked, not when the connection is made.
  connect(countButton, &QPushButton::clicked, this, [this] { onSend(countSpin->value()); });
  connect(periodicButton, &QPushButton::clicked, this, [this] { onSend(-1); });
  connect(stopButton, &QPushButton::clicked, this, &CustomProtoDialog::onStopSend);
  connect(clearButton, &QPushButton::clicked, this, &CustomProtoDialog::onClearRx);
}

QComboBox* CustomProtoDialog::newSourceCombo() {
  auto* combo = new QComboBox;
  combo->addItems(NameList(jz::core::kSourceNames));
  return combo;
}

QString CustomProtoDialog::currentTaskId() const {
  // Index 0 is UART and any other index is CAN, the same test that sets config.channel.
  return channelCombo->currentIndex() != 0 ? QStringLiteral("custom_proto_can") : QStringLiteral("custom_proto");
}

std::string CustomProtoDialog::currentTaskIdStd() const { return currentTaskId().toStdString(); }

void CustomProtoDialog::onAddField() {
  const int row = fieldTable->rowCount();
  fieldTable->insertRow(row);
  // The name uses the row count at insertion time, so after a removal a new row can repeat an
  // existing name.
  fieldTable->setItem(row, 0, new QTableWidgetItem(QStringLiteral("field%1").arg(row)));
  fieldTable->setCellWidget(row, 1, newSourceCombo());
  fieldTable->setItem(row, 2, new QTableWidgetItem(QStringLiteral("1")));
  fieldTable->setItem(row, 3, new QTableWidgetItem(QStringLiteral("0")));
  fieldTable->setItem(row, 4, new QTableWidgetItem(QStringLiteral("0")));
}

void CustomProtoDialog::onRemoveField() {
  const int row = fieldTable->currentRow();
  if (row >= 0) fieldTable->removeRow(row);
}

void CustomProtoDialog::onMoveField(int delta) {
  const int row = fieldTable->currentRow();
  const int target = row + delta;
  // Nothing moves without a current row or past either end of the table.
  if (row < 0 || target < 0 || target >= fieldTable->rowCount()) return;
  for (int column = 0; column < fieldTable->columnCount(); ++column) {
    // Both items are taken out before either is set back, so each cell receives the other's item.
    // For column 1 both items are null.
    QTableWidgetItem* a = fieldTable->takeItem(row, column);
    QTableWidgetItem* b = fieldTable->takeItem(target, column);
    fieldTable->setItem(row, column, b);
    fieldTable->setItem(target, column, a);
  }
  // Cell widgets cannot be taken out of the table: exchange the combos' selections instead.
  auto* comboA = qobject_cast<QComboBox*>(fieldTable->cellWidget(row, 1));
  auto* comboB = qobject_cast<QComboBox*>(fieldTable->cellWidget(target, 1));
  if (comboA && comboB) {
    const int indexA = comboA->currentIndex();
    comboA->setCurrentIndex(comboB->currentIndex());
    comboB->setCurrentIndex(indexA);
  }
  // Keeps the moved field current, so repeated clicks keep moving the same field.
  fieldTable->setCurrentCell(target, 0);
}

void CustomProtoDialog::buildConfigFromUi(CustomProtoConfig& config, CustomFrameDef& def) const {
  config.channel = channelCombo->currentIndex() != 0 ? 1 : 0;
  // An invalid hex text gives 0 here. onSend checks the CAN text again, but preview does not.
  config.canId = ReadHex32(canIdEdit->text());
  config.fd = fdCheck->isChecked();
  config.intervalUs = static_cast<uint32_t>(intervalSpin->value());
  // onSend overwrites this with the count of the button that was pressed.
  config.count = countSpin->value();
  config.payload = fileData;

  const QStringList sources = NameList(jz::core::kSourceNames);
  def.fields.clear();
  for (int row = 0; row < fieldTable->rowCount(); ++row) {
    jz::core::CustomField field;
    if (const QTableWidgetItem* name = fieldTable->item(row, 0)) field.name = name->text().toStdString();
    if (const auto* combo = qobject_cast<const QComboBox*>(fieldTable->cellWidget(row, 1))) {
      // A text missing from the list gives -1, which is clamped to source 0.
      field.source = static_cast<uint32_t>(std::max<qsizetype>(0, sources.indexOf(combo->currentText())));
    }
    field.length = ReadInt(fieldTable->item(row, 2));
    field.offset = ReadInt(fieldTable->item(row, 3));
    field.value = ReadValue(fieldTable->item(row, 4));
    def.fields.push_back(std::move(field));
  }
  def.checksum = static_cast<uint32_t>(
      std::max<qsizetype>(0, NameList(jz::core::kChecksumNames).indexOf(checksumCombo->currentText())));
  def.range_start = rangeStartSpin->value();
  def.range_end = rangeEndSpin->value();
  // Only the low byte is kept, so "1FF" becomes 0xFF.
  def.crc8_poly = static_cast<uint8_t>(ReadHex32(crc8PolyEdit->text()) & 0xFF);
  def.crc8_init = static_cast<uint8_t>(ReadHex32(crc8InitEdit->text()) & 0xFF);
  def.crc8_xor_out = static_cast<uint8_t>(ReadHex32(crc8XorEdit->text()) & 0xFF);
  def.crc8_msb_first = crc8MsbCheck->isChecked();
  def.crc8_ref_in = crc8RefInCheck->isChecked();
  def.crc8_ref_out = crc8RefOutCheck->isChecked();
  def.crc32_poly = ReadHex32(crc32PolyEdit->text());
  def.crc32_init = ReadHex32(crc32InitEdit->text());
  def.crc32_xor_out = ReadHex32(crc32XorEdit->text());
  def.crc32_msb_first = crc32MsbCheck->isChecked();
  def.crc32_ref_in = crc32RefInCheck->isChecked();
  def.crc32_ref_out = crc32RefOutCheck->isChecked();
}

QString CustomProtoDialog::toHex(const std::vector<uint8_t>& bytes) const {
  QString text;
  // Two digits plus a separator per byte.
  text.reserve(static_cast<qsizetype>(bytes.size() * 3));
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += QLatin1Char(' ');
    // Each byte is padded to two uppercase digits, for example 10 becomes "0A".
    text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
  }
  return text;
}

void CustomProtoDialog::onPickFile() {
  const QString path = filePicker_ ? filePicker_() : QString();
  if (path.isEmpty()) return;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QString name = QFileInfo(path).fileName();
  // The size is checked before reading. The read asks for one byte over the limit, so content
  // longer than the reported size is still caught.
  if (file.size() > kMaxFileBytes) {
    fileLabel->setText(tr("%1 超过 16 MiB, 未加载").arg(name));
    return;
  }
  const QByteArray bytes = file.read(kMaxFileBytes + 1);
  if (bytes.size() > kMaxFileBytes) {  // a file that grew, or one without a size
    fileLabel->setText(tr("%1 超过 16 MiB, 未加载").arg(name));
    return;
  }
  // The payload is replaced only once the file was read within the limit.
  fileData.assign(bytes.begin(), bytes.end());
  fileLabel->setText(QStringLiteral("%1 (%2 B)").arg(name).arg(bytes.size()));
}

void CustomProtoDialog::onPreviewFrame() {
  CustomProtoConfig config;
  CustomFrameDef def;
  buildConfigFromUi(config, def);
  const jz::core::CustomFrameResult result = jz::core::BuildCustomFrame(def, config.payload, 0);
  if (result.ok) {
    previewEdit->setText(toHex(result.bytes));
  } else {
    previewEdit->setText(tr("组帧失败: %1").arg(QString::fromStdString(result.error)));
  }
}

void CustomProtoDialog::onSend(int times) {
  // Only one run at a time; a click during a run does nothing.
  if (sending) return;
  CustomProtoConfig config;
  CustomFrameDef def;
  buildConfigFromUi(config, def);
  // With times at 0 or -1 the run is periodic; 5 sends five frames.
  config.count = times <= 0 ? -1 : times;

  if (config.channel == 1) {
    // A typing slip must not send to identifier 0 (the highest priority) or wider than 29 bits.
    bool ok = false;
    // Parsed again here because ReadHex32 turns a bad text into 0, which is a valid identifier.
    const qulonglong id = canIdEdit->text().trimmed().toULongLong(&ok, 16);
    if (!ok || id > kMaxCanId) {
      statusLabel->setText(tr("目标ID无效: 应为 0~1FFFFFFF 的十六进制数"));
      return;
    }
  }

  const std::string id = currentTaskIdStd();
  // A task under this id that is not a CustomProtoTask fails the cast and is reported like a
  // missing one.
  auto task = std::dynamic_pointer_cast<CustomProtoTask>(engine_->GetTask(id));
  if (!task) {
    statusLabel->setText(tr("任务未注册"));
    return;
  }
  // The configuration is given to the task before Start.
  task->SetConfig(config, def);

  // The run's id and channel are kept so that stop, polling and the finish handler use the task
  // that was started, not the current combo.
  runTaskId_ = id;
  runOnCan_ = config.channel == 1;
  pausedDebugSender_ = false;
  if (runOnCan_) {
    // Pause the motor debug sender only when it runs unpaused; one paused by someone else stays so.
    const auto debugSender = engine_->GetTask(kDebugSenderId);
    // Pauses only a sender running unpaused, and records that this dialog paused it.
    if (debugSender && !debugSender->IsPauseRequested()) {
      engine_->Suspend(kDebugSenderId);
      pausedDebugSender_ = true;
      // Waits at most kPauseWaitMs; the result is not checked and the send goes ahead.
      engine_->WaitPaused(kDebugSenderId, kPauseWaitMs);
    }
  }

  jz::core::TaskCallbacks callbacks;
  // The callback holds its own shared guard and posts the handling through it instead of calling
  // the dialog directly.
  callbacks.on_finished = [guard = guard_, self = this](const std::string&, const jz::core::TaskOutcome& outcome) {
    const bool ok = outcome.success;
    const QString message = QString::fromStdString(outcome.message);
    guard->Post([self, ok, message] { self->onTaskFinished(ok, message); });
  };
  if (!engine_->Start(id, std::move(callbacks))) {
    statusLabel->setText(tr("启动失败(信道被占用)"));
    // A failed start undoes the pause at once, since sending stays false.
    resumeDebugSenderIfPaused();
    return;
  }
  sending = true;
  // Each run's reception starts from cursor 0.
  rxCursor = 0;
  channelCombo->setEnabled(false);
  statusLabel->setText(tr("发送中..."));
  pollTimer.start(kPollMs);
}

void CustomProtoDialog::resumeDebugSenderIfPaused() {
  if (!pausedDebugSender_) return;
  pausedDebugSender_ = false;
  engine_->Resume(kDebugSenderId);
}

void CustomProtoDialog::onStopSend() {
  if (sending) engine_->Stop(runTaskId_);
}

void CustomProtoDialog::onClearRx() {
  rxLog->clear();
  rxCursor = 0;
}

void CustomProtoDialog::onPollRx() {
  // Before any run, it polls the task the combo currently selects.
  const std::string id = runTaskId_.empty() ? currentTaskIdStd() : runTaskId_;
  auto task = std::dynamic_pointer_cast<CustomProtoTask>(engine_->GetTask(id));
  if (!task) return;
  std::vector<std::vector<uint8_t>> frames;
  const uint64_t next = task->PullNewRx(rxCursor, &frames);
  // A cursor that did not advance means no new frames.
  if (next <= rxCursor) return;
  rxCursor = next;
  appendRxLines(frames);
}

void CustomProtoDialog::appendRxLines(const std::vector<std::vector<uint8_t>>& frames) {
  const QString stamp = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
  for (const auto& frame : frames) rxLog->appendPlainText(stamp + QStringLiteral("  ") + toHex(frame));
}

void CustomProtoDialog::onTaskFinished(bool ok, const QString& msg) {
  if (sending) {
    sending = false;
    pollTimer.stop();
    // Only the first finish of a run does this cleanup. One last poll after stopping the timer
    // collects frames that arrived after the final tick.
    onPollRx();
    channelCombo->setEnabled(true);
  }
  // Called outside the sending check; the flag keeps it to one resume per pause.
  resumeDebugSenderIfPaused();
  statusLabel->setText(ok ? tr("完成") : tr("失败: %1").arg(msg));
}
