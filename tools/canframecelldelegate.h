// CanFrameCellDelegate: paints the CAN frame table's cells exactly as the style paints them, from a bounded
// cache of painted cells, so that a repaint of a busy table lays out only the texts it has not shown yet.
// GUI thread only (it paints).
#pragma once

#include <QCache>
#include <QElapsedTimer>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

class CanFrameCellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // A screen of cells several times over.
  static constexpr int kCacheBytes = 16 * 1024 * 1024;

  explicit CanFrameCellDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // What a cell looks like, from everything the style reads when it paints a cell of text.
  struct CellKey {
    QString text;
    QSize size;
    QFont font;
    QPalette palette;
    QPalette::ColorGroup group = QPalette::Active;
    QBrush background;
    QRgb fill = 0;  // the viewport's colour under the cell
    int state = 0;
    int features = 0;
    int alignment = 0;
    int direction = 0;
    int elide = 0;
    qreal pixel_ratio = 1;
    bool operator==(const CellKey& other) const;
  };

 private:
  static constexpr qsizetype kSeenOnceLimit = 8192;
  static constexpr qint64 kRenderWindowMs = 16;
  static constexpr int kRenderBytesPerWindow = 256 * 1024;  // some 20 short cells or two long data cells
  mutable QCache<CellKey, QPixmap> cells_;
  mutable QSet<size_t> seen_once_;  // hashes of cells painted once and not cached yet
  mutable QElapsedTimer render_window_;
  mutable int rendered_bytes_in_window_ = 0;
};

size_t qHash(const CanFrameCellDelegate::CellKey& key, size_t seed = 0) noexcept;
