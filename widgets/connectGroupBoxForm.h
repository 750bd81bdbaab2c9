// Ui_ConnectGroupBox: the widgets of the CAN-FD adapter panel, built on the panel's group box by setupUi,
// which finally connects the panel's on_<object>_<signal> slots by name. The form object itself is never
// shown; only its member pointers matter. GUI thread only.
#pragma once

#include <QWidget>

class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SwitchButton;

class Ui_ConnectGroupBox : public QWidget {
  Q_OBJECT

 public:
  QVBoxLayout* verticalLayout = nullptr;
  QHBoxLayout* devicePortLayout = nullptr;
  QLabel* devicePortLabel = nullptr;
  QLabel* deviceNameLabel = nullptr;
  QComboBox* usb_device_comboBox = nullptr;  // no parent, never shown
  QHBoxLayout* workModeLayout = nullptr;
  QLabel* workModeLabel = nullptr;
  SwitchButton* sw_btn_FDCAN = nullptr;
  QHBoxLayout* idBaudLayout = nullptr;
  QLabel* idBaudLabel = nullptr;
  QComboBox* id_baud_combox = nullptr;
  QGridLayout* dataBaudLayout = nullptr;  // the data-phase row, shown only in FD mode
  QLabel* dataBaudLabel = nullptr;
  QComboBox* data_baud_combox = nullptr;
  QHBoxLayout* samplePointLayout = nullptr;
  QLabel* samplePointLabel = nullptr;
  QLabel* samplePointValueLabel = nullptr;
  QGridLayout* buttonLayout = nullptr;
  QPushButton* firmwareUpdateBtn = nullptr;
  QPushButton* recoveryFactoryBtn = nullptr;
  QPushButton* saveParamBtn = nullptr;
  QPushButton* config_btn = nullptr;
  QPushButton* refresh_usb_btn = nullptr;

  ~Ui_ConnectGroupBox() override;
  void setupUi(QGroupBox* box);
  void retranslateUi(QGroupBox* box);
};

namespace Ui {
class ConnectGroupBox : public Ui_ConnectGroupBox {};
}  // namespace Ui
