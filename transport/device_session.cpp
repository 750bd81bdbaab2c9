// DeviceSession: device open and close, the adapter's heartbeat, readers and commands on a thread of their
// own.
#include "transport/device_session.h"

#include <QMetaObject>

#include "transport/adapter_bit_timing.h"
#include "transport/devicemanager.h"
#include "transport/fdcan_protocol_format.h"

// Binds each operation to the fdcan_protocol driver call of the same role. The lambdas capture
// nothing, so the ops hold no state, and a test can replace any single one of them with a fake.
AdapterOps AdapterOps::Driver() {
  AdapterOps ops;
  ops.heartbeat = [] { return fdcan_protocol::USB_CMD_HEART(); };
  ops.startReceive = [] { fdcan_protocol::start_receive(); };
  ops.stopReceive = [] { fdcan_protocol::stop_receive(); };
  ops.readBitTiming = [](uint8_t channel, std::string& message) {
    return fdcan_protocol::USB_CMD_GetBaudRate(channel, message);
  };
  ops.readVersion = [](std::vector<uint8_t>& version, std::string& message) {
    return fdcan_protocol::USB_CMD_ReadVersion(version, message);
  };
  ops.isBoot = [] { return fdcan_protocol::CheckIsBoot(); };
  return ops;
}

// worker_ is created without a parent so that it can be moved to thread_. The finished connection
// deletes it on that thread once its loop ends. start() comes last, so the move is done before the
// thread runs any event.
DeviceSession::DeviceSession(AdapterOps ops, QObject* parent)
    : QObject(parent), ops_(std::move(ops)), worker_(new QObject) {
  thread_.setObjectName(QStringLiteral("device session"));
  worker_->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
  thread_.start();
}

// quit() ends the loop only after the job it is running, and wait() blocks until then. Resetting
// heartbeat_ and clearing retired_ below therefore races with no session-thread code.
DeviceSession::~DeviceSession() {
  thread_.quit();
  thread_.wait();
  heartbeat_.reset();  // the session thread is gone: nothing else can touch it now
  retired_.clear();    // handlers whose deletion was still queued
}

