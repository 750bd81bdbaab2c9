// SequenceCalDialog: the result window of a Wren sequence calibration. Four plots (angles, raw ADC or
// encoder values, angle errors, the received compensation table), coloured bands marking the
// calibration stages, and a text summary of the run. Motor-side and output-shaft runs have their own
// layouts, chosen by the record's calibration type. The record is read, never changed.
#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

#include "transport/sequence_cal_frames.h"

class ConcurrentQueuePlot;
class QGridLayout;
class QLabel;

// Angle unwrapping in single precision over sequences of radians; the output has the input's length.
// Each step between consecutive inputs is brought into [−π, π] by one 2π correction.
std::vector<float> unwrapRad(const std::vector<float>& in);
// The same over a sequence with gaps: NaN inputs stay NaN, and each step is taken from the previous
// non-NaN input, so any number of turns is followed across the gaps.
std::vector<float> unwrapRadSkipNaN(const std::vector<float>& in);

struct StageZone {
  QString label;
  QColor color;
  double start = 0;  // first sample index of the band
  double end = 0;    // one past its last sample index
};

class SequenceCalDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SequenceCalDialog(QWidget* parent = nullptr);
  ~SequenceCalDialog() override;

  // Fills plots, bands and summary; called once per dialog.
  void loadData(const SequenceCalData& data);

 private:
  void plotMotor(const SequenceCalData& data);
  void plotOutput(const SequenceCalData& data);
  void plotLut(const SequenceCalData& data);
  void buildZones(const SequenceCalData& data);
  void showSummary(const SequenceCalData& data);

  QGridLayout* gridLayout = nullptr;
  std::unique_ptr<ConcurrentQueuePlot> plotTopLeft;
  std::unique_ptr<ConcurrentQueuePlot> plotTopRight;
  std::unique_ptr<ConcurrentQueuePlot> plotBottomLeft;
  std::unique_ptr<ConcurrentQueuePlot> lutPlot;
  QLabel* summaryLabel = nullptr;
  QList<StageZone> zones;

  friend class SequenceCalDialogTestAccess;
};
