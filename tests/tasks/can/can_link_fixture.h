// A parameterised test fixture over both CAN links: the stack of can_link_stack.h on a fresh engine,
// with the emulated USB adapter opened through the real driver for the USB link.
#pragma once

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tests/tasks/can/can_link_stack.h"
#include "tests/transport/usb/usb_fixture.h"

namespace jz::core::can_test {

inline std::string LinkName(const ::testing::TestParamInfo<Link>& info) {
  return info.param == Link::kSerialAdapter ? "SerialCanAdapter" : "UsbAdapter";
}

class CanLinkTest : public usb_test::UsbAdapterTest, public ::testing::WithParamInterface<Link> {
 protected:
  void SetUp() override {
    if (QCoreApplication::instance() == nullptr) app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    usb_test::EmulatedAdapter* adapter = nullptr;
    if (GetParam() == Link::kUsbAdapter) adapter = &AddAndOpen(usb_test::TolvexOptions());
    stack_ = std::make_unique<CanLinkStack>(GetParam(), adapter);
    ASSERT_TRUE(stack_->ok()) << stack_->error();
    bus = stack_->bus.get();
    engine = &stack_->engine;
  }

  void TearDown() override {
    stack_.reset();
    UsbAdapterTest::TearDown();
    app_.reset();
  }

  void Address(uint32_t can_id, uint32_t master_id) { stack_->Address(can_id, master_id); }
  template <typename Task>
  Task& task(const std::string& id) {
    return stack_->task<Task>(id);
  }
  std::vector<sim::BusFrame> Requests() const { return stack_->Requests(); }

  task_test::RunResult Run(const std::string& id, const std::function<void()>& on_start = {}) {
    return task_test::RunTask(*engine, id, std::chrono::milliseconds(5000), on_start);
  }

 public:  // case tables of the tests reach them through the fixture
  sim::SimulatedCanBus* bus = nullptr;
  TaskManager* engine = nullptr;

 private:
  int argc_ = 1;
  char arg0_[16] = "can_task_test";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
  std::unique_ptr<CanLinkStack> stack_;
};

}  // namespace jz::core::can_test
