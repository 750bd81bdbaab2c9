// Serial port settings delegate.
#include "widgets/serialPortDelegate.h"

#include "widgets/serialPortModel.h"

SerialPortDelegate::SerialPortDelegate(SerialPortModel* model, QObject* parent)
    : QObject(parent), model_(model) {}

void SerialPortDelegate::setupComboBox(QComboBox* combo, int column) {
  combo->clear();
  switch (column) {
    case SerialPortModel::kPort:
      // Each port item shows the port name and stores that port's index in the model's list as its
      // data.
      for (int i : model_->availablePortsIndices()) combo->addItem(model_->getPortInfo(i).portName(), i);
      break;
    case SerialPortModel::kBaud:
      for (int rate : model_->availableBaudOptions()) combo->addItem(QString::number(rate), rate);
      break;
    case SerialPortModel::kDataBits:
      for (int bits : model_->availableDataBitsOptions()) combo->addItem(QString::number(bits), bits);
      break;
    case SerialPortModel::kParity:
      // Parity items are text only, with no item data, so reading and finding parity both go by
      // text.
      combo->addItems(model_->availableCheckBitOptions());
      break;
    case SerialPortModel::kStopBits:
      for (double bits : model_->availableStopBitsOptions())
        combo->addItem(QString::number(bits, 'g', 6), bits);
      break;
    default:
      break;
  }
}

QVariant SerialPortDelegate::getComboBoxData(QComboBox* combo, int column) {
  // Baud is read as text, such as "115200", even though its items also hold the rate as an int.
  if (column == SerialPortModel::kBaud || column == SerialPortModel::kParity) return combo->currentText();
  return combo->currentData(Qt::UserRole);
}

void SerialPortDelegate::setComboBoxData(QComboBox* combo, const QVariant& value, int column) {
  int found = combo->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (found < 0 && (column == SerialPortModel::kBaud || column == SerialPortModel::kParity)) {
    found = combo->findText(value.toString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
  }
  // A value that matches neither data nor text leaves the current selection as it was.
  if (found >= 0) combo->setCurrentIndex(found);
}
