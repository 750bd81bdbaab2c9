// CAN send settings model.
#include "widgets/canTxModel.h"

#include <QRegularExpression>

// Order matters: index 0 is 1000 kbit/s and index 3 is 500 kbit/s.
const QList<int> CANBaudList = {1000, 800, 666, 500, 400, 250, 200, 125, 100, 80, 50, 40, 20, 10, 5};

namespace {
// Roles reported by the typed setters, so views refresh both shown and edited text.
const QList<int> kChangedRoles = {Qt::DisplayRole, Qt::EditRole};

// Header texts are indexed by column 0 to 20; column 21 has none, and headerData's bound keeps it
// out.
const char* const kHeaders[] = {"CAN Baud",      "CAN ID",      "canid",          "Master ID",   "Send Times",
                                "Send Interval", "CAN ID Type", "CAN Frame Type", "CAN TX Data", "Data Acc",
                                "ID Acc",        "Byte 0",      "Byte 1",         "Byte 2",      "Byte 3",
                                "Byte 4",        "Byte 5",      "Byte 6",         "Byte 7",      "canType",
                                "dataSectionAcc"};
}  // namespace

CANTxModel::CANTxModel(QObject* parent) : QAbstractItemModel(parent) {}

QModelIndex CANTxModel::index(int row, int column, const QModelIndex& parent) const {
  // hasIndex checks row and column against rowCount and columnCount, so only row 0, columns 0 to
  // 21, get a valid index.
  return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
}

QModelIndex CANTxModel::parent(const QModelIndex&) const { return QModelIndex(); }

int CANTxModel::rowCount(const QModelIndex&) const { return 1; }

int CANTxModel::columnCount(const QModelIndex&) const { return kColumnCount; }

QVariant CANTxModel::data(const QModelIndex& index, int role) const {
  // Only display and edit roles carry values; every other role reads as empty.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return QVariant();
  // A copy taken under the mutex, so every cell is served from one settings state even while a
  // setter runs on another thread.
  const CANTxSettings s = snapshot();
  const int column = index.column();
  switch (column) {
    case kBaud:
      return s.canBaud;
    case kCanIdText:
      return s.canIdText;
    case kCanid:
      return s.canid;
    case kMasterId:
      return s.masterid;
    case kSendTimes:
      return s.sendTimes;
    case kSendInterval:
      return s.sendInterval;
    case kIdType:
      return int(s.canIdType);
    case kFrameType:
      return int(s.canFrameType);
    case kTxData:
      // The whole payload as lowercase hex without separators; for example, bytes 01 AB give
      // "01ab".
      return s.txData.toHex();
    case kDataAcc:
      return s.dataAcc;
    case kIdAcc:
      return s.idAcc;
    case kCanType:
      return s.canFd;
    case kDataSectionAcc:
      return s.dataSectionAcc;
    case kChannel:
      // Returned as 0 or 1 to match the channel combo's item data.
      return s.channel ? 1 : 0;
    default:
      break;
  }
  // Byte columns 11 to 18 map to payload bytes 0 to 7. A byte past the payload's end shows empty,
  // so a 3-byte payload leaves columns 14 to 18 blank.
  if (column >= kByte0 && column <= kByte7) {
    const int byte = column - kByte0;
    if (byte >= s.txData.size()) return QVariant();
    // Two zero-padded lowercase hex digits; for example, byte 0x0A shows "0a".
    return QStringLiteral("%1").arg(static_cast<uint8_t>(s.txData[byte]), 2, 16, QLatin1Char('0'));
  }
  return QVariant();
}

bool CANTxModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const int column = index.column();
  if (role != Qt::EditRole || column < 0 || column >= kColumnCount) return false;
  if (column >= kByte0 && column <= kByte7) {
    // Exactly two hex digits after trimming: " a5 " is accepted, while "5" or "a5f" is refused.
    static const QRegularExpression kTwoHexDigits(QStringLiteral("^[0-9A-Fa-f]{2}$"));
    const QString text = value.toString().trimmed();
    const int byte = column - kByte0;
    {
      std::lock_guard lock(mutex_);
      // A byte cell never lengthens the payload: a byte past its current end returns false, so the
      // length changes only through column 8 or setCANTxData.
      if (!kTwoHexDigits.match(text).hasMatch() || byte >= settings_.txData.size()) return false;
      settings_.txData[byte] = static_cast<char>(text.toUInt(nullptr, 16));
    }
    // Emitted after the lock is released, so a slot that calls a getter does not block on the same
    // non-recursive mutex.
    emit dataChanged(index, index, {Qt::EditRole});
    return true;
  }
  {
    std::lock_guard lock(mutex_);
    CANTxSettings& s = settings_;
    switch (column) {
      case kBaud:
        s.canBaud = value.toInt();
        break;
      case kCanIdText:
        s.canIdText = value.toString();
        break;
      case kCanid:
        // Only the low 8 bits are kept; for example, 0x1234 stores 0x34.
        s.canid = static_cast<uint32_t>(value.toInt()) & 0xFF;
        break;
      case kMasterId:
        s.masterid = static_cast<uint32_t>(value.toInt()) & 0xFF;
        break;
      case kSendTimes:
        // A text that is not a number converts to 0.
        s.sendTimes = static_cast<uint32_t>(value.toInt());
        break;
      case kSendInterval:
        s.sendInterval = static_cast<uint32_t>(value.toInt());
        break;
      case kIdType:
        s.canIdType = static_cast<uint8_t>(value.toInt());
        break;
      case kFrameType:
        s.canFrameType = static_cast<uint8_t>(value.toInt());
        break;
      case kTxData:
        // fromHex skips characters that are not hex digits, so "01 ab" and "01ab" both give two
        // bytes.
        s.txData = QByteArray::fromHex(value.toString().toUtf8());
        break;
      case kDataAcc:
        s.dataAcc = value.toBool();
        break;
      case kIdAcc:
        s.idAcc = value.toBool();
        break;
      case kCanType:
        s.canFd = value.toBool();
        break;
      case kDataSectionAcc:
        s.dataSectionAcc = value.toBool();
        break;
      case kChannel:
        s.channel = value.toBool();
        break;
      default:
        return false;
    }
  }
  // Reports only the edited cell, with the edit role.
  emit dataChanged(index, index, {Qt::EditRole});
  return true;
}

