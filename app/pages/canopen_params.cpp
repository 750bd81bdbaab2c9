// CANopen page: the whole parameter record read and written through the dictionary object "Motor
// Parameters", the debug page's control values written to the node's debug object, and the parsing of every
// frame received in CANopen mode (SDO answers and aborts, heartbeats, the feedback of transmit PDOs 1 and 2).
#include <QLineEdit>
#include <QMessageBox>
#include <QSqlError>
#include <cstring>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "canopen/edsDatabase.h"
#include "engine/canopen_receive_parser.h"
#include "engine/task_manager.h"
#include "services/statestore.h"
#include "tasks/canopen_tasks.h"
#include "transport/customCDC.h"
#include "widgets/customTabBar.h"
#include "widgets/switchbutton.h"

namespace {

// Engine task ids; each is used both to look up the task and to start it.
constexpr char kReadAllId[] = "read_param_canopen";
constexpr char kWriteAllId[] = "write_param_canopen";
constexpr char kDebugId[] = "motor_debug_canopen";
// The dictionary object name searched in the EDS database; exactly one object must carry it.
const QString kParamObjectName = QStringLiteral("Motor Parameters");
// While this state flag is true, transmit PDO feedback is queued for the debug view.
const QString kDebugActiveKey = QStringLiteral("debug.active");
// Multiplying rpm by π/30 gives rad/s: 30 rpm becomes about 3.1416.
constexpr double kRpmToRads = 3.1415926 / 30.0;

jz::core::TaskManager& Engine() { return jz::core::TaskManager::instance(); }

// Copies the IEEE-754 bit pattern rather than converting the value: 1.0f gives 0x3F800000.
uint32_t FloatBits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float LittleEndianFloat(const uint8_t* d) {
  // d[3] is widened before the 24-bit shift so that bytes of 0x80 and above cannot overflow an
  // int; bytes 00 00 80 3F give 0x3F800000, which is 1.0f.
  const uint32_t word = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24);
  float value = 0;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

QString HexText(const uint8_t* d, int count) {
  // Upper-case hex, bytes separated by spaces: {0x0A, 0xFF} gives "0A FF".
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(d), count).toHex(' ').toUpper());
}

// The edits of the debug page that carry each value of a control mode; null where the mode has none.
struct DebugEdits {
  QLineEdit* position = nullptr;
  QLineEdit* velocity = nullptr;
  QLineEdit* kp = nullptr;
  QLineEdit* kd = nullptr;
  QLineEdit* torque = nullptr;
};

// The mode is the control-mode tab index. Members fill in order position, velocity, kp, kd,
// torque; a null member reads as 0, and an unknown tab gives all null, so every value is 0.
DebugEdits DebugEditsOf(Ui_MainWindow* ui, int mode) {
  switch (mode) {
    case 0:
      return {ui->POSEdit, ui->VELEdit, ui->KPEdit, ui->KDEdit, ui->TOREdit};
    case 1:
      return {ui->POSEdit_POS, ui->VELEdit_POS};
    case 2:
      return {nullptr, ui->VELEdit_VEL};
    case 3:
      return {ui->POSEdit_PVT, ui->VELEdit_PVT, nullptr, nullptr, ui->IEdit};
    case 4:
      return {ui->POSEdit_PERI, ui->VELEdit_PERI_POS};
    case 5:
      return {nullptr, ui->VELEdit_PERI};
    case 6:
      return {nullptr, nullptr, nullptr, nullptr, ui->TOREdit_PERI};
    default:
      return {};
  }
}

}  // namespace

// Stores every match in motorParamIndexes and fails when the database does not open, when the
// match count is not one, or when there is no task manager.
bool MainWindow::findMotorParamObject(uint16_t* index) {
  if (!openEdsDatabase()) return false;
  motorParamIndexes = getIndexByParameterName(edsDatabase, kParamObjectName);
  // Which object to transfer is ambiguous with two of that name, and unknown with none.
  if (motorParamIndexes.size() != 1) return false;
  *index = static_cast<uint16_t>(motorParamIndexes.front());
  return qtTaskManager != nullptr;
}

void MainWindow::on_btn_CANOpenReadAllParam_clicked() {
  uint16_t object = 0;
  if (!findMotorParamObject(&object)) return;
  auto task = std::dynamic_pointer_cast<jz::core::ReadParamCanopenTask>(Engine().GetTask(kReadAllId));
  if (!task) return;
  // A running read keeps its object; the start is still requested.
  if (!Engine().IsRunning(kReadAllId)) task->index = object;
  StartTaskViaNewArch(QString::fromLatin1(kReadAllId));
}

void MainWindow::onReadParamCanopenResult(std::shared_ptr<jz::core::TaskBase> task,
                                          const jz::core::TaskOutcome& outcome) {
  auto* read = dynamic_cast<jz::core::ReadParamCanopenTask*>(task.get());
  if (!outcome.success || read == nullptr) {
    emit autoQuitMessageBoxShow(tr("CANOpen 读参数失败: ") + QString::fromStdString(outcome.message));
    return;
  }
  jz::core::EscInf record = read->esc_inf;
  // Sub-indexes 1 to 37 are the 37 words of a version-37 record.
  if (static_cast<int>(record.version) == 0) record.version = jz::core::ParamVersion::kV37;
  // The record is shown even if the drive's values are zero; the write path checks for that
  // separately.
  ApplyReadResultToUi(record);
}

