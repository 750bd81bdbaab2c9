// Classification of a CANopen node's received packets, identifiers and the drive's abort texts.
#include "engine/canopen_receive_parser.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace jz::core::canopen {
namespace {

// Builds a packet whose length is the count of bytes given; data bytes past that count are left as
// a default-constructed CanPacket has them.
CanPacket Packet(uint32_t id, std::initializer_list<uint8_t> bytes) {
  CanPacket p;
  p.id = id;
  p.length = static_cast<uint8_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), p.data.begin());
  return p;
}

// With node 5 the node's SDO answers arrive on 0x580 + 5 = 0x585, its heartbeat on 0x705 and its
// first transmit PDO on 0x185, while 0x586 and 0x706 belong to node 6.
constexpr uint32_t kNode = 5;

TEST(CanopenReceiveParser, SdoAnswers) {
  struct Case {
    const char* why;
    CanPacket packet;
    RxKind kind;
    int data_len;
  };
  // The command bytes follow the CANopen expedited upload layout: 0x43, 0x47, 0x4B and 0x4F leave
  // 4 − n data bytes for n = 0, 1, 2, 3 in bits 2–3, and 0x42 gives no size, so all 4 are taken. A
  // write acknowledge needs all 8 bytes, while an abort (0x80) needs more than 4.
  const Case cases[] = {
      {"write acknowledge", Packet(0x585, {0x60, 0x02, 0x20, 0x01, 0, 0, 0, 0}), RxKind::kSdoWriteAck, 0},
      {"upload of 4 bytes", Packet(0x585, {0x43, 0x00, 0x10, 0x00, 1, 2, 3, 4}), RxKind::kSdoReadData, 4},
      {"upload, size not indicated", Packet(0x585, {0x42, 0x00, 0x10, 0x00, 1, 2, 3, 4}),
       RxKind::kSdoReadData, 4},
      {"upload of 3 bytes", Packet(0x585, {0x47, 0x00, 0x10, 0x00, 1, 2, 3, 4}), RxKind::kSdoReadData, 3},
      {"upload of 2 bytes", Packet(0x585, {0x4B, 0x00, 0x10, 0x00, 1, 2, 3, 4}), RxKind::kSdoReadData, 2},
      {"upload of 1 byte", Packet(0x585, {0x4F, 0x00, 0x10, 0x00, 1, 2, 3, 4}), RxKind::kSdoReadData, 1},
      {"unknown command", Packet(0x585, {0x41, 0x00, 0x10, 0x00, 1, 2, 3, 4}), RxKind::kNone, 0},
      {"acknowledge with 7 bytes is ignored", Packet(0x585, {0x60, 0x02, 0x20, 0x01, 0, 0, 0}), RxKind::kNone,
       0},
      {"4 bytes are too few", Packet(0x585, {0x80, 1, 2, 3}), RxKind::kNone, 0},
      {"no data", Packet(0x585, {}), RxKind::kNone, 0},
      {"another node", Packet(0x586, {0x60, 0x02, 0x20, 0x01, 0, 0, 0, 0}), RxKind::kNone, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto msg = CanopenReceiveParser::Parse(c.packet, kNode);
    EXPECT_EQ(msg.kind, c.kind);
    EXPECT_EQ(msg.data_len, c.data_len);
    EXPECT_EQ(msg.can_id, c.packet.id);
    // The index is read low byte first from bytes 1–2, so 0x00, 0x10 gives 0x1000, and byte 4 is
    // the first data byte.
    if (c.kind == RxKind::kSdoReadData) {
      EXPECT_EQ(msg.index, 0x1000);
      EXPECT_EQ(msg.data[0], 1);
    }
  }
}

TEST(CanopenReceiveParser, AbortCodeIsReadFromBytes1To4MostSignificantFirst) {
  // The drive's own layout: even a 5-byte answer is an abort.
  const auto msg = CanopenReceiveParser::Parse(Packet(0x585, {0x80, 0x05, 0x04, 0x00, 0x02}), kNode);
  EXPECT_EQ(msg.kind, RxKind::kSdoAbort);
  // Bytes 1–4 are 05 04 00 02, taken in that order to make 0x05040002.
  EXPECT_EQ(msg.abort_code, 0x05040002u);
  EXPECT_EQ(canopen_abort_codes().at(msg.abort_code), "未知的子索引");
}

TEST(CanopenReceiveParser, HeartbeatAndTransmitPdos) {
  auto msg = CanopenReceiveParser::Parse(Packet(0x705, {0x05}), kNode);
  EXPECT_EQ(msg.kind, RxKind::kHeartbeat);
  // The NMT state is the first payload byte, passed through unchanged.
  EXPECT_EQ(msg.nmt_state, 5);
  EXPECT_EQ(CanopenReceiveParser::Parse(Packet(0x706, {0x05}), kNode).kind, RxKind::kNone);

  msg = CanopenReceiveParser::Parse(Packet(0x185, {1, 2, 3, 4, 5, 6, 7, 8}), kNode);
  EXPECT_EQ(msg.kind, RxKind::kTpdo1);
  EXPECT_EQ(msg.pdo_data[7], 8);
  EXPECT_EQ(CanopenReceiveParser::Parse(Packet(0x285, {1, 2, 3, 4, 5, 6, 7, 8}), kNode).kind, RxKind::kTpdo2);
  // The same identifier that gives kTpdo2 with 8 bytes gives nothing with only 3.
  EXPECT_EQ(CanopenReceiveParser::Parse(Packet(0x285, {1, 2, 3}), kNode).kind, RxKind::kNone);
}

TEST(CanopenReceiveParser, OversizedLengthFieldIsClamped) {
  CanPacket p = Packet(0x185, {1, 2, 3, 4, 5, 6, 7, 8});
  p.length = 200;  // never more than the 64 data bytes are read
  EXPECT_EQ(CanopenReceiveParser::Parse(p, kNode).kind, RxKind::kTpdo1);
}

TEST(CanopenIds, PredefinedConnectionSet) {
  // PdoCobId starts at 0x180 for transmit or 0x200 for receive, adds 0x100 per PDO number above 1,
  // then adds the node. Transmit PDO 4 for node 0x7F is 0x180 + 0x300 + 0x7F = 0x4FF.
  EXPECT_EQ(PdoCobId(1, PdoDirection::kTransmit, 1), 0x181u);
  EXPECT_EQ(PdoCobId(1, PdoDirection::kReceive, 1), 0x201u);
  EXPECT_EQ(PdoCobId(4, PdoDirection::kTransmit, 0x7F), 0x4FFu);
  EXPECT_EQ(PdoCobId(4, PdoDirection::kReceive, 0x7F), 0x57Fu);
  // PDO numbers 0 and 5 lie outside 1–4 and give no identifier.
  EXPECT_FALSE(PdoCobId(0, PdoDirection::kReceive, 1));
  EXPECT_FALSE(PdoCobId(5, PdoDirection::kReceive, 1));
  EXPECT_TRUE(CanopenReceiveParser::IsTpdo(0x285, 5, 2));
  EXPECT_TRUE(CanopenReceiveParser::IsSdoResponse(0x585, 5));
  EXPECT_TRUE(CanopenReceiveParser::IsHeartbeat(0x705, 5));
}

TEST(CanopenAbortCodes, TheDrivesTwentySevenTexts) {
  const auto& codes = canopen_abort_codes();
  EXPECT_EQ(codes.size(), 27u);
  EXPECT_EQ(codes.at(0x05040000), "成功（无错误）");
  EXPECT_EQ(codes.at(0x05040015), "内存不足");
  EXPECT_EQ(codes.at(0x05040023), "COB-ID已被使用");
  EXPECT_EQ(codes.at(0x05040027), "服务不支持");
  // The table is returned by reference to one object, so every call gives the same address.
  EXPECT_EQ(&codes, &canopen_abort_codes()) << "built once";
}

}  // namespace
}  // namespace jz::core::canopen
