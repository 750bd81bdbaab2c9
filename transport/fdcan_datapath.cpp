// USB adapter CAN data path: send records, length codes, the two bulk readers, the unpack workers,
// the message centre and the frame and error subscribers.
#include <concurrentqueue/concurrentqueue.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "transport/fdcan_gsusb.h"
#include "transport/fdcan_internal.h"
#include "transport/fdcan_protocol_format.h"
#include "transport/raii_thread.h"

namespace fdcan_protocol {

using namespace internal;

namespace {

constexpr size_t kQueueRoom = 32768;
constexpr size_t kReaderBufferSize = 32768;
constexpr unsigned kReaderTimeoutMs = 50;
constexpr unsigned kOneShotTimeoutMs = 1000;
constexpr unsigned kSendTimeoutMs = 10;
constexpr unsigned kRawSendTimeoutMs = 100;
constexpr auto kIdleSleep = std::chrono::milliseconds(100);

// A raw transfer with the protocol that produced it, so that a packet read just before an adapter
// change is still cut the right way.
struct RawPacket {
  usb_packet_t packet;
  AdapterProtocol protocol = AdapterProtocol::kTolvex;
};

using FrameSubscribers = std::vector<std::function<void(usb_rx_frame_t)>>;
using ErrorSubscribers = std::vector<std::function<void()>>;

// Built before main runs, in this order, and kept for the life of the process.
moodycamel::ConcurrentQueue<RawPacket> fdcan_raw_rx_queue(kQueueRoom);
moodycamel::ConcurrentQueue<RawPacket> fdcan_raw_tx_queue(kQueueRoom);
moodycamel::ConcurrentQueue<usb_rx_frame_t> usb_fifo_queue(kQueueRoom);

// Ends an idle stage's pause as soon as its queue gets work. A plain sleep held the first frame after
// a quiet spell back for up to the idle period in each of the two stages: 200 ms, the whole answer
// window of a CAN version read.
class QueueWakeup {
 public:
  void Notify() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ready_ = true;
    }
    changed_.notify_one();
  }
  void WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kIdleSleep, [this] { return ready_; });
    ready_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
};
QueueWakeup raw_rx_wakeup;
QueueWakeup raw_tx_wakeup;
QueueWakeup fifo_wakeup;

QueueWakeup& WakeupOf(const moodycamel::ConcurrentQueue<RawPacket>& queue) {
  return &queue == &fdcan_raw_rx_queue ? raw_rx_wakeup : raw_tx_wakeup;
}

// Subscriber lists are replaced, never changed in place, so that a delivery in progress keeps
// iterating the list it started with.
std::mutex subscribers_mutex;
std::shared_ptr<const FrameSubscribers> m_can_echo_registors;
std::shared_ptr<const ErrorSubscribers> m_usb_err_echo_registors;
std::atomic<bool> usb_err_happen{false};
std::atomic<uint64_t> failed_sends{0};

// Readers: their owners are touched from the GUI thread and from each other's fatal path.
std::mutex readers_mutex;
std::shared_ptr<io_thread> m_can_rec_thread;
std::shared_ptr<io_thread> m_can_sent_thread;
// Set by a reader's fatal path to stop its sibling; joining is left to stop_receive.
std::atomic<bool> readers_abort{false};

std::mutex workers_mutex;
std::shared_ptr<raii_thread> m_rec_unpack_thread;
std::shared_ptr<raii_thread> m_sent_unpack_thread;
std::shared_ptr<raii_thread> m_msg_center_thread;

// Records travel to the GUI thread in queued signals, also through connections made by name.
[[maybe_unused]] const int kRxFrameMetaType = [] {
  qRegisterMetaType<usb_rx_frame_t>("usb_rx_frame_t");
  return qRegisterMetaType<usb_rx_frame_t>("fdcan_protocol::usb_rx_frame_t");
}();

std::shared_ptr<const FrameSubscribers> FrameSubscriberList() {
  std::lock_guard<std::mutex> lock(subscribers_mutex);
  return m_can_echo_registors;
}

