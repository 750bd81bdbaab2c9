// A simulated drive on the master side of a pseudo-terminal: speaks the UART console byte for byte
// (ESC, 's', command groups, reply frames) from a thread of its own, with per-command reply
// behaviours (answer, silent, late, garbage, half a reply, crafted bytes, paced like a real line).
// Tests open port_name() with the real serial port; any thread may call the public operations.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/cal_frame.h"
#include "engine/esc_inf.h"
#include "tests/support/pty_pair.h"

namespace jz::sim {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

inline constexpr uint8_t kEsc = 0x1B;        // leaves the current console mode
inline constexpr uint8_t kConsoleKey = 's';  // precedes every command group

// Names of the console commands the simulator knows from the start.
inline constexpr char kReadVersion[] = "read_version";            // 'U' 'f' 0xAA -> 'f' + 8 bytes
inline constexpr char kReadParam[] = "read_param";                // 'U' 'g' 0xAA -> 'g' payload 0xAA
inline constexpr char kWriteParam[] = "write_param";              // 'U' 'g' 'U' payload -> "UgU"/"UgZ"
inline constexpr char kParamCalibration[] = "param_calibration";  // 'U' 'e' 'U' -> 'e' + 5 floats
// The encoder calibration streams (their frames are built by the functions of drive_simulator_cal).
inline constexpr char kCalibrationMotor[] = "calibration_motor";    // 's' "Uc", no ESC needed -> stream
inline constexpr char kCalibrationOutput[] = "calibration_output";  // ESC 's' "Ul" -> stream

enum class ReplyKind {
  kAnswer,   // the drive's own reply (or `bytes` when given)
  kSilent,   // no reply at all
  kGarbage,  // as many bytes as the reply, none of which starts or ends any console reply
  kHalf,     // the first half of the reply, then silence
};

// The encoder behind the drive answers its serial-number frames on the same line, raw (no console mode):
// read 0x72 0x00 0xF8 check -> 0x72 0x00 0x00 0xF8 code (4 bytes, little-endian) check; write 0x77 0x00 0xF8
// code check -> 0x77 0x00 check. A check byte is the XOR of the bytes before it in its frame.
inline constexpr uint8_t kEncoderSnRead = 0x72;
inline constexpr uint8_t kEncoderSnWrite = 0x77;

enum class EncoderReplyKind {
  kAnswer,    // the encoder's reply
  kSilent,    // no reply at all
  kBadCheck,  // the reply with its check byte wrong
};

struct EncoderBehaviour {
  EncoderReplyKind kind = EncoderReplyKind::kAnswer;
  std::chrono::milliseconds delay{0};  // answer late
};

struct ReplyBehaviour {
  ReplyKind kind = ReplyKind::kAnswer;
  std::chrono::milliseconds delay{0};      // answer late
  Bytes before{};                          // console text sent just before the reply
  std::optional<Bytes> bytes{};            // sent in place of the drive's own reply
  size_t chunk_size = 0;                   // > 0: the reply goes out in pieces of this size ...
  std::chrono::milliseconds chunk_gap{0};  // ... this far apart
};

// A command group the console understands and how the drive answers it.
struct ConsoleCommand {
  std::string name{};
  Bytes group{};  // the bytes that follow ESC, 's'
  // Bytes that follow the group before the drive answers (a record being written).
  std::function<size_t()> payload_length{};
  // The drive's reply to the group and its payload; runs on the simulator thread with no lock held.
  std::function<Bytes(const Bytes& payload)> respond{};
};

// One read from the port, as the drive saw it.
struct ReceivedChunk {
  Clock::time_point at;
  Bytes bytes;
};

// The five pre-calculated electrical parameters, in reply order.
struct MotorParameter {
  float resistance = 0;
  float inductance = 0;
  float flux = 0;
  float damping = 0;
  float inertia = 0;
};

// A record of the given version whose every carried word differs from the others, so that a word in
// the wrong place shows; RIDs the version does not carry are 0.
core::EscInf SampleRecord(core::ParamVersion version);
// The drive's replies, built as the console sends them.
Bytes VersionReply(const std::array<uint8_t, 4>& loader, const std::array<uint8_t, 4>& app);
Bytes ReadParamReply(const core::EscInf& record);
Bytes PreCalculateReply(const MotorParameter& parameter);

// What the drive does after a calibration command: the bytes it streams, then (old streams) the
// table it takes back in acknowledged 64-byte packets "U" + code, each answered with code + index.
struct CalibrationScript {
  Bytes stream{};               // everything sent after the command, in order; cut it to stop anywhere
  uint8_t write_back_code = 0;  // 'd' motor side, 'M' output shaft; 0: the drive takes no table
  int write_back_packets = 0;   // 18 motor side, 137 output shaft
  int wrong_ack_at = -1;        // this packet is acknowledged with the next index
  int silent_ack_at = -1;       // this packet is not acknowledged (nor any after it)
  Bytes after_write_back{};     // console text after the last acknowledgement
};

// Frames of the motor-side stream.
Bytes MotorNppFrame(uint32_t npp);                                   // 'c' npp 'U'
Bytes MotorOldSample(const core::CalFrame& sample, uint16_t index);  // 0x89, 21 bytes
Bytes MotorNewJudge();                                               // 'e', 21 bytes
Bytes MotorNewSample(float refer, float real);                       // 'd', 9 bytes
Bytes MotorNewEnd();                                                 // 'F', 9 bytes
Bytes CompTableFrame(uint8_t kind, uint32_t seed);                   // kind + 1025 bytes that vary with seed
// npp x 512 old samples of a sweep with the given error (radians, by position 0..1 of the turn); the
// second half visits the first half's positions backwards.
std::vector<core::CalFrame> MotorSweep(uint32_t npp, const std::function<double(double)>& error_of);
// The old stream after the npp frame: the samples with running indexes from 0 (`skip_at`: that
// sample and those after it carry one more).
Bytes MotorOldStream(const std::vector<core::CalFrame>& samples, int skip_at = -1);
// Frames of the output-shaft stream: old frames carry a CRC-32 over bytes 0-16.
Bytes OutOldSample(uint8_t kind, float refer, float real, float err, uint16_t reading1, uint16_t reading2);
Bytes OutOldInfo(uint16_t npp, uint16_t gear_ratio);                                // 'J'
Bytes OutOldEnd();                                                                  // 'Z'
Bytes OutNewSample(float refer, float real, uint16_t reading1, uint16_t reading2);  // 'h', 13 bytes
Bytes OutNewEnd();                                                                  // 'v', 13 bytes

// How the drive's UART boot loader behaves (drive_simulator_boot.cpp). Packets are counted from 0
// within one entry ('X'); -1 names no packet.
struct BootLoaderBehaviour {
  bool greet = true;        // false: silent after 'X'
  Bytes greeting_prefix{};  // bytes sent before "Enter Bootloader!"
  std::chrono::milliseconds greeting_delay{0};
  std::chrono::milliseconds ack_delay{0};  // every "OK" this late
  int silent_at_packet = -1;               // no answer to this packet (the boot loader hangs)
  int fail_at_packet = -1;                 // "Upgrade failed" in place of this packet's "OK"
  int cut_at_packet = -1;                  // the line goes dead halfway through this packet
  int completion_with_packet = -1;         // "Update firmware completed" right after this packet's "OK"
  bool fail_after_last = false;            // "Upgrade failed" in place of the completion text
  bool complete = true;                    // false: no completion text after the last packet
  std::chrono::milliseconds complete_delay{0};
  bool restart_only = false;  // 'X' restarts the drive: the greeting, then its console again
};

class DriveSimulator {
 public:
  DriveSimulator();
  ~DriveSimulator();
  DriveSimulator(const DriveSimulator&) = delete;
  DriveSimulator& operator=(const DriveSimulator&) = delete;

