// Start-up state the later steps rely on: the switch buttons' texts, handlers and first states, the serial
// settings model bound to its five combos, and the run-time state store's keys.
#include <QCheckBox>
#include <QComboBox>
#include <QStackedWidget>

#include "app/mainwindow.h"
#include "services/statestore.h"
#include "ui_mainwindow.h"
#include "widgets/connectGroupBox.h"
#include "widgets/connectGroupBoxForm.h"
#include "widgets/serialPortDelegate.h"
#include "widgets/serialPortModel.h"
#include "widgets/switchbutton.h"

namespace {

// 921600 baud and 8 data bits, the drive console's line settings.
constexpr int kConsoleBaudIndex = 10;
// Both indices are positions in the combos' lists. They are applied below only when the combo
// holds more entries than the index, so a shorter list keeps the model's own value.
constexpr int kConsoleDataBitsIndex = 3;

}  // namespace

// Gives each switch its on and off texts and connects its status signal to its handler. The
// receive-display switch has no handler: on_uartMsg and on_uartByteMsg read its checked state each
// time bytes arrive.
void MainWindow::SwBtnInit() {
  // Page 0 is shown until on_canUart_statusChanged selects canPage or uartPage.
  ui->commStackedWidget->setCurrentIndex(0);

  struct SwitchSetup {
    SwitchButton* button;
    QString on;
    QString off;
    // A null handler leaves the switch unconnected; the loop checks for it before connecting.
    void (MainWindow::*handler)(bool);
  };
  const SwitchSetup switches[] = {
      {ui->sw_btn_canUart, QStringLiteral("CAN"), QStringLiteral("UART"), &MainWindow::on_canUart_statusChanged},
      {ui->sw_btn_ASCIIHex, QStringLiteral("HEX"), QStringLiteral("ASCII"), &MainWindow::on_ASCIIHex_statusChanged},
      {ui->sw_btn_ASCIIHex_3, QStringLiteral("HEX"), QStringLiteral("ASCII"),
       &MainWindow::on_ASCIIHex_3_statusChanged},
      {ui->sw_btn_calibration, QString(), QString(), &MainWindow::on_calibration_statusChanged},
      {ui->sw_btn_rpmRads, QStringLiteral("RPM"), QStringLiteral("rad/s"), &MainWindow::on_rpmRads_statusChanged},
      {ui->sw_btn_RecvDisplay, tr("暂停"), tr("显示"), nullptr},
      {ui->sw_btn_typeHex, tr("Type"), tr("HEX"), &MainWindow::on_typeHEX_statusChanged},
      {ui->sw_btn_BigSmallEndianStorage, tr("大端"), tr("小端"),
       &MainWindow::on_BigSmallEndianStorage_statusChanged},
      {ui->sw_btn_RTPDO, tr("RPDO"), tr("TPDO"), &MainWindow::on_RTPDO_statusChanged},
      {ui->sw_btn_dualSingleModulate, tr("双编码器"), tr("单编码器"),
       &MainWindow::on_dualSingleModulate_statusChanged},
  };
  for (const SwitchSetup& setup : switches) {
    setup.button->setTextOn(setup.on);
    setup.button->setTextOff(setup.off);
    // The connections are made before the setChecked calls below, so a switch that changes state
    // there already reaches its handler.
    if (setup.handler != nullptr) connect(setup.button, &SwitchButton::statusChanged, this, setup.handler);
  }
  connect(ui->newProtoCheckBox, &QCheckBox::toggled, this, &MainWindow::onNewProtoToggled);

  // These two are set explicitly so that they start unchecked whatever the form's defaults are.
  ui->fdcanGroupBox->ui->sw_btn_FDCAN->setChecked(false);
  ui->sw_btn_calibration->setChecked(false);
  ui->sw_btn_dualSingleModulate->setChecked(true);  // the one that changes: its handler stores the choice
}

