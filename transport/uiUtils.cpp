// Widget and text helpers.
#include "transport/uiUtils.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cmath>

#include "transport/Utils.h"

namespace {

// Deletes the widgets of a nested layout's direct items along with the items, then the nested
// layout itself; items that are plain widgets are deleted with their widget.
void DeleteLayoutItem(QLayoutItem* item) {
  if (QLayout* nested = item->layout()) {
    while (QLayoutItem* inner = nested->takeAt(0)) {
      if (QWidget* widget = inner->widget()) delete widget;
      delete inner;
    }
    delete item;  // the item is the nested layout itself
    return;
  }
  if (QWidget* widget = item->widget()) delete widget;
  delete item;
}

void ButtonWithIcon(QPushButton* button, QBoxLayout* layout, const QString& iconPath, const QString& text,
                    Qt::Alignment iconAlignment) {
  // Both labels are children of the button, so they are deleted with it.
  auto* icon = new QLabel(button);
  const QIcon source(iconPath);
  // actualSize never exceeds 32×32, so large icons are scaled down while small ones keep their own
  // size.
  icon->setPixmap(source.pixmap(source.actualSize(QSize(32, 32)), QIcon::Normal, QIcon::Off));
  auto* caption = new QLabel(text, button);
  layout->addWidget(icon, 0, iconAlignment);
  layout->addWidget(caption, 0, Qt::AlignCenter);
  button->setLayout(layout);
}

void DelayBusy(qint64 nanoseconds) {
  if (nanoseconds <= 0) return;
  QElapsedTimer timer;
  timer.start();
  while (timer.nsecsElapsed() < nanoseconds) QCoreApplication::processEvents();
}

}  // namespace

void clearLayout(QLayout* layout) {
  if (layout == nullptr) return;
  while (QLayoutItem* item = layout->takeAt(0)) DeleteLayoutItem(item);
}

void setLayoutVisible(QLayout* layout, bool visible) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    // Widgets are toggled directly and nested layouts are walked recursively; spacer items have
    // neither, so they are skipped.
    if (QWidget* widget = item->widget()) {
      widget->setVisible(visible);
    } else if (QLayout* nested = item->layout()) {
      setLayoutVisible(nested, visible);
    }
  }
}

void layoutIconSet(QLayout* layout, QString iconPath) {
  const QIcon icon(iconPath);
  // The pixmap is at most 679×389, and setScaledContents then stretches it to whatever size the
  // label receives.
  const QPixmap pixmap = icon.pixmap(icon.actualSize(QSize(679, 389)), QIcon::Normal, QIcon::Off);
  clearLayout(layout);
  auto* label = new QLabel();
  label->setPixmap(pixmap);
  label->setScaledContents(true);
  layout->addWidget(label);
}

void setLabelTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(color, Qt::SolidPattern));
  label->setPalette(palette);
}

void setLabelTextAndColor(QLabel* label, const QColor& color, const QString& text) {
  setLabelTextColor(label, color);
  label->setText(text);
}

void setLabelSplitColor(QLabel* label, const QString& text) {
  if (label == nullptr) return;
  // Only the first two lines are used: the second is shown in blue on its own line and any later
  // lines are dropped. "Speed\n12.5" becomes "Speed" with a blue "12.5" below it.
  const QStringList parts = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
  if (parts.size() < 2) {
    label->setText(text);
    return;
  }
  label->setText(QStringLiteral("%1<br/><span style='color: #4A90E2;'>%2</span>").arg(parts[0], parts[1]));
  // Set to rich text after the text so the span markup is rendered, not shown as text.
  label->setTextFormat(Qt::RichText);
}

