// The CANopen client against a simulated node that answers through a real CAN receive store.
#include "engine/canopen_protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "engine/data_center.h"

namespace jz::core {
namespace {

using Bytes = std::vector<uint8_t>;
using canopen::RxKind;

// Node 1 puts SDO requests on 0x601 and answers on 0x581.
constexpr uint32_t kNode = 1;
constexpr int kTimeoutMs = 200;
// Used where a call is expected to fail by waiting, to keep those tests short.
constexpr int kShortTimeoutMs = 30;

struct SentFrame {
  uint32_t id;
  Bytes data;
};

// Builds a received frame whose length is the byte count; the bytes fill the start of the data
// array.
CanPacket Answer(uint32_t id, const Bytes& bytes) {
  CanPacket p;
  p.id = id;
  p.length = static_cast<uint8_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), p.data.begin());
  return p;
}

// A node with an object dictionary of 32-bit values: acknowledges writes, answers reads with
// 0x43 uploads. `reply` may replace the answer to a request (return empty for silence).
class SimulatedNode : public IoInterface {
 public:
  // Keeps a reference to the store, so the store must outlive the node.
  explicit SimulatedNode(DataCenter& store) : store_(store) {}

  // Every frame is recorded, but only 8-byte frames to 0x601 are answered; answers go into the
  // store before SendCan returns, so they are queued before the client starts waiting.
  void SendCan(uint32_t id, const uint8_t* data, size_t len) override {
    sent.push_back({id, Bytes(data, data + len)});
    if (id != 0x600 + kNode || len != 8) return;
    const Bytes& r = sent.back().data;
    std::vector<Bytes> answers = reply ? reply(r) : DefaultAnswer(r);
    for (const Bytes& a : answers) store_.PushCan(Answer(0x580 + kNode, a));
  }

