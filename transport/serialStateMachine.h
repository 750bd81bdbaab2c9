// SerialStateMachine: an open/close protocol for a serial port with a watchdog: a request moves to Opening or
// Closing and asks for the work by signal; the finish report or the watchdog settles the state. Not in use by
// the program; GUI thread (its timer runs on the thread it lives in).
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>

enum class SerialState : int { Closed = 0, Opening = 1, Open = 2, Closing = 3, Error = 4 };

class SerialStateMachine : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDefaultWatchdogMs = 5000;

  explicit SerialStateMachine(QObject* parent = nullptr, int watchdogMs = kDefaultWatchdogMs);
  SerialState currentState() const { return state.load(); }

 signals:
  void reqSerialPortOpen();
  void reqSerialPortClose();
  void throwAnError(SerialState State);

 public slots:
  void openRequested();
  void closeRequested();
  void openFinished(bool ok);
  void closeFinished(bool ok);

 private:
  void watchDog();

  std::atomic<SerialState> state{SerialState::Closed};
  QTimer* watchdog;
  SerialState expected = SerialState::Closed;
  int watchdogMs;
};
