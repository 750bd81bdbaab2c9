// Debug page: the control modes and their command payloads; parameter page: the chosen mode's diagram,
// frame layout and editable gains.
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QStackedWidget>
#include <QTableWidget>

#include "app/control_payload.h"
#include "app/mainwindow.h"
#include "engine/qt_task_manager.h"
#include "services/log.h"
#include "transport/Utils.h"
#include "transport/customCDC.h"
#include "transport/uiUtils.h"
#include "app/mainform.h"
#include "widgets/customLabel.h"
#include "widgets/customTabBar.h"
#include "widgets/sliderbindingmanager.h"
#include "widgets/switchbutton.h"

namespace {

// Per mode: the resource path of the picture shown on the parameter page, and the read-only state
// of the speed-loop and position-loop gain edits. The entry is looked up by the combo box index,
// so the entries follow the order of the mode list in ctrModeInit.
struct ModeDiagram {
  const char* path;
  bool speedLoopReadOnly;     // KP_ASREdit, KI_ASREdit
  bool positionLoopReadOnly;  // KP_APREdit, KI_APREdit
};

// Index 0..6: the diagram and which gain edits the mode leaves to the drive.
constexpr ModeDiagram kDiagrams[control_mode::kModeCount] = {
    {":/source/MIT.svg", true, true},   {":/source/POS.svg", false, false},        {":/source/VEL.svg", false, true},
    {":/source/PVT.svg", false, false}, {":/source/POS.svg", false, false},        {":/source/VEL.svg", false, true},
    {":/source/CycleTORpic.svg", true, true},
};

// Shown in place of a diagram when the combo box index lies outside 0..kModeCount-1, such as the
// -1 a QComboBox reports when it has no current item.
const QString kTransparentPicture = QStringLiteral(":/source/transparent.png");

// One cell of row 0: the first column it occupies, its text, and how many columns it covers. A
// span above 1 becomes a table span.
struct LayoutCell {
  int column;
  QString text;
  int span;
};

// The texts of row 0 of the frame layout table and their spans.
QList<LayoutCell> LayoutOf(int mode, const QStringList& pvtTexts) {
  // The columns match the header list that controlFormatTableSwitch picks for the same mode. MIT
  // has 11 single cells under its 11 headers. In the 9-column modes, p_des covers columns 1-4
  // (D0-D3) and v_des covers columns 5-8 (D4-D7). The velocity and torque modes have 5 columns, so
  // their value covers columns 1-4.
  switch (mode) {
    case control_mode::kMit: {
      const QStringList texts = {"ID",      "p_des[15:8]", "p_des[7:0]", "v_des[11:4]", "v_des[3:0]", "Kp[11:8]",
                                 "Kp[7:0]", "Kd[11:4]",    "Kd[3:0]",    "t_ff[11:8]",  "t_ff[7:0]"};
      QList<LayoutCell> cells;
      for (int i = 0; i < texts.size(); ++i) cells.append({i, texts[i], 1});
      return cells;
    }
    case control_mode::kPositionVelocity:
      return {{0, "0x100+ID", 1}, {1, "p_des", 4}, {5, "v_des", 4}};
    case control_mode::kPeriodicPosition:
      return {{0, "0x400+ID", 1}, {1, "p_des", 4}, {5, "v_des", 4}};
    case control_mode::kPvt:
      // pvtTexts must hold at least four entries; PVTControlFormat gives exactly four. p_des
      // covers columns 1-4, v_des 5-6 and i_des 7-8.
      return {{0, pvtTexts[0], 1}, {1, pvtTexts[1], 4}, {5, pvtTexts[2], 2}, {7, pvtTexts[3], 2}};
    case control_mode::kVelocity:
      return {{0, "0x200+ID", 1}, {1, "v_des", 4}};
    case control_mode::kPeriodicVelocity:
      return {{0, "0x500+ID", 1}, {1, "v_des", 4}};
    case control_mode::kPeriodicTorque:
      return {{0, "0x600+ID", 1}, {1, "t_des", 4}};
    // An unknown mode gets no texts, so row 0 is left with only blank, non-editable items.
    default:
      return {};
  }
}

}  // namespace

