// The USB adapter's command acknowledgements: any transfer is either taken whole (start and end byte,
// a length that accounts for every byte, CRC, the command asked for, code 0) with exactly its payload,
// or refused with a report; a well-formed acknowledgement built from the input is always taken.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/crc.h"
#include "tests/fuzz/support/fuzz_check.h"
#include "transport/fdcan_protocol_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jz::fuzz::ByteReader reader(data, size);
  const uint8_t command = reader.Byte();
  const uint8_t* bytes = reader.rest();
  const size_t count = reader.rest_size();

  std::vector<uint8_t> reply{0xEE};
  std::string message;
  const uint8_t rc = fdcan_protocol::ParseAck(bytes, count, command, &reply, message);
  if (rc == fdcan_protocol::kCmdOk) {
    JZ_FUZZ_CHECK(count >= 8 && reply.size() == count - 8);
    JZ_FUZZ_CHECK(bytes[0] == 0xA5 && bytes[count - 1] == 0x5A && bytes[1] == command && bytes[2] == 0);
  } else {
    JZ_FUZZ_CHECK(!message.empty());
    JZ_FUZZ_CHECK(reply == std::vector<uint8_t>{0xEE});  // a refused answer leaves the caller's reply alone
  }

  // The same payload in a well-formed acknowledgement.
  const size_t length = count < 1024 ? count : 1024;
  std::vector<uint8_t> ack = {0xA5, command, 0, static_cast<uint8_t>(length),
                              static_cast<uint8_t>(length >> 8)};
  ack.insert(ack.end(), bytes, bytes + length);
  const uint16_t crc = CRC16_IBM(ack.data() + 1, static_cast<unsigned>(4 + length));
  ack.push_back(static_cast<uint8_t>(crc));
  ack.push_back(static_cast<uint8_t>(crc >> 8));
  ack.push_back(0x5A);
  JZ_FUZZ_CHECK(fdcan_protocol::ParseAck(ack.data(), ack.size(), command, &reply, message) ==
                fdcan_protocol::kCmdOk);
  JZ_FUZZ_CHECK(reply == std::vector<uint8_t>(bytes, bytes + length));
  return 0;
}
