// CAN page: the receive path of both adapters into the receive store and the frame table.
// Everything here runs on the GUI thread but queueUsbRecord and queueSerialFrame. The USB adapter's records
// arrive from its message-centre thread and the serial adapter's frames from the hub's splitter, both in
// batches (one queued call per batch, handled in time slices) and bounded: a window held by other work loses
// the oldest of them, as the table's display queue does when it is pulled too late; both are counted in the
// status bar. The table is filled from the store's display queue in one
// batch per 100 ms pull, so a saturated bus costs one insertion, one re-sort and one scroll per tick.
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTableView>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <utility>

#include "app/mainwindow.h"
#include "engine/proto_parser.h"
#include "engine/task_manager.h"
#include "services/log.h"
#include "tools/canframecelldelegate.h"
#include "tools/canframeproxymodel.h"
#include "tools/filterheader.h"
#include "transport/Utils.h"
#include "transport/customCDC.h"
#include "transport/uiUtils.h"
#include "transport/usb_rx_packet.h"
#include "app/mainform.h"

namespace {

constexpr int kRowHeight = 30;
constexpr int kLongRowHeight = 40;
constexpr int kLongFrameBytes = 48;   // data this long wraps: rows grow to kLongRowHeight
constexpr int kRowHeightResetSeq = 100000;
constexpr int kFilterRefreshBatches = 10;
constexpr uint8_t kProtoChannelCan = 1;
constexpr uint32_t kProtoMinId = 0x73F;  // the new frame protocol uses identifiers above this one
constexpr uint32_t kParamServiceId = 0x7FF;
constexpr int kParamAnswerBytes = 8;     // the hub takes no shorter answer
// A drain of received frames yields to the event loop after this long, checked every so many frames.
constexpr qint64 kDrainSliceMs = 4;
constexpr size_t kDrainCheckFrames = 32;

// Command/status byte of the serial CAN adapter's receive frame.
constexpr uint8_t kSerialRxError = 0x01;
constexpr uint8_t kSerialTxError = 0x02;
constexpr uint8_t kSerialReceived = 0x11;
constexpr uint8_t kSerialSent = 0x12;

jz::core::CanPacket PacketFromSerialFrame(const CAN_Frame& frame) {
  jz::core::CanPacket packet;
  packet.id = frame.id;
  std::memcpy(packet.data.data(), frame.data, sizeof(frame.data));
  packet.length = static_cast<uint8_t>(frame.info & 0x3F);
  packet.extended = (frame.info >> 6) & 1;
  packet.remote = (frame.info >> 7) & 1;
  packet.status = frame.status;
  return packet;
}

CANFrameData RowOf(const jz::core::CanPacket& packet, uint64_t seq, const QByteArray& timestamp) {
  CANFrameData row;
  row.seq = seq;
  std::memcpy(row.timestamp, timestamp.constData(),
              static_cast<size_t>(std::min<qsizetype>(timestamp.size(), CANFrameData::kTimestampBytes - 1)));
  row.isDataFrame = packet.remote == 0 ? 1 : 0;
  row.extended = packet.extended;
  row.protoType = packet.kind;
  row.status = packet.status;
  row.len = packet.length;
  std::memcpy(row.data, packet.data.data(), std::min<size_t>(packet.length, CANFrameData::kMaxDataBytes));
  row.id = packet.id;
  row.statusTableFlag = packet.table_flag != 0;
  return row;
}

// Handles the oldest waiting frames of `handOver` for one time slice, in order. True when more wait: the
// caller posts its drain again, so that timers and painting run between the slices of a burst.
template <typename Frame, typename Handle>
bool DrainSlice(BoundedHandOver<Frame>& handOver, Handle&& handle) {
  QElapsedTimer slice;
  slice.start();
  std::vector<Frame> frames;
  frames.reserve(kDrainCheckFrames);
  for (;;) {
    frames.clear();
    const bool more = handOver.take(&frames, kDrainCheckFrames);
    for (const Frame& frame : frames) handle(frame);
    if (!more) return false;
    if (slice.elapsed() >= kDrainSliceMs) return true;
  }
}

// Once per episode of loss: `logged` is the window's mark that the episode running now is in the log.
void LogReceiveLoss(std::atomic<bool>* logged, size_t bound, const char* function) {
  if (logged->exchange(true)) return;
  Logger::warning(QStringLiteral("the window fell behind by %1 received CAN frames: the oldest are dropped "
                                 "and counted in the status bar")
                      .arg(bound),
                  function);
}

}  // namespace

