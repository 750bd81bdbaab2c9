// The drive's CAN bit rate as its UART console prints it: a line "CAN Baud: 1000000 bps". Pure text, no I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace jz::core {

// The value between "CAN Baud:" and "bps" on the same line, trimmed; nothing when no line of `text` holds
// both (a line cut off at the end of a read gives nothing rather than the rest of the read).
std::optional<std::string> FindCanBaudValue(std::string_view text);

}  // namespace jz::core
