// Sequence calibration frames: the searcher against the engine's "seq_cal" extractor on one table of cases,
// cutting at every byte boundary, re-entrant receivers and delivery across threads; the session decoder;
// and the hub's own session fed by the simulated drive on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/drive_simulator.h"
#include "tests/support/seq_cal_stream.h"
#include "tests/transport/hub_test_support.h"
#include "transport/customCDC.h"
#include "transport/frameSearcher.h"
#include "transport/sequence_cal_session.h"

namespace jz::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies a record's bytes exactly as they lie in memory, padding included, so the payload carries
// the struct byte for byte.
template <typename Record>
Bytes Rec(const Record& r) {
  Bytes b(sizeof(Record));
  std::memcpy(b.data(), &r, sizeof(Record));
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The defaults are motor side, session 9, sequence 1 and time 77, which is where s9, q1 and t77 in
// the expected lines come from.
Bytes Frame(uint8_t type, const Bytes& payload, uint8_t calType = seqcal::kMotorSide, uint16_t session = 9,
            uint16_t sequence = 1, uint32_t timeUs = 77) {
  return seqcal::BuildFrame(calType, type, session, sequence, timeUs, payload);
}

// Header bytes 3 and 4 appear as the table id and the format in the lut lines, followed by the
// start (low byte first), the count and a 0. Entry k is k+1 followed by 0x10, read as 0x1000 + k +
// 1, so 21 entries end in 0x1015 = 4117. lengthDelta pads or trims the tail so that the length
// disagrees with the count.
Bytes LutPayload(uint8_t count, uint16_t start = 0, int lengthDelta = 0) {
  Bytes p = {3, 4, static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8), count, 0};
  for (int k = 0; k < count; ++k) {
    p.push_back(static_cast<uint8_t>(k + 1));
    p.push_back(0x10);
  }
  if (lengthDelta > 0) p.insert(p.end(), static_cast<size_t>(lengthDelta), 0);
  if (lengthDelta < 0) p.resize(p.size() - static_cast<size_t>(-lengthDelta));
  return p;
}

// Records every signal of a searcher as one text line, in order.
struct Recorder {
  // Holds one line per signal in firing order, so a comparison checks the order as well as the
  // content.
  std::vector<std::string> lines;
  // Connections are made without a context object, so each lambda runs directly inside the append
  // that emits the signal. The first number in each line is the type argument, 90 in the expected
  // lines below. The sample signal passes the time before the session and the sequence, unlike
  // stage, so each lambda follows its own signal's argument order.
  void attach(FrameSearcher& s) {
    QObject::connect(&s, &FrameSearcher::beginReceived, [this](uint8_t t, calibration_begin_frame b, uint16_t se,
                                                               uint16_t sq) {
      lines.push_back("begin " + std::to_string(t) + " e" + std::to_string(b.tableEntries) + " s" +
                      std::to_string(se) + " q" + std::to_string(sq));
    });
    QObject::connect(&s, &FrameSearcher::stageReceived,
                     [this](uint8_t t, calibration_stage_frame st, uint16_t se, uint16_t sq, uint32_t us) {
                       lines.push_back("stage " + std::to_string(t) + " " + std::to_string(st.stage) + " d" +
                                       std::to_string(st.dir) + " s" + std::to_string(se) + " q" +
                                       std::to_string(sq) + " t" + std::to_string(us));
                     });
    QObject::connect(&s, &FrameSearcher::sampleReceived,
                     [this](uint8_t t, calibration_sample_frame sm, uint32_t us, uint16_t se, uint16_t sq) {
                       lines.push_back("sample " + std::to_string(t) + " " + std::to_string(sm.ref) + "/" +
                                       std::to_string(sm.err) + " t" + std::to_string(us) + " s" +
                                       std::to_string(se) + " q" + std::to_string(sq));
                     });
    QObject::connect(&s, &FrameSearcher::resultReceived,
                     [this](uint8_t t, uint8_t idx, uint8_t cnt, std::vector<uint8_t> payload) {
                       lines.push_back("result " + std::to_string(t) + " " + std::to_string(idx) + "/" +
                                       std::to_string(cnt) + " n" + std::to_string(payload.size()));
                     });
    QObject::connect(&s, &FrameSearcher::lutReceived,
                     [this](uint8_t t, uint8_t id, uint8_t fmt, uint16_t start, std::vector<uint16_t> v) {
                       lines.push_back("lut " + std::to_string(t) + " " + std::to_string(id) + "," +
                                       std::to_string(fmt) + " @" + std::to_string(start) + " n" +
                                       std::to_string(v.size()) + " last" + std::to_string(v.empty() ? 0 : v.back()));
                     });
    QObject::connect(&s, &FrameSearcher::endReceived, [this](uint8_t t, calibration_end_frame e, uint16_t se) {
      lines.push_back("end " + std::to_string(t) + " r" + std::to_string(e.result) + " e" +
                      std::to_string(e.error) + " s" + std::to_string(se));
    });
  }
};