  // False when no pseudo-terminal could be opened; error() says why.
  bool ok() const { return pty_.valid(); }
  const std::string& error() const { return error_; }
  // The terminal side to open with the serial port.
  const std::string& port_name() const { return port_name_; }

  // Adds a command, or replaces the one of the same name.
  void AddCommand(ConsoleCommand command);
  // Behaviour of a command's replies from now on, until changed again.
  void SetBehaviour(const std::string& command, ReplyBehaviour behaviour);
  // Paces what the drive sends as a line of this rate would (10 bits a byte); 0: as fast as possible.
  void SetLineRate(int baud);
  // Sends bytes at once, outside any command (console text, a late reply of an earlier request).
  void SendRaw(Bytes bytes);
  void SendRaw(Bytes bytes, std::chrono::milliseconds delay);
  // Sees every chunk the drive reads, on the simulator thread with no lock held: another protocol
  // spoken on the same line.
  void SetByteTap(std::function<void(const Bytes&)> tap);
  // Takes another protocol's bytes off the line before the console sees them: each chunk read goes through
  // the filter, on the simulator thread, and the console gets what it returns. When this returns, the
  // filter it replaced runs no more.
  void SetConsoleFilter(std::function<Bytes(const Bytes&)> filter);

  // The drive's own values.
  void SetVersions(const std::array<uint8_t, 4>& loader, const std::array<uint8_t, 4>& app);
  void SetRecord(const core::EscInf& record);
  core::EscInf record() const;
  void SetMotorParameter(const MotorParameter& parameter);
  // 'U' accepts written records (and keeps them), 'Z' refuses them.
  void SetWriteVerdict(uint8_t verdict);

