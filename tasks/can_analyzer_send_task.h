// "can_analyzer_send": the CAN page's sender. Repeats one frame a number of times or until stopped,
// at an interval in milliseconds, optionally stepping the identifier (with a wrap) and writing the
// running frame counter into the leading data bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/io_interface.h"
#include "engine/task_base.h"

namespace jz::core {

class CanAnalyzerSendTask : public TaskBase {
 public:
  static CanTxPacket DefaultFrame() {
    CanTxPacket frame;
    frame.id = 0x7FF;
    frame.id_step = 1;
    return frame;
  }

  // What a run sends; the run works on a copy taken at its start.
  struct Settings {
    // Classic, standard identifier 0x7FF, no data, command 0; the adapter's first repeat field 1.
    CanTxPacket frame = DefaultFrame();
    int32_t intervalMs = 1;
    int32_t count = 1;  // 0: none; negative: until stopped
    bool idIncrement = false;
    uint32_t idStep = 1;
    uint32_t idWrap = 0;  // not 0: identifiers modulo wrap + 1
    bool dataIncrement = false;
    int32_t counterBytes = 0;
  };

  explicit CanAnalyzerSendTask(const TaskConfig& config);

  // The setters may be called from any thread, also while a run sends: that run keeps its copy.
  void SetFrame(CanTxPacket frame, int intervalMs, int count);
  void SetIdInc(bool on, uint32_t step, uint32_t wrap);
  void SetDataInc(bool on, int bytes);
  Settings settings() const;

  // The frame number n of a run with the current settings.
  CanTxPacket BuildSendPacket(uint64_t n) const;
  static CanTxPacket BuildSendPacket(const Settings& settings, uint64_t n);

  void WaitIntervalMs(int ms);
  void Run() override;

  // Frames sent in the current run (64 bits: an endless run at 1 ms outlives 32).
  uint64_t frame_counter() const { return frame_counter_.load(); }

 private:
  mutable std::mutex settings_mutex_;
  Settings settings_;
  std::atomic<uint64_t> frame_counter_{0};
};

}  // namespace jz::core
