// Simulated drives on a CAN bus, for tests: frames in, frames out, whatever the link (the simulated
// serial CAN adapter on a pty, the emulated USB adapter, or a recording transmit interface). Each
// drive answers through protocol handlers, one per protocol it speaks (the parameter protocol on
// 0x7FF here; firmware and calibration handlers can be added beside it). Answers leave on the bus's
// own thread, at once or late (or, when asked, the prompt ones on the thread that delivers the request);
// every frame in both directions is recorded with its time.
// Any thread may call the public operations.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/esc_inf.h"
#include "engine/io_interface.h"

namespace jz::sim {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct CanFrame {
  uint32_t id = 0;
  Bytes data;
  bool extended = false;
};

// The frame as a receive store keeps it (a received classic frame).
core::CanPacket ToPacket(const CanFrame& frame);
// An answer of the parameter protocol: [named low, named high, command, rid, value little-endian].
Bytes ParamAnswer(uint16_t named, uint8_t command, uint8_t rid, uint32_t value);

// Who put a frame on the bus.
enum class FrameSource { kProgram, kDrive };

struct BusFrame {
  Clock::time_point at;
  FrameSource source = FrameSource::kProgram;
  CanFrame frame;
};

// One answer of a drive and how long after the frame that caused it it goes out.
struct DriveReply {
  CanFrame frame;
  std::chrono::milliseconds delay{0};
};

// A drive's addresses: its CAN id (named in the requests) and its master id (what it answers on).
struct DriveIdentity {
  uint32_t can_id = 1;
  uint32_t master_id = 0;
};

// One protocol a drive speaks. Runs on the thread that delivers the frame, with no bus lock held;
// each handler guards its own state.
class CanProtocolHandler {
 public:
  virtual ~CanProtocolHandler() = default;
  // True when the frame belongs to this protocol (no later handler of the drive sees it); the
  // drive's answers go into `replies`.
  virtual bool Handle(const DriveIdentity& drive, const CanFrame& frame,
                      std::vector<DriveReply>* replies) = 0;
};

// How a drive answers one request of the parameter protocol.
struct ParamBehaviour {
  bool silent = false;
  std::chrono::milliseconds delay{0};
  std::optional<uint32_t> value{};  // carried in place of the stored value (a wrong echo)
  std::optional<uint16_t> named{};  // bytes 0-1 name this CAN id in place of the drive's own
  int times = 1;                    // 2: the answer goes out twice
};

// The parameter protocol on 0x7FF: 0x33 reads a RID, 0x55 writes one and answers with the stored
// value, 0xAA saves the record (what was saved is kept apart). A version-37 record has no RIDs 39
// and 40: the drive does not answer them. RID 37 answers the boot-loader version word.
class ParamProtocolHandler : public CanProtocolHandler {
 public:
  static constexpr uint32_t kRequestId = 0x7FF;
  static constexpr uint8_t kRead = 0x33;
  static constexpr uint8_t kWrite = 0x55;
  static constexpr uint8_t kSave = 0xAA;

  explicit ParamProtocolHandler(core::EscInf record);

  bool Handle(const DriveIdentity& drive, const CanFrame& frame, std::vector<DriveReply>* replies) override;

  void SetRecord(const core::EscInf& record);
  core::EscInf record() const;
  // The record as the last save left it (the starting record until then).
  core::EscInf saved_record() const;
  int save_count() const;
  void SetLoaderVersion(uint32_t word);
  // Words the drive answers reads of identifiers above 40 with (the self-test readings 59 to 65).
  void SetExtraWord(uint8_t rid, uint32_t word);
  // Behaviour of the answers to `command` (kRead, kWrite or kSave) for `rid` from now on.
  void SetBehaviour(uint8_t command, uint8_t rid, ParamBehaviour behaviour);
  // Every answer as the drive's own again.
  void ClearBehaviours();
  // Requests of `command` for `rid` this drive has seen.
  int request_count(uint8_t command, uint8_t rid) const;
  // On: once a new CAN id is written to ESC_ID (identifier 8), the drive also takes requests naming it and
  // answers them under it, as a drive does that is given its production id (off by default).
  void SetFollowsWrittenId(bool follows);

 private:
  std::optional<uint32_t> ReadWordLocked(uint8_t rid) const;

