// "data_list_uart" and "data_list_can": send a list of user-prepared items row by row, each row its
// repeat count of times with a pause after every send, the whole list a number of turns or until
// stopped, reporting before every send which turn and row is active ("t;r;1", and "t;r;0" halfway
// through the pauses of a row sent more than once).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/io_interface.h"
#include "engine/task_base.h"

namespace jz::core {

// One UART row.
struct DataListCommand {
  std::string text;         // UTF-8
  bool ascii = true;        // true: the text's bytes; false: hexadecimal byte tokens
  int32_t intervalMs = 0;   // wait after each send; 0 or less skips the row
  int32_t repeatCount = 1;  // sends per turn; 0 or less skips the row
};

// One CAN row: the packet goes out as it is described (kind, flags, channel).
struct CanQueueItem {
  CanTxPacket frame;
  int32_t intervalMs = 0;
  int32_t repeatCount = 1;
};

class DataListUartTask : public TaskBase {
 public:
  explicit DataListUartTask(const TaskConfig& config);

  // For the next run; called while the task is not running. loops < 0: until stopped.
  void SetCommands(std::vector<DataListCommand> list, int loops);
  void Run() override;

  bool SendAscii(const std::string& text);
  // Whitespace-separated tokens, each one byte: one or two hexadecimal digits, with or without
  // "0x". Any other token fails the row with "invalid hex token: " + the token; nothing is sent.
  bool SendHex(const std::string& text);
  void WaitIntervalMs(int ms);

  const std::vector<DataListCommand>& commands() const { return list_; }
  int loops() const { return loops_; }

 private:
  std::vector<DataListCommand> list_;
  int32_t loops_ = 1;
};

class DataListCanTask : public TaskBase {
 public:
  explicit DataListCanTask(const TaskConfig& config);

  void SetCommands(std::vector<CanQueueItem> list, int loops);
  void Run() override;
  void WaitIntervalMs(int ms);

  const std::vector<CanQueueItem>& commands() const { return list_; }
  int loops() const { return loops_; }

 private:
  std::vector<CanQueueItem> list_;
  int32_t loops_ = 1;
};

// Parses the hexadecimal text of a UART row: the bytes, or the first invalid token in *bad.
bool ParseHexTokens(const std::string& text, std::vector<uint8_t>* bytes, std::string* bad);

}  // namespace jz::core
