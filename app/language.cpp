// Switching the interface language at run time and re-setting the texts made in code.
// The program's texts are Chinese; the English catalogue is a resource installed by the one translator the
// window owns. After the generated form has re-texted itself, customSwitchLanguage sets again what the form
// does not know: texts set at run time, custom widgets, panels, tool windows and the frame table's filters.
#include "app/language.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include "app/mainwindow.h"
#include "tools/canframeproxymodel.h"
#include "tools/filterheader.h"
#include "transport/customCDC.h"
#include "transport/fdcan_protocol_format.h"
#include "transport/uiUtils.h"
#include "ui_mainwindow.h"
#include "widgets/clickableLabel.h"
#include "widgets/connectGroupBox.h"
#include "widgets/customTabBar.h"
#include "widgets/firmwareGroupBox.h"
#include "widgets/switchbutton.h"
#include "widgets/tabManager.h"

void printResourceFiles(const QString& path) {
  if (!QFileInfo(path).isDir()) {
    qDebug().noquote() << QStringLiteral("目录不存在：") + path;
    return;
  }
  QDirIterator entries(path, QDir::AllEntries | QDir::NoDotAndDotDot);
  while (entries.hasNext()) {
    const QString entry = entries.next();
    if (entries.fileInfo().isDir()) {
      printResourceFiles(entry);
    } else {
      qDebug().noquote() << QStringLiteral("资源文件：") + entry;
    }
  }
}

void MainWindow::on_CNEN_statusChanged(bool english) {
  const CanopenTexts canopenTexts = keepCanopenTexts();
  switchLanguage(english ? QStringLiteral("en_US") : QStringLiteral("zh_CN"));
  customSwitchLanguage();
  restoreCanopenTexts(canopenTexts);
}

void MainWindow::switchLanguage(const QString& lang) {
  QCoreApplication::removeTranslator(&translator);
  if (!translator.load(kCatalogueFolder + lang + QStringLiteral(".qm"), QString(), QString(), QString())) {
    // Only a damaged resource gets here: the form keeps its texts, the listing shows what is there.
    printResourceFiles(QStringLiteral(":/i18n"));
    return;
  }
  QCoreApplication::installTranslator(&translator);
  currentLanguage = lang;

  // The four serial combos hold the serial settings model's options (filled at start-up), not the form's own
  // lists, and the model reads the baud rate and the parity by their labels: the form's re-texting would
  // relabel them by index ("Even" over the model's "None"), so their labels, the same in both languages,
  // are kept.
  QComboBox* const serialCombos[] = {ui->comboCom_Baud, ui->comboCom_DataBit, ui->comboCom_CheckBit,
                                     ui->comboCom_StopBit};
  QList<QStringList> serialLabels;
  for (QComboBox* combo : serialCombos) {
    QStringList labels;
    for (int i = 0; i < combo->count(); ++i) labels << combo->itemText(i);
    serialLabels << labels;
  }
  ui->retranslateUi(this);
  for (qsizetype c = 0; c < serialLabels.size(); ++c) {
    for (int i = 0; i < serialLabels[c].size(); ++i) serialCombos[c]->setItemText(i, serialLabels[c][i]);
  }
}

// The control-frame format table is built again for the chosen mode, in the language now installed.
void MainWindow::refreshControlFormatTable() { controlFormatTableSwitch(ui->comboBox_ctrMode->currentIndex()); }

