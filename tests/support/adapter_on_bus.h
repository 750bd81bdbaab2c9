// The simulated serial CAN adapter carrying a simulated bus both ways: what the program sends through the
// adapter reaches the bus's drives, and what they send comes back to the program as received frames.
#pragma once

#include <memory>
#include <vector>

#include "tests/support/can_drive_simulator.h"
#include "tests/support/serial_can_adapter_sim.h"

namespace jz::test {

// The bus keeps a pointer to the adapter: clear its sink before the adapter goes.
inline std::unique_ptr<SerialCanAdapterSim> AdapterOnBus(int masterFd, sim::SimulatedCanBus& bus) {
  auto adapter = std::make_unique<SerialCanAdapterSim>(masterFd);
  sim::SimulatedCanBus* onBus = &bus;
  adapter->setResponder([onBus](const SimSentFrame& sent) {
    onBus->Deliver({sent.id, sent.data, sent.idType != 0});
    return std::vector<SimRxFrame>{};
  });
  SerialCanAdapterSim* out = adapter.get();
  bus.SetSink([out](const sim::CanFrame& frame) {
    SimRxFrame rx;
    rx.id = frame.id;
    rx.data = frame.data;
    rx.extended = frame.extended;
    out->inject(rx);
  });
  return adapter;
}

}  // namespace jz::test
