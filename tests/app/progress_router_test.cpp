// The progress texts of the tasks and what each means for the window.
#include "app/progress_router.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks progress::Route, which reads one progress text and returns the Effect it means for the
// window: a pole-pair count, an upgrade percent, bytes for the terminal, a calibration format with
// its column header, an info log line, or std::monostate for text that means nothing. Each
// RouteCase row pairs a text with the Effect expected and a reason that labels a failure. Same
// decides whether two Effects match by alternative and payload.
struct RouteCase {
  const char* why;
  std::string text;
  progress::Effect expected;
};

// Once the indexes match, std::get on b cannot throw, since a's alternative has just been checked.
// Alternatives with no payload checked here, std::monostate among them, count as equal.
bool Same(const progress::Effect& a, const progress::Effect& b) {
  if (a.index() != b.index()) return false;
  if (auto* x = std::get_if<progress::PolePairs>(&a)) return x->count == std::get<progress::PolePairs>(b).count;
  if (auto* x = std::get_if<progress::UpgradePercent>(&a))
    return x->percent == std::get<progress::UpgradePercent>(b).percent;
  if (auto* x = std::get_if<progress::TerminalBytes>(&a)) return x->bytes == std::get<progress::TerminalBytes>(b).bytes;
  if (auto* x = std::get_if<progress::CalibrationFormat>(&a)) {
    const auto& y = std::get<progress::CalibrationFormat>(b);
    return x->format == y.format && std::string(x->header) == y.header;
  }
  if (auto* x = std::get_if<progress::InfoLogLine>(&a)) return x->text == std::get<progress::InfoLogLine>(b).text;
  return true;
}

// The raw row is built with an explicit length of 13: the 7 bytes of "fw_raw:" plus a 6-byte
// payload. The control byte and the 0xFF byte are kept that way, and only the prefix is expected
// to be stripped.
const RouteCase kCases[] = {
    {"pole pairs without a number count as 0", "npp=", progress::PolePairs{0}},
    {"pole pairs", "npp=12", progress::PolePairs{12}},
    {"pole pairs that are not a number are ignored", "npp=x2", std::monostate{}},
    {"upgrade progress", "fw upgrade 42%", progress::UpgradePercent{42}},
    {"upgrade progress past 100 shows 0", "fw upgrade 150%", progress::UpgradePercent{0}},
    {"upgrade progress at the ends", "fw upgrade 100%", progress::UpgradePercent{100}},
    {"negative upgrade progress shows 0", "fw upgrade -3%", progress::UpgradePercent{0}},
    {"upgrade progress without a percent sign is ignored", "fw upgrade 42", std::monostate{}},
    {"the first percent sign ends the number", "fw upgrade 7% of 100%", progress::UpgradePercent{7}},
    {"raw console text goes to the terminal as it is", std::string("fw_raw:OK\r\n\x01\xff", 13),
     progress::TerminalBytes{QByteArray("OK\r\n\x01\xff", 6)}},
    {"calibration tail likewise", "cal_tail: 12 34\n", progress::TerminalBytes{QByteArray(" 12 34\n")}},
    {"empty raw text", "fw_raw:", progress::TerminalBytes{QByteArray()}},
    {"new calibration format", "new cal detected", progress::CalibrationFormat{2, "    _refer     _real     \n"}},
    {"old calibration format", "old cal detected",
     progress::CalibrationFormat{1, "    _refer     _real     _err     _raw   _count \n"}},
    {"the calibration notices match whole texts only", "new cal detected!", std::monostate{}},
    {"sender statistics become a log line", "dbg tx stat: n=500 rate=100Hz",
     progress::InfoLogLine{QStringLiteral("dbg tx stat: n=500 rate=100Hz")}},
    {"anything else is ignored", "0;1;1", std::monostate{}},
    {"the prefix must start the text", " npp=3", std::monostate{}},
};

// EXPECT_TRUE lets the loop run every row, and SCOPED_TRACE names the failing row by its reason.
TEST(ProgressRouter, Table) {
  for (const RouteCase& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_TRUE(Same(progress::Route(c.text), c.expected));
  }
}

}  // namespace