// tableEntries sets the size of the table a session collects; Begin(30) gives 30 entries and
// Begin(4) gives 4 in the session tests.
calibration_begin_frame Begin(uint16_t entries) {
  calibration_begin_frame b{};
  b.algo = 1;
  b.tableEntries = entries;
  b.rawCh = 2;
  return b;
}

calibration_stage_frame Stage(uint8_t code, int8_t dir) {
  calibration_stage_frame s{};
  s.stage = code;
  s.dir = dir;
  s.progress = 5;
  return s;
}

// In the session tests End(0, 0) completes a run and End(3, 7) fails it with error 7.
calibration_end_frame End(uint8_t result, uint8_t error) {
  calibration_end_frame e{};
  e.result = result;
  e.error = error;
  e.sent = 10;
  e.dropped = 1;
  return e;
}

// chunk 0 feeds the whole stream in one append; otherwise the stream is fed chunk bytes at a time,
// with a shorter last piece.
std::vector<std::string> Search(const Bytes& bytes, size_t chunk = 0) {
  FrameSearcher searcher;
  Recorder rec;
  rec.attach(searcher);
  if (chunk == 0) chunk = bytes.size();
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    searcher.append(reinterpret_cast<const char*>(bytes.data() + at), std::min(chunk, bytes.size() - at));
  }
  return rec.lines;
}

}  // namespace

// Every cut of the six frame types yields the same signals as the whole stream at once.
TEST(FrameSearcherTest, AllSixTypesCutAtEveryByteBoundaryGiveTheSameSignals) {
  calibration_sample_frame sample{};
  sample.ref = 1000;
  sample.err = -12;
  // One frame of each type is built; the sample frame uses sequence 2 and time 500, and the LUT
  // starts at 40 with 21 entries, so their lines differ from the defaults.
  const Bytes stream = Cat({Frame(seqcal::kBegin, Rec(Begin(64))), Frame(seqcal::kStage, Rec(Stage(2, -1))),
                            Frame(seqcal::kSample, Rec(sample), seqcal::kMotorSide, 9, 2, 500),
                            Frame(seqcal::kResult, {0, 2, 7, 7}), Frame(seqcal::kLut, LutPayload(21, 40)),
                            Frame(seqcal::kEnd, Rec(End(0, 0)))});
  const std::vector<std::string> expected = {
      "begin 90 e64 s9 q1",  "stage 90 2 d-1 s9 q1 t77", "sample 90 1000/-12 t500 s9 q2", "result 90 0/2 n4",
      "lut 90 3,4 @40 n21 last4117", "end 90 r0 e0 s9"};
  EXPECT_EQ(Search(stream), expected);
  // Each cut from 1 to size-1 splits the stream into two appends on a fresh searcher; a cut that
  // drops, doubles or reorders a signal fails.
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    FrameSearcher searcher;
    Recorder rec;
    rec.attach(searcher);
    searcher.append(reinterpret_cast<const char*>(stream.data()), cut);
    searcher.append(reinterpret_cast<const char*>(stream.data() + cut), stream.size() - cut);
    ASSERT_EQ(rec.lines, expected) << "cut at " << cut;
  }
  // Feeding one byte at a time must give the same lines.
  EXPECT_EQ(Search(stream, 1), expected);
}

// The engine's "seq_cal" acceptor: the message types of the frames it takes from the same bytes.
std::vector<int> SeqCalAccepted(const Bytes& bytes) {
  // Runs the generic extractor with the seq_cal frame description and records the raw message type
  // byte of each frame it yields, so both acceptors can be compared on the same input.
  core::FrameExtractor extractor(seqcal::SeqCalFrameSpec());
  extractor.Append(bytes);
  std::vector<int> types;
  std::vector<uint8_t> frame;
  while (extractor.TryNextFrame(&frame)) types.push_back(frame[seqcal::kMsgTypeAt]);
  return types;
}