QStringList MainWindow::headers() const {
  return {tr("序号"), tr("时间戳"), tr("帧类型"), tr("帧格式"), tr("CAN类型"),
          tr("ID"), tr("状态"), tr("数据长度"), tr("数据内容")};
}

void MainWindow::canFrameModelInit() {
  RegisterCanFrameMetaTypes();
  QTableView* view = ui->tableView;
  CANFrameModel* oldModel = canFrameModel;
  canFrameModel = new CANFrameModel(this);
  if (canFrameProxy == nullptr) canFrameProxy = new CANFrameProxyModel(this);
  canFrameProxy->setSourceModel(canFrameModel);
  delete oldModel;
  view->setModel(canFrameProxy);
  view->setSortingEnabled(true);

  canFilterHeader = new FilterHeaderView(Qt::Horizontal, view);
  view->setHorizontalHeader(canFilterHeader);
  canFilterHeader->setSortIndicator(CANFrameModel::kSeqColumn, Qt::AscendingOrder);
  canFilterHeader->SetFilterItems(CANFrameModel::kTypeColumn, {tr("数据帧"), tr("远程帧")});
  canFilterHeader->SetFilterItems(CANFrameModel::kFormatColumn, {tr("标准帧"), tr("扩展帧")});
  canFilterHeader->SetFilterItems(CANFrameModel::kCanTypeColumn,
                                  {QStringLiteral("CAN"), QStringLiteral("FDCAN"), tr("FD加速")});
  canFilterHeader->SetFilterItems(CANFrameModel::kStatusColumn,
                                  {tr("接收成功"), tr("接收失败"), tr("发送成功"), tr("发送失败")});
  canFilterHeader->SetFilterItems(CANFrameModel::kIdColumn, {});
  canFilterHeader->SetFilterItems(CANFrameModel::kLengthColumn, {});
  connect(canFilterHeader, &FilterHeaderView::filterChanged, canFrameProxy, &CANFrameProxyModel::SetFilter);

  canFilterHeader->setSectionResizeMode(QHeaderView::ResizeToContents);
  const int widths[] = {60, 160, 55, 55, 68, 70, 58, 66};
  for (int column = 0; column < static_cast<int>(std::size(widths)); ++column) {
    canFilterHeader->setSectionResizeMode(column, QHeaderView::Interactive);
    canFilterHeader->resizeSection(column, widths[column]);
  }
  canFilterHeader->setSectionResizeMode(CANFrameModel::kDataColumn, QHeaderView::Stretch);
  view->verticalHeader()->setVisible(false);
  view->verticalHeader()->setDefaultSectionSize(kRowHeight);

  // Cells, not rows, are selected (several at once, for the copy menu).
  view->setSelectionBehavior(QAbstractItemView::SelectItems);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(true);
  view->setTextElideMode(Qt::ElideNone);
  // Hexadecimal bytes, numbers and short labels need no text shaping, which was most of what painting a busy
  // table cost (a 64-byte frame's data is some 190 characters, laid out three times per paint).
  QFont cellFont = view->font();
  cellFont.setStyleStrategy(QFont::PreferNoShaping);
  view->setFont(cellFont);
  // Most cells of a busy table show texts shown a moment ago (kinds, identifiers, lengths, a batch's time):
  // painted once, shown again from a cache.
  if (qobject_cast<CanFrameCellDelegate*>(view->itemDelegate()) == nullptr) {
    QAbstractItemDelegate* former = view->itemDelegate();
    view->setItemDelegate(new CanFrameCellDelegate(view));
    if (former != nullptr && former->parent() == view) former->deleteLater();
  }

  view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view, &QWidget::customContextMenuRequested, this, &MainWindow::showCanTableMenu, Qt::UniqueConnection);
}

void MainWindow::showCanTableMenu(const QPoint& pos) {
  QItemSelectionModel* selection = ui->tableView->selectionModel();
  if (selection == nullptr || !selection->hasSelection()) return;
  QMenu menu(this);
  connect(menu.addAction(tr("复制内容")), &QAction::triggered, this, &MainWindow::copySelectedCanCells);
  menu.exec(ui->tableView->viewport()->mapToGlobal(pos));
}

