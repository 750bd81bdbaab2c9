// The drive's CAN bit rate in its console text.
#include "engine/console_can_baud.h"

namespace jz::core {

namespace {

constexpr std::string_view kKey = "CAN Baud:";
constexpr std::string_view kUnit = "bps";
constexpr std::string_view kBlank = " \t\v\f";

}  // namespace

std::optional<std::string> FindCanBaudValue(std::string_view text) {
  // Each occurrence of the key is tried in turn. One whose line lacks "bps", or has only blanks
  // before it, is skipped, so a later good line still gives a value.
  for (size_t key = text.find(kKey); key != std::string_view::npos; key = text.find(kKey, key + 1)) {
    const size_t start = key + kKey.size();
    const size_t line_end = text.find_first_of("\r\n", start);
    const std::string_view line =
        text.substr(start, line_end == std::string_view::npos ? text.npos : line_end - start);
    const size_t unit = line.find(kUnit);
    if (unit == std::string_view::npos) continue;
    std::string_view value = line.substr(0, unit);
    const size_t first = value.find_first_not_of(kBlank);
    if (first == std::string_view::npos) continue;
    // Trims both ends: "CAN Baud:  1000000 bps" gives " 1000000 " here and returns "1000000".
    value = value.substr(first, value.find_last_not_of(kBlank) - first + 1);
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace jz::core
