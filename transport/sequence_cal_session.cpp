/*
 * Turns the frame signals of one FrameSearcher into a single SequenceCalData per calibration run
 * and reports the result by signal. start arms the session for one calibration type. BEGIN fixes
 * the session number and sizes the table. STAGE, SAMPLE and END frames count only when their
 * session number matches, while RESULT and LUT frames are checked against the type alone. END
 * returns the session to idle and hands the collected record to sessionComplete or sessionFailed.
 * reset or abort throws away everything collected, including the bytes the searcher is still
 * holding.
 */
#include "transport/sequence_cal_session.h"

#include <utility>

#include "services/log.h"

// The searcher is a member with no parent; its signals reach the private slots here, after the
// record types are registered for queued delivery.
SequenceCalSession::SequenceCalSession(QObject* parent) : QObject(parent), searcher(nullptr) {
  RegisterSequenceCalMetaTypes();
  connect(&searcher, &FrameSearcher::beginReceived, this, &SequenceCalSession::onBegin);
  connect(&searcher, &FrameSearcher::stageReceived, this, &SequenceCalSession::onStage);
  connect(&searcher, &FrameSearcher::sampleReceived, this, &SequenceCalSession::onSample);
  connect(&searcher, &FrameSearcher::resultReceived, this, &SequenceCalSession::onResult);
  connect(&searcher, &FrameSearcher::lutReceived, this, &SequenceCalSession::onLut);
  connect(&searcher, &FrameSearcher::endReceived, this, &SequenceCalSession::onEnd);
}

void SequenceCalSession::append(const char* bytes, size_t len) { searcher.append(bytes, len); }

void SequenceCalSession::start(uint8_t type) {
  // Clears the previous record and the searcher's buffered bytes, so leftovers from an earlier run
  // cannot be accepted under the new type.
  reset();
  state = kRunning;
  calType = type;
  data.calType = type;
  searcher.clear();
}

void SequenceCalSession::abort() { reset(); }

void SequenceCalSession::reset() {
  state = kIdle;
  calType = 0;
  session = 0;
  lastSequence = 0;
  samplesTaken = 0;
  data = SequenceCalData{};
  searcher.clear();
}

// BEGIN frames are not checked against a session number; the last BEGIN of the armed type sets the
// number that later frames must match.
void SequenceCalSession::onBegin(uint8_t type, calibration_begin_frame begin, uint16_t sessionNumber, uint16_t) {
  if (!accepts(type)) return;
  session = sessionNumber;
  data.begin = begin;
  data.tableEntries = begin.tableEntries;
  // The table and its received flags have begin.tableEntries slots, all starting as unfilled
  // zeros; a second BEGIN resizes them without clearing slots that already exist.
  data.lut.resize(begin.tableEntries, 0);
  data.lutReceived.resize(begin.tableEntries, false);
  // Reserves room for two samples per table entry; more samples still fit, the vector just
  // reallocates.
  data.samples.reserve(2 * static_cast<size_t>(begin.tableEntries));
  Logger::info(QStringLiteral("SeqCal BEGIN: calType=0x%1 session=%2 tableEntries=%3 rawCh=%4")
                   .arg(type, 2, 16, QLatin1Char('0'))
                   .arg(sessionNumber)
                   .arg(begin.tableEntries)
                   .arg(begin.rawCh),
               "onBegin");
  emit dataActivity();
}

void SequenceCalSession::onStage(uint8_t type, calibration_stage_frame stage, uint16_t sessionNumber, uint16_t,
                                 uint32_t timeUs) {
  if (!accepts(type) || sessionNumber != session) return;
  data.stages.push_back({stage, timeUs});
  Logger::info(QStringLiteral("SeqCal STAGE: stage=%1 dir=%2 progress=%3")
                   .arg(stage.stage)
                   .arg(static_cast<int>(stage.dir))
                   .arg(stage.progress),
               "onStage");
  emit dataActivity();
}

void SequenceCalSession::onSample(uint8_t type, calibration_sample_frame sample, uint32_t timeUs,
                                  uint16_t sessionNumber, uint16_t sequence) {
  if (!accepts(type) || sessionNumber != session) return;
  // Only the last sequence number is stored; gaps and repeats are not detected here.
  lastSequence = sequence;
  ++samplesTaken;
  data.samples.push_back({sample, timeUs, sequence});
  emit dataActivity();
}

// The page count is ignored. A page index that arrives again replaces the earlier page.
void SequenceCalSession::onResult(uint8_t type, uint8_t pageIndex, uint8_t, std::vector<uint8_t> payload) {
  if (!accepts(type)) return;
  data.resultPages[pageIndex] = std::move(payload);
  Logger::info(QStringLiteral("SeqCal RESULT: page=%1").arg(pageIndex), "onResult");
  emit dataActivity();
}

void SequenceCalSession::onLut(uint8_t type, uint8_t tableId, uint8_t valueFormat, uint16_t startIndex,
                               std::vector<uint16_t> values) {
  if (!accepts(type)) return;
  data.tableId = tableId;
  data.valueFormat = valueFormat;
  // Writes start at startIndex and are clipped to the table size. With 100 entries, startIndex 95
  // and 21 values, slots 95 to 99 are filled and 16 values are dropped. Before any BEGIN the table
  // is empty, so nothing is stored except the table id and format.
  for (size_t k = 0; k < values.size(); ++k) {
    const size_t i = startIndex + k;
    if (i >= data.lut.size()) break;
    data.lut[i] = values[k];
    data.lutReceived[i] = true;
  }
  emit dataActivity();
}

void SequenceCalSession::onEnd(uint8_t type, calibration_end_frame end, uint16_t sessionNumber) {
  if (!accepts(type) || sessionNumber != session) return;
  // Going idle first makes accepts reject any frames that still arrive for this run.
  state = kIdle;
  data.end = end;
  // Emitted while data still holds the full record, so a listener that reads collected() at this
  // point sees it.
  emit dataActivity();
  Logger::info(QStringLiteral("SeqCal END: result=%1 error=%2 sent=%3 dropped=%4")
                   .arg(end.result)
                   .arg(end.error)
                   .arg(end.sent)
                   .arg(end.dropped),
               "onEnd");
  // The record moves into the signal; the session keeps its scalar fields and empty containers.
  SequenceCalData out = std::move(data);
  // A moved-from container is valid but its contents are unspecified, so each one is cleared
  // explicitly.
  data.samples.clear();
  data.stages.clear();
  data.resultPages.clear();
  data.lut.clear();
  data.lutReceived.clear();
  // Any nonzero result counts as a failure and is reported with the drive's error byte.
  if (end.result != 0) {
    emit sessionFailed(type, end.error, std::move(out));
  } else {
    emit sessionComplete(type, std::move(out));
  }
}