void MainWindow::on_btn_CANOpenWriteAllParam_clicked() {
  uint16_t object = 0;
  if (!findMotorParamObject(&object)) return;
  auto task = std::dynamic_pointer_cast<jz::core::WriteParamCanopenTask>(Engine().GetTask(kWriteAllId));
  if (!task) return;
  // Nothing shown, written or imported yet: the working copy holds no drive's values, and zeros would
  // overwrite the drive's parameters.
  jz::core::EscInf record{};
  // The record is built from the legacy parameter copy that the UI keeps.
  EscInfFromEscInf(legacyParams, record);
  const bool anyValue = std::any_of(record.words.begin(), record.words.end(), [](uint32_t w) { return w != 0; });
  if (!anyValue) {
    // MessageInfo(4) is also emitted for invalid debug values.
    emit MessageInfo(4);
    return;
  }
  if (!Engine().IsRunning(kWriteAllId)) {
    task->index = object;
    task->esc_inf = record;
  }
  StartTaskViaNewArch(QString::fromLatin1(kWriteAllId));
}

void MainWindow::onWriteParamCanopenResult(std::shared_ptr<jz::core::TaskBase>, const jz::core::TaskOutcome& outcome) {
  if (outcome.success) {
    emit autoQuitMessageBoxShow(tr("CANOpen 写参数成功"));
  } else {
    emit autoQuitMessageBoxShow(tr("CANOpen 写参数失败: ") + QString::fromStdString(outcome.message));
  }
}

// Returns false on an invalid value or a missing task, otherwise the result of the start request.
bool MainWindow::UpdateCANOpenDebugData() {
  const int mode = ui->ctrModeTabBar->currentIndex();
  const DebugEdits edits = DebugEditsOf(ui, mode);
  // A typo must not become 0 on its way to the motor: every value of the mode must be a number.
  bool valid = true;
  const auto value = [&valid](QLineEdit* edit) {
    if (edit == nullptr) return 0.0f;
    bool ok = false;
    const float v = edit->text().trimmed().toFloat(&ok);
    if (!ok) valid = false;
    return ok ? v : 0.0f;
  };
  const float position = value(edits.position);
  float velocity = value(edits.velocity);
  const float kp = value(edits.kp);
  const float kd = value(edits.kd);
  const float torque = value(edits.torque);
  if (!valid) {
    emit MessageInfo(4);
    return false;
  }
  // The rpm conversion follows validation, so it applies only to a number that was typed.
  if (ui->sw_btn_rpmRads->checked()) velocity = static_cast<float>(static_cast<double>(velocity) * kRpmToRads);

  auto task = std::dynamic_pointer_cast<jz::core::MotorDebugCanopenTask>(Engine().GetTask(kDebugId));
  if (qtTaskManager == nullptr || !task) return false;
  if (!Engine().IsRunning(kDebugId)) {
    jz::core::CanopenProtocol::DebugParam param;
    // Modes are sent 1-based: tab 0 becomes 1. The floats travel as bit patterns in 32-bit fields.
    param.sub2 = static_cast<uint16_t>(mode + 1);
    param.sub3 = FloatBits(kp);
    param.sub4 = FloatBits(kd);
    param.sub5 = FloatBits(position);
    param.sub6 = FloatBits(velocity);
    param.sub7 = FloatBits(torque);
    task->debug_param = param;
  }
  return StartTaskViaNewArch(QString::fromLatin1(kDebugId));
}

void MainWindow::parseCANOpenReceiveFrame(const jz::core::CanPacket& pkt) {
  using jz::core::canopen::RxKind;
  // Without a hub, node 1 is assumed when the frames are matched.
  const uint32_t node = cdc ? cdc->canopenNodeId.load() : 1;
  const jz::core::canopen::CanopenRxMessage msg = jz::core::canopen::CanopenReceiveParser::Parse(pkt, node);
  switch (msg.kind) {
    case RxKind::kSdoReadData: {
      if (msg.data_len == 3) return;  // no value type has three bytes
      sdoRxBytes = QByteArray(reinterpret_cast<const char*>(msg.data.data()), msg.data_len);
      emit sdoRxDataChanged(sdoRxText(sdoRxBytes), false);
      return;
    }
    case RxKind::kSdoAbort: {
      QString text;
      if (typeView) {
        const auto& codes = jz::core::canopen::canopen_abort_codes();
        const auto found = codes.find(msg.abort_code);
        if (found != codes.end()) text = QString::fromStdString(found->second);
      } else {
        // Little-endian bytes: code 0x06020000 shows as "00 00 02 06". In the typed view an
        // unknown code shows empty.
        const uint8_t code[4] = {static_cast<uint8_t>(msg.abort_code), static_cast<uint8_t>(msg.abort_code >> 8),
                                 static_cast<uint8_t>(msg.abort_code >> 16),
                                 static_cast<uint8_t>(msg.abort_code >> 24)};
        text = HexText(code, 4);
      }
      emit sdoRxDataChanged(text, true);
      return;
    }
    case RxKind::kHeartbeat:
      // Only a change is reported, so repeated heartbeats with the same state emit nothing.
      if (msg.nmt_state != lastSlaveState) {
        lastSlaveState = msg.nmt_state;
        emit slaveStateChanged(msg.nmt_state);
      }
      return;
    case RxKind::kTpdo1:
      if (StateStore::instance()->get<bool>(kDebugActiveKey))
        canopenTorQueue.enqueue(LittleEndianFloat(msg.pdo_data.data() + 4));
      return;
    case RxKind::kTpdo2:
      if (StateStore::instance()->get<bool>(kDebugActiveKey)) {
        // TPDO2 carries the position in bytes 4 to 7 and the velocity in bytes 0 to 3.
        canopenPosQueue.enqueue(LittleEndianFloat(msg.pdo_data.data() + 4));
        canopenVelQueue.enqueue(LittleEndianFloat(msg.pdo_data.data()));
      }
      return;
    case RxKind::kSdoWriteAck:
    case RxKind::kNone:
      return;
  }
}
