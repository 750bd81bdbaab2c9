// The progress texts of the calibration, firmware and debug-sender tasks, read in a fixed order.
#include "app/progress_router.h"

#include <QtGlobal>

#include <charconv>
#include <optional>
#include <string_view>

namespace progress {

namespace {

// Route tries these in this order, and the first match decides; the two calibration texts must
// match whole, the others only as prefixes.
constexpr std::string_view kPolePairs = "npp=";
constexpr std::string_view kUpgrade = "fw upgrade ";
constexpr std::string_view kRawConsole = "fw_raw:";
constexpr std::string_view kCalibrationTail = "cal_tail:";
constexpr std::string_view kNewCalibration = "new cal detected";
constexpr std::string_view kOldCalibration = "old cal detected";
constexpr std::string_view kSenderStatistics = "dbg tx stat:";

// The numbers the window stores in calFrameFormat when the calibration task announces its print
// format.
constexpr int kNewCalibrationFormat = 2;
constexpr int kOldCalibrationFormat = 1;

// The whole of `digits` as a decimal number of type T; nothing for an empty text, other
// characters or a value out of range (the tasks always write plain digits there).
template <typename T>
std::optional<T> ParseDecimal(std::string_view digits) {
  T value{};
  const char* end = digits.data() + digits.size();
  // The text must be used up entirely: "12a" stops at 'a' and gives nothing, as do an empty text
  // and a value too large for T.
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

QByteArray BytesAfter(std::string_view text, std::string_view prefix) {
  // Precondition: `text` starts with `prefix`. The rest is copied into the QByteArray, so it
  // outlives `text`.
  const std::string_view rest = text.substr(prefix.size());
  return QByteArray(rest.data(), static_cast<qsizetype>(rest.size()));
}

}  // namespace

Effect Route(const std::string& text_in) {
  const std::string_view text(text_in);
  if (text.starts_with(kPolePairs)) {
    const std::string_view rest = text.substr(kPolePairs.size());
    // "npp=" with nothing after gives zero pole pairs, "npp=7" gives 7, and "npp=x" means nothing
    // to the window.
    if (rest.empty()) return PolePairs{0};
    if (const auto count = ParseDecimal<uint32_t>(rest)) return PolePairs{*count};
    return {};
  }
  if (text.starts_with(kUpgrade)) {
    // The number runs from after the prefix to the first '%': "fw upgrade 42%" gives 42, "fw
    // upgrade 150%" gives 0, and no '%' or a non-number gives nothing.
    const size_t percent_sign = text.find('%', kUpgrade.size());
    if (percent_sign == std::string_view::npos) return {};
    const auto value = ParseDecimal<int>(text.substr(kUpgrade.size(), percent_sign - kUpgrade.size()));
    if (!value) return {};
    return UpgradePercent{*value >= 0 && *value <= 100 ? *value : 0};
  }
  if (text.starts_with(kRawConsole)) return TerminalBytes{BytesAfter(text, kRawConsole)};
  if (text.starts_with(kCalibrationTail)) return TerminalBytes{BytesAfter(text, kCalibrationTail)};
  if (text == kNewCalibration)
    return CalibrationFormat{kNewCalibrationFormat, QT_TRANSLATE_NOOP("MainWindow", "    _refer     _real     \n")};
  if (text == kOldCalibration)
    return CalibrationFormat{kOldCalibrationFormat,
                             QT_TRANSLATE_NOOP("MainWindow", "    _refer     _real     _err     _raw   _count \n")};
  // The log line keeps the whole text, prefix included.
  if (text.starts_with(kSenderStatistics)) return InfoLogLine{QString::fromStdString(text_in)};
  return {};
}

}  // namespace progress
