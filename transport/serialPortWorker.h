// SerialPortWorker: owns the QSerialPort on the serial worker thread; open, close and write run there (the
// port object calls them as blocking queued calls) and every chunk read is handed on at once as a signal.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QString>
#include <memory>

// Everything an open needs; the port is named by its system location (a /dev path) or its name.
struct SerialOpenParams {
  QString portName;
  int baudRate = 921600;
  QSerialPort::DataBits dataBits = QSerialPort::Data8;
  QSerialPort::Parity parity = QSerialPort::NoParity;
  QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

class SerialPortWorker : public QObject {
  Q_OBJECT

 public:
  explicit SerialPortWorker(QObject* parent = nullptr);
  ~SerialPortWorker() override;

  // Worker thread. Replaces any earlier port; false (logged) when the port cannot be opened or configured.
  bool open(const SerialOpenParams& params);
  // The same for a system port, without parity.
  bool open(const QSerialPortInfo& info, int baudRate, QSerialPort::DataBits dataBits,
            QSerialPort::StopBits stopBits);
  // Worker thread. Closes and deletes the port, if any.
  void close();
  bool isOpen() const;
  // Worker thread. Why the last open failed, for the user: a refused permission names the port and the
  // usual fix; other failures give the system's text.
  QString lastOpenError() const { return openError; }
  // Worker thread. The parity the open port was configured with (no parity without a port).
  QSerialPort::Parity parity() const;
  // Worker thread. Bytes that came on the line and are not yet handed on: those the port holds and those
  // the system has not given it yet. 0 without a port.
  qint64 bytesWaiting() const;

 public slots:
  // Worker thread. Hands the bytes to the port (no flush); false, logged, when no port is open.
  bool write(QByteArray data);

 signals:
  void readyReadData(QByteArray data);
  // Emitted for every error the port reports. A read or resource error means the device is gone: the port
  // is closed right after the report, so a vanished device does not keep the thread busy with errors.
  void portError(QSerialPort::SerialPortError error);

 private:
  void onReadyRead();
  void onErrorOccurred(QSerialPort::SerialPortError error);

  std::unique_ptr<QSerialPort> port;
  QString openError;
};
