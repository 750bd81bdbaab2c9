// CAN send settings delegate.
#include "widgets/canTxDelegate.h"

#include "widgets/canTxModel.h"
#include "widgets/switchbutton.h"

CANTxDelegate::CANTxDelegate(CANTxModel* model, QObject* parent) : QObject(parent), model_(model) {}

void CANTxDelegate::setupComboBox(QComboBox* combo, int column) {
  // Clearing first lets the same combo be set up again without duplicate choices.
  combo->clear();
  switch (column) {
    case CANTxModel::kBaud:
      // Each item's data is the rate itself in kbit/s, so setComboBoxData finds it by the model's
      // stored value; for example, 500 selects the item at position 3.
      for (int rate : CANBaudList) combo->addItem(QString::number(rate), rate);
      break;
    case CANTxModel::kIdType:
      // Item data 0 and 1 match the values the model stores for the identifier type; only the
      // shown texts are translated.
      combo->addItem(tr("标准帧"), 0);
      combo->addItem(tr("扩展帧"), 1);
      break;
    case CANTxModel::kFrameType:
      combo->addItem(tr("数据帧"), 0);
      combo->addItem(tr("远程帧"), 1);
      break;
    case CANTxModel::kChannel:
      combo->addItem(tr("通道1"), 0);
      combo->addItem(tr("通道2"), 1);
      break;
    default:
      break;
  }
}

void CANTxDelegate::setComboBoxData(QComboBox* combo, const QVariant& value, int) {
  // Matches on item data, not text; a value with no matching item leaves the current selection
  // unchanged.
  const int found = combo->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (found >= 0) combo->setCurrentIndex(found);
}

QVariant CANTxDelegate::getComboBoxData(QComboBox* combo, int) { return combo->currentData(Qt::UserRole); }

void CANTxDelegate::setLineEditData(QLineEdit* edit, const QVariant& value) {
  // Signed integer types fall to the default branch and clear the edit.
  switch (value.typeId()) {
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
      edit->setText(QString::number(value.toULongLong()));
      break;
    case QMetaType::QString:
      edit->setText(value.toString());
      break;
    default:
      edit->clear();
      break;
  }
}

// The text comes back as a QString; CANTxModel::setData turns it into a number with toInt, or into
// bytes with fromHex, depending on the column.
QVariant CANTxDelegate::getLineEditData(QLineEdit* edit) { return edit->text(); }

void CANTxDelegate::setCheckBoxData(QCheckBox* box, const QVariant& value) {
  box->setChecked(value.toBool());
}

QVariant CANTxDelegate::getCheckBoxData(QCheckBox* box) { return box->isChecked(); }

void CANTxDelegate::setSwitchButtonData(SwitchButton* button, const QVariant& value) {
  button->setChecked(value.toBool());
}

QVariant CANTxDelegate::getSwitchButtonData(SwitchButton* button) { return button->checked(); }
