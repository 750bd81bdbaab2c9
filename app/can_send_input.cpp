/*
 * Each function reads one QString with Qt's base-aware number conversions and shares no state. A
 * text that does not convert becomes either an empty optional, which the page treats as a refusal,
 * or a fixed fallback value. ParseInt is the decimal reader behind the lengths, counts and
 * periods, and ParseU32 reads identifiers and steps.
 */
#include "app/can_send_input.h"

#include <QStringList>
#include <algorithm>
#include <array>

namespace can_input {

namespace {

constexpr uint32_t kStandardIdMask = 0x7FF;
constexpr uint32_t kExtendedIdMask = 0x1FFFFFFF;
constexpr int kClassicMaxBytes = 8;
constexpr std::array<int, 6> kFdLongLengths{12, 16, 20, 24, 32, 48};
constexpr int kFdMaxBytes = 64;

std::optional<int> ParseInt(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

std::optional<uint32_t> ParseU32(const QString& text, int base) {
  bool ok = false;
  const qulonglong value = text.toULongLong(&ok, base);
  if (!ok || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<QString> NormaliseCanId(const QString& text, bool extended) {
  const std::optional<uint32_t> value = ParseU32(text, 16);
  if (!value) return std::nullopt;
  // Bits beyond the identifier's width are dropped, not refused. For example, "800" as a standard
  // identifier gives 0x800 & 0x7FF = 0, shown as "0".
  const uint32_t masked = *value & (extended ? kExtendedIdMask : kStandardIdMask);
  return QString::number(masked, 16).toUpper();
}

uint32_t FrameId(const QString& text) { return ParseU32(text, 16).value_or(0); }

bool ClassicLengthAccepted(const QString& text) { return DataLength(text, kClassicMaxBytes).has_value(); }

bool FdLengthAccepted(const QString& text) {
  const std::optional<int> length = ParseInt(text);
  if (!length) return false;
  // Lengths 0 to 8 pass in either mode. Above 8, only the listed long lengths or 64 pass: 9 to 11
  // are refused, 12 passes and 40 is refused.
  if (*length >= 0 && *length <= kClassicMaxBytes) return true;
  return *length == kFdMaxBytes || std::find(kFdLongLengths.begin(), kFdLongLengths.end(), *length) != kFdLongLengths.end();
}

int SendCount(const QString& text) {
  const std::optional<int> count = ParseInt(text);
  if (!count || *count == 0) return 1;
  // For example, "-5" gives -1 (send until stopped) and "0" gives 1.
  return *count < 0 ? -1 : *count;
}

// "0" and "-3" both become 1 through std::max.
int SendIntervalMs(const QString& text) { return std::max(1, ParseInt(text).value_or(1)); }

int CounterBytes(const QString& lengthText) { return ParseInt(lengthText).value_or(0); }

std::optional<IdIncrement> ParseIdIncrement(const QString& stepText, const QString& stopText) {
  // The step is decimal and the stop identifier is hex. A step text too large for 32 bits fails
  // ParseU32, so it counts as 0 rather than being refused. "70000" fits 32 bits and is refused by
  // the check below.
  const uint32_t step = ParseU32(stepText, 10).value_or(0);
  if (step > kMaxIdStep) return std::nullopt;
  return IdIncrement{static_cast<uint16_t>(step), ParseU32(stopText, 16).value_or(0)};
}

QString NormalisedPeriod(const QString& text) {
  const std::optional<int> period = ParseInt(text);
  return period && *period > 0 ? QString::number(*period) : QStringLiteral("1");
}

std::optional<int> DataLength(const QString& text, int maxBytes) {
  const std::optional<int> length = ParseInt(text);
  if (!length || *length < 0 || *length > maxBytes) return std::nullopt;
  return length;
}

std::optional<QByteArray> HexTokensToBytes(const QString& text, int length, QString* badToken) {
  // A negative length gives an empty array, and the loop below never runs.
  QByteArray bytes(std::max(length, 0), '\0');
  const QStringList tokens = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (int i = 0; i < tokens.size() && i < length; ++i) {
    bool ok = false;
    const uint value = tokens.at(i).toUInt(&ok, 16);
    if (!ok) {
      if (badToken != nullptr) *badToken = tokens.at(i);
      return std::nullopt;
    }
    // Only the low 8 bits are kept, so "1FF" gives 0xFF.
    bytes[i] = static_cast<char>(value & 0xFFu);
  }
  return bytes;
}

}  // namespace can_input