namespace {

// Stored as a dynamic property on each label, so no per-label state has to live anywhere else.
constexpr char kTextRoom[] = "steadyTextRoom";  // the sum of advances the fixed width has room for; -1: none known

// The characters' advances summed, without shaping: cheap enough for a readout set once per received frame.
int CharAdvances(const QFontMetrics& metrics, const QString& text) {
  int width = 0;
  for (const QChar c : text) width += metrics.horizontalAdvance(c);
  return width;
}

// True when `next` is `previous` with digits changed only: the same characters elsewhere, so the same fonts and
// height, and a width that differs by the digits' advances alone.
bool DigitsChangedOnly(const QString& previous, const QString& next) {
  if (previous.size() != next.size()) return false;
  for (qsizetype i = 0; i < previous.size(); ++i) {
    if (previous[i] != next[i] && !(previous[i].isDigit() && next[i].isDigit())) return false;
  }
  return true;
}

bool IsFixed(const QLabel* label) { return label->minimumSize() == label->maximumSize(); }

// Fixes the label's size to fit its text: no smaller than the size it keeps unless `shrink`. Notes how wide a
// text of one line (its advances summed) still fits in that width.
void FitLabel(QLabel* label, bool shrink) {
  // Without this, a label that grew earlier could never report a smaller size hint.
  if (shrink) label->setMinimumSize(0, 0);  // a label's size hint is never below its minimum size
  const QSize hint = label->sizeHint();
  const bool fixed = IsFixed(label);
  // A fixed label only grows unless shrink is set, which keeps its width steady as the text
  // changes.
  const QSize size = fixed && !shrink ? label->maximumSize().expandedTo(hint) : hint;
  // Skipped when the size is already right, to avoid a needless relayout.
  if (!fixed || size != label->maximumSize()) label->setFixedSize(size);
  const QString text = label->text();
  const bool plainLine = !label->wordWrap() && !text.contains(QLatin1Char('\n')) &&
                         (label->textFormat() == Qt::PlainText ||
                          (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text)));
  // The part of the width that is not glyph advances (margins, indent, shaping). Hint 100 with
  // advances of 90 gives 10; in a fixed width of 120 the room is then 110.
  const int overhead = hint.width() - CharAdvances(label->fontMetrics(), text);
  // Wrapped, multi-line or rich text gets -1, which forces setSteadyLabelText to measure every
  // time.
  label->setProperty(kTextRoom, plainLine ? size.width() - overhead : -1);
}

}  // namespace

void reserveLabelSize(QLabel* label, const QStringList& texts) {
  if (label == nullptr) return;
  const QString shown = label->text();
  // Starts from the current text's hint, so the reserved size also fits what is shown now.
  QSize widest = label->sizeHint();
  for (const QString& text : texts) {
    label->setText(text);
    widest = widest.expandedTo(label->sizeHint());
  }
  // The candidates are only measured; the original text is restored before the size is fixed.
  label->setText(shown);
  // A label that is already fixed keeps any larger size it has.
  label->setFixedSize(IsFixed(label) ? label->maximumSize().expandedTo(widest) : widest);
  FitLabel(label, false);
}

void setSteadyLabelText(QLabel* label, const QString& text) {
  if (label == nullptr) return;
  const QString previous = label->text();
  if (previous == text) return;
  label->setText(text);
  const QVariant room = label->property(kTextRoom);
  // Skips the costly size hint only when the label is fixed, a room is recorded, just digits
  // changed and the new advances still fit. With room 110, "12.3" changing to "98.7" is not
  // remeasured as long as its advances are at most 110.
  if (IsFixed(label) && room.isValid() && room.toInt() >= 0 && DigitsChangedOnly(previous, text) &&
      CharAdvances(label->fontMetrics(), text) <= room.toInt()) {
    return;  // fits the width it keeps: no measuring
  }
  // Falls back to a full fit that never shrinks the label.
  FitLabel(label, false);
}

void fitLabelText(QLabel* label, const QString& text) {
  if (label == nullptr) return;
  label->setText(text);
  // Unlike setSteadyLabelText, this lets the label shrink to its new text.
  FitLabel(label, true);
}

float extractValueFromLabel(const QObject* parent, const QString& objectName) {
  const QLabel* label = parent != nullptr ? parent->findChild<QLabel*>(objectName) : nullptr;
  if (label == nullptr) return 0.0f;
  const QStringList parts = label->text().split(QLatin1Char('\n'), Qt::KeepEmptyParts);
  // Reads the second line of a label filled by setLabelSplitColor; a missing or non-numeric line
  // gives 0.
  return parts.size() >= 2 ? parts[1].toFloat() : 0.0f;
}

void copyWidgetContents(QWidget* source, QWidget* target) {
  if (source == nullptr || target == nullptr) {
    qWarning() << "源Widget或目标Widget为空";
    return;
  }
  // Deletes only the target's direct child widgets before copying.
  for (QWidget* child : target->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
  // Only labels are copied, found at every depth of the source but all placed as direct children
  // of the target, each keeping its own geometry relative to its former parent.
  for (const QLabel* original : source->findChildren<QLabel*>()) {
    auto* copy = new QLabel(target);
    copy->setText(original->text());
    copy->setGeometry(original->geometry());
    copy->setAlignment(original->alignment());
    copy->setStyleSheet(original->styleSheet());
    copy->setFont(original->font());
    copy->setObjectName(original->objectName());
    copy->setEnabled(original->isEnabled());
    copy->show();
  }
}

void QPushButtonTextUnderIcon(QPushButton* button, QString iconPath, QString text) {
  // The button takes ownership of the new layout through setLayout.
  ButtonWithIcon(button, new QVBoxLayout(), iconPath, text, Qt::AlignCenter);
}

void QPushButtonTextBesideIcon(QPushButton* button, QString iconPath, QString text) {
  ButtonWithIcon(button, new QHBoxLayout(), iconPath, text, Qt::AlignLeft);
}

void addTableRow(QTableWidget* table, QList<QString> texts) {
  // The new row is appended after the existing rows; each cell is centred and cannot be edited.
  const int row = table->rowCount();
  table->insertRow(row);
  for (int column = 0; column < texts.size(); ++column) {
    auto* item = new QTableWidgetItem(texts[column]);
    item->setTextAlignment(Qt::AlignCenter);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    table->setItem(row, column, item);
  }
}

QTableWidgetItem* createCenteredItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(Qt::AlignCenter);
  return item;
}

