// The rules by which the CAN page and the CANopen page's raw frame panel read what the user typed: the
// identifier, the data lengths, the repeat count and interval, the identifier increment settings, and hex
// data text turned into exactly the bytes a length asks for. Pure functions; the pages apply them.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace can_input {

// The whole text as an unsigned number in `base` that fits in 32 bits; nothing otherwise (empty included).
std::optional<uint32_t> ParseU32(const QString& text, int base);

// The identifier edit: the masked identifier as upper-case hex without leading zeros ("fff" -> "7FF" for a
// standard identifier); nothing when the text is no 32-bit hex number, so the edit is cleared.
std::optional<QString> NormaliseCanId(const QString& text, bool extended);
// The identifier that goes into a frame: the stored text as hex, 0 when it is none.
uint32_t FrameId(const QString& text);

// The data length edits: whether a typed length stays.
bool ClassicLengthAccepted(const QString& text);
bool FdLengthAccepted(const QString& text);

// Frames to send for the count edit: negative -> -1 (until stopped), 0 or no integer -> 1, else the value.
int SendCount(const QString& text);
// Milliseconds between frames for the interval edit: at least 1, also for a text that is no integer.
int SendIntervalMs(const QString& text);
// The frame counter bytes of the data increment: the length edit's value, 0 when it is no integer.
int CounterBytes(const QString& lengthText);

// The identifier increment dialog's two fields.
struct IdIncrement {
  uint16_t step = 0;
  uint32_t stopId = 0;
};
// A step above 65535 is refused (it would not fit the step the adapters carry); a step or stop identifier
// that is no number counts as 0.
std::optional<IdIncrement> ParseIdIncrement(const QString& stepText, const QString& stopText);
inline constexpr uint32_t kMaxIdStep = 0xFFFF;

// The debug page's period edit: a positive decimal value, normalised; "1" otherwise.
QString NormalisedPeriod(const QString& text);

// A data length field: its value when it is a decimal integer from 0 to `maxBytes`.
std::optional<int> DataLength(const QString& text, int maxBytes);

// Hex data text (byte tokens separated by spaces, as the hex edits show it) into exactly `length` bytes:
// token i gives byte i (its low 8 bits), missing tokens leave zeros, tokens past `length` are ignored.
// A token that is no hex number gives nothing and names the token in `badToken`.
std::optional<QByteArray> HexTokensToBytes(const QString& text, int length, QString* badToken);

}  // namespace can_input
