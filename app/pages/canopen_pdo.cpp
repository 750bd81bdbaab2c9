// CANopen page: NMT state commands and the node's state from its heartbeat; on the PDO page the direction
// switch, the four PDO check boxes and the mapping written from the drop containers. Filled containers are
// written one after another, each started by the success of the one before; a failure ends the chain.
#include <QCheckBox>
#include <QLineEdit>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "canopen/EDSParser.h"
#include "canopen/ui/pdoMappingWidget.h"
#include "engine/task_manager.h"
#include "tasks/canopen_tasks.h"

namespace {

// Engine task ids, used both to look up each task and to start it.
constexpr char kNmtId[] = "nmt_state_canopen";
constexpr char kPdoSwitchId[] = "pdo_switch_canopen";
constexpr char kPdoMappingId[] = "pdo_mapping_canopen";

// NMT command specifiers as the CANopen standard defines them: start, stop, enter pre-operational,
// reset communication.
constexpr uint8_t kNmtStart = 0x01;
constexpr uint8_t kNmtStop = 0x02;
constexpr uint8_t kNmtPreOperational = 0x80;
constexpr uint8_t kNmtResetCommunication = 0x82;

jz::core::TaskManager& Engine() { return jz::core::TaskManager::instance(); }

// The text of a state the node reports in its heartbeat; empty for a state the field does not show.
QString StateText(uint8_t state) {
  switch (state) {
    case 0:
      return QStringLiteral("INIT");
    case 3:
      return QStringLiteral("PRE");
    case 4:
      return QStringLiteral("STOP");
    case 5:
      return QStringLiteral("OP");
    case 127:
      return QStringLiteral("PRE-OP");
    default:
      return {};
  }
}

}  // namespace

void MainWindow::startNmtCommand(uint8_t command) {
  auto task = std::dynamic_pointer_cast<jz::core::NmtStateCanopenTask>(Engine().GetTask(kNmtId));
  if (qtTaskManager == nullptr || !task) return;
  // A running command keeps its command; the start is still requested.
  if (!Engine().IsRunning(kNmtId)) task->nmt_command = command;
  StartTaskViaNewArch(QString::fromLatin1(kNmtId));
}

void MainWindow::on_btn_NMT_OP_clicked() { startNmtCommand(kNmtStart); }
void MainWindow::on_btn_NMT_STOP_clicked() { startNmtCommand(kNmtStop); }
void MainWindow::on_btn_NMT_PREOP_clicked() { startNmtCommand(kNmtPreOperational); }
void MainWindow::on_btn_NMT_COMMRE_clicked() { startNmtCommand(kNmtResetCommunication); }
// This button sends no NMT command.
void MainWindow::on_btn_NMT_INIT_clicked() {}

void MainWindow::onNmtStateResult(std::shared_ptr<jz::core::TaskBase>, const jz::core::TaskOutcome& outcome) {
  if (!outcome.success) emit autoQuitMessageBoxShow(tr("NMT 状态设置失败: ") + QString::fromStdString(outcome.message));
}

void MainWindow::on_slaveStateChanged(uint8_t state) {
  const QString text = StateText(state);
  if (!text.isEmpty()) ui->currentStateLineEdit->setText(text);
}

// The direction is stored for switchPdo and the mapping, and the check boxes are relabelled, for
// example RPDO1 to RPDO4 when receive is chosen; relabelling leaves their check states unchanged.
void MainWindow::on_RTPDO_statusChanged(bool receive) {
  rpdoSelected = receive;
  const QString prefix = receive ? QStringLiteral("RPDO") : QStringLiteral("TPDO");
  QCheckBox* const boxes[] = {ui->PDO1CheckBox, ui->PDO2CheckBox, ui->PDO3CheckBox, ui->PDO4CheckBox};
  for (int i = 0; i < 4; ++i) boxes[i]->setText(prefix + QString::number(i + 1));
}