  // The calibration streams, answered from now on until changed; a new script also forgets a table
  // transfer still under way.
  void SetMotorCalibration(CalibrationScript script);
  void SetOutputCalibration(CalibrationScript script);
  // The table packets taken back (64 bytes each, in arrival order) since the last ClearLog.
  std::vector<Bytes> written_packets() const;

  // What arrived, and what it was understood as.
  std::vector<ReceivedChunk> received() const;
  Bytes received_bytes() const;
  int command_count(const std::string& command) const;
  // The payload that followed the command's group the last time (empty before the first).
  Bytes last_payload(const std::string& command) const;
  // Waits until the command has been recognised `count` times in all; false at the time limit.
  bool WaitForCommand(const std::string& command, int count,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) const;
  // Forgets what arrived and the command counts.
  void ClearLog();

  // The encoder's serial number (drive_simulator_sn.cpp). Until enabled the encoder is not there and its
  // frames are console bytes; enabled, a frame byte 0x72 or 0x77 in the console's idle state opens a frame.
  void EnableEncoder(uint32_t code);
  // Behaviour of the replies to one frame kind (kEncoderSnRead or kEncoderSnWrite) from now on.
  void SetEncoderBehaviour(uint8_t frame, EncoderBehaviour behaviour);
  uint32_t encoder_code() const;
  // Every whole request frame, as received (a request with a wrong check byte is kept and not answered).
  std::vector<Bytes> encoder_requests() const;
  // Sees each whole request when it arrives, before the reply is scheduled, on the simulator thread.
  void SetEncoderRequestTap(std::function<void(const Bytes&)> tap);

  // The boot loader: 'X' in the console's idle state enters it (drive_simulator_boot.cpp).
  void SetBootLoaderBehaviour(BootLoaderBehaviour behaviour);
  // What the boot loader keeps: the image written by the last entry, packet by packet as accepted.
  Bytes flash() const;
  // Every packet the boot loader took in whole since the simulator started, as received.
  std::vector<Bytes> boot_packets() const;
  int boot_entries() const;
  int boot_completions() const;

 private:
  enum class ConsoleState {
    kIdle,      // a command was answered or never given: waits for ESC
    kLeftMode,  // after ESC: waits for 's'
    kGroup,     // after 's': collects a command group
    kPayload,   // collects the bytes that follow a group
  };
  struct Outgoing {
    Clock::time_point due;
    Bytes bytes;
  };