QVariant CANTxModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Section 21 lies past the bound and gets no header; vertical headers are always empty.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > kDataSectionAcc) {
    return QVariant();
  }
  return QString::fromLatin1(kHeaders[section]);
}

Qt::ItemFlags CANTxModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Every valid cell is editable on top of the base flags.
  return QAbstractItemModel::flags(index) | Qt::ItemIsEditable;
}

// Returns a copy, so a reader on another thread keeps the settings without holding the lock.
CANTxSettings CANTxModel::snapshot() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

// Each getter locks for one member alone: two getters in a row can see different states, while
// snapshot() gives all members from one moment.
int CANTxModel::CANBaud() const { return read(&CANTxSettings::canBaud); }
QString CANTxModel::canId() const { return read(&CANTxSettings::canIdText); }
unsigned int CANTxModel::canid() const { return read(&CANTxSettings::canid); }
unsigned int CANTxModel::masterid() const { return read(&CANTxSettings::masterid); }
unsigned int CANTxModel::sendTimes() const { return read(&CANTxSettings::sendTimes); }
unsigned int CANTxModel::sendInterval() const { return read(&CANTxSettings::sendInterval); }
int CANTxModel::canIdType() const { return read(&CANTxSettings::canIdType); }
int CANTxModel::canFrameType() const { return read(&CANTxSettings::canFrameType); }
QByteArray CANTxModel::CANTxData() const { return read(&CANTxSettings::txData); }
// Flags come back as 0 or 1.
int CANTxModel::dataAcc() const { return read(&CANTxSettings::dataAcc) ? 1 : 0; }
int CANTxModel::idAcc() const { return read(&CANTxSettings::idAcc) ? 1 : 0; }
int CANTxModel::canType() const { return read(&CANTxSettings::canFd) ? 1 : 0; }
int CANTxModel::dataSectionAcc() const { return read(&CANTxSettings::dataSectionAcc) ? 1 : 0; }
bool CANTxModel::channel() const { return read(&CANTxSettings::channel); }

template <typename T>
void CANTxModel::setMember(T CANTxSettings::*member, const T& value, int column) {
  {
    std::lock_guard lock(mutex_);
    // An unchanged value returns without a signal, so an update that a view echoes back into the
    // model stops here.
    if (settings_.*member == value) return;
    settings_.*member = value;
  }
  // Notified outside the lock, for the same reason as in setData.
  notifyCell(column, kChangedRoles);
}

void CANTxModel::notifyCell(int column, const QList<int>& roles) {
  const QModelIndex cell = index(0, column);
  emit dataChanged(cell, cell, roles);
}

void CANTxModel::setCANBaud(int value) { setMember(&CANTxSettings::canBaud, value, kBaud); }
void CANTxModel::setCanId(const QString& value) { setMember(&CANTxSettings::canIdText, value, kCanIdText); }
// Naming T explicitly keeps the member pointer and the unsigned int argument from deducing
// different types.
void CANTxModel::setCanid(unsigned int value) { setMember<uint32_t>(&CANTxSettings::canid, value, kCanid); }
void CANTxModel::setMasterid(unsigned int value) {
  setMember<uint32_t>(&CANTxSettings::masterid, value, kMasterId);
}
void CANTxModel::setSendTimes(unsigned int value) {
  setMember<uint32_t>(&CANTxSettings::sendTimes, value, kSendTimes);
}
void CANTxModel::setSendInterval(unsigned int value) {
  setMember<uint32_t>(&CANTxSettings::sendInterval, value, kSendInterval);
}
void CANTxModel::setCanIdType(unsigned char value) {
  setMember<uint8_t>(&CANTxSettings::canIdType, value, kIdType);
}
void CANTxModel::setCanFrameType(unsigned char value) {
  setMember<uint8_t>(&CANTxSettings::canFrameType, value, kFrameType);
}
void CANTxModel::setDataAcc(bool value) { setMember(&CANTxSettings::dataAcc, value, kDataAcc); }
void CANTxModel::setIdAcc(bool value) { setMember(&CANTxSettings::idAcc, value, kIdAcc); }
void CANTxModel::setCANType(bool value) { setMember(&CANTxSettings::canFd, value, kCanType); }
void CANTxModel::setDataSectionAcc(bool value) {
  setMember(&CANTxSettings::dataSectionAcc, value, kDataSectionAcc);
}
void CANTxModel::setChannel(bool value) { setMember(&CANTxSettings::channel, value, kChannel); }

void CANTxModel::setCANTxData(const QByteArray& value) {
  {
    std::lock_guard lock(mutex_);
    if (settings_.txData == value) return;
    settings_.txData = value;
  }
  notifyCell(kTxData, kChangedRoles);
  // A new payload changes every byte column's text too, so columns 11 to 18 are reported as one
  // range after the hex cell.
  emit dataChanged(index(0, kByte0), index(0, kByte7), kChangedRoles);
}
