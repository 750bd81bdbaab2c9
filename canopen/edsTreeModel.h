// The object dictionary as a tree: one row per object, its sub-indexes as child rows, nine columns.
// GUI thread only.
#pragma once

#include <QList>

#include "canopen/customAbstractTreeModel.h"
#include "canopen/indexInfo.h"
#include "canopen/subIndexInfo.h"

class EDSMainNode : public AbstractTreeNode {
 public:
  explicit EDSMainNode(const IndexInfo& record) : info(record) {}
  ~EDSMainNode() override = default;
  QVariant data(int column) override;
  int columnCount() override;
  bool setData(const QVariant& value, int role) override;  // Qt::EditRole only: the actual value

  IndexInfo info;
};

class EDSSubNode : public AbstractTreeNode {
 public:
  explicit EDSSubNode(const SubIndexInfo& record) : info(record) {}
  ~EDSSubNode() override = default;
  QVariant data(int column) override;
  int columnCount() override;
  bool setData(const QVariant& value, int role) override;  // Qt::EditRole only: the actual value

  SubIndexInfo info;
};

class EDSTreeModel : public CustomAbstractTreeModel {
  Q_OBJECT

 public:
  static constexpr int kColumns = 9;

  explicit EDSTreeModel(QObject* parent = nullptr);

  // Rebuilds the tree in one model reset: the objects in list order, each with its sub-indexes in list
  // order. A sub-index whose object is not in the list is not shown.
  void initialize(const QList<IndexInfo>& indexList, const QList<SubIndexInfo>& subIndexList);

  // Stores the value as the row's actual value (column 6), whatever column the index names.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};