  void Loop();
  void OnBytes(const uint8_t* data, size_t len);
  void OnByte(uint8_t byte);
  // Matches the collected group: a copy of the command it completes, and whether it may still
  // become a longer one.
  void MatchGroup(std::optional<ConsoleCommand>* exact, bool* prefix_of_some) const;
  void Dispatch(const std::string& command, const Bytes& payload);
  void Schedule(Bytes reply, const ReplyBehaviour& behaviour);
  void FlushDue();
  void Wake();
  void InstallBuiltInCommands();
  // Calibration: the "Ul" command, the bare 's' "Uc" opening and the table write-back.
  void InstallCalibrationCommands();
  // True when the byte was taken by a table transfer; otherwise the console sees it.
  bool OnCalibrationByte(uint8_t byte);
  void StartMotorCalibration();
  // Replaces one of the two scripts and forgets a transfer under way and the packets taken.
  void SetCalibration(CalibrationScript* slot, CalibrationScript script);
  // Under mutex_: expects the script's table after its stream.
  void ArmWriteBackLocked(const CalibrationScript& script);
  // True when the byte belongs to an encoder frame.
  bool OnEncoderByte(uint8_t byte);
  void AnswerEncoder(const Bytes& request);
  // True when the byte belongs to the boot loader (it entered, or this 'X' enters it).
  bool BootOnByte(uint8_t byte);
  struct BootLoader;
  BootLoader& boot();

  std::string error_;
  std::string port_name_;
  // Keeps its own slave descriptor open, so the master never reads EIO between serial port opens.
  test::PtyPair pty_;
  int master_fd_ = -1;
  int wake_fd_ = -1;

  mutable std::mutex mutex_;
  mutable std::condition_variable counted_;
  std::map<std::string, ConsoleCommand> commands_;
  std::map<std::string, ReplyBehaviour> behaviours_;
  std::map<std::string, int> counts_;
  std::map<std::string, Bytes> payloads_;
  std::vector<ReceivedChunk> received_;
  std::deque<Outgoing> outgoing_;  // in due order
  int line_rate_ = 0;
  Clock::time_point line_free_at_{};  // when a paced line has sent everything scheduled so far
  std::array<uint8_t, 4> loader_version_{1, 0, 0, 0};
  std::array<uint8_t, 4> app_version_{4, 3, 2, 1};
  core::EscInf record_;
  MotorParameter motor_parameter_;
  uint8_t write_verdict_ = 'U';
  CalibrationScript motor_calibration_;
  CalibrationScript output_calibration_;
  CalibrationScript write_back_;  // the transfer under way (code 0: none)
  int write_back_received_ = 0;
  Bytes write_back_packet_;
  std::vector<Bytes> written_packets_;
  std::function<void(const Bytes&)> tap_;
  std::function<Bytes(const Bytes&)> console_filter_;
  std::mutex filter_mutex_;  // held while the filter runs: once replaced, the old one runs no more

  // Simulator thread only.
  ConsoleState state_ = ConsoleState::kIdle;
  Bytes group_;
  std::string pending_command_;
  size_t pending_payload_length_ = 0;
  Bytes payload_;
  std::array<uint8_t, 2> recent_{};  // the two bytes before the current one ('s' 'U' before 'c')

  bool encoder_enabled_ = false;  // under mutex_, with the four below
  uint32_t encoder_code_ = 0;
  std::map<uint8_t, EncoderBehaviour> encoder_behaviours_;
  std::vector<Bytes> encoder_requests_;
  std::function<void(const Bytes&)> encoder_tap_;
  Bytes encoder_frame_;  // simulator thread only: the frame being received

  std::shared_ptr<BootLoader> boot_;  // made on first use, under mutex_

  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: stopped and joined before the members it uses go away
};

}  // namespace jz::sim
