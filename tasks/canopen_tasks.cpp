// The CANopen page's tasks.
#include "tasks/canopen_tasks.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace jz::core {

namespace {

// Runs one CANopen client operation per task on the node id kept by SetCanParams: SDO read and
// write, NMT state, PDO switching and mapping, a debug parameter, the whole parameter object read
// or written sub-index by sub-index, and motor commands. Each Run first requires a bound link,
// then builds a fresh client through Client, whose `stoppable` argument decides whether the task's
// stop flag reaches it. Each run ends by setting the outcome fields and calling SetSucceeded,
// SetFailed or SetCancelled. Failures turn the client's last abort code into text with Hex.
constexpr int kAnswerTimeoutMs = 1000;

// Abort codes are shown as the drive's documentation lists them: eight upper-case hex digits.
std::string Hex(uint32_t code) {
  char text[16];
  // "0x%08X" writes at most 10 characters plus the terminator, which fits the 16-byte buffer.
  std::snprintf(text, sizeof text, "0x%08X", code);
  return text;
}

uint32_t LittleEndianWord(const uint8_t* bytes, int len) {
  uint32_t word = 0;
  // Bytes are taken from the last to the first, so the first is least significant: length 2 with
  // {0x34, 0x12} gives 0x1234. Only up to four bytes are used, and a length of 0 or less gives 0.
  for (int i = std::min(len, 4) - 1; i >= 0; --i) word = (word << 8) | bytes[i];
  return word;
}

}  // namespace

// Only the node id is kept; the master id and control mode arguments are ignored.
void CanopenTaskBase::SetCanParams(uint32_t node, uint32_t, uint32_t) { node_id = node; }

CanopenProtocol CanopenTaskBase::Client(bool stoppable) const {
  CanopenProtocol client(io(), can_store(), node_id);
  // Without the stop flag, the client's waits for answers cannot be cut short by a stop request.
  if (stoppable) client.SetStopFlag(stop_flag());
  return client;
}

SdoReadCanopenTask::SdoReadCanopenTask(const TaskConfig& config, uint16_t index_value, uint8_t sub)
    : CanopenTaskBase(config), index(index_value), sub_index(sub) {}

void SdoReadCanopenTask::Run() {
  // The read also needs the CAN receive store, where the client looks for the answer.
  if (io() == nullptr || can_store() == nullptr) {
    SetFailed("io or can not bound");
    return;
  }
  CanopenProtocol client = Client(true);
  std::array<uint8_t, 4> buffer{};
  int length = 0;
  if (client.SdoRead(index, sub_index, buffer.data(), &length, kAnswerTimeoutMs)) {
    data = buffer;
    data_len = static_cast<uint32_t>(length);
    read_ok = true;
    NotifyProgress("sdo_read done");
    SetSucceeded();
    return;
  }
  // A failure is classified in this order: a nonzero abort code wins over a stop request, and a
  // timeout is assumed only when neither holds.
  if (client.last_abort() != 0) {
    aborted = true;
    abort_code = client.last_abort();
    SetFailed("sdo_read aborted: " + Hex(abort_code));
  } else if (IsStopRequested()) {
    SetCancelled("stop requested");
  } else {
    SetFailed("sdo_read timeout");
  }
}

SdoWriteCanopenTask::SdoWriteCanopenTask(const TaskConfig& config, uint16_t index_value, uint8_t sub,
                                         std::vector<uint8_t> bytes, int timeout)
    : CanopenTaskBase(config),
      index(index_value),
      sub_index(sub),
      data(std::move(bytes)),
      timeout_ms(timeout) {}

void SdoWriteCanopenTask::Run() {
  if (io() == nullptr) {
    SetFailed("io not bound");
    return;
  }
  CanopenProtocol client = Client(true);
  NotifyProgress("sdo_write request sent");
  if (client.SdoWrite(index, sub_index, data, timeout_ms)) {
    write_ok = true;
    NotifyProgress("sdo_write done");
    SetSucceeded();
    return;
  }
  // A failure counts as cancelled only when stop was requested and the drive sent no abort.
  // Otherwise it is recorded as aborted with whatever code last_abort holds.
  if (IsStopRequested() && client.last_abort() == 0) {
    SetCancelled("stop requested");
    return;
  }
  aborted = true;
  abort_code = client.last_abort();
  SetFailed("sdo_write aborted: " + Hex(abort_code));
}

