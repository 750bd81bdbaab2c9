// The CAN data-list sender: four lists of CAN frames (presets A to D) sent once or for a number of
// turns through the engine task "data_list_can".
#pragma once

#include <QList>

#include "tools/datalist_models.h"
#include "tools/datalist_run_panel.h"

// Forward declarations are enough here because the header only holds pointers to these widgets.
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

// Pointers to the form's widgets, filled by setupUi. The widgets are parented to the form or the
// group box, so this struct does not delete them.
class Ui_CanDataListSendWidget {
 public:
  QGroupBox* DataListGroupBox;
  QLabel* DataListLabel;
  QWidget* horizontalLayoutWidget;
  QHBoxLayout* DataListPresetHLayout;
  QLabel* turnDataListLabel;
  QToolButton* startPauseDataList;
  QToolButton* resetDataList;
  QToolButton* settingDataList;
  CanDataListTableView* canFrameTableView;
  QToolButton* addDataList;
  QToolButton* deleteDataList;
  QToolButton* upDataList;
  QToolButton* downDataList;
  QToolButton* clearDataList;
  QToolButton* sendDataList;
  QComboBox* comboFrame_protoType;
  QComboBox* comboFrame_canIdType;
  QComboBox* comboFrame_canFrameType;
  QLabel* canIdLabel;
  QLineEdit* canIdEdit;
  QLabel* reasonDataListLabel;

  void setupUi(QWidget* form);
  void retranslateUi(QWidget* form);
};

// The CAN page of DataListRunPanel. It supplies the table, the row checks, editing locks and the
// hand-over of rows to the engine, which the base calls through the overrides below.
class CanDataListSendWidget : public DataListRunPanel {
  Q_OBJECT

 public:
  explicit CanDataListSendWidget(QWidget* parent = nullptr);
  ~CanDataListSendWidget() override;

  void savePreset();
  void loadPreset();
  // Forwards to the base's selectSendingRow.
  void setSendingRow(int row) { selectSendingRow(row); }
  void clearSending() { DataListRunPanel::clearSending(); }

  // Read access to the form, model, presets and preset buttons. The pointers stay owned by the
  // widget.
  Ui_CanDataListSendWidget* form() const { return ui; }
  CanDataListModel* listModel() const { return model; }
  const QList<CanDataListPreset>& allPresets() const { return presets; }
  QList<QWidget*> presetButtonList() const { return presetButtons; }

 public slots:
  void on_addDataList_clicked();
  void on_deleteDataList_clicked();
  void on_upDataList_clicked();
  void on_downDataList_clicked();
  void on_clearDataList_clicked();

 protected:
  QTableView* table() const override;
  int rowCountOnScreen() const override;
  bool anyRowWithInterval() const override;
  void commitActiveEditor() override;
  void applyDataEditAllowed(bool allowed) override;
  bool handOverRows(int turns, QString* refusal) override;
  void retranslateForm() override;

 private:
  void DataListPresetInit();
  int currentRow() const;
  // Returns the active preset's items by reference. Callers change what the model shows, so they
  // must wrap changes in the model's begin and end calls.
  QList<CanDataListItem>& rows() { return presets[currentPreset].items; }

  // Created in the constructor's initializer and deleted in the destructor.
  Ui_CanDataListSendWidget* ui;
  CanDataListModel* model = nullptr;
  CanDataListDelegate* delegate = nullptr;
  // Four entries, made in DataListPresetInit; the model holds a pointer to the current entry.
  QList<CanDataListPreset> presets;
  QList<QWidget*> presetButtons;
};
