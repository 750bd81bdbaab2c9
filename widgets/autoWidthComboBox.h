// AutoWidthComboBox: a combo box whose drop-down list is widened to its widest item whenever the rows of a
// model given through setModel change; the combo itself keeps its width. GUI thread only.
#pragma once

#include <QComboBox>

class AutoWidthComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit AutoWidthComboBox(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;

 public slots:
  void adjustViewWidth();
};
