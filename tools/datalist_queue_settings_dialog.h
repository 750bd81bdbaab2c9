// The small modal dialog of both data-list senders: loop count of a looped run and the default
// interval of newly added rows.
#pragma once

#include <QDialog>

class QSpinBox;

class DataListQueueSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  DataListQueueSettingsDialog(int loopCount, int defaultIntervalMs, QWidget* parent = nullptr);

  int loopCount() const;
  int defaultIntervalMs() const;

 private:
  QSpinBox* loopBox_ = nullptr;
  QSpinBox* intervalBox_ = nullptr;
};