void MainWindow::copySelectedCanCells() {
  QModelIndexList cells = ui->tableView->selectionModel()->selectedIndexes();
  std::sort(cells.begin(), cells.end(), [](const QModelIndex& a, const QModelIndex& b) {
    return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
  });
  QString text;
  for (int i = 0; i < cells.size(); ++i) {
    if (i > 0) text += cells[i].row() == cells[i - 1].row() ? QStringLiteral("\t") : QStringLiteral("\n");
    text += cells[i].data(Qt::DisplayRole).toString();
  }
  QApplication::clipboard()->setText(text);
}

void MainWindow::decodeFeedback(const jz::core::CanPacket& packet) {
  if (feedbackTap) feedbackTap(packet);
  ParseDebugFeedbackFrame(packet);
}

void MainWindow::insert_item(fdcan_protocol::usb_rx_frame_t frame) {
  if (fdcan_protocol::IsErrorReport(frame)) {
    // The adapter's error counters: transmit errors in byte 6, receive errors in byte 7.
    if (fdcan_protocol::can_pack_dlc_get(frame.dlc) == 8) emit ErrorCntChanged(frame.data[6], frame.data[7]);
    return;
  }
  const bool sent = frame.echo != 0;
  if (sent)
    emit TxCntChanged();
  else
    emit RxCntChanged();

  const jz::core::CanPacket packet = *fdcan_protocol::PacketFromRecord(frame);
  jz::core::DataCenter& store = jz::core::TaskManager::instance().can_store;
  if (!sent) {
    decodeFeedback(packet);
    store.PushCan(packet);
    // The hub's direct parameter reads and writes count their answers on its own thread: a drain hands over
    // its answers in one call at its end, a record on its own at once.
    if (cdc != nullptr && packet.length >= kParamAnswerBytes) {
      hubAnswers.append({packet.id, QByteArray(reinterpret_cast<const char*>(packet.data.data()), packet.length)});
      if (!receiveDraining) handHubAnswers();
    }
  }
  store.PushDisplayCan(packet);

  frameStats.Add({packet.length, frame.extended != 0, frame.remote != 0, frame.fd != 0, frame.brs != 0});
}

void MainWindow::queueUsbRecord(const fdcan_protocol::usb_rx_frame_t& frame) {
  const auto pushed = usbRecords.push(frame);
  if (pushed.lossBegins) LogReceiveLoss(&receiveLossLogged, usbRecords.capacity(), "MainWindow::queueUsbRecord");
  if (pushed.postDrain) QMetaObject::invokeMethod(this, &MainWindow::drainUsbRecords, Qt::QueuedConnection);
}

void MainWindow::queueSerialFrame(const CAN_Frame& frame) {
  const auto pushed = serialFrames.push(frame);
  if (pushed.lossBegins)
    LogReceiveLoss(&receiveLossLogged, serialFrames.capacity(), "MainWindow::queueSerialFrame");
  if (pushed.postDrain) QMetaObject::invokeMethod(this, &MainWindow::drainSerialFrames, Qt::QueuedConnection);
}

void MainWindow::drainUsbRecords() {
  const uint64_t rx = rxCount, tx = txCount;
  receiveDraining = true;
  const bool more =
      DrainSlice(usbRecords, [this](const fdcan_protocol::usb_rx_frame_t& record) { emit reqFdcanRxData(record); });
  receiveDraining = false;
  endReceiveSlice(rx, tx);
  handHubAnswers();
  if (more) QMetaObject::invokeMethod(this, &MainWindow::drainUsbRecords, Qt::QueuedConnection);
}

void MainWindow::drainSerialFrames() {
  const uint64_t rx = rxCount, tx = txCount;
  receiveDraining = true;
  const bool more = DrainSlice(serialFrames, [this](const CAN_Frame& frame) { onCanRecvDebugWave(frame); });
  receiveDraining = false;
  endReceiveSlice(rx, tx);
  if (more) QMetaObject::invokeMethod(this, &MainWindow::drainSerialFrames, Qt::QueuedConnection);
}

// The status bar's counts, once per slice rather than once per frame.
void MainWindow::endReceiveSlice(uint64_t rxBefore, uint64_t txBefore) {
  if (rxCount != rxBefore) setSteadyLabelText(rxCountLabel, tr("接收: ") + QString::number(rxCount) + tr(" 条"));
  if (txCount != txBefore) setSteadyLabelText(txCountLabel, tr("发送: ") + QString::number(txCount) + tr(" 条"));
  addDroppedFrames(usbRecords.takeDropped(), serialFrames.takeDropped(), 0);
}

