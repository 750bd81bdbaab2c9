// A drive whose console port carries CAN as well, in the serial CAN adapter's framing: the program's 30-byte
// send frames written to the drive's console reach a simulated bus, the bus's frames come back on the same
// port as 16-byte receive frames, and the console sees only its own bytes. Attach it before the port opens
// and let it go before the drive and the bus.
#pragma once

#include <atomic>
#include <cstddef>

#include "tests/support/can_drive_simulator.h"
#include "tests/support/drive_simulator.h"

namespace jz::sim {

class ConsoleCanBridge {
 public:
  ConsoleCanBridge(DriveSimulator& drive, SimulatedCanBus& bus);
  ~ConsoleCanBridge();
  ConsoleCanBridge(const ConsoleCanBridge&) = delete;
  ConsoleCanBridge& operator=(const ConsoleCanBridge&) = delete;

  // Send frames taken off the console line so far.
  size_t frames() const { return frames_.load(); }

 private:
  // On the drive's thread: the chunk's send frames go to the bus, the rest to the console. A frame begun
  // at the end of a chunk (its three header bytes at least) waits for the next chunk.
  Bytes Split(const Bytes& chunk);

  DriveSimulator& drive_;
  SimulatedCanBus& bus_;
  Bytes pending_;
  std::atomic<size_t> frames_{0};
};

}  // namespace jz::sim
