// The send settings records.
#include "transport/sendSettings.h"

#include <QLatin1String>

CanFrameOptions CANTxSettings::frameOptions() const {
  CanFrameOptions options;
  options.idType = canIdType;
  options.frameType = canFrameType;
  // The booleans become the 0 or 1 byte values that CanFrameOptions holds.
  options.idIncrement = idAcc ? 1 : 0;
  options.dataIncrement = dataAcc ? 1 : 0;
  options.fd = canFd;
  // dataSectionAcc true with canFd false still gives brs false.
  options.brs = canFd && dataSectionAcc;
  options.channel = channel ? 1 : 0;
  return options;
}

QSerialPort::Parity SerialPortSettings::qtParity() const {
  // The comparison is exact and case-sensitive, so "odd" falls through to no parity.
  if (parity == QLatin1String("Odd")) return QSerialPort::OddParity;
  if (parity == QLatin1String("Even")) return QSerialPort::EvenParity;
  if (parity == QLatin1String("Mark")) return QSerialPort::MarkParity;
  if (parity == QLatin1String("Space")) return QSerialPort::SpaceParity;
  return QSerialPort::NoParity;
}

QSerialPort::StopBits SerialPortSettings::qtStopBits() const {
  // The double is compared exactly; any other value, 0 included, gives one stop bit.
  if (stopBits == 1.5) return QSerialPort::OneAndHalfStop;
  if (stopBits == 2.0) return QSerialPort::TwoStop;
  return QSerialPort::OneStop;
}
