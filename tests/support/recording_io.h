// A transmit interface for task tests without a transport: records every send with its time, and
// can hand CAN frames on to a peer (a simulated bus) that answers into a receive store.
// Any thread may send; the test thread reads the record.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/io_interface.h"

namespace jz::test {

class RecordingIo : public core::IoInterface {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Kind {
    kUart,
    kUartFrame,
    kCan,
    kCanPacket,
    kCanTimes,
    kCanPacketTimes,
    kStopPeriodic,
    kDisable
  };

  struct Send {
    Clock::time_point at;
    Kind kind = Kind::kCan;
    uint32_t id = 0;  // CAN sends only
    std::vector<uint8_t> data;
    int times = 1;
  };
  // Receives each CAN frame sent (identifier and data), after it was recorded, on the sending thread.
  using CanPeer = std::function<void(uint32_t id, const std::vector<uint8_t>& data)>;

  void SetCanPeer(CanPeer peer);

  void SendUart(const uint8_t* data, size_t len) override;
  void SendUartFrame(const uint8_t* data, size_t len) override;
  void SendCan(core::CanTxPacket packet) override;
  void SendCan(uint32_t id, const uint8_t* data, size_t len) override;
  void SendCanTimes(core::CanTxPacket packet, int times, uint32_t interval) override;
  void SendCanTimes(uint32_t id, const uint8_t* data, size_t len, int times, uint32_t interval) override;
  void StopCanPeriodic() override;
  void DisableCanSend() override;

  std::vector<Send> sends() const;
  size_t send_count() const;
  bool WaitForSends(size_t count, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) const;
  void Clear();

 private:
  void Add(Kind kind, uint32_t id, std::vector<uint8_t> data, int times = 1);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Send> sends_;
  CanPeer peer_;
};

}  // namespace jz::test