std::shared_ptr<const ErrorSubscribers> ErrorSubscriberList() {
  std::lock_guard<std::mutex> lock(subscribers_mutex);
  return m_usb_err_echo_registors;
}

bool IsFatal(int rc) {
  return rc == LIBUSB_ERROR_NO_DEVICE || rc == LIBUSB_ERROR_PIPE || rc == LIBUSB_ERROR_IO;
}

void EnqueueTransfer(moodycamel::ConcurrentQueue<RawPacket>& queue, const uint8_t* bytes, int length,
                     AdapterProtocol protocol) {
  RawPacket raw;
  raw.packet.data = new uint8_t[static_cast<size_t>(length)];
  raw.packet.len = length;
  raw.protocol = protocol;
  std::memcpy(raw.packet.data, bytes, static_cast<size_t>(length));
  queue.enqueue(raw);
  WakeupOf(queue).Notify();
}

void ReaderLoop(unsigned char endpoint, moodycamel::ConcurrentQueue<RawPacket>& queue,
                std::atomic<bool>& stop) {
  static thread_local std::vector<uint8_t> buffer(kReaderBufferSize);
  const AdapterProtocol protocol = active_protocol.load();
  while (!stop.load() && !readers_abort.load()) {
    int received = 0;
    int rc = 0;
    {
      const auto handle = get_active_device_handle();
      // Closed under our feet (or never opened): nothing to read and nothing to report.
      if (!handle || handle->handle == nullptr) return;
      rc = libusb_bulk_transfer(handle->handle, endpoint, buffer.data(), static_cast<int>(buffer.size()),
                                &received, kReaderTimeoutMs);
    }
    if (stop.load() || readers_abort.load()) return;
    // A read that ends in a timeout or an error may still have carried records: libusb hands over what came
    // before it gave up (records that arrived as the wait ran out).
    if (received > 0) EnqueueTransfer(queue, buffer.data(), received, protocol);
    if ((rc == 0 && received > 0) || rc == LIBUSB_ERROR_TIMEOUT) {
      continue;
    } else if (IsFatal(rc)) {
      // Only flag the sibling: two readers meeting the unplug at once must not wait for each other.
      readers_abort.store(true);
      connect_flag_.store(false);
      NotifyErrorSubscribers();
      return;
    } else {
      ReportNonFatalError();
    }
  }
}

// Cuts the records of one maker-format transfer, in order; a record cut short at the end is dropped
// (a record never spans two transfers).
template <typename Emit>
void CutRecords(const uint8_t* bytes, size_t length, Emit&& deliver) {
  size_t offset = 0;
  while (length - offset >= kRxHeaderSize) {
    const size_t data_length = static_cast<size_t>(can_pack_dlc_get(bytes[offset + 13] >> 4));
    if (length - offset < kRxHeaderSize + data_length) break;
    usb_rx_frame_t record{};
    std::memcpy(&record, bytes + offset, kRxHeaderSize + data_length);
    deliver(record);
    offset += kRxHeaderSize + data_length;
  }
}

void UnpackOne(moodycamel::ConcurrentQueue<RawPacket>& queue) {
  RawPacket raw;
  if (!queue.try_dequeue(raw)) {
    WakeupOf(queue).WaitIdle();
    return;
  }
  const std::unique_ptr<uint8_t[]> owned(raw.packet.data);
  const size_t length = raw.packet.len > 0 ? static_cast<size_t>(raw.packet.len) : 0;
  if (raw.protocol == AdapterProtocol::kGsUsb) {
    if (auto record = gs_usb::DecodeHostFrame(owned.get(), length)) usb_fifo_queue.enqueue(*record);
    fifo_wakeup.Notify();
    return;
  }
  // Records are cut straight into the queue: one copy per record, no intermediate list.
  CutRecords(owned.get(), length, [](const usb_rx_frame_t& record) { usb_fifo_queue.enqueue(record); });
  fifo_wakeup.Notify();
}

void DeliverOne() {
  usb_rx_frame_t record;
  if (!usb_fifo_queue.try_dequeue(record)) {
    fifo_wakeup.WaitIdle();
    return;
  }
  NotifyFrameSubscribers(record);
}

