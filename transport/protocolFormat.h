// Serial CAN adapter frames: the 30-byte send frame, the 16-byte receive frame, the splitter that cuts
// receive frames out of the serial byte stream, and the control-frame identifier rule. No port, no thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/io_interface.h"

class CanSendSettingsSource;

inline constexpr size_t kSerialCanTxFrameSize = 30;
inline constexpr size_t kSerialCanRxFrameSize = 16;
inline constexpr uint8_t kSerialCanRxStart = 0xAA;
inline constexpr uint8_t kSerialCanRxEnd = 0x55;
inline constexpr uint8_t kSerialCanCommandSend = 1;      // the CAN analyzer's and the hub's sends
inline constexpr uint8_t kSerialCanCommandFirmware = 3;  // the legacy block-wise firmware sender
// A classic CAN frame carries at most 8 bytes; the serial adapter knows no CAN-FD.
inline constexpr size_t kSerialCanMaxData = 8;
inline constexpr uint32_t kMaxStandardCanId = 0x7FF;

// One 16-byte receive frame, byte for byte (the identifier is unaligned at offset 3).
#pragma pack(push, 1)
struct CAN_Frame {
  uint8_t start = 0;
  uint8_t status = 0;  // low nibble the event (0 heartbeat, 1 receive, 2 send, 3 baud rate), bit 4 success
  uint8_t info = 0;    // bits 0-5 length, bit 6 extended, bit 7 remote
  uint32_t id = 0;
  uint8_t data[8] = {};
  uint8_t end = 0;
};
#pragma pack(pop)
static_assert(sizeof(CAN_Frame) == kSerialCanRxFrameSize);
Q_DECLARE_METATYPE(CAN_Frame)

// The options of one CAN frame that are not its identifier and data. The serial adapter's frame uses the
// first four (identifier and frame type written as the byte values given); the USB adapter's record all.
struct CanFrameOptions {
  uint8_t idType = 0;     // 0 standard (11-bit), 1 extended (29-bit)
  uint8_t frameType = 0;  // 0 data frame, 1 remote frame
  uint8_t idIncrement = 0;
  uint8_t dataIncrement = 0;
  bool fd = false;
  bool brs = false;  // only meaningful with fd
  uint8_t channel = 0;
};

// Options of a frame that a task or a device command sends: a single data frame whose identifier type
// follows from its identifier, no increments; the adapter channel and CAN-FD choice stay the user's.
CanFrameOptions SingleDataFrameOptions(uint32_t id, const CanFrameOptions& panel);

// Writes the 30-byte send frame into out[0..29]; at most 8 data bytes are carried.
void WriteSerialCanTxFrame(const CanFrameOptions& options, uint8_t command, uint32_t id, const uint8_t* data,
                           size_t len, uint32_t count, uint32_t interval, uint8_t* out);

namespace jz::core {
// The send frame from an engine send request; false, writing nothing, when buf is null.
bool FillCANFrame(const CanTxPacket& packet, uint8_t* buf, uint32_t count, uint32_t interval);
// (id AND 0x7FF) + 0x100 * mode for modes 0 to 6; any other mode returns id unchanged.
uint32_t canidConvention(uint32_t id, uint32_t mode);
}  // namespace jz::core

// The send frame with identifier type, frame type and increments taken from the CAN send settings.
void fillCANFrame(QByteArray data, CanSendSettingsSource* model, QByteArray& out, uint8_t command,
                  uint32_t id, uint32_t count, uint32_t interval);
// The same with the options given.
void fillCANFrame(const QByteArray& data, const CanFrameOptions& options, QByteArray& out, uint8_t command,
                  uint32_t id, uint32_t count, uint32_t interval);
uint32_t canidConvention(uint32_t id, uint32_t mode);

// A whole receive frame: start and end markers, a known status byte, at most 8 data bytes and an
// identifier that fits its type. Console text that happens to hold 0xAA and 0x55 16 bytes apart is no frame.
bool IsSerialCanRxFrame(const uint8_t* frame);
// True when the `available` (< 16) bytes at p can still become a whole receive frame.
bool CouldStartSerialCanRxFrame(const uint8_t* p, size_t available);

// Stateless splitter over one buffer from `start`: the offsets of whole receive frames go to `positions`,
// every other byte to `rest`. Returns the position where it stopped (the size, or `start` past the end).
int isCANFrame(const QByteArray& buf, int start, QList<int>& positions, QByteArray& rest);
CAN_Frame byteArrayToCANFrame(const QByteArray& frame);
CAN_Frame SerialCanRxToFrame(const uint8_t* frame);
// The receive store's record of a 16-byte receive frame (classic CAN, from the serial adapter).
jz::core::CanPacket SerialCanRxToPacket(const uint8_t* frame);
// Tasks see received frames (status 0x01 and 0x11); send confirmations, errors and heartbeats are display
// only.
inline bool IsSerialCanTaskStatus(uint8_t status) { return (status & ~0x10u) == 0x01; }

// What one feed of the stream splitter yields: the console bytes and the whole frames, in stream order.
struct SerialCanSplit {
  std::vector<uint8_t> console;
  std::vector<std::array<uint8_t, kSerialCanRxFrameSize>> frames;
  void clear() {
    console.clear();
    frames.clear();
  }
};

// Stream splitter: cuts whole receive frames out of the serial bytes and keeps an unfinished frame at the
// end of a read for the next one, so a frame split across two reads is not lost. One thread uses it.
class SerialCanSplitter {
 public:
  void Feed(const uint8_t* data, size_t len, SerialCanSplit* out);
  // Gives up waiting for the rest of a held frame: its bytes are console bytes after all.
  void Flush(SerialCanSplit* out);
  size_t pending() const { return tail_.size(); }

 private:
  void Scan(const uint8_t* data, size_t len, SerialCanSplit* out);
  std::vector<uint8_t> tail_;
  std::vector<uint8_t> joined_;
};

// 21-byte calibration frames (0x89, ..., 16-bit sequence at offsets 15-16) with consecutive sequence numbers.
int isCalFrame(const QByteArray& buf, int start, QList<int>& positions, uint32_t& expected_seq);

using FuncCode = uint8_t;
using Address = uint8_t;
// 0xFF 0x07 code address, then the first 4 bytes of data when it holds more than 3, else 4 zero bytes.
QByteArray GenerateCANFrame(FuncCode code, Address address, const QByteArray& data);
// CRC-32/BZIP2 over the first len bytes (at most the array's size); 0 for len 0.
uint32_t QByteArray_GetCRC32(const QByteArray& data, uint16_t len);
