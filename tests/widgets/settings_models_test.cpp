// Tests of the serial and CAN send settings models and their delegates.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <atomic>
#include <thread>

#include "widgets/canTxDelegate.h"
#include "widgets/canTxModel.h"
#include "widgets/serialPortDelegate.h"
#include "widgets/serialPortModel.h"

namespace {

TEST(SerialPortModel, StartsWithTheDefaults) {
  SerialPortModel model;
  EXPECT_EQ(model.port(), 0);
  EXPECT_EQ(model.Baud(), 921600);
  EXPECT_EQ(model.dataBits(), 8);
  EXPECT_EQ(model.checkBit(), "None");
  EXPECT_EQ(model.stopBits(), 1.0);
  // snapshot() turns the stored "None" text into Qt's parity value.
  EXPECT_EQ(model.snapshot().qtParity(), QSerialPort::NoParity);
  // An index of −1 matches no port, so the port info comes back with an empty name.
  EXPECT_TRUE(model.getPortInfo(-1).portName().isEmpty());
}

TEST(SerialPortModel, SetDataStoresByColumnWithTheEditRoleOnly) {
  SerialPortModel model;
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // Column 1 takes the baud rate as text and stores a number. Columns 3 and 4 hold parity and stop
  // bits, which snapshot() converts to Qt's enums.
  EXPECT_TRUE(model.setData(model.index(0, 1), "115200"));
  EXPECT_TRUE(model.setData(model.index(0, 3), "Odd"));
  EXPECT_TRUE(model.setData(model.index(0, 4), 1.5));
  EXPECT_EQ(model.Baud(), 115200);
  EXPECT_EQ(model.snapshot().qtParity(), QSerialPort::OddParity);
  EXPECT_EQ(model.snapshot().qtStopBits(), QSerialPort::OneAndHalfStop);
  // One dataChanged for each accepted edit.
  EXPECT_EQ(changed.count(), 3);
  // Edits through the display role, and edits in column 5, are refused and emit nothing.
  EXPECT_FALSE(model.setData(model.index(0, 1), "9600", Qt::DisplayRole));
  EXPECT_FALSE(model.setData(model.index(0, 5), 1));
  EXPECT_EQ(changed.count(), 3);
  // Reads work the other way round: the value is served under the display role, and the edit role
  // returns an invalid QVariant.
  EXPECT_FALSE(model.data(model.index(0, 1), Qt::EditRole).isValid());
  EXPECT_EQ(model.data(model.index(0, 1)).toInt(), 115200);
  EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Check Bit");
}

TEST(SerialPortModel, BluetoothPortsAreKnownByTheirDescriptionInAnyCase) {
  struct Row {
    const char* description;
    bool bluetooth;
  };
  // Matching ignores case but needs "bluetooth" as one word, or the characters of the sixth entry.
  // "Blue tooth" with a space and an empty description do not match.
  const Row rows[] = {
      {"Bluetooth Link", true},
      {"BLUETOOTH SPP", true},
      {"my bluetooth dongle", true},
      {"BlueTooth", true},
      {"标准蓝牙链接上的串行端口 (COM5)", true},  // the Chinese system's name of such a port
      {"蓝牙", true},
      {"USB-SERIAL CH340", false},
      {"Blue tooth", false},
      {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    EXPECT_EQ(IsBluetoothPortDescription(QString::fromUtf8(row.description)), row.bluetooth);
  }
}

TEST(SerialPortDelegate, FillsAndSelectsComboBoxes) {
  SerialPortModel model;
  SerialPortDelegate delegate(&model);
  QComboBox baud;
  // Column 1 is the baud column: its combo box gets 12 rates, and an item is selected by its text.
  delegate.setupComboBox(&baud, 1);
  EXPECT_EQ(baud.count(), 12);
  delegate.setComboBoxData(&baud, QStringLiteral("115200"), 1);
  EXPECT_EQ(baud.currentText(), "115200");
  EXPECT_EQ(delegate.getComboBoxData(&baud, 1).toString(), "115200");
  QComboBox stop;
  delegate.setupComboBox(&stop, 4);
  EXPECT_EQ(stop.itemText(1), "1.5");
  // The stop-bits combo box lists "1.5" at index 1. The value 2.0 selects index 2, and a later
  // invalid QVariant leaves that selection alone.
  delegate.setComboBoxData(&stop, 2.0, 4);
  EXPECT_EQ(stop.currentIndex(), 2);
  delegate.setComboBoxData(&stop, QVariant(), 4);
  EXPECT_EQ(stop.currentIndex(), 2);
  QComboBox parity;
  delegate.setupComboBox(&parity, 3);
  delegate.setComboBoxData(&parity, "Mark", 3);
  EXPECT_EQ(parity.currentText(), "Mark");
}

TEST(CANTxModel, StartsWithTheDefaults) {
  CANTxModel model;
  const CANTxSettings s = model.snapshot();
  EXPECT_EQ(model.CANBaud(), 0);
  // The ID is kept twice: as the text "7FF" and as the number 1, and the two are set separately.
  EXPECT_EQ(model.canId(), "7FF");
  EXPECT_EQ(model.canid(), 1u);
  EXPECT_EQ(model.masterid(), 0u);
  // Eight zero bytes by default, which column 8 shows as 16 hex digits.
  EXPECT_EQ(model.CANTxData(), QByteArray(8, '\0'));
  EXPECT_EQ(model.dataSectionAcc(), 1);
  EXPECT_FALSE(model.channel());
  EXPECT_EQ(model.data(model.index(0, 8)).toByteArray(), "0000000000000000");
  EXPECT_FALSE(s.frameOptions().brs);  // the bit-rate switch applies to CAN-FD frames only
}

TEST(CANTxModel, SettersNotifyOnlyOnChange) {
  CANTxModel model;
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // 1 is already the stored ID, so this call emits nothing.
  model.setCanid(1);
  EXPECT_EQ(changed.count(), 0);
  model.setCanid(0x1234);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toModelIndex().column(), 2);
  EXPECT_EQ(model.canid(), 0x1234u);
  // Through setData, column 2 keeps only the low byte, so 0x1234 becomes 0x34.
  EXPECT_TRUE(model.setData(model.index(0, 2), 0x1234));
  EXPECT_EQ(model.canid(), 0x34u);
  model.setCANTxData(QByteArray(2, '\x01'));
  EXPECT_EQ(changed.count(), 4);  // setData once, data twice (column 8, then bytes 0 to 7)
}

TEST(CANTxModel, ByteColumnsTakeExactlyTwoHexDigits) {
  CANTxModel model;
  // Byte columns start at 11, so column 12 is byte 1. Surrounding spaces are trimmed and
  // lower-case hex is accepted.
  EXPECT_TRUE(model.setData(model.index(0, 12), " 7f "));
  EXPECT_EQ(static_cast<uint8_t>(model.CANTxData()[1]), 0x7F);
  // One digit, three digits, or a non-hex digit are all refused.
  for (const char* bad : {"7", "7ff", "7g"}) EXPECT_FALSE(model.setData(model.index(0, 12), bad)) << bad;
  // Column 8 replaces the whole payload, here with two bytes.
  EXPECT_TRUE(model.setData(model.index(0, 8), "a1b2"));
  EXPECT_EQ(model.CANTxData(), QByteArray("\xa1\xb2", 2));
  // With only two bytes, column 13 (byte 2) has nothing to show and refuses edits.
  EXPECT_FALSE(model.data(model.index(0, 13)).isValid());
  EXPECT_FALSE(model.setData(model.index(0, 13), "00"));
  // Column 21 is the channel, false by default, which reads as 0. It has no header text.
  EXPECT_EQ(model.data(model.index(0, 21)).toInt(), 0);
  EXPECT_FALSE(model.headerData(21, Qt::Horizontal).isValid());
}

TEST(CANTxModel, ReadersOnOtherThreadsSeeWholeValues) {
  CANTxModel model;
  std::atomic<bool> stop{false};
  // Snapshots are taken in a tight loop on a second thread while the main thread alternates both
  // fields 2000 times.
  std::thread reader([&] {
    while (!stop) {
      const CANTxSettings s = model.snapshot();
      // Written together below: a reader never sees one without the other.
      EXPECT_EQ(s.canIdText.size(), 3);
      EXPECT_EQ(s.txData.size(), 8);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    model.setCanId(i % 2 ? "123" : "7FF");
    model.setCANTxData(QByteArray(8, static_cast<char>(i)));
  }
  stop = true;
  // join waits for the reader's last snapshot before the model goes out of scope.
  reader.join();
}

TEST(CANTxDelegate, FillsComboBoxesAndEdits) {
  CANTxModel model;
  CANTxDelegate delegate(&model);
  QComboBox rates;
  // Column 0 is the CAN rate combo box: 15 items, the third showing 666.
  delegate.setupComboBox(&rates, 0);
  EXPECT_EQ(rates.count(), 15);
  EXPECT_EQ(rates.itemText(2), "666");
  rates.setCurrentIndex(3);
  delegate.setComboBoxData(&rates, 0, 0);  // the items carry the rates, not positions
  EXPECT_EQ(rates.currentIndex(), 3);
  QComboBox channel;
  delegate.setupComboBox(&channel, 21);
  // Column 21 is the channel combo box; the value set is the value read back.
  delegate.setComboBoxData(&channel, 1, 21);
  EXPECT_EQ(delegate.getComboBoxData(&channel, 21).toInt(), 1);
  QLineEdit edit;
  // An unsigned 1 shows as "1", a signed −1 leaves the field empty, and text passes through
  // unchanged.
  delegate.setLineEditData(&edit, QVariant(1u));
  EXPECT_EQ(edit.text(), "1");
  delegate.setLineEditData(&edit, QVariant(-1));
  EXPECT_EQ(edit.text(), "");
  delegate.setLineEditData(&edit, QStringLiteral("7FF"));
  EXPECT_EQ(delegate.getLineEditData(&edit).toString(), "7FF");
}

}  // namespace