size_t SendLength(const usb_tx_frame_t& frame) {
  return sizeof(usb_tx_frame_head_t) + static_cast<size_t>(can_pack_dlc_get(frame.head.dlc));
}

// A lost frame is a non-fatal error: the caller learns it from the result, the subscribers once.
void CountFailedSend() {
  failed_sends.fetch_add(1);
  ReportNonFatalError();
}

bool BulkOut(unsigned char endpoint, uint8_t* bytes, size_t length, unsigned timeout_ms,
             std::string& message) {
  const auto handle = get_active_device_handle();
  int rc = LIBUSB_ERROR_NO_DEVICE;
  if (handle && handle->handle != nullptr) {
    int transferred = 0;
    rc = libusb_bulk_transfer(handle->handle, endpoint, bytes, static_cast<int>(length), &transferred,
                              timeout_ms);
  }
  if (rc == 0) return true;
  message = LibusbErrorName(rc);
  CountFailedSend();
  return false;
}

}  // namespace

namespace internal {

void NotifyFrameSubscribers(const usb_rx_frame_t& record) {
  const auto subscribers = FrameSubscriberList();
  if (!subscribers) return;
  for (const auto& callback : *subscribers) callback(record);
}

void NotifyErrorSubscribers() {
  const auto subscribers = ErrorSubscriberList();
  if (!subscribers) return;
  for (const auto& callback : *subscribers) {
    try {
      callback();
    } catch (...) {
    }
  }
}

void ReportNonFatalError() {
  if (!usb_err_happen.exchange(true)) NotifyErrorSubscribers();
}

}  // namespace internal

uint64_t GetFailedSendCount() { return failed_sends.load(); }

int GetDlcFromLen(int length) {
  if (length >= 0 && length <= 8) return length;
  switch (length) {
    case 12:
      return 9;
    case 16:
      return 10;
    case 20:
      return 11;
    case 24:
      return 12;
    case 32:
      return 13;
    case 48:
      return 14;
    case 64:
      return 15;
    default:
      return 0;
  }
}

int GetLenFromDlc(int dlc) {
  const unsigned code = static_cast<unsigned>(dlc);
  if (code <= 8) return static_cast<int>(code);
  if (code <= 12) return static_cast<int>(4 * code - 24);
  return static_cast<int>((code - 11) * 16);
}

int can_pack_dlc_get(int dlc) {
  static constexpr int kLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
  return dlc >= 0 && dlc < 16 ? kLengths[dlc] : 0;
}

std::vector<usb_rx_frame_t> UnpackRecords(const uint8_t* bytes, size_t length) {
  std::vector<usb_rx_frame_t> records;
  CutRecords(bytes, length, [&](const usb_rx_frame_t& record) { records.push_back(record); });
  return records;
}

bool FdcanDeviceSend(usb_tx_frame_t& frame, std::string& message) {
  if (active_protocol.load() == AdapterProtocol::kGsUsb) {
    if (gs_usb::SendActive(frame, message)) return true;
    CountFailedSend();
    return false;
  }
  return BulkOut(kDataOutEndpoint, reinterpret_cast<uint8_t*>(&frame), SendLength(frame), kSendTimeoutMs,
                 message);
}

bool FdcanDeviceSend(std::vector<uint8_t>& bytes, std::string& message) {
  return BulkOut(active_protocol.load() == AdapterProtocol::kGsUsb ? kGsOutEndpoint : kDataOutEndpoint,
                 bytes.data(), bytes.size(), kRawSendTimeoutMs, message);
}

bool CDCDeviceSend(std::vector<uint8_t>&& bytes, std::string& message) {
  return BulkOut(kCdcOutEndpoint, bytes.data(), bytes.size(), kSendTimeoutMs, message);
}

void(LIBUSB_CALL* asyncCallback)(libusb_transfer*) = nullptr;

