// Device discovery, matching, opening and closing.
#include "transport/devicemanager.h"

#include <QDebug>
#include <unordered_map>

#include "services/log.h"
#include "transport/customCDC.h"
#include "transport/customSerialPort.h"

// Filled only by matchUSBDeviceInfo. serialPortsMap maps a DeviceMatchKey to a port's USB
// identity; Qserialport2LibusbMap maps a port name to the libusb name of its adapter. Later
// inserts under the same key overwrite earlier ones.
QMap<QString, USBDeviceInfo> serialPortsMap;
QMap<QString, QString> Qserialport2LibusbMap;

namespace {

// Bus 1, address 5 gives "device:1,5". GetLibusbName and matchUSBDeviceInfo both build names here,
// so both name the same adapter the same way.
QString LibusbName(uint8_t bus, uint8_t address) {
  return QStringLiteral("device:%1,%2").arg(bus).arg(address);
}

// 5, 6 and 7 map directly; any other value, 0 and 9 included, falls back to 8 data bits.
QSerialPort::DataBits ToDataBits(int bits) {
  switch (bits) {
    case 5:
      return QSerialPort::Data5;
    case 6:
      return QSerialPort::Data6;
    case 7:
      return QSerialPort::Data7;
    default:
      return QSerialPort::Data8;  // 9 data bits do not exist on a QSerialPort; 8 is the nearest
  }
}

}  // namespace

// A missing vendor or product id becomes 0. MatchDevices reads 0 in both as a port without USB
// identification.
SerialPortEntry SerialPortEntry::fromInfo(const QSerialPortInfo& info) {
  SerialPortEntry entry;
  entry.portName = info.portName();
  entry.systemLocation = info.systemLocation();
  entry.description = info.description();
  entry.serialNumber = info.serialNumber();
  entry.vendorId = info.hasVendorIdentifier() ? info.vendorIdentifier() : 0;
  entry.productId = info.hasProductIdentifier() ? info.productIdentifier() : 0;
  return entry;
}

// The ids are written in decimal: vendor 4660, product 22136, serial "ABC" give "4660:22136:ABC".
// An empty serial leaves the key ending in a colon, so adapters without serials can share a key.
QString DeviceMatchKey(uint16_t vendorId, uint16_t productId, const QString& serialNumber) {
  return QStringLiteral("%1:%2:%3").arg(vendorId).arg(productId).arg(serialNumber);
}

// Any type not listed, SERIAL_PORT included, gives an empty string.
QString DeviceTypeText(fdcan_protocol::DeviceType type) {
  switch (type) {
    case fdcan_protocol::MARLET:
      return QStringLiteral("Marlet");
    case fdcan_protocol::TOLVEX:
      return QStringLiteral("Tolvex");
    case fdcan_protocol::TOLVEX_DUAL:
      return QStringLiteral("Tolvex[DUAL]");
    case fdcan_protocol::TOLVEX_GSUSB:
      return QStringLiteral("Tolvex[GSUSB]");
    default:
      return QString();
  }
}

// ---- DeviceListModel ----

DeviceListModel::DeviceListModel(QObject* parent) : QAbstractListModel(parent) {}

int DeviceListModel::rowCount(const QModelIndex&) const { return static_cast<int>(devices.size()); }

// kDeviceRole returns the whole Device. The display text is the port name and a dash, then the
// type name, or the port's description for a plain serial port: "COM3" with description "USB
// Serial" shows "COM3-USB Serial". A row without a port shows the type name alone.
QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return QVariant();
  const Device& device = devices[static_cast<size_t>(index.row())];
  if (role == kDeviceRole) return QVariant::fromValue(device);
  if (role != Qt::DisplayRole) return QVariant();
  const QString prefix = device.port ? device.port->portName + QLatin1Char('-') : QString();
  switch (device.type) {
    case fdcan_protocol::MARLET:
    case fdcan_protocol::TOLVEX:
    case fdcan_protocol::TOLVEX_DUAL:
    case fdcan_protocol::TOLVEX_GSUSB:
      return prefix + DeviceTypeText(device.type);
    case fdcan_protocol::SERIAL_PORT:
      return prefix + (device.port ? device.port->description : QString());
    default:
      return QVariant();
  }
}