bool setComboBoxIndexByText(QComboBox* box, const QString& text, Qt::MatchFlags flags) {
  if (box == nullptr) return false;
  const int found = box->findText(text, flags);
  // When no item matches, the current index is left unchanged.
  if (found < 0) return false;
  box->setCurrentIndex(found);
  return true;
}

bool checkEditFields(QWidget* parent, std::initializer_list<QString> skip) {
  // Only direct children are checked, and only those whose object name ends in "Edit"; returns
  // true at the first empty one that is not in skip.
  for (const QLineEdit* edit : parent->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QString name = edit->objectName();
    if (!name.endsWith(QLatin1String("Edit"))) continue;
    if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    if (edit->text().isEmpty()) return true;
  }
  return false;
}

std::pair<double, double> calculateAlignedYRange(double min, double max, double& step, int& count) {
  static constexpr double kSteps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};
  // Widens a flat range to one unit, so the step search below gets a nonzero span.
  if (max - min < 1e-9) {
    min -= 0.5;
    max += 0.5;
  }
  // Picks the smallest listed step that covers a fifth of the span. For min 3 and max 17 the span
  // is 14, so 2.8 gives step 5, the bounds 0 and 20, and count 5. Spans wider than 25000 keep step
  // 5000.
  const double raw = (max - min) / 5;
  step = 5000;
  for (double candidate : kSteps) {
    if (candidate >= raw) {
      step = candidate;
      break;
    }
  }
  const double lower = static_cast<int>(std::floor(min / step)) * step;
  double upper = static_cast<int>(std::ceil(max / step)) * step;
  // Guarantees the range spans at least one step, and count at least two ticks.
  if (qFuzzyCompare(lower, upper)) upper = lower + step;
  count = std::max(static_cast<int>((upper - lower) / step) + 1, 2);
  return {lower, upper};
}

void delayMilliseconds(int ms) {
  QEventLoop loop;
  // Runs a nested event loop until the timer fires; delays under two seconds use a precise timer.
  QTimer::singleShot(ms, ms < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

void delayMicroseconds(int us) { DelayBusy(static_cast<qint64>(static_cast<int32_t>(us * 1000))); }

void delayNanoseconds(int ns) { DelayBusy(ns); }

bool fuzzyMatchStream(QByteArray& stream, const QByteArray& pattern, int count) {
  stream.detach();  // the caller's array is taken for writing, as its signature says
  // A count of zero or less never matches.
  if (count <= 0) return false;
  int run = 0;
  for (char byte : std::as_const(stream)) {
    // True when the first count bytes of the pattern appear in the stream as one consecutive run.
    if (byte == pattern[run]) {
      if (++run == count) return true;
    } else {
      run = 0;
    }
  }
  return false;
}

void AppendAnsiColoredText(QPlainTextEdit* edit, const QString& text) {
  if (edit == nullptr) return;
  QTextCharFormat format;
  QTextCursor cursor(edit->document());
  cursor.movePosition(QTextCursor::End);
  QString pending;
  bool inserted = false;
  auto flush = [&] {
    if (pending.isEmpty()) return;
    const QString printable = FilterNoPrintChar(pending);
    pending.clear();
    if (printable.isEmpty()) return;
    // The first text of each call starts a new block unless the last block is empty or the text
    // begins with a newline, so each call starts on its own line.
    if (!inserted && !edit->document()->lastBlock().text().isEmpty() &&
        !printable.startsWith(QLatin1Char('\n'))) {
      cursor.insertBlock();
    }
    cursor.insertText(printable, format);
    inserted = true;
  };
  for (qsizetype i = 0; i < text.size();) {
    // Handles only ESC [ … m sequences: code 0 resets the format, 1 sets bold, 30 to 37 pick a
    // colour from the table, 90 sets grey, and other codes are ignored.
    if (text[i] == QChar(0x1B) && i + 1 < text.size() && text[i + 1] == QLatin1Char('[')) {
      // Text before the sequence is written with the format that was active up to it.
      flush();
      const qsizetype end = text.indexOf(QLatin1Char('m'), i + 2);
      // An unterminated sequence stops the parse; what is still pending was already flushed, and
      // the rest of the text is dropped.
      if (end < 0) break;
      for (const QString& piece : text.mid(i + 2, end - i - 2).split(QLatin1Char(';'))) {
        bool ok = false;
        const int code = piece.toInt(&ok);
        if (!ok) continue;
        static const QColor kColours[] = {Qt::black, Qt::red,     Qt::green, QColor(165, 106, 8),
                                          Qt::blue,  Qt::magenta, Qt::cyan,  Qt::white};
        if (code == 0)
          format = QTextCharFormat();
        else if (code == 1)
          format.setFontWeight(700);
        else if (code >= 30 && code <= 37)
          format.setForeground(kColours[code - 30]);
        else if (code == 90)
          format.setForeground(QColor(Qt::gray));
      }
      i = end + 1;
      continue;
    }
    pending.append(text[i]);
    ++i;
  }
  // Writes the text after the last sequence.
  flush();
}

QStringList splitIntoSentences(const QString& text) {
  // Splits after each of these marks, keeping the mark: "Go! Stop; rest" gives "Go!", "Stop;" and
  // "rest".
  static const QString kEnds = QStringLiteral("。？！；，!?;");
  QStringList sentences;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!kEnds.contains(text[i])) continue;
    const QString sentence = text.mid(start, i - start + 1).trimmed();
    // Trimmed pieces that end up empty, such as a run of marks, are skipped.
    if (!sentence.isEmpty()) sentences.append(sentence);
    start = i + 1;
  }
  const QString rest = text.mid(start).trimmed();
  if (!rest.isEmpty()) sentences.append(rest);
  return sentences;
}

