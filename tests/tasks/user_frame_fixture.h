// The user-frame senders on a fresh engine with every registered task and a recording transmit
// interface that also keeps each CAN packet whole (kind, flags, channel), for the byte-level tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/task_manager.h"
#include "tasks/task_registry.h"
#include "tests/support/recording_io.h"
#include "tests/tasks/task_run.h"

namespace jz::core::user_frame_test {

// Records each CAN packet whole, with its kind, flags and channel, before passing it on to the
// base recorder, so a test can compare complete packets and not only the bytes the base keeps.
class PacketRecordingIo : public test::RecordingIo {
 public:
  // The copy into packets_ must come before the move into the base call, because after the move
  // the local packet can no longer be read.
  void SendCan(CanTxPacket packet) override {
    {
      std::lock_guard lock(mutex_);
      packets_.push_back(packet);
    }
    test::RecordingIo::SendCan(std::move(packet));
  }
  using test::RecordingIo::SendCan;

  // Returns a copy taken under the lock, so a test can read it while a task thread is still
  // sending.
  std::vector<CanTxPacket> packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<CanTxPacket> packets_;
};

class UserFrameTest : public ::testing::Test {
 protected:
  // Each registered task is bound to io here, so every task found by its id sends through this
  // recorder.
  void SetUp() override { RegisterAllTasks(engine, &io); }
  // Stopping every task and waiting until no thread is active ends each run before the members go
  // away.
  void TearDown() override {
    engine.StopAll();
    task_test::WaitFor([&] { return engine.active_threads() == 0; });
  }

  // The id must name a task registered with this exact type, because the cast result is
  // dereferenced without a check.
  template <typename Task>
  Task& task(const std::string& id) {
    return *std::dynamic_pointer_cast<Task>(engine.GetTask(id));
  }

  task_test::RunResult Run(const std::string& id, const std::function<void()>& on_start = {},
                           std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    return task_test::RunTask(engine, id, limit, on_start);
  }

  // Keeps only the payload bytes of each recorded send, in the order they were sent.
  std::vector<std::vector<uint8_t>> SentData() const {
    std::vector<std::vector<uint8_t>> data;
    for (const auto& send : io.sends()) data.push_back(send.data);
    return data;
  }

  // Declared before engine, so engine and its tasks are destroyed first and never outlive the
  // interface they send through.
  PacketRecordingIo io;
  TaskManager engine;
};

inline void ExpectStopped(const task_test::RunResult& run) {
  EXPECT_FALSE(run.outcome.success);
  EXPECT_EQ(run.outcome.final_state, TaskState::Cancelled);
  EXPECT_EQ(run.outcome.message, "stop requested");
}

inline void ExpectFailed(const task_test::RunResult& run, const std::string& message) {
  EXPECT_FALSE(run.outcome.success);
  EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
  EXPECT_EQ(run.outcome.message, message);
}

// Builds the packet a sender is expected to produce: command and id_step are 1, and the increment
// and stop fields keep the values a default-built CanTxPacket has.
inline CanTxPacket Packet(uint32_t id, std::vector<uint8_t> data, uint8_t kind = 0, uint8_t remote = 0,
                          uint8_t extended = 0, uint8_t channel = 0) {
  CanTxPacket packet;
  packet.id = id;
  packet.kind = kind;
  packet.remote = remote;
  packet.extended = extended;
  packet.data = std::move(data);
  packet.command = 1;
  packet.id_step = 1;
  packet.channel = channel;
  return packet;
}

// Compares eleven fields, including the increment and stop fields that Packet leaves at their
// defaults, so a sender that sets any of them gives a mismatch.
inline bool SamePacket(const CanTxPacket& a, const CanTxPacket& b) {
  return a.id == b.id && a.kind == b.kind && a.remote == b.remote && a.extended == b.extended &&
         a.data == b.data && a.id_increment == b.id_increment && a.data_increment == b.data_increment &&
         a.command == b.command && a.id_step == b.id_step && a.id_stop == b.id_stop && a.channel == b.channel;
}

}  // namespace jz::core::user_frame_test
