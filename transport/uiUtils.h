// Widget and text helpers shared by the main window, the transport hub and the chat window: layouts, label
// colours, table rows, combo boxes, edit checks, axis ranges, waits that keep events flowing, a byte pattern
// search, ANSI-coloured terminal text, sentence splitting and substring search.
// The widget helpers run on the GUI thread; the waits on any thread with an event loop; the text helpers
// anywhere.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <utility>

class QComboBox;
class QLabel;
class QLayout;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

void clearLayout(QLayout* layout);
void setLayoutVisible(QLayout* layout, bool visible);
void layoutIconSet(QLayout* layout, QString iconPath);
void setLabelTextColor(QLabel* label, const QColor& color);
void setLabelTextAndColor(QLabel* label, const QColor& color, const QString& text);
// "first<br/><span style='color: #4A90E2;'>second</span>" for a text of two or more lines.
void setLabelSplitColor(QLabel* label, const QString& text);
// A live readout (a value shown anew many times a second) keeps a fixed size that fits every text it has shown
// and the texts it was reserved for: it grows when a wider text comes and never shrinks. A new value then
// repaints the label alone: a label that follows its text's size makes every layout around it run again, up
// to a tab widget that repaints its whole page on each pass.
void reserveLabelSize(QLabel* label, const QStringList& texts);
void setSteadyLabelText(QLabel* label, const QString& text);
// Sets a live readout's text afresh (a count cleared, the language changed): its fixed size fits this text alone.
void fitLabelText(QLabel* label, const QString& text);
float extractValueFromLabel(const QObject* parent, const QString& objectName);
void copyWidgetContents(QWidget* source, QWidget* target);
void QPushButtonTextUnderIcon(QPushButton* button, QString iconPath, QString text);
void QPushButtonTextBesideIcon(QPushButton* button, QString iconPath, QString text);
void addTableRow(QTableWidget* table, QList<QString> texts);
QTableWidgetItem* createCenteredItem(const QString& text);
bool setComboBoxIndexByText(QComboBox* box, const QString& text, Qt::MatchFlags flags);
// True when a direct child QLineEdit named "...Edit", not in `skip`, is empty.
bool checkEditFields(QWidget* parent, std::initializer_list<QString> skip);
std::pair<double, double> calculateAlignedYRange(double min, double max, double& step, int& count);

void delayMilliseconds(int ms);
void delayMicroseconds(int us);
void delayNanoseconds(int ns);

bool fuzzyMatchStream(QByteArray& stream, const QByteArray& pattern, int count);
void AppendAnsiColoredText(QPlainTextEdit* edit, const QString& text);
QStringList splitIntoSentences(const QString& text);
QList<int> computeLPSArray(const QString& pattern);
QList<int> kmpSearch(const QString& pattern, const QString& text);
QString removeMatchedSubstrings(const QString& source, const QString& target);
QList<float> extractYValuesFormQPointF(const QList<QPointF>& points);
