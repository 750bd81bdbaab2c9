// CustomCDC: the transport hub. It is the serial port object and the engine's one IoInterface: every CAN
// frame goes to the USB CAN-FD adapter while one is connected, otherwise it becomes the serial CAN adapter's
// 30-byte send frame, built and written under sendMutex. A 10 ms receive thread serves the hub's readers.
// Threads: the IoInterface operations run on the engine's task threads, the own send methods on the GUI
// thread and the hub's threads; the hub lives on a QThread of its own (its queued calls run there).
// The hub's device commands (parameter, motor, CANopen and firmware commands) build on this class.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/canopen_protocol.h"  // the CANopen debug record of the device commands
#include "engine/io_interface.h"
#include "transport/bounded_hand_over.h"
#include "transport/customFIFO.h"
#include "transport/customSerialPort.h"
#include "transport/fdcan_protocol_format.h"
#include "transport/protocolFormat.h"
#include "transport/raii_thread.h"
#include "transport/sendSettings.h"
#include "transport/sequence_cal_session.h"

// The USB adapter as the hub uses it: the adapter driver's functions by default, fakes in a test.
struct UsbAdapterLink {
  std::function<bool()> connected;
  std::function<bool(fdcan_protocol::usb_tx_frame_t& frame)> send;
  std::function<void(uint8_t channel)> stopPeriodicSend;

  static UsbAdapterLink Driver();
};

class CustomCDC : public CustomSerialPort, public jz::core::IoInterface {
  Q_OBJECT

 public:
  static constexpr int kReceivePeriodMs = 10;
  static constexpr size_t kBlockFifoCapacity = 5000;
  static constexpr uint8_t kSerialAdapterStop[4] = {0x55, 0x03, 0xAA, 0x55};

  CustomCDC(SerialSettingsSource* serialModel, CanSendSettingsSource* canModel, QObject* parent = nullptr);
  ~CustomCDC() override;

  void setUsbAdapterLink(UsbAdapterLink link);
  bool usbAdapterConnected() const;

  // Opens the port selected in the serial settings with all of their values (parity included).
  bool OpenSerialPort();

  // jz::core::IoInterface. Frames given by identifier and bytes are single data frames (DeviceFrameOptions).
  void SendUart(const uint8_t* data, size_t len) override;
  void SendUartFrame(const uint8_t* data, size_t len) override;
  void SendCan(jz::core::CanTxPacket packet) override;
  void SendCan(uint32_t id, const uint8_t* data, size_t len) override;
  void SendCanTimes(jz::core::CanTxPacket packet, int times, uint32_t interval) override;
  void SendCanTimes(uint32_t id, const uint8_t* data, size_t len, int times, uint32_t interval) override;
  void StopCanPeriodic() override;
  void DisableCanSend() override;

  // The user's own sends (CAN page, debug page): every option of the CAN send settings applies.
  bool frameSend(QByteArray bytes, uint32_t id);
  // The serial path sends once, whatever `times` is; the USB adapter repeats by itself.
  bool frameSendTimes(QByteArray bytes, uint32_t id, int times, int interval);
  // Frames of the hub's own protocol commands (parameters, motor commands, boot loader): single data frames
  // on the user's channel and CAN-FD choice, never remote, extended only when the identifier needs it.
  bool deviceFrameSend(QByteArray bytes, uint32_t id);
  // The serial adapter's stop command 55 03 AA 55.
  bool disable_can_send();

  // Serial path; the caller holds sendMutex.
  bool canFrameSend(QByteArray bytes, uint32_t id, uint8_t command);
  bool canFrameSend(const jz::core::CanTxPacket& packet);
  // USB path.
  bool fdcanFrameSend(QByteArray bytes, uint32_t id);
  bool fdcanFrameSendTimes(QByteArray bytes, uint32_t id, int times, int interval);
  bool fdcanFrameSend(const jz::core::CanTxPacket& packet);
  // The record's header from the CAN send settings, for `bytes` as the data.
  void fillFDCANFrame(const QByteArray& bytes, fdcan_protocol::usb_tx_frame_head_t& head, uint32_t id,
                      uint32_t times, uint32_t interval);
  // A header for a packet whose length code the caller gives: identifier, frame and identifier type, CAN-FD,
  // bit-rate switch and channel from the CAN send settings; the increment fields are left as they are.
  void fillFDCANPackageFrame(fdcan_protocol::usb_tx_frame_head_t& head, uint32_t id, uint8_t dlc,
                             uint32_t times, uint32_t interval);

