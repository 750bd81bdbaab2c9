// The object dictionary as a tree: one row per object, its sub-indexes as child rows, nine columns.
#include "canopen/ui/edsTreeModel.h"

#include <QHash>

namespace {

// Upper-case hexadecimal without prefix, right-aligned with blanks: 0x100 -> " 100", sub-index 1 -> " 1".
QString Hex(int value, int width) {
  // Pads to the width first and then upper-cases the digits: 0x1a00 at width 4 gives "1A00", 10 at
  // width 2 gives " A"; a value wider than the width is not cut.
  return QStringLiteral("%1").arg(value, width, 16, QChar(u' ')).toUpper();
}

// Shared by both node types: a main row passes an empty text for column 1, a sub-row its two-digit
// sub-index; the columns follow headerData's sections.
template <typename Record>
QVariant RecordText(const Record& info, int column, const QString& sub_index_text) {
  switch (column) {
    case 0:
      return Hex(info.index_num, 4);
    case 1:
      return sub_index_text;
    case 2:
      return info.parameter_name;
    case 3:
      return info.object_type;
    case 4:
      return info.data_type;
    case 5:
      return info.access_type;
    case 6:
      return info.real_value;
    case 7:
      return info.default_value;
    case 8:
      return info.pdo_mapping;
    default:
      return {};
  }
}

template <typename Record>
bool StoreActualValue(Record& info, const QVariant& value, int role) {
  if (role != Qt::EditRole) return false;
  info.real_value = value.toString();
  return true;
}

}  // namespace

QVariant EDSMainNode::data(int column) { return RecordText(info, column, QString()); }
int EDSMainNode::columnCount() { return EDSTreeModel::kColumns; }
bool EDSMainNode::setData(const QVariant& value, int role) { return StoreActualValue(info, value, role); }

QVariant EDSSubNode::data(int column) { return RecordText(info, column, Hex(info.sub_index_num, 2)); }
int EDSSubNode::columnCount() { return EDSTreeModel::kColumns; }
bool EDSSubNode::setData(const QVariant& value, int role) { return StoreActualValue(info, value, role); }

EDSTreeModel::EDSTreeModel(QObject* parent) : CustomAbstractTreeModel(parent) {
  rootNode = new RootNode(kColumns);
}

EdsTree::EdsTree(const QList<IndexInfo>& indexList, const QList<SubIndexInfo>& subIndexList, int columns)
    : root_(new RootNode(columns)) {
  // Sub-indexes grouped once by object, in list order, instead of a scan of the whole list per object.
  QHash<int, QList<const SubIndexInfo*>> subs_by_index;
  // The pointers point into subIndexList only while this constructor runs; each node copies its
  // record, so the finished tree holds no pointer into either list.
  for (const SubIndexInfo& sub : subIndexList) subs_by_index[sub.index_num].append(&sub);
  root_->children.reserve(indexList.size());
  for (const IndexInfo& info : indexList) {
    auto* main_node = new EDSMainNode(info);
    main_node->parentNode = root_;
    root_->children.append(main_node);
    // value() of an index with no sub-indexes is an empty list, so such an object gets no child
    // rows.
    for (const SubIndexInfo* sub : subs_by_index.value(info.index_num)) {
      auto* sub_node = new EDSSubNode(*sub);
      sub_node->parentNode = main_node;
      main_node->children.append(sub_node);
    }
  }
}

EdsTree::~EdsTree() { delete root_; }

// After take the destructor deletes null, so the nodes belong to the caller alone; a second take
// returns null.
std::unique_ptr<RootNode> EdsTree::take() {
  std::unique_ptr<RootNode> root(root_);
  root_ = nullptr;
  return root;
}

void EDSTreeModel::initialize(const QList<IndexInfo>& indexList, const QList<SubIndexInfo>& subIndexList) {
  EdsTree tree(indexList, subIndexList, kColumns);
  // The returned pointer is a temporary, so the old nodes are freed right after the reset ends, on
  // this thread.
  adopt(tree);  // the old nodes go with the returned pointer
}

std::unique_ptr<AbstractTreeNode> EDSTreeModel::adopt(EdsTree& tree) {
  std::unique_ptr<RootNode> fresh = tree.take();
  // A tree already taken gives null; an empty root keeps rootNode non-null, so the model shows no
  // rows and still reports nine columns.
  if (fresh == nullptr) fresh = std::make_unique<RootNode>(kColumns);
  // Indexes carry node pointers, so the swap happens inside the reset: views drop every old index
  // before the old nodes can be freed.
  beginResetModel();
  std::unique_ptr<AbstractTreeNode> old(rootNode);
  rootNode = fresh.release();
  endResetModel();
  return old;
}

bool EDSTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.internalPointer() == nullptr) return false;
  AbstractTreeNode* node = static_cast<AbstractTreeNode*>(index.internalPointer());
  if (!node->setData(value, role)) return false;  // the root refuses, the record nodes take Qt::EditRole
  emit dataChanged(index, index, {role});
  return true;
}

QVariant EDSTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Texts only for horizontal display headers, sections 0 to 8 in RecordText's column order.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0:
      return tr("主索引");
    case 1:
      return tr("子索引");
    case 2:
      return tr("参数名称");
    case 3:
      return tr("对象类型");
    case 4:
      return tr("数据类型");
    case 5:
      return tr("访问类型");
    case 6:
      return tr("实际值");
    case 7:
      return tr("默认值");
    case 8:
      return tr("PDO映射");
    default:
      return {};
  }
}
