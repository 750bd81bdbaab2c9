// Serial open/close state machine with a watchdog.
#include "transport/serialStateMachine.h"

SerialStateMachine::SerialStateMachine(QObject* parent, int watchdogMs)
    : QObject(parent), watchdog(new QTimer(this)), watchdogMs(watchdogMs) {
  // Registers the state under its name so throwAnError can be delivered through queued
  // connections.
  qRegisterMetaType<SerialState>("SerialState");
  watchdog->setSingleShot(true);
  connect(watchdog, &QTimer::timeout, this, &SerialStateMachine::watchDog);
}

void SerialStateMachine::openRequested() {
  const SerialState current = state.load();
  // An open is only accepted from Closed or Error. Any other state is reported and left unchanged,
  // with no request sent.
  if (current != SerialState::Closed && current != SerialState::Error) {
    emit throwAnError(current);
    return;
  }
  state = SerialState::Opening;
  // Records which request armed the watchdog, so a timeout knows which transition it was waiting
  // for.
  expected = SerialState::Open;
  emit reqSerialPortOpen();
  // Armed after the signal is emitted. If a direct connection finishes the open at once, the timer
  // still starts, but when it fires the state is no longer Opening, so nothing changes.
  watchdog->start(watchdogMs);
}

void SerialStateMachine::closeRequested() {
  const SerialState current = state.load();
  if (current != SerialState::Open && current != SerialState::Error) {
    emit throwAnError(current);
    return;
  }
  state = SerialState::Closing;
  expected = SerialState::Closed;
  emit reqSerialPortClose();
  watchdog->start(watchdogMs);
}

void SerialStateMachine::openFinished(bool ok) {
  watchdog->stop();
  // A finish report that arrives when no open is pending, for example after the watchdog has
  // already given up, leaves Error without raising a signal.
  if (state.load() != SerialState::Opening) {
    state = SerialState::Error;
  } else if (ok) {
    state = SerialState::Open;
  } else {
    state = SerialState::Error;
    emit throwAnError(SerialState::Error);
  }
}

void SerialStateMachine::closeFinished(bool ok) {
  watchdog->stop();
  // A close failure or an unexpected report goes to Error without raising a signal, unlike a
  // failed open.
  state = state.load() == SerialState::Closing && ok ? SerialState::Closed : SerialState::Error;
}

void SerialStateMachine::watchDog() {
  const SerialState current = state.load();
  if (expected == SerialState::Open && current == SerialState::Opening) {
    emit throwAnError(SerialState::Opening);
    state = SerialState::Error;
  } else if (expected == SerialState::Closed && current == SerialState::Closing) {
    emit throwAnError(SerialState::Closing);
    state = SerialState::Error;
  }
}