  std::vector<Bytes> DefaultAnswer(const Bytes& r) {
    // Key is index << 8 | sub-index: request 40 08 10 00 gives 0x1008 << 8 | 0 = 0x100800.
    const uint32_t key = (r[1] | (r[2] << 8)) << 8 | r[3];
    // Command 0x40 is an upload request, answered with 0x43 and four little-endian bytes; an
    // unknown key reads 0 because operator[] inserts it.
    if (r[0] == 0x40) {
      const uint32_t v = dictionary[key];
      return {{0x43, r[1], r[2], r[3], uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
    }
    // Any other command is taken as a download: bytes 4 to 7 are stored little-endian whatever the
    // length, and 0x60 acknowledges.
    dictionary[key] = r[4] | (r[5] << 8) | (r[6] << 16) | (static_cast<uint32_t>(r[7]) << 24);
    return {{0x60, r[1], r[2], r[3], 0, 0, 0, 0}};
  }

  // Every frame the client sent, in order, whether or not it was answered.
  std::vector<SentFrame> sent;
  std::map<uint32_t, uint32_t> dictionary;
  // When set, replaces DefaultAnswer for every request; an empty list leaves the request
  // unanswered.
  std::function<std::vector<Bytes>(const Bytes& request)> reply;

  // The other transports are not used by the client under test and do nothing.
  void SendUart(const uint8_t*, size_t) override {}
  void SendUartFrame(const uint8_t*, size_t) override {}
  void SendCan(CanTxPacket) override {}
  void SendCanTimes(CanTxPacket, int, uint32_t) override {}
  void SendCanTimes(uint32_t, const uint8_t*, size_t, int, uint32_t) override {}
  void StopCanPeriodic() override {}
  void DisableCanSend() override {}

 private:
  DataCenter& store_;
};

// Members start in declaration order, so store exists before node refers to it and both exist
// before the client is built on them.
class CanopenProtocolTest : public ::testing::Test {
 protected:
  DataCenter store;
  SimulatedNode node{store};
  CanopenProtocol client{&node, &store, kNode};
};

// The command byte follows the length: 1 → 0x2F, 2 → 0x2B, 3 → 0x27, 4 → 0x23; the index goes
// little-endian (0x6040 → 40 60) and unused bytes stay zero.
TEST_F(CanopenProtocolTest, ExpeditedWriteFramesByLength) {
  const Bytes commands = {0x2F, 0x2B, 0x27, 0x23};
  for (int len = 1; len <= 4; ++len) {
    const Bytes data = {0x11, 0x22, 0x33, 0x44};
    ASSERT_TRUE(client.SdoWrite(0x6040, 0, data.data(), len, kTimeoutMs)) << len;
    Bytes expected = {commands[len - 1], 0x40, 0x60, 0x00, 0, 0, 0, 0};
    std::copy(data.begin(), data.begin() + len, expected.begin() + 4);
    EXPECT_EQ(node.sent.back().id, 0x601u);
    EXPECT_EQ(node.sent.back().data, expected);
  }
}

// Lengths 0 and 5 are refused before any frame is sent.
TEST_F(CanopenProtocolTest, WriteOfZeroOrFiveBytesSendsNothing) {
  const Bytes five(5, 1);
  EXPECT_FALSE(client.SdoWrite(0x2000, 1, five.data(), 0, kTimeoutMs));
  EXPECT_FALSE(client.SdoWrite(0x2000, 1, five, kTimeoutMs));
  EXPECT_TRUE(node.sent.empty());
}

// 0x64636261 arrives little-endian, so the first byte is 0x61, 'a'.
TEST_F(CanopenProtocolTest, ReadReturnsTheUploadedBytes) {
  node.dictionary[0x100800] = 0x64636261;
  uint8_t out[4] = {};
  int out_len = 0;
  ASSERT_TRUE(client.SdoRead(0x1008, 0, out, &out_len, kTimeoutMs));
  EXPECT_EQ(out_len, 4);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(node.sent.back().data, (Bytes{0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0}));

  // 0x4F marks an expedited upload of one byte, so out_len is 1 and bytes past it are left
  // untouched.
  node.reply = [](const Bytes& r) {
    return std::vector<Bytes>{{0x4F, r[1], r[2], r[3], 0x7E, 0xEE, 0xEE, 0xEE}};
  };
  uint8_t one[4] = {0, 0, 0, 0};
  ASSERT_TRUE(client.SdoRead(0x1001, 0, one, &out_len, kTimeoutMs));
  EXPECT_EQ(out_len, 1);
  EXPECT_EQ(one[0], 0x7E);
  EXPECT_EQ(one[1], 0) << "exactly data_len bytes are copied";
}

// An answer for object 0x1000 queued before the read is passed over, and the store is empty
// afterwards, so it was consumed rather than left behind.
TEST_F(CanopenProtocolTest, StaleAnswersOfAnEarlierTransferAreNotTaken) {
  // A late answer to an earlier read of another object is still queued.
  store.PushCan(Answer(0x581, {0x43, 0x00, 0x10, 0x00, 9, 9, 9, 9}));
  node.dictionary[0x100800] = 0x01020304;
  uint8_t out[4] = {};
  int out_len = 0;
  ASSERT_TRUE(client.SdoRead(0x1008, 0, out, &out_len, kTimeoutMs));
  EXPECT_EQ(out[0], 0x04);
  EXPECT_EQ(store.can_size(), 0u);
}

// A foreign answer ahead of the right one is skipped; a foreign answer alone makes the read wait
// out its timeout and fail.
TEST_F(CanopenProtocolTest, ReadSkipsAnswersForAnotherObject) {
  node.reply = [](const Bytes& r) {
    return std::vector<Bytes>{{0x43, 0x00, 0x10, 0x00, 9, 9, 9, 9}, {0x43, r[1], r[2], r[3], 1, 2, 3, 4}};
  };
  uint8_t out[4] = {};
  ASSERT_TRUE(client.SdoRead(0x1008, 0, out, nullptr, kTimeoutMs));
  EXPECT_EQ(out[0], 1);

  node.reply = [](const Bytes&) { return std::vector<Bytes>{{0x43, 0x00, 0x10, 0x00, 9, 9, 9, 9}}; };
  EXPECT_FALSE(client.SdoRead(0x1008, 0, out, nullptr, kShortTimeoutMs)) << "only a foreign answer";
}

// Abort code bytes 01 00 04 05 read little-endian give 0x05040001; later successes do not clear
// it.
TEST_F(CanopenProtocolTest, AbortIsRecordedAndFails) {
  node.reply = [](const Bytes&) { return std::vector<Bytes>{{0x80, 0x05, 0x04, 0x00, 0x01, 0, 0, 0}}; };
  uint8_t out[4] = {};
  EXPECT_FALSE(client.SdoRead(0x9999, 0, out, nullptr, kTimeoutMs));
  EXPECT_EQ(client.last_abort(), 0x05040001u);
  node.reply = nullptr;
  EXPECT_TRUE(client.SdoWrite(0x2000, 1, Bytes{1}, kTimeoutMs));
  EXPECT_EQ(client.last_abort(), 0x05040001u) << "successes leave it unchanged";
}

// An acknowledge naming sub-index 2 for a write to sub-index 1 is not accepted.
TEST_F(CanopenProtocolTest, WriteAcknowledgeForAnotherSubIndexFails) {
  node.reply = [](const Bytes& r) {
    return std::vector<Bytes>{{0x60, r[1], r[2], uint8_t(r[3] + 1), 0, 0, 0, 0}};
  };
  EXPECT_FALSE(client.SdoWrite(0x2000, 1, Bytes{1}, kShortTimeoutMs));
}

// Silence fails after the timeout; with the stop flag already set, a 5-second wait ends in under 2
// seconds and a wait with zero time returns nothing.
TEST_F(CanopenProtocolTest, SilenceTimesOutAndStopEndsTheWaitEarly) {
  node.reply = [](const Bytes&) { return std::vector<Bytes>{}; };
  EXPECT_FALSE(client.SdoWrite(0x2000, 1, Bytes{1}, kShortTimeoutMs));
  std::atomic<bool> stop{true};
  client.SetStopFlag(&stop);
  EXPECT_TRUE(client.IsStopRequested());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.SdoWrite(0x2000, 1, Bytes{1}, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(client.WaitSdoResponse(0).kind, RxKind::kNone);
}

// NMT goes to identifier 0 as {command, node}; true addresses node 0 instead of kNode.
TEST_F(CanopenProtocolTest, NmtFrame) {
  EXPECT_TRUE(client.NmtState(0x01, false));
  EXPECT_TRUE(client.NmtState(0x80, true));
  ASSERT_EQ(node.sent.size(), 2u);
  EXPECT_EQ(node.sent[0].id, 0u);
  EXPECT_EQ(node.sent[0].data, (Bytes{0x01, 0x01}));
  EXPECT_EQ(node.sent[1].data, (Bytes{0x80, 0x00}));
}

// Receive PDO n uses 0x1400 + n − 1 and COB-ID 0x100 × (n + 1) + node, transmit uses 0x1800 + n −
// 1 and 0x100 × n + 0x80 + node; receive always sets bit 30 and disabling sets bit 31.
TEST_F(CanopenProtocolTest, PdoSwitchUsesThePredefinedIdentifiers) {
  struct Case {
    uint8_t pdo;
    bool receive, enable;
    uint16_t object;
    uint32_t value;
  };
  const Case cases[] = {
      {1, true, true, 0x1400, 0x40000201},  {1, true, false, 0x1400, 0xC0000201},
      {1, false, true, 0x1800, 0x00000181}, {1, false, false, 0x1800, 0x80000181},
      {3, true, true, 0x1402, 0x40000401},  {4, false, true, 0x1803, 0x00000481},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object);
    ASSERT_TRUE(client.PdoSwitch(c.pdo, c.receive, c.enable, kTimeoutMs));
    EXPECT_EQ(node.dictionary.at(static_cast<uint32_t>(c.object) << 8 | 1), c.value);
  }
  // PDO numbers outside 1 to 4 are refused.
  EXPECT_FALSE(client.PdoSwitch(0, true, true, kTimeoutMs));
  EXPECT_FALSE(client.PdoSwitch(5, true, true, kTimeoutMs));
}

// Transmit PDO 2 maps through 0x1A01: sub-index 0 is zeroed, each entry index << 16 | sub-index <<
// 8 | bits is written (0x60410010 → 10 00 41 60), then the count.
TEST_F(CanopenProtocolTest, PdoMappingWritesCountZeroEntriesThenCount) {
  ASSERT_TRUE(client.PdoMapping(2, false, {{0x6041, 0, 16}, {0x6064, 0, 32}}, kTimeoutMs));
  ASSERT_EQ(node.sent.size(), 4u);
  EXPECT_EQ(node.sent[0].data, (Bytes{0x2F, 0x01, 0x1A, 0x00, 0, 0, 0, 0}));
  EXPECT_EQ(node.sent[1].data, (Bytes{0x23, 0x01, 0x1A, 0x01, 0x10, 0x00, 0x41, 0x60}));
  EXPECT_EQ(node.sent[2].data, (Bytes{0x23, 0x01, 0x1A, 0x02, 0x20, 0x00, 0x64, 0x60}));
  EXPECT_EQ(node.sent[3].data, (Bytes{0x2F, 0x01, 0x1A, 0x00, 2, 0, 0, 0}));

  node.sent.clear();
  ASSERT_TRUE(client.PdoMapping(1, true, {}, kTimeoutMs));
  // Receive PDO 1 maps through 0x1600; with no entries sub-index 0 is written zero and then the
  // zero count.
  ASSERT_EQ(node.sent.size(), 2u) << "an empty list writes sub-index 0 twice";
  EXPECT_EQ(node.sent[0].data[1], 0x00);
  EXPECT_EQ(node.sent[0].data[2], 0x16);
}

TEST_F(CanopenProtocolTest, PdoMappingRefusesEntriesWithoutABitLength) {
  // A string (no bit length: 0) or a size turned into 0xF8 bits must not reach the node.
  EXPECT_FALSE(client.PdoMapping(1, true, {{0x6041, 0, 16}, {0x1008, 0, 0}}, kTimeoutMs));
  EXPECT_FALSE(client.PdoMapping(1, true, {{0x1008, 0, 0xF8}}, kTimeoutMs));
  EXPECT_TRUE(node.sent.empty());
  // Data type codes map to bit lengths; types without a fixed length, and unknown codes, give 0.
  EXPECT_EQ(CanopenPdoBitLength(0x0006), 16);
  EXPECT_EQ(CanopenPdoBitLength(0x0001), 1);
  EXPECT_EQ(CanopenPdoBitLength(0x001B), 64);
  EXPECT_FALSE(CanopenPdoBitLength(0x0009)) << "VISIBLE_STRING";
  EXPECT_FALSE(CanopenPdoBitLength(0x000F)) << "DOMAIN";
  EXPECT_FALSE(CanopenPdoBitLength(0x7777)) << "unknown";
}

// The six debug fields go to 0x2002 sub-indexes 2 to 7; the first is written as 16 bits (0x0102 →
// 02 01), the last as 32.
TEST_F(CanopenProtocolTest, DebugParamAndMotorCommand) {
  CanopenProtocol::DebugParam param{0x0102, 3, 4, 5, 6, 7};
  ASSERT_TRUE(client.SendDebugParam(param, kTimeoutMs));
  ASSERT_EQ(node.sent.size(), 6u);
  EXPECT_EQ(node.sent[0].data, (Bytes{0x2B, 0x02, 0x20, 0x02, 0x02, 0x01, 0, 0}));
  EXPECT_EQ(node.sent[5].data, (Bytes{0x23, 0x02, 0x20, 0x07, 7, 0, 0, 0}));

  // The enable command writes 1 to 0x2002 sub-index 1.
  ASSERT_TRUE(client.SendMotorCommand(CanopenProtocol::MotorCmd::kEnable, kTimeoutMs));
  EXPECT_EQ(node.sent.back().data, (Bytes{0x23, 0x02, 0x20, 0x01, 0x01, 0, 0, 0}));

  node.reply = [](const Bytes& r) {
    if (r[3] == 4) return std::vector<Bytes>{{0x80, 0x05, 0x04, 0x00, 0x04, 0, 0, 0}};
    return std::vector<Bytes>{{0x60, r[1], r[2], r[3], 0, 0, 0, 0}};
  };
  node.sent.clear();
  // The abort at sub-index 4 stops after the frames for sub-indexes 2, 3 and 4, and its code is
  // recorded.
  EXPECT_FALSE(client.SendDebugParam(param, kTimeoutMs));
  EXPECT_EQ(node.sent.size(), 3u) << "the first failed write ends it";
  EXPECT_EQ(client.last_abort(), 0x05040004u);
}

// With no transport and no store nothing can be sent or received, so every call fails and the wait
// returns nothing.
TEST(CanopenProtocol, WithoutTransportEverythingFails) {
  CanopenProtocol client(nullptr, nullptr, 1);
  EXPECT_FALSE(client.SdoWrite(0x2000, 1, Bytes{1}, 10));
  EXPECT_FALSE(client.SdoRead(0x2000, 1, nullptr, nullptr, 10));
  EXPECT_FALSE(client.NmtState(1, false));
  EXPECT_EQ(client.WaitSdoResponse(10).kind, RxKind::kNone);
}

}  // namespace
}  // namespace jz::core
