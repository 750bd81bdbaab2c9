// Tests of the widget and text helpers.
#include "transport/uiUtils.h"

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpacerItem>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>

#include "tests/support/layout_requests.h"

namespace {

// QPointer turns null once its widget is destroyed. The nested layout's label going null shows
// that clearLayout descends into child layouts as well as the top level.
TEST(ClearLayout, DestroysWidgetsSpacersAndNestedLayouts) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  QPointer<QLabel> a = new QLabel("a");
  QPointer<QLabel> b = new QLabel("b");
  QPointer<QLabel> inner = new QLabel("c");
  layout->addWidget(a);
  layout->addWidget(b);
  layout->addSpacerItem(new QSpacerItem(1, 1));
  auto* nested = new QHBoxLayout();
  nested->addWidget(inner);
  layout->addLayout(nested);
  clearLayout(layout);
  EXPECT_EQ(layout->count(), 0);
  EXPECT_TRUE(a.isNull());
  EXPECT_TRUE(b.isNull());
  EXPECT_TRUE(inner.isNull());
  clearLayout(nullptr);
}

TEST(SetLabelSplitColor, ColoursTheSecondLine) {
  QLabel label;
  // Only the first two lines are kept: the first as it is, the second in a coloured span after a
  // break, and the third is dropped.
  setLabelSplitColor(&label, "A\nB\nC");
  EXPECT_EQ(label.text(), "A<br/><span style='color: #4A90E2;'>B</span>");
  EXPECT_EQ(label.textFormat(), Qt::RichText);
  QLabel plain;
  setLabelSplitColor(&plain, "A");
  EXPECT_EQ(plain.text(), "A");
  // A trailing newline still yields the break and an empty span, while text with no newline stays
  // plain.
  setLabelSplitColor(&plain, "A\n");
  EXPECT_EQ(plain.text(), "A<br/><span style='color: #4A90E2;'></span>");
}

using jz::test::LayoutRequests;

// A readout between two labels in a frame, laid out as a legend row of the debug page.
struct ReadoutRow {
  // The stretch factors 2, 1, 1 share the row's width. The window is shown and events processed so
  // the labels have real geometry before a test reads widths.
  ReadoutRow() {
    auto* outer = new QVBoxLayout(&window);
    outer->addWidget(frame);
    auto* row = new QHBoxLayout(frame);
    row->addWidget(new QLabel(QStringLiteral("Position:")), 2);
    row->addWidget(readout, 1);
    row->addWidget(new QLabel(QStringLiteral("rad")), 1);
    window.resize(400, 60);
    window.show();
    QCoreApplication::processEvents();
  }
  // The readout's text is shown whole: the label is at least as large as a free label with that text wants.
  bool fits() const {
    QLabel free(readout->text());
    free.setFont(readout->font());
    return readout->width() >= free.sizeHint().width() && readout->height() >= free.sizeHint().height();
  }
  QWidget window;
  QFrame* frame = new QFrame;
  QLabel* readout = new QLabel(QStringLiteral("0.000"));
};

TEST(SteadyLabelText, LaysOutOnlyWhenATextOutgrowsAllBefore) {
  ReadoutRow row;
  // Reserving room for -00.000 sets a width that later texts no wider than it fit into without a
  // new layout request.
  reserveLabelSize(row.readout, {QStringLiteral("-00.000")});
  QCoreApplication::processEvents();
  const int reserved = row.readout->width();
  LayoutRequests requests(row.frame);
  struct Step {
    const char* text;
    bool grows;
  };
  // Only 1234.125 and 123456.125 are wider than every text before them, so only those steps ask
  // for layout. After each, shorter texts keep the grown width.
  const Step steps[] = {{"1.500", false},   {"-12.250", false}, {"-12.250", false}, {"8.000", false},
                        {"1234.125", true}, {"1.000", false},   {"-99.999", false}, {"123456.125", true},
                        {"0.000", false}};
  int width = reserved;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    const int before = requests.count;
    setSteadyLabelText(row.readout, QString::fromLatin1(step.text));
    QCoreApplication::processEvents();
    EXPECT_EQ(row.readout->text(), QString::fromLatin1(step.text));
    EXPECT_TRUE(row.fits());
    EXPECT_EQ(requests.count > before, step.grows);
    EXPECT_EQ(row.readout->width() > width, step.grows);  // never narrower
    width = row.readout->width();
  }
}