// MIT splits D3 and D6 into nibble halves, which gives 11 columns in all: the frame column and ten
// data columns.
QStringList MainWindow::MITcontrolFormatHeaders() {
  return {tr("控制报文"), "D0", "D1", "D2", "D3[7:4]", "D3[3:0]", "D4", "D5", "D6[7:4]", "D6[3:0]", "D7"};
}

QStringList MainWindow::controlFormatHeaders() {
  return {tr("控制报文"), "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};
}

// Five columns, for the modes whose payload fills four data bytes.
QStringList MainWindow::VELcontrolFormatHeaders() { return {tr("控制报文"), "D0", "D1", "D2", "D3"}; }

QStringList MainWindow::PVTControlFormat() { return {"0x300+ID", "p_des", "v_des", "i_des"}; }

// The combo box items and the tabs are added in the same mode order. A combo index, a tab index, a
// stacked page and a kDiagrams entry therefore all name the same mode.
void MainWindow::ctrModeInit() {
  if (qtTaskManager != nullptr) {
    connect(qtTaskManager, &jz::core::QtTaskManager::taskFailed, this, &MainWindow::onDebugTaskFailed);
  }
  connect(ui->ctrModeTabBar, &CustomTabBar::tabClicked, this, &MainWindow::ctrModeComponentSwitch);
  ui->comboBox_ctrMode->clear();
  ui->comboBox_ctrMode->addItems({tr("1:MIT模式"), tr("2:位置速度模式"), tr("3:速度模式"), tr("4:PVT模式"),
                                  tr("5:周期位置模式"), tr("6:周期速度模式"), tr("7:周期扭矩模式")});
  for (const QString& text : {QStringLiteral("MIT"), tr("位置"), tr("速度"), QStringLiteral("PVT"), tr("周期位置"),
                              tr("周期速度"), tr("周期扭矩")}) {
    ui->ctrModeTabBar->addTab(text);
  }
  ui->ctrModeTabBar->setCurrentTab(control_mode::kMit);
  // Any binding that is null is skipped; each one present starts at 0.
  for (SliderBinding* binding : {posBinding, velBinding, torBinding}) {
    if (binding != nullptr) binding->setValue(0);
  }
}

// Only previews the payload: the label shows its hex, or the name of the field that failed to
// parse. Unlike UpdateDebugData, nothing is sent to cdc.
void MainWindow::ctrModeComponentSwitch(int ctrMode) {
  ui->ctrStackedWidget->setCurrentIndex(ctrMode);
  const DebugPayload payload = debugPayload();
  ui->canDebugDataLabel->setText(payload.badField.isEmpty() ? control_mode::HexText(payload.bytes)
                                                            : tr("数值无效: ") + payload.badField);
}

// Reads each field the current tab's mode uses from the line edit named by its source, looked up
// with findChild. The first value that does not parse ends the loop and returns empty bytes with
// that field's name, so a non-empty badField marks a failure. Otherwise the values are encoded
// against the window's limits.
MainWindow::DebugPayload MainWindow::debugPayload() const {
  const int mode = ui->ctrModeTabBar->currentIndex();
  const bool rpm = ui->sw_btn_rpmRads->checked();
  control_mode::Values values;
  for (const control_mode::FieldSource& source : control_mode::FieldsOf(mode)) {
    const auto* edit = findChild<QLineEdit*>(QString::fromLatin1(source.edit));
    // A line edit that cannot be found is parsed as an empty text.
    const std::optional<float> value = control_mode::ParseValue(edit != nullptr ? edit->text() : QString());
    if (!value) {
      QString name;
      switch (source.field) {
        case control_mode::Field::kPosition: name = tr("位置"); break;
        case control_mode::Field::kVelocity: name = tr("速度"); break;
        case control_mode::Field::kKp: name = QStringLiteral("KP"); break;
        case control_mode::Field::kKd: name = QStringLiteral("KD"); break;
        case control_mode::Field::kTorque: name = tr("扭矩"); break;
        case control_mode::Field::kCurrent: name = tr("电流"); break;
      }
      return {QByteArray(), name};
    }
    switch (source.field) {
      case control_mode::Field::kPosition: values.position = *value; break;
      case control_mode::Field::kVelocity:
        // Encode always receives velocity in rad/s; the switch only says the edit holds rpm.
        values.velocity = rpm ? control_mode::RpmToRadPerSecond(*value) : *value;
        break;
      case control_mode::Field::kKp: values.kp = *value; break;
      case control_mode::Field::kKd: values.kd = *value; break;
      case control_mode::Field::kTorque: values.torque = *value; break;
      case control_mode::Field::kCurrent: values.current = *value; break;
    }
  }
  // Aggregate initialisation: the order of these limits must match the order of the fields in
  // Ranges.
  const control_mode::Ranges ranges{posMin, posMax, velMin, velMax, kpMin, kpMax, kdMin, kdMax, torMin, torMax};
  return {control_mode::Encode(mode, values, ranges), QString()};
}

// Only the bytes, which are empty whenever a field fails to parse.
QByteArray MainWindow::canDataConvention() const { return debugPayload().bytes; }

// quiet only silences the message box. A false return tells the caller that no frame was set.
bool MainWindow::UpdateDebugData(bool quiet) {
  const DebugPayload payload = debugPayload();
  if (!payload.badField.isEmpty()) {
    // A typo must not become "go to 0": the frame stays as it was and nothing is sent.
    if (!quiet) emit autoQuitMessageBoxShow(tr("数值无效，未发送: ") + payload.badField);
    return false;
  }
  // With no cdc, the label is still updated to show the frame that would have been sent.
  if (cdc) cdc->setDebugFrame(payload.bytes);
  ui->canDebugDataLabel->setText(control_mode::HexText(payload.bytes));
  return true;
}

void MainWindow::on_comboBox_ctrMode_currentIndexChanged(int index) {
  if (index >= 0 && index < control_mode::kModeCount) {
    const ModeDiagram& diagram = kDiagrams[index];
    ui->picLabel->setAutoScaleSvg(QString::fromLatin1(diagram.path));
    // The flags pair with the names in order: the two ASR gains take the speed-loop flag and the
    // two APR gains take the position-loop flag.
    setLineEditsReadOnly({"KP_ASREdit", "KI_ASREdit", "KP_APREdit", "KI_APREdit"},
                         {diagram.speedLoopReadOnly, diagram.speedLoopReadOnly, diagram.positionLoopReadOnly,
                          diagram.positionLoopReadOnly},
                         this);
  } else {
    ui->picLabel->clearSvg();
    ui->picLabel->setPixmap(QPixmap(kTransparentPicture));
    ui->picLabel->repaint();
  }
  // Also called for an out-of-range index, which gets the default 9 headers and an empty row.
  controlFormatTableSwitch(index);
}

void MainWindow::controlFormatTableSwitch(int index) {
  QTableWidget* table = ui->controlFormatTableWidget;
  // A fresh row 0: no cell or span of the previous mode survives.
  if (table->rowCount() > 0) table->removeRow(0);
  table->insertRow(0);
  table->clearSpans();

  QStringList headers;
  switch (index) {
    case control_mode::kMit: headers = MITcontrolFormatHeaders(); break;
    case control_mode::kVelocity:
    case control_mode::kPeriodicVelocity:
    case control_mode::kPeriodicTorque: headers = VELcontrolFormatHeaders(); break;
    default: headers = controlFormatHeaders(); break;
  }
  // The column count is set to match the headers before any cell of the layout is placed.
  table->setColumnCount(static_cast<int>(headers.size()));
  table->setHorizontalHeaderLabels(headers);

  for (const LayoutCell& cell : LayoutOf(index, PVTControlFormat())) {
    table->setItem(0, cell.column, createCenteredItem(cell.text));
    if (cell.span > 1) table->setSpan(0, cell.column, 1, cell.span);
  }
  // Every column gets an item, including the columns a span covers, so that none of them can be
  // edited. In velocity mode, for example, columns 0 and 1 hold text and columns 2-4 get empty
  // items.
  for (int column = 0; column < table->columnCount(); ++column) {
    QTableWidgetItem* item = table->item(0, column);
    if (item == nullptr) {
      item = new QTableWidgetItem();
      table->setItem(0, column, item);
    }
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  }
  QHeaderView* header = table->horizontalHeader();
  // Column 0 fits its frame text, such as "0x100+ID", and the data columns share the remaining
  // width.
  for (int column = 0; column < table->columnCount(); ++column) {
    header->setSectionResizeMode(column, column == 0 ? QHeaderView::ResizeToContents : QHeaderView::Stretch);
  }
}
