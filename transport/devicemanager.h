// Device discovery and opening: pairs the system's serial ports with the USB CAN adapters that libusb finds
// into one list of connectable devices (DeviceListModel), and opens and closes the chosen one
// (DeviceHandler). GUI thread only. The port and adapter sources and the adapter driver can be replaced
// (tests use fakes).
#pragma once

#include <QAbstractListModel>
#include <QMap>
#include <QMetaType>
#include <QSerialPortInfo>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "transport/fdcan_protocol_format.h"
#include "transport/sendSettings.h"

class CustomSerialPort;

// A serial port as discovery sees it: taken from QSerialPortInfo, or made up by a test.
struct SerialPortEntry {
  QString portName;
  QString systemLocation;
  QString description;
  QString serialNumber;
  uint16_t vendorId = 0;  // 0 when the port has no USB identification
  uint16_t productId = 0;

  static SerialPortEntry fromInfo(const QSerialPortInfo& info);
  // What the serial port object opens: the system location when there is one, else the name.
  QString openName() const { return systemLocation.isEmpty() ? portName : systemLocation; }
};

// One connectable device.
struct Device {
  QString key;  // "vendor:product:serial", ids in decimal
  std::optional<SerialPortEntry> port;
  std::optional<fdcan_protocol::FdcanDeviceInfo> adapter;
  fdcan_protocol::DeviceType type = fdcan_protocol::MARLET;
};
Q_DECLARE_METATYPE(Device)

inline constexpr int kDeviceRole = Qt::UserRole + 1;
// The USB serial number of the Marlet serial CAN adapter.
inline constexpr char kMarletSerialNumber[] = "00000000050C";

QString DeviceMatchKey(uint16_t vendorId, uint16_t productId, const QString& serialNumber);
// "Marlet", "Tolvex", "Tolvex[DUAL]", "Tolvex[GSUSB]"; empty for the others.
QString DeviceTypeText(fdcan_protocol::DeviceType type);

class DeviceListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit DeviceListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  void addDevice(Device&& device);
  void clear();
  const std::vector<Device>& rows() const { return devices; }

 private:
  std::vector<Device> devices;
};

// Where discovery takes its lists from. The defaults: the serial settings model and the adapter driver.
struct DeviceSources {
  std::function<void()> refreshPorts;
  std::function<QList<SerialPortEntry>()> ports;
  std::function<void()> refreshAdapters;
  std::function<std::vector<fdcan_protocol::FdcanDeviceInfo>()> adapters;
  std::function<fdcan_protocol::DeviceType(uint16_t vendorId, uint16_t productId)> adapterType;
  std::function<bool(const fdcan_protocol::FdcanDeviceInfo&)> isGsUsb;
};

class DeviceManager {
 public:
  DeviceManager(SerialSettingsSource* portSettings, fdcan_protocol::raii_libusb_context* libusbContext);
  explicit DeviceManager(DeviceSources sources);

  // The system's lists: the serial settings model's ports and the adapters libusb finds in the context.
  static DeviceSources SystemSources(SerialSettingsSource* portSettings,
                                     fdcan_protocol::raii_libusb_context* libusbContext);
  // Takes the lists from elsewhere from now on (a test's pseudo-terminals beside a real adapter, say).
  void setSources(DeviceSources replacement) { sources = std::move(replacement); }

  void FindPortDevices();
  void FindLibusbDevices();
  // Rebuilds the list: one row per serial port (paired with the adapter of the same key, if any) in the port
  // list's order, then the gs_usb adapters without a port in the adapter list's order.
  void matchDevices();
  QString GetPortName(int row) const;
  QString GetLibusbName(int row) const;
  QAbstractItemModel* model();

  static std::vector<Device> MatchDevices(const QList<SerialPortEntry>& ports,
                                          const std::vector<fdcan_protocol::FdcanDeviceInfo>& adapters,
                                          const DeviceSources& sources);

 private:
  std::optional<Device> rowDevice(int row) const;

  DeviceSources sources;
  DeviceListModel deviceModel;
};

// The adapter driver as the device handler uses it; the default is the real driver.
struct AdapterDriver {
  // Opens the adapter; `report` gets the driver's report lines.
  std::function<bool(const fdcan_protocol::FdcanDeviceInfo&, std::string& report)> open;
  std::function<bool()> close;
  std::function<std::shared_ptr<fdcan_protocol::raii_libusb_device_handle>()> activeHandle;
  std::function<bool()> connected;

  static AdapterDriver Driver();
};

class DeviceHandler {
 public:
  DeviceHandler(SerialSettingsSource* portSettings, Device device, CustomSerialPort* serialPort);
  DeviceHandler(SerialSettingsSource* portSettings, Device device, CustomSerialPort* serialPort,
                AdapterDriver driver);

  bool OpenDevice();
  bool CloseDevice();
  // Opens the device's port with the serial settings: baud rate, data bits, parity and stop bits.
  bool OpenSerialPort();
  bool CloseSerialPort();
  bool OpenLibusb();
  bool CloseLibusb();
  bool IsSerialPortOpen() const;
  bool IsLibusbOpen() const;
  bool IsGSUSB() const;
  const Device& device() const { return deviceInfo; }
  // Why the last open failed, in words the user can act on (no permission, and how to get it); empty
  // when the failure gave no such reason. The connection panel shows it with its own failure message.
  QString lastError() const { return lastOpenError; }

 private:
  CustomSerialPort* serialPort;
  SerialSettingsSource* portSettings;
  Device deviceInfo;
  std::shared_ptr<fdcan_protocol::raii_libusb_device_handle> handle;
  AdapterDriver driver;
  QString lastOpenError;
};

// A worker object that runs on a thread of its own and reports the adapter's frames.
class WorkerBase : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void info(fdcan_protocol::usb_rx_frame_t frame);

 public slots:
  virtual void doWork() = 0;
  virtual void stopWork() = 0;
};

// Owns a worker and the thread it runs on. Destruction asks the worker to stop (queued to its thread), ends
// and joins the thread, then deletes both.
class Controller : public QObject {
  Q_OBJECT

 public:
  // Takes the worker (created without a parent), moves it to a new thread and starts that thread.
  explicit Controller(WorkerBase* worker, QObject* parent = nullptr);
  ~Controller() override;

  WorkerBase* worker() const { return workerObject; }
  QThread* workThread() const { return workerThread; }

 private:
  WorkerBase* workerObject = nullptr;
  QThread* workerThread = nullptr;
};

// Stand-alone matching of serial port names and libusb device names ("device:bus,address").
struct USBDeviceInfo {
  QString portName;
  QString portDescription;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  QString serialNumber;
  QString libusbName;
};
extern QMap<QString, USBDeviceInfo> serialPortsMap;
extern QMap<QString, QString> Qserialport2LibusbMap;
void matchUSBDeviceInfo();
QString Qserialport2Libusb(QString portName);
QString Libusb2Qserialport(QString libusbName);
