// The object dictionary as a tree: one row per object, its sub-indexes as child rows, nine columns.
// The model is used on the GUI thread only; an EdsTree may be built on any thread and handed to it.
#pragma once

#include <QList>
#include <memory>

#include "canopen/ui/customAbstractTreeModel.h"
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

// The nodes of a dictionary, built apart from any model: a large dictionary is built on a worker and adopted
// by the model in one short reset, instead of being built inside the reset on the GUI thread.
class EdsTree {
 public:
  // The objects in list order, each with its sub-indexes in list order; a sub-index whose object is not in
  // the list is left out, and two objects with the same index each receive all of its sub-indexes.
  EdsTree(const QList<IndexInfo>& indexList, const QList<SubIndexInfo>& subIndexList, int columns);
  ~EdsTree();
  EdsTree(const EdsTree&) = delete;
  EdsTree& operator=(const EdsTree&) = delete;

  std::unique_ptr<RootNode> take();  // the nodes, once; empty afterwards

 private:
  RootNode* root_;
};

class EDSTreeModel : public CustomAbstractTreeModel {
  Q_OBJECT

 public:
  static constexpr int kColumns = 9;

  explicit EDSTreeModel(QObject* parent = nullptr);

  // Rebuilds the tree in one model reset: the objects in list order, each with its sub-indexes in list
  // order. A sub-index whose object is not in the list is not shown.
  void initialize(const QList<IndexInfo>& indexList, const QList<SubIndexInfo>& subIndexList);
  // Shows a tree built elsewhere in one model reset and hands back the nodes shown before, for the caller to
  // free where it suits (freeing a large tree is as slow as building it). An empty tree shows no rows.
  std::unique_ptr<AbstractTreeNode> adopt(EdsTree& tree);

  // Stores the value as the row's actual value (column 6), whatever column the index names.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};