NmtStateCanopenTask::NmtStateCanopenTask(const TaskConfig& config, uint8_t command)
    : CanopenTaskBase(config), nmt_command(command) {}

void NmtStateCanopenTask::Run() {
  if (io() == nullptr) {
    SetFailed("io not bound");
    return;
  }
  CanopenProtocol client = Client(false);
  if (!client.NmtState(nmt_command, false)) {
    SetFailed("nmt_state send failed");
    return;
  }
  sent = true;
  NotifyProgress("nmt_state sent");
  SetSucceeded();
}

PdoSwitchCanopenTask::PdoSwitchCanopenTask(const TaskConfig& config, uint8_t pdo_number, bool receive,
                                           bool enable)
    : CanopenTaskBase(config),
      pdo_switches{pdo_number, static_cast<uint8_t>(receive), static_cast<uint8_t>(enable)} {}

void PdoSwitchCanopenTask::Run() {
  if (io() == nullptr) {
    SetFailed("io not bound");
    return;
  }
  CanopenProtocol client = Client(true);
  // Only whole triples are switched; with 7 entries two triples run and the seventh byte is
  // ignored.
  for (size_t i = 0; i + 3 <= pdo_switches.size(); i += 3) {
    if (IsStopRequested()) {
      SetCancelled("stop requested");
      return;
    }
    // The first failing switch ends the run. Switches already made stay in effect on the drive.
    if (!client.PdoSwitch(pdo_switches[i], pdo_switches[i + 1] != 0, pdo_switches[i + 2] != 0,
                          kAnswerTimeoutMs)) {
      if (IsStopRequested() && client.last_abort() == 0) {
        SetCancelled("stop requested");
        return;
      }
      aborted = true;
      abort_code = client.last_abort();
      SetFailed("pdo_switch aborted: " + Hex(abort_code));
      return;
    }
  }
  done = true;
  NotifyProgress("pdo_switch done");
  SetSucceeded();
}

PdoMappingCanopenTask::PdoMappingCanopenTask(const TaskConfig& config, uint8_t pdo, bool receive,
                                             std::vector<CanopenPdoMappingEntry> mapping)
    : CanopenTaskBase(config), pdo_number(pdo), is_receive(receive), entries(std::move(mapping)) {}

void PdoMappingCanopenTask::Run() {
  if (io() == nullptr) {
    SetFailed("io not bound");
    return;
  }
  CanopenProtocol client = Client(false);
  if (!client.PdoMapping(pdo_number, is_receive, entries, kAnswerTimeoutMs)) {
    SetFailed("pdo mapping failed, abort=" + Hex(client.last_abort()));
    return;
  }
  done = true;
  NotifyProgress("pdo_mapping done");
  SetSucceeded();
}

MotorDebugCanopenTask::MotorDebugCanopenTask(const TaskConfig& config) : CanopenTaskBase(config) {}

void MotorDebugCanopenTask::Run() {
  if (io() == nullptr) {
    SetFailed("io not bound");
    return;
  }
  CanopenProtocol client = Client(false);
  if (!client.SendDebugParam(debug_param, kAnswerTimeoutMs)) {
    SetFailed("send debug param failed, abort=" + Hex(client.last_abort()));
    return;
  }
  done = true;
  NotifyProgress("debug_param done");
  SetSucceeded();
}

ReadParamCanopenTask::ReadParamCanopenTask(const TaskConfig& config) : CanopenTaskBase(config) {}

