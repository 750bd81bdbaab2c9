// The v0 protocol tasks: device information, encoder calibration and the calibration command probe.
#include "tasks/v0_tasks.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "engine/io_interface.h"
#include "engine/v0_proto.h"

namespace jz::core {

namespace v0cmd {

// Every request carries the same fixed header nibbles with the flag set, so only group, code and
// payload differ between tasks. An empty result is passed on for the caller to reject.
std::vector<uint8_t> EncodeRequest(uint8_t group, uint8_t code, const uint8_t* payload, size_t len) {
  return v0::Encode(group, code, kByte4High, kByte4Low, payload, len, true, kByte3High, kByte3Low);
}

}  // namespace v0cmd

namespace {

// Little-endian: bytes 0x34 0x12 at `at` give 0x1234. The caller guarantees both bytes exist.
uint16_t U16(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
}

// Little-endian over four bytes. The top byte is widened first, so a value of 0x80 or more is not
// shifted as a signed int: 01 00 00 80 gives 0x80000001.
uint32_t U32(const std::vector<uint8_t>& p, size_t at) {
  return p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
}

// A data reply shorter than this is skipped, since SampleOf reads up to byte 13.
constexpr size_t kCalDataSize = 14;
// Status in byte 0 of a data reply: 2 carries a sample, and 3 carries the last sample and ends
// polling. Any other value is simply followed by another poll.
constexpr uint8_t kStatusSample = 2;
constexpr uint8_t kStatusEnded = 3;
constexpr size_t kSamplesPerProgress = 100;

// Fields start after the status byte, two bytes each, with flags in byte 13. err is the same two
// bytes read as signed, so FF FF gives -1.
EncoderCalibrationV0Task::CalSample SampleOf(const std::vector<uint8_t>& p) {
  EncoderCalibrationV0Task::CalSample s;
  s.ref = U16(p, 1);
  s.fb = U16(p, 3);
  s.err = static_cast<int16_t>(U16(p, 5));
  s.raw0 = U16(p, 7);
  s.raw1 = U16(p, 9);
  s.raw2 = U16(p, 11);
  s.flags = p[13];
  return s;
}

}  // namespace

void V0TaskBase::SetCanParams(uint32_t id, uint32_t, uint32_t) { can_id = id; }

v0::ProtoFilter V0TaskBase::Filter(int32_t group, int32_t code) const {
  return {OverCan() ? 1 : 0, -1, group, code};
}

// True once an interface exists, whatever the sends report. Over CAN the frame goes out in 8-byte
// pieces on one id: a 20-byte frame with can_id 0x105 is sent as 8, 8 and 4 bytes on 0x705.
bool V0TaskBase::Carry(const std::vector<uint8_t>& frame) {
  IoInterface* link = io();
  if (link == nullptr) return false;
  if (!OverCan()) {
    link->SendUart(frame.data(), frame.size());
    return true;
  }
  const uint32_t id = v0cmd::RequestCanId(can_id);
  for (size_t at = 0; at < frame.size(); at += v0cmd::kCanPieceSize)
    link->SendCan(id, frame.data() + at, std::min(v0cmd::kCanPieceSize, frame.size() - at));
  return true;
}

// Stops at the first NUL or at the end, so a field using all 16 bytes yields 16 characters.
std::string V0DeviceInfo::Text(const std::array<char, 16>& field) {
  const auto end = std::find(field.begin(), field.end(), '\0');
  return std::string(field.begin(), end);
}

ReadDeviceInfoV0Task::ReadDeviceInfoV0Task(const TaskConfig& config) : V0TaskBase(config) {}

void ReadDeviceInfoV0Task::Run() {
  if (io() == nullptr) {
    SetFailed("io not bound");
    return;
  }
  // The route is registered, then the mailbox emptied, then the request sent. This way the reply
  // reaches this task, and a GET_DEV_INFO reply left from an earlier run is not read as this
  // one's.
  const v0::ProtoFilter filter = Filter(v0cmd::kDeviceGroup, v0cmd::kGetDevInfo);
  RegisterMailboxRoute(filter);
  ClearMailbox();
  const std::vector<uint8_t> request =
      v0cmd::EncodeRequest(v0cmd::kDeviceGroup, v0cmd::kGetDevInfo, nullptr, 0);
  if (request.empty()) {
    SetFailed("encode failed");
    return;
  }
  Carry(request);
  const auto reply = PullMailbox(filter, reply_timeout_ms);
  if (!reply) {
    if (IsStopRequested())
      SetCancelled("stop requested");
    else
      SetFailed("GET_DEV_INFO timeout");
    return;
  }
  const std::vector<uint8_t>& p = reply->payload;
  // The 44 bytes hold words at 0, 4 and 8, then the two 16-byte text fields at 12 and 28. Anything
  // past 44 is ignored.
  if (p.size() < V0DeviceInfo::kSize) {
    SetFailed("response too short: " + std::to_string(p.size()));
    return;
  }
  info.hw_ver = U32(p, 0);
  info.bl_ver = U32(p, 4);
  info.fw_ver = U32(p, 8);
  std::memcpy(info.hw_info.data(), p.data() + 12, info.hw_info.size());
  std::memcpy(info.dev_info.data(), p.data() + 28, info.dev_info.size());
  SetSucceeded();
}

EncoderCalibrationV0Task::EncoderCalibrationV0Task(const TaskConfig& config) : V0TaskBase(config) {}

bool EncoderCalibrationV0Task::SendV0Frame(uint8_t cmd, const void* data, size_t len) {
  if (io() == nullptr) return false;
  const auto request =
      v0cmd::EncodeRequest(v0cmd::kCalibrationGroup, cmd, static_cast<const uint8_t*>(data), len);
  return !request.empty() && Carry(request);
}

void EncoderCalibrationV0Task::Run() {
  if (io() == nullptr) {
    SetFailed("io not bound");
    return;
  }
  // Results are reset before anything can fail, so a failed run never shows an earlier run's
  // samples or table.
  accepted = false;
  finished = false;
  samples.clear();
  lut.fill(0);
  lut_received = false;
  lut_valid = false;
  // One route for the whole group (code -1) serves all three commands this run sends.
  RegisterMailboxRoute(Filter(v0cmd::kCalibrationGroup, -1));
  ClearMailbox();

  if (!SendV0Frame(v0cmd::kEncoderCal, &parameter, 1)) {
    SetFailed("encode cal request failed");
    return;
  }
  const auto answer = PullMailbox(Filter(v0cmd::kCalibrationGroup, v0cmd::kEncoderCal), request_timeout_ms);
  if (!answer) {
    SetFailed("encoder cal request timeout");
    return;
  }
  if (answer->payload.empty()) {
    SetFailed("encoder cal response too short");
    return;
  }
  // Byte 0 is the drive's result; only 0 lets calibration go on.
  if (answer->payload[0] != 0) {
    SetFailed("encoder cal rejected, result=" + std::to_string(answer->payload[0]));
    return;
  }
  accepted = true;
  NotifyProgress("encoder cal accepted");

  const auto polling_end = std::chrono::steady_clock::now() + polling_limit;
  // The limit and the stop flag are checked before each poll request, so either one ends the run
  // before the next request goes out.
  while (!finished) {
    if (std::chrono::steady_clock::now() >= polling_end) {
      SetFailed("encoder cal polling timeout");
      return;
    }
    if (IsStopRequested()) {
      SetCancelled("stop requested");
      return;
    }
    if (!SendV0Frame(v0cmd::kEncoderCalData, &parameter, 1)) {
      SetFailed("encode cal data request failed");
      return;
    }
    const auto data = PullMailbox(Filter(v0cmd::kCalibrationGroup, v0cmd::kEncoderCalData), reply_timeout_ms);
    // A missing or short reply is not a failure: the next poll goes out at once, without the
    // pause.
    if (!data || data->payload.size() < kCalDataSize) continue;
    const uint8_t status = data->payload[0];
    if (status == kStatusEnded) {
      // The end carries the last sample: keep it, or the table is short of its final point.
      samples.push_back(SampleOf(data->payload));
      finished = true;
      break;
    }
    if (status == kStatusSample) {
      samples.push_back(SampleOf(data->payload));
      if (samples.size() % kSamplesPerProgress == 0)
        NotifyProgress("cal samples " + std::to_string(samples.size()));
    }
    std::this_thread::sleep_for(poll_pause);
  }
  NotifyProgress("encoder cal end, samples=" + std::to_string(samples.size()));

  if (!SendV0Frame(v0cmd::kEncoderLut, nullptr, 0)) {
    SetFailed("encode lut request failed");
    return;
  }
  const auto table = PullMailbox(Filter(v0cmd::kCalibrationGroup, v0cmd::kEncoderLut), reply_timeout_ms);
  if (!table) {
    SetFailed("encoder lut timeout");
    return;
  }
  if (table->payload.size() < lut.size()) {
    SetFailed("encoder lut response too short");
    return;
  }
  std::copy_n(table->payload.begin(), lut.size(), lut.begin());
  lut_received = true;
  lut_valid = true;
  NotifyProgress("encoder cal v0 done");
  SetSucceeded();
}

EncoderCalibrationTestV0Task::EncoderCalibrationTestV0Task(const TaskConfig& config) : V0TaskBase(config) {}

// `cmd` is set before any check, so a failed entry still names its command. `error` tells an
// encode failure, a missing interface, a stop and a timeout apart.
bool EncoderCalibrationTestV0Task::ProbeCmd(uint8_t cmd, const void* data, size_t len, int timeout_ms,
                                            CmdReply* reply) {
  reply->cmd = cmd;
  if (io() == nullptr) {
    reply->error = "io not bound";
    return false;
  }
  const auto request =
      v0cmd::EncodeRequest(v0cmd::kCalibrationGroup, cmd, static_cast<const uint8_t*>(data), len);
  if (request.empty()) {
    reply->error = "encode failed";
    return false;
  }
  // The mailbox is emptied per probe, so a late answer to the previous probe is not taken for this
  // one.
  ClearMailbox();
  Carry(request);
  const auto answer = PullMailbox(Filter(v0cmd::kCalibrationGroup, cmd), timeout_ms);
  if (!answer) {
    reply->error = IsStopRequested() ? "stopped" : "timeout";
    return false;
  }
  reply->payload = answer->payload;
  reply->ok = true;
  return true;
}

// A failed probe does not end the run. Each item of kProbeItems is tried in order, and the task
// succeeds with every outcome in replies, unless a stop comes first or no interface is bound.
void EncoderCalibrationTestV0Task::Run() {
  if (io() == nullptr) {
    SetFailed("io not bound");
    return;
  }
  replies.clear();
  finished = false;
  RegisterMailboxRoute(Filter(v0cmd::kCalibrationGroup, -1));
  for (const ProbeItem& item : kProbeItems) {
    if (IsStopRequested()) {
      SetCancelled("stop requested");
      return;
    }
    CmdReply reply;
    ProbeCmd(item.cmd, item.payload.data(), item.len, probe_timeout_ms, &reply);
    replies.push_back(reply);
    NotifyProgress("probe cmd 0x" + std::to_string(item.cmd) + " " + (reply.ok ? "ok" : reply.error));
  }
  finished = true;
  SetSucceeded();
}

}  // namespace jz::core