struct AcceptorCase {
  const char* name;
  Bytes bytes;
  std::vector<std::string> searcher;  // the searcher's signals
  std::vector<int> seqCal;            // message types the "seq_cal" frame description accepts, in order
};

TEST(FrameSearcherTest, EdgeCasesOfBothAcceptors) {
  const Bytes good = Frame(seqcal::kResult, {1, 3, 9});
  Bytes badCrc = Frame(seqcal::kStage, Rec(Stage(1, 1)));
  // Inverting the last byte makes the frame fail its check while its length stays the same.
  badCrc.back() ^= 0xFF;
  Bytes claims49 = Frame(seqcal::kResult, {0, 1});
  // Byte 7 is overwritten with 49, the payload claim named in its case; both acceptors drop the
  // frame and still find the good frame after it.
  claims49[7] = 49;
  // A valid frame that starts inside a corrupted one.
  Bytes corruptedWithInner = Frame(seqcal::kResult, Cat({{0, 1}, good}));
  corruptedWithInner.back() ^= 0x01;
  const Bytes unknown = Frame(0x22, {1, 2, 3});
  // Both acceptors must agree on every case. Rejected here: LUT count 0, 21 entries plus two stray
  // bytes, a length off by two, a one-byte result and a 7-byte stage. A two-byte result is
  // accepted, and two frames in one append come out in order.
  const std::vector<AcceptorCase> cases = {
      {"garbage before a frame", Cat({{0x00, 'J', 0x33, 'Z', 0x10}, good}), {"result 90 1/3 n3"}, {32}},
      {"wrong CRC, then a frame right after", Cat({badCrc, good}), {"result 90 1/3 n3"}, {32}},
      {"frame inside a corrupted frame", corruptedWithInner, {"result 90 1/3 n3"}, {32}},
      {"a 49-byte payload claim", Cat({claims49, good}), {"result 90 1/3 n3"}, {32}},
      {"stage with a 7-byte payload", Cat({Frame(seqcal::kStage, {1, 1, 0, 0, 0, 0, 0}), good}),
       {"result 90 1/3 n3"},
       {32}},
      {"unknown message type", Cat({unknown, good}), {"result 90 1/3 n3"}, {32}},
      {"LUT count 21", Frame(seqcal::kLut, LutPayload(21)), {"lut 90 3,4 @0 n21 last4117"}, {33}},
      {"LUT count 0", Frame(seqcal::kLut, LutPayload(0)), {}, {}},
      {"LUT count 22", Frame(seqcal::kLut, LutPayload(21, 0, 2)), {}, {}},
      {"LUT length off by two", Frame(seqcal::kLut, LutPayload(3, 0, 2)), {}, {}},
      {"result with one byte", Frame(seqcal::kResult, {4}), {}, {}},
      {"result with two bytes", Frame(seqcal::kResult, {4, 5}), {"result 90 4/5 n2"}, {32}},
      {"two frames in one append", Cat({Frame(seqcal::kEnd, Rec(End(3, 7))), good}),
       {"end 90 r3 e7 s9", "result 90 1/3 n3"},
       {127, 32}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Search(c.bytes), c.searcher) << c.name;
    EXPECT_EQ(SeqCalAccepted(c.bytes), c.seqCal) << c.name;
  }
  // LUT count 22 written into the count byte with a lawful-looking length.
  Bytes count22 = LutPayload(21);
  // Only the count byte changes, so the length still fits 21 entries; the searcher drops the
  // frame.
  count22[4] = 22;
  EXPECT_TRUE(Search(Frame(seqcal::kLut, count22)).empty());
}

TEST(FrameSearcherTest, ATrailingJSurvivesBetweenAppends) {
  FrameSearcher searcher;
  Recorder rec;
  rec.attach(searcher);
  const Bytes frame = Frame(seqcal::kResult, {0, 1});
  // A trailing 'J' may begin a frame, so exactly that byte is kept.
  searcher.append("xyJ", 3);
  EXPECT_EQ(searcher.bufferedBytes(), 1u);
  // The frame is sent without its first byte, which the kept 'J' supplies.
  searcher.append(reinterpret_cast<const char*>(frame.data() + 1), frame.size() - 1);
  EXPECT_EQ(rec.lines, std::vector<std::string>{"result 90 0/1 n2"});
  // Text that cannot continue a frame releases the held byte.
  searcher.append("abc", 3);
  EXPECT_EQ(searcher.bufferedBytes(), 0u);
}

