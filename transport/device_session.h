// DeviceSession: the slow side of connecting a device, off the GUI thread. It opens and closes the
// device handler, runs the USB adapter's 10 ms heartbeat and starts and stops its readers, asks the
// adapter for its bit timing, version and boot state, and writes to the console. Jobs run one at a time
// in the order they were asked for; each result comes back to the owner's thread.
// Threads: public methods on the owner's thread (the GUI thread); jobs, the heartbeat's lifetime and the
// handlers' open and close on the session's own thread; `done` callbacks on the owner's thread, never
// after the session is gone.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transport/raii_thread.h"

class DeviceHandler;

// The adapter operations a session uses; the driver's functions by default, fakes in a test.
struct AdapterOps {
  std::function<int()> heartbeat;
  std::function<void()> startReceive;
  std::function<void()> stopReceive;
  std::function<std::vector<uint8_t>(uint8_t channel, std::string& message)> readBitTiming;
  std::function<uint8_t(std::vector<uint8_t>& version, std::string& message)> readVersion;
  std::function<bool()> isBoot;

  static AdapterOps Driver();
};

struct BitTimingRead {
  std::vector<uint8_t> reply;  // as the adapter sent it; empty without a reply
  std::string message;         // the driver's report when there was no reply
  bool skippedInBoot = false;  // the adapter is in its boot loader: nothing was asked
};

struct VersionRead {
  uint8_t code = 0;  // the command's result code (fdcan_protocol::kCmdOk, kCmdNotSupported, ...)
  std::vector<uint8_t> text;
  std::string message;
};

struct OpenOutcome {
  bool opened = false;
  bool adapterConnected = false;           // the USB adapter is connected after the open
  bool adapterRunning = false;             // heartbeat and readers run (a CAN-FD adapter; not gs_usb)
  std::optional<BitTimingRead> bitTiming;  // read when the adapter runs
  std::optional<VersionRead> version;      // read when the adapter is connected and gave no bit timing
  QString error;                           // the handler's reason for a failed open, when it had one
};

class DeviceSession : public QObject {
  Q_OBJECT

 public:
  static constexpr uint32_t kHeartbeatPeriodMs = 10;

  explicit DeviceSession(AdapterOps ops = AdapterOps::Driver(), QObject* parent = nullptr);
  // Waits for a running job, drops the queued ones (their callbacks never run) and stops the heartbeat.
  ~DeviceSession() override;

  // Opens the handler's device; with a CAN-FD adapter also starts heartbeat and readers and reads the
  // bit timing of `channel`, and the version when that gave nothing. A failed open closes the handler.
  void open(DeviceHandler* handler, uint8_t channel, std::function<void(OpenOutcome)> done);
  // Stops heartbeat and readers, then closes the handler's device. A failed close starts them again.
  // `handlerLost`: the device was lost and closed already; only heartbeat and readers stop.
  void close(DeviceHandler* handler, bool handlerLost, std::function<void(bool closed)> done);
  // The device went away: stops heartbeat and readers, closes the adapter while it is still connected and
  // the serial port. A null handler closes nothing but heartbeat and readers.
  void closeLost(DeviceHandler* handler, std::function<void()> done);
  // Reads the adapter's bit timing; with `unlessBoot` not while the adapter is in its boot loader.
  void readBitTiming(uint8_t channel, bool unlessBoot, std::function<void(BitTimingRead)> done);
  // A job with no result, in order with the others (console writes, for one).
  void post(std::function<void()> job);
  // Deletes a handler on the session's thread once the jobs asked for before have run.
  void retire(std::unique_ptr<DeviceHandler> handler);

  // An open or close is queued or running.
  bool busy() const { return connectionJobs_ > 0; }
  // Whether the heartbeat runs; asked of the session's thread, so it waits for the jobs before it.
  // For tests only.
  bool heartbeatRunningForTest();

 private:
  template <typename Result>
  void run(std::function<Result()> job, std::function<void(Result)> done);
  void startAdapter();
  void stopAdapter();

  AdapterOps ops_;
  int connectionJobs_ = 0;                                  // owner's thread only
  std::unique_ptr<fdcan_protocol::raii_thread> heartbeat_;  // session thread only
  std::mutex retiredMutex_;
  std::vector<std::unique_ptr<DeviceHandler>> retired_;  // waiting for their deletion on the session thread
  QThread thread_;
  QObject* worker_ = nullptr;  // lives on thread_; jobs are queued to it
};
