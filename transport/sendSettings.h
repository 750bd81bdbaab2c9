// What the transport reads of the user's send settings: plain records, and the two small interfaces that
// the settings models above it (the serial and CAN send settings of the connection panel) implement.
// Any thread may call the interfaces; an implementation hands out one consistent copy per call.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QString>
#include <cstdint>

#include "transport/protocolFormat.h"

// One consistent copy of the CAN send settings.
struct CANTxSettings {
  int canBaud = 0;
  QString canIdText = QStringLiteral("7FF");
  uint32_t canid = 1;
  uint32_t masterid = 0;
  uint32_t sendTimes = 0;
  uint32_t sendInterval = 0;
  uint8_t canIdType = 0;
  uint8_t canFrameType = 0;
  QByteArray txData = QByteArray(8, '\0');
  bool dataAcc = false;
  bool idAcc = false;
  bool canFd = false;
  bool dataSectionAcc = true;
  bool channel = false;

  // The frame options the user chose on the CAN page (bit-rate switch only with CAN-FD).
  CanFrameOptions frameOptions() const;
};

// One consistent copy of the serial port settings.
struct SerialPortSettings {
  int port = 0;
  int baud = 921600;
  int dataBits = 8;
  QString parity = QStringLiteral("None");
  double stopBits = 1.0;

  QSerialPort::Parity qtParity() const;      // "None", "Odd", "Even", "Mark", "Space"; unknown text: none
  QSerialPort::StopBits qtStopBits() const;  // 1, 1.5, 2
};

class CanSendSettingsSource {
 public:
  virtual ~CanSendSettingsSource() = default;
  virtual CANTxSettings snapshot() const = 0;
  virtual unsigned int canid() const = 0;         // the drive's identifier
  virtual unsigned int masterid() const = 0;      // the identifier the drive answers on
  virtual unsigned int sendInterval() const = 0;  // ms between repeated sends
};

class SerialSettingsSource {
 public:
  virtual ~SerialSettingsSource() = default;
  virtual SerialPortSettings snapshot() const = 0;
  virtual QList<QSerialPortInfo> availablePorts() const = 0;
  virtual QSerialPortInfo getPortInfo(int i) const = 0;
  virtual void updateAvailablePorts() = 0;  // GUI thread
};