// A directly connected receiver may call back into the searcher (the session restarts on its end frame).
TEST(FrameSearcherTest, AReceiverMayClearTheSearcherOrRestartTheSession) {
  FrameSearcher searcher;
  int seen = 0;
  QObject::connect(&searcher, &FrameSearcher::resultReceived, [&](uint8_t, uint8_t, uint8_t, std::vector<uint8_t>) {
    ++seen;
    searcher.clear();
  });
  const Bytes two = Cat({Frame(seqcal::kResult, {0, 1}), Frame(seqcal::kResult, {1, 1})});
  searcher.append(reinterpret_cast<const char*>(two.data()), two.size());
  EXPECT_EQ(seen, 2);  // both were cut before the first was handed out

  SequenceCalSession session;
  int completions = 0;
  QObject::connect(&session, &SequenceCalSession::sessionComplete, [&](uint8_t type, SequenceCalData) {
    ++completions;
    // Restarting inside the completion handler must leave the session running afterwards, so
    // nothing after the signal may undo the new start.
    session.start(type);
  });
  session.start(seqcal::kMotorSide);
  const Bytes run = Cat({Frame(seqcal::kBegin, Rec(Begin(4))), Frame(seqcal::kEnd, Rec(End(0, 0)))});
  session.append(reinterpret_cast<const char*>(run.data()), run.size());
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(session.running());
}

TEST(FrameSearcherTest, SignalsReachAReceiverOnAnotherThread) {
  SequenceCalSession session;
  QThread worker;
  // The session belongs to the worker thread, where start runs through a blocking queued call,
  // while append is called from this thread.
  session.moveToThread(&worker);
  worker.start();
  QSignalSpy complete(&session, &SequenceCalSession::sessionComplete);
  QMetaObject::invokeMethod(&session, [&] { session.start(seqcal::kOutputSide); }, Qt::BlockingQueuedConnection);
  sim::SeqCalScript script;
  script.cal_type = seqcal::kOutputSide;
  const Bytes stream = sim::SeqCalStream(script);
  session.append(reinterpret_cast<const char*>(stream.data()), stream.size());  // from this thread
  ASSERT_TRUE(WaitUntil([&] { return complete.count() >= 1; }, std::chrono::milliseconds(5000)));
  // Argument 1 of sessionComplete carries the collected SequenceCalData.
  const auto data = complete.at(0).at(1).value<SequenceCalData>();
  EXPECT_EQ(data.samples.size(), static_cast<size_t>(script.samples));
  EXPECT_EQ(data.lut, sim::SeqCalExpectedLut(script));
  worker.quit();
  worker.wait();
  // After the worker has stopped, the session is moved back here before it is destroyed at the end
  // of the test.
  session.moveToThread(QThread::currentThread());
}

// ---- Session ----

