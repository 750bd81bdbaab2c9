// CANTxModel: the CAN send settings (one row of 22 columns) that the CAN page edits and the transport reads
// when it builds a frame; CANBaudList: the CAN bit rates offered.
// Written on the GUI thread; every getter and snapshot() may be called from any thread (one small mutex).
#pragma once

#include <QAbstractItemModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <mutex>

#include "transport/sendSettings.h"

// kbit/s; the serial CAN adapter's rate command carries the position in this list.
extern const QList<int> CANBaudList;

class CANTxModel : public QAbstractItemModel, public CanSendSettingsSource {
  Q_OBJECT

 public:
  static constexpr int kColumnCount = 22;
  enum Column {
    kBaud = 0,
    kCanIdText = 1,
    kCanid = 2,
    kMasterId = 3,
    kSendTimes = 4,
    kSendInterval = 5,
    kIdType = 6,
    kFrameType = 7,
    kTxData = 8,
    kDataAcc = 9,
    kIdAcc = 10,
    kByte0 = 11,
    kByte7 = 18,
    kCanType = 19,
    kDataSectionAcc = 20,
    kChannel = 21
  };

  explicit CANTxModel(QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Column 21 stores the channel like the other flag columns.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  CANTxSettings snapshot() const override;

  int CANBaud() const;
  QString canId() const;
  unsigned int canid() const override;
  unsigned int masterid() const override;
  unsigned int sendTimes() const;
  unsigned int sendInterval() const override;
  int canIdType() const;
  int canFrameType() const;
  QByteArray CANTxData() const;
  int dataAcc() const;
  int idAcc() const;
  int canType() const;
  int dataSectionAcc() const;
  bool channel() const;

  void setCANBaud(int value);
  void setCanId(const QString& value);
  void setCanid(unsigned int value);
  void setMasterid(unsigned int value);
  void setSendTimes(unsigned int value);
  void setSendInterval(unsigned int value);
  void setCanIdType(unsigned char value);
  void setCanFrameType(unsigned char value);
  void setCANTxData(const QByteArray& value);
  void setDataAcc(bool value);
  void setIdAcc(bool value);
  void setCANType(bool value);
  void setDataSectionAcc(bool value);
  void setChannel(bool value);

 private:
  template <typename T>
  T read(T CANTxSettings::*member) const {
    std::lock_guard lock(mutex_);
    return settings_.*member;
  }
  // Stores `value` into `member` under the lock; notifies the column's cell when it changed.
  template <typename T>
  void setMember(T CANTxSettings::*member, const T& value, int column);
  void notifyCell(int column, const QList<int>& roles);

  mutable std::mutex mutex_;
  CANTxSettings settings_;
};
