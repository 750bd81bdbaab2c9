// "read_param": reads the drive's whole parameter record (version 32, 37 or 39) over the UART
// console. Run on the engine's worker thread; the result members are read after the finish callback.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/esc_inf.h"
#include "engine/task_base.h"

namespace jz::core {

class ReadParamTask : public TaskBase {
 public:
  explicit ReadParamTask(const TaskConfig& config);

  void Run() override;
  bool RunUart();
  // Decodes one whole reply frame into esc_inf and new_format; on a bad frame the task fails with
  // the reason and the record is left as it was.
  bool ParseReply(const std::vector<uint8_t>& frame);

  EscInf esc_inf;           // changes only when a well-formed reply arrived
  bool new_format = false;  // the last decoded record had version 39
};

}  // namespace jz::core
