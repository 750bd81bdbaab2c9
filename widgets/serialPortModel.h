// SerialPortModel: the settings with which a serial port is opened (port, baud rate, data bits, parity, stop
// bits) and the ports of the last scan; UARTBaudList: the baud rates offered.
// Written on the GUI thread; every getter and snapshot() may be called from any thread (one small mutex).
#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QString>
#include <mutex>

#include "transport/sendSettings.h"

extern const QList<int> UARTBaudList;

// A port whose description names a Bluetooth link ("bluetooth" in any case, or "蓝牙"): the rescan leaves it
// out, since no drive is reached through one.
bool IsBluetoothPortDescription(const QString& description);

class SerialPortModel : public QAbstractItemModel, public SerialSettingsSource {
  Q_OBJECT

 public:
  enum Column { kPort = 0, kBaud = 1, kDataBits = 2, kParity = 3, kStopBits = 4 };

  explicit SerialPortModel(QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  SerialPortSettings snapshot() const override;
  int port() const;
  int getSelectedPortIndex() const;
  int Baud() const;
  int dataBits() const;
  QString checkBit() const;
  double stopBits() const;
  QList<QSerialPortInfo> availablePorts() const override;
  QList<int> availablePortsIndices() const;
  QSerialPortInfo getPortInfo(int i) const override;
  QList<int> availableBaudOptions() const;
  QList<int> availableDataBitsOptions() const;
  QStringList availableCheckBitOptions() const;
  QList<double> availableStopBitsOptions() const;

  void setSelectedPortIndex(int i);
  // Rescans the system's ports, leaving out Bluetooth ports.
  void updateAvailablePorts() override;

 private:
  mutable std::mutex mutex_;
  QList<QSerialPortInfo> ports_;
  SerialPortSettings settings_;
};
