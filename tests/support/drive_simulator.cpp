// A simulated drive on the master side of a pseudo-terminal, speaking the UART console.
#include "tests/support/drive_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace jz::sim {

namespace {

// The longest the loop sleeps when nothing is queued, so a set stop_ or a new due piece is seen
// within this time even without a wake.
constexpr auto kIdlePoll = std::chrono::milliseconds(20);
// A paced line hands the port its bytes in pieces of this size, as a UART FIFO would.
constexpr size_t kPacedPieceSize = 16;
constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
// Starts no console reply ('f', 'g', 'e', "Ug") and ends none (0xAA).
constexpr uint8_t kGarbageByte = 0xEE;

void AppendLe32(Bytes* out, uint32_t word) {
  for (int b = 0; b < 4; ++b) out->push_back(static_cast<uint8_t>(word >> (8 * b)));
}

uint32_t FloatBits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Gives up when `stop` is set: a full terminal that nobody reads any more must not hold the drive's
// destructor.
void WriteAll(int fd, const Bytes& bytes, const std::atomic<bool>& stop) {
  size_t done = 0;
  while (done < bytes.size() && !stop.load()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out{fd, POLLOUT, 0};  // the port has not read what we sent yet
      ::poll(&out, 1, 5);
    } else if (n < 0 && errno != EINTR) {
      return;  // the terminal went away; the test sees the missing reply
    }
  }
}

}  // namespace

// Word j (from 0) is 0x11000000 + 0x00010203 * (j + 1): 0x11010203, then 0x11020406, written
// little-endian, so each word of the payload differs from the others.
core::EscInf SampleRecord(core::ParamVersion version) {
  core::EscInf record;
  Bytes payload;
  const size_t words = core::ParamPayloadSize(version) / 4;
  for (size_t j = 0; j < words; ++j)
    AppendLe32(&payload, 0x11000000u + 0x00010203u * static_cast<uint32_t>(j + 1));
  record.ParsePayload(payload.data(), payload.size(), version);
  return record;
}

// 'f', the four loader bytes, then the four application bytes: nine bytes in all.
Bytes VersionReply(const std::array<uint8_t, 4>& loader, const std::array<uint8_t, 4>& app) {
  Bytes reply{'f'};
  reply.insert(reply.end(), loader.begin(), loader.end());
  reply.insert(reply.end(), app.begin(), app.end());
  return reply;
}

// 'g', the record's serialized payload, then 0xAA as the closing byte.
Bytes ReadParamReply(const core::EscInf& record) {
  Bytes reply{'g'};
  const Bytes payload = record.SerializePayload();
  reply.insert(reply.end(), payload.begin(), payload.end());
  reply.push_back(0xAA);
  return reply;
}

// 'e' and five little-endian floats in the order resistance, inductance, flux, damping, inertia:
// 21 bytes.
Bytes PreCalculateReply(const MotorParameter& parameter) {
  Bytes reply{'e'};
  for (float value :
       {parameter.resistance, parameter.inductance, parameter.flux, parameter.damping, parameter.inertia}) {
    AppendLe32(&reply, FloatBits(value));
  }
  return reply;
}

// Commands and defaults are installed before the terminal is checked, so the setters and counters
// work even when error_ is set and no thread runs. The non-blocking master makes WriteAll see
// EAGAIN instead of blocking, and the eventfd lets Schedule and the destructor cut the loop's
// ppoll short.
DriveSimulator::DriveSimulator() {
  record_ = SampleRecord(core::ParamVersion::kV39);
  motor_parameter_ = {0.123456f, 0.000089f, 0.0065f, 0.001f, 0.0002f};
  InstallBuiltInCommands();
  InstallCalibrationCommands();

  if (!pty_.valid()) {
    error_ = "no pseudo-terminal could be opened";
    return;
  }
  port_name_ = pty_.slavePath().toStdString();
  master_fd_ = pty_.masterFd();
  ::fcntl(master_fd_, F_SETFL, ::fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK);
  thread_ = std::thread([this] { Loop(); });
}

