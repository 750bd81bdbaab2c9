// SerialCanAdapterSim: a simulated serial CAN adapter on the master end of a pseudo-terminal. It decodes the
// 30-byte send frames the program writes (checking their CRC), confirms each with a "sent" receive frame and
// answers through a responder the test sets, as the adapter would relay a drive's replies from the bus.
// Bytes that are no send frame are kept as console bytes. It runs a reader thread of its own.
#pragma once

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace jz::test {

struct SimSentFrame {
  uint8_t command = 0;
  uint32_t count = 0;
  uint32_t interval = 0;  // as written (the caller's interval times 10)
  uint8_t idType = 0;
  uint32_t id = 0;
  uint8_t frameType = 0;
  std::vector<uint8_t> data;
  uint8_t idIncrement = 0;
  uint8_t dataIncrement = 0;
};

struct SimRxFrame {
  uint8_t status = 0x11;
  uint32_t id = 0;
  std::vector<uint8_t> data;
  bool extended = false;
  bool remote = false;

  QByteArray bytes() const;  // the 16-byte receive frame
};

// The program's 30-byte send frame at `frame` (header 55 AA 1E, CRC-8 in its last byte): false when its
// checksum or length byte is wrong.
bool DecodeSerialCanSendFrame(const uint8_t* frame, SimSentFrame* out);
inline constexpr int kSerialCanSendFrameSize = 30;

class SerialCanAdapterSim {
 public:
  using Responder = std::function<std::vector<SimRxFrame>(const SimSentFrame&)>;

  explicit SerialCanAdapterSim(int masterFd);
  ~SerialCanAdapterSim();
  SerialCanAdapterSim(const SerialCanAdapterSim&) = delete;
  SerialCanAdapterSim& operator=(const SerialCanAdapterSim&) = delete;

  // Called on the simulator's thread for every valid send frame; its frames go back after the confirmation.
  // When this returns, the responder it replaced runs no more.
  void setResponder(Responder responder);
  // Whether each send frame is confirmed with a status 0x12 frame (on by default).
  void setConfirmSends(bool confirm);
  // Sends a receive frame now, from any thread: a frame of the bus that no send frame caused here.
  void inject(const SimRxFrame& frame);
  // Sends `count` frames like `frame` at `framesPerSecond` from the calling thread, a millisecond's worth
  // per write, as an adapter forwards a busy bus; bytes 4..7 of a frame with 8 data bytes carry its number
  // (little-endian, from 0). Stops early when `stop` is set; returns the frames sent.
  size_t stream(const SimRxFrame& frame, int framesPerSecond, size_t count, const std::atomic<bool>* stop = nullptr);

  std::vector<SimSentFrame> sentFrames() const;
  QByteArray consoleBytes() const;
  int badFrames() const;  // send frames with a wrong checksum or length byte
  bool waitForSentFrames(size_t count, std::chrono::milliseconds timeout) const;
  bool waitForConsoleBytes(size_t count, std::chrono::milliseconds timeout) const;

 private:
  void Run();
  void Parse();
  void Send(const QByteArray& bytes);

  int fd_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::mutex responderCallMutex_;  // held while the responder runs; taken before mutex_
  Responder responder_;
  bool confirm_ = true;
  std::vector<SimSentFrame> sent_;
  QByteArray console_;
  int bad_ = 0;
  QByteArray pending_;
  std::mutex writeMutex_;  // whole frames: the reader thread and inject() both write
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: joined before the state above goes away
};

}  // namespace jz::test
