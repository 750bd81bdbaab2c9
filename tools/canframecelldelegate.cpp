// CanFrameCellDelegate: cells painted once by the style, shown again from the cache while they look the same.
#include "tools/canframecelldelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <optional>

namespace {

// The viewport's own solid background under a cell, or nothing when the cell is not painted over a plain
// colour (a cell painted alone would then differ from one painted in place).
std::optional<QColor> PlainBackground(const QWidget* widget) {
  const auto* view = qobject_cast<const QAbstractItemView*>(widget);
  if (view == nullptr) return std::nullopt;
  const QWidget* viewport = view->viewport();
  if (!viewport->autoFillBackground()) return std::nullopt;
  const QBrush brush = viewport->palette().brush(viewport->backgroundRole());
  if (brush.style() != Qt::SolidPattern || !brush.isOpaque()) return std::nullopt;
  return brush.color();
}

}  // namespace

bool CanFrameCellDelegate::CellKey::operator==(const CellKey& other) const {
  return size == other.size && state == other.state && features == other.features &&
         alignment == other.alignment && direction == other.direction && elide == other.elide &&
         fill == other.fill && group == other.group && pixel_ratio == other.pixel_ratio && text == other.text &&
         font == other.font && background == other.background && palette == other.palette;
}

size_t qHash(const CanFrameCellDelegate::CellKey& key, size_t seed) noexcept {
  return qHashMulti(seed, key.text, key.size.width(), key.size.height(), key.font, key.state,
                    key.background.color().rgba(), key.palette.color(key.group, QPalette::Text).rgba());
}

CanFrameCellDelegate::CanFrameCellDelegate(QObject* parent) : QStyledItemDelegate(parent), cells_(kCacheBytes) {}

void CanFrameCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  const QWidget* widget = cell.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  const QSize pixels = cell.rect.size() * ratio;
  const std::optional<QColor> fill = PlainBackground(widget);
  // Selected and alternate cells lie over what the view painted under them first; a cell with an icon, a
  // check box or an editor is not a cell of this table. They are painted in place.
  constexpr auto kUnderlaid = QStyle::State_Selected | QStyle::State_Editing;
  constexpr auto kOtherParts = QStyleOptionViewItem::Alternate | QStyleOptionViewItem::HasDecoration |
                               QStyleOptionViewItem::HasCheckIndicator;
  const int bytes = pixels.width() * pixels.height() * 4;
  if (!fill || (cell.state & kUnderlaid) || (cell.features & kOtherParts) || cell.rect.isEmpty() ||
      bytes > kCacheBytes / 16) {
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    return;
  }

  CellKey key{cell.text,
              cell.rect.size(),
              cell.font,
              cell.palette,
              cell.palette.currentColorGroup(),
              cell.backgroundBrush,
              fill->rgba(),
              int(cell.state),
              int(cell.features),
              int(cell.displayAlignment),
              int(cell.direction),
              int(cell.textElideMode),
              ratio};
  const QPixmap* painted = cells_.object(key);
  if (painted == nullptr) {
    // A text shown once (a sequence number, a frame's data) is painted in place: only what is shown again is
    // worth the pixmap.
    // A table full of new texts (a filter, a language, a resize) fills the cache over a few paints rather than
    // stalling one of them: a few pixels' worth of cells per frame time are made into pixmaps.
    const size_t hash = qHash(key);
    if (!render_window_.isValid() || render_window_.elapsed() >= kRenderWindowMs) {
      render_window_.start();
      rendered_bytes_in_window_ = 0;
    }
    if (!seen_once_.contains(hash) || rendered_bytes_in_window_ + bytes > kRenderBytesPerWindow) {
      if (seen_once_.size() >= kSeenOnceLimit) seen_once_.clear();
      seen_once_.insert(hash);
      style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
      return;
    }
    rendered_bytes_in_window_ += bytes;
    seen_once_.remove(hash);
    auto* pixmap = new QPixmap(pixels);
    pixmap->setDevicePixelRatio(ratio);
    pixmap->fill(*fill);
    {
      QPainter cell_painter(pixmap);
      cell_painter.setRenderHints(painter->renderHints());
      QStyleOptionViewItem alone = cell;
      alone.rect = QRect(QPoint(0, 0), cell.rect.size());
      style->drawControl(QStyle::CE_ItemViewItem, &alone, &cell_painter, widget);
    }
    painted = pixmap;
    if (!cells_.insert(std::move(key), pixmap, bytes)) {  // deleted by the cache (not under the size cap)
      style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
      return;
    }
  }
  painter->drawPixmap(cell.rect.topLeft(), *painted);
}