// Rebuilds the model and the delegate, deleting any earlier pair first, so a repeated call leaves
// no orphans. Row 0's columns 0 to 4 correspond to the five combos in the array's order.
void MainWindow::serialPortViewModelInit() {
  // The delegate is deleted first because it was constructed on the model.
  delete serialPortDelegate;
  delete serialPortModel;
  serialPortModel = new SerialPortModel;
  serialPortDelegate = new SerialPortDelegate(serialPortModel);

  QComboBox* const combos[] = {ui->comboCom_Port, ui->comboCom_Baud, ui->comboCom_DataBit, ui->comboCom_CheckBit,
                               ui->comboCom_StopBit};
  // The model answers its current values in the display role only.
  const auto columnData = [this](int column) {
    return serialPortModel->data(serialPortModel->index(0, column), Qt::DisplayRole);
  };
  // Every combo is filled with its choices before any current value is selected in it, so each
  // value has an entry to match.
  for (int column = 0; column < 5; ++column) serialPortDelegate->setupComboBox(combos[column], column);
  for (int column = 0; column < 5; ++column) {
    serialPortDelegate->setComboBoxData(combos[column], columnData(column), column);
  }
  // Copies a combo's present choice back into row 0 of the model, in the edit role.
  const auto store = [this, combos](int column) {
    serialPortModel->setData(serialPortModel->index(0, column),
                             serialPortDelegate->getComboBoxData(combos[column], column), Qt::EditRole);
  };
  for (int column = 0; column < 5; ++column) {
    // After this, every index change writes back, so the model follows the user's picks.
    connect(combos[column], &QComboBox::currentIndexChanged, this, [store, column] { store(column); });
  }

  if (ui->comboCom_Baud->count() > kConsoleBaudIndex) {
    ui->comboCom_Baud->setCurrentIndex(kConsoleBaudIndex);
    // Called directly because setCurrentIndex emits no change signal when the index is already 10,
    // and the model would then keep its old baud.
    store(1);
  }
  if (ui->comboCom_DataBit->count() > kConsoleDataBitsIndex) {
    ui->comboCom_DataBit->setCurrentIndex(kConsoleDataBitsIndex);
    store(2);
  }
}

// Registers each key with its default value; the control values also take the member limits as
// their range. Only ctrl.canID, ctrl.masterID, ui.rpmMode and ui.displayHex are registered with
// Persist::Yes.
void MainWindow::stateStoreInit() {
  StateStore* store = StateStore::instance();
  store->registerProperty<bool>(QStringLiteral("device.isOpen"), false, Persist::No);
  store->registerProperty<float>(QStringLiteral("ctrl.pos"), 0.0f, posMin, posMax, Persist::No);
  // The velocity range is symmetric about 0.
  store->registerProperty<float>(QStringLiteral("ctrl.vel"), 0.0f, -velMax, velMax, Persist::No);
  store->registerProperty<float>(QStringLiteral("ctrl.kp"), 0.0f, kpMin, kpMax, Persist::No);
  store->registerProperty<float>(QStringLiteral("ctrl.kd"), 0.0f, kdMin, kdMax, Persist::No);
  store->registerProperty<float>(QStringLiteral("ctrl.tor"), 0.0f, torMin, torMax, Persist::No);
  store->registerProperty<float>(QStringLiteral("ctrl.i"), 0.0f, iMin, iMax, Persist::No);
  // The CAN id defaults to 1 and the master id to 0.
  store->registerProperty<unsigned int>(QStringLiteral("ctrl.canID"), 1u, Persist::Yes);
  store->registerProperty<unsigned int>(QStringLiteral("ctrl.masterID"), 0u, Persist::Yes);
  store->registerProperty<bool>(QStringLiteral("calib.isOutputShaft"), false, Persist::No);
  store->registerProperty<bool>(QStringLiteral("debug.active"), false, Persist::No);
  store->registerProperty<bool>(QStringLiteral("ui.rpmMode"), false, Persist::Yes);
  store->registerProperty<bool>(QStringLiteral("ui.displayHex"), true, Persist::Yes);
  store->registerProperty<bool>(QStringLiteral("ui.canAnalysisVisible"), false, Persist::No);
  store->registerProperty<QString>(QStringLiteral("task.current"), QString(), Persist::No);
  store->registerProperty<bool>(QStringLiteral("device.autoReconnect"), false, Persist::No);
}

// These slots have empty bodies, so any signal that reaches them changes nothing.
void MainWindow::on_comboCom_Port_currentIndexChanged(int) {}
void MainWindow::on_minTorCheckBtn_clicked() {}
void MainWindow::on_minTorCheckEdit_textChanged(const QString&) {}
void MainWindow::on_maxTorCheckEdit_textChanged(const QString&) {}
void MainWindow::on_torCheckStepEdit_textChanged(const QString&) {}
void MainWindow::on_torCheckIntervalEdit_textChanged(const QString&) {}
