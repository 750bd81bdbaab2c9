// The drive's feedback over the emulated USB adapter (real libusb under umockdev): its records go through the
// driver's readers and message centre and the window's subscriber into the decoder, the plots and the labels;
// the adapter's echoes of sent frames are not feedback.
#include <atomic>

#include "tests/app/debug_feedback/debug_feedback_fixture.h"
#include "tests/tasks/can/can_link_stack.h"
#include "tests/transport/usb/usb_fixture.h"

namespace debug_feedback_test {
namespace {

using jz::core::can_test::ReceiveRecordOf;

constexpr uint8_t kReceivedEndpoint = 0x81;
constexpr uint8_t kEchoEndpoint = 0x83;

class UsbFeedbackTest : public FeedbackWindowTest {
 protected:
  void SetUp() override {
    usb.Add();
    adapter = usb.adapter;
    FeedbackWindowTest::SetUp();
    usb.Open();
    usb_test::EmulatedAdapter* in = adapter;
    bus.SetSink([in](const jz::sim::CanFrame& frame) { in->PushIn(kReceivedEndpoint, ReceiveRecordOf(frame)); });
  }

  void TearDown() override {
    bus.SetSink({});
    bus.WaitIdle();
    usb.Close();
    FeedbackWindowTest::TearDown();
    usb.Release();
  }

  usb_test::DirectlyOpenedAdapter usb;
  usb_test::EmulatedAdapter* adapter = nullptr;
};

TEST_F(UsbFeedbackTest, PushedFeedbackReachesThePlotsAndTheStateBox) {
  feedback->SetScript([](uint64_t n) {
    jz::sim::MotorFeedback f;
    f.position = static_cast<float>(n % 100) / 10.0f;
    f.velocity = -4.0f;
    f.torque = 0.75f;
    f.state = 10;
    f.driver_temp = 60;
    f.motor_temp = 70;
    return f;
  });
  SetDebugActive(true);
  const uint64_t rxBefore = access->rxCount();
  jz::sim::FeedbackPusher pusher(bus, *feedback, drive->identity());
  pusher.Start(1000);
  QTRY_VERIFY_WITH_TIMEOUT(Points(ui->Velocity, "Velocity").size() >= 300, kWaitMs);
  pusher.Stop();
  EXPECT_EQ(ui->motorStateLabel->text(), QStringLiteral("电机过流错误"));
  EXPECT_EQ(ui->motorTempLabel->text(), QStringLiteral("70 ℃"));
  EXPECT_EQ(ui->driverTempLabel->text(), QStringLiteral("60 ℃"));
  EXPECT_NEAR(Points(ui->Velocity, "Velocity").last().y(), -4.0, 0.01);
  EXPECT_NEAR(ui->TorLegendValueLabel->text().toDouble(), 0.75, 0.005);

  // An echo of a frame the adapter sent on the master id is no feedback.
  bus.WaitIdle();
  ASSERT_TRUE(adapter->WaitInDrained(kReceivedEndpoint, std::chrono::milliseconds(kWaitMs)));
  QTRY_VERIFY(Queued() == 0);
  // Records still between the adapter's reader and the window land first: every pushed frame becomes one
  // point of each curve (the window takes USB records in slices and feeds the plots over several turns).
  QTRY_VERIFY_WITH_TIMEOUT(access->rxCount() == rxBefore + pusher.pushed() &&
                               Points(ui->Velocity, "Velocity").size() == static_cast<qsizetype>(pusher.pushed()),
                           kWaitMs);
  const qsizetype drawn = Points(ui->Velocity, "Velocity").size();
  usb_test::Bytes echo = ReceiveRecordOf({kMasterId, jz::sim::FeedbackFrameData(kCanId, {}), false});
  echo[13] |= 0x02 | 0x08;  // an echo, sent
  adapter->PushIn(kEchoEndpoint, echo);
  QTest::qWait(200);
  EXPECT_EQ(Queued(), 0u);
  EXPECT_EQ(Points(ui->Velocity, "Velocity").size(), drawn);
  EXPECT_EQ(ui->motorStateLabel->text(), QStringLiteral("电机过流错误"));
}

}  // namespace
}  // namespace debug_feedback_test