TEST(SteadyLabelText, CountsFitAsTheirDigitsChangeAndAFreshTextRefits) {
  ReadoutRow row;
  LayoutRequests requests(row.frame);
  // The counts run through digit lengths one to five, with narrow and wide digits, so the width
  // changes without always adding a digit.
  const int counts[] = {0, 1, 9, 10, 11, 19, 99, 100, 111, 188, 1000, 1111, 4444, 8888, 10000, 74747, 99999};
  for (int count : counts) {
    SCOPED_TRACE(count);
    setSteadyLabelText(row.readout, QStringLiteral("Received: %1 items").arg(count));
    QCoreApplication::processEvents();
    EXPECT_TRUE(row.fits());
  }
  EXPECT_LE(requests.count, 6);  // the first text and each added digit at most
  const int widest = row.readout->width();
  // fitLabelText sizes the label to this text alone and drops the grown width, so the label ends
  // narrower than the widest.
  fitLabelText(row.readout, QStringLiteral("Received: 0 items"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(row.fits());
  EXPECT_LT(row.readout->width(), widest);
}

TEST(CheckEditFields, LooksAtDirectChildrenNamedEditOnly) {
  QWidget parent;
  auto* empty = new QLineEdit(&parent);
  empty->setObjectName("canIdEdit");
  // The empty direct child named with Edit is reported. Listing its name in the second argument
  // skips it.
  EXPECT_TRUE(checkEditFields(&parent, {}));
  EXPECT_FALSE(checkEditFields(&parent, {"canIdEdit"}));
  empty->setObjectName("canIdField");
  EXPECT_FALSE(checkEditFields(&parent, {}));
  auto* box = new QGroupBox(&parent);
  (new QLineEdit(box))->setObjectName("innerEdit");
  EXPECT_FALSE(checkEditFields(&parent, {}));
}

TEST(SplitIntoSentences, CutsAfterEachSentenceEnd) {
  // The full-width stop ends a sentence as the ASCII marks do. The space after a sentence end is
  // dropped, and trailing text without an end is kept as the last piece.
  EXPECT_EQ(splitIntoSentences(QStringLiteral("电机已使能。 Motor ready! done")),
            (QStringList{QStringLiteral("电机已使能。"), "Motor ready!", "done"}));
  EXPECT_EQ(splitIntoSentences("! ? ;"), (QStringList{"!", "?", ";"}));
  EXPECT_TRUE(splitIntoSentences("").isEmpty());
}

TEST(AppendAnsiColoredText, ColoursTextAndStartsANewLine) {
  QPlainTextEdit edit;
  edit.setPlainText("previous");
  // ANSI code 31 sets a red foreground and 0 resets it, so the new block's first fragment is red.
  // Each call starts its own block after the existing text.
  AppendAnsiColoredText(&edit, "\x1b[31mred\x1b[0mplain");
  QTextBlock last = edit.document()->lastBlock();
  EXPECT_EQ(last.text(), "redplain");
  auto fragment = last.begin().fragment();
  EXPECT_EQ(fragment.text(), "red");
  EXPECT_EQ(fragment.charFormat().foreground().color(), QColor(Qt::red));
  // An escape sequence cut off before its final letter is left out of the text. An unhandled code
  // such as 4 is stripped and its text kept.
  AppendAnsiColoredText(&edit, "kept\x1b[31");
  EXPECT_EQ(edit.document()->lastBlock().text(), "kept");
  AppendAnsiColoredText(&edit, "\x1b[4mx");
  EXPECT_EQ(edit.document()->lastBlock().text(), "x");
  AppendAnsiColoredText(nullptr, "x");
}

TEST(KmpSearch, FindsOverlappingOccurrences) {
  // A match restarts from the longest prefix that is also a suffix, so overlapping hits at 0, 1
  // and 2 are all found. For abab those lengths are 0, 0, 1, 2.
  EXPECT_EQ(kmpSearch("aa", "aaaa"), (QList<int>{0, 1, 2}));
  EXPECT_EQ(computeLPSArray("abab"), (QList<int>{0, 0, 1, 2}));
  EXPECT_EQ(removeMatchedSubstrings("ab", "xaybz"), "xyz");
}

TEST(FuzzyMatchStream, MissesARunThatRestartsInsideAFailedOne) {
  const QByteArray pattern = QByteArray::fromHex("010203");
  QByteArray hit = QByteArray::fromHex("05010203");
  QByteArray missed = QByteArray::fromHex("01010203");
  QByteArray missed2 = QByteArray::fromHex("0102010203");
  EXPECT_TRUE(fuzzyMatchStream(hit, pattern, 3));
  EXPECT_FALSE(fuzzyMatchStream(missed, pattern, 3));
  EXPECT_FALSE(fuzzyMatchStream(missed2, pattern, 3));
}

TEST(CalculateAlignedYRange, ChoosesAStepFromTheTable) {
  double step = 0;
  int count = 0;
  // From 0.3 to 7.9 a step of 2 is chosen and the bounds are rounded out to 0 and 8, which gives 5
  // ticks: 0, 2, 4, 6 and 8.
  EXPECT_EQ(calculateAlignedYRange(0.3, 7.9, step, count), std::make_pair(0.0, 8.0));
  EXPECT_EQ(step, 2);
  EXPECT_EQ(count, 5);
  // Equal bounds give a zero span, which is widened around the value: 4.4 to 5.6 is six steps of
  // 0.2.
  const auto widened = calculateAlignedYRange(5, 5, step, count);
  EXPECT_DOUBLE_EQ(step, 0.2);
  EXPECT_NEAR(widened.first, 4.4, 1e-9);
  EXPECT_NEAR(widened.second, 5.6, 1e-9);
}

TEST(Delays, KeepEventsFlowing) {
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  delayMicroseconds(0);
  EXPECT_FALSE(fired);  // a zero wait processes no events
  delayMilliseconds(5);
  EXPECT_TRUE(fired);
  delayMicroseconds(100);
  delayNanoseconds(1000);
}

TEST(TableHelpers, RowsAreCentredAndReadOnly) {
  QTableWidget table(0, 2);
  addTableRow(&table, {"a", "b"});
  ASSERT_EQ(table.rowCount(), 1);
  EXPECT_EQ(table.item(0, 1)->text(), "b");
  // Cells added by addTableRow lack the editable flag. The item from createCenteredItem belongs to
  // no table, so the test owns and frees it.
  EXPECT_FALSE(table.item(0, 0)->flags() & Qt::ItemIsEditable);
  std::unique_ptr<QTableWidgetItem> item(createCenteredItem("c"));
  EXPECT_EQ(item->textAlignment(), int(Qt::AlignCenter));
  QComboBox box;
  box.addItems({"one", "two"});
  EXPECT_TRUE(setComboBoxIndexByText(&box, "two", Qt::MatchExactly));
  EXPECT_EQ(box.currentIndex(), 1);
  EXPECT_FALSE(setComboBoxIndexByText(&box, "three", Qt::MatchExactly));
  // A null combo box returns false, as a text with no match does. extractYValuesFormQPointF keeps
  // only each point's y.
  EXPECT_FALSE(setComboBoxIndexByText(nullptr, "two", Qt::MatchExactly));
  EXPECT_EQ(extractYValuesFormQPointF({QPointF(1, 2.5)}), (QList<float>{2.5f}));
}

}  // namespace
