// "write_param": sends a whole parameter record to the drive over the UART console and waits for
// its verdict. The page or the sync flow sets esc_inf before a start, never while the task runs.
#pragma once

#include "engine/esc_inf.h"
#include "engine/task_base.h"

namespace jz::core {

class WriteParamTask : public TaskBase {
 public:
  WriteParamTask(const TaskConfig& config, const EscInf& record);

  void Run() override;
  bool RunUart();

  EscInf esc_inf;        // the record to write; the run does not change it
  bool written = false;  // this run's record was accepted by the drive
};

}  // namespace jz::core