// The value is ignored. An edit only announces a change of the row, and flags() offers no
// ItemIsEditable, so views do not start edits.
bool DeviceListModel::setData(const QModelIndex& index, const QVariant&, int role) {
  if (role != Qt::EditRole) return false;
  emit dataChanged(index, index, {});
  return true;
}

Qt::ItemFlags DeviceListModel::flags(const QModelIndex&) const {
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

void DeviceListModel::addDevice(Device&& device) {
  const int row = rowCount();
  // The begin/end pair around the push_back lets attached views see the new last row.
  beginInsertRows(QModelIndex(), row, row);
  devices.push_back(std::move(device));
  endInsertRows();
}

void DeviceListModel::clear() {
  beginResetModel();
  devices.clear();
  endResetModel();
}

// ---- DeviceManager ----

DeviceManager::DeviceManager(SerialSettingsSource* portSettings,
                             fdcan_protocol::raii_libusb_context* libusbContext)
    : sources(SystemSources(portSettings, libusbContext)) {}

// The lambdas keep raw copies of portSettings and libusbContext, so both must outlive the manager.
// A null portSettings makes refreshPorts do nothing and ports return an empty list.
DeviceSources DeviceManager::SystemSources(SerialSettingsSource* portSettings,
                                           fdcan_protocol::raii_libusb_context* libusbContext) {
  DeviceSources sources;
  sources.refreshPorts = [portSettings] {
    if (portSettings != nullptr) portSettings->updateAvailablePorts();
  };
  sources.ports = [portSettings] {
    QList<SerialPortEntry> entries;
    if (portSettings == nullptr) return entries;
    for (const QSerialPortInfo& info : portSettings->availablePorts())
      entries.append(SerialPortEntry::fromInfo(info));
    return entries;
  };
  sources.refreshAdapters = [libusbContext] {
    std::string message;
    // A null context is passed on to the driver; the message it fills is not used.
    fdcan_protocol::FindFdcanDevices(libusbContext != nullptr ? libusbContext->context : nullptr, message);
  };
  sources.adapters = [] { return fdcan_protocol::GetDeviceInfoLists(); };
  sources.adapterType = [](uint16_t vid, uint16_t pid) { return fdcan_protocol::GetDeviceType(vid, pid); };
  sources.isGsUsb = [](const fdcan_protocol::FdcanDeviceInfo& info) {
    return fdcan_protocol::CheckIsGSCAN(info);
  };
  return sources;
}

// Lets a test supply its own sources. Every member is checked before it is called, so any one may
// be left empty.
DeviceManager::DeviceManager(DeviceSources replacement) : sources(std::move(replacement)) {}

void DeviceManager::FindPortDevices() {
  if (sources.refreshPorts) sources.refreshPorts();
}

void DeviceManager::FindLibusbDevices() {
  if (sources.refreshAdapters) sources.refreshAdapters();
}

std::vector<Device> DeviceManager::MatchDevices(const QList<SerialPortEntry>& ports,
                                                const std::vector<fdcan_protocol::FdcanDeviceInfo>& adapters,
                                                const DeviceSources& sources) {
  // Adapters waiting for their serial port, by key; each pairs with at most one port.
  std::unordered_multimap<std::string, size_t> unpaired;
  std::vector<bool> paired(adapters.size(), false);
  for (size_t i = 0; i < adapters.size(); ++i) {
    const auto& adapter = adapters[i];
    unpaired.emplace(
        DeviceMatchKey(adapter.vid, adapter.pid, QString::fromStdString(adapter.serial)).toStdString(), i);
  }

  std::vector<Device> rows;
  for (const SerialPortEntry& port : ports) {
    Device device;
    device.key = DeviceMatchKey(port.vendorId, port.productId, port.serialNumber);
    device.port = port;
    const auto match = unpaired.find(device.key.toStdString());
    // A port without USB identification is never an adapter's port, whatever its serial number.
    if (match != unpaired.end() && (port.vendorId != 0 || port.productId != 0)) {
      const auto& adapter = adapters[match->second];
      paired[match->second] = true;
      device.adapter = adapter;
      device.type =
          sources.adapterType ? sources.adapterType(adapter.vid, adapter.pid) : fdcan_protocol::TOLVEX;
      unpaired.erase(match);
    } else if (port.serialNumber == QLatin1String(kMarletSerialNumber)) {
      device.type = fdcan_protocol::MARLET;
    } else {
      device.type = fdcan_protocol::SERIAL_PORT;
      // A plain port with a blank description gets no row at all.
      if (port.description.trimmed().isEmpty()) continue;
    }
    rows.push_back(std::move(device));
  }
  // Second pass: an adapter that no port claimed gets a port-less gs_usb row only if isGsUsb
  // accepts it.
  for (size_t i = 0; i < adapters.size(); ++i) {
    if (paired[i]) continue;
    const auto& adapter = adapters[i];
    // An accepted CAN-FD adapter whose serial port the system does not list cannot be opened as the pair it
    // is; it gets no row until its port shows up.
    if (!sources.isGsUsb || !sources.isGsUsb(adapter)) continue;
    Device device;
    device.key = DeviceMatchKey(adapter.vid, adapter.pid, QString::fromStdString(adapter.serial));
    device.adapter = adapter;
    device.type = fdcan_protocol::TOLVEX_GSUSB;
    rows.push_back(std::move(device));
  }
  return rows;
}

// The model is reset and then refilled, so row numbers taken before this call no longer hold, and
// views lose their selection.
void DeviceManager::matchDevices() {
  const std::vector<fdcan_protocol::FdcanDeviceInfo> adapters =
      sources.adapters ? sources.adapters() : std::vector<fdcan_protocol::FdcanDeviceInfo>{};
  const QList<SerialPortEntry> ports = sources.ports ? sources.ports() : QList<SerialPortEntry>{};
  std::vector<Device> rows = MatchDevices(ports, adapters, sources);
  deviceModel.clear();
  for (Device& device : rows) deviceModel.addDevice(std::move(device));
}

// Reads the row back through data() and kDeviceRole as a copy. A row out of range gives nullopt,
// and then both name getters return empty.
std::optional<Device> DeviceManager::rowDevice(int row) const {
  if (row < 0 || row >= deviceModel.rowCount()) return std::nullopt;
  return deviceModel.data(deviceModel.index(row, 0), kDeviceRole).value<Device>();
}

QString DeviceManager::GetPortName(int row) const {
  const std::optional<Device> device = rowDevice(row);
  return device && device->port ? device->port->portName : QString();
}

QString DeviceManager::GetLibusbName(int row) const {
  const std::optional<Device> device = rowDevice(row);
  return device && device->adapter ? LibusbName(device->adapter->bus, device->adapter->address) : QString();
}

QAbstractItemModel* DeviceManager::model() { return &deviceModel; }

// ---- DeviceHandler ----

AdapterDriver AdapterDriver::Driver() {
  AdapterDriver driver;
  driver.open = [](const fdcan_protocol::FdcanDeviceInfo& info, std::string& report) {
    return fdcan_protocol::OpenFdcanDevice(info, report);
  };
  driver.close = [] {
    std::string message;
    return fdcan_protocol::CloseFdcanDevice(message);
  };
  driver.activeHandle = [] { return fdcan_protocol::get_active_device_handle(); };
  driver.connected = [] { return fdcan_protocol::GetConnect(); };
  return driver;
}

DeviceHandler::DeviceHandler(SerialSettingsSource* portSettings, Device device, CustomSerialPort* serialPort)
    : DeviceHandler(portSettings, std::move(device), serialPort, AdapterDriver::Driver()) {}

DeviceHandler::DeviceHandler(SerialSettingsSource* portSettings, Device device, CustomSerialPort* serialPort,
                             AdapterDriver driver)
    : serialPort(serialPort),
      portSettings(portSettings),
      deviceInfo(std::move(device)),
      driver(std::move(driver)) {}

bool DeviceHandler::OpenDevice() {
  // Cleared first, so the error seen after this call belongs to this open. For the paired types,
  // && opens the serial port only once libusb has opened; when the serial port fails, libusb is
  // left open for the caller to close.
  lastOpenError.clear();
  switch (deviceInfo.type) {
    case fdcan_protocol::MARLET:
    case fdcan_protocol::SERIAL_PORT:
      return OpenSerialPort();
    case fdcan_protocol::TOLVEX:
    case fdcan_protocol::TOLVEX_DUAL:
      return OpenLibusb() && OpenSerialPort();
    case fdcan_protocol::TOLVEX_GSUSB:
    case fdcan_protocol::LIBUSB_ONLY:
      return OpenLibusb();
    default:
      return false;
  }
}

bool DeviceHandler::CloseDevice() {
  switch (deviceInfo.type) {
    case fdcan_protocol::MARLET:
    case fdcan_protocol::SERIAL_PORT:
      return CloseSerialPort();
    case fdcan_protocol::TOLVEX:
    case fdcan_protocol::TOLVEX_DUAL:
      // For the paired types, a failed libusb close returns false with the serial port still open,
      // so a retry closes both again.
      if (!CloseLibusb()) return false;
      return CloseSerialPort();
    case fdcan_protocol::TOLVEX_GSUSB:
    case fdcan_protocol::LIBUSB_ONLY:
      return CloseLibusb();
    default:
      return false;
  }
}

bool DeviceHandler::OpenSerialPort() {
  // With no serial object or no port, nothing is changed and the open fails. Without a settings
  // source, default SerialPortSettings are used; every setting is applied before OpenSerialPort,
  // which uses them.
  if (serialPort == nullptr || !deviceInfo.port) return false;
  const SerialPortSettings settings =
      portSettings != nullptr ? portSettings->snapshot() : SerialPortSettings{};
  serialPort->setPortName(deviceInfo.port->openName());
  serialPort->setBaudRate(settings.baud);
  serialPort->setDataBits(ToDataBits(settings.dataBits));
  serialPort->setParity(settings.qtParity());
  serialPort->setStopBits(settings.qtStopBits());
  const bool opened = serialPort->OpenSerialPort();
  if (!opened) lastOpenError = serialPort->lastOpenError();
  // The hub sends the serial CAN adapter's own commands (bit rate, stop) only while that adapter is the open
  // device: on a drive's console port the same bytes would be taken as console input.
  if (auto* hub = qobject_cast<CustomCDC*>(serialPort)) {
    hub->setSerialCanAdapterOpen(opened && deviceInfo.type == fdcan_protocol::MARLET);
  }
  return opened;
}

bool DeviceHandler::CloseSerialPort() {
  if (serialPort == nullptr) return true;
  // Closed first: a frame the adapter's line leaves unfinished is counted as lost by the splitter.
  serialPort->CloseSerialPort();
  if (auto* hub = qobject_cast<CustomCDC*>(serialPort)) hub->setSerialCanAdapterOpen(false);
  return true;
}

bool DeviceHandler::OpenLibusb() {
  if (!deviceInfo.adapter || !driver.open) return false;
  std::string report;
  const bool opened = driver.open(*deviceInfo.adapter, report);
  // handle is taken only after a successful open, and only when the driver offers activeHandle.
  if (opened && driver.activeHandle) handle = driver.activeHandle();
  // Only a report containing kNoPermissionText sets lastOpenError; other libusb failures leave it
  // empty.
  if (!opened && report.find(fdcan_protocol::kNoPermissionText) != std::string::npos) {
    lastOpenError = QString::fromUtf8(fdcan_protocol::kNoPermissionText);
    Logger::warning(lastOpenError, "DeviceHandler::OpenLibusb");
  }
  return opened;
}

bool DeviceHandler::CloseLibusb() {
  handle.reset();  // first: the driver's close then drops the last reference and the libusb handle closes
  // Without a close function the close counts as failed, which also stops CloseDevice before the
  // serial port.
  return driver.close ? driver.close() : false;
}

bool DeviceHandler::IsSerialPortOpen() const {
  return serialPort != nullptr && serialPort->isSerialPortOpen();
}

// Asks the driver's connected function, not this handler's handle.
bool DeviceHandler::IsLibusbOpen() const { return driver.connected && driver.connected(); }

bool DeviceHandler::IsGSUSB() const { return deviceInfo.type == fdcan_protocol::TOLVEX_GSUSB; }

// ---- Controller ----

Controller::Controller(WorkerBase* worker, QObject* parent)
    : QObject(parent), workerObject(worker), workerThread(new QThread()) {
  // The worker is moved before the thread starts, so none of its events run on the creating
  // thread.
  if (workerObject != nullptr) workerObject->moveToThread(workerThread);
  workerThread->start();
}

Controller::~Controller() {
  // The worker is deleted here only after wait() has returned, when its thread no longer runs.
  if (workerObject != nullptr) QMetaObject::invokeMethod(workerObject, "stopWork", Qt::QueuedConnection);
  workerThread->quit();
  workerThread->wait();
  delete workerThread;
  delete workerObject;
}

// ---- Stand-alone matching utility ----

void matchUSBDeviceInfo() {
  libusb_context* context = nullptr;
  // Uses a context of its own. When init fails, it logs and returns with both maps unchanged.
  const int initialised = libusb_init(&context);
  if (initialised != 0) {
    qDebug() << "初始化libusb失败:" << libusb_error_name(initialised);
    return;
  }
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    // A port lacking either id is skipped, where MatchDevices needs only one of them to be
    // nonzero.
    if (info.vendorIdentifier() == 0 || info.productIdentifier() == 0) continue;
    USBDeviceInfo entry{info.portName(),          info.description(),  info.vendorIdentifier(),
                        info.productIdentifier(), info.serialNumber(), QString()};
    serialPortsMap.insert(DeviceMatchKey(entry.vendorId, entry.productId, entry.serialNumber), entry);
  }
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  if (count < 0) {
    qDebug() << "获取libusb设备列表失败";
    libusb_exit(context);
    return;
  }
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
    if (descriptor.idVendor == 0 || descriptor.idProduct == 0) continue;
    libusb_device_handle* handle = nullptr;
    // A device that cannot be opened is skipped and gets no libusb name.
    if (libusb_open(list[i], &handle) != 0) continue;
    // The buffer is 33 zeroed bytes and the read takes at most 32, so the serial is always
    // terminated. With no serial index, or when the read fails, the serial is empty.
    unsigned char serial[33] = {};
    if (descriptor.iSerialNumber != 0) {
      const int length = libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, serial, 32);
      if (length < 0) serial[0] = 0;
    }
    const QString key = DeviceMatchKey(descriptor.idVendor, descriptor.idProduct,
                                       QString::fromLatin1(reinterpret_cast<const char*>(serial)));
    const auto found = serialPortsMap.find(key);
    if (found != serialPortsMap.end()) {
      found->libusbName = LibusbName(libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]));
      Qserialport2LibusbMap.insert(found->portName, found->libusbName);
    }
    libusb_close(handle);
  }
  // The 1 also unreferences every listed device before the context is released.
  libusb_free_device_list(list, 1);
  libusb_exit(context);
}

QString Qserialport2Libusb(QString portName) { return Qserialport2LibusbMap.value(portName); }

// A linear search by value. The first matching port in key order wins; with no match it returns an
// empty string.
QString Libusb2Qserialport(QString libusbName) {
  for (auto it = Qserialport2LibusbMap.cbegin(); it != Qserialport2LibusbMap.cend(); ++it) {
    if (it.value() == libusbName) return it.key();
  }
  return QString();
}
