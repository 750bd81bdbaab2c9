// A drive console that carries CAN frames too.
#include "tests/support/console_can_bridge.h"

#include <algorithm>
#include <array>

#include "tests/support/serial_can_adapter_sim.h"

namespace jz::sim {

namespace {
// The header Split searches for; a match that does not decode as a send frame passes on as one
// console byte, and the search resumes one byte later.
constexpr std::array<uint8_t, 3> kSendFrameStart = {0x55, 0xAA, 0x1E};
}  // namespace

// The filter runs on the drive's thread and decides which incoming bytes reach the console parser;
// the sink wraps each bus frame as a serial CAN receive frame and queues it on the console like
// any other reply.
ConsoleCanBridge::ConsoleCanBridge(DriveSimulator& drive, SimulatedCanBus& bus) : drive_(drive), bus_(bus) {
  drive_.SetConsoleFilter([this](const Bytes& chunk) { return Split(chunk); });
  bus_.SetSink([console = &drive_](const CanFrame& frame) {
    test::SimRxFrame rx;
    rx.id = frame.id;
    rx.data = frame.data;
    rx.extended = frame.extended;
    const QByteArray bytes = rx.bytes();
    console->SendRaw(Bytes(bytes.begin(), bytes.end()));
  });
}

// Detaches in reverse: the sink goes first and the bus is waited on until idle, so no frame
// reaches the console while the filter is being removed.
ConsoleCanBridge::~ConsoleCanBridge() {
  bus_.SetSink({});
  bus_.WaitIdle();
  drive_.SetConsoleFilter({});
}

Bytes ConsoleCanBridge::Split(const Bytes& chunk) {
  pending_.insert(pending_.end(), chunk.begin(), chunk.end());
  Bytes console;
  auto from = pending_.begin();
  for (;;) {
    const auto start = std::search(from, pending_.end(), kSendFrameStart.begin(), kSendFrameStart.end());
    console.insert(console.end(), from, start);
    if (start == pending_.end()) {
      pending_.clear();
      return console;
    }
    // Fewer bytes than a whole frame after the header: keep them from the header on, drop what was
    // already passed on, and wait for the next chunk.
    if (pending_.end() - start < test::kSerialCanSendFrameSize) {
      pending_.erase(pending_.begin(), start);
      return console;
    }
    test::SimSentFrame sent;
    if (test::DecodeSerialCanSendFrame(&*start, &sent)) {
      ++frames_;
      bus_.Deliver({sent.id, sent.data, sent.idType != 0});
      from = start + test::kSerialCanSendFrameSize;
    } else {
      console.push_back(*start);  // console bytes that happen to look like a frame's start
      from = start + 1;
    }
  }
}

}  // namespace jz::sim
