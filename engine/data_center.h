// The receive store: the transport leaves received UART chunks or CAN packets here, tasks pull
// them (task queues) and the main window's timers take display copies (display queues).
// Any thread may call anything; each operation holds the store's spin flag for one queue step only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/frame_extractor.h"
#include "engine/io_interface.h"

namespace jz::core {

class DataCenter {
 public:
  static constexpr size_t kDefaultCapacity = 4u * 1024u * 1024u;  // bytes of the UART queues
  // Bound of each CAN queue, in packets: about as much memory as the UART bound. A store nobody
  // drains (no CAN task, display paused) must not grow without limit on a busy bus.
  static constexpr size_t kCanQueueCapacity = 65536;

  explicit DataCenter(size_t capacity = kDefaultCapacity);
  ~DataCenter();
  DataCenter(const DataCenter&) = delete;
  DataCenter& operator=(const DataCenter&) = delete;

  // Writers (transport side).
  void PushUart(const uint8_t* data, size_t len);
  void PushUart(std::vector<uint8_t> chunk);
  void PushCan(const CanPacket& packet);
  void PushDisplayCan(const CanPacket& packet);
  void PushDisplayUart(const uint8_t* data, size_t len);
  void PushDisplayUart(std::vector<uint8_t> chunk);

  // Readers.
  std::optional<std::vector<uint8_t>> TryPullUart();
  std::optional<CanPacket> TryPullCan();
  std::optional<CanPacket> TryPullCan(uint32_t id);  // oldest packet with this id; others stay in order
  std::optional<CanPacket> TryPullDisplayCan();
  std::vector<uint8_t> PullAllUart();
  std::vector<uint8_t> PullAllDisplayUart();
  std::vector<CanPacket> PullAllDisplayCan();
  void DrainUart();
  void DrainCan();
  void DrainDisplayUart();
  void DrainDisplayCan();
  size_t uart_size() const;
  size_t display_uart_size() const;
  size_t can_size() const;
  size_t display_can_size() const;
  void SetCapacity(size_t bytes);
  // Packets the display CAN queue dropped at its bound (its oldest, to make room) since the last call; the
  // count starts again from zero. Draining the queue on purpose drops nothing.
  uint64_t TakeDisplayCanDropped();

  // Frame pulls (task threads). Cut one frame of `spec` out of the UART task queue; false on
  // timeout (timeout_ms <= 0 looks at nothing) or when *stop is set. Bytes after the returned frame
  // and an unfinished frame go back to the front of the queue for the next pull; bytes that could
  // start no frame are dropped.
  bool PullFrame(const FrameSpec& spec, std::vector<uint8_t>* out, int timeout_ms,
                 const std::atomic<bool>* stop);
  // The same with the caller's extractor, which keeps partial frames and scrap between calls.
  bool PullStreamFrame(FrameExtractor* extractor, std::vector<uint8_t>* out, int timeout_ms,
                       const std::atomic<bool>* stop);

  // The link that fills this store went away (the device was unplugged, the other end closed). Frame
  // pulls still take what the store holds, then fail at once instead of waiting out their time-out;
  // `link_lost_reason` says what happened. Cleared when the link is opened again.
  void SetLinkLost(std::string reason);
  void ClearLinkLost();
  bool link_lost() const { return link_lost_.load(std::memory_order_acquire); }
  std::string link_lost_reason() const;

  // Writers on threads of their own (a serial port's splitter) may hold the store longer than its owner
  // keeps it. Such a writer keeps this guard and writes only while it holds `mutex` and `alive` is true;
  // the store clears `alive` under the mutex when it is destroyed, so no write can reach freed memory.
  struct WriterGuard {
    std::mutex mutex;
    bool alive = true;
  };
  std::shared_ptr<WriterGuard> writer_guard() const { return writer_guard_; }

  // Written by the engine and the transport with atomic stores; nothing reads uart_only.
  std::atomic<bool> uart_only{false};
  // While set, every chunk a frame pull takes from the UART task queue is copied to the display queue.
  std::atomic<bool> mirror_to_display{false};

 private:
  class SpinGuard;
  // Takes the oldest chunk for a frame pull and mirrors it to the display queue when asked to.
  std::optional<std::vector<uint8_t>> TakeChunkForPull();
  // Puts bytes a pull took but did not use back in front of the UART task queue.
  void ReturnToFront(std::vector<uint8_t> bytes);
  bool RunPull(FrameExtractor* extractor, std::vector<uint8_t>* out, int timeout_ms,
               const std::atomic<bool>* stop);
  void EnforceCapacityLocked();
  void PopUartFrontLocked();

  std::deque<std::vector<uint8_t>> uart_queue_;
  std::deque<CanPacket> can_queue_;
  std::deque<CanPacket> display_can_queue_;
  std::deque<std::vector<uint8_t>> display_uart_queue_;
  size_t uart_bytes_ = 0;
  size_t display_uart_bytes_ = 0;
  uint64_t display_can_dropped_ = 0;
  size_t capacity_;
  // The front chunk of uart_queue_ was put back by a pull and already mirrored to the display.
  bool front_already_mirrored_ = false;
  mutable std::atomic<bool> busy_{false};
  std::atomic<bool> link_lost_{false};
  mutable std::mutex link_reason_mutex_;
  std::string link_lost_reason_;
  std::shared_ptr<WriterGuard> writer_guard_ = std::make_shared<WriterGuard>();
};

}  // namespace jz::core
