// The modal dialog in which the user makes a bit timing of the USB CAN-FD adapter that its preset lists
// lack: in automatic mode a typed rate gets a searched prescaler/segment split, in manual mode a typed
// split shows its rate and sample point. "配置" emits the 9-byte record only when the nominal phase holds
// every CAN timing rule (a refusal names the field and the rule, in red in that field and again in a message
// box); a data phase that is empty or breaks a rule goes out with dataBaudValid 0, its field left in red.
// GUI thread only; the arithmetic lives in transport/can_bit_timing.
#pragma once

#include <QDialog>
#include <QMetaType>
#include <QString>
#include <array>
#include <cstdint>

#include "transport/can_bit_timing.h"

class QLabel;
class QLineEdit;

// The custom bit timing, in the byte order that follows the channel byte of the adapter's timing command.
struct customBaudconfiguration {
  uint8_t dataBaudValid = 0;  // 1: the data phase holds a valid timing (CAN-FD); 0: classic CAN
  uint8_t idBaudSeg1 = 0;
  uint8_t idBaudSeg2 = 0;
  uint8_t idBaudSJW = 0;
  uint8_t idBaudDbrp = 0;
  uint8_t dataBaudSeg1 = 0;
  uint8_t dataBaudSeg2 = 0;
  uint8_t dataBaudSJW = 0;
  uint8_t dataBaudDbrp = 0;

  std::array<uint8_t, 9> bytes() const {
    return {dataBaudValid, idBaudSeg1,   idBaudSeg2,  idBaudSJW,   idBaudDbrp,
            dataBaudSeg1,  dataBaudSeg2, dataBaudSJW, dataBaudDbrp};
  }
};
static_assert(sizeof(customBaudconfiguration) == 9);
Q_DECLARE_METATYPE(customBaudconfiguration)

using BaudParams = can_timing::BaudParams;

namespace Ui {
class customBaudDialog;
}

class CustomBaudDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CustomBaudDialog(QWidget* parent = nullptr);
  ~CustomBaudDialog() override;

  // The split search on this dialog's clock; `baud` in bit/s, `highWindow` the nominal window (75–87.5 %).
  BaudParams calculate_baud_params(unsigned baud, bool highWindow) const;

  void clearIdBaudParam();
  void clearDataBaudParam();
  // Manual mode: show the rate of the typed split, or why it is refused.
  void idBaudUpdate();
  void dataBaudUpdate();

 signals:
  void customBaudConfig(customBaudconfiguration config);

 private slots:
  void on_SysClockEdit_editingFinished();
  void on_idBaudEdit_editingFinished();
  void on_dataBaudEdit_editingFinished();
  void on_configBtn_clicked();
  void on_cancelBtn_clicked();
  void on_clearBtn_clicked();
  void on_autoParamBtn_clicked();
  void on_idBaudDbrpEdit_editingFinished();
  void on_idBaudSeg1Edit_editingFinished();
  void on_idBaudSeg2Edit_editingFinished();
  void on_dataBaudDbrpEdit_editingFinished();
  void on_dataBaudSeg1Edit_editingFinished();
  void on_dataBaudSeg2Edit_editingFinished();
  void on_idBaudSJWEdit_editingFinished();
  void on_dataBaudSJWEdit_editingFinished();

 private:
  using Phase = can_timing::Phase;

  struct PhaseView {
    QLineEdit* rate;
    QLineEdit* prescaler;
    QLineEdit* seg1;
    QLineEdit* seg2;
    QLineEdit* sjw;
    QLabel* samplePoint;
    uint8_t* prescalerMember;
    uint8_t* seg1Member;
    uint8_t* seg2Member;
    uint8_t* sjwMember;
  };
  enum class PhaseState { kEmpty, kValid, kRefused };
  struct Verdict {
    PhaseState state = PhaseState::kEmpty;
    QWidget* field = nullptr;  // the offending widget when refused
    QString message;
  };

  PhaseView view(Phase phase);
  static int index(Phase phase) { return phase == Phase::kNominal ? 0 : 1; }
  void automaticTiming(Phase phase);
  void clearPhase(Phase phase);
  // sysClock, the prescaler and both segments of the phase are non-zero.
  bool splitComplete(Phase phase);
  void rateUpdate(Phase phase);
  void segmentEdited(Phase phase);
  void storeNumber(QLineEdit* edit, uint8_t* member);
  void showRateError(Phase phase, const QString& shown, const QString& reason);
  bool showsRateError(const QLineEdit* edit) const;
  Verdict evaluate(Phase phase);
  // Paints each phase's offending field red with its reason as tool tip, and every other field plain.
  void showRefusals();

  QString phaseName(Phase phase) const;
  QString faultMessage(Phase phase, can_timing::Fault fault, const can_timing::Timing& timing,
                       uint64_t target_bps = 0) const;

  Ui::customBaudDialog* ui;
  uint32_t sysClock;
  bool autoParam;
  uint8_t idBaudDbrp;
  uint8_t idBaudSeg1;
  uint8_t idBaudSeg2;
  uint8_t idBaudSJW;
  uint8_t dataBaudDbrp;
  uint8_t dataBaudSeg1;
  uint8_t dataBaudSeg2;
  uint8_t dataBaudSJW;
  // Why each phase's rate edit shows an error text instead of a rate (nominal, data).
  std::array<QString, 2> rateError_;
};
