// Measures each visible caption with its widget's font against the room the style leaves it: the contents
// rectangle of a label, a push button or a check box, a tool button's own size hint, a group box's title
// rectangle, a header section's label rectangle (and the filter combos laid over header sections).
#include "tests/support/text_fit.h"

#include "tests/support/shown_widgets.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QStyleOptionHeader>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

namespace jz::test {
namespace {

// The text as drawn: mnemonic ampersands removed ("&&" stays one '&').
QString WithoutMnemonic(const QString& text) {
  QString plain;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

// The width the widest line needs from where the text starts: its ink, or its advance where that is less (the
// last glyph's empty side bearing may be clipped, and so may a pixel of ink a glyph paints past its advance,
// as every label sized to its text does, without anything of the text being lost).
int WidestLine(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (line.isEmpty()) continue;
    widest = std::max(widest,
                      std::min(metrics.tightBoundingRect(line).right() + 1, metrics.horizontalAdvance(line)));
  }
  return widest;
}

QString Name(const QWidget* w) {
  return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

void Check(QList<CutCaption>& cut, const QString& where, const QString& text, int needed, int available) {
  if (needed > available) cut.append({where, text, needed, available});
}

void CheckLabel(QList<CutCaption>& cut, QLabel* label) {
  if (label->text().isEmpty() || !label->pixmap().isNull()) return;
  QString text = label->text();
  const bool rich = label->textFormat() == Qt::RichText ||
                    (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
  if (rich) {
    QTextDocument document;
    document.setHtml(text);
    text = document.toPlainText();
  }
  const QFontMetrics metrics(label->font());
  QRect room =
      label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
  int indent = label->indent();
  if (indent < 0 && label->frameWidth() > 0) indent = metrics.horizontalAdvance(QLatin1Char('x')) / 2;
  if (indent > 0) room.setWidth(room.width() - indent);
  if (label->wordWrap()) {
    // A wrapped label breaks its text where it must (Chinese between any two characters): it is cut when the
    // lines need more than half a line beyond its height.
    Check(cut, Name(label) + QStringLiteral(" (height)"), label->text(),
          label->heightForWidth(label->width()), label->height() + metrics.lineSpacing() / 2);
    return;
  }
  Check(cut, Name(label), label->text(), WidestLine(metrics, text), room.width());
}

void CheckPushButton(QList<CutCaption>& cut, QPushButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  if (button->isFlat()) option.features |= QStyleOptionButton::Flat;
  if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
  if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
  if (button->menu() != nullptr) option.features |= QStyleOptionButton::HasMenu;
  const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
  int needed = WidestLine(QFontMetrics(button->font()), WithoutMnemonic(button->text()));
  if (!button->icon().isNull()) needed += button->iconSize().width() + 4;  // the style's gap after the icon
  Check(cut, Name(button), button->text(), needed, contents.width());
}

void CheckIndicatorButton(QList<CutCaption>& cut, QAbstractButton* button,
                          QStyle::SubElement contents_element) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  const QRect contents = button->style()->subElementRect(contents_element, &option, button);
  int needed = WidestLine(QFontMetrics(button->font()), WithoutMnemonic(button->text()));
  if (!button->icon().isNull()) needed += button->iconSize().width() + 4;
  // The contents rectangle is the part of the widget right of the indicator: what lies beyond the widget's
  // own width is not drawn.
  const int available = std::min(contents.width(), button->width() - contents.left());
  Check(cut, Name(button), button->text(), needed, available);
}

void CheckToolButton(QList<CutCaption>& cut, QToolButton* button) {
  const bool textOnly = button->icon().isNull() || button->toolButtonStyle() == Qt::ToolButtonTextOnly;
  if (button->toolButtonStyle() == Qt::ToolButtonIconOnly && !textOnly) return;
  // The label lies inside the frame; beside an icon the text starts after the icon and 4 pixels.
  const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
  int available = button->width() - 2 * frame;
  if (!textOnly && button->toolButtonStyle() == Qt::ToolButtonTextBesideIcon) {
    available -= button->iconSize().width() + 4;
  }
  Check(cut, Name(button), button->text(),
        WidestLine(QFontMetrics(button->font()), WithoutMnemonic(button->text())), available);
}

void CheckGroupBox(QList<CutCaption>& cut, QGroupBox* box) {
  if (box->title().isEmpty()) return;
  QStyleOptionGroupBox option;
  option.initFrom(box);
  option.text = box->title();
  option.lineWidth = 1;
  option.textAlignment = box->alignment();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  if (box->isCheckable()) option.subControls |= QStyle::SC_GroupBoxCheckBox;
  if (box->isFlat()) option.features |= QStyleOptionFrame::Flat;
  const QRect label =
      box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
  const int needed = WidestLine(QFontMetrics(box->font()), WithoutMnemonic(box->title()));
  // The title starts where the style puts it (left of 0 when centred in too narrow a box) and is clipped at
  // the box's right edge.
  // A widget of the box laid over the title's line (a tool button beside the title) covers what reaches it.
  int right = box->width();
  for (QWidget* child : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!child->isVisible() || child->isWindow()) continue;
    const QRect at = child->geometry();
    if (at.top() <= label.bottom() && at.bottom() >= label.top() && at.left() > label.left()) {
      right = std::min(right, at.left());
    }
  }
  Check(cut, Name(box), box->title(), std::max(0, -label.left()) + needed, right - std::max(0, label.left()));
}

void CheckHeader(QList<CutCaption>& cut, QHeaderView* header) {
  const QAbstractItemModel* model = header->model();
  if (model == nullptr) return;
  const QFontMetrics metrics(header->font());
  for (int visual = 0; visual < header->count(); ++visual) {
    const int section = header->logicalIndex(visual);
    if (header->isSectionHidden(section) || header->sectionSize(section) <= 0) continue;
    const QString text = model->headerData(section, header->orientation(), Qt::DisplayRole).toString();
    if (text.isEmpty()) continue;
    QStyleOptionHeader option;
    option.initFrom(header);
    option.section = section;
    option.orientation = header->orientation();
    option.text = text;
    option.textAlignment = header->defaultAlignment();
    option.rect = header->orientation() == Qt::Horizontal
                      ? QRect(0, 0, header->sectionSize(section), header->height())
                      : QRect(0, 0, header->width(), header->sectionSize(section));
    if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section) {
      option.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                                : QStyleOptionHeader::SortUp;
    }
    const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
    Check(cut, QStringLiteral("%1 section %2").arg(Name(header)).arg(section), text,
          WidestLine(metrics, text), label.width());
  }
  // A combo laid over a section shows the section's title in its stead.
  for (QComboBox* combo : header->findChildren<QComboBox*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!combo->isVisible() || combo->currentText().isEmpty()) continue;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.currentText = combo->currentText();
    option.subControls = QStyle::SC_All;
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    Check(cut, QStringLiteral("%1 filter %2").arg(Name(header), Name(combo)), combo->currentText(),
          WidestLine(QFontMetrics(combo->font()), combo->currentText()), field.width());
  }
}