  Q_INVOKABLE void sendPeriodicDebugFrame(QByteArray data, uint32_t canId);

  // Reads exactly `size` console bytes from the UART byte FIFO into `out` (appending), polling every
  // intervalMs; false after timeoutMs (onTimeout called once).
  bool readExactWithTimeout(std::vector<char>& out, int size, int timeoutMs, int intervalMs,
                            std::function<void()> onTimeout);

  // The options of frames that tasks and device commands send (see deviceFrameSend).
  CanFrameOptions DeviceFrameOptions(uint32_t id) const;
  CanFrameOptions PanelFrameOptions() const;

  // A USB adapter send record. A length that is no CAN-FD length is padded with zeros to the next one;
  // more than 64 bytes are cut to 64.
  static fdcan_protocol::usb_tx_frame_t MakeUsbTxFrame(const CanFrameOptions& options, uint32_t id,
                                                       const uint8_t* data, size_t len, uint32_t times,
                                                       uint32_t interval, uint16_t idStep, uint32_t idStop);
  static fdcan_protocol::usb_tx_frame_t MakeUsbTxFrame(const jz::core::CanTxPacket& packet);
  static size_t CanFdPaddedLength(size_t len);

  void setSequenceCalSink(std::function<void(const char* data, size_t len)> sink);
  // The hub's own sequence calibration decoder: fed by the default sink, started by the default starter.
  SequenceCalSession* sequenceCalSession() const { return seqCalSession; }

 private slots:
  void onPeriodicSendTimerTimeout();

 public:
  // Written by the main window and the device commands, read by the receive thread.
  std::atomic<uint32_t> controlMode{0};
  std::atomic<uint16_t> idStep{1};
  std::atomic<uint32_t> idStop{0x7FF};
  std::atomic<bool> outputShaftMode{false};
  std::atomic<bool> canMode{false};
  std::atomic<bool> canopenMode{false};
  std::atomic<bool> motorCalRequested{false};
  std::atomic<bool> motorCalReceiving{false};
  std::atomic<bool> outputCalReceiving{false};
  std::atomic<bool> outputCalRequested{false};
  std::atomic<bool> seqCalReceiving{false};
  std::atomic<bool> shortCalFrames{false};
  std::atomic<bool> harmonicRunning{false};
  std::atomic<bool> compTablePending{false};
  std::atomic<bool> calTransferPause{false};
  std::atomic<bool> outCalViewPause{false};

  CustomFIFO<std::vector<char>> normalFifo{kBlockFifoCapacity};
  CustomFIFO<std::vector<char>> calFifo{kBlockFifoCapacity};

  // Two senders of the motor debug frame: each sends it once to the motor's control identifier
  // (canidConvention of the drive's CAN id and controlMode). Nothing calls them at present.
  std::function<void()> debugFrameSender;
  std::function<void()> debugFrameSenderAlt;

 public slots:
  void on_MotorSideCalRecv();
  void on_OutputShaftCalRecv();
  void on_SequenceCalRecv();
  void on_normalDataRecv();

 signals:
  void uartMsg(QString msg);
  void MessageInfo(int MessageInfo);
  void nppChanged(uint32_t npp);
  void CalWaveUpdate();
  void progressBarChanged(int progressBar);
  void CompensationTableRecv();
  void CalWaveUpdateTimerActive(bool active);
  void canReadComplete();
  void canWriteComplete();
  void sequenceCalDataActivity();
  void sequenceCalComplete(uint8_t calType, SequenceCalData data);
  void sequenceCalFailed(uint8_t calType, uint8_t errorCode, SequenceCalData data);
  // The drive's answer to one of autoParamRead's reads (identifiers 59 to 65): the raw 32-bit value.
  void selfTestParamAnswered(int rid, quint32 value);

 protected:
  // The 10 ms body of the receive thread.
  void handleRecData();

  // Sends the motor debug frame once per timeout; nothing starts it at present.
  class QTimer* periodicSendTimer = nullptr;

