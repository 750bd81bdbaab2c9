// Tests of the serial CAN adapter frames: send frame layout and checksum, receive frame checks, the stateless
// and the stream splitter, identifier rule and conversions.
#include "transport/protocolFormat.h"

#include <gtest/gtest.h>

#include <string_view>

#include "widgets/canTxModel.h"

namespace {

// fromHex skips characters that are not hex digits, so the spaces in the byte tables only group
// bytes.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

std::vector<uint8_t> Bytes(const QByteArray& array) { return {array.begin(), array.end()}; }

// A received-frame (status 0x11) to identifier 0x123 with two data bytes.
const QByteArray kRxFrame = Hex("AA 11 02 23 01 00 00 C1 C2 00 00 00 00 00 00 55");

TEST(SerialCanTxFrame, MatchesTheAdapterDocumentationExample) {
  // Documented send frame: data frame to 0x001, FF.. FC, command 1, count 1, interval 0, CRC FF.
  jz::core::CanTxPacket packet;
  packet.id = 0x001;
  packet.command = 1;
  packet.data = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC};
  uint8_t frame[30];
  // The comparison covers all 30 bytes, so a shifted field or a wrong check byte fails here.
  ASSERT_TRUE(jz::core::FillCANFrame(packet, frame, 1, 0));
  EXPECT_EQ(QByteArray(reinterpret_cast<char*>(frame), 30),
            Hex("55AA1E0101000000000000000001000000000800 00FFFFFFFFFFFFFFFCFF"));
  // A null output buffer is refused with false.
  EXPECT_FALSE(jz::core::FillCANFrame(packet, nullptr, 1, 0));
}

