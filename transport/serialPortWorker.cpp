// Serial port worker.
#include "transport/serialPortWorker.h"

#include "services/log.h"

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

SerialPortWorker::SerialPortWorker(QObject* parent) : QObject(parent) {}

SerialPortWorker::~SerialPortWorker() { close(); }

bool SerialPortWorker::open(const SerialOpenParams& params) {
  // Any earlier port is closed and deleted first, and the previous error text is cleared, so
  // lastOpenError only describes this attempt.
  close();
  openError.clear();
  port = std::make_unique<QSerialPort>();
  port->setPortName(params.portName);
  if (!port->open(QIODevice::ReadWrite)) {
    // A permission error gets its own message because it names the usual fix; every other failure
    // passes the port's own error text through.
    openError = port->error() == QSerialPort::PermissionError
                    ? QStringLiteral(
                          "no permission to open serial port %1: add your user to the dialout group "
                          "(sudo usermod -aG dialout $USER), then log out and in again")
                          .arg(params.portName)
                    : QStringLiteral("%1: %2").arg(params.portName, port->errorString());
    Logger::error(QStringLiteral("SerialPortWorker: open failed"), "open");
    Logger::warning(openError, "open");
    // On failure the port object is destroyed, so isOpen is false and write refuses.
    port.reset();
    return false;
  }
  // Settings after open: they go straight to the line (and the parity is applied, not just stored).
  const bool configured = port->setBaudRate(params.baudRate, QSerialPort::AllDirections) &&
                          port->setDataBits(params.dataBits) && port->setParity(params.parity) &&
                          port->setStopBits(params.stopBits);
  // The setters stop at the first one that fails; the error text then comes from that call.
  if (!configured) {
    Logger::error(QStringLiteral("SerialPortWorker: open failed"), "open");
    openError = QStringLiteral("%1 cannot be configured: %2").arg(params.portName, port->errorString());
    Logger::warning(openError, "open");
    port->close();
    port.reset();
    return false;
  }
  // Signals are connected only after the port has opened and been configured, so no reads are
  // delivered to a port that has not been set up.
  connect(port.get(), &QSerialPort::readyRead, this, &SerialPortWorker::onReadyRead);
  connect(port.get(), &QSerialPort::errorOccurred, this, &SerialPortWorker::onErrorOccurred);
  return true;
}

bool SerialPortWorker::open(const QSerialPortInfo& info, int baudRate, QSerialPort::DataBits dataBits,
                            QSerialPort::StopBits stopBits) {
  SerialOpenParams params;
  // Uses the system location when there is one and falls back to the short name. Parity stays at
  // the SerialOpenParams default.
  params.portName = info.systemLocation().isEmpty() ? info.portName() : info.systemLocation();
  params.baudRate = baudRate;
  params.dataBits = dataBits;
  params.stopBits = stopBits;
  return open(params);
}

void SerialPortWorker::close() {
  if (!port) return;
  // Cuts all of the port's connections before closing, so no readyRead or error notification
  // reaches this worker during teardown.
  port->disconnect();
  port->close();
  port.reset();
}

bool SerialPortWorker::isOpen() const { return port && port->isOpen(); }

QSerialPort::Parity SerialPortWorker::parity() const { return port ? port->parity() : QSerialPort::NoParity; }

bool SerialPortWorker::write(QByteArray data) {
  if (!port || !port->isOpen()) {
    Logger::warning(QStringLiteral("SerialPortWorker: %1 bytes not written: no open port").arg(data.size()),
                    "write");
    return false;
  }
  // A partial write counts as a failure just like -1 does; the bytes that were accepted are not
  // taken back.
  if (port->write(data) != data.size()) {
    Logger::warning(QStringLiteral("SerialPortWorker: write failed: %1").arg(port->errorString()), "write");
    return false;
  }
  return true;
}

qint64 SerialPortWorker::bytesWaiting() const {
  if (!port || !port->isOpen()) return 0;
  // The count Qt has already buffered, to which the count the kernel still holds is added on Unix.
  qint64 waiting = port->bytesAvailable();
#ifdef Q_OS_UNIX
  int inKernel = 0;
  // FIONREAD on the native handle asks the driver how many received bytes it has not yet handed to
  // Qt. If the call fails, only Qt's count is returned.
  if (::ioctl(static_cast<int>(port->handle()), FIONREAD, &inKernel) == 0 && inKernel > 0) waiting += inKernel;
#endif
  return waiting;
}

void SerialPortWorker::onReadyRead() {
  // readAll empties Qt's buffer, so each byte is emitted exactly once, in arrival order.
  const QByteArray chunk = port->readAll();
  if (!chunk.isEmpty()) emit readyReadData(chunk);
}

void SerialPortWorker::onErrorOccurred(QSerialPort::SerialPortError error) {
  // NoError is ignored, so portError never carries it.
  if (error == QSerialPort::NoError) return;
  emit portError(error);
  if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError) {
    // The device went away (unplugged, or the other end of a pseudo-terminal closed). Qt keeps the port
    // open and would report the same error on every read notification: close it and wait for the owner.
    Logger::warning(QStringLiteral("SerialPortWorker: port lost: %1").arg(port->errorString()),
                    "onErrorOccurred");
    // Only the connections to this worker are removed. The port object stays allocated but closed,
    // so isOpen and bytesWaiting report no port until the next open or close.
    port->disconnect(this);
    port->close();
  }
}
