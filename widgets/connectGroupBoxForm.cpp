// The adapter panel's form: layout, texts, and the by-name slot connections.
#include "widgets/connectGroupBoxForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/switchbutton.h"

namespace {

// The rate lists, the hidden device list and the sample point value share this width, so the value
// column lines up.
constexpr int kComboWidth = 88;
constexpr int kRowHeight = 21;

// A bit-rate list: fixed width, plain item texts without data.
QComboBox* RateList(QGroupBox* box, const char* name, std::initializer_list<const char*> items) {
  auto* combo = new QComboBox(box);
  // The object name must match the panel's on_<name>_activated slots for connectSlotsByName, and
  // the item order sets the indexes the panel compares with its custom-item constants and sends as
  // preset indexes.
  combo->setObjectName(QString::fromLatin1(name));
  combo->setMinimumWidth(kComboWidth);
  combo->setMaximumWidth(kComboWidth);
  for (const char* item : items) combo->addItem(QString::fromUtf8(item));
  return combo;
}

}  // namespace

// The device list has no parent, so it is not deleted with the group box and is deleted here;
// every other widget made in setupUi is a child of the box.
Ui_ConnectGroupBox::~Ui_ConnectGroupBox() { delete usb_device_comboBox; }

void Ui_ConnectGroupBox::setupUi(QGroupBox* box) {
  // A name the box already has is kept.
  if (box->objectName().isEmpty()) box->setObjectName(QStringLiteral("connectGroupBox"));
  box->setMinimumSize(191, 151);
  verticalLayout = new QVBoxLayout(box);
  verticalLayout->setSpacing(3);
  verticalLayout->setContentsMargins(11, 6, 11, 6);

  devicePortLayout = new QHBoxLayout();
  devicePortLabel = new QLabel(box);
  deviceNameLabel = new QLabel(box);
  devicePortLayout->addWidget(devicePortLabel);
  devicePortLayout->addWidget(deviceNameLabel);
  verticalLayout->addLayout(devicePortLayout);
  // It is hidden and never added to a layout, so it does not appear in the panel.
  usb_device_comboBox = new QComboBox();
  usb_device_comboBox->setObjectName(QStringLiteral("usb_device_comboBox"));
  usb_device_comboBox->setMinimumWidth(kComboWidth);
  usb_device_comboBox->hide();

  workModeLayout = new QHBoxLayout();
  workModeLabel = new QLabel(box);
  sw_btn_FDCAN = new SwitchButton(box);
  sw_btn_FDCAN->setObjectName(QStringLiteral("sw_btn_FDCAN"));
  sw_btn_FDCAN->setTextOn(QStringLiteral("FDCAN"));
  sw_btn_FDCAN->setTextOff(QStringLiteral("CAN2.0"));
  // A fixed 71 by 21 pixels, so the switch keeps one size whichever mode text it shows.
  sw_btn_FDCAN->setFixedSize(71, 21);
  workModeLayout->addWidget(workModeLabel);
  workModeLayout->addWidget(sw_btn_FDCAN);
  verticalLayout->addLayout(workModeLayout);

  idBaudLayout = new QHBoxLayout();
  idBaudLabel = new QLabel(box);
  // Seven items: six rates, then the custom item at index 6.
  id_baud_combox = RateList(box, "id_baud_combox",
                            {"1Mbps", "500Kbps", "250Kbps", "200Kbps", "125Kbps", "100Kbps", "自定义"});
  idBaudLayout->addWidget(idBaudLabel);
  idBaudLayout->addWidget(id_baud_combox);
  verticalLayout->addLayout(idBaudLayout);

  dataBaudLayout = new QGridLayout();
  dataBaudLabel = new QLabel(box);
  // Twelve items: eleven rates, then the custom item at index 11.
  data_baud_combox = RateList(box, "data_baud_combox",
                              {"5Mbps", "4Mbps", "3.2Mbps", "2.5Mbps", "2Mbps", "1Mbps", "500Kbps", "250Kbps",
                               "200Kbps", "125Kbps", "100Kbps", "自定义"});
  dataBaudLayout->addWidget(dataBaudLabel, 0, 0);
  dataBaudLayout->addWidget(data_baud_combox, 0, 1);
  verticalLayout->addLayout(dataBaudLayout);

  samplePointLayout = new QHBoxLayout();
  samplePointLabel = new QLabel(box);
  samplePointLabel->setMaximumHeight(kRowHeight);
  samplePointValueLabel = new QLabel(box);
  samplePointValueLabel->setMaximumHeight(kRowHeight);
  samplePointValueLabel->setMinimumWidth(kComboWidth);
  samplePointValueLabel->setMaximumWidth(kComboWidth);
  // This text shows until the arbitration list is first activated.
  samplePointValueLabel->setText(QStringLiteral("75.0"));
  samplePointLayout->addWidget(samplePointLabel);
  samplePointLayout->addWidget(samplePointValueLabel);
  verticalLayout->addLayout(samplePointLayout);

  buttonLayout = new QGridLayout();
  recoveryFactoryBtn = new QPushButton(box);
  recoveryFactoryBtn->setObjectName(QStringLiteral("recoveryFactoryBtn"));
  config_btn = new QPushButton(box);
  config_btn->setObjectName(QStringLiteral("config_btn"));
  firmwareUpdateBtn = new QPushButton(box);
  firmwareUpdateBtn->setObjectName(QStringLiteral("firmwareUpdateBtn"));
  saveParamBtn = new QPushButton(box);
  saveParamBtn->setObjectName(QStringLiteral("saveParamBtn"));
  refresh_usb_btn = new QPushButton(box);
  refresh_usb_btn->setObjectName(QStringLiteral("refresh_usb_btn"));
  // Row 0 holds reset and config; row 1 holds firmware, save and refresh.
  buttonLayout->addWidget(recoveryFactoryBtn, 0, 0);
  buttonLayout->addWidget(config_btn, 0, 1);
  buttonLayout->addWidget(firmwareUpdateBtn, 1, 0);
  buttonLayout->addWidget(saveParamBtn, 1, 1);
  buttonLayout->addWidget(refresh_usb_btn, 1, 2);
  // Only the first two columns stretch; the refresh column does not.
  buttonLayout->setColumnStretch(0, 1);
  buttonLayout->setColumnStretch(1, 1);
  verticalLayout->addLayout(buttonLayout);

  retranslateUi(box);
  // Connects the box's slots named on_<objectName>_<signal> to the box's children with those
  // names, so only children named above can match.
  QMetaObject::connectSlotsByName(box);
}

void Ui_ConnectGroupBox::retranslateUi(QGroupBox* box) {
  box->setTitle(tr("FDCAN配置"));
  devicePortLabel->setText(tr("设备端口"));
  workModeLabel->setText(tr("工作模式"));
  // The panel replaces this label's text at once, according to the mode switch.
  idBaudLabel->setText(tr("仲裁域波特率"));
  dataBaudLabel->setText(tr("数据域波特率"));
  samplePointLabel->setText(tr("采样点"));
  firmwareUpdateBtn->setText(tr("固件更新"));
  recoveryFactoryBtn->setText(tr("恢复出厂"));
  saveParamBtn->setText(tr("保存配置"));
  refresh_usb_btn->setText(tr("刷新设备"));
  config_btn->setText(tr("更新配置"));
}
