// What a window benchmark with the emulated USB adapter does once its cases have run: the adapter's readers
// stop and the adapter, the window and libusb close while the emulated adapter still answers (it leaves with
// its testbed among the statics at exit, before the driver's own: a reader still waiting on it would never end).
#pragma once

#include <string>

#include "transport/fdcan_protocol_format.h"

template <typename Rig>
void CloseUsbRig(Rig& rig) {
  fdcan_protocol::stop_receive();
  std::string message;
  if (fdcan_protocol::get_active_device_handle()) fdcan_protocol::CloseFdcanDevice(message);
  rig.usbOpen = false;
  rig.window.reset();
  rig.context.reset();
}
