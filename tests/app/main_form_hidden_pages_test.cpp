// The test and hidden pages of the main form: their widgets keep working while the tab manager hides the
// pages (the window reads the serial settings, drives the adapter panel, feeds the bus load plot and copies
// the range template off screen), and the form attaches nothing to the controls that have no behaviour.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "app/mainform.h"
#include "widgets/tabManager.h"

namespace {

class MainFormHiddenPagesTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_.setupUi(&window_); }

  // What a user could see of every widget on the pages: texts, ticks, selections, enabled and visible.
  QStringList Snapshot() const {
    QStringList out;
    for (const QWidget* w : ui_.tabWidget->findChildren<QWidget*>()) {
      QString line = w->objectName() + QLatin1Char(':') + QString::number(w->isEnabled()) +
                     QString::number(w->isVisibleTo(ui_.tabWidget));
      if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        line += b->text() + QString::number(b->isChecked());
      else if (const auto* l = qobject_cast<const QLabel*>(w))
        line += l->text();
      else if (const auto* e = qobject_cast<const QLineEdit*>(w))
        line += e->text();
      else if (const auto* c = qobject_cast<const QComboBox*>(w))
        line += QString::number(c->count()) + QLatin1Char('/') + QString::number(c->currentIndex());
      else if (const auto* s = qobject_cast<const QSlider*>(w))
        line += QString::number(s->value());
      out.append(line);
    }
    return out;
  }

  QMainWindow window_;
  Ui_MainWindow ui_;
};

TEST_F(MainFormHiddenPagesTest, WidgetsOfThePagesWorkWhileTheTabManagerHidesThem) {
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  TabManager tabs(ui_.tabWidget);
  tabs.initHiddenTabs({QStringLiteral("tab_Hidden"), QStringLiteral("tab_Test")});
  EXPECT_EQ(ui_.tabWidget->count(), 10);
  EXPECT_EQ(ui_.tabWidget->indexOf(ui_.tab_Hidden), -1);

  // Serial settings read and chosen off screen.
  ui_.comboCom_DataBit->setCurrentIndex(3);
  ui_.comboCom_StopBit->setCurrentIndex(1);
  EXPECT_EQ(ui_.comboCom_DataBit->currentText(), QStringLiteral("8"));
  EXPECT_EQ(ui_.comboCom_StopBit->currentText(), QStringLiteral("1.5"));
  EXPECT_EQ(ui_.comboCom_CheckBit->currentText(), QStringLiteral("Even"));
  // The range template keeps its nine labels under their names for the debug pages to copy.
  const QList<QLabel*> template_labels = ui_.TemplateWidget->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  EXPECT_EQ(template_labels.size(), 9);
  EXPECT_EQ(window_.findChild<QLabel*>(QStringLiteral("TOR_MINLabel_T")), ui_.TOR_MINLabel_T);
  EXPECT_EQ(ui_.TOR_MINLabel_T->text(), QStringLiteral("MIN\n-10"));
  // The adapter panel and the bus load plot stay in their boxes, enabled.
  EXPECT_EQ(ui_.COR->parentWidget(), ui_.CORGroupBox);
  EXPECT_TRUE(ui_.fdcanGroupBox->isEnabled());
  EXPECT_EQ(ui_.horizontalProgressFlowWidget->stepCount(), 0);

  // A page shown again returns at its own index.
  tabs.showTab(QStringLiteral("tab_Test"));
  EXPECT_EQ(ui_.tabWidget->indexOf(ui_.tab_Test), 10);
  tabs.showTab(QStringLiteral("tab_Hidden"));
  EXPECT_EQ(ui_.tabWidget->indexOf(ui_.tab_Hidden), 11);
}

// The form binds nothing to these controls: pressing them, or typing into the torque check's fields,
// changes nothing else anywhere on the pages.
TEST_F(MainFormHiddenPagesTest, ControlsWithoutBehaviourChangeNothing) {
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  QList<QAbstractButton*> buttons = {ui_.btn_scan, ui_.autoParamCaliBtn, ui_.autoTaskNextStepBtn,
                                     ui_.autoDebugBtn, ui_.minTorCheckBtn};
  buttons += ui_.groupBox_10->findChildren<QAbstractButton*>();
  buttons += ui_.pdoGroupBox->findChildren<QAbstractButton*>();
  buttons.removeAll(ui_.periodicSend_2);  // a check box: its own tick is its state
  EXPECT_EQ(buttons.size(), 10);
  for (QAbstractButton* button : buttons) {
    SCOPED_TRACE(button->objectName().toStdString());
    for (QWidget* page = button->parentWidget(); page != nullptr; page = page->parentWidget()) {
      if (ui_.tabWidget->indexOf(page) >= 0) ui_.tabWidget->setCurrentWidget(page);
    }
    QApplication::processEvents();
    const QStringList before = Snapshot();
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(Snapshot(), before);
  }
  ui_.tabWidget->setCurrentWidget(ui_.tab_Hidden);
  for (QLineEdit* edit : {ui_.minTorCheckEdit, ui_.maxTorCheckEdit, ui_.torCheckStepEdit, ui_.torCheckIntervalEdit}) {
    SCOPED_TRACE(edit->objectName().toStdString());
    QStringList before = Snapshot();
    QTest::keyClicks(edit, QStringLiteral("12"));
    QStringList after = Snapshot();
    const QString prefix = edit->objectName() + QLatin1Char(':');
    before.removeIf([&](const QString& s) { return s.startsWith(prefix); });
    after.removeIf([&](const QString& s) { return s.startsWith(prefix); });
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
    EXPECT_EQ(after, before);
  }
}

}  // namespace
