// SerialPortDelegate: fills the five serial settings combo boxes with the model's choices and moves values
// between a combo box and a model column. Not an item delegate; GUI thread only.
#pragma once

#include <QComboBox>
#include <QObject>
#include <QVariant>

class SerialPortModel;

class SerialPortDelegate : public QObject {
  Q_OBJECT

 public:
  explicit SerialPortDelegate(SerialPortModel* model, QObject* parent = nullptr);

  void setupComboBox(QComboBox* combo, int column);
  // Columns 1 and 3: the current text; the others: the current item's data.
  QVariant getComboBoxData(QComboBox* combo, int column);
  // The item whose data equals the value; for columns 1 and 3 also the item whose text equals it.
  void setComboBoxData(QComboBox* combo, const QVariant& value, int column);

 private:
  SerialPortModel* model_;
};