void MainWindow::addDroppedFrames(uint64_t usbRecordsLost, uint64_t serialFramesLost, uint64_t displayLost,
                                  uint64_t serialLinkLost) {
  if (usbRecordsLost == 0 && serialFramesLost == 0 && displayLost == 0 && serialLinkLost == 0) return;
  usbRecordsDropped += usbRecordsLost;
  serialFramesDropped += serialFramesLost;
  displayCanDropped += displayLost;
  serialLinkDropped += serialLinkLost;
  droppedCount = usbRecordsDropped + std::max(serialFramesDropped, displayCanDropped) + serialLinkDropped;
  showDroppedCount();
}

uint64_t MainWindow::takeSerialLinkLost() {
  const CustomCDC* hub = cdc.data();
  if (hub == nullptr) return 0;
  // Dropped chunks count as the adapter frames their bytes held: a frame cut by a chunk's edge is lost too,
  // so a part of a frame counts as one.
  const auto frames = [](uint64_t bytes) { return (bytes + kSerialCanRxFrameSize - 1) / kSerialCanRxFrameSize; };
  const uint64_t chunkBytes = hub->droppedChunkBytes();
  const uint64_t starts = hub->givenUpFrameStarts();
  const uint64_t lost = frames(chunkBytes) - frames(serialChunkBytesSeen) + (starts - serialStartsGivenUpSeen);
  serialChunkBytesSeen = chunkBytes;
  serialStartsGivenUpSeen = starts;
  return lost;
}

void MainWindow::handHubAnswers() {
  if (hubAnswers.isEmpty()) return;
  CustomCDC* hub = cdc.data();
  if (hub == nullptr) {
    hubAnswers.clear();
    return;
  }
  QMetaObject::invokeMethod(
      hub,
      [hub, answers = std::exchange(hubAnswers, {})] {
        for (const auto& [id, data] : answers) hub->paramAnswerReceived(id, data);
      },
      Qt::QueuedConnection);
}

void MainWindow::onCanRecvDebugWave(const CAN_Frame& frame) {
  // The hub has put the frame into the store already. Only received frames are the drive's answers, and
  // only received and sent frames were on the bus: the adapter's heartbeats, bit-rate replies and error
  // reports are neither decoded nor counted for the bus load.
  switch (frame.status) {
    case kSerialReceived:
      decodeFeedback(PacketFromSerialFrame(frame));
      emit RxCntChanged();
      break;
    case kSerialSent:
      emit TxCntChanged();
      break;
    case kSerialRxError:
      emit RxErrorCntChanged();
      return;
    case kSerialTxError:
      emit TxErrorCntChanged();
      return;
    default:
      return;
  }
  frameStats.Add({frame.info & 0x3F, ((frame.info >> 6) & 1) != 0, ((frame.info >> 7) & 1) != 0, false, false});
}

void MainWindow::pullDefaultCan() {
  jz::core::DataCenter& store = jz::core::TaskManager::instance().can_store;
  std::vector<jz::core::CanPacket> packets = store.PullAllDisplayCan();
  // What the display queue dropped since the last refresh is lost to the table: counted like the frames the
  // window dropped, in the same episode. The episode ends here once nothing waits for the window any more.
  if (const uint64_t lost = store.TakeDisplayCanDropped(); lost != 0) {
    LogReceiveLoss(&receiveLossLogged, jz::core::DataCenter::kCanQueueCapacity, "MainWindow::pullDefaultCan");
    addDroppedFrames(0, 0, lost);
  }
  addDroppedFrames(0, 0, 0, takeSerialLinkLost());
  if (usbRecords.waiting() == 0 && serialFrames.waiting() == 0) receiveLossLogged.store(false);
  if (packets.empty()) {
    if (protoParser != nullptr) {
      protoParser->Tick(kProtoChannelCan);
      protoParser->TakeScrap(kProtoChannelCan);
    }
    return;
  }
  if (busLoadWindow.isNull()) frameStats.Reset();

  const jz::core::TaskManager& engine = jz::core::TaskManager::instance();
  if (engine.IsRunning("firmware_upgrade_can")) return;
  if (engine.IsRunning("motor_debug_send") && !debugCanAnalysis) return;

  if (protoParser != nullptr) {
    std::vector<uint8_t> bytes;
    for (const jz::core::CanPacket& packet : packets) {
      if (packet.id > kProtoMinId && packet.id != kParamServiceId && packet.length != 0)
        bytes.insert(bytes.end(), packet.data.begin(), packet.data.begin() + std::min<int>(packet.length, 64));
    }
    if (bytes.empty())
      protoParser->Tick(kProtoChannelCan);
    else
      protoParser->Feed(bytes.data(), bytes.size(), kProtoChannelCan);
    protoParser->TakeScrap(kProtoChannelCan);
  }

  const QByteArray timestamp = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1();
  // A saturated bus brings some 2,000 rows (200 KB) a pull: one list kept from pull to pull, not fresh memory
  // each time.
  QList<CANFrameData>& rows = canPullRows;
  rows.clear();
  rows.reserve(static_cast<qsizetype>(packets.size()));
  for (const jz::core::CanPacket& packet : packets) rows.append(RowOf(packet, ++canRowSeq, timestamp));
  emit CANRxVector(rows);
  rows.clear();

  QHeaderView* header = ui->tableView->horizontalHeader();
  ui->tableView->sortByColumn(header->sortIndicatorSection(), header->sortIndicatorOrder());

  if (canRowSeq % kRowHeightResetSeq == 0) {
    canRowMaxLen = 0;
    ui->tableView->verticalHeader()->setDefaultSectionSize(kRowHeight);
  }
  for (const jz::core::CanPacket& packet : packets) {
    if (packet.length >= kLongFrameBytes && packet.length > canRowMaxLen) {
      canRowMaxLen = packet.length;
      ui->tableView->verticalHeader()->setDefaultSectionSize(kLongRowHeight);
    }
  }
}

