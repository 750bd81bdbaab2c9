// "data_list_uart" / "data_list_can": the turn-and-row loop both share, and the two ways of sending.
#include "tasks/data_list_tasks.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "tasks/interval_wait.h"

namespace jz::core {

namespace {

// Sends user-prepared lists, UART text or hex rows and CAN packets, through the one loop RunTurns.
// Each task passes it three callbacks: one giving a row's interval and repeat count, one sending a
// row, and one pausing. RunTurns walks turns and rows, checks the stop flag before every send,
// reports "turn;row;flag" progress, and ends a run with success, failure or cancellation. UART hex
// rows are parsed with ParseHexTokens, and the whole row is rejected before sending if any token
// is invalid.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<uint8_t> HexByte(const std::string& token) {
  std::string_view digits(token);
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.remove_prefix(2);
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    // At most two digits are accepted, so the value is at most 255 and the cast keeps it whole.
    value = value * 16 + digit;
  }
  return static_cast<uint8_t>(value);
}

std::string RowText(int turn, size_t row, bool sending) {
  // For example, turn 2, row 5, sending gives "2;5;1".
  return std::to_string(turn) + ";" + std::to_string(row) + (sending ? ";1" : ";0");
}

// What a row carries for the shared loop.
struct RowPlan {
  int32_t interval = 0;
  int32_t repeat = 0;
};

// The loop of both tasks. `send(row)` sends row `row` once and returns false after failing the run.
// A turn in which no row was sent ends the run with success: an endless run over a list with nothing
// to send would otherwise never look at its stop flag.
void RunTurns(TaskBase& task, int loops, size_t rows, const std::function<RowPlan(size_t)>& plan,
              const std::function<bool(size_t)>& send, const std::function<void(int)>& wait) {
  if (task.io() == nullptr) {
    task.SetFailed("io not bound");
    return;
  }
  // Zero turns succeed at once without sending; a negative count loops until stopped or until a
  // turn sends nothing.
  if (loops == 0) {
    task.SetSucceeded();
    return;
  }
  for (int turn = 0; loops < 0 || turn < loops; ++turn) {
    bool sent_any = false;
    for (size_t row = 0; row < rows; ++row) {
      if (task.IsStopRequested()) {
        task.SetCancelled("stop requested");
        return;
      }
      const RowPlan p = plan(row);
      // Such rows are skipped and do not count toward sent_any.
      if (p.interval <= 0 || p.repeat <= 0) continue;
      // With interval 7 and repeat 3, half is 3: wait 3, report "t;r;0", then wait 4. With
      // interval 1, half is raised to 1 and the second wait is 0.
      const int half = p.repeat == 1 ? 0 : std::max(1, p.interval / 2);
      for (int32_t n = 0; n < p.repeat; ++n) {
        if (task.IsStopRequested()) {
          task.SetCancelled("stop requested");
          return;
        }
        task.NotifyProgress(RowText(turn, row, true));
        // The send callback has already set the failure state, so the run just returns.
        if (!send(row)) return;
        sent_any = true;
        if (p.repeat == 1) {
          wait(p.interval);
        } else {
          wait(half);
          task.NotifyProgress(RowText(turn, row, false));
          wait(p.interval - half);
        }
      }
    }
    if (!sent_any) break;
  }
  task.SetSucceeded();
}

}  // namespace

bool ParseHexTokens(const std::string& text, std::vector<uint8_t>* bytes, std::string* bad) {
  std::istringstream tokens(text);
  std::string token;
  // On a bad token, *bytes holds the bytes parsed before it; empty or blank text gives no bytes
  // and true.
  bytes->clear();
  while (tokens >> token) {
    const auto byte = HexByte(token);
    if (!byte) {
      *bad = token;
      return false;
    }
    bytes->push_back(*byte);
  }
  return true;
}

DataListUartTask::DataListUartTask(const TaskConfig& config) : TaskBase(config) {}

void DataListUartTask::SetCommands(std::vector<DataListCommand> list, int loops) {
  list_ = std::move(list);
  loops_ = loops;
}

bool DataListUartTask::SendAscii(const std::string& text) {
  IoInterface* io = this->io();
  if (io == nullptr) {
    SetFailed("io not bound");
    return false;
  }
  // The text's bytes go out as stored, without any terminator.
  io->SendUart(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return true;
}

bool DataListUartTask::SendHex(const std::string& text) {
  IoInterface* io = this->io();
  if (io == nullptr) {
    SetFailed("io not bound");
    return false;
  }
  std::vector<uint8_t> bytes;
  std::string bad;
  if (!ParseHexTokens(text, &bytes, &bad)) {
    SetFailed("invalid hex token: " + bad);
    return false;
  }
  io->SendUart(bytes.data(), bytes.size());
  return true;
}

void DataListUartTask::WaitIntervalMs(int ms) { WaitIntervalSteps(*this, ms); }

void DataListUartTask::Run() {
  RunTurns(
      *this, loops_, list_.size(),
      [this](size_t row) {
        return RowPlan{list_[row].intervalMs, list_[row].repeatCount};
      },
      [this](size_t row) { return list_[row].ascii ? SendAscii(list_[row].text) : SendHex(list_[row].text); },
      [this](int ms) { WaitIntervalMs(ms); });
}

DataListCanTask::DataListCanTask(const TaskConfig& config) : TaskBase(config) {}

void DataListCanTask::SetCommands(std::vector<CanQueueItem> list, int loops) {
  list_ = std::move(list);
  loops_ = loops;
}

void DataListCanTask::WaitIntervalMs(int ms) { WaitIntervalSteps(*this, ms); }

void DataListCanTask::Run() {
  RunTurns(
      *this, loops_, list_.size(),
      [this](size_t row) {
        return RowPlan{list_[row].intervalMs, list_[row].repeatCount};
      },
      [this](size_t row) {
        // RunTurns has already checked io() before any row is sent; the packet goes out as
        // described, and this send always reports success.
        io()->SendCan(list_[row].frame);
        return true;
      },
      [this](int ms) { WaitIntervalMs(ms); });
}

}  // namespace jz::core
