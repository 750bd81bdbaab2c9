// FirmwareRepositoryWidget: the browser of the online firmware list: a keyword box over a table of entries.
// The owner passes the list in with appendInfos (it replaces what was shown) and downloads the entry that
// firmwareSelected reports after a double click. GUI thread only.
#pragma once

#include <QList>
#include <QWidget>

#include <memory>

#include "services/updatemanager.h"

class FirmwareRepositoryProxyModel;
class MotorFirmwareTableModel;
class QLineEdit;
class QModelIndex;
class QTableView;

class FirmwareRepositoryWidget : public QWidget {
  Q_OBJECT

 public:
  explicit FirmwareRepositoryWidget(QWidget* parent = nullptr);
  ~FirmwareRepositoryWidget() override;

  void appendInfos(const QList<MotorFirmwareInfo>& infos);

  QLineEdit* keywordEdit = nullptr;
  QTableView* tableView = nullptr;
  // The view's models; released proxy first, before the view goes with the child widgets.
  std::unique_ptr<MotorFirmwareTableModel> model;
  std::unique_ptr<FirmwareRepositoryProxyModel> proxy;

 signals:
  void firmwareHovered(const MotorFirmwareInfo& info);
  void firmwareSelected(const MotorFirmwareInfo& info);

 private slots:
  void onTableViewDoubleClicked(const QModelIndex& index);

 private:
  void setupUI();
};
