// SequenceCalSession: collects one SequenceCalData from the frames its FrameSearcher cuts out of the
// drive's console bytes, and reports the outcome by signal. It lives on one thread (its slots run there);
// append may be called from any thread, the frames then reach the slots queued.
#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/frameSearcher.h"
#include "transport/sequence_cal_frames.h"

class SequenceCalSession : public QObject {
  Q_OBJECT

 public:
  explicit SequenceCalSession(QObject* parent = nullptr);

  void append(const char* data, size_t len);
  void start(uint8_t calType);
  void abort();
  void reset();

  bool running() const { return state == kRunning; }
  uint8_t sessionCalType() const { return calType; }
  uint16_t sessionNumber() const { return session; }
  uint32_t sampleCount() const { return samplesTaken; }
  const SequenceCalData& collected() const { return data; }

 signals:
  void dataActivity();
  void sessionComplete(uint8_t calType, SequenceCalData data);
  void sessionFailed(uint8_t calType, uint8_t errorCode, SequenceCalData data);

 private slots:
  void onBegin(uint8_t calType, calibration_begin_frame begin, uint16_t session, uint16_t sequence);
  void onStage(uint8_t calType, calibration_stage_frame stage, uint16_t session, uint16_t sequence,
               uint32_t timeUs);
  void onSample(uint8_t calType, calibration_sample_frame sample, uint32_t timeUs, uint16_t session,
                uint16_t sequence);
  void onResult(uint8_t calType, uint8_t pageIndex, uint8_t pageCount, std::vector<uint8_t> payload);
  void onLut(uint8_t calType, uint8_t tableId, uint8_t valueFormat, uint16_t startIndex,
             std::vector<uint16_t> values);
  void onEnd(uint8_t calType, calibration_end_frame end, uint16_t session);

 private:
  static constexpr int kIdle = 0;
  static constexpr int kRunning = 1;
  bool accepts(uint8_t frameCalType) const { return state == kRunning && frameCalType == calType; }

  FrameSearcher searcher;
  int state = kIdle;
  uint8_t calType = 0;
  uint16_t session = 0;
  uint16_t lastSequence = 0;
  uint32_t samplesTaken = 0;
  SequenceCalData data;
};
