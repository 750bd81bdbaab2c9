// A small generic tree model: nodes own their children, and each index carries its node as the internal
// pointer, so a view's handler can reach the clicked row's node. GUI thread only.
#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QVariant>

class AbstractTreeNode {
 public:
  virtual ~AbstractTreeNode();
  virtual QVariant data(int column) = 0;
  virtual int columnCount() = 0;
  virtual bool setData(const QVariant& value, int role) = 0;

  AbstractTreeNode* parentNode = nullptr;  // null for a root
  QList<AbstractTreeNode*> children;       // owned, in row order
};

// The invisible top of a tree: no texts of its own.
class RootNode : public AbstractTreeNode {
 public:
  explicit RootNode(int columns = 9) : columns_(columns) {}
  ~RootNode() override = default;
  QVariant data(int) override { return {}; }
  int columnCount() override { return columns_; }
  bool setData(const QVariant&, int) override { return false; }

 private:
  int columns_;
};

class CustomAbstractTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit CustomAbstractTreeModel(QObject* parent = nullptr) : QAbstractItemModel(parent) {}
  ~CustomAbstractTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  // Only column 0 has children: a row's sub-rows hang under its first cell.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // A view asks this of every row it lays out: answered from the node, without counting columns.
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 protected:
  AbstractTreeNode* nodeOf(const QModelIndex& index) const;

  AbstractTreeNode* rootNode = nullptr;  // owned; null in a plain model
};
