// The serial settings model's rescan against serial ports as udev describes them (umockdev's testbed, read
// through Qt's own port enumeration): Bluetooth links are left out whatever the case of their name, a chosen
// position inside the new list is kept and one beyond it goes back to the first port, and a position is
// chosen only inside the list.
#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

#include "tests/transport/usb/usb_adapter_emulator.h"
#include "widgets/serialPortModel.h"

namespace {

QStringList SortedNames(const QList<QSerialPortInfo>& ports) {
  QStringList names;
  for (const QSerialPortInfo& port : ports) names << port.portName();
  names.sort();
  return names;
}

class SerialPortScanTest : public ::testing::Test {
 protected:
  void TearDown() override { testbed.RemoveSerialPorts(); }

  QString Shown(const SerialPortModel& model) const {
    return model.data(model.index(0, SerialPortModel::kPort)).toString();
  }

  usb_test::UsbTestbed& testbed = usb_test::UsbTestbed::Instance();
};

TEST_F(SerialPortScanTest, RescanLeavesOutBluetoothPortsAndResetsAChosenPortBeyondTheList) {
  testbed.AddSerialPort("ttyUSB0", "USB_Serial");
  testbed.AddSerialPort("ttyUSB1", "Bluetooth_Link");
  testbed.AddSerialPort("ttyUSB2", "CP2102_USB_to_UART");
  testbed.AddSerialPort("ttyUSB3", "BLUETOOTH_SPP");
  testbed.AddSerialPort("ttyUSB4", "Drive_console");
  testbed.AddSerialPort("ttyUSB5", "my_bluetooth_dongle");
  SerialPortModel model;
  int resets = 0;
  std::vector<QModelIndex> changed;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex&) { changed.push_back(from); });
  model.updateAvailablePorts();
  EXPECT_EQ(resets, 1);
  ASSERT_EQ(SortedNames(model.availablePorts()), (QStringList{"ttyUSB0", "ttyUSB2", "ttyUSB4"}));

  // A position inside the list is taken and shown; one outside it is refused.
  changed.clear();
  model.setSelectedPortIndex(2);
  EXPECT_EQ(model.getSelectedPortIndex(), 2);
  EXPECT_EQ(Shown(model), model.availablePorts()[2].portName());
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0], model.index(0, SerialPortModel::kPort));
  for (int outside : {3, -1, 100}) {
    SCOPED_TRACE(outside);
    model.setSelectedPortIndex(outside);
    EXPECT_EQ(model.getSelectedPortIndex(), 2);
  }

  // The same ports again: the position stays.
  model.updateAvailablePorts();
  EXPECT_EQ(resets, 2);
  EXPECT_EQ(model.getSelectedPortIndex(), 2);

  // A port gone: the position is now just past the list's end and goes back to the first port.
  testbed.RemoveSerialPort("ttyUSB4");
  model.updateAvailablePorts();
  ASSERT_EQ(SortedNames(model.availablePorts()), (QStringList{"ttyUSB0", "ttyUSB2"}));
  EXPECT_EQ(model.getSelectedPortIndex(), 0);
  EXPECT_EQ(Shown(model), model.availablePorts()[0].portName());

  // Again from the last position, with one port left.
  model.setSelectedPortIndex(1);
  ASSERT_EQ(model.getSelectedPortIndex(), 1);
  testbed.RemoveSerialPort("ttyUSB2");
  model.updateAvailablePorts();
  ASSERT_EQ(SortedNames(model.availablePorts()), QStringList{"ttyUSB0"});
  EXPECT_EQ(model.getSelectedPortIndex(), 0);
  EXPECT_EQ(Shown(model), QStringLiteral("ttyUSB0"));

  // Only Bluetooth ports left: an empty list, the position at 0 and no port shown.
  testbed.RemoveSerialPort("ttyUSB0");
  model.updateAvailablePorts();
  EXPECT_TRUE(model.availablePorts().isEmpty());
  EXPECT_EQ(model.getSelectedPortIndex(), 0);
  EXPECT_EQ(Shown(model), QString());
}

}  // namespace
