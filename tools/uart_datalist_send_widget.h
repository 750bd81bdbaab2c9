// The UART data-list sender: four lists of console commands (presets A to D) sent once or for a
// number of turns through the engine task "data_list_uart".
#pragma once

#include <QList>

#include "tools/datalist_models.h"
#include "tools/datalist_run_panel.h"

class QGroupBox;
class QHBoxLayout;
class QLabel;
class QToolButton;
class CustomPlainTextEdit;
class SwitchButton;

// Holds pointers to the widgets built by setupUi; they are valid only after it runs and are owned
// by their Qt parents.
class Ui_uartDataListSendWidget {
 public:
  QGroupBox* DataListGroupBox;
  QLabel* DataListLabel;
  CustomPlainTextEdit* DataListInput;
  SwitchButton* sw_btn_ASCIIHex_2;
  QToolButton* addDataList;
  QToolButton* deleteDataList;
  QToolButton* upDataList;
  QToolButton* downDataList;
  QToolButton* clearDataList;
  QToolButton* sendDataList;
  QToolButton* startPauseDataList;
  QToolButton* resetDataList;
  QToolButton* settingDataList;
  QLabel* turnDataListLabel;
  QLabel* reasonDataListLabel;
  UartDataListTableView* DataListView;
  // A plain widget that carries DataListPresetHLayout, the strip that receives the preset buttons.
  QWidget* horizontalLayoutWidget;
  QHBoxLayout* DataListPresetHLayout;

  void setupUi(QWidget* form);
  void retranslateUi(QWidget* form);
};

class uartDataListSendWidget : public DataListRunPanel {
  Q_OBJECT

 public:
  explicit uartDataListSendWidget(QWidget* parent = nullptr);
  ~uartDataListSendWidget() override;

  void savePreset();
  void loadPreset();
  void appendInputText(const QString& text);
  void clearInput();
  void clearQueue();
  void addToQueue();

  // Gives outside code direct access to the built widgets.
  Ui_uartDataListSendWidget* form() const { return ui; }
  CommandListModel* listModel() const { return model; }
  const QList<CommandPreset>& allPresets() const { return presets; }
  QList<QWidget*> presetButtonList() const { return presetButtons; }

 public slots:
  void on_addDataList_clicked();
  void on_deleteDataList_clicked();
  void on_upDataList_clicked();
  void on_downDataList_clicked();
  void on_clearDataList_clicked();
  void on_ASCIIHex_2_statusChanged(bool on);

 protected:
  QTableView* table() const override;
  int rowCountOnScreen() const override;
  bool anyRowWithInterval() const override;
  void commitActiveEditor() override;
  void applyDataEditAllowed(bool allowed) override;
  // Returns false when the rows could not be handed to the task.
  bool handOverRows(int turns, QString* refusal) override;
  void retranslateForm() override;

 private:
  void DataListPresetInit();
  int currentRow() const;

  // Created in the constructor and deleted in the destructor.
  Ui_uartDataListSendWidget* ui;
  // A child of this widget, created by DataListPresetInit.
  CommandListModel* model = nullptr;
  // Four entries, A to D; the model points into this list, so it must not be resized.
  QList<CommandPreset> presets;
  // Stored as QWidget*, but every entry is a QPushButton, and the click connection casts it back.
  QList<QWidget*> presetButtons;
};