  QMutex sendMutex;  // one serial CAN adapter frame is built and written at a time
  SerialSettingsSource* serialModel;
  CanSendSettingsSource* canModel;

 private:
  bool sendFrame(const QByteArray& bytes, uint32_t id, const CanFrameOptions& options, uint32_t times,
                 uint32_t interval);
  void receiveCalibrationFrames(size_t frameSize);
  void initSequenceCalSession();
  void startRepetition(QByteArray bytes, uint32_t id, int times, uint32_t interval);
  void stopRepetition();
  // With the USB adapter connected: stops its periodic sending on the user's channel and returns true.
  bool stopAdapterPeriodicSend();

  std::shared_ptr<const UsbAdapterLink> link() const;

  mutable std::mutex usbLinkMutex;  // guards the pointer only; sends run outside it
  std::shared_ptr<const UsbAdapterLink> usbLink;
  SequenceCalSession* seqCalSession = nullptr;  // child of the hub: lives on the hub's thread
  std::mutex sinkMutex;
  std::function<void(const char*, size_t)> sequenceCalSink;
  std::mutex periodicMutex;
  std::unique_ptr<fdcan_protocol::io_thread> periodicSender;
  // Declared last: stopped and joined first.
  std::unique_ptr<fdcan_protocol::raii_thread> receiveThread;

  // Device commands: bodies in customCDC_commands.cpp
  // Direct commands of the hub: the serial CAN adapter's raw commands, console commands, motor and CAN id
  // commands, the classic-CAN parameter commands on 0x7FF, CANopen commands and the block-wise firmware
  // sender. Timers and 20 ms steps run on the hub's thread; the encoder test sends from a thread of its own.
 public:
  static constexpr uint32_t kParamRequestId = 0x7FF;
  static constexpr int kParamWordCount = 39;  // identifiers 0 to 36, then 39 and 40
  static constexpr int kParamIdCount = 41;    // one answered flag per identifier 0 to 40
  static constexpr int kFirmwareBlockSize = 8192;

  // The record of on_CANOpenDebugParamChanged: object 0x2002, sub-index 2 (16 bits) then sub-indexes 3 to 7.
  using CANopenDebugParam = jz::core::CanopenProtocol::DebugParam;

  // The raw commands below reach only the serial CAN adapter: whoever opens a device says whether it is one.
  void setSerialCanAdapterOpen(bool open);
  bool isSerialCanAdapterOpen() const;
  bool BuadSet(int index);

  void uartSend(QString text);
  void uartSendByte(QByteArray bytes);
  void HarmonicAnalysis();
  Q_INVOKABLE void calibration();
  void SequenceCalibration();
  // Starts the sequence calibration decoder with its calibration type (0x5A motor side, 0x5C output shaft).
  void setSequenceCalStarter(std::function<void(uint8_t calType)> starter);
  // Stops a task of the channel task manager when a direct CAN parameter read or write ends ("read_param",
  // "write_param"); the owner passes TaskManager::stopTask (a library the transport cannot link).
  void setChannelTaskStopper(std::function<void(const QString& taskId)> stopper);
  void MPreCalculate();
  void readVersion();
  void firmwareUpgrade();

  Q_INVOKABLE void motorMode(int cmd, bool sendModel = true);
  void ReadID();
  void SetID(uint32_t newId, uint32_t masterId);
  void setDebugFrame(const QByteArray& frame);
  QByteArray debugFrame() const;
  void canDebugSend();
  Q_INVOKABLE void canDebugSendTimes(int interval = 1);
  void canDebugClear();
  void SpecialMPreCalculate();
  void SpecialCalibration();
  void CANMPreCalculate();
  void CANCalibration();

  void controllerAllParamsCRUFunc(int type, int id);
  void controllerAllParamsCRU(int type);
  void autoParamRead();
  bool isParamAnswered(int id) const;
  // How long a direct CAN parameter read and write wait for their answers (200 and 300 ms). Tests on a
  // loaded machine give the drive longer, so that a late answer is never taken for a missing one.
  static constexpr int kDefaultReadWatchdogMs = 200;
  static constexpr int kDefaultWriteWatchdogMs = 300;
  void setParamWatchdogLimits(int readMs, int writeMs);

