// Serial CAN adapter frames: build, find, convert.
#include "transport/protocolFormat.h"

#include <algorithm>
#include <cstring>

#include "engine/crc.h"
#include "transport/sendSettings.h"

namespace {

// Little-endian: 0x12345678 is written as 78 56 34 12.
void PutLe32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Each byte is widened before shifting, so byte 3 is never shifted as a signed int.
uint32_t GetLe32(const uint8_t* in) {
  return uint32_t{in[0]} | (uint32_t{in[1]} << 8) | (uint32_t{in[2]} << 16) | (uint32_t{in[3]} << 24);
}

// e.g. 0x11 (receive, success) passes, while 0x21 fails because bit 5 lies in the mask.
bool IsKnownStatus(uint8_t status) { return (status & 0xEC) == 0; }  // event 0-3, bit 4 success, nothing else

// Offsets inside the receive frame.
constexpr size_t kRxStatus = 1;
constexpr size_t kRxInfo = 2;
constexpr size_t kRxId = 3;
// Data starts after start, status, info and the 4-byte identifier, matching CAN_Frame's packed
// layout.
constexpr size_t kRxData = 7;
// The six length bits can say up to 63, but only values up to kSerialCanMaxData are accepted as
// frames.
constexpr uint8_t kInfoLengthMask = 0x3F;
constexpr uint8_t kInfoExtended = 0x40;
constexpr uint8_t kInfoRemote = 0x80;

}  // namespace

CanFrameOptions SingleDataFrameOptions(uint32_t id, const CanFrameOptions& panel) {
  CanFrameOptions options;
  // The identifier alone picks the type: 0x7FF stays standard, 0x800 becomes extended. frameType
  // and both increments keep their zero defaults.
  options.idType = id > kMaxStandardCanId ? 1 : 0;
  options.fd = panel.fd;
  // The bit-rate switch survives only together with CAN-FD.
  options.brs = panel.fd && panel.brs;
  options.channel = panel.channel;
  return options;
}

void WriteSerialCanTxFrame(const CanFrameOptions& options, uint8_t command, uint32_t id, const uint8_t* data,
                           size_t len, uint32_t count, uint32_t interval, uint8_t* out) {
  std::memset(out, 0, kSerialCanTxFrameSize);
  out[0] = 0x55;
  out[1] = 0xAA;
  // Byte 2 carries the frame's own size, 30.
  out[2] = static_cast<uint8_t>(kSerialCanTxFrameSize);
  out[3] = command;
  PutLe32(out + 4, count);
  // e.g. interval 5 is written as 50; the product is unsigned 32-bit, so it wraps for intervals
  // above UINT32_MAX / 10.
  PutLe32(out + 8, interval * 10);  // the adapter counts the interval in tenths of the caller's unit
  out[12] = options.idType;
  PutLe32(out + 13, id);
  out[17] = options.frameType;
  // A null data pointer carries no data bytes whatever len says, and longer data is cut to 8; e.g.
  // len 12 carries 8 and writes 8 into out[18].
  const size_t carried = data == nullptr ? 0 : std::min(len, kSerialCanMaxData);
  out[18] = static_cast<uint8_t>(carried);
  out[19] = options.idIncrement;
  out[20] = options.dataIncrement;
  // Bytes 21-28 hold the data; unused ones stay zero from the memset.
  if (carried > 0) std::memcpy(out + 21, data, carried);
  // The checksum covers all 30 bytes with its own place still 0, not just the first 29.
  out[29] = jz::core::Crc8Maxim(out, kSerialCanTxFrameSize, 0);
}

namespace jz::core {

// A null buf returns false before anything is written. The packet's flags choose the identifier
// and frame type, while fd, bit-rate switch and channel keep their defaults.
bool FillCANFrame(const CanTxPacket& packet, uint8_t* buf, uint32_t count, uint32_t interval) {
  if (buf == nullptr) return false;
  CanFrameOptions options;
  options.idType = packet.extended != 0 ? 1 : 0;
  options.frameType = packet.remote != 0 ? 1 : 0;
  options.idIncrement = packet.id_increment;
  options.dataIncrement = packet.data_increment;
  WriteSerialCanTxFrame(options, packet.command, packet.id, packet.data.data(), packet.data.size(), count,
                        interval, buf);
  return true;
}

uint32_t canidConvention(uint32_t id, uint32_t mode) {
  if (mode > 6) return id;
  // e.g. id 0x123 with mode 2 gives 0x123 + 0x200 = 0x323; bits above 0x7FF are masked off first,
  // so 0x923 gives the same.
  return (id & 0x7FF) + 0x100 * mode;
}

}  // namespace jz::core