template <typename Result>
void DeviceSession::run(std::function<Result()> job, std::function<void(Result)> done) {
  QMetaObject::invokeMethod(
      worker_,
      [this, job = std::move(job), done = std::move(done)]() mutable {
        Result result = job();
        // Posted to the session object: should it be destroyed meanwhile, the event goes with it. The
        // destructor waits for this job before the object goes, so `this` is still valid here.
        QMetaObject::invokeMethod(
            this, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

void DeviceSession::startAdapter() {
  heartbeat_ = std::make_unique<fdcan_protocol::raii_thread>(ops_.heartbeat, kHeartbeatPeriodMs);
  ops_.startReceive();
}

void DeviceSession::stopAdapter() {
  heartbeat_.reset();
  ops_.stopReceive();
}

// connectionJobs_ rises here and falls in the done wrapper, both on the owner's thread. busy()
// therefore covers an open from this call until its callback has run.
void DeviceSession::open(DeviceHandler* handler, uint8_t channel, std::function<void(OpenOutcome)> done) {
  ++connectionJobs_;
  run<OpenOutcome>(
      [this, handler, channel] {
        OpenOutcome outcome;
        // A null handler counts as a failed open, with no error text and nothing to close.
        outcome.opened = handler != nullptr && handler->OpenDevice();
        if (!outcome.opened) {
          if (handler != nullptr) {
            outcome.error = handler->lastError();
            // Closing after a failed open undoes a half-finished one. For a type that opens libusb
            // and then the serial port, libusb may be open although the serial port is not.
            handler->CloseDevice();
          }
          return outcome;
        }
        outcome.adapterConnected = handler->IsLibusbOpen();
        if (!outcome.adapterConnected) return outcome;
        // A gs_usb adapter gets no heartbeat, no readers and no bit timing read; it goes straight
        // to the version read.
        if (!handler->IsGSUSB()) {
          startAdapter();
          outcome.adapterRunning = true;
          BitTimingRead read;
          read.reply = ops_.readBitTiming(channel, read.message);
          const bool timing = adapter_timing::DecodeReply(read.reply).has_value();
          outcome.bitTiming = std::move(read);
          // A reply that DecodeReply accepts ends the open with version unset. An empty or
          // undecodable reply falls through, so both bitTiming and version come back.
          if (timing) return outcome;
        }
        VersionRead version;
        version.code = ops_.readVersion(version.text, version.message);
        outcome.version = std::move(version);
        return outcome;
      },
      [this, done = std::move(done)](OpenOutcome outcome) {
        --connectionJobs_;
        done(std::move(outcome));
      });
}

void DeviceSession::close(DeviceHandler* handler, bool handlerLost, std::function<void(bool)> done) {
  ++connectionJobs_;
  run<bool>(
      [this, handler, handlerLost] {
        // Taken before stopAdapter resets heartbeat_, so a failed close restarts heartbeat and
        // readers only if they ran before.
        const bool wasRunning = heartbeat_ != nullptr;
        stopAdapter();
        // A lost or missing handler counts as closed as soon as heartbeat and readers have
        // stopped.
        if (handlerLost || handler == nullptr) return true;
        if (handler->CloseDevice()) return true;
        // The adapter stays open: keep it alive and listening, so that the next press retries the close.
        if (wasRunning) startAdapter();
        return false;
      },
      [this, done = std::move(done)](bool closed) {
        --connectionJobs_;
        done(closed);
      });
}

// Unlike open and close, this leaves connectionJobs_ alone, so busy() does not report it.
void DeviceSession::closeLost(DeviceHandler* handler, std::function<void()> done) {
  run<bool>(
      [this, handler] {
        stopAdapter();
        if (handler == nullptr) return true;
        // CloseLibusb is called only while the driver reports a connection. The serial port is
        // closed either way, and the result is always true.
        if (handler->IsLibusbOpen()) handler->CloseLibusb();
        handler->CloseSerialPort();
        return true;
      },
      [done = std::move(done)](bool) { done(); });
}

void DeviceSession::readBitTiming(uint8_t channel, bool unlessBoot, std::function<void(BitTimingRead)> done) {
  run<BitTimingRead>(
      [this, channel, unlessBoot] {
        BitTimingRead read;
        // isBoot is asked only when unlessBoot is set. A boot-loader adapter is then sent no
        // command, and reply stays empty.
        if (unlessBoot && ops_.isBoot()) {
          read.skippedInBoot = true;
          return read;
        }
        read.reply = ops_.readBitTiming(channel, read.message);
        return read;
      },
      std::move(done));
}

void DeviceSession::post(std::function<void()> job) {
  QMetaObject::invokeMethod(worker_, std::move(job), Qt::QueuedConnection);
}

void DeviceSession::retire(std::unique_ptr<DeviceHandler> handler) {
  if (!handler) return;
  DeviceHandler* raw = handler.get();
  {
    std::lock_guard<std::mutex> lock(retiredMutex_);
    retired_.push_back(std::move(handler));
  }
  post([this, raw] {
    // dying is declared before the lock, so it is destroyed after the lock is released. The
    // handler's destructor therefore runs on the session thread without retiredMutex_ held.
    std::unique_ptr<DeviceHandler> dying;
    std::lock_guard<std::mutex> lock(retiredMutex_);
    for (auto it = retired_.begin(); it != retired_.end(); ++it) {
      if (it->get() != raw) continue;
      dying = std::move(*it);
      retired_.erase(it);
      break;
    }
  });
}

bool DeviceSession::heartbeatRunningForTest() {
  bool running = false;
  // A blocking queued call waits for the session thread to answer. Called from that thread itself,
  // it would never return.
  QMetaObject::invokeMethod(
      worker_, [this, &running] { running = heartbeat_ != nullptr; }, Qt::BlockingQueuedConnection);
  return running;
}
