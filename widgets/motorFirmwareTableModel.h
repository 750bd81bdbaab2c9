// MotorFirmwareTableModel: the entries of the online firmware repository, one row each, in the order appended.
// Columns name, version, sub_ver, description; role kInfoRole gives the whole entry in any column.
#pragma once

#include <QAbstractTableModel>
#include <QList>

#include "services/updatemanager.h"

class MotorFirmwareTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kInfoRole = Qt::UserRole + 1;  // 257: the whole MotorFirmwareInfo

  explicit MotorFirmwareTableModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Nothing is editable; kept for the edit role so a delegate that commits anyway is answered.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  void clear();
  void appendInfos(const QList<MotorFirmwareInfo>& infos);

 private:
  QList<MotorFirmwareInfo> m_infos;
};
