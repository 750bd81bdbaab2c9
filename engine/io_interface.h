// The engine's transmit interface and the two CAN frame records (received and to send).
// The transport hub is the one implementation; tasks reach it through TaskBase::io().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace jz::core {

// One received CAN or CAN-FD frame as the receive store keeps it.
struct CanPacket {
  uint32_t id = 0;                 // identifier without flag bits (29 bits at most)
  std::array<uint8_t, 64> data{};  // only the first `length` bytes are meaningful
  uint8_t length = 0;              // data bytes, 0..64 (the DLC already turned into a byte count)
  uint8_t extended = 0;            // 1: 29-bit identifier
  uint8_t remote = 0;              // 1: remote frame
  uint8_t status = 0;              // direction/status byte of the receiving path
  uint8_t kind = 0;                // 0 classic CAN, 1 CAN-FD, 2 CAN-FD with bit-rate switch
  uint8_t table_flag = 0;          // 1: came from the USB adapter, 0: from the serial CAN adapter
};

// One CAN frame to send.
struct CanTxPacket {
  uint32_t id = 0;
  uint8_t kind = 0;      // 0 classic CAN, 1 CAN-FD, 2 CAN-FD with bit-rate switch
  uint8_t remote = 0;    // nonzero: remote frame
  uint8_t extended = 0;  // nonzero: extended identifier
  std::vector<uint8_t> data;
  uint8_t id_increment = 0;
  uint8_t data_increment = 0;
  uint8_t command = 0;  // command byte of the serial CAN adapter's send frame
  uint16_t id_step = 0;
  uint16_t id_stop = 0;
  uint8_t channel = 0;  // adapter channel (0 or 1 on the dual adapter)
};

// Sends never report success: tasks judge success by the replies they pull from the receive store.
// Called from task worker threads; the implementation serialises what needs serialising.
class IoInterface {
 public:
  virtual ~IoInterface() = default;
  virtual void SendUart(const uint8_t* data, size_t len) = 0;
  virtual void SendUartFrame(const uint8_t* data, size_t len) = 0;
  virtual void SendCan(CanTxPacket packet) = 0;
  virtual void SendCan(uint32_t id, const uint8_t* data, size_t len) = 0;
  virtual void SendCanTimes(CanTxPacket packet, int times, uint32_t interval) = 0;
  virtual void SendCanTimes(uint32_t id, const uint8_t* data, size_t len, int times, uint32_t interval) = 0;
  virtual void StopCanPeriodic() = 0;
  virtual void DisableCanSend() = 0;
};

}  // namespace jz::core