namespace {
// What an asynchronous send carries to its completion: a gs_usb frame's echo slot, to be given back
// when the frame never went out.
constexpr uintptr_t kNoEchoSlot = ~uintptr_t{0};

// The asynchronous send owns a copy of the bytes; the completion frees the transfer and the copy.
void LIBUSB_CALL AsyncSendDone(libusb_transfer* transfer) {
  if (asyncCallback != nullptr) asyncCallback(transfer);
  if (transfer->status != LIBUSB_TRANSFER_COMPLETED) {
    const auto slot = reinterpret_cast<uintptr_t>(transfer->user_data);
    if (slot != kNoEchoSlot) gs_usb::ReleaseEchoSlot(static_cast<uint32_t>(slot));
    CountFailedSend();
  }
  delete[] transfer->buffer;
  libusb_free_transfer(transfer);
}
}  // namespace

namespace {
// A refused asynchronous send is a lost frame like any other: counted and reported.
bool RefuseAsyncSend(std::string& message, const std::string& reason) {
  message = reason;
  CountFailedSend();
  return false;
}
}  // namespace

bool FdcanDeviceAsyncSend(usb_tx_frame_t& frame, std::string& message) {
  const auto handle = get_active_device_handle();
  if (!handle || handle->handle == nullptr) {
    return RefuseAsyncSend(message, LibusbErrorName(LIBUSB_ERROR_NO_DEVICE));
  }
  // gs_usb adapters take the frame as a gs_host_frame on their own OUT endpoint.
  std::vector<uint8_t> bytes;
  uintptr_t slot_tag = kNoEchoSlot;
  unsigned char endpoint = kDataOutEndpoint;
  if (active_protocol.load() == AdapterProtocol::kGsUsb) {
    uint32_t slot = gs_usb::kEchoSlots;
    auto encoded = gs_usb::TakeEchoSlot(frame, slot);
    if (!encoded) {
      return RefuseAsyncSend(message, gs_usb::kTransmitQueueFull);
    }
    bytes = std::move(*encoded);
    slot_tag = slot;
    endpoint = kGsOutEndpoint;
  } else {
    const auto* raw = reinterpret_cast<const uint8_t*>(&frame);
    bytes.assign(raw, raw + SendLength(frame));
  }
  auto release_slot = [&] {
    if (slot_tag != kNoEchoSlot) gs_usb::ReleaseEchoSlot(static_cast<uint32_t>(slot_tag));
  };
  libusb_transfer* transfer = libusb_alloc_transfer(0);
  if (transfer == nullptr) {
    release_slot();
    return RefuseAsyncSend(message, LibusbErrorName(LIBUSB_ERROR_NO_MEM));
  }
  auto* copy = new uint8_t[bytes.size()];
  std::memcpy(copy, bytes.data(), bytes.size());
  libusb_fill_bulk_transfer(transfer, handle->handle, endpoint, copy, static_cast<int>(bytes.size()),
                            AsyncSendDone, reinterpret_cast<void*>(slot_tag), 0);
  const int rc = libusb_submit_transfer(transfer);
  if (rc != 0) {
    release_slot();
    delete[] copy;
    libusb_free_transfer(transfer);
    return RefuseAsyncSend(message, LibusbErrorName(rc));
  }
  return true;
}

usb_tx_frame_t FillFdcanFrame(const std::vector<uint8_t>& bytes) {
  usb_tx_frame_t frame{};
  frame.head.id = 0x7FF;
  frame.head.channel = channel_.load();
  frame.head.send_count = 1000;
  const size_t count = std::min<size_t>(bytes.size(), sizeof(frame.data));
  std::memcpy(frame.data, bytes.data(), count);
  reinterpret_cast<uint8_t*>(&frame)[4] = static_cast<uint8_t>(bytes.size() * 16 + 8);
  return frame;
}

void start_receive() {
  stop_receive();
  readers_abort.store(false);
  const bool gs_usb = active_protocol.load() == AdapterProtocol::kGsUsb;
  std::lock_guard<std::mutex> lock(readers_mutex);
  m_can_rec_thread = std::make_shared<io_thread>(
      [](std::atomic<bool>& stop) { ReaderLoop(kRxInEndpoint, fdcan_raw_rx_queue, stop); });
  // gs_usb adapters return their echoes on the same endpoint as received frames.
  if (!gs_usb) {
    m_can_sent_thread = std::make_shared<io_thread>(
        [](std::atomic<bool>& stop) { ReaderLoop(kEchoInEndpoint, fdcan_raw_tx_queue, stop); });
  }
}

