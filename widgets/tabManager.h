// TabManager: hides pages of one QTabWidget by object name and brings a hidden page back at its former place.
// A hidden page's record keeps its position among all pages (shown and hidden), so a page hidden and shown
// again returns to the place it held before any page was hidden. GUI thread only; not a QObject.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

class QTabWidget;
class QWidget;

class TabManager {
 public:
  struct TabInfo {
    QWidget* widget = nullptr;  // not owned: a removed page stays a child of its Qt parent
    int index = 0;              // position among all pages, hidden ones included
  };

  explicit TabManager(QTabWidget* tabs);

  // -1 for a hidden name, else the index of the first shown page with that object name, else -1.
  int indexOf(const QString& name) const;
  // The first shown page with that name, else the hidden one, else null.
  QWidget* widget(const QString& name) const;
  bool isHidden(const QString& name) const;
  // Where a page recorded at `index` goes back: the number of positions below it that are not hidden.
  int computeInsertIndex(int index) const;

  void hideTab(const QString& name);
  void hideTabs(const QList<QString>& names);
  // Start-up form for a manager with nothing hidden yet.
  void initHiddenTabs(const QList<QString>& names);
  void showTab(const QString& name);
  void showTabs(const QList<QString>& names);
  void setCurrentByName(const QString& name);

  // The translated title of a known page ("MainWindow" context); other names come back unchanged.
  static QString tabTitle(const QString& name);
  void refreshTabTexts();

 private:
  // The position among all pages of the page now shown at `current`.
  int fullPosition(int current) const;
  void record(const QString& name, int current);

  QTabWidget* m_tabs;
  QHash<QString, TabInfo> m_hidden;
};
