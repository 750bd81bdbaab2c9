// FrameSearcher: cuts sequence calibration frames out of a serial byte stream and emits one typed signal
// per frame. Thread-safe: append and clear may be called from any thread. Frames are cut under the buffer
// lock and emitted after it is released, in order, so a directly connected receiver may call back into
// the searcher (clear, or a session restart) without deadlocking.
#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "transport/sequence_cal_frames.h"

class FrameSearcher : public QObject {
  Q_OBJECT

 public:
  explicit FrameSearcher(QObject* parent = nullptr);

  void append(const char* data, size_t len);
  void clear();

  // Cuts the next valid frame from the front of the buffer into out; false when none is complete.
  // The caller holds no lock: the buffer lock is taken here.
  bool extractFrame(std::vector<char>& out);
  // Decodes one whole frame and emits its signal (or logs an unknown type).
  void dispatchFrame(const std::vector<char>& frame);

  size_t bufferedBytes() const;

 signals:
  void beginReceived(uint8_t calType, calibration_begin_frame begin, uint16_t session, uint16_t sequence);
  void stageReceived(uint8_t calType, calibration_stage_frame stage, uint16_t session, uint16_t sequence,
                     uint32_t timeUs);
  void sampleReceived(uint8_t calType, calibration_sample_frame sample, uint32_t timeUs, uint16_t session,
                      uint16_t sequence);
  void resultReceived(uint8_t calType, uint8_t pageIndex, uint8_t pageCount, std::vector<uint8_t> payload);
  void lutReceived(uint8_t calType, uint8_t tableId, uint8_t valueFormat, uint16_t startIndex,
                   std::vector<uint16_t> values);
  void endReceived(uint8_t calType, calibration_end_frame end, uint16_t session);

 private:
  bool extractLocked(std::vector<char>& out);
  void handleBegin(const std::vector<char>& frame);
  void handleStage(const std::vector<char>& frame);
  void handleSample(const std::vector<char>& frame);
  void handleResult(const std::vector<char>& frame);
  void handleLut(const std::vector<char>& frame);
  void handleEnd(const std::vector<char>& frame);

  mutable std::mutex mutex;
  std::vector<char> buffer;
};