bool Skipped(const QWidget* w, const QWidget* root, const QStringList& skip) {
  for (const QWidget* at = w; at != nullptr; at = at->parentWidget()) {
    if (!at->objectName().isEmpty() && skip.contains(at->objectName())) return true;
    if (at == root) break;
  }
  return false;
}

}  // namespace

QList<CutCaption> CutCaptions(QWidget* root, const QStringList& skip) {
  // A live label whose text a timer has just widened has asked for a new layout; the user sees it only after
  // that layout (paints follow it), so measure what the pending layouts give, without running timers again.
  for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QList<CutCaption> cut;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    if (!OnScreen(w) || Skipped(w, root, skip)) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      CheckLabel(cut, label);
    } else if (auto* push = qobject_cast<QPushButton*>(w)) {
      if (!push->text().isEmpty()) CheckPushButton(cut, push);
    } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
      if (!check->text().isEmpty()) CheckIndicatorButton(cut, check, QStyle::SE_CheckBoxContents);
    } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
      if (!radio->text().isEmpty()) CheckIndicatorButton(cut, radio, QStyle::SE_RadioButtonContents);
    } else if (auto* tool = qobject_cast<QToolButton*>(w)) {
      if (!tool->text().isEmpty()) CheckToolButton(cut, tool);
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
      CheckGroupBox(cut, box);
    } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
      CheckHeader(cut, header);
    }
  }
  return cut;
}

QList<CutCaption> WithoutKept(QList<CutCaption> cut, const QList<KeptCaption>& kept) {
  cut.removeIf([&](const CutCaption& c) {
    for (const KeptCaption& k : kept) {
      if (c.where.startsWith(QLatin1String(k.where)) &&
          (k.text == nullptr || c.text == QString::fromUtf8(k.text))) {
        return true;
      }
    }
    return false;
  });
  return cut;
}

QString Describe(const QList<CutCaption>& cut) {
  QStringList lines;
  for (const CutCaption& c : cut) {
    lines << QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                 .arg(c.where, c.text)
                 .arg(c.needed)
                 .arg(c.available);
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace jz::test
