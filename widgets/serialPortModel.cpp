// Serial port settings model.
#include "widgets/serialPortModel.h"

const QList<int> UARTBaudList = {4800,  9600,   14400,  19200,  28800,  38400,
                                 57600, 115200, 256000, 460800, 921600, 4000000};

namespace {
// headerData indexes this array by section, so its order must follow the column constants kPort to
// kStopBits.
const char* const kHeaders[] = {"Available Port", "Baud", "Data Bits", "Check Bit", "Stop Bits"};
const QStringList kParityTexts = {"None", "Odd", "Even", "Mark", "Space"};
}  // namespace

SerialPortModel::SerialPortModel(QObject* parent)
    : QAbstractItemModel(parent), ports_(QSerialPortInfo::availablePorts()) {}

QModelIndex SerialPortModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || !hasIndex(row, column, parent)) return QModelIndex();
  return createIndex(row, column);
}

QModelIndex SerialPortModel::parent(const QModelIndex&) const { return QModelIndex(); }

// One row holds the single set of settings, with one column per setting.
int SerialPortModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

int SerialPortModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant SerialPortModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
  // mutex_ guards settings_ and ports_; every method in this file that reads or writes them takes
  // it.
  std::lock_guard lock(mutex_);
  switch (index.column()) {
    case kPort:
      // A port index outside the current list shows as an empty name.
      return settings_.port >= 0 && settings_.port < ports_.size() ? ports_[settings_.port].portName()
                                                                   : QString();
    case kBaud:
      return settings_.baud;
    case kDataBits:
      return settings_.dataBits;
    case kParity:
      return settings_.parity;
    case kStopBits:
      return settings_.stopBits;
    default:
      return QVariant();
  }
}

bool SerialPortModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // The unsigned cast also rejects negative columns: -1 becomes a huge value above kStopBits.
  if (role != Qt::EditRole || static_cast<unsigned>(index.column()) > kStopBits) return false;
  {
    std::lock_guard lock(mutex_);
    switch (index.column()) {
      case kPort:
        settings_.port = value.toInt();
        break;
      case kBaud:
        settings_.baud = value.toInt();
        break;
      case kDataBits:
        settings_.dataBits = value.toInt();
        break;
      case kParity:
        settings_.parity = value.toString();
        break;
      case kStopBits:
        settings_.stopBits = value.toDouble();
        break;
    }
  }
  // Emitted after the lock is released, since a view that handles it calls data(), which takes the
  // same lock.
  emit dataChanged(index, index, {Qt::EditRole});
  return true;
}

QVariant SerialPortModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > kStopBits) {
    return QVariant();
  }
  return QString::fromLatin1(kHeaders[section]);
}

Qt::ItemFlags SerialPortModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return QAbstractItemModel::flags(index) | Qt::ItemIsEditable;
}

// Copies all settings under one lock, so the fields of a single snapshot belong together; separate
// accessor calls below each take their own copy.
SerialPortSettings SerialPortModel::snapshot() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

int SerialPortModel::port() const { return snapshot().port; }
int SerialPortModel::getSelectedPortIndex() const { return port(); }
int SerialPortModel::Baud() const { return snapshot().baud; }
int SerialPortModel::dataBits() const { return snapshot().dataBits; }
QString SerialPortModel::checkBit() const { return snapshot().parity; }
double SerialPortModel::stopBits() const { return snapshot().stopBits; }

QList<QSerialPortInfo> SerialPortModel::availablePorts() const {
  std::lock_guard lock(mutex_);
  return ports_;
}

QList<int> SerialPortModel::availablePortsIndices() const {
  QList<int> indices;
  // The list is copied under the lock only to read its size; the indices run from 0 to count - 1.
  const qsizetype count = availablePorts().size();
  for (int i = 0; i < count; ++i) indices.append(i);
  return indices;
}

QSerialPortInfo SerialPortModel::getPortInfo(int i) const {
  std::lock_guard lock(mutex_);
  // An out-of-range index gives a default QSerialPortInfo, whose port name is empty.
  return i >= 0 && i < ports_.size() ? ports_[i] : QSerialPortInfo();
}

QList<int> SerialPortModel::availableBaudOptions() const { return UARTBaudList; }
QList<int> SerialPortModel::availableDataBitsOptions() const { return {5, 6, 7, 8, 9}; }
QStringList SerialPortModel::availableCheckBitOptions() const { return kParityTexts; }
QList<double> SerialPortModel::availableStopBitsOptions() const { return {1.0, 1.5, 2.0}; }

void SerialPortModel::setSelectedPortIndex(int i) {
  {
    std::lock_guard lock(mutex_);
    // An index outside the list is ignored, and no signal is sent.
    if (i < 0 || i >= ports_.size()) return;
    settings_.port = i;
  }
  const QModelIndex cell = index(0, kPort);
  emit dataChanged(cell, cell, {Qt::DisplayRole});
}

bool IsBluetoothPortDescription(const QString& description) {
  // Lower-casing makes the Latin match case-insensitive; the Chinese word for Bluetooth is matched
  // as well.
  const QString lower = description.toLower();
  return lower.contains(QStringLiteral("蓝牙")) || lower.contains(QLatin1String("bluetooth"));
}

void SerialPortModel::updateAvailablePorts() {
  // Enumerated before the reset and outside the lock, so the system query does not hold the mutex.
  const QList<QSerialPortInfo> found = QSerialPortInfo::availablePorts();
  beginResetModel();
  {
    std::lock_guard lock(mutex_);
    ports_.clear();
    for (const QSerialPortInfo& info : found) {
      if (!IsBluetoothPortDescription(info.description())) ports_.append(info);
    }
  }
  endResetModel();
  {
    std::lock_guard lock(mutex_);
    // A selection past the new list end falls back to 0: with 3 ports, a selected 4 becomes 0;
    // with no ports, 0 stays and shows as an empty name.
    if (settings_.port >= ports_.size()) settings_.port = 0;
  }
  const QModelIndex cell = index(0, kPort);
  emit dataChanged(cell, cell, {Qt::DisplayRole});
}
