// Production automation: the combined result dialog of a production run. It re-hosts the result dialogs of
// the other pages (the two compensation tables on top, the debug result and the self-test check below) and
// adds the drive's serial number row. Closing it closes them all, gives the compensation tables back to the
// calibration page and deletes the dialog.
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLayout>
#include <QMetaObject>
#include <QPixmap>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/mainwindow.h"

namespace {

QTableWidget* SerialNumberTable(uint32_t sn) {
  auto* table = new QTableWidget(1, 4);
  table->setHorizontalHeaderLabels({MainWindow::tr("指标名称"), MainWindow::tr("原始数据(HEX)"),
                                    MainWindow::tr("格式化"), MainWindow::tr("状态")});
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setStyleSheet(QStringLiteral("QTableWidget { border: 1px solid #ccc; }"));
  table->setItem(0, 0, new QTableWidgetItem(MainWindow::tr("SN码")));
  table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("0x%1").arg(sn, 8, 16, QLatin1Char('0'))));
  table->setItem(0, 2, new QTableWidgetItem(QStringLiteral("%1-%2-%3")
                                                .arg((sn & 0x7F) + 2000, 4, 10, QLatin1Char('0'))
                                                .arg((sn >> 7) & 0xF, 2, 10, QLatin1Char('0'))
                                                .arg((sn >> 11) & 0x1F, 2, 10, QLatin1Char('0'))));
  const QPixmap icon = QPixmap(QStringLiteral(":/source/normal.png"))
                           .scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  table->setItem(0, 3, new QTableWidgetItem(QIcon(icon), MainWindow::tr("正常")));
  return table;
}

// Where a re-hosted dialog came from, so that it can go back there.
struct Hosted {
  QPointer<QDialog> dialog;
  QPointer<QWidget> parent;
  Qt::WindowFlags flags;
};

}  // namespace

int MainWindow::autoShowCombineResultDialog() {
  emit reqShowCombineResultDialog();
  return 1;
}

void MainWindow::on_reqShowCombineResultDialog() {
  if (combineResultDialog) combineResultDialog->close();  // one at a time: the last one gives its parts back

  QTableWidget* snTable = SerialNumberTable(legacyParams.SN);
  const bool debugHost = debugResultDialog && debugResultDialog->layout() != nullptr;
  if (debugHost) debugResultDialog->layout()->addWidget(snTable);

  auto* dialog = new QDialog;
  dialog->setWindowTitle(tr("自动化结果展示"));
  dialog->setMinimumSize(1400, 700);

  std::vector<Hosted> tables;
  auto* top = new QHBoxLayout;
  top->setSpacing(1);
  top->setContentsMargins(1, 1, 1, 1);
  for (const QPointer<QDialog>& lut : {motorLutDialog, outputLutDialog}) {
    if (!lut) continue;
    tables.push_back({lut, lut->parentWidget(), lut->windowFlags()});
    top->addWidget(lut);
    lut->show();
  }
  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(1, 1, 1, 1);
  for (const QPointer<QDialog>& result : {debugResultDialog, paramCaliResultDialog}) {
    if (!result) continue;
    bottom->addWidget(result);
    result->show();
  }
  if (!debugHost) bottom->addWidget(snTable);  // no debug result to extend: the row stands on its own

  auto* layout = new QVBoxLayout(dialog);
  layout->setSpacing(1);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(top);
  layout->addLayout(bottom);

  connect(dialog, &QDialog::finished, this, [this, dialog, tables](int) {
    for (QPointer<QDialog>* embedded : {&motorLutDialog, &outputLutDialog, &debugResultDialog, &paramCaliResultDialog})
      if (*embedded) (*embedded)->close();
    // The compensation tables belong to the calibration page: they leave before the dialog goes.
    for (const Hosted& hosted : tables)
      if (hosted.dialog && hosted.dialog->parentWidget() == dialog) hosted.dialog->setParent(hosted.parent, hosted.flags);
    dialog->deleteLater();
  });

  combineResultDialog = dialog;
  dialog->show();
  QMetaObject::invokeMethod(this, "completeAutoStep", Qt::QueuedConnection,
                            Q_ARG(QString, QStringLiteral("AutoShowCombineResultDialog")));
}
