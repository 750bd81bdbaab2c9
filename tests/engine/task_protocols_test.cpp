// Frame descriptions of the UART console replies, run through a real extractor.
#include "engine/task_protocols.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "engine/crc.h"

namespace jz::core::proto {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters byte for byte, so a literal such as "UgZ" becomes the three bytes a spec
// must match.
Bytes Text(std::string_view s) { return {s.begin(), s.end()}; }

// A read-parameter reply of `length` bytes whose payload bytes are all `fill`.
Bytes ReadParamReply(size_t length, uint8_t fill = 0x11) {
  Bytes reply(length, fill);
  // The reply is framed by 'g' at the front and 0xAA at the back: for length 130 that is 'g', 128
  // fill bytes, then 0xAA.
  reply.front() = 'g';
  reply.back() = 0xAA;
  return reply;
}

// Each chunk is appended separately and every complete frame is drained before the next one
// arrives, so a test can check that where the stream is split does not change the result.
std::vector<Bytes> AllFrames(const FrameSpec& spec, const std::vector<Bytes>& chunks,
                             Bytes* scrap = nullptr) {
  FrameExtractor extractor(spec);
  std::vector<Bytes> frames;
  for (const Bytes& chunk : chunks) {
    extractor.Append(chunk);
    Bytes out;
    while (extractor.TryNextFrame(&out)) frames.push_back(out);
  }
  // The scrap is read once, after the last chunk, so it holds every byte the extractor threw away
  // over the whole run.
  if (scrap != nullptr) *scrap = extractor.TakeScrap();
  return frames;
}

TEST(ReadParamSpec, CutsEachVersionWhenItsLongerFormsAreRuledOut) {
  // The three lengths are the read-parameter record versions; per the parse test below the version
  // is (length - 2) / 4, so 32, 37 and 39.
  for (size_t length : {130u, 150u, 158u}) {
    SCOPED_TRACE(length);
    Bytes stream = ReadParamReply(length);
    stream.resize(length + 40, 'x');  // console text after the reply rules out the longer forms
    const auto frames = AllFrames(MakeReadParamSpec(), {stream});
    ASSERT_EQ(frames.size(), 1u);
    // Only the reply comes out; the trailing text is never joined onto it.
    EXPECT_EQ(frames[0], ReadParamReply(length));
  }
}

TEST(ReadParamSpec, LongRecordWithEndByteAt129IsNotCutShort) {
  // Byte 129 is a payload byte that happens to be 0xAA: the reply is still 158 bytes long,
  // however the chunks fall.
  Bytes reply = ReadParamReply(158);
  // Indexes 129 and 149 are where a 130-byte and a 150-byte reply would end, so these payload
  // bytes make both shorter forms look complete.
  reply[129] = 0xAA;
  reply[149] = 0xAA;
  // The splits fall at and between those false ends, so the extractor may hold a buffer that ends
  // on a 0xAA and must still wait.
  for (size_t split : {130u, 140u, 150u, 157u}) {
    SCOPED_TRACE(split);
    const auto frames = AllFrames(MakeReadParamSpec(), {Bytes(reply.begin(), reply.begin() + split),
                                                        Bytes(reply.begin() + split, reply.end())});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), 158u);
  }
}

TEST(ReadParamSpec, ShortReplyFollowedBySilenceIsTakenAtTheEnd) {
  const Bytes reply = ReadParamReply(130);
  FrameExtractor extractor(MakeReadParamSpec());
  extractor.Append(Text("ok\r\n"));
  extractor.Append(reply);
  // With nothing after the reply, the extractor cannot rule out the 150- and 158-byte forms, so it
  // holds the bytes back.
  EXPECT_FALSE(extractor.TryNextFrame(nullptr)) << "a longer reply may still be arriving";
  Bytes left = extractor.TakeResidual();
  Bytes out;
  // CutReadParamReplyAtEnd is for when the line has gone quiet: it takes whatever the extractor
  // still holds and cuts a reply that ends at the end of that buffer.
  ASSERT_TRUE(CutReadParamReplyAtEnd(left, &out));
  EXPECT_EQ(out, reply);
  // 129 bytes is not a valid reply length, so nothing is cut; an empty buffer likewise gives
  // nothing.
  EXPECT_FALSE(CutReadParamReplyAtEnd(Bytes(reply.begin(), reply.end() - 1), &out)) << "truncated";
  EXPECT_FALSE(CutReadParamReplyAtEnd({}, &out));
}

// The stray 'g' is followed by spaces at offsets 129, 149 and 157, where a reply would need its
// 0xAA, so no length fits and that start is dropped in favour of the real reply.
TEST(ReadParamSpec, AStartByteWithoutAnyEndByteIsSkipped) {
  Bytes stream(200, 0x20);
  stream[0] = 'g';
  const Bytes reply = ReadParamReply(158);
  stream.insert(stream.end(), reply.begin(), reply.end());
  const auto frames = AllFrames(MakeReadParamSpec(), {stream});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], reply);
}