void fillCANFrame(QByteArray data, CanSendSettingsSource* model, QByteArray& out, uint8_t command,
                  uint32_t id, uint32_t count, uint32_t interval) {
  // Without a settings source the CANTxSettings defaults apply: a standard data frame with no
  // increments and CAN-FD off.
  const CANTxSettings settings = model != nullptr ? model->snapshot() : CANTxSettings{};
  fillCANFrame(data, settings.frameOptions(), out, command, id, count, interval);
}

void fillCANFrame(const QByteArray& data, const CanFrameOptions& options, QByteArray& out, uint8_t command,
                  uint32_t id, uint32_t count, uint32_t interval) {
  // The resize gives out exactly 30 writable bytes before WriteSerialCanTxFrame fills them.
  out.resize(kSerialCanTxFrameSize);
  WriteSerialCanTxFrame(options, command, id, reinterpret_cast<const uint8_t*>(data.constData()),
                        static_cast<size_t>(data.size()), count, interval,
                        reinterpret_cast<uint8_t*>(out.data()));
}

uint32_t canidConvention(uint32_t id, uint32_t mode) { return jz::core::canidConvention(id, mode); }

bool IsSerialCanRxFrame(const uint8_t* frame) {
  // The caller must supply 16 readable bytes. The checks run from the markers to the identifier
  // range.
  if (frame[0] != kSerialCanRxStart || frame[kSerialCanRxFrameSize - 1] != kSerialCanRxEnd) return false;
  if (!IsKnownStatus(frame[kRxStatus])) return false;
  if ((frame[kRxInfo] & kInfoLengthMask) > kSerialCanMaxData) return false;
  const uint32_t id = GetLe32(frame + kRxId);
  // Extended identifiers may reach 0x1FFFFFFF (29 bits), standard ones 0x7FF.
  return (frame[kRxInfo] & kInfoExtended) != 0 ? id <= 0x1FFFFFFF : id <= kMaxStandardCanId;
}

bool CouldStartSerialCanRxFrame(const uint8_t* p, size_t available) {
  if (available == 0 || p[0] != kSerialCanRxStart) return false;
  // Each check looks only at bytes already present, so a prefix fails only when a byte it already
  // holds rules the frame out; e.g. the two bytes AA 11 still qualify.
  if (available > kRxStatus && !IsKnownStatus(p[kRxStatus])) return false;
  if (available > kRxInfo && (p[kRxInfo] & kInfoLengthMask) > kSerialCanMaxData) return false;
  if (available >= kRxId + 4) {
    const uint32_t id = GetLe32(p + kRxId);
    if ((p[kRxInfo] & kInfoExtended) != 0 ? id > 0x1FFFFFFF : id > kMaxStandardCanId) return false;
  }
  // Sixteen or more bytes are no longer a prefix; IsSerialCanRxFrame decides them.
  return available < kSerialCanRxFrameSize;
}

int isCANFrame(const QByteArray& buf, int start, QList<int>& positions, QByteArray& rest) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(buf.constData());
  const qsizetype size = buf.size();
  // A negative start is treated as 0. A start at or past the end returns start unchanged and
  // appends nothing.
  qsizetype i = std::max(start, 0);
  if (i >= size) return start;
  while (i < size) {
    // A valid frame is skipped whole, so bytes inside it are never rescanned. A byte that starts
    // no frame goes to rest, and so does a frame cut off at the buffer's end.
    if (bytes[i] == kSerialCanRxStart && size - i >= qsizetype(kSerialCanRxFrameSize) &&
        IsSerialCanRxFrame(bytes + i)) {
      positions.append(static_cast<int>(i));
      i += kSerialCanRxFrameSize;
    } else {
      rest.append(static_cast<char>(bytes[i]));
      ++i;
    }
  }
  return static_cast<int>(size);
}

CAN_Frame SerialCanRxToFrame(const uint8_t* frame) {
  CAN_Frame out;
  // Copies the 16 bytes as they stand into the packed layout; no field is checked or converted.
  std::memcpy(&out, frame, sizeof(CAN_Frame));
  return out;
}

CAN_Frame byteArrayToCANFrame(const QByteArray& frame) {
  // Shorter input is padded with zeros and longer input cut to 16 bytes, so the copy never reads
  // past either array.
  uint8_t bytes[kSerialCanRxFrameSize] = {};
  std::memcpy(bytes, frame.constData(), std::min<size_t>(frame.size(), kSerialCanRxFrameSize));
  return SerialCanRxToFrame(bytes);
}

