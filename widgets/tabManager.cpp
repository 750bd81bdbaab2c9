// Hiding and restoring tab pages by name.
#include "widgets/tabManager.h"

#include <QCoreApplication>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>
#include <utility>

TabManager::TabManager(QTabWidget* tabs) : m_tabs(tabs) {}

int TabManager::indexOf(const QString& name) const {
  // A hidden name reports -1 even when a shown page carries the same object name.
  if (m_hidden.contains(name)) return -1;
  for (int i = 0; i < m_tabs->count(); ++i) {
    const QWidget* page = m_tabs->widget(i);
    if (page && page->objectName() == name) return i;
  }
  return -1;
}

QWidget* TabManager::widget(const QString& name) const {
  for (int i = 0; i < m_tabs->count(); ++i) {
    QWidget* page = m_tabs->widget(i);
    if (page && page->objectName() == name) return page;
  }
  // The hidden record is consulted only when no shown page matches.
  const auto it = m_hidden.constFind(name);
  return it == m_hidden.constEnd() ? nullptr : it->widget;
}

bool TabManager::isHidden(const QString& name) const { return m_hidden.contains(name); }

int TabManager::computeInsertIndex(int index) const {
  // showTab erases the page's own record before calling this, so the page does not count itself.
  // For example, hidden positions {1, 3} and a page recorded at 4 give 4 − 2 = 2.
  if (index <= 0) return 0;
  int shown = index;
  for (const TabInfo& info : m_hidden) {
    if (info.index >= 0 && info.index < index) --shown;
  }
  return shown;
}

int TabManager::fullPosition(int current) const {
  QList<int> hidden;
  for (const TabInfo& info : m_hidden) hidden.append(info.index);
  std::sort(hidden.begin(), hidden.end());
  // Every hidden position at or below the candidate pushes the page one place further.
  int position = current;
  for (int p : hidden) {
    if (p <= position) ++position;
  }
  return position;
}

void TabManager::record(const QString& name, int current) {
  // The widget pointer and full position are taken before removeTab shifts the indexes.
  m_hidden.insert(name, TabInfo{m_tabs->widget(current), fullPosition(current)});
  m_tabs->removeTab(current);
}

void TabManager::hideTab(const QString& name) {
  if (m_hidden.contains(name)) return;
  const int current = indexOf(name);
  if (current < 0) return;
  record(name, current);
}

void TabManager::hideTabs(const QList<QString>& names) {
  QList<std::pair<int, QString>> pairs;
  for (const QString& name : names) {
    if (m_hidden.contains(name)) continue;
    const int current = indexOf(name);
    if (current < 0) continue;
    // A name repeated in the list is recorded only once.
    if (std::any_of(pairs.cbegin(), pairs.cend(), [&](const auto& p) { return p.second == name; })) continue;
    pairs.append({current, name});
  }
  // From the highest index down, so that the indexes still to come stay valid.
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [current, name] : pairs) record(name, current);
}

void TabManager::initHiddenTabs(const QList<QString>& names) {
  QHash<QString, int> byName;
  for (int i = 0; i < m_tabs->count(); ++i) {
    const QWidget* page = m_tabs->widget(i);
    if (page) byName.insert(page->objectName(), i);
  }
  for (const QString& name : names) {
    const auto it = byName.constFind(name);
    // The shown index is stored as the full position, which holds only while nothing is hidden
    // yet. Names without a page are ignored; with duplicate object names the last page wins.
    if (it != byName.constEnd()) m_hidden.insert(name, TabInfo{m_tabs->widget(*it), *it});
  }
  QList<int> indexes;
  for (const TabInfo& info : m_hidden) indexes.append(info.index);
  // Removing from the highest index down keeps the lower indexes valid.
  std::sort(indexes.begin(), indexes.end(), std::greater<int>());
  for (int index : indexes) m_tabs->removeTab(index);
}

void TabManager::showTab(const QString& name) {
  const auto it = m_hidden.find(name);
  if (it == m_hidden.end()) return;
  // The record is copied before erasing, because the iterator and its value do not survive erase.
  const TabInfo info = *it;
  m_hidden.erase(it);
  // The page's title comes from tabTitle, so a page not in the table is shown under its object
  // name.
  m_tabs->insertTab(computeInsertIndex(info.index), info.widget, tabTitle(name));
}

void TabManager::showTabs(const QList<QString>& names) {
  QList<std::pair<int, QString>> pairs;
  for (const QString& name : names) {
    const auto it = m_hidden.constFind(name);
    if (it != m_hidden.constEnd()) pairs.append({it->index, name});
  }
  // Earlier pages first, so the later ones count them among their predecessors.
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& pair : pairs) showTab(pair.second);
}

void TabManager::setCurrentByName(const QString& name) {
  // A hidden page is shown first, so that indexOf can then find it.
  if (m_hidden.contains(name)) showTab(name);
  const int index = indexOf(name);
  if (index >= 0) m_tabs->setCurrentIndex(index);
}

QString TabManager::tabTitle(const QString& name) {
  struct Title {
    const char* page;
    const char* source;
  };
  static const Title kTitles[] = {
      {"tab_Calibration", QT_TRANSLATE_NOOP("MainWindow", "校准")},
      {"tab_HarmonicAnalysis", QT_TRANSLATE_NOOP("MainWindow", "质量分析")},
      {"tab_CANOpen", QT_TRANSLATE_NOOP("MainWindow", "CANOpen")},
      {"tab_PDOMappipng", QT_TRANSLATE_NOOP("MainWindow", "PDO映射")},
      {"tab_Test", QT_TRANSLATE_NOOP("MainWindow", "测试")},
  };
  for (const Title& title : kTitles) {
    // QT_TRANSLATE_NOOP only marks the sources for extraction; the lookup happens here at run time
    // in the same context.
    if (name == QLatin1String(title.page)) return QCoreApplication::translate("MainWindow", title.source);
  }
  return name;
}

void TabManager::refreshTabTexts() {
  for (int i = 0; i < m_tabs->count(); ++i) {
    const QWidget* page = m_tabs->widget(i);
    if (!page) continue;
    const QString title = tabTitle(page->objectName());
    // Pages missing from the table keep whatever tab text they have.
    if (title != page->objectName()) m_tabs->setTabText(i, title);
  }
}