  mutable std::mutex mutex_;
  core::EscInf record_;
  core::EscInf saved_;
  int saves_ = 0;
  uint32_t loader_version_ = 0x00010203;
  std::map<uint8_t, uint32_t> extra_words_;
  std::map<std::pair<uint8_t, uint8_t>, ParamBehaviour> behaviours_;
  std::map<std::pair<uint8_t, uint8_t>, int> requests_;
  bool follows_written_id_ = false;
};

// The drive's control frames: the debug page's periodic frame and the motor commands, on its CAN
// id plus 0x100 per control mode (modes 0..6). Recorded with their times; the drive answers nothing.
class MotorControlHandler : public CanProtocolHandler {
 public:
  struct Received {
    Clock::time_point at;
    CanFrame frame;
  };

  bool Handle(const DriveIdentity& drive, const CanFrame& frame, std::vector<DriveReply>* replies) override;
  std::vector<Received> frames() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Received> frames_;
};

class SimulatedCanDrive {
 public:
  SimulatedCanDrive(DriveIdentity identity, core::EscInf record);

  const DriveIdentity& identity() const { return identity_; }
  ParamProtocolHandler& params() { return *params_; }
  // Adds a protocol, asked after those added before it. Add handlers before frames flow.
  void AddHandler(std::shared_ptr<CanProtocolHandler> handler);
  // Adds a protocol asked before all others (one that claims frames another would take).
  void AddHandlerFirst(std::shared_ptr<CanProtocolHandler> handler);
  void Handle(const CanFrame& frame, std::vector<DriveReply>* replies);

 private:
  const DriveIdentity identity_;
  std::shared_ptr<ParamProtocolHandler> params_;
  std::mutex handlers_mutex_;
  std::vector<std::shared_ptr<CanProtocolHandler>> handlers_;
};

class SimulatedCanBus {
 public:
  // Where the drives' frames go: the link that carries them to the program. Called on the bus thread.
  using Sink = std::function<void(const CanFrame&)>;

  SimulatedCanBus();
  ~SimulatedCanBus();
  SimulatedCanBus(const SimulatedCanBus&) = delete;
  SimulatedCanBus& operator=(const SimulatedCanBus&) = delete;

  // The drive lives as long as the bus. Add drives before frames flow.
  SimulatedCanDrive& AddDrive(DriveIdentity identity, core::EscInf record);
  void SetSink(Sink sink);
  // On: an answer without a delay reaches the sink on the thread that delivers the request, before Deliver
  // returns, so that no thread has to be scheduled for it to arrive (for a sink that never blocks, such as
  // a receive store). Delayed answers still leave on the bus's thread. Off by default; set before frames flow.
  void SetAnswersAtOnce(bool at_once);

  // A frame the program put on the bus: every drive sees it. Never blocks on the link, unless answers go
  // out at once (then it blocks as long as the sink does).
  void Deliver(const CanFrame& frame);
  // A frame a drive sends on its own (an answer left over from an earlier request).
  void SendFromDrive(const CanFrame& frame, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

  // Every frame so far, in bus order, with its time.
  std::vector<BusFrame> frames() const;
  std::vector<BusFrame> frames(FrameSource source) const;
  // Waits until `count` frames of `source` were on the bus; false at the limit.
  bool WaitForFrames(FrameSource source, size_t count,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) const;
  // Waits until no answer is waiting to go out.
  bool WaitIdle(std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) const;
  void ClearLog();

 private:
  struct Outgoing {
    Clock::time_point due;
    uint64_t order;  // keeps frames of the same due time in the order they were scheduled
    CanFrame frame;
  };
  void Schedule(CanFrame frame, std::chrono::milliseconds delay);
  // Hands an answer to the sink on the calling thread.
  void SendNow(const CanFrame& frame);
  void Record(FrameSource source, const CanFrame& frame);
  void Loop();

  std::mutex drives_mutex_;
  std::deque<SimulatedCanDrive> drives_;  // deque: drives keep their address as more are added

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Sink sink_;
  std::vector<BusFrame> log_;
  std::vector<Outgoing> outgoing_;
  uint64_t next_order_ = 0;
  int sending_ = 0;  // hand-overs of a frame to the sink under way (the bus thread's, and those at once)
  bool at_once_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: stopped and joined before the members it uses go away
};

}  // namespace jz::sim
