// A small generic tree model: nodes own their children, and each index carries its node as the internal
// pointer, so a view's handler can reach the clicked row's node.
#include "canopen/ui/customAbstractTreeModel.h"

// Deletes the whole subtree: each child's destructor deletes its own children first, so deleting a
// model's root frees every node below it.
AbstractTreeNode::~AbstractTreeNode() {
  for (AbstractTreeNode* child : children) delete child;
  children.clear();
}

// The root owns every node, so the model's destruction frees the whole tree; deleting a null root
// does nothing.
CustomAbstractTreeModel::~CustomAbstractTreeModel() { delete rootNode; }

// An invalid index stands for the invisible root; a valid one carries the node that index() stored
// in it.
AbstractTreeNode* CustomAbstractTreeModel::nodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<AbstractTreeNode*>(index.internalPointer()) : rootNode;
}

QModelIndex CustomAbstractTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (!hasIndex(row, column, parent)) return {};
  AbstractTreeNode* parent_node = nodeOf(parent);
  // A null root has no rows, and the row is checked against the node's own child list before it is
  // read.
  if (parent_node == nullptr || row >= parent_node->children.size()) return {};
  AbstractTreeNode* child = parent_node->children.at(row);
  return child != nullptr ? createIndex(row, column, child) : QModelIndex();
}

// Sub-rows hang under column 0, so a parent index is always made in column 0, at the parent's row
// among its own siblings; a top-level row's parent is the invalid index.
QModelIndex CustomAbstractTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  AbstractTreeNode* node = static_cast<AbstractTreeNode*>(child.internalPointer());
  AbstractTreeNode* parent_node = node != nullptr ? node->parentNode : nullptr;
  if (parent_node == nullptr || parent_node == rootNode) return {};
  const AbstractTreeNode* grandparent = parent_node->parentNode;
  const int row = grandparent != nullptr ? static_cast<int>(grandparent->children.indexOf(parent_node)) : 0;
  return createIndex(row, 0, parent_node);
}

int CustomAbstractTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  const AbstractTreeNode* node = nodeOf(parent);
  return node != nullptr ? static_cast<int>(node->children.size()) : 0;
}

bool CustomAbstractTreeModel::hasChildren(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return false;
  const AbstractTreeNode* node = nodeOf(parent);
  return node != nullptr && !node->children.isEmpty() && columnCount(parent) > 0;
}

int CustomAbstractTreeModel::columnCount(const QModelIndex&) const {
  return rootNode != nullptr ? rootNode->columnCount() : 0;
}

// Only the display role is answered; every other role, the edit role included, gets an empty
// value.
QVariant CustomAbstractTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  AbstractTreeNode* node = static_cast<AbstractTreeNode*>(index.internalPointer());
  return node != nullptr ? node->data(index.column()) : QVariant();
}
