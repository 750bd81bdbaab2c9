// PDO mapping by drag and drop: an entry chip carries one object dictionary entry, a drop container holds
// a row of chips worth at most 8 bytes (one PDO). GUI thread only; a chip's drag runs a nested event loop
// in which the target container's drop handlers run before the chip reports how the drag ended.
#pragma once

#include <QList>
#include <QPoint>
#include <QWidget>

#include "canopen/subIndexInfo.h"

class QHBoxLayout;

class DraggableWidget : public QWidget {
  Q_OBJECT

 public:
  explicit DraggableWidget(const SubIndexInfo& info, QWidget* parent = nullptr);

  int byteSize;              // parseDataTypeDLC(info.data_type), fixed at construction
  SubIndexInfo info;         // the entry the chip stands for
  QPoint dragStartPosition;  // where the left button was last pressed, in chip coordinates

 signals:
  void dragFinished(Qt::DropAction action);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
};

class DropContainer : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPdoBytes = 8;

  explicit DropContainer(QWidget* parent = nullptr);

  // Appends a chip for the record; the caller has already taken its bytes from availableBytes.
  void addWidget(const SubIndexInfo& info);
  // Moves one of the container's chips to the slot before the first other chip whose centre is at or to the
  // right of the point (container coordinates), or to the end.
  void adjustOrder(DraggableWidget* chip, const QPoint& point);
  // The entries of the chips in row order, leaving out `excluded` (may be null).
  QList<SubIndexInfo> getValidWidgetsSubIndexInfo(QWidget* excluded) const;

  QHBoxLayout* chipLayout;
  int availableBytes = kPdoBytes;  // 8 when empty

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool ownsChip(const QObject* source) const;
  void onChipDragFinished(DraggableWidget* chip, Qt::DropAction action);
};