void MainWindow::customSwitchLanguage() {
  // Adapter label: the USB adapter's bit rate read again, or the serial adapter's name.
  if (fdcan_protocol::GetConnect()) {
    on_fdcanGetBaudRate_clicked();
  } else {
    setLabelTextAndColor(adapterLabel, Qt::red, QStringLiteral("Marlet"));
  }

  // Motor bit rate: a known rate ("电机波特率:1M") keeps its value.
  const QStringList baudParts = motorBaudLabel->text().split(QLatin1Char(':'));
  if (baudParts.size() == 2) {
    setLabelTextAndColor(motorBaudLabel, Qt::darkGreen, tr("电机波特率") + QStringLiteral(":") + baudParts[1]);
  } else {
    setLabelTextAndColor(motorBaudLabel, Qt::red, tr("电机波特率未识别"));
  }

  // Status-bar counters.
  fitLabelText(txCountLabel, tr("发送: ") + QString::number(txCount) + tr(" 条"));
  fitLabelText(rxCountLabel, tr("接收: ") + QString::number(rxCount) + tr(" 条"));
  clearCountLabel->setText(tr("清空计数"));
  showErrorCount(txErrorLabel, txErrorCount);
  showErrorCount(rxErrorLabel, rxErrorCount);
  showDroppedCount();

  // Texts that follow a state: the calibration side, the open device, a running debug send.
  on_calibration_statusChanged(ui->sw_btn_calibration->checked());
  if (cdc && cdc->isSerialPortOpen()) ui->btn_comSwitch->setText(tr("关闭设备"));
  if (debugSendRunning) ui->btn_canDebugSend->setText(tr("停止"));

  // Drive firmware panel, in its own context, with the versions it keeps.
  FirmwareGroupBox* firmware = ui->upgradeGroupBox;
  firmware->btn_readVersion->setText(QCoreApplication::translate("FirmwareGroupBox", "读版本"));
  firmware->btn_firmwareFileOpen->setText(QCoreApplication::translate("FirmwareGroupBox", "固件选择"));
  firmware->btn_firmwareUpgrade->setText(QCoreApplication::translate("FirmwareGroupBox", "固件升级"));
  firmware->nameGroupBox->setTitle(QCoreApplication::translate("FirmwareGroupBox", "固件名称"));
  firmware->fwRevValue->setText(firmware->appVersion);
  firmware->blRevValue->setText(firmware->loaderVersion);
  if (auto* name = qobject_cast<QLabel*>(firmware->nameStack->currentWidget())) {
    name->setText(firmware->selectedFirmwareVersion);
  }

  // Adapter panel.
  ui->fdcanGroupBox->switchLanguage();

  // Tool windows that exist.
  if (deviceConfigWindow) deviceConfigWindow->setWindowTitle(tr("设备配置"));
  if (uartDataListDialog != nullptr) uartDataListDialog->setWindowTitle(tr("串口发送队列"));
  if (canDataListDialog != nullptr) canDataListDialog->setWindowTitle(tr("CAN发送队列"));
  if (busLoadWindow) busLoadWindow->setWindowTitle(tr("总线占用率实时曲线"));
  if (csvExportDialog != nullptr) {
    csvExportDialog->setWindowTitle(tr("选择导出列"));
    if (csvExportOkButton != nullptr) csvExportOkButton->setText(tr("确认"));
    if (csvExportCancelButton != nullptr) csvExportCancelButton->setText(tr("取消"));
  }

  // Control-mode tabs (tabs 0 and 3, "MIT" and "PVT", read the same in both languages).
  ui->ctrModeTabBar->setTabText(1, tr("位置"));
  ui->ctrModeTabBar->setTabText(2, tr("速度"));
  ui->ctrModeTabBar->setTabText(4, tr("周期位置"));
  ui->ctrModeTabBar->setTabText(5, tr("周期速度"));
  ui->ctrModeTabBar->setTabText(6, tr("周期扭矩"));

  // Terminal receive switch.
  ui->sw_btn_RecvDisplay->setTextOn(tr("暂停"));
  ui->sw_btn_RecvDisplay->setTextOff(tr("显示"));

  // Limit labels and the control-mode diagrams built from them; the form put its default limits
  // back, the format table follows the chosen mode.
  if (ui->comboBox_ctrMode->currentIndex() >= 0) refreshControlFormatTable();
  colourLimitLabels();
  copyModeDiagrams();
  refreshControlFormatTable();

  // Switch texts, tool tip, titles of the pages the tab manager can hide.
  ui->sw_btn_BigSmallEndianStorage->setTextOn(tr("大端"));
  ui->sw_btn_BigSmallEndianStorage->setTextOff(tr("小端"));
  motorBaudLabel->setToolTip(tr("通过串口上电打印信息或读取参数获取"));
  tabManager->refreshTabTexts();

  // Motor state labels, once a feedback frame has been seen.
  if (lastMotorError != 0xFF) {
    emit motorTempChanged(lastMotorTemp);
    emit driverTempChanged(lastDriverTemp);
    emit motorErrorChanged(lastMotorError);
  }

  // CAN frame table filters: the user's filters are cleared, the fixed lists re-texted and the lists of
  // the value columns taken from the frames now in the table.
  if (canFilterHeader != nullptr && canFrameProxy != nullptr) {
    canFrameProxy->ClearFilters();
    canFilterHeader->SetFilterItems(2, {tr("数据帧"), tr("远程帧")});
    canFilterHeader->SetFilterItems(3, {tr("标准帧"), tr("扩展帧")});
    canFilterHeader->SetFilterItems(4, {QStringLiteral("CAN"), QStringLiteral("FDCAN"), tr("FD加速")});
    canFilterHeader->SetFilterItems(6, {tr("接收成功"), tr("接收失败"), tr("发送成功"), tr("发送失败")});
    canFilterHeader->SetFilterItems(5, canFrameProxy->ColumnValues(5));
    canFilterHeader->SetFilterItems(7, canFrameProxy->ColumnValues(7));
    canFilterHeader->ReapplyFilters();
  }
}