// stop_ is set before Wake so the loop, once woken, leaves at its next check, and WriteAll gives
// up any write still pending.
DriveSimulator::~DriveSimulator() {
  stop_.store(true);
  Wake();
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void DriveSimulator::InstallBuiltInCommands() {
  AddCommand({kReadVersion, {0x55, 0x66, 0xAA}, nullptr, [this](const Bytes&) {
                std::lock_guard lock(mutex_);
                return VersionReply(loader_version_, app_version_);
              }});
  AddCommand({kReadParam, {0x55, 0x67, 0xAA}, nullptr, [this](const Bytes&) {
                std::lock_guard lock(mutex_);
                return ReadParamReply(record_);
              }});
  // The drive takes as many record bytes as its own record version carries.
  AddCommand({kWriteParam,
              {0x55, 0x67, 0x55},
              [this] {
                std::lock_guard lock(mutex_);
                return core::ParamPayloadSize(record_.version);
              },
              [this](const Bytes& payload) {
                std::lock_guard lock(mutex_);
                // Any other verdict leaves the record as it was while still echoing the verdict in
                // the reply.
                if (write_verdict_ == 'U')
                  record_.ParsePayload(payload.data(), payload.size(), record_.version);
                return Bytes{'U', 'g', write_verdict_};
              }});
  AddCommand({kParamCalibration, {0x55, 0x65, 0x55}, nullptr, [this](const Bytes&) {
                std::lock_guard lock(mutex_);
                return PreCalculateReply(motor_parameter_);
              }});
}

// The name is copied before the move, since the map is keyed by it; adding a name again replaces
// the earlier command.
void DriveSimulator::AddCommand(ConsoleCommand command) {
  std::lock_guard lock(mutex_);
  const std::string name = command.name;
  commands_[name] = std::move(command);
}

void DriveSimulator::SetBehaviour(const std::string& command, ReplyBehaviour behaviour) {
  std::lock_guard lock(mutex_);
  behaviours_[command] = std::move(behaviour);
}

// Negative rates count as 0, which means an unpaced line where each reply goes out as one piece
// unless chunk_size says otherwise.
void DriveSimulator::SetLineRate(int baud) {
  std::lock_guard lock(mutex_);
  line_rate_ = std::max(0, baud);
}

// Raw bytes go through Schedule like replies, so they keep line pacing and queue order.
void DriveSimulator::SendRaw(Bytes bytes) { Schedule(std::move(bytes), ReplyBehaviour{}); }

void DriveSimulator::SendRaw(Bytes bytes, std::chrono::milliseconds delay) {
  Schedule(std::move(bytes), ReplyBehaviour{.delay = delay});
}

// OnBytes holds filter_mutex_ for as long as a filter runs, so once this returns the old filter is
// not running and is no longer called; locking filter_mutex_ before mutex_ matches OnBytes' order.
void DriveSimulator::SetConsoleFilter(std::function<Bytes(const Bytes&)> filter) {
  std::lock_guard running(filter_mutex_);
  std::lock_guard lock(mutex_);
  console_filter_ = std::move(filter);
}

void DriveSimulator::SetByteTap(std::function<void(const Bytes&)> tap) {
  std::lock_guard lock(mutex_);
  tap_ = std::move(tap);
}

void DriveSimulator::SetVersions(const std::array<uint8_t, 4>& loader, const std::array<uint8_t, 4>& app) {
  std::lock_guard lock(mutex_);
  loader_version_ = loader;
  app_version_ = app;
}

void DriveSimulator::SetRecord(const core::EscInf& record) {
  std::lock_guard lock(mutex_);
  record_ = record;
}

core::EscInf DriveSimulator::record() const {
  std::lock_guard lock(mutex_);
  return record_;
}

void DriveSimulator::SetMotorParameter(const MotorParameter& parameter) {
  std::lock_guard lock(mutex_);
  motor_parameter_ = parameter;
}

void DriveSimulator::SetWriteVerdict(uint8_t verdict) {
  std::lock_guard lock(mutex_);
  write_verdict_ = verdict;
}

std::vector<ReceivedChunk> DriveSimulator::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

Bytes DriveSimulator::received_bytes() const {
  std::lock_guard lock(mutex_);
  Bytes all;
  for (const auto& chunk : received_) all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
  return all;
}

// Counts run from the last ClearLog; a command never dispatched gives 0.
int DriveSimulator::command_count(const std::string& command) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(command);
  return it == counts_.end() ? 0 : it->second;
}

Bytes DriveSimulator::last_payload(const std::string& command) const {
  std::lock_guard lock(mutex_);
  auto it = payloads_.find(command);
  return it == payloads_.end() ? Bytes{} : it->second;
}

// Dispatch notifies counted_ after each count; returns false if `count` dispatches of `command`
// are not reached within `limit`.
bool DriveSimulator::WaitForCommand(const std::string& command, int count,
                                    std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return counted_.wait_for(lock, limit, [&] {
    auto it = counts_.find(command);
    return it != counts_.end() && it->second >= count;
  });
}