void ReadParamCanopenTask::Run() {
  if (io() == nullptr) {
    SetFailed("io not bound");
    return;
  }
  CanopenProtocol client = Client(false);
  // Read into a copy: a record with some words unread would show stale values as the drive's, and a
  // later write would send them back to it.
  EscInf record = esc_inf;
  // Sub-indices 1..37 fill words[0..36], which are RIDs 0..36.
  for (uint8_t sub = 1; sub <= kCanopenParamSubCount; ++sub) {
    if (IsStopRequested()) {
      SetCancelled("stop requested");
      return;
    }
    std::array<uint8_t, 4> buffer{};
    int length = 0;
    if (!client.SdoRead(index, sub, buffer.data(), &length, kAnswerTimeoutMs)) {
      SetFailed("sdo read failed at sub " + std::to_string(sub) + ", abort=" + Hex(client.last_abort()));
      return;
    }
    // The reported length decides the width: a 2-byte answer fills only the low 16 bits and leaves
    // the upper bits zero.
    record.words[sub - 1] = LittleEndianWord(buffer.data(), length);
  }
  // The task's record is replaced only after every sub-index was read; a failure or stop leaves it
  // untouched.
  esc_inf = record;
  done = true;
  NotifyProgress("read_param_canopen done");
  SetSucceeded();
}

WriteParamCanopenTask::WriteParamCanopenTask(const TaskConfig& config, const EscInf& params)
    : CanopenTaskBase(config), esc_inf(params) {}

bool WriteParamCanopenTask::IsReadOnly(int rid) { return rid == 8 || (rid >= 11 && rid <= 20); }

void WriteParamCanopenTask::Run() {
  if (io() == nullptr) {
    SetFailed("io not bound");
    return;
  }
  // This client has no stop flag, so a stop is only noticed between sub-indices, not during a
  // transfer.
  CanopenProtocol client = Client(false);
  for (uint8_t sub = 1; sub <= kCanopenParamSubCount; ++sub) {
    if (IsStopRequested()) {
      SetCancelled("stop requested");
      return;
    }
    // sub - 1 is the RID, so sub 9 (RID 8) and subs 12..21 (RIDs 11..20) are skipped, leaving 26
    // of the 37 sub-indices written.
    if (IsReadOnly(sub - 1)) continue;
    const uint32_t word = esc_inf.words[sub - 1];
    // The word is split little-endian: 0x12345678 goes out as 78 56 34 12.
    const std::array<uint8_t, 4> bytes{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                       static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
    // The run stops at the first failed write; earlier sub-indices keep their new values on the
    // drive.
    if (!client.SdoWrite(index, sub, bytes.data(), 4, kAnswerTimeoutMs)) {
      SetFailed("sdo write failed at sub " + std::to_string(sub) + ", abort=" + Hex(client.last_abort()));
      return;
    }
  }
  done = true;
  NotifyProgress("write_param_canopen done");
  SetSucceeded();
}

MotorCommandCanopenTask::MotorCommandCanopenTask(const TaskConfig& config, MotorCommand value)
    : CanopenTaskBase(config), command(value) {}

const char* MotorCommandCanopenTask::CommandName() const {
  // The name is used in the progress and failure texts; a value outside the four listed cases
  // gives "unknown".
  switch (command) {
    case MotorCommand::kEnable:
      return "canopen_enable";
    case MotorCommand::kDisable:
      return "canopen_disable";
    case MotorCommand::kSaveZero:
      return "canopen_save_zero";
    case MotorCommand::kClearError:
      return "canopen_clear_error";
  }
  return "unknown";
}

void MotorCommandCanopenTask::Run() {
  if (io() == nullptr) {
    SetFailed("io not bound");
    return;
  }
  const std::string name = CommandName();
  CanopenProtocol client = Client(true);
  const auto raw = static_cast<uint8_t>(command);
  // A raw command value r of 0..3 becomes MotorCmd r + 1, for example 2 becomes 3; any larger
  // value becomes MotorCmd 0.
  const auto value = static_cast<CanopenProtocol::MotorCmd>(raw <= 3 ? raw + 1 : 0);
  NotifyProgress("canopen motor command: " + name);
  if (!client.SendMotorCommand(value, kAnswerTimeoutMs)) {
    SetFailed("canopen command failed: " + name);
    return;
  }
  NotifyProgress("canopen motor command done: " + name);
  SetSucceeded();
}

}  // namespace jz::core