TEST(SerialCanTxFrame, FieldsFollowThePacketAndArguments) {
  struct Case {
    std::string_view why;
    size_t data_size;
    uint8_t extended;
    uint32_t interval;
    uint8_t expected_dlc;
    uint8_t expected_ext_byte;
    uint32_t expected_interval_field;
  };
  // Worked cases: 12 bytes fill only the eight slots 21 to 28, so the length code caps at 8 and
  // bytes 9 to 12 are dropped; the extended byte is written as 0 or 1, so 2 becomes 1; the
  // interval field holds ten times the argument, so 7 gives 70.
  const Case cases[] = {
      {"12 data bytes: length code 8, first 8 bytes only", 12, 0, 0, 8, 0, 0},
      {"3 data bytes: length code 3, the rest zero", 3, 0, 0, 3, 0, 0},
      {"extended flag 2 still writes 1", 1, 2, 0, 1, 1, 0},
      {"interval 7 is written as 70", 1, 0, 7, 1, 0, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    jz::core::CanTxPacket packet;
    packet.id = 0x7FF;
    packet.extended = c.extended;
    for (size_t i = 0; i < c.data_size; ++i) packet.data.push_back(static_cast<uint8_t>(i + 1));
    uint8_t frame[30];
    ASSERT_TRUE(jz::core::FillCANFrame(packet, frame, 1, c.interval));
    // Send layout offsets used here: 18 is the length code, 12 the extended byte, 8 and 9 the
    // interval field with the low byte first, and 21 to 28 the data slots.
    EXPECT_EQ(frame[18], c.expected_dlc);
    EXPECT_EQ(frame[12], c.expected_ext_byte);
    EXPECT_EQ(frame[8] | (frame[9] << 8), int(c.expected_interval_field));
    // Slots past the length code must read zero; with 3 data bytes, slots 24 to 28 are 0.
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(frame[21 + i], i < c.expected_dlc ? i + 1 : 0u);
  }
}

TEST(SerialCanTxFrame, ModelFormTakesTypesAndIncrementsFromTheSettings) {
  CANTxModel model;
  model.setCanIdType(1);
  model.setCanFrameType(1);
  model.setIdAcc(true);
  model.setDataAcc(true);
  QByteArray out;
  // The model's two type settings and two increment flags are all 1, and the bytes at 12, 17, 19
  // and 20 are each expected to read 1.
  fillCANFrame(Hex("0102"), &model, out, 3, 0x12345, 1, 1);
  ASSERT_EQ(out.size(), 30);
  EXPECT_EQ(uint8_t(out[3]), 3);
  EXPECT_EQ(uint8_t(out[8]), 10);
  EXPECT_EQ(uint8_t(out[12]), 1);
  EXPECT_EQ(uint8_t(out[17]), 1);
  EXPECT_EQ(uint8_t(out[19]), 1);
  EXPECT_EQ(uint8_t(out[20]), 1);
  // 0x12345 is stored low byte first in bytes 13 to 16: 45 23 01 00.
  EXPECT_EQ(out.mid(13, 4), Hex("45230100"));
}

TEST(SingleDataFrameOptions, KeepOnlyChannelAndCanFdOfThePanel) {
  // Every panel field is non-default, so the result shows which fields are reset (both types and
  // both increments) and which survive (fd, brs and channel).
  CanFrameOptions panel{1, 1, 1, 1, true, true, 1};
  const CanFrameOptions standard = SingleDataFrameOptions(0x7FF, panel);
  EXPECT_EQ(standard.idType, 0);
  EXPECT_EQ(standard.frameType, 0);
  EXPECT_EQ(standard.idIncrement, 0);
  EXPECT_EQ(standard.dataIncrement, 0);
  EXPECT_TRUE(standard.fd);
  EXPECT_TRUE(standard.brs);
  EXPECT_EQ(standard.channel, 1);
  // 0x800 is one past the 11-bit maximum 0x7FF, so the identifier type becomes 1 even from default
  // options.
  EXPECT_EQ(SingleDataFrameOptions(0x800, CanFrameOptions{}).idType, 1);
}

TEST(CanIdConvention, AddsTheModeToControlFrameIdentifiers) {
  // Worked values: mode 2 turns 0x801 into 0x201, dropping 0x800 and adding 2 x 0x100; mode 6
  // turns 0x07F into 0x67F; mode 9 leaves 0x801 unchanged. Both the unqualified name and the
  // jz::core name are exercised.
  EXPECT_EQ(canidConvention(0x801, 2), 0x201u);
  EXPECT_EQ(canidConvention(0x801, 9), 0x801u);
  EXPECT_EQ(jz::core::canidConvention(0x001, 0), 0x001u);
  EXPECT_EQ(jz::core::canidConvention(0x07F, 6), 0x67Fu);
}

TEST(SerialCanRxFrame, ConvertsToFrameAndPacket) {
  // Fields are read in place: the status from byte 1, the identifier from bytes 3 and 4 low byte
  // first (23 01 gives 0x123), and the end marker from byte 15.
  const CAN_Frame frame = byteArrayToCANFrame(kRxFrame);
  EXPECT_EQ(frame.status, 0x11);
  EXPECT_EQ(uint32_t{frame.id}, 0x123u);
  EXPECT_EQ(frame.end, 0x55);
  // The length comes from byte 2 and the data from byte 7 on, so data[0] is the C1 of kRxFrame.
  const jz::core::CanPacket packet =
      SerialCanRxToPacket(reinterpret_cast<const uint8_t*>(kRxFrame.constData()));
  EXPECT_EQ(packet.id, 0x123u);
  EXPECT_EQ(packet.length, 2);
  EXPECT_EQ(packet.data[0], 0xC1);
  EXPECT_EQ(packet.status, 0x11);
  EXPECT_EQ(packet.kind, 0);
  EXPECT_EQ(packet.table_flag, 0);
  EXPECT_TRUE(IsSerialCanTaskStatus(0x11));
  EXPECT_TRUE(IsSerialCanTaskStatus(0x01));
  EXPECT_FALSE(IsSerialCanTaskStatus(0x12));
  EXPECT_FALSE(IsSerialCanTaskStatus(0x00));
}

TEST(SerialCanRxFrame, OnlyWellFormedFramesCount) {
  struct Case {
    std::string_view why;
    QByteArray frame;
    bool expected;
  };
  // Each rejected case changes kRxFrame in one place: status 0x41, length 9 above 8, identifier
  // bytes 00 08 giving 0x800, or end byte 0x56. The extended case sets byte 2 to 0x42 and bytes 3
  // to 6 to 0x20000000, one past 29 bits.
  const Case cases[] = {
      {"received frame", kRxFrame, true},
      {"heartbeat", Hex("AA 00 00 00 00 00 00 00 00 00 00 00 00 00 00 55"), true},
      {"unknown status 0x41 ('A')", Hex("AA 41 02 23 01 00 00 C1 C2 00 00 00 00 00 00 55"), false},
      {"length 9", Hex("AA 11 09 23 01 00 00 C1 C2 00 00 00 00 00 00 55"), false},
      {"standard identifier above 0x7FF", Hex("AA 11 02 00 08 00 00 C1 C2 00 00 00 00 00 00 55"), false},
      {"extended identifier above 29 bits", Hex("AA 11 42 00 00 00 20 C1 C2 00 00 00 00 00 00 55"), false},
      {"no end marker", Hex("AA 11 02 23 01 00 00 C1 C2 00 00 00 00 00 00 56"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(IsSerialCanRxFrame(reinterpret_cast<const uint8_t*>(c.frame.constData())), c.expected);
  }
}

TEST(IsCanFrame, FindsFramesAndKeepsTheRest) {
  struct Case {
    std::string_view why;
    QByteArray buffer;
    QList<int> positions;
    QByteArray rest;
  };
  // A frame needs a valid status, so an 0xAA followed by 'A' and ending in 'U' (0x55) stays text.
  // After a frame the scan resumes 16 bytes on, so the 0xAA at offset 7 of the first frame is not
  // a second start.
  const Case cases[] = {
      {"frame then text", kRxFrame + "AB", {0}, "AB"},
      {"AA inside text is text", Hex("41 AA 42 43"), {}, Hex("41 AA 42 43")},
      {"two frames back to back, AA in the data of the first",
       Hex("AA 11 02 23 01 00 00 AA C2 00 00 00 00 00 00 55") + kRxFrame,
       {0, 16},
       ""},
      {"console text cannot form a phantom frame",
       "\xAA"
       "ABCDEFGHIJKLMNU",
       {},
       "\xAA"
       "ABCDEFGHIJKLMNU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    QList<int> positions;
    QByteArray rest;
    // In every case the returned offset equals the buffer size, because the whole buffer is
    // scanned.
    EXPECT_EQ(isCANFrame(c.buffer, 0, positions, rest), c.buffer.size());
    EXPECT_EQ(positions, c.positions);
    EXPECT_EQ(rest, c.rest);
  }
  QList<int> positions;
  QByteArray rest;
  EXPECT_EQ(isCANFrame(kRxFrame, 40, positions, rest), 40);
}

// Feeds `stream` in two reads cut at `cut` and returns what came out, flushing at the end.
SerialCanSplit SplitInTwo(const QByteArray& stream, int cut) {
  SerialCanSplitter splitter;
  SerialCanSplit out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.constData());
  splitter.Feed(bytes, static_cast<size_t>(cut), &out);
  splitter.Feed(bytes + cut, static_cast<size_t>(stream.size() - cut), &out);
  // Flush hands out any bytes still held as a possible frame start, so the result accounts for
  // everything fed.
  splitter.Flush(&out);
  return out;
}

TEST(SerialCanSplitter, FrameSplitAcrossTwoReadsAtEveryOffsetIsKept) {
  const QByteArray text1 = "ver 1.2\r\n";
  const QByteArray text2 = Hex("55 67 AA");  // console reply bytes that end in 0xAA
  const QByteArray stream = text1 + kRxFrame + text2 + kRxFrame;
  // The cut runs from 0 to the full size, covering empty reads as well as cuts inside both frames
  // and right after the 0xAA that ends text2.
  for (int cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    const SerialCanSplit out = SplitInTwo(stream, cut);
    // The 55 and AA bytes of text2 must reach the console rather than be swallowed by the frame
    // beside them.
    ASSERT_EQ(out.frames.size(), 2u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out.frames[0].data()), 16), kRxFrame);
    EXPECT_EQ(Bytes(QByteArray(reinterpret_cast<const char*>(out.console.data()),
                               static_cast<qsizetype>(out.console.size()))),
              Bytes(text1 + text2));
  }
}

TEST(SerialCanSplitter, HoldsAnUnfinishedFrameUntilFlushed) {
  SerialCanSplitter splitter;
  SerialCanSplit out;
  // The text goes out at once; the five frame bytes stay pending because they may still become a
  // frame.
  const QByteArray head = "ok" + kRxFrame.left(5);
  splitter.Feed(reinterpret_cast<const uint8_t*>(head.constData()), head.size(), &out);
  EXPECT_EQ(out.console, Bytes("ok"));
  EXPECT_EQ(splitter.pending(), 5u);
  splitter.Flush(&out);  // the rest never came: the bytes were console bytes after all
  EXPECT_EQ(splitter.pending(), 0u);
  // Flush puts the held bytes after the text, so the console holds all of head.
  EXPECT_EQ(out.console, Bytes(head));
  EXPECT_TRUE(out.frames.empty());
}

TEST(SerialCanSplitter, TextThatCannotStartAFrameIsNotHeld) {
  SerialCanSplitter splitter;
  SerialCanSplit out;
  const QByteArray text =
      "\xAA"
      "A";  // status 'A' is no adapter status
  // Two bytes are fewer than a frame, yet they are not held: the status byte already rules a frame
  // out.
  splitter.Feed(reinterpret_cast<const uint8_t*>(text.constData()), text.size(), &out);
  EXPECT_EQ(splitter.pending(), 0u);
  EXPECT_EQ(out.console, Bytes(text));
}

TEST(IsCalFrame, FindsConsecutiveSequenceNumbers) {
  // Markers 0x89 sit at offsets 0 and 21, with their sequence bytes 15 further in, holding 5 and
  // 6. expected starts at 5, so both match in turn and it ends at 7.
  QByteArray buffer(45, '\0');
  buffer[0] = char(0x89);
  buffer[15] = 5;
  buffer[21] = char(0x89);
  buffer[36] = 6;
  QList<int> positions;
  uint32_t expected = 5;
  isCalFrame(buffer, 0, positions, expected);
  EXPECT_EQ(positions, (QList<int>{0, 21}));
  EXPECT_EQ(expected, 7u);
}

TEST(GenerateCanFrame, TakesFourDataBytesOnlyWhenThereAreMoreThanThree) {
  // The output is FF 07, both arguments, then four data bytes; three data bytes give zeros rather
  // than padded data.
  EXPECT_EQ(GenerateCANFrame(0x12, 0x34, Hex("01020304")), Hex("FF071234 01020304"));
  EXPECT_EQ(GenerateCANFrame(0x12, 0x34, Hex("010203")), Hex("FF071234 00000000"));
}

TEST(QByteArrayGetCrc32, IsCrc32Bzip2) {
  EXPECT_EQ(QByteArray_GetCRC32("123456789", 9), 0xFC891918u);  // catalogue check value of CRC-32/BZIP2
  // Only the first length bytes are read; length 0 gives the CRC of no data, which is 0.
  EXPECT_EQ(QByteArray_GetCRC32("123456789", 0), 0u);
}

}  // namespace