  void CANOpenSDOWrite(uint16_t index, uint8_t sub, QByteArray data, int len);
  void CANOpenSDORead(uint16_t index, uint8_t sub);
  void CANOpenNMTState(uint8_t state, bool all);
  void CANOpenPDOSwitch(uint8_t pdo, bool receive, bool enable);
  void CANOpenPDOMaping(uint8_t pdo, bool receive, QList<struct SubIndexInfo> entries);

  void sendNextFrame();
  static QByteArray package(QByteArray data, uint8_t cmd);

  // Parameter values of the direct CAN and UART parameter commands: identifiers 0 to 36 are words 0 to 36,
  // identifier 39 is word 37, identifier 40 is word 38. Written by the answers and by the main window.
  uint32_t paramValues[kParamWordCount] = {};
  std::atomic<bool> paramRecord39{false};  // the drive answered identifiers 39 and 40
  std::atomic<bool> recordV37{false};
  std::atomic<bool> upgradeUartStarted{false};
  std::atomic<bool> upgradeCanStarted{false};
  std::atomic<uint8_t> canopenNodeId{1};
  std::atomic<int> firmwareGapMode{0};

  // The block-wise firmware sender's image, selected by the main window's firmware page.
  QList<QByteArray> firmwareImages;
  QList<int> firmwareLengths;
  QList<int> firmwareBlockCounts;
  QByteArray firmwareImage;
  int firmwareLength = 0;
  int firmwareBlocks = 0;
  int firmwareBlock = 1;
  int firmwareProgress = 0;
  bool firmwareDone = true;
  bool firmwareActive = false;

 public slots:
  void on_CANOpenDebugParamChanged(CustomCDC::CANopenDebugParam param);
  void on_MotorEncoderTest(bool state);
  // A received CAN frame that may answer the direct parameter read or write. Frames of the serial CAN adapter
  // arrive here by themselves; the owner of the USB adapter's receive path passes its frames in.
  void paramAnswerReceived(uint32_t id, QByteArray data);

 private slots:
  void onReadTimerTimeout();
  void onWriteTimerTimeout();
  void onStoreTimerTimeout();
  void onCanWatchdogTimeout();
  void onAutoReadTimerTimeout();

 private:
  void initDeviceCommands();
  // Splitter thread: a serial CAN adapter frame that may answer a direct parameter command, handed to the
  // hub's thread in batches; drainParamAnswers takes them there.
  void queueParamAnswer(const CAN_Frame& frame);
  void drainParamAnswers();
  uint32_t motorCanId() const;
  QByteArray paramFrame(uint8_t command, int id, uint32_t value) const;
  void afterConsoleKey(std::function<void()> step);
  void afterConsoleEntry(std::function<void()> step);
  bool runOnHubThread(std::function<void()> call);
  void sendFirmwarePieces(const QByteArray& packet);
  void stopChannelTask(const QString& taskId);

  // Received frames on their way from the splitter thread to the hub's thread: as many as the engine's CAN
  // queues hold; a hub thread held longer than that loses the oldest (logged once per episode).
  BoundedHandOver<CAN_Frame> paramAnswers{jz::core::DataCenter::kCanQueueCapacity};
  uint8_t paramAnswered[kParamIdCount] = {};
  std::atomic<int> readWatchdogMs{kDefaultReadWatchdogMs};
  std::atomic<int> writeWatchdogMs{kDefaultWriteWatchdogMs};
  uint32_t paramPending = 0;  // 0 none, 1 CAN parameter read, 2 CAN parameter write in progress
  uint32_t paramIndex = 0;
  uint32_t autoReadIndex = 59;
  std::atomic<bool> serialCanAdapter{false};
  mutable std::mutex deviceCommandMutex;  // the debug frame and the two hooks below
  QByteArray debugFrameBytes;
  std::function<void(uint8_t)> sequenceCalStarter;
  std::function<void(const QString&)> channelTaskStopper;
  class QTimer* readTimer = nullptr;
  class QTimer* writeTimer = nullptr;
  class QTimer* storeTimer = nullptr;
  class QTimer* canWatchdog = nullptr;
  class QTimer* autoReadTimer = nullptr;
  // Released first among the hub's members: the encoder test thread sends through all of the above.
  std::shared_ptr<fdcan_protocol::raii_thread> encoderTest;
};
