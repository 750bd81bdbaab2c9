// CustomTabBar: a tab strip of plain labels laid out in rows that wrap at the bar's width when a tab is
// added. A press of any mouse button on a label selects it. GUI thread only.
#pragma once

#include <QList>
#include <QWidget>

class QGridLayout;
class QLabel;

class CustomTabBar : public QWidget {
  Q_OBJECT

 public:
  explicit CustomTabBar(QWidget* parent = nullptr);

  void addTab(const QString& text);
  // Does not reflow the rows; the next addTab does.
  void setTabText(int index, const QString& text);
  QString tabText(int index) const;
  int count() const { return static_cast<int>(labels_.size()); }
  // Ignored when out of range; otherwise emits tabClicked, also for the tab already selected.
  void setCurrentTab(int index);
  int currentIndex() const { return index_; }
  void setFontColor(const QColor& color);
  void updateLayout();
  QLabel* tabLabel(int index) const;

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void tabClicked(int index);

 private:
  QGridLayout* layout_;
  QList<QLabel*> labels_;  // children, in the order added
  int index_ = 0;          // the page shown before any selection is the first one
};
