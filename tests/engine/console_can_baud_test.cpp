// The drive's CAN bit rate picked out of console text.
#include "engine/console_can_baud.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

struct BaudCase {
  std::string_view why;
  std::string_view text;
  std::optional<std::string> value;
};

// Each case gives the text and the value expected, or nullopt when none should be found.
const BaudCase kCases[] = {
    {"the console's own line", "CAN Baud: 1000000 bps\r\n", "1000000"},
    {"inside a longer chunk", "boot ok\r\nCAN ID: 1\r\nCAN Baud: 500000 bps\r\nready\r\n", "500000"},
    {"no blank after the colon keeps the first digit", "CAN Baud:250000bps", "250000"},
    {"blanks around the value are trimmed", "CAN Baud:   1M   bps", "1M"},
    {"key without unit on its line: the rest of the chunk is not taken",
     "CAN Baud: 1000000\r\nfoo 9600 bps\r\n", std::nullopt},
    {"line cut at the end of the read", "CAN Baud: 100", std::nullopt},
    {"unit before the key", "12 bps then CAN Baud: ", std::nullopt},
    {"a cut line, then a whole one", "CAN Baud: 1\nCAN Baud: 2000000 bps", "2000000"},
    {"no value between key and unit", "CAN Baud: bps", std::nullopt},
    {"no key", "Baud: 100 bps", std::nullopt},
    {"empty text", "", std::nullopt},
};

// The value is the text between "CAN Baud:" and "bps", with blanks trimmed, and only when both lie
// on one line. A line without the unit is passed over and the search goes on, so the
// cut-then-whole case still yields "2000000".
TEST(ConsoleCanBaud, TakesTheValueOnlyWhenTheUnitFollowsOnTheSameLine) {
  for (const BaudCase& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(jz::core::FindCanBaudValue(c.text), c.value);
  }
}

}  // namespace
