// The table of repository entries.
#include "widgets/motorFirmwareTableModel.h"

#include <QStringList>

namespace {
// Must equal the number of Headers() entries and the cases in data(); headerData() checks sections
// against it.
constexpr int kColumnCount = 4;

const QStringList& Headers() {
  // Built once on first use and shared by every later call.
  static const QStringList headers = {QStringLiteral("name"), QStringLiteral("version"), QStringLiteral("sub_ver"),
                                      QStringLiteral("description")};
  return headers;
}
}  // namespace

MotorFirmwareTableModel::MotorFirmwareTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int MotorFirmwareTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent asks for children; the table is flat, so only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(m_infos.size());
}

int MotorFirmwareTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant MotorFirmwareTableModel::data(const QModelIndex& index, int role) const {
  // A row past the list end gives an empty value rather than reading out of range.
  if (!index.isValid() || index.row() >= m_infos.size()) return {};
  const MotorFirmwareInfo& info = m_infos.at(index.row());
  if (role == kInfoRole) return QVariant::fromValue(info);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0: return info.name;
    case 1: return info.version;
    case 2: return info.sub_ver;
    case 3: return info.description;
    default: return {};
  }
}

QVariant MotorFirmwareTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
  return Headers().at(section);
}

Qt::ItemFlags MotorFirmwareTableModel::flags(const QModelIndex&) const {
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

bool MotorFirmwareTableModel::setData(const QModelIndex& index, const QVariant&, int role) {
  if (role != Qt::EditRole) return false;
  emit dataChanged(index, index);
  return true;
}

void MotorFirmwareTableModel::clear() {
  // A reset rather than a row removal, so attached views drop every row and their selection at
  // once.
  beginResetModel();
  m_infos.clear();
  endResetModel();
}

void MotorFirmwareTableModel::appendInfos(const QList<MotorFirmwareInfo>& infos) {
  // An empty list returns early because beginInsertRows needs last >= first; with 3 rows and 2
  // entries appended, rows 3 to 4 are announced.
  if (infos.isEmpty()) return;
  const int first = static_cast<int>(m_infos.size());
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(infos.size()) - 1);
  m_infos.append(infos);
  endInsertRows();
}
