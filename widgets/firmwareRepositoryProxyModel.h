// FirmwareRepositoryProxyModel: the keyword filter of the firmware repository browser. The keyword is matched
// as literal text, case-insensitively, anywhere in any cell; an empty keyword shows every row.
#pragma once

#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QString>

class FirmwareRepositoryProxyModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit FirmwareRepositoryProxyModel(QObject* parent = nullptr);

  QString keyword;
  QRegularExpression keywordExpression;

 public slots:
  void setFilterKeyword(const QString& keyword);

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