class SessionTest : public ::testing::Test {
 protected:
  void feed(const Bytes& bytes) { session.append(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }
  SequenceCalSession session;
  // Members are initialized in declaration order, so the session must stay above the spies that
  // connect to it.
  QSignalSpy complete{&session, &SequenceCalSession::sessionComplete};
  QSignalSpy failed{&session, &SequenceCalSession::sessionFailed};
  QSignalSpy activity{&session, &SequenceCalSession::dataActivity};
};

TEST_F(SessionTest, BeforeTheBeginOnlyResultAndLutFramesAreTaken) {
  session.start(seqcal::kMotorSide);
  calibration_sample_frame sample{};
  // The sample and the stage arrive before any begin frame and are dropped; the result page and
  // the table id 3 from the LUT header are kept, and only those two frames count as activity.
  feed(Cat({Frame(seqcal::kSample, Rec(sample)), Frame(seqcal::kStage, Rec(Stage(1, 1))),
            Frame(seqcal::kResult, {0, 1, 5}), Frame(seqcal::kLut, LutPayload(2))}));
  EXPECT_TRUE(session.collected().samples.empty());
  EXPECT_TRUE(session.collected().stages.empty());
  EXPECT_EQ(session.collected().resultPages.size(), 1u);
  EXPECT_EQ(session.collected().tableId, 3);
  EXPECT_EQ(activity.count(), 2);
}

TEST_F(SessionTest, CollectsAWholeRunAndFailsWithTheDrivesErrorCode) {
  session.start(seqcal::kMotorSide);
  calibration_sample_frame sample{};
  sample.ref = 42;
  // Begin(30) sizes the table at 30. The samples from session 8 and from the output side are
  // dropped, which leaves sequence 5. The two result pages share index 0, and the later one
  // replaces the first. The LUT starts at 28 with five entries, so only 28 and 29 fit, taking
  // 0x1001 and 0x1002.
  feed(Cat({Frame(seqcal::kBegin, Rec(Begin(30))), Frame(seqcal::kStage, Rec(Stage(1, -1))),
            Frame(seqcal::kSample, Rec(sample), seqcal::kMotorSide, 9, 5, 100),
            Frame(seqcal::kSample, Rec(sample), seqcal::kMotorSide, 8, 6, 100),  // other session
            Frame(seqcal::kSample, Rec(sample), seqcal::kOutputSide, 9, 7, 100),  // other type
            Frame(seqcal::kResult, {0, 2, 1}), Frame(seqcal::kResult, {0, 2, 2, 2}),
            Frame(seqcal::kLut, LutPayload(5, 28)),  // runs past the table: 28 and 29 fit
            Frame(seqcal::kEnd, Rec(End(3, 7)))}));
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(complete.count(), 0);
  // sessionFailed carries the error code as argument 1 and the data as argument 2.
  EXPECT_EQ(failed.at(0).at(1).value<uint8_t>(), 7);
  const auto data = failed.at(0).at(2).value<SequenceCalData>();
  EXPECT_EQ(data.calType, seqcal::kMotorSide);
  ASSERT_EQ(data.samples.size(), 1u);
  EXPECT_EQ(data.samples[0].sequence, 5);
  EXPECT_EQ(data.samples[0].sample.ref, 42);
  EXPECT_EQ(data.stages.size(), 1u);
  EXPECT_EQ(data.resultPages.at(0), (std::vector<uint8_t>{0, 2, 2, 2}));
  EXPECT_EQ(data.lut.size(), 30u);
  EXPECT_EQ(data.entriesReceived(), 2u);
  EXPECT_EQ(data.lut[28], 0x1001);
  EXPECT_EQ(data.lut[29], 0x1002);
  EXPECT_EQ(data.end.error, 7);
  // The end stops the session and empties what it collected, the data having gone out with the
  // signal.
  EXPECT_FALSE(session.running());
  EXPECT_TRUE(session.collected().samples.empty());

  // After the end nothing is collected until the next start.
  feed(Frame(seqcal::kBegin, Rec(Begin(4))));
  EXPECT_EQ(session.collected().lut.size(), 0u);
  session.start(seqcal::kMotorSide);
  feed(Cat({Frame(seqcal::kBegin, Rec(Begin(4))), Frame(seqcal::kEnd, Rec(End(0, 0)))}));
  ASSERT_EQ(complete.count(), 1);
  EXPECT_EQ(complete.at(0).at(1).value<SequenceCalData>().lut.size(), 4u);
}

// Without start(), even a full simulated run raises no signal.
TEST_F(SessionTest, IdleSessionIgnoresEverything) {
  feed(sim::SeqCalStream(sim::SeqCalScript{}));
  EXPECT_EQ(activity.count(), 0);
  EXPECT_EQ(complete.count() + failed.count(), 0);
}

// ---- The hub's own session, fed by the simulated drive ----

class HubSequenceCalTest : public ::testing::TestWithParam<bool> {
 protected:
  // The simulated drive serves a pseudo-terminal, which the hub opens at 921600 baud.
  void SetUp() override {
    ASSERT_TRUE(drive.ok());
    ASSERT_TRUE(harness.open(QString::fromStdString(drive.port_name()), 921600));
  }
  // The port is closed on the hub's own thread, and the call blocks until that is done, before the
  // fixture members are destroyed.
  void TearDown() override {
    QMetaObject::invokeMethod(harness.hub.get(), [this] { harness.hub->CloseSerialPort(); },
                              Qt::BlockingQueuedConnection);
  }
  sim::DriveSimulator drive;
  HubHarness harness;
};

TEST_P(HubSequenceCalTest, SequenceCalibrationEndsWithTheWholeRecordOrTheDrivesError) {
  const bool outputSide = GetParam();
  CustomCDC* hub = harness.hub.get();
  hub->outputShaftMode = outputSide;
  sim::SeqCalScript script;
  script.cal_type = outputSide ? seqcal::kOutputSide : seqcal::kMotorSide;
  // The stream mixes in frames of the other side, a bad checksum, garbage bytes, unknown types and
  // dropped chunk 1; the run must still complete with every sample.
  script.mix_other_type = true;
  script.bad_crc = true;
  script.garbage = true;
  script.unknown_types = true;
  script.drop_chunks = {1};
  if (outputSide) {
    drive.SetOutputCalibration({.stream = sim::SeqCalStream(script)});
  } else {
    drive.SetMotorCalibration({.stream = sim::SeqCalStream(script)});
  }
  QSignalSpy complete(hub, &CustomCDC::sequenceCalComplete);
  QSignalSpy failed(hub, &CustomCDC::sequenceCalFailed);
  QSignalSpy activity(hub, &CustomCDC::sequenceCalDataActivity);
  // The console is left first (ESC), as the user does before a calibration; the hub sends 's' and the command.
  QMetaObject::invokeMethod(hub, [hub] {
    hub->uartSendByte(QByteArray(1, '\x1b'));
    hub->SequenceCalibration();
  });
  ASSERT_TRUE(WaitUntil([&] { return complete.count() >= 1; }, std::chrono::milliseconds(10000)));
  EXPECT_EQ(failed.count(), 0);
  // Activity also fires for frames other than samples, so its count exceeds the sample count.
  EXPECT_GT(activity.count(), script.samples);
  EXPECT_EQ(complete.at(0).at(0).value<uint8_t>(), script.cal_type);
  const auto data = complete.at(0).at(1).value<SequenceCalData>();
  ASSERT_EQ(data.samples.size(), static_cast<size_t>(script.samples));
  // Each collected sample must equal the scripted one byte for byte.
  for (int k = 0; k < script.samples; ++k) {
    const calibration_sample_frame sent = script.Sample(k);
    EXPECT_EQ(std::memcmp(&data.samples[k].sample, &sent, sizeof(sent)), 0) << k;
  }
  EXPECT_EQ(data.stages.size(), static_cast<size_t>(script.stages));
  EXPECT_EQ(data.resultPages.size(), static_cast<size_t>(script.result_pages));
  std::vector<bool> marks;
  // The session's table and its received marks must equal what the simulator reports for the same
  // script.
  EXPECT_EQ(data.lut, sim::SeqCalExpectedLut(script, &marks));
  EXPECT_EQ(data.lutReceived, marks);
  EXPECT_EQ(uint16_t{data.begin.tableEntries}, script.table_entries);

  // A second run that ends with the drive's error code.
  script.result = 2;
  script.error = 0x21;
  script.session = 0x4444;
  if (outputSide) {
    drive.SetOutputCalibration({.stream = sim::SeqCalStream(script)});
  } else {
    drive.SetMotorCalibration({.stream = sim::SeqCalStream(script)});
  }
  // The console is left first (ESC), as the user does before a calibration; the hub sends 's' and the command.
  QMetaObject::invokeMethod(hub, [hub] {
    hub->uartSendByte(QByteArray(1, '\x1b'));
    hub->SequenceCalibration();
  });
  ASSERT_TRUE(WaitUntil([&] { return failed.count() >= 1; }, std::chrono::milliseconds(10000)));
  EXPECT_EQ(failed.at(0).at(1).value<uint8_t>(), 0x21);
  EXPECT_EQ(failed.at(0).at(2).value<SequenceCalData>().samples.size(), static_cast<size_t>(script.samples));
  // The failed run adds no completion, so the count stays at 1.
  EXPECT_EQ(complete.count(), 1);
}

// Runs the hub test once for the motor side (false) and once for the output side (true).
INSTANTIATE_TEST_SUITE_P(BothSides, HubSequenceCalTest, ::testing::Values(false, true));

}  // namespace jz::test
