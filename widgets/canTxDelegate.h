// CANTxDelegate: fills the CAN page's combo boxes with their choices and moves values between an editor and
// a CANTxModel value. Not an item delegate; GUI thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QVariant>

class CANTxModel;
class SwitchButton;

class CANTxDelegate : public QObject {
  Q_OBJECT

 public:
  explicit CANTxDelegate(CANTxModel* model, QObject* parent = nullptr);

  // Columns 0 (bit rates), 6 (identifier type), 7 (frame type) and 21 (channel); others stay empty.
  void setupComboBox(QComboBox* combo, int column);
  void setComboBoxData(QComboBox* combo, const QVariant& value, int column);
  QVariant getComboBoxData(QComboBox* combo, int column);
  // Unsigned integers as decimal text, texts unchanged; anything else clears the edit.
  void setLineEditData(QLineEdit* edit, const QVariant& value);
  QVariant getLineEditData(QLineEdit* edit);
  void setCheckBoxData(QCheckBox* box, const QVariant& value);
  QVariant getCheckBoxData(QCheckBox* box);
  void setSwitchButtonData(SwitchButton* button, const QVariant& value);
  QVariant getSwitchButtonData(SwitchButton* button);

 private:
  CANTxModel* model_;  // the model whose values the editors show; not owned
};