void MainWindow::on_CANRxVector(QList<CANFrameData> batch) {
  canFrameModel->appendFrames(batch);
  if (canFilterHeader != nullptr && canFrameProxy != nullptr) {
    static int s_refreshCounter = 0;
    const bool newId = canFrameProxy->AddSeenValues(CANFrameModel::kIdColumn, batch);
    const bool newLength = canFrameProxy->AddSeenValues(CANFrameModel::kLengthColumn, batch);
    if (!newId && !newLength && ++s_refreshCounter < kFilterRefreshBatches) {
      ui->tableView->scrollToBottom();
      return;
    }
    s_refreshCounter = 0;
    for (int column : {int(CANFrameModel::kIdColumn), int(CANFrameModel::kLengthColumn)})
      canFilterHeader->SetFilterItems(column, canFrameProxy->ColumnValues(column));
  }
  ui->tableView->scrollToBottom();
}

void MainWindow::on_debugCANAnalysisCheckBox_stateChanged(int state) { debugCanAnalysis = state == Qt::Checked; }

void MainWindow::on_canDataAnalysisEdit_editingFinished() {
  QString text = ui->canDataAnalysisEdit->text().simplified().remove(QLatin1Char(' '));
  text = text.leftJustified(16, QLatin1Char('0'), true);
  uint8_t b[8] = {};
  for (int i = 0; i < 8; ++i) {
    const QString pair = text.mid(2 * i, 2);
    const auto isHex = [](QChar c) {
      const char16_t u = c.toLower().unicode();
      return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f');
    };
    bool ok = isHex(pair[0]) && isHex(pair[1]);
    const uint value = ok ? pair.toUInt(&ok, 16) : 0;
    if (!ok) {
      QMessageBox::warning(QApplication::activeWindow(), tr("解析错误"), tr("无效的十六进制字符: ") + pair);
      return;
    }
    b[i] = static_cast<uint8_t>(value);
  }
  const float position = uint_to_float(static_cast<uint16_t>(b[1] << 8 | b[2]), posMin, posMax, 16);
  const float velocity = uint_to_float(static_cast<uint16_t>(b[3] << 4 | b[4] >> 4), velMin, velMax, 12);
  const float torque = uint_to_float(static_cast<uint16_t>((b[4] & 0x0F) << 8 | b[5]), torMin, torMax, 12);
  emit debugLabelChanged(position, velocity, torque);
  const auto motorTemp = static_cast<int8_t>(b[7]);
  const auto driverTemp = static_cast<int8_t>(b[6]);
  const auto motorError = static_cast<uint8_t>(b[0] >> 4);
  if (motorTemp != lastMotorTemp) emit motorTempChanged(motorTemp);
  if (driverTemp != lastDriverTemp) emit driverTempChanged(driverTemp);
  if (motorError != lastMotorError) emit motorErrorChanged(motorError);
}
