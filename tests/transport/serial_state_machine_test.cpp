// Tests of the serial open/close state machine.
#include "transport/serialStateMachine.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// Drives the machine by hand. Each allowed request emits its request signal once. A request the
// current state forbids emits throwAnError and leaves the state as it was.
TEST(SerialStateMachine, OpensAndClosesThroughItsRequests) {
  SerialStateMachine machine;
  QSignalSpy open_requests(&machine, &SerialStateMachine::reqSerialPortOpen);
  QSignalSpy close_requests(&machine, &SerialStateMachine::reqSerialPortClose);
  QSignalSpy errors(&machine, &SerialStateMachine::throwAnError);
  machine.openRequested();
  EXPECT_EQ(machine.currentState(), SerialState::Opening);
  EXPECT_EQ(open_requests.count(), 1);
  machine.openRequested();  // already opening
  EXPECT_EQ(errors.count(), 1);
  machine.openFinished(true);
  EXPECT_EQ(machine.currentState(), SerialState::Open);
  machine.closeRequested();
  EXPECT_EQ(close_requests.count(), 1);
  machine.closeFinished(true);
  EXPECT_EQ(machine.currentState(), SerialState::Closed);
  machine.closeRequested();  // closing a closed port is an error report, nothing else
  EXPECT_EQ(errors.count(), 2);
  EXPECT_EQ(machine.currentState(), SerialState::Closed);
}

TEST(SerialStateMachine, FailedOpenAndLateReportsEndInError) {
  SerialStateMachine machine;
  QSignalSpy errors(&machine, &SerialStateMachine::throwAnError);
  machine.openRequested();
  // openFinished(false) moves Opening to Error and emits exactly one error.
  machine.openFinished(false);
  EXPECT_EQ(machine.currentState(), SerialState::Error);
  EXPECT_EQ(errors.count(), 1);
  machine.openFinished(true);  // a report without a request
  EXPECT_EQ(machine.currentState(), SerialState::Error);
  machine.openRequested();  // from Error a new open is allowed
  EXPECT_EQ(machine.currentState(), SerialState::Opening);
}

TEST(SerialStateMachine, WatchdogEndsAnUnansweredOpen) {
  // The second argument gives the watchdog a short time, 20, so it fires well inside the 2000 ms
  // wait below when openFinished never comes.
  SerialStateMachine machine(nullptr, 20);
  QSignalSpy errors(&machine, &SerialStateMachine::throwAnError);
  machine.openRequested();
  ASSERT_TRUE(errors.wait(2000));
  // The error carries the state the open was stuck in, Opening, while the machine itself has moved
  // on to Error.
  EXPECT_EQ(errors.at(0).at(0).value<SerialState>(), SerialState::Opening);
  EXPECT_EQ(machine.currentState(), SerialState::Error);
}

}  // namespace
