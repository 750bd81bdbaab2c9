// Simulated drives on a CAN bus.
#include "tests/support/can_drive_simulator.h"

#include <algorithm>

namespace jz::sim {

namespace {
// A parameter write must carry all eight bytes (named id in bytes 0-1, command, RID, then the four
// value bytes); a shorter write frame gets no answer.
constexpr size_t kParamFrameLength = 8;

// Assembles four bytes least significant first: the bytes 01 02 03 04 give 0x04030201. The caller
// must supply four readable bytes.
uint32_t Le32(const uint8_t* p) {
  return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// RIDs 11-20 are measured or fixed by the drive itself: a write leaves them as they are.
bool Writable(uint8_t rid) { return rid <= 40 && !(rid >= 11 && rid <= 20) && rid != 37 && rid != 38; }
}  // namespace

// Data longer than the packet's buffer is cut to the buffer's size, and `length` is the number of
// bytes actually copied. `extended` is stored as 0 or 1.
core::CanPacket ToPacket(const CanFrame& frame) {
  core::CanPacket packet;
  packet.id = frame.id;
  packet.length = static_cast<uint8_t>(std::min<size_t>(frame.data.size(), packet.data.size()));
  std::copy_n(frame.data.begin(), packet.length, packet.data.begin());
  packet.extended = frame.extended ? 1 : 0;
  return packet;
}

// `named` keeps only its low 16 bits, low byte first, so named 0x0102 starts the frame with 0x02
// 0x01. The value follows least significant byte first.
Bytes ParamAnswer(uint16_t named, uint8_t command, uint8_t rid, uint32_t value) {
  return {static_cast<uint8_t>(named),
          static_cast<uint8_t>(named >> 8),
          command,
          rid,
          static_cast<uint8_t>(value),
          static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// ---- ParamProtocolHandler ----

ParamProtocolHandler::ParamProtocolHandler(core::EscInf record) : record_(record), saved_(record) {}

// The caller holds `mutex_`. The checks run in a fixed order. RID 37 answers the loader word and
// RID 38 answers the record's word 38, both whatever the version. An extra word then overrides any
// other RID, including those up to 40. Without an extra word, a RID above 40 gives no answer, and
// so do RIDs 39 and 40 unless the record is kV39. nullopt means the drive stays silent.
std::optional<uint32_t> ParamProtocolHandler::ReadWordLocked(uint8_t rid) const {
  if (rid == 37) return loader_version_;
  if (rid == 38) return record_.words[38];
  if (auto extra = extra_words_.find(rid); extra != extra_words_.end()) return extra->second;
  if (rid > 40) return std::nullopt;
  if (rid >= 39 && record_.version != core::ParamVersion::kV39) return std::nullopt;
  return record_.words[rid];
}

// Extra words for RIDs 37 and 38 are stored but never answered, because `ReadWordLocked` checks
// those two RIDs first.
void ParamProtocolHandler::SetExtraWord(uint8_t rid, uint32_t word) {
  std::lock_guard lock(mutex_);
  extra_words_[rid] = word;
}

// Returns false only for frames not on 0x7FF or shorter than 4 bytes, so only those reach later
// handlers. Every other frame is claimed, even when no answer follows.
bool ParamProtocolHandler::Handle(const DriveIdentity& drive, const CanFrame& frame,
                                  std::vector<DriveReply>* replies) {
  if (frame.id != kRequestId || frame.data.size() < 4) return false;
  const uint32_t named = frame.data[0] | (static_cast<uint32_t>(frame.data[1]) << 8);
  const uint8_t command = frame.data[2];
  const uint8_t rid = frame.data[3];

  std::lock_guard lock(mutex_);
  constexpr uint8_t kEscIdRid = 8;
  // The low 16 bits of word 8, as they stand now: a write to RID 8 makes the new id usable from
  // the next request on.
  const uint32_t written_id = record_.words[kEscIdRid] & 0xFFFFu;
  const bool by_written_id = follows_written_id_ && named == written_id;
  // A request naming another drive is still claimed, so no later handler of this drive takes it.
  if (named != (drive.can_id & 0xFFFFu) && !by_written_id) return true;  // a request for another drive
  // Counted before the command is checked: unknown commands, unanswerable RIDs and silent
  // behaviours all count.
  ++requests_[{command, rid}];
  std::optional<uint32_t> answer;
  if (command == kRead) {
    answer = ReadWordLocked(rid);
  } else if (command == kWrite && frame.data.size() >= kParamFrameLength && rid <= 40) {
    if (Writable(rid) && (rid < 39 || record_.version == core::ParamVersion::kV39))
      record_.words[rid] = Le32(frame.data.data() + 4);
    answer = ReadWordLocked(rid);
  } else if (command == kSave) {
    saved_ = record_;
    ++saves_;
    answer = 0;
  }
  // An unknown command, a short or out-of-range write, or an unanswerable read leaves the drive
  // silent.
  if (!answer) return true;

  // With no behaviour set, one answer goes out at once.
  ParamBehaviour behaviour;
  if (auto it = behaviours_.find({command, rid}); it != behaviours_.end()) behaviour = it->second;
  if (behaviour.silent) return true;
  // The id in the answer is the behaviour's override if one is set. Otherwise it is the written id
  // when the request named it, or else the drive's CAN id cut to 16 bits.
  const uint16_t carried_id =
      behaviour.named.value_or(static_cast<uint16_t>(by_written_id ? written_id : drive.can_id));
  const uint32_t value = behaviour.value.value_or(*answer);
  // A `times` of 0 or less sends nothing, although the request was counted.
  for (int i = 0; i < behaviour.times; ++i)
    replies->push_back(
        {CanFrame{drive.master_id, ParamAnswer(carried_id, command, rid, value)}, behaviour.delay});
  return true;
}

// Also resets the saved copy, so `saved_record` matches the new record until the next save.
void ParamProtocolHandler::SetRecord(const core::EscInf& record) {
  std::lock_guard lock(mutex_);
  record_ = record;
  saved_ = record;
}

core::EscInf ParamProtocolHandler::record() const {
  std::lock_guard lock(mutex_);
  return record_;
}

core::EscInf ParamProtocolHandler::saved_record() const {
  std::lock_guard lock(mutex_);
  return saved_;
}

int ParamProtocolHandler::save_count() const {
  std::lock_guard lock(mutex_);
  return saves_;
}

void ParamProtocolHandler::SetFollowsWrittenId(bool follows) {
  std::lock_guard lock(mutex_);
  follows_written_id_ = follows;
}

void ParamProtocolHandler::SetLoaderVersion(uint32_t word) {
  std::lock_guard lock(mutex_);
  loader_version_ = word;
}

void ParamProtocolHandler::SetBehaviour(uint8_t command, uint8_t rid, ParamBehaviour behaviour) {
  std::lock_guard lock(mutex_);
  behaviours_[{command, rid}] = behaviour;
}

void ParamProtocolHandler::ClearBehaviours() {
  std::lock_guard lock(mutex_);
  behaviours_.clear();
}

int ParamProtocolHandler::request_count(uint8_t command, uint8_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = requests_.find({command, rid});
  return it == requests_.end() ? 0 : it->second;
}

// ---- SimulatedCanDrive ----

bool MotorControlHandler::Handle(const DriveIdentity& drive, const CanFrame& frame,
                                 std::vector<DriveReply>*) {
  // Extended frames are never claimed.
  if (frame.extended) return false;
  // The drive takes the ids (can_id & 0x7FF) + 0x100·mode for modes 0 to 6. With can_id 5 these
  // are 0x005, 0x105 and so on up to 0x605. Nothing is answered.
  for (uint32_t mode = 0; mode <= 6; ++mode) {
    if (frame.id != (drive.can_id & 0x7FFu) + 0x100u * mode) continue;
    std::lock_guard lock(mutex_);
    frames_.push_back({Clock::now(), frame});
    return true;
  }
  return false;
}

std::vector<MotorControlHandler::Received> MotorControlHandler::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

// The parameter handler is the first in the list from construction; only `AddHandlerFirst` can put
// another ahead of it.
SimulatedCanDrive::SimulatedCanDrive(DriveIdentity identity, core::EscInf record)
    : identity_(identity), params_(std::make_shared<ParamProtocolHandler>(record)) {
  handlers_.push_back(params_);
}

void SimulatedCanDrive::AddHandler(std::shared_ptr<CanProtocolHandler> handler) {
  std::lock_guard lock(handlers_mutex_);
  handlers_.push_back(std::move(handler));
}

void SimulatedCanDrive::AddHandlerFirst(std::shared_ptr<CanProtocolHandler> handler) {
  std::lock_guard lock(handlers_mutex_);
  handlers_.insert(handlers_.begin(), std::move(handler));
}

// The list is copied under the lock so the handlers run without `handlers_mutex_` held. The first
// handler that returns true ends the search. A frame that no handler claims is dropped.
void SimulatedCanDrive::Handle(const CanFrame& frame, std::vector<DriveReply>* replies) {
  std::vector<std::shared_ptr<CanProtocolHandler>> handlers;
  {
    std::lock_guard lock(handlers_mutex_);
    handlers = handlers_;
  }
  for (const auto& handler : handlers) {
    if (handler->Handle(identity_, frame, replies)) return;
  }
}

// ---- SimulatedCanBus ----

SimulatedCanBus::SimulatedCanBus() : thread_([this] { Loop(); }) {}

// Frames still waiting in `outgoing_` are dropped when the thread stops.
SimulatedCanBus::~SimulatedCanBus() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// Appending to a deque leaves the references returned earlier valid.
SimulatedCanDrive& SimulatedCanBus::AddDrive(DriveIdentity identity, core::EscInf record) {
  std::lock_guard lock(drives_mutex_);
  return drives_.emplace_back(identity, record);
}

void SimulatedCanBus::SetSink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void SimulatedCanBus::SetAnswersAtOnce(bool at_once) {
  std::lock_guard lock(mutex_);
  at_once_ = at_once;
}

void SimulatedCanBus::Record(FrameSource source, const CanFrame& frame) {
  std::lock_guard lock(mutex_);
  log_.push_back({Clock::now(), source, frame});
  changed_.notify_all();
}

// The request is logged before any drive sees it, so it comes before its answers in the log. Every
// drive handles the frame in turn, in the order the drives were added, and all their answers are
// collected into one list.
void SimulatedCanBus::Deliver(const CanFrame& frame) {
  Record(FrameSource::kProgram, frame);
  std::vector<DriveReply> replies;
  {
    std::lock_guard lock(drives_mutex_);
    for (SimulatedCanDrive& drive : drives_) drive.Handle(frame, &replies);
  }
  bool at_once = false;
  {
    std::lock_guard lock(mutex_);
    at_once = at_once_;
  }
  for (DriveReply& reply : replies) {
    // A negative delay also counts as prompt here.
    if (at_once && reply.delay.count() <= 0)
      SendNow(reply.frame);
    else
      Schedule(std::move(reply.frame), reply.delay);
  }
}

// Logging and raising `sending_` happen under one lock, so `WaitForFrames` cannot count this frame
// until the sink has returned. The sink is copied so that it is called without the lock.
void SimulatedCanBus::SendNow(const CanFrame& frame) {
  Sink sink;
  {
    std::lock_guard lock(mutex_);
    log_.push_back({Clock::now(), FrameSource::kDrive, frame});
    sink = sink_;
    ++sending_;
  }
  if (sink) sink(frame);
  {
    std::lock_guard lock(mutex_);
    --sending_;
  }
  changed_.notify_all();
}

void SimulatedCanBus::SendFromDrive(const CanFrame& frame, std::chrono::milliseconds delay) {
  Schedule(frame, delay);
}

// `next_order_` grows with every call, so frames due at the same moment leave in the order they
// were scheduled.
void SimulatedCanBus::Schedule(CanFrame frame, std::chrono::milliseconds delay) {
  {
    std::lock_guard lock(mutex_);
    outgoing_.push_back({Clock::now() + delay, next_order_++, std::move(frame)});
  }
  changed_.notify_all();
}

// Each pass takes the earliest due frame, with ties going to the lower order. It sleeps until that
// frame is due, or until something changes if the list is empty.
void SimulatedCanBus::Loop() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (outgoing_.empty()) {
      changed_.wait(lock);
      continue;
    }
    auto next =
        std::min_element(outgoing_.begin(), outgoing_.end(), [](const Outgoing& a, const Outgoing& b) {
          return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
    if (const Clock::time_point due = next->due; due > Clock::now()) {
      // A copy: the list may grow (and move its elements) while the lock is released in the wait.
      changed_.wait_until(lock, due);
      continue;
    }
    // The frame is moved out before it is erased, because `next` becomes invalid after the erase.
    CanFrame frame = std::move(next->frame);
    outgoing_.erase(next);
    log_.push_back({Clock::now(), FrameSource::kDrive, frame});
    Sink sink = sink_;
    ++sending_;
    // The link may block (a pty write, the emulated adapter's lock): never with the bus lock held.
    lock.unlock();
    if (sink) sink(frame);
    lock.lock();
    --sending_;
    // Lowering `sending_` can satisfy `WaitForFrames` or `WaitIdle`, so the waiters are woken.
    changed_.notify_all();
  }
}

std::vector<BusFrame> SimulatedCanBus::frames() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// Filters a copy of the whole log, taken under the lock.
std::vector<BusFrame> SimulatedCanBus::frames(FrameSource source) const {
  std::vector<BusFrame> all = frames();
  std::erase_if(all, [source](const BusFrame& frame) { return frame.source != source; });
  return all;
}

bool SimulatedCanBus::WaitForFrames(FrameSource source, size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // A drive's frame is logged before it reaches the sink: wait until no hand-over is under way, so
  // every frame counted has also been delivered.
  return changed_.wait_for(lock, limit, [&] {
    return sending_ == 0 &&
           static_cast<size_t>(std::count_if(log_.begin(), log_.end(), [source](const BusFrame& frame) {
             return frame.source == source;
           })) >= count;
  });
}

// True once no frame is scheduled and no hand-over is under way. It does not wait for a `Deliver`
// that is still running in the drives' handlers.
bool SimulatedCanBus::WaitIdle(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return outgoing_.empty() && sending_ == 0; });
}

// Frames already scheduled stay scheduled; they are logged again when they go out.
void SimulatedCanBus::ClearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

}  // namespace jz::sim
