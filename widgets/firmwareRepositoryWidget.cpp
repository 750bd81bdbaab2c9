// The firmware repository browser.
#include "widgets/firmwareRepositoryWidget.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

#include "widgets/firmwareRepositoryProxyModel.h"
#include "widgets/motorFirmwareTableModel.h"

FirmwareRepositoryWidget::FirmwareRepositoryWidget(QWidget* parent) : QWidget(parent) {
  // setupUI runs first so that tableView and keywordEdit exist before the models are attached and
  // connected.
  setupUI();
  // The models have no QObject parent. Their lifetime is held only by these unique_ptrs.
  model = std::make_unique<MotorFirmwareTableModel>();
  proxy = std::make_unique<FirmwareRepositoryProxyModel>();
  proxy->setSourceModel(model.get());
  tableView->setModel(proxy.get());
  // Section modes need the sections, which come with the model.
  QHeaderView* header = tableView->horizontalHeader();
  // Sections 0 to 2 fit their contents and section 3 takes the remaining width, so the source
  // model must supply at least four columns.
  header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(3, QHeaderView::Stretch);
  // Every keystroke in the keyword box re-filters the table.
  connect(keywordEdit, &QLineEdit::textChanged, proxy.get(), &FirmwareRepositoryProxyModel::setFilterKeyword);
  connect(tableView, &QTableView::doubleClicked, this, &FirmwareRepositoryWidget::onTableViewDoubleClicked);
}

FirmwareRepositoryWidget::~FirmwareRepositoryWidget() {
  // The view must not keep a model that is about to go.
  tableView->setModel(nullptr);
  // The proxy goes before its source model, so it never refers to a deleted model.
  proxy.reset();
  model.reset();
}

void FirmwareRepositoryWidget::setupUI() {
  keywordEdit = new QLineEdit(this);
  keywordEdit->setClearButtonEnabled(true);
  tableView = new QTableView(this);
  tableView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  row->addWidget(keywordEdit);
  layout->addLayout(row);
  layout->addWidget(tableView);
}

void FirmwareRepositoryWidget::appendInfos(const QList<MotorFirmwareInfo>& infos) {
  // The list replaces what was shown instead of adding to it, so calling this twice with the same
  // list shows it once.
  model->clear();
  model->appendInfos(infos);
}

void FirmwareRepositoryWidget::onTableViewDoubleClicked(const QModelIndex& index) {
  // A double click outside any row gives an invalid index and reports nothing.
  if (!index.isValid()) return;
  // Through the proxy: the visible row's own entry, whatever the filter hides above it.
  const QVariant value = proxy->data(index, MotorFirmwareTableModel::kInfoRole);
  // The proxy forwards the role to the source row behind the visible one. If the variant holds no
  // MotorFirmwareInfo, value() yields a default-constructed entry.
  emit firmwareSelected(value.value<MotorFirmwareInfo>());
}
