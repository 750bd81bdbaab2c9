// PDO mapping by drag and drop: entry chips and the 8-byte drop containers.
#include "canopen/pdoMappingWidget.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <optional>

#include "canopen/EDSParser.h"
#include "canopen/subIndexInfoPayload.h"
#include "services/log.h"

namespace {

const char* const kChipStyle = "background: #4CAF50; color: white; border-radius: 4px;";
const char* const kContainerStyle = "background: #f0f0f0; border: 2px dashed #aaa; border-radius: 6px;";
const char* const kContainerHighlightStyle = "background: #e0f2f1; border: 2px dashed #4CAF50;";
const char* const kContainerRestStyle = "background: #f0f0f0; border: 2px dashed #aaa;";
const char* const kInternalMoveHandled = "internalMoveHandled";

// What a drag offers a container: its entry, when the drag comes from one of this program's chips and
// carries one whole record. Another program's drag, or a payload that does not read back whole, could
// otherwise become a mapping entry sent to the drive.
struct Offer {
  DraggableWidget* chip = nullptr;
  SubIndexInfo info;
  int bytes = 0;
};

std::optional<Offer> ReadOffer(const QDropEvent* event) {
  const QMimeData* mime = event->mimeData();
  if (mime == nullptr || !mime->hasFormat(kSubIndexInfoMimeType)) return std::nullopt;
  auto* chip = qobject_cast<DraggableWidget*>(event->source());
  if (chip == nullptr) return std::nullopt;
  const std::optional<SubIndexInfo> info = ReadSubIndexInfoPayload(mime->data(kSubIndexInfoMimeType));
  if (!info) return std::nullopt;
  return Offer{chip, *info, parseDataTypeDLC(info->data_type)};
}

// A PDO entry needs a bit length of 1 to 64: a String (-1) or an unknown type (0) cannot be mapped.
bool Mappable(int bytes) { return bytes >= 1 && bytes <= DropContainer::kPdoBytes; }

}  // namespace

DraggableWidget::DraggableWidget(const SubIndexInfo& record, QWidget* parent)
    : QWidget(parent), byteSize(parseDataTypeDLC(record.data_type)), info(record) {
  setStyleSheet(QLatin1String(kChipStyle));
  // Style sheets paint a plain QWidget's background only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("%1 (%2Bytes)").arg(info.parameter_name).arg(byteSize), this);
  // A container's dashed border cascades to every widget inside it; the text itself needs none.
  label->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
  layout->addWidget(label);
  setMinimumSize(60, 40);
  setAcceptDrops(false);
}

void DraggableWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragStartPosition = event->position().toPoint();
  QWidget::mousePressEvent(event);
}

void DraggableWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  if ((event->position().toPoint() - dragStartPosition).manhattanLength() < QApplication::startDragDistance())
    return;

  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  mime->setData(kSubIndexInfoMimeType, WriteSubIndexInfoPayload(info));
  drag->setMimeData(mime);
  drag->setPixmap(grab());
  const Qt::DropAction result = drag->exec(Qt::MoveAction);
  emit dragFinished(result);
}

DropContainer::DropContainer(QWidget* parent) : QWidget(parent), chipLayout(new QHBoxLayout(this)) {
  chipLayout->setSpacing(10);
  chipLayout->setContentsMargins(10, 10, 10, 10);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QLatin1String(kContainerStyle));
  setMinimumHeight(80);
  setAcceptDrops(true);
}

bool DropContainer::ownsChip(const QObject* source) const {
  const auto* chip = qobject_cast<const DraggableWidget*>(source);
  return chip != nullptr && chipLayout->indexOf(chip) >= 0;
}

void DropContainer::dragEnterEvent(QDragEnterEvent* event) {
  const std::optional<Offer> offer = ReadOffer(event);
  if (!offer) {
    event->ignore();
    return;
  }
  Logger::debug(
      QStringLiteral("dragEnterEvent: insert %1 available %2").arg(offer->bytes).arg(availableBytes),
      __func__);
  if (ownsChip(offer->chip) || (Mappable(offer->bytes) && offer->bytes <= availableBytes)) {
    event->acceptProposedAction();
    setStyleSheet(QLatin1String(kContainerHighlightStyle));
  } else {
    event->ignore();  // not a target for this drag; the style stays
  }
}

void DropContainer::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void DropContainer::dragLeaveEvent(QDragLeaveEvent* event) {
  setStyleSheet(QLatin1String(kContainerRestStyle));
  event->accept();
}

void DropContainer::dropEvent(QDropEvent* event) {
  setStyleSheet(QLatin1String(kContainerRestStyle));
  const std::optional<Offer> offer = ReadOffer(event);
  if (!offer) {
    event->ignore();
    return;
  }
  if (ownsChip(offer->chip)) {
    // Reordered inside this container: the chip stays, its bytes stay counted.
    offer->chip->setProperty(kInternalMoveHandled, true);
    adjustOrder(offer->chip, event->position().toPoint());
    event->acceptProposedAction();
    return;
  }
  Logger::debug(QStringLiteral("dropEvent: insert %1 available %2").arg(offer->bytes).arg(availableBytes),
                __func__);
  // Checked again: the free bytes may have changed since the drag entered.
  if (!Mappable(offer->bytes) || offer->bytes > availableBytes) {
    event->ignore();
    return;
  }
  availableBytes -= offer->bytes;
  addWidget(offer->info);  // a new chip built from the payload; the dragged chip is not moved
  event->acceptProposedAction();
}

void DropContainer::addWidget(const SubIndexInfo& info) {
  auto* chip = new DraggableWidget(info, this);
  chipLayout->addWidget(chip);
  connect(chip, &DraggableWidget::dragFinished, this,
          [this, chip](Qt::DropAction action) { onChipDragFinished(chip, action); });
}

void DropContainer::onChipDragFinished(DraggableWidget* chip, Qt::DropAction action) {
  if (chip->property(kInternalMoveHandled).toBool()) {
    chip->setProperty(kInternalMoveHandled, false);
    return;
  }
  // Moved: another container made its own copy. Ignored: released where nothing accepts it, or cancelled.
  if (action != Qt::MoveAction && action != Qt::IgnoreAction) return;
  availableBytes += chip->byteSize;
  chipLayout->removeWidget(chip);
  chip->hide();
  chip->deleteLater();  // the chip is still inside its own mouse handler
}

void DropContainer::adjustOrder(DraggableWidget* chip, const QPoint& point) {
  QList<QWidget*> others;
  for (int i = 0; i < chipLayout->count(); ++i) {
    QWidget* widget = chipLayout->itemAt(i)->widget();
    if (widget != nullptr && widget != chip) others.append(widget);
  }
  qsizetype position = others.size();
  for (qsizetype i = 0; i < others.size(); ++i) {
    if (others[i]->geometry().center().x() >= point.x()) {
      position = i;
      break;
    }
  }
  chipLayout->removeWidget(chip);
  chipLayout->insertWidget(static_cast<int>(position), chip);
}

QList<SubIndexInfo> DropContainer::getValidWidgetsSubIndexInfo(QWidget* excluded) const {
  QList<SubIndexInfo> entries;
  for (int i = 0; i < chipLayout->count(); ++i) {
    QWidget* widget = chipLayout->itemAt(i)->widget();
    if (widget == nullptr || widget == excluded) continue;
    if (const auto* chip = qobject_cast<const DraggableWidget*>(widget)) entries.append(chip->info);
  }
  return entries;
}