void stop_receive() {
  std::shared_ptr<io_thread> rec;
  std::shared_ptr<io_thread> sent;
  {
    std::lock_guard<std::mutex> lock(readers_mutex);
    rec = std::move(m_can_rec_thread);
    sent = std::move(m_can_sent_thread);
    m_can_rec_thread.reset();
    m_can_sent_thread.reset();
  }
  rec.reset();  // joins, outside the lock
  sent.reset();
}

void start_unpack_center() {
  {
    std::lock_guard<std::mutex> lock(subscribers_mutex);
    m_can_echo_registors = std::make_shared<const FrameSubscribers>();
    m_usb_err_echo_registors = std::make_shared<const ErrorSubscribers>();
  }
  usb_err_happen.store(false);
  std::lock_guard<std::mutex> lock(workers_mutex);
  m_rec_unpack_thread = std::make_shared<raii_thread>([] { UnpackOne(fdcan_raw_rx_queue); }, 0);
  m_sent_unpack_thread = std::make_shared<raii_thread>([] { UnpackOne(fdcan_raw_tx_queue); }, 0);
  m_msg_center_thread = std::make_shared<raii_thread>(DeliverOne, 0);
}

void stop_unpack_center() {
  {
    std::lock_guard<std::mutex> lock(workers_mutex);
    m_rec_unpack_thread.reset();
    m_sent_unpack_thread.reset();
    m_msg_center_thread.reset();
  }
  {
    std::lock_guard<std::mutex> lock(subscribers_mutex);
    m_can_echo_registors.reset();
  }
}

void can_echo_topic_subscribe(std::function<void(usb_rx_frame_t)> callback) {
  std::lock_guard<std::mutex> lock(subscribers_mutex);
  auto next = m_can_echo_registors ? std::make_shared<FrameSubscribers>(*m_can_echo_registors)
                                   : std::make_shared<FrameSubscribers>();
  next->push_back(std::move(callback));
  m_can_echo_registors = std::move(next);
}

void usb_err_echo_topic_subscribe(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(subscribers_mutex);
  auto next = m_usb_err_echo_registors ? std::make_shared<ErrorSubscribers>(*m_usb_err_echo_registors)
                                       : std::make_shared<ErrorSubscribers>();
  next->push_back(std::move(callback));
  m_usb_err_echo_registors = std::move(next);
}

namespace {
// The older one-shot reader: one transfer, its bytes to the raw queue; quiet spells and failures
// after a reported one pause 100 ms.
void OneShotRead(unsigned char endpoint, moodycamel::ConcurrentQueue<RawPacket>& queue) {
  static thread_local std::vector<uint8_t> buffer(kReaderBufferSize);
  const auto handle = get_active_device_handle();
  int received = 0;
  int rc = LIBUSB_ERROR_NO_DEVICE;
  if (handle && handle->handle != nullptr) {
    rc = libusb_bulk_transfer(handle->handle, endpoint, buffer.data(), static_cast<int>(buffer.size()),
                              &received, kOneShotTimeoutMs);
  }
  if (received > 0) EnqueueTransfer(queue, buffer.data(), received, active_protocol.load());  // also at a timeout
  if (rc == 0 && received > 0) {
    return;
  } else if (rc == LIBUSB_ERROR_TIMEOUT || usb_err_happen.load()) {
    std::this_thread::sleep_for(kIdleSleep);
  } else {
    usb_err_happen.store(true);
    NotifyErrorSubscribers();
  }
}
}  // namespace

void can_rec_thread_func() { OneShotRead(kRxInEndpoint, fdcan_raw_rx_queue); }
void can_sent_thread_func() { OneShotRead(kEchoInEndpoint, fdcan_raw_tx_queue); }

void FdcanDeviceReceive() {}
void FdcanReceiveParse() {}

}  // namespace fdcan_protocol