// lps[i] is the length of the longest proper prefix of pattern[0..i] that is also a suffix of it:
// "ABAB" gives 0, 0, 1, 2.
QList<int> computeLPSArray(const QString& pattern) {
  QList<int> lps(pattern.size(), 0);
  int length = 0;
  for (int i = 1; i < pattern.size();) {
    if (pattern[i] == pattern[length]) {
      lps[i++] = ++length;
    } else if (length != 0) {
      // Falls back to the next shorter border without moving i, so no character is read twice for
      // nothing.
      length = lps[length - 1];
    } else {
      lps[i++] = 0;
    }
  }
  return lps;
}

QList<int> kmpSearch(const QString& pattern, const QString& text) {
  QList<int> found;
  if (pattern.isEmpty()) return found;
  const QList<int> lps = computeLPSArray(pattern);
  int j = 0;
  for (int i = 0; i < text.size();) {
    if (text[i] == pattern[j]) {
      ++i;
      if (++j == pattern.size()) {
        found.append(i - j);
        // Continues from the border after a full match, so overlapping matches are found: "AA" in
        // "AAA" gives 0 and 1.
        j = lps[j - 1];
      }
    } else if (j != 0) {
      j = lps[j - 1];
    } else {
      ++i;
    }
  }
  return found;
}

QString removeMatchedSubstrings(const QString& source, const QString& target) {
  QList<std::pair<int, int>> stretches;
  // Every substring of source is searched for in target and each hit marks a span. Since single
  // characters are substrings too, the result is target with every character that occurs in source
  // removed: source "ab" and target "cabd" give "cd".
  for (int start = 0; start < source.size(); ++start) {
    for (int length = 1; start + length <= source.size(); ++length) {
      const QString piece = source.mid(start, length);
      for (int at : kmpSearch(piece, target)) stretches.append({at, at + length});
    }
  }
  std::sort(stretches.begin(), stretches.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<std::pair<int, int>> merged;
  for (const auto& stretch : stretches) {
    // Spans that overlap or touch are merged after sorting by start.
    if (!merged.isEmpty() && stretch.first <= merged.last().second) {
      merged.last().second = std::max(merged.last().second, stretch.second);
    } else {
      merged.append(stretch);
    }
  }
  QString result = target;
  // Removing from the last span back keeps the indices of earlier spans valid.
  for (auto it = merged.crbegin(); it != merged.crend(); ++it)
    result.remove(it->first, it->second - it->first);
  return result;
}

QList<float> extractYValuesFormQPointF(const QList<QPointF>& points) {
  QList<float> values;
  values.reserve(points.size());
  // Each y is narrowed from double to float.
  for (const QPointF& point : points) values.append(static_cast<float>(point.y()));
  return values;
}