TEST(ReadParamSpec, ParsedReplyGivesTheRecordOfItsLength) {
  for (size_t length : {130u, 150u, 158u}) {
    EscInf record;
    ASSERT_TRUE(ParseReadParamReply(ReadParamReply(length).data(), length, &record));
    EXPECT_EQ(static_cast<size_t>(record.version), (length - 2) / 4);
    // Four fill bytes of 0x11 make the first word, whatever the byte order.
    EXPECT_EQ(record.words[0], 0x11111111u);
  }
  EscInf record;
  // 131 is not one of the three lengths, so the parse fails even though the start and end bytes
  // are right.
  const Bytes odd = ReadParamReply(131);
  EXPECT_FALSE(ParseReadParamReply(odd.data(), odd.size(), &record));
  Bytes no_end = ReadParamReply(130);
  no_end.back() = 0;
  EXPECT_FALSE(ParseReadParamReply(no_end.data(), no_end.size(), &record));
}

TEST(WriteParamSpec, AcceptsUgUAndUgZOnly) {
  Bytes scrap;
  // "UgX" does not match either accepted reply, so its bytes go to scrap while the two good
  // replies come out in stream order.
  const auto frames = AllFrames(MakeWriteParamSpec(), {Text("UgXUgZUgU")}, &scrap);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], Text("UgZ"));
  EXPECT_EQ(frames[1], Text("UgU"));
  EXPECT_EQ(scrap, Text("UgX"));
}

TEST(FixedSpecs, HeaderLengthAndName) {
  struct Case {
    FrameSpec spec;
    uint8_t header;
    size_t length;
    std::string_view name;
  };
  // Each spec is a fixed length behind one header byte; "#### " holds no header, so those five
  // bytes must end up as scrap.
  const Case cases[] = {
      {MakeReadVersionSpec(), 'f', 9, "read_version_reply"},
      {MakePreCalculateSpec(), 'e', 21, "precalculate_reply"},
      {MakeCalCompMotorSpec(), 'H', 1026, "cal_comp_table_out"},
      {MakeCalAckSpec('d'), 'd', 2, "cal_ack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.spec.name, c.name);
    Bytes frame(c.length, 0x01);
    frame[0] = c.header;
    Bytes stream = Text("#### ");
    stream.insert(stream.end(), frame.begin(), frame.end());
    Bytes scrap;
    const auto frames = AllFrames(c.spec, {stream}, &scrap);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], frame);
    EXPECT_EQ(scrap, Text("#### "));
  }
}

TEST(CalAckSpec, AckForOneCodeNeverTakesTheOther) {
  // The 'd' ack spec finds no frame in "M1M2", while the 'M' spec takes "M1" as one 2-byte frame.
  EXPECT_TRUE(AllFrames(MakeCalAckSpec('d'), {Text("M1M2")}).empty());
  EXPECT_EQ(AllFrames(MakeCalAckSpec('M'), {Text("M1")}).size(), 1u);
}

TEST(CalStreamSpec, RecordsByFirstByte) {
  Bytes stream = Text("?");  // unknown byte: dropped
  const Bytes f(9, 'F');
  const Bytes c = Text("c1234U");
  const Bytes bad_c = Text("c1234X");
  Bytes e(21, 0);
  e[0] = 0x89;
  // The stream holds a 9-byte 'F' record, a 'c' record ending in 'X', a 'c' record ending in 'U',
  // and a 21-byte record starting 0x89; only the 'X' record is refused.
  for (const Bytes* b : std::initializer_list<const Bytes*>{&f, &bad_c, &c, &e})
    stream.insert(stream.end(), b->begin(), b->end());
  Bytes scrap;
  const auto frames = AllFrames(MakeCalStreamSpec(), {stream}, &scrap);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], f);
  EXPECT_EQ(frames[1], c);
  EXPECT_EQ(frames[2], e);
  // Both the unknown leading byte and all six bytes of the refused 'c' record land in scrap.
  EXPECT_EQ(scrap, Text("?c1234X"));
}

// The record is 21 bytes: a first byte, 16 pattern bytes, then a CRC-32 of the first 17 bytes
// stored low byte first in bytes 17 to 20.
Bytes OldOutStreamRecord(uint8_t first) {
  Bytes r(21, 0);
  r[0] = first;
  for (size_t i = 1; i < 17; ++i) r[i] = static_cast<uint8_t>(i * 7);
  const uint32_t crc = Crc32(r.data(), 17);
  for (int b = 0; b < 4; ++b) r[17 + b] = static_cast<uint8_t>(crc >> (8 * b));
  return r;
}

TEST(CalOutStreamSpec, OldFormatResynchronisesOnTheCrc) {
  Bytes corrupt = OldOutStreamRecord('H');
  // Flipping one payload bit breaks the CRC, so the first 21 bytes must be refused rather than cut
  // blindly by length, and the good record found after them.
  corrupt[5] ^= 0x40;
  const Bytes good = OldOutStreamRecord('Z');
  Bytes stream = corrupt;
  stream.insert(stream.end(), good.begin(), good.end());
  const auto frames = AllFrames(MakeCalOutStreamSpec(false), {stream});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], good);
}

TEST(CalOutStreamSpec, NewFormatAndJudge) {
  Bytes rec(13, 0);
  rec[0] = 'v';
  // In the new format a 'v' record is 13 bytes; the judge spec wants 14 bytes behind 'h' and skips
  // the lone 'x' chunk before it.
  EXPECT_EQ(AllFrames(MakeCalOutStreamSpec(true), {rec}).size(), 1u);
  Bytes judge(14, 0);
  judge[0] = 'h';
  EXPECT_EQ(AllFrames(MakeCalJudgeSpec(), {Bytes{'x'}, judge}).size(), 1u);
}

}  // namespace
}  // namespace jz::core::proto
