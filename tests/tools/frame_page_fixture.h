// The CAN page's frame table as the page builds and feeds it: model, proxy, a real QTableView with the filter
// header, the fixed filter lists, and the per-batch steps (append, seen values, list refill, re-sort).
#pragma once

#include <QCoreApplication>
#include <QTableView>

#include "tools/canframemodel.h"
#include "tools/canframeproxymodel.h"
#include "tools/filterheader.h"

namespace frame_table_test {

struct FramePage {
  FramePage() {
    proxy.setSourceModel(&model);
    view.setModel(&proxy);
    view.setSortingEnabled(true);
    header = new FilterHeaderView(Qt::Horizontal, &view);
    view.setHorizontalHeader(header);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    header->setSortIndicator(0, Qt::AscendingOrder);
    FillFixedLists();
    header->SetFilterItems(5, {});
    header->SetFilterItems(7, {});
    QObject::connect(header, &FilterHeaderView::filterChanged, &proxy, &CANFrameProxyModel::SetFilter);
    view.resize(1280, 480);
  }

  // The fixed lists in the current language (the page's own texts).
  void FillFixedLists() {
    auto tr = [](const char* text) { return QCoreApplication::translate("MainWindow", text); };
    header->SetFilterItems(2, {tr("数据帧"), tr("远程帧")});
    header->SetFilterItems(3, {tr("标准帧"), tr("扩展帧")});
    header->SetFilterItems(4, {"CAN", "FDCAN", tr("FD加速")});
    header->SetFilterItems(6, {tr("接收成功"), tr("接收失败"), tr("发送成功"), tr("发送失败")});
  }

  // One 100 ms pull: the rows go in, the lists learn new values, and the view is re-sorted.
  void Feed(const QList<CANFrameData>& batch) {
    model.appendFrames(batch);
    const bool new_ids = proxy.AddSeenValues(5, batch);
    const bool new_lengths = proxy.AddSeenValues(7, batch);
    if (new_ids || new_lengths || ++batches_without_new_values % 10 == 0) RefillValueLists();
    view.sortByColumn(header->sortIndicatorSection(), header->sortIndicatorOrder());
  }

  void RefillValueLists() {
    header->SetFilterItems(5, proxy.ColumnValues(5));
    header->SetFilterItems(7, proxy.ColumnValues(7));
  }

  // The language switch's part for the table.
  void Retranslate() {
    proxy.ClearFilters();
    FillFixedLists();
    RefillValueLists();
    header->ReapplyFilters();
  }

  CANFrameModel model;
  CANFrameProxyModel proxy;
  QTableView view;
  FilterHeaderView* header = nullptr;  // owned by the view
  int batches_without_new_values = 0;
};

}  // namespace frame_table_test