jz::core::CanPacket SerialCanRxToPacket(const uint8_t* frame) {
  jz::core::CanPacket packet;
  packet.id = GetLe32(frame + kRxId);
  // All 8 data bytes are copied whatever the length field says.
  std::memcpy(packet.data.data(), frame + kRxData, kSerialCanMaxData);
  packet.length = frame[kRxInfo] & kInfoLengthMask;
  packet.extended = (frame[kRxInfo] & kInfoExtended) != 0 ? 1 : 0;
  packet.remote = (frame[kRxInfo] & kInfoRemote) != 0 ? 1 : 0;
  packet.status = frame[kRxStatus];
  packet.kind = 0;
  packet.table_flag = 0;
  return packet;
}

void SerialCanSplitter::Feed(const uint8_t* data, size_t len, SerialCanSplit* out) {
  // Without a held tail, the new bytes are scanned in place with no copy.
  if (tail_.empty()) {
    Scan(data, len, out);
    return;
  }
  joined_.clear();
  // The swap empties tail_ before Scan, so Scan can store a new tail. joined_ then holds the old
  // tail followed by the new bytes; e.g. 10 held bytes plus a 6-byte read complete one frame.
  joined_.swap(tail_);
  joined_.insert(joined_.end(), data, data + len);
  Scan(joined_.data(), joined_.size(), out);
}

void SerialCanSplitter::Flush(SerialCanSplit* out) {
  if (tail_.empty()) return;
  // The first byte of the held tail turned out to start no frame; what follows it may still hold one.
  std::vector<uint8_t> held;
  held.swap(tail_);
  out->console.push_back(held[0]);
  Scan(held.data() + 1, held.size() - 1, out);
  // Each round sheds at least one byte, so the recursion ends with tail_ empty.
  if (!tail_.empty()) Flush(out);
}

void SerialCanSplitter::Scan(const uint8_t* data, size_t len, SerialCanSplit* out) {
  size_t i = 0;
  while (i < len) {
    // memchr jumps to the next 0xAA; everything before it is console text, copied in one insert.
    const auto* next = static_cast<const uint8_t*>(std::memchr(data + i, kSerialCanRxStart, len - i));
    const size_t start = next == nullptr ? len : static_cast<size_t>(next - data);
    out->console.insert(out->console.end(), data + i, data + start);
    i = start;
    if (i >= len) break;
    const size_t available = len - i;
    if (available >= kSerialCanRxFrameSize && IsSerialCanRxFrame(data + i)) {
      auto& frame = out->frames.emplace_back();
      std::memcpy(frame.data(), data + i, kSerialCanRxFrameSize);
      i += kSerialCanRxFrameSize;
    } else if (available < kSerialCanRxFrameSize && CouldStartSerialCanRxFrame(data + i, available)) {
      tail_.assign(data + i, data + len);  // the rest of this frame comes with the next read
      return;
    } else {
      out->console.push_back(data[i]);
      ++i;
    }
  }
}

int isCalFrame(const QByteArray& buf, int start, QList<int>& positions, uint32_t& expected_seq) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(buf.constData());
  const int size = static_cast<int>(buf.size());
  int p = std::max(start, 0);
  while (p < size) {
    bool hit = false;
    for (; p < size; ++p) {
      // A hit also needs the expected sequence, little-endian at offsets 15-16; e.g. with
      // expected_seq 7 the bytes 07 00 match, and 8 is expected next.
      if (bytes[p] == 0x89 && p + 16 < size &&
          (uint32_t{bytes[p + 15]} | (uint32_t{bytes[p + 16]} << 8)) == expected_seq) {
        hit = true;
        break;
      }
    }
    // With no further hit the whole buffer counts as consumed. Otherwise the position after the
    // last frame is returned, which may lie past size.
    if (!hit) return size;
    positions.append(p);
    ++expected_seq;
    p += 21;
  }
  return p;
}

QByteArray GenerateCANFrame(FuncCode code, Address address, const QByteArray& data) {
  QByteArray frame(8, '\0');
  frame[0] = static_cast<char>(0xFF);
  frame[1] = 0x07;
  frame[2] = static_cast<char>(code);
  frame[3] = static_cast<char>(address);
  // Data of 3 bytes or fewer leaves bytes 4-7 zero; longer data contributes only its first 4
  // bytes.
  if (data.size() > 3) std::memcpy(frame.data() + 4, data.constData(), 4);
  return frame;
}

uint32_t QByteArray_GetCRC32(const QByteArray& data, uint16_t len) {
  // len is clamped to the array size, so a larger len reads no further than the data.
  const uint16_t n = static_cast<uint16_t>(std::min<qsizetype>(len, data.size()));
  if (n == 0) return 0;
  // GetCRC32 is handed a writable copy of the first n bytes, leaving data untouched.
  QByteArray copy = data.left(n);
  return GetCRC32(reinterpret_cast<unsigned char*>(copy.data()), n);
}
