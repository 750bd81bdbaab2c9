// Simulated serial CAN adapter.
#include "tests/support/serial_can_adapter_sim.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/crc.h"

namespace jz::test {

namespace {
constexpr int kSendFrameSize = kSerialCanSendFrameSize;
// The top byte is widened before shifting by 24 so the shift is done in unsigned arithmetic rather
// than overflowing int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
}  // namespace

// A 16-byte receive frame: 0xAA, status, a byte with the length in its low 6 bits plus 0x40 for
// extended and 0x80 for remote, the identifier little-endian in bytes 3 to 6, data from byte 7,
// and 0x55 last; only the first 8 data bytes are copied.
QByteArray SimRxFrame::bytes() const {
  QByteArray frame(16, '\0');
  frame[0] = static_cast<char>(0xAA);
  frame[1] = static_cast<char>(status);
  frame[2] = static_cast<char>((data.size() & 0x3F) | (extended ? 0x40 : 0) | (remote ? 0x80 : 0));
  for (int i = 0; i < 4; ++i) frame[3 + i] = static_cast<char>(id >> (8 * i));
  for (size_t i = 0; i < data.size() && i < 8; ++i)
    frame[7 + static_cast<int>(i)] = static_cast<char>(data[i]);
  frame[15] = 0x55;
  return frame;
}

// The frame is copied so its CRC byte 29 can be zeroed before the CRC is computed over the whole
// frame; a CRC mismatch or a length above 8 rejects it before `out` is touched.
bool DecodeSerialCanSendFrame(const uint8_t* frame, SimSentFrame* out) {
  uint8_t bytes[kSendFrameSize];
  std::copy(frame, frame + kSendFrameSize, bytes);
  const uint8_t crc = bytes[29];
  bytes[29] = 0;
  if (jz::core::Crc8Maxim(bytes, kSendFrameSize, 0) != crc || bytes[18] > 8) return false;
  out->command = bytes[3];
  out->count = Le32(bytes + 4);
  out->interval = Le32(bytes + 8);
  out->idType = bytes[12];
  out->id = Le32(bytes + 13);
  out->frameType = bytes[17];
  out->data.assign(bytes + 21, bytes + 21 + bytes[18]);
  out->idIncrement = bytes[19];
  out->dataIncrement = bytes[20];
  return true;
}

SerialCanAdapterSim::SerialCanAdapterSim(int masterFd) : fd_(masterFd), thread_([this] { Run(); }) {}

SerialCanAdapterSim::~SerialCanAdapterSim() {
  // Run sees stop_ within one 10 ms poll, so the join waits at most about that long plus a Send in
  // progress.
  stop_ = true;
  thread_.join();
}

void SerialCanAdapterSim::setResponder(Responder responder) {
  // Lock order is responderCallMutex_ then mutex_, the same as in Parse.
  std::lock_guard calling(responderCallMutex_);  // a call of the old responder under way ends first
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

void SerialCanAdapterSim::setConfirmSends(bool confirm) {
  std::lock_guard lock(mutex_);
  confirm_ = confirm;
}

void SerialCanAdapterSim::inject(const SimRxFrame& frame) { Send(frame.bytes()); }

size_t SerialCanAdapterSim::stream(const SimRxFrame& frame, int framesPerSecond, size_t count,
                                   const std::atomic<bool>* stop) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  SimRxFrame numbered = frame;
  size_t sent = 0;
  while (sent < count && (stop == nullptr || !stop->load())) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Frames due so far: elapsed seconds times the rate, plus one, capped at count; at 1000 frames
    // per second and 2.5 ms elapsed, 3 are due, and all overdue ones go in one burst.
    const size_t due = std::min(count, static_cast<size_t>(seconds * framesPerSecond) + 1);
    QByteArray burst;
    for (; sent < due; ++sent) {
      // Only 8-byte frames are numbered: bytes 4 to 7 get the running index little-endian.
      if (numbered.data.size() == 8)
        for (int i = 0; i < 4; ++i) numbered.data[4 + i] = static_cast<uint8_t>(sent >> (8 * i));
      burst += numbered.bytes();
    }
    if (!burst.isEmpty()) Send(burst);
    // Sleeps to the next whole millisecond after the measured time, so the rate is kept by the due
    // count rather than by the sleep.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000) + 1));
  }
  return sent;
}