// Commands, behaviours, the reply queue and the console's parse state are left as they are.
void DriveSimulator::ClearLog() {
  std::lock_guard lock(mutex_);
  received_.clear();
  counts_.clear();
  payloads_.clear();
}

// Due pieces are written first; the wait then runs until the earliest queued piece is due, at most
// kIdlePoll: 3.5 ms gives a timeout of {0 s, 3500000 ns}. A timeout or interrupted ppoll returns
// here to flush again.
void DriveSimulator::Loop() {
  uint8_t buffer[4096];
  while (!stop_.load()) {
    FlushDue();
    auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(kIdlePoll);
    {
      std::lock_guard lock(mutex_);
      if (!outgoing_.empty())
        wait = std::max(std::chrono::nanoseconds(0), std::min(wait, outgoing_.front().due - Clock::now()));
    }
    pollfd fds[2] = {{master_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const timespec timeout{static_cast<time_t>(wait.count() / 1000000000),
                           static_cast<long>(wait.count() % 1000000000)};
    if (::ppoll(fds, 2, &timeout, nullptr) <= 0) continue;
    if (fds[1].revents & POLLIN) {
      // Reading drains the eventfd counter, which would otherwise keep ppoll returning at once.
      uint64_t count = 0;
      [[maybe_unused]] ssize_t n = ::read(wake_fd_, &count, sizeof count);
    }
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
      if (n > 0) OnBytes(buffer, static_cast<size_t>(n));
    }
  }
}

// Every chunk is logged and handed to the tap raw, before any filtering. With a filter, only the
// bytes it returns reach the calibration and console parsers and OnEncoderByte is not called;
// bytes claimed by OnCalibrationByte never reach OnByte.
void DriveSimulator::OnBytes(const uint8_t* data, size_t len) {
  std::function<void(const Bytes&)> tap;
  std::unique_lock filtering(filter_mutex_);
  std::function<Bytes(const Bytes&)> filter;
  {
    std::lock_guard lock(mutex_);
    received_.push_back({Clock::now(), Bytes(data, data + len)});
    tap = tap_;
    filter = console_filter_;
  }
  if (tap) tap(Bytes(data, data + len));
  if (filter) {
    const Bytes console = filter(Bytes(data, data + len));
    filtering.unlock();
    for (uint8_t byte : console)
      if (!OnCalibrationByte(byte)) OnByte(byte);
    return;
  }
  filtering.unlock();
  for (size_t i = 0; i < len; ++i)
    if (!OnCalibrationByte(data[i]) && !OnEncoderByte(data[i])) OnByte(data[i]);
}

// BootOnByte sees every byte first. Otherwise ESC moves to kLeftMode and kConsoleKey then opens a
// group; other bytes in kLeftMode keep that state, so ESC, x, kConsoleKey still opens one. A group
// grows until it names a command exactly, then dispatches it or first collects its payload.
void DriveSimulator::OnByte(uint8_t byte) {
  if (BootOnByte(byte)) return;
  switch (state_) {
    case ConsoleState::kPayload:
      // Record bytes are binary: an ESC among them is data, not a mode change.
      payload_.push_back(byte);
      if (payload_.size() >= pending_payload_length_) {
        state_ = ConsoleState::kIdle;
        Dispatch(pending_command_, payload_);
      }
      return;
    case ConsoleState::kGroup: {
      group_.push_back(byte);
      std::optional<ConsoleCommand> exact;
      bool prefix = false;
      MatchGroup(&exact, &prefix);
      // An exact match wins over being a prefix of a longer group, so a group that starts another
      // dispatches as soon as its own bytes are in.
      if (exact) {
        const std::string name = exact->name;
        const size_t payload_length = exact->payload_length ? exact->payload_length() : 0;
        if (payload_length > 0) {
          state_ = ConsoleState::kPayload;
          pending_command_ = name;
          pending_payload_length_ = payload_length;
          payload_.clear();
        } else {
          state_ = ConsoleState::kIdle;
          Dispatch(name, {});
        }
      } else if (!prefix) {
        // An unknown group: the console ignores it and waits for the next opening.
        state_ = byte == kEsc ? ConsoleState::kLeftMode : ConsoleState::kIdle;
      }
      return;
    }
    case ConsoleState::kIdle:
    case ConsoleState::kLeftMode:
      if (byte == kEsc) {
        state_ = ConsoleState::kLeftMode;
      } else if (state_ == ConsoleState::kLeftMode && byte == kConsoleKey) {
        state_ = ConsoleState::kGroup;
        group_.clear();
      }
      return;
  }
}

// Walks every command: exact is set when group_ equals a command's whole group, and prefix_of_some
// when group_ is a strict prefix of one.
void DriveSimulator::MatchGroup(std::optional<ConsoleCommand>* exact, bool* prefix_of_some) const {
  std::lock_guard lock(mutex_);
  for (const auto& [name, command] : commands_) {
    if (command.group.size() < group_.size()) continue;
    if (!std::equal(group_.begin(), group_.end(), command.group.begin())) continue;
    if (command.group.size() == group_.size()) {
      *exact = command;
    } else {
      *prefix_of_some = true;
    }
  }
}

// The count and payload are stored before any reply is built, so a silent behaviour still counts.
// Fixed behaviour bytes replace the command's reply. Garbage keeps the length, at least one byte:
// a nine-byte version reply becomes nine kGarbageByte; half turns nine bytes into four.
void DriveSimulator::Dispatch(const std::string& command, const Bytes& payload) {
  std::function<Bytes(const Bytes&)> respond;
  ReplyBehaviour behaviour;
  {
    std::lock_guard lock(mutex_);
    ++counts_[command];
    payloads_[command] = payload;
    auto found = commands_.find(command);
    if (found != commands_.end()) respond = found->second.respond;
    auto it = behaviours_.find(command);
    if (it != behaviours_.end()) behaviour = it->second;
  }
  counted_.notify_all();
  if (behaviour.kind == ReplyKind::kSilent) return;
  Bytes reply = behaviour.bytes ? *behaviour.bytes : (respond ? respond(payload) : Bytes{});
  switch (behaviour.kind) {
    case ReplyKind::kGarbage:
      reply.assign(std::max<size_t>(reply.size(), 1), kGarbageByte);
      break;
    case ReplyKind::kHalf:
      reply.resize(reply.size() / 2);
      break;
    default:
      break;
  }
  Schedule(std::move(reply), behaviour);
}

// behaviour.before is prepended here, so it shares the reply's pacing. On a paced line a reply
// starts no earlier than line_free_at_ and each piece is due after its transfer time: 16 bytes at
// 115200 baud add 1e9*10*16/115200 = 1388888 ns. chunk_gap goes between pieces, never before the
// first.
void DriveSimulator::Schedule(Bytes reply, const ReplyBehaviour& behaviour) {
  Bytes all = behaviour.before;
  all.insert(all.end(), reply.begin(), reply.end());
  if (all.empty()) return;
  {
    std::lock_guard lock(mutex_);
    const size_t piece_size =
        behaviour.chunk_size > 0 ? behaviour.chunk_size : (line_rate_ > 0 ? kPacedPieceSize : all.size());
    Clock::time_point due = Clock::now() + behaviour.delay;
    if (line_rate_ > 0) due = std::max(due, line_free_at_);
    for (size_t at = 0; at < all.size(); at += piece_size) {
      const size_t n = std::min(piece_size, all.size() - at);
      if (at > 0) due += behaviour.chunk_gap;
      // On a paced line a piece reaches the port once its last bit is on the wire.
      if (line_rate_ > 0) due += std::chrono::nanoseconds(1'000'000'000LL * kBitsPerByte * n / line_rate_);
      Outgoing piece{due, Bytes(all.begin() + at, all.begin() + at + n)};
      // Keep the queue in due order: a late reply may be overtaken by a prompt one.
      auto pos = std::upper_bound(outgoing_.begin(), outgoing_.end(), piece.due,
                                  [](Clock::time_point t, const Outgoing& o) { return t < o.due; });
      outgoing_.insert(pos, std::move(piece));
    }
    if (line_rate_ > 0) line_free_at_ = due;
  }
  Wake();
}

// Each piece is taken off under the lock but written outside it, so a slow terminal does not hold
// mutex_ against the setters; returns at the first piece not yet due.
void DriveSimulator::FlushDue() {
  for (;;) {
    Bytes bytes;
    {
      std::lock_guard lock(mutex_);
      if (outgoing_.empty() || outgoing_.front().due > Clock::now()) return;
      bytes = std::move(outgoing_.front().bytes);
      outgoing_.pop_front();
    }
    WriteAll(master_fd_, bytes, stop_);
  }
}

// Adds one to the eventfd counter so ppoll returns; without an eventfd there is no loop to wake.
void DriveSimulator::Wake() {
  if (wake_fd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

}  // namespace jz::sim