void MainWindow::switchPdo(int pdo, int state) {
  auto task = std::dynamic_pointer_cast<jz::core::PdoSwitchCanopenTask>(Engine().GetTask(kPdoSwitchId));
  if (qtTaskManager == nullptr || !task) return;
  if (!Engine().IsRunning(kPdoSwitchId)) {
    // The triple is PDO number, direction (1 = receive) and enable (1 only for Qt::Checked, so a
    // partial check counts as off).
    task->pdo_switches = {static_cast<uint8_t>(pdo), static_cast<uint8_t>(rpdoSelected ? 1 : 0),
                          static_cast<uint8_t>(state == Qt::Checked ? 1 : 0)};
  }
  StartTaskViaNewArch(QString::fromLatin1(kPdoSwitchId));
}

void MainWindow::on_PDO1CheckBox_stateChanged(int state) { switchPdo(1, state); }
void MainWindow::on_PDO2CheckBox_stateChanged(int state) { switchPdo(2, state); }
void MainWindow::on_PDO3CheckBox_stateChanged(int state) { switchPdo(3, state); }
void MainWindow::on_PDO4CheckBox_stateChanged(int state) { switchPdo(4, state); }

void MainWindow::on_PDOConfigBtn_clicked() {
  auto task = std::dynamic_pointer_cast<jz::core::PdoMappingCanopenTask>(Engine().GetTask(kPdoMappingId));
  if (qtTaskManager == nullptr || !task) return;
  // A press while an earlier press's containers are still being written changes nothing of them.
  if (Engine().IsRunning(kPdoMappingId) || !pendingPdoMappings.empty()) return;

  const DropContainer* const containers[] = {ui->PDO1DropContainerWidget, ui->PDO2DropContainerWidget,
                                             ui->PDO3DropContainerWidget, ui->PDO4DropContainerWidget};
  std::vector<PdoMapping> mappings;
  for (int k = 0; k < 4; ++k) {
    // A container with all its PDO bytes still free is empty and gets no mapping.
    if (containers[k]->availableBytes == DropContainer::kPdoBytes) continue;
    PdoMapping mapping;
    mapping.pdo = static_cast<uint8_t>(k + 1);
    mapping.receive = rpdoSelected;
    for (const SubIndexInfo& info : containers[k]->getValidWidgetsSubIndexInfo(nullptr)) {
      const int bytes = parseDataTypeDLC(info.data_type);
      jz::core::CanopenPdoMappingEntry entry;
      entry.index = static_cast<uint16_t>(info.index_num);
      entry.sub_index = static_cast<uint8_t>(info.sub_index_num);
      // Bit length is eight times the type's byte size: a 2-byte type maps 16 bits, and an unknown
      // type maps 0.
      entry.bit_length = bytes > 0 ? static_cast<uint32_t>(8 * bytes) : 0;
      mapping.entries.push_back(entry);
    }
    mappings.push_back(std::move(mapping));
  }
  if (mappings.empty()) return;
  // The first goes now; the others wait in the queue for the success of the one before.
  pendingPdoMappings.assign(mappings.begin() + 1, mappings.end());
  if (!startPdoMapping(mappings.front())) pendingPdoMappings.clear();
}

bool MainWindow::startPdoMapping(const PdoMapping& mapping) {
  auto task = std::dynamic_pointer_cast<jz::core::PdoMappingCanopenTask>(Engine().GetTask(kPdoMappingId));
  // Refuses while a mapping runs, so a queued mapping never replaces the settings of the running
  // one.
  if (qtTaskManager == nullptr || !task || Engine().IsRunning(kPdoMappingId)) return false;
  task->pdo_number = mapping.pdo;
  task->is_receive = mapping.receive;
  task->entries = mapping.entries;
  return StartTaskViaNewArch(QString::fromLatin1(kPdoMappingId));
}

// Shared by switch and mapping results: every failure is reported, but only a mapping's failure
// empties the queue; a mapping's success starts the next queued one.
void MainWindow::onPdoResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome) {
  const bool mapping = task && task->id() == kPdoMappingId;
  if (!outcome.success) {
    if (mapping) pendingPdoMappings.clear();
    emit autoQuitMessageBoxShow(tr("PDO 操作失败: ") + QString::fromStdString(outcome.message));
    return;
  }
  if (!mapping || pendingPdoMappings.empty()) return;
  const PdoMapping next = pendingPdoMappings.front();
  pendingPdoMappings.erase(pendingPdoMappings.begin());
  if (!startPdoMapping(next)) pendingPdoMappings.clear();
}