std::vector<SimSentFrame> SerialCanAdapterSim::sentFrames() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

QByteArray SerialCanAdapterSim::consoleBytes() const {
  std::lock_guard lock(mutex_);
  return console_;
}

int SerialCanAdapterSim::badFrames() const {
  std::lock_guard lock(mutex_);
  return bad_;
}

bool SerialCanAdapterSim::waitForSentFrames(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return sent_.size() >= count; });
}

bool SerialCanAdapterSim::waitForConsoleBytes(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return static_cast<size_t>(console_.size()) >= count; });
}

void SerialCanAdapterSim::Run() {
  char buffer[4096];
  while (!stop_) {
    pollfd descriptor{fd_, POLLIN, 0};
    // The 10 ms timeout lets the loop check stop_ and notice a silent line.
    if (::poll(&descriptor, 1, 10) <= 0) {
      // Quiet line: a held 55 or 55 AA that no frame followed was console text.
      if (!pending_.isEmpty() && !pending_.startsWith(QByteArray("\x55\xAA\x1E", 3))) {
        std::lock_guard lock(mutex_);
        console_.append(pending_);
        pending_.clear();
        changed_.notify_all();
      }
      continue;
    }
    const ssize_t got = ::read(fd_, buffer, sizeof(buffer));
    // A read error or end of file is retried on the next pass until stop_ is set.
    if (got <= 0) continue;
    pending_.append(buffer, got);
    Parse();
  }
}

void SerialCanAdapterSim::Parse() {
  for (;;) {
    // The three-byte marker starts every send frame; whatever precedes it is console text.
    const int start = pending_.indexOf(QByteArray("\x55\xAA\x1E", 3));
    if (start < 0) {
      // Keep a possible beginning of a frame; everything before it is console text.
      int keep = 0;
      // A trailing 55 or 55 AA may be the start of a marker split across reads, so it stays
      // pending.
      if (pending_.endsWith(QByteArray("\x55\xAA", 2)))
        keep = 2;
      else if (pending_.endsWith('\x55'))
        keep = 1;
      std::lock_guard lock(mutex_);
      console_.append(pending_.left(pending_.size() - keep));
      pending_ = pending_.right(keep);
      changed_.notify_all();
      return;
    }
    if (start > 0) {
      std::lock_guard lock(mutex_);
      console_.append(pending_.left(start));
      pending_.remove(0, start);
      changed_.notify_all();
    }
    // An incomplete frame stays pending until more bytes arrive.
    if (pending_.size() < kSendFrameSize) return;
    const QByteArray frame = pending_.left(kSendFrameSize);
    pending_.remove(0, kSendFrameSize);
    SimSentFrame sent;
    // A frame that fails decoding is dropped whole and counted, and parsing resumes after it
    // rather than searching inside it.
    if (!DecodeSerialCanSendFrame(reinterpret_cast<const uint8_t*>(frame.constData()), &sent)) {
      std::lock_guard lock(mutex_);
      ++bad_;
      changed_.notify_all();
      continue;
    }
    // Held while the responder runs: once setResponder has returned, the responder it replaced (and what it
    // captured, which the caller may now destroy) is called no more.
    std::lock_guard calling(responderCallMutex_);
    Responder responder;
    bool confirm = false;
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(sent);
      responder = responder_;
      confirm = confirm_;
      changed_.notify_all();
    }
    // The confirmation echoes the frame's identifier, data and flags with status 0x12, and goes
    // out before any responder reply.
    if (confirm) Send(SimRxFrame{0x12, sent.id, sent.data, sent.idType != 0, sent.frameType != 0}.bytes());
    if (responder) {
      // Replies are written from the reader thread while responderCallMutex_ is held, so a
      // responder must not call setResponder.
      for (const SimRxFrame& reply : responder(sent)) Send(reply.bytes());
    }
  }
}

// writeMutex_ keeps bursts from the reader thread (confirmations, replies) and the test thread
// (inject, stream) from interleaving; a write error or stop_ abandons the rest silently.
void SerialCanAdapterSim::Send(const QByteArray& bytes) {
  std::lock_guard lock(writeMutex_);
  const char* data = bytes.constData();
  size_t left = static_cast<size_t>(bytes.size());
  while (left > 0 && !stop_) {
    const ssize_t written = ::write(fd_, data, left);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace jz::test
