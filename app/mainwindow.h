// MainWindow: the program's one top-level window. Its methods are cut by feature: the shell's files under
// app/ and the pages' files under app/pages/, each group below naming its file. The constructor runs the
// initialisation steps in a fixed order and the destructor tears down in a fixed order (app/mainwindow.cpp);
// a feature fills its own steps and never reorders them.
// Threads: GUI thread only, except the wave tick (its own thread, emits a signal only), the USB adapter's
// callbacks and the hub's serial CAN frames (the adapter's threads and the hub's splitter; they queue to the
// GUI thread through a guard the destructor closes).
#pragma once

#include <concurrentqueue/concurrentqueue.h>

#include <QDate>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QModelIndex>
#include <QMutex>
#include <QObjectCleanupHandler>
#include <QSqlDatabase>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "app/message_codes.h"
#include "canopen/indexInfo.h"
#include "canopen/subIndexInfo.h"
#include "engine/canopen_protocol.h"
#include "app/pages/firmware_repository_client.h"
#include "app/task_launcher.h"
#include "engine/cal_frame.h"
#include "engine/customtaskqueue.h"
#include "engine/data_center.h"
#include "app/pages/motor_parameter.h"
#include "app/pages/param_record.h"
#include "app/pages/wave_data.h"
#include "engine/esc_inf.h"
#include "engine/task_types.h"
#include "platform/device_change_notifier.h"
#include "plot/auto_rule.h"
#include "services/updatemanager.h"
#include "tools/canframemodel.h"
#include "tasks/firmware_task_flow.h"
#include "transport/bounded_hand_over.h"
#include "transport/devicemanager.h"
#include "transport/device_session.h"
#include "transport/fdcan_protocol_format.h"
#include "transport/protocolFormat.h"

class CANFrameProxyModel;
class CANTxDelegate;
class CANTxModel;
class CanCsvReplayer;
class CanDataListSendWidget;
class ClickableLabel;
class ConcurrentQueuePlot;
class CustomCDC;
class DeviceHandler;
class DeviceManager;
class EDSTreeModel;
class EdsTree;
class FilterHeaderView;
class QCloseEvent;
class QDialog;
class QEventLoop;
class QGridLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QResizeEvent;
class QThread;
class QTimer;
class SerialPortDelegate;
class SerialPortModel;
class SliderBinding;
class SwitchButton;
class TabManager;
class uartDataListSendWidget;
class Ui_MainWindow;
class UsbCallbackGuard;
namespace fdcan_protocol {
class raii_thread;
}
namespace jz::core {
struct CalCompTable;
struct CanPacket;
class ProtoParser;
class TaskBase;
struct TaskOutcome;
class QtTaskFlow;
class QtTaskManager;
}  // namespace jz::core

class MainWindow : public QMainWindow {
  Q_OBJECT
  friend struct MainWindowTestAccess;  // tests read the members the start-up and teardown set
  friend struct WindowDeviceTestAccess;  // tests open a simulated device as the window's own

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The steps of the last construction and teardown, one entry per step named by what it does
  // ("construct CustomCDCInit", "destroy hub thread"), in the order they ran; each entry also goes to the log
  // at INFO.
  static QStringList& lifecycleTrace();

 signals:
  void uartMsg(QString msg);
  void uartByteMsg(QByteArray bytes);
  void MessageInfo(int code);
  void canidChanged(uint32_t canId);
  void masteridChanged(uint32_t masterId);
  void motorTempChanged(int8_t temperature);
  void driverTempChanged(int8_t temperature);
  void motorErrorChanged(uint8_t error);
  void debugLabelChanged(float position, float velocity, float torque);
  void appVersionChanged(QString version);
  void loaderVersionChanged(QString version);
  void selectedFirmwareVersionChanged(QString version);
  void CANRxVector(QList<CANFrameData> batch);
  void TxCntChanged();
  void RxCntChanged();
  void TxErrorCntChanged();
  void RxErrorCntChanged();
  void ErrorCntChanged(uint8_t TxErrorCnt_, uint8_t RxErrorCnt_);
  void autoQuitMessageBoxShow(QString msg);
  void autoParamRead();
  void slaveStateChanged(uint8_t state);
  void sdoRxDataChanged(QString data, bool ok);
  void comInputChanged(QString text);
  void reqFdcanRxData(fdcan_protocol::usb_rx_frame_t frame);
  void canWaveUpdate();
  void canopenWaveUpdate();
  void reqMotorEncoderTest(bool state);
  void reqShowCombineResultDialog();

 protected:
  void resizeEvent(QResizeEvent* event) override;  // app/shortcuts.cpp
  void closeEvent(QCloseEvent* event) override;
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;  // app/device_connection.cpp

  // ---- Start-up order and teardown (app/mainwindow.cpp, app/form_setup.cpp) ----
 private:
  void traceStep(const QString& entry);
  // Constructor steps that follow the pages' initialisations, in this order (LoadSettings between the
  // devices and the badges).
  void formDecorationAndWiring();
  void devicesInit();
  void notificationBadgesInit();
  void startNetworkHeartbeat();
  void debugWaveRangeInit();
  void showCanDataPage();
  void closeToolWindows();         // on close, before the dialogs
  void stopEngineTasks();          // before the hub goes
  void waveTick();                 // the 16 ms wave thread's body
  // The range captions of the control pages (MIN/MAX, their value in colour) and the mode diagrams built
  // from the template page's captions; the form set-up, a language switch and a parameter read redo them.
  void colourLimitLabels();
  void copyModeDiagrams();

  // ---- Transport hub set-up (app/hub_setup.cpp) ----
 private:
  void CustomCDCInit();
  void subscribeUsbAdapter();
  void onUsbAdapterError(bool lost);

  // ---- Switches, serial settings model and state store (app/state_init.cpp) ----
 private:
  void SwBtnInit();
  void serialPortViewModelInit();
 private slots:
  void stateStoreInit();
  // Bound by name by the form. The port list reaches the settings model through serialPortViewModelInit's
  // connection, and the minimum-torque check box of the hidden page has no operation behind it: these do
  // nothing.
  void on_comboCom_Port_currentIndexChanged(int index);
  void on_minTorCheckBtn_clicked();
  void on_minTorCheckEdit_textChanged(const QString& text);
  void on_maxTorCheckEdit_textChanged(const QString& text);
  void on_torCheckStepEdit_textChanged(const QString& text);
  void on_torCheckIntervalEdit_textChanged(const QString& text);

  // ---- Status bar, counters and clearing (app/status_bar.cpp) ----
 private:
  void statusInit();
  void showErrorCount(QLabel* label, uint64_t count);
  void showDroppedCount();
  void debugWaveRangeRefresh();
 private slots:
  void on_TxCntChanged();
  void on_RxCntChanged();
  void on_TxErrorCntChanged();
  void on_RxErrorCntChanged();
  void on_ErrorCntChanged(uint8_t TxErrorCnt_, uint8_t RxErrorCnt_);
  void on_actClearCount_triggered();
  void on_actClear_triggered();

  // ---- Task gateway (app/task_gateway.cpp) ----
 private:
  friend struct TaskGatewayTestAccess;
  bool StartTaskViaNewArch(const QString& id);
  task_launch::CanStartParams canStartParams() const;
  // The bridge's end reports: the debug sender resumes when the run that paused it has ended.
  void onBridgeTaskCompleted(const std::string& id, const jz::core::TaskOutcome& outcome);
  void onBridgeTaskFailed(const std::string& id, const std::string& reason);
  std::unique_ptr<task_launch::TaskLauncher> taskLauncher;

  // ---- Task bridge set-up and result routing (app/result_routing.cpp) ----
 private:
  friend struct ResultRoutingTestAccess;
  void InitQtTaskManager();
  void routeTaskProgress(const std::string& id, const std::string& text);
  void onScanDeviceResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);

  // ---- Signal wiring (app/signal_wiring.cpp) ----
 private:
  friend struct SignalWiringTestAccess;
  void signalsConnect();

  // ---- Message boxes and confirmations (app/message_boxes.cpp) ----
 public:
  // Risky actions ask first; `typedConfirm` chooses the typed form.
  bool showConfirmationDialog(QWidget* parent, const QString& text);
  bool showVerificationDialog(QWidget* parent, const QString& text, const QString& code);
 private slots:
  void on_MessageInfoRecv(int code);
  void on_autoQuitMessageBoxShow(QString msg);
 private:
  friend struct MessageBoxTestAccess;
  void showMessageCodeBox(int code);
  void wakeCurrentAutomationStep();
  static constexpr int kNoMessageShown = INT_MIN;
  int shownMessageCode = kNoMessageShown;  // the code whose box is open
  PendingMessageCodes pendingMessageCodes;

  // ---- Device connection and disconnection (app/device_connection.cpp) ----
  // Open and close run on deviceSession's thread; the controls and "device.isOpen" change when the result
  // is back. The test programs of the connection reach these members.
  friend struct DeviceConnectionTestAccess;
 private slots:
  void onDeviceDisconnected();
  void on_actCom_Switch_triggered();
  void on_btn_comSwitch_clicked();
  void on_btn_comRefreash_clicked();
  void on_comboCom_Device_currentIndexChanged(int index);
  void onDevicesChanged();
 private:
  bool DeviceOpen();
  void DeviceClose();
  void onDeviceOpenFinished(const OpenOutcome& outcome, int epoch);
  void onDeviceCloseFinished(bool closed);
  void SwitchDeviceOpenUI();
  void SwitchDeviceCloseUI();
  void refreshDeviceList();
  void setConnectionBusy(bool busy);
  void setConnectionSettingsEnabled(bool enabled);
  void showAdapterVersion(const VersionRead& version);
  std::unique_ptr<jz::platform::DeviceChangeNotifier> makeDeviceChangeNotifier();
  bool queueConnectionSignals();

  std::unique_ptr<DeviceSession> deviceSession = std::make_unique<DeviceSession>();
  // Handlers get this adapter driver; empty: the real driver. Tests put a failing close here.
  std::function<AdapterDriver()> handlerAdapterDriver;
  int connectionEpoch = 0;  // counts lost devices: an open that was under way meanwhile is void
  std::unique_ptr<jz::platform::DeviceChangeNotifier> deviceChangeNotifier = makeDeviceChangeNotifier();
  bool connectionSignalsQueued = queueConnectionSignals();

  // ---- Serial terminal (app/serial_terminal.cpp) ----
 private slots:
  void pullDefaultUart();
  void onComInputChanged(QString text);
  void on_canUart_statusChanged(bool can);
  void on_ASCIIHex_statusChanged(bool hex);
  void on_ASCIIHex_3_statusChanged(bool hex);
  void onNewProtoToggled(bool on);
  void on_uartMsg(QString msg);
  void on_uartByteMsg(QByteArray bytes);
  void on_btn_NormalSend_clicked();
  void on_retrunPressed();
  void on_shiftReturnPressed();
  void on_serialPassthroughCheckBox_stateChanged(int state);
  void on_disableComCheckBox_stateChanged(int state);
 private:
  void appendTerminalBlock(const std::function<void()>& append);
  // Console text still to be laid out: a fast console's pull is shown a slice of whole lines per event-loop
  // turn, in order, so that drawing and input go on in between.
  void appendConsoleSlice();
  QList<QByteArray> consoleBacklog;

  // ---- Adapter bit rate and CAN bit-rate controls (app/bitrate_controls.cpp) ----
 private:
  void canBaudInit();
  void applyAdapterBitTiming(const BitTimingRead& read);
  void on_fdcanGetBaudRate_clicked();  // a plain method: no form object of that name
 private slots:
  void on_fdcanConfigChanged();
  void on_FDCANConfigFlagChanged(bool flag);
  void on_btn_BaudSet_clicked();
 private:
  bool fdcanConfigFlag = false;  // the adapter panel's last word: the adapter took a bit timing

  // ---- Developer test hooks (app/dev_hooks.cpp) ----
  // Called by name from an outside test driver; nothing in the program calls them.
 public:
  int qtest_refreshDevices();
  void qtest_resetAllCommFlags();
  QString qtest_getSelectedFirmwareVersion();
  bool qtest_isDeviceOpen() const;
  void qtest_setCANFrameParams(int idType, int frameType, int dataLength, int sendTimes, int sendInterval,
                               const QString& canId);
  void qtest_selectAutoTask(int mode);
  bool qtest_openDevice(int index);
  bool qtest_closeDevice();
  void qtest_loadFirmwareFile(const QString& path);
 private slots:
  void on_crashBtn_clicked();
  void on_crashBtn_2_clicked();
  void on_crashBtn_3_clicked();
  void on_crashBtn_4_clicked();
  void on_btn_simulate_clicked();
 private:
  void QtConcurrentInit();
  QPointer<QThread> crashThread;  // made on the first use of its crash test

  // ---- Settings load and save (app/settings_io.cpp) ----
 private:
  void LoadSettings();
  void SaveSettings();

  // ---- Language switching (app/language.cpp) ----
 private:
  void switchLanguage(const QString& lang);
  void customSwitchLanguage();
  void refreshControlFormatTable();
 private slots:
  void on_CNEN_statusChanged(bool english);

  // ---- Shortcuts and tool windows (app/shortcuts.cpp) ----
 private:
  void shortCutKeysInit();
  uartDataListSendWidget* ensureDataListWidget();  // made on first use; the production runs use it too
 private slots:
  void configDevice();
  void comDataList();
  void onPgUpPressed();
  void onPgDnPressed();
  void openCustomProtoDialog();
  void on_actExit_triggered();
  void on_jzChatShow();
  void on_invokeQtFunction(const QString& functionName);

  // ---- CAN transmit panel (app/pages/can_transmit.cpp) ----
  friend struct CanTransmitTestAccess;
 private:
  void canTxViewModelInit();
  void bindCanTxEditors();
  CanDataListSendWidget* ensureCanDataListWidget();
  void stopCANDebug();
  // Ends the adapter's periodic sending (the USB adapter's, or the serial adapter's and the hub's resend)
  // on the connection's worker, so a silent adapter never holds the window.
  void stopAdapterPeriodicSending();
  void switchCaptureChannel(bool channel);
 private slots:
  void canDataList();
  void on_btn_CANSend_clicked();
  void on_btn_CANStop_clicked();
  void on_canDataLenEdit_textChanged(const QString& text);
  void on_fdcanDataLenEdit_textChanged(const QString& text);
  void on_comboFrame_canIdType_currentIndexChanged(int index);
  void on_canidEdit_textEdited(const QString& text);
  void on_idAcc_clicked(bool on);
  void on_sendIntervalEdit_2_editingFinished();
 private:
  QDialog* idIncDialog = nullptr;
  QGridLayout* idIncLayout = nullptr;

  // ---- Hex data conversion and raw CANopen frames (app/pages/hex_data.cpp) ----
 private:
  QByteArray convertCANData();
  QByteArray convertFDCANData();
  QByteArray convertCANOpenData();
 private slots:
  void on_sdoDLCEdit_textChanged(const QString& text);
  void on_btn_CANOpenSend_clicked();

  // ---- CAN receive path and frame table (app/pages/can_receive.cpp) ----
 public:
  // Data lengths of the frames seen since the last evaluation of the bus load, one entry per frame.
  struct FrameStats {
    QList<int> stdFrameLengths;  // classic frames, 11-bit identifier
    QList<int> extFrameLengths;  // classic frames, 29-bit identifier
    QList<int> fdFrameLengths;   // CAN-FD frames (USB adapter only)
    // What the bus time of one frame depends on.
    struct Frame {
      int length = 0;
      bool extended = false;
      bool remote = false;
      bool fd = false;
      bool bitRateSwitch = false;  // CAN-FD data phase at the data rate
    };
    QList<Frame> frames;  // every frame of the three lists, in arrival order
    // Into `frames` and into the length list of its kind.
    void Add(const Frame& frame) {
      frames.append(frame);
      if (frame.fd)
        fdFrameLengths.append(frame.length);
      else if (frame.extended)
        extFrameLengths.append(frame.length);
      else
        stdFrameLengths.append(frame.length);
    }
    void Reset() {
      stdFrameLengths.clear();
      extFrameLengths.clear();
      fdFrameLengths.clear();
      frames.clear();
    }
  };
  QStringList headers() const;  // the frame table's column titles
 private:
  friend struct CanReceiveTestAccess;
  void canFrameModelInit();
  void decodeFeedback(const jz::core::CanPacket& packet);
  void showCanTableMenu(const QPoint& pos);
  void copySelectedCanCells();
 private slots:
  void pullDefaultCan();
  void insert_item(fdcan_protocol::usb_rx_frame_t frame);
  void onCanRecvDebugWave(const CAN_Frame& frame);
  void on_CANRxVector(QList<CANFrameData> batch);
  void on_debugCANAnalysisCheckBox_stateChanged(int state);
  void on_canDataAnalysisEdit_editingFinished();
 private:
  FrameStats frameStats;
  // Sees every packet handed to the feedback decoder, before it; empty in the program.
  std::function<void(const jz::core::CanPacket&)> feedbackTap;
  // Both adapters' frames reach the GUI thread in batches (transport/bounded_hand_over.h): the USB subscriber
  // and the hub's splitter append and post one drain while none is on its way; a drain handles a time slice
  // of them in order (the USB records re-emitted as reqFdcanRxData). What waits is bounded: a window held
  // longer than the display queue's worth of a busy bus loses the oldest frames; so does the table's display
  // queue, bounded alike, when the window pulls it too late. Both losses are counted in the status bar and
  // logged once per episode; an episode ends at a table refresh that finds the window caught up.
  static constexpr size_t kReceivedFramesWaitingBound = jz::core::DataCenter::kCanQueueCapacity;
  void queueUsbRecord(const fdcan_protocol::usb_rx_frame_t& frame);  // any thread
  void queueSerialFrame(const CAN_Frame& frame);                      // any thread
  void drainUsbRecords();
  void drainSerialFrames();
  void endReceiveSlice(uint64_t rxBefore, uint64_t txBefore);
  void addDroppedFrames(uint64_t usbRecordsLost, uint64_t serialFramesLost, uint64_t displayLost,
                        uint64_t serialLinkLost = 0);
  // What the hub's serial port lost before any frame was made of it, since the last look.
  uint64_t takeSerialLinkLost();
  void handHubAnswers();
  BoundedHandOver<fdcan_protocol::usb_rx_frame_t> usbRecords{kReceivedFramesWaitingBound};
  BoundedHandOver<CAN_Frame> serialFrames{kReceivedFramesWaitingBound};
  bool receiveDraining = false;  // the counters' labels are shown once, at the end of a drain's slice
  std::atomic<bool> receiveLossLogged{false};  // the episode of loss that runs now is in the log
  QList<QPair<uint32_t, QByteArray>> hubAnswers;  // collected during a drain, handed to the hub at its end

  // ---- Bus load and frame rate (app/pages/bus_load.cpp) ----
  friend struct BusLoadTestAccess;
 private slots:
  void updateFPS();
  void on_ChannelOccupancyRate_clicked();
 private:
  void readBusRates();
  void calculateOccupancy(qint64 elapsedMs);
  void sendDataToWaveForm();
  void ensureBusLoadCurve();
  void showBusLoadLegend(const QString& text);
  QPointer<QLayout> corHomeLayout;     // where CORGroupBox lives while no bus-load window borrows it
  std::function<qint64()> fpsElapsed;  // ms since the last frame-rate update; empty: fpsClock

  // ---- CAN frame export and import (app/pages/can_export.cpp, app/pages/can_csv.cpp) ----
  friend struct CanCsvTestAccess;
 public:
  // Reads the file on a worker and replays its frames through insert_item as received USB adapter frames.
  void importCsv(const QString& path);
 private slots:
  void on_ExportAnaysis_clicked();
 private:
  void startCsvExport(const QString& fileName, const QList<int>& columns, const QStringList& titles);
  CanCsvReplayer* csvReplayer = nullptr;  // made on the first import

  // ---- CANopen page set-up and object dictionary (app/pages/canopen_setup.cpp) ----
  friend struct CanopenPageTestAccess;
 public:
  // A dictionary read from an EDS file into its database file, or the step that failed.
  struct EdsImport {
    enum class Failure { kNone, kParse, kOpen, kImport };
    Failure failure = Failure::kNone;
    QString error;  // the parser's reason or the SQL error text
    QString edsPath;
    QString databasePath;
    QList<IndexInfo> objects;
    QList<SubIndexInfo> subIndexes;
    std::shared_ptr<EdsTree> tree;  // the tree's nodes, built where the file was read
    QMap<QString, int> names;       // name -> index of the objects with sub-indexes, as the database answers
    QStringList nameList;           // the names in the map's order: the object chooser's items
  };
 private:
  void CANOpenInit();
  void EDSTreeViewInit();
  void show_tab_CANOpen();
  void hide_tab_CANOpen();
  bool readFromEdsFile(const QString& path);              // on the GUI thread (the embedded EDS at start)
  void readFromEdsFileInBackground(const QString& path);  // the load button: parse and import on a worker
  bool adoptDictionary(const EdsImport& import);
  // Puts the names into the object chooser, as many as fit in a short slice now and the rest on later turns
  // of the event loop; a later call drops what an earlier one had still to add.
  void fillObjectChooser(const QStringList& names);
  void onEdsBrowseClicked();
  void onEdsLoadClicked();
  bool openEdsDatabase();  // shows the critical box when the database cannot be opened
 private slots:
  void on_CANOpenCheckBox_stateChanged(int state);
  void onEDSTreeViewDoubleClicked(const QModelIndex& index);
  void on_comboCom_indexParameterName_currentIndexChanged(int index);
 private:
  EDSTreeModel* edsTreeModel = nullptr;
  QSqlDatabase edsDatabase;
  QString edsFilePath;
  QMap<QString, int> parameterNameIndexMap;
  bool edsLoadRunning = false;
  QPointer<QObject> objectChooserFill;  // the names of the last load still to be added, while there are any

  // ---- SDO panel and data display switches (app/pages/canopen_sdo.cpp) ----
 private:
  QString sdoRxText(const QByteArray& bytes) const;  // a read answer as the current view shows it
  void refreshSdoHexView();
  void onSdoReadResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
  void onSdoWriteResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
  // The CANopen fields a language switch would empty, kept across it.
  struct CanopenTexts {
    QString txLength, rawLength, txData;
  };
  CanopenTexts keepCanopenTexts() const;
  void restoreCanopenTexts(const CanopenTexts& texts);
 private slots:
  void on_typeHEX_statusChanged(bool type);
  void on_BigSmallEndianStorage_statusChanged(bool bigEndian);
  void on_sdoNodeIDEdit_editingFinished();
  void on_sdoTxDLCEdit_textChanged(const QString& text);
  void on_sdoTxDataEdit_textChanged();
  void on_btn_CANOpenSDORead_clicked();
  void on_btn_CANOpenSDOWrite_clicked();
  void on_sdoRxDataChanged(QString data, bool ok);
 private:
  QByteArray sdoRxBytes;
  QByteArray sdoTxBytes;  // the TX edit's bytes as typed
  bool typeView = false;
  bool bigEndianStorage = false;

  // ---- NMT and PDO (app/pages/canopen_pdo.cpp) ----
 private:
  struct PdoMapping {
    uint8_t pdo = 0;
    bool receive = false;
    std::vector<jz::core::CanopenPdoMappingEntry> entries;
  };
  void startNmtCommand(uint8_t command);
  void switchPdo(int pdo, int state);
  bool startPdoMapping(const PdoMapping& mapping);
  void onNmtStateResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
  void onPdoResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
 private slots:
  void on_RTPDO_statusChanged(bool receive);
  void on_btn_NMT_OP_clicked();
  void on_btn_NMT_STOP_clicked();
  void on_btn_NMT_PREOP_clicked();
  void on_btn_NMT_COMMRE_clicked();
  void on_btn_NMT_INIT_clicked();
  void on_slaveStateChanged(uint8_t state);
  void on_PDO1CheckBox_stateChanged(int state);
  void on_PDO2CheckBox_stateChanged(int state);
  void on_PDO3CheckBox_stateChanged(int state);
  void on_PDO4CheckBox_stateChanged(int state);
  void on_PDOConfigBtn_clicked();
 private:
  uint8_t lastSlaveState = 0;
  bool rpdoSelected = false;
  std::vector<PdoMapping> pendingPdoMappings;  // containers still to write, each after the one before

  // ---- CANopen parameter transfer, debug values and receive parsing (app/pages/canopen_params.cpp) ----
 public:
  // The debug page's values of the current mode written to the node's debug object; false, nothing sent,
  // when a value of the mode is empty or no number.
  bool UpdateCANOpenDebugData();
 private:
  bool findMotorParamObject(uint16_t* index);
  void onReadParamCanopenResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
  void onWriteParamCanopenResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
  void parseCANOpenReceiveFrame(const jz::core::CanPacket& pkt);
 private slots:
  void on_btn_CANOpenReadAllParam_clicked();
  void on_btn_CANOpenWriteAllParam_clicked();
 private:
  QList<int> motorParamIndexes;

  // ---- Parameter reading and display (app/pages/param_read.cpp, app/pages/param_fields.cpp) ----
 signals:
  void ParametersChanged(ESC_INF record, int version);
 public:
  // Reads the page's widgets into `record` (fields shown on the page only; hw_ver, sw_ver, SN and sub_ver
  // keep their values). A widget that still shows what the page put there gives the exact value shown.
  // False, record untouched, when a field holds no finite number of its type: the notice names it and the
  // field takes the focus.
  bool getESC_INF(ESC_INF& record);
  // Shows the five identified motor values in their labels and keeps them as the values shown there.
  void showMotorValues(float rs, float ls, float flux, float damp, float inertia);
 private:
  friend struct ParamPageTestAccess;
  void clearParametersUI();
  void ApplyReadResultToUi(const jz::core::EscInf& record);
  void showParameterFields(const ESC_INF& record, int version);
  void showParameterRanges(const ESC_INF& record, int version);
 private slots:
  void on_ReadAllParam_clicked();
  void on_ParametersChanged(ESC_INF record, int version);
  void on_canidEdit_2_textEdited(const QString& text);
 private:
  ESC_INF legacyParams;              // the working copy: the last record shown, or what the page read into it
  ESC_INF shownParams;               // the record the page last put on screen
  QHash<QString, QString> shownTexts;  // property name -> the text the page put in its widget

  // ---- Parameter writing and the parameter sync flow (app/pages/param_write.cpp) ----
 private:
  void InitParamSyncFlow();
  bool TryRunParamSyncFlow();
  void onParamSyncStepFinished(int index, const QString& name, int state, bool success, const QString& error);
  void onParamSyncFlowFinished(bool success, const QString& failedStep);
 private slots:
  void on_WriteAllParam_clicked();
  void on_verificationCodeConfirmCheckBox_stateChanged(int state);
 private:
  jz::core::EscInf paramSyncStartBaseline;  // lastEscInf when the running write began

  // ---- Control modes (app/pages/control_modes.cpp) ----
 private:
  friend struct ControlModesTestAccess;
  // The payload of the debug page's selected mode, or the edit that holds no number.
  struct DebugPayload {
    QByteArray bytes;
    QString badField;  // the name shown to the user; empty when every value is a number
  };
  void ctrModeInit();
  DebugPayload debugPayload() const;
  QByteArray canDataConvention() const;
  // The hub's debug frame and canDebugDataLabel from the edits; false (nothing changed, the user told which
  // value is wrong unless `quiet`) when an edit of the mode holds no number.
  bool UpdateDebugData(bool quiet = false);
  void controlFormatTableSwitch(int index);
  static QStringList MITcontrolFormatHeaders();
  static QStringList controlFormatHeaders();
  static QStringList VELcontrolFormatHeaders();
  static QStringList PVTControlFormat();
 private slots:
  void ctrModeComponentSwitch(int ctrMode);
  void on_comboBox_ctrMode_currentIndexChanged(int index);

  // ---- Debug sending and motor commands (app/pages/debug_sending.cpp) ----
 private:
  friend struct DebugSendingTestAccess;
  bool debugDeviceOpen() const;
  int debugSendInterval() const;
  void startDebugSend();
  void stopDebugSend();
  void setDebugSendState(bool sending);
  bool startPdoSwitch(bool enable);
  void startMotorCommand(const char* id, const char* canopenId);
  void onDebugTaskFailed(const std::string& id, const std::string& reason);
  std::string debugSendTaskId;  // the task whose run holds the Sending state
 private slots:
  void on_btn_canDebugSend_clicked();
  void on_btn_canDebugUpdate_clicked();
  void on_btn_motorMode_clicked();
  void on_btn_motorModeExit_clicked();
  void on_btn_saveGroundZero_clicked();
  void on_btn_canDebugClear_clicked();

  // ---- Feedback decoding and motor state (app/pages/motor_state.cpp) ----
 private:
  friend struct DebugFeedbackTestAccess;
  void motorStateInit();
  void motorStateQLabelSet(bool ok);
  void ParseDebugFeedbackFrame(const jz::core::CanPacket& pkt);
 private slots:
  void on_motorTempChanged(int8_t temperature);
  void on_driverTempChanged(int8_t temperature);
  void on_motorErrorChanged(uint8_t error);
  void on_debugLabelChanged(float position, float velocity, float torque);
 private:
  moodycamel::ConcurrentQueue<WaveData> waveQueue;  // decoded feedback, drained by the wave tick's slot

  // ---- Debug waves, legends, sliders and velocity units (app/pages/debug_waves.cpp) ----
 public slots:
  // Any thread may call these: off the window's thread they queue the write.
  void on_PosLegendChanged(float value);
  void on_VelLegendChanged(float value);
  void on_TorLegendChanged(float value);
  void on_CORLegendChanged(float value);
 private:
  void WaveFormInit();
  void sliderBindingInit();
  void showRpmReadout(const QLineEdit* edit, QLabel* readout) const;
  void restoreRpmSwitch(bool rpm);
 private slots:
  void updatePosLegend(float value);
  void updateVelLegend(float value);
  void updateTorLegend(float value);
  void updateCORLegend(float value);
  void onCANWaveUpdate();
  void onCANOpenWaveUpdate();
  void on_DebugWaveRangeChanged(int left, int right);
  void on_DebugWaveVisiblePointsEdit_editingFinished();
  void on_DebugWaveFullHistoryBtn_clicked();
  void on_rpmRads_statusChanged(bool rpm);
  void on_VELEdit_POS_editingFinished();
  void on_VELEdit_VEL_editingFinished();  // also connected by name to VELEdit_VEL
  void on_VELEdit_PERI_POS_editingFinished();
  void on_VELEdit_PERI_editingFinished();
 private:
  // Set by the wave tick when it posts an update, cleared by the update's slot: at most one is pending, so a
  // slow drawing pass never lets the updates pile up.
  std::atomic<bool> waveUpdatePending{false};
  bool rpmSwitchRestoring = false;  // the switch is being put back; its handler does nothing

  // ---- Quality analysis (app/pages/quality_analysis.cpp) ----
 public:
  struct QualityRun;     // the exchange's worker and its stop flag
  struct QualityResult;  // what the worker hands to the GUI thread
  void show_tab_HarmonicAnalysis();
 private:
  void HarmonicAnalysisInit();
  void onQualityAnalysisFinished(const QualityResult& result);
  void stopQualityAnalysis();  // stops and joins a running exchange (closing the window)
 private slots:
  void on_btn_HarmonicAnalysis_clicked();
 private:
  std::shared_ptr<QualityRun> qualityRun;  // the running exchange's worker; empty while idle

  // ---- Modulation request and gear ratio (app/pages/modulation.cpp) ----
 private slots:
  void on_dualSingleModulate_statusChanged(bool dual);
  void on_autoModulateBtn_clicked();
  void on_spinBox_N1_valueChanged(int n1);
  void on_spinBox_N2_valueChanged(int n2);
 private:
  void showGearRatio(int n1, int n2);
  bool dualEncoderModulation = true;  // the modulation test's encoder choice (dual on, single off)

  // ---- Calibration start, motor type and live wave (app/pages/calibration_start.cpp) ----
 public:
  void startCalibration();  // after the caller's device check; the production steps call it too
 private:
  friend struct CalibrationPageTestAccess;
  void updateMotorUI(int type);
  bool confirmMotorMotion();  // the question before the motor turns by itself; true when confirmed
  void StartCalibrationLiveWave(const std::string& id);
  void onCalibrationLiveWave(const std::string& id, const std::vector<jz::core::CalFrame>& frames);
  // Draws the frames the last poll has not fetched yet, then stops the live wave.
  void stopCalibrationLiveWave();
  std::function<std::vector<jz::core::CalFrame>(uint64_t cursor, uint64_t* next)> liveWaveSource;
  std::string liveWaveTaskId;
  uint64_t liveWaveDelivered = 0;  // frames of liveWaveTaskId the page has drawn
  // See the firmware flow asked for and the production hook posted; empty in the program.
  std::function<void(jz::flow::FirmwareFlowType)> firmwareFlowTap;
  std::function<void(const QString&)> autoStepTap;
 private slots:
  void on_btn_calibration_clicked();
  void on_calibration_statusChanged(bool outputShaft);
  void specialMotorSelection();
  void on_nppChanged(unsigned int polePairs);

  // ---- Calibration results and compensation-table dialogs (app/pages/calibration_results.cpp) ----
 private:
  using compensationTable = std::array<uint8_t, 1026>;  // byte 0 the kind, then 256 f32 values
  void onCalibrationMotorResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
  void onCalibrationOutputResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
  void onCalibrationTernResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
  void onCalibrationWrenResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
  void ApplyCalibrationResult(const std::string& id);
  void compensationTableDialogShow(QPointer<QDialog>& dialog, ConcurrentQueuePlot*& wave, compensationTable table,
                                   QString chart_name, int count);
  void ShowCalibrationLut(QPointer<QDialog>& dialog, ConcurrentQueuePlot*& wave, const jz::core::CalCompTable& table,
                          const QString& chart_name);
  void ShowTernCalibrationLut(QPointer<QDialog>& dialog, ConcurrentQueuePlot*& wave, const std::vector<float>& table,
                              const QString& chart_name);
  // Closes the slot's window and destroys the plots it owns; the slot reads empty afterwards.
  void releaseLutSlot(QPointer<QDialog>& dialog);
  QGridLayout* calDialogLayout = nullptr;
  QObjectCleanupHandler calDialogOwner;  // deletes the table dialogs still there when the window goes

  // ---- Calibration data text (app/pages/calibration_text.cpp) ----
 public:
  QString FormatCalFrameLine(const jz::core::CalFrame& frame) const;
 private:
  void PrintCalibrateDataText(const float* lut, float eoffset, int raw_offset, int ind, int raw_f, int raw_b);
  void appendAfterConsoleText(const QString& text);  // appended once the console text waiting has been shown
  void onEncoderCalibrationTestResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
 private slots:
  void FlushCalPrintBuffer();

  // ---- Encoder test (app/pages/encoder_test.cpp) ----
 signals:
  void encoderTestFinished(bool failed);  // after the evaluation; not when the test did not run
 public:
  struct EncoderTestVerdict {
    bool failed = false;
    float maxPosDiff = 0.0f;
    float maxNegDiff = 0.0f;
    size_t pairs = 0;
  };
  static EncoderTestVerdict EvaluateEncoderTest(const std::vector<float>& first, const std::vector<float>& second,
                                                float limit);
  // An answer of the drive while the test runs: the reads of the two test values fill the series.
  void collectEncoderTestAnswer(const jz::core::CanPacket& packet);
 private slots:
  bool on_btn_encoderTest_clicked();
 private:
  void encoderTestStep(int step);
  void encoderTestAfter(int ms, int step);
  void encoderTestFinish();
  bool encoderTestRunning = false;
  bool encoderTestCollecting = false;
  bool encoderTestVerdict = false;
  float encoderTestLimit = 0.02f;
  int encoderTestRunMs = 6000;  // how long the drive moves while the values are sampled
  uint32_t encoderTestModeBefore = 1;
  uint32_t encoderTestHubModeBefore = 0;
  std::vector<float> encoderTestFirst;
  std::vector<float> encoderTestSecond;

  // ---- Drive firmware upgrade (app/pages/firmware_upgrade.cpp) ----
  friend struct FirmwarePageTestAccess;
 signals:
  // Once per press of the upgrade button, at whatever ends that press (refusal, mismatch, the task's result).
  void firmwareUpgradeFinished(bool ok, QString reason);
 public:
  bool RunFirmwareUpgradeSync();  // on a production worker thread
  void motorFirmwareFileOpen(const QString& path);
  bool firmwareUpgrage();  // false when the gateway refused the task
 private slots:
  void on_fdcanupdateDialogShow();
  void on_actFirmwareUpdate_triggered();
  void on_firmwareFileOpenClicked();
  void on_firmwareUpgradeClicked();
 private:
  enum class UpgradePress { None, Checking, Flashing };
  QByteArray selectCurrentFirmware();  // GUI thread: the current slot's image, copied into the hub
  bool prepareFirmwareTask(const QString& id, const QByteArray& image);
  QString firmwareTaskId() const;
  void finishUpgradePress(bool ok, const QString& reason);
  void onFirmwareUpgradeUartResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
  void onFirmwareUpgradeCanResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
  void onFirmwareUpgradeResult(const jz::core::TaskOutcome& outcome);
  UpgradePress upgradePress = UpgradePress::None;

  // ---- Version reading and display (app/pages/version_read.cpp) ----
 public:
  static QString ParseVersion(uint32_t word, bool ascii);
 private slots:
  void on_readVersionClicked();
 private:
  void onReadVersionResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
  void onReadVersionCanResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
  void onDeviceInfoV0Result(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
  void afterVersionRead(const QString& appVersion);
  QString lastReadVersion;

  // ---- Firmware task flow runs (app/pages/firmware_flow.cpp) ----
 public slots:
  void RunFirmwareTaskFlow(jz::flow::FirmwareFlowType type, const QString& target_firmware);
  void InitFirmwareTaskFlow();
 private slots:
  void on_upgradeDetect_clicked();
  void on_firmwareVerification_clicked();
  void on_encoderVerification_clicked();
 private:
  bool startFirmwareTaskFlow(jz::flow::FirmwareFlowType type, const QString& target_firmware);
  jz::flow::FirmwareFlowCallbacks firmwareFlowCallbacks();
  void onFirmwareVerification(const QString& version, int gearRatio, const QString& target);
  void applyFirmwareVerification(const QString& version, const QString& target, const QString& detected);
  void onFirmwareFlowStepFinished(int index, const QString& name, int state, bool success, const QString& error);
  void onFirmwareFlowFinished(bool ok, const QString& failedStep);

  // ---- Firmware repository and upgrade notices (app/pages/firmware_repository.cpp) ----
 public:
  int autoMotorUpgradeDetect();
  FirmwareRepositoryClient* firmwareRepository();  // the production steps ask the server through it too
 private slots:
  void FirmwareRepositoryShow();
  void FirmwareRepositorySeleted(MotorFirmwareInfo info);
 private:
  void runUpdateDetection(const QString& version, int gearRatio, const QString& subVersion,
                          const QString& stepToComplete);
  std::unique_ptr<FirmwareRepositoryClient> repositoryClient;


  // ---- Parameter file export and import (app/pages/param_file.cpp, app/pages/param_file_format.cpp) ----
 private:
  friend struct ParamToolsTestAccess;
  // The file dialog of the export (save) or the import (open): (parent, title, folder, filter) -> path,
  // empty when cancelled. Empty chooser: the platform's dialog. Tests give the path here.
  using ParamFileChooser = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;
  QString chooseParamFile(ParamFileChooser& chooser, bool save);
  ParamFileChooser paramSaveChooser;
  ParamFileChooser paramOpenChooser;
 private slots:
  void on_ExportParam_clicked();
  void on_ImportParam_clicked();

  // ---- Electrical parameter pre-calculation (app/pages/precalc.cpp) ----
 signals:
  void MotorParametersChanged(MotorParameter values);
 private:
  void onParamCalibrationResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome);
  void sendSpecialPreCalculateFrame(const std::array<uint8_t, 6>& command);
 private slots:
  void on_MPreCalculateButton_clicked();
  void on_MotorParametersChanged(MotorParameter values);

  // ---- Drive ids on the bus (app/pages/drive_ids.cpp) ----
 private slots:
  void on_btn_ReadID_clicked();
  void on_btn_SetID_clicked();

  // ---- Production step queue, modes and controls (app/pages/production_queue.cpp) ----
  // Step functions run under the queue's guard; what reaches the queue while one runs (a hook, a control,
  // a mode change, a message wake-up) is recorded and applied in order once it has returned.
 public slots:
  void completeAutoStep(const QString& step);  // posted by the pages: the named step is done
  void failAutoStep(const QString& step);      // posted by the pages: the named step failed
 public:
  void setupTasks();
 private slots:
  void on_startBtn_clicked();
  void on_stopBtn_clicked();
  void on_retryBtn_clicked();
  void on_resetBtn_clicked();
  void on_combo_autoTaskSelected_currentIndexChanged(int index);
  void on_comboCom_presetcanid_currentIndexChanged(int index);
 private:
  friend struct ProductionTestAccess;
  void productionControlsInit();
  // True when a step function is running: `action` is then kept for after it, else the caller goes on.
  bool deferWhileAutoStepRuns(std::function<void()> action);
  void runAutoQueue();  // from the current step while the queue is running; the caller holds the guard
  void applyDeferredAutoActions();
  void postAutoStepOutcome(const char* step, bool done);
  void onAutoTaskCompleted(const std::string& id, const jz::core::TaskOutcome& outcome);
  int autoStepDepth = 0;
  std::vector<std::function<void()>> deferredAutoActions;
  int presetIndex = 0;

  // ---- Automated production steps (app/pages/production_steps.cpp) ----
 private:
  int autoInitTask();
  int autoReadAllParamTask();
  int autoCaliParamTask();
  int autoCaliNppGrParamTask();
  int autoCaliSideTask(bool outputShaft);
  int autoParamCali();
  int autoWriteSNCodeTask();
  int autoReadVersionTask();
  int autoParamPresetTask();
  int autoMotorFirmwareVerfication();
  int autoMotorEncoderVerfication();
  void onSelfTestParamAnswered(int rid, quint32 value);
  // The repository's answers for the verification steps, asked on a worker thread.
  void askRepository(bool encoderType);
  void finishFirmwareVerification(const QString& version, const QString& name);
  void finishEncoderVerification(const QString& name, int encoderType);
  void presetFrameSend(uint32_t target, uint8_t command, uint8_t rid, uint32_t value);
  AutoParam autoParam;
  int autoParamCount = 0;
  int autoParamWaits = 0;
  uint8_t autoParamSeen = 0;     // one bit per identifier 59 to 65 answered
  int autoParamWaitMs = 1000;    // one wait of the self-test check
  std::function<QDate()> autoDate;  // the date code's day; empty: today
  std::optional<uint32_t> autoSnCode;  // the date code the running write carries
  QString repositoryBaseUrl;     // empty: the server the heartbeat chose
  int repositoryAsks = 0;        // repository questions still unanswered
  const std::vector<uint32_t> presetCanIds{1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 9, 10, 11, 17, 18, 19, 12, 20, 25, 26, 27};
  const std::vector<uint32_t> presetTuneIds{5, 6, 7, 8, 13, 14, 15, 16};
  const std::vector<uint32_t> presetAltMasterIds{25, 26, 27};
  uint32_t presetTargetCanId = 1;

  // ---- Combined result dialog (app/pages/combined_result.cpp) ----
 private slots:
  void on_reqShowCombineResultDialog();
 private:
  int autoShowCombineResultDialog();

  // ---- Rule file, automatic debug test and repeated rounds (app/pages/rule_file.cpp, auto_debug.cpp,
  //      repeated_rounds.cpp) ----
  // The runs go round by round on `roundWorker`; the debug test waits on the GUI thread in local loops.
  // Every wait is published as `autoLoopWait` under `autoLoopMutex`, so one stop request ends any of them.
  friend struct ProductionRoundsTestAccess;
 public:
  int autoDebugTask();
  void autoUpgradeTask(bool start);
  void autoEncoderUpgradeTask(bool start);
  int autoReadWriteSNCodeTask();
  void autoAngleTask(bool start);
 private slots:
  void on_autoRuleSelectBtn_clicked();
  void on_autoAngleBtn_clicked();
 private:
  enum class RoundKind { None, Upgrade, EncoderUpgrade, SerialNumber, Angle };
  enum class WaitEnd { Done, Failed, Stopped, TimedOut };
  struct RoundWaitResult {
    WaitEnd end = WaitEnd::TimedOut;
    QString reason;
  };
  void loadRuleFile(const QString& path);  // read and checked on the thread pool; the outcome shown after
  bool startRounds(RoundKind kind, int firstRound);
  void runRounds(RoundKind kind, int firstRound);  // the worker's body
  bool runUpgradeRound(int round, int count);
  bool runEncoderUpgradeRound(int round, int count, bool secondPhase);
  bool runSerialNumberRound(int round, int count);
  bool runAngleRound(int round, int count);
  void endRun(RoundKind kind, int round, int count, const QString& reason);
  void requestRoundsStop();
  void stopRoundsForTeardown();
  void ensureRoundConnections();
  void onRoundsRetryClicked();
  // The shared wait: arm before starting what ends it, then wait. `stoppable` false keeps waiting through a
  // stop request until the operation ends (a flash is never cut); teardown ends every wait.
  quint64 armRoundWait();  // the wait's generation: a late end of an earlier wait is ignored
  void endRoundWait(bool ok, const QString& reason = {}, quint64 generation = 0);
  RoundWaitResult roundWait(int limitMs, bool stoppable = true);
  bool roundPause(int ms);  // false when a stop ended the pause
  RoundWaitResult runOnGuiAndWait(std::function<void(quint64 generation)> start, int limitMs,
                                  bool stoppable = true);
  bool deviceStillOpen();  // asks the GUI thread; false also when a stop came meanwhile
  void watchConsoleAfterRestart(quint64 generation);
  void startAngleCalibration(quint64 generation);
  void onRoundUpgradeFinished(bool ok, QString reason);
  void sampleDebugTemperature();
  bool exchangeSerialNumber(bool write);
  QString roundPrefix(int round, int count) const;
  std::atomic<int> upgradeRound{0};
  std::atomic<int> snRound{0};
  std::atomic<int> angleRound{0};
  std::atomic<bool> roundsActive{false};
  std::atomic<bool> roundsTearingDown{false};
  std::atomic<bool> debugTestActive{false};
  std::atomic<RoundKind> runningKind{RoundKind::None};
  AutoRule roundRule;  // the rule a run started with; the worker reads only this copy
  RoundKind lastRunKind = RoundKind::None;  // GUI thread: what retry resumes
  int lastRunRound = 0;                     // the round that failed or was stopped
  bool lastRunResumable = false;
  QThread* roundWorker = nullptr;
  quint64 roundWaitGeneration = 0;  // under autoLoopMutex, with the four below
  bool roundWaitArmed = false;
  bool roundWaitEnded = false;
  bool roundWaitOk = false;
  QString roundWaitReason;
  QPointer<QObject> consoleWatch;
  bool debugFeedbackSeen = false;  // a frame arrived since the last temperature sample
  QList<float> tempSamples;
  QMutex tempSamplesMutex;
  // Seams of the tests: the rule file's chooser, and the encoder's serial-number exchange.
  std::function<QString()> ruleFileChooser;
  std::function<bool(bool write)> serialNumberExchange;

  // ---- Serial numbers of the encoder and of the drive (app/pages/serial_numbers.cpp) ----
  // The encoder's exchange blocks the calling thread (never the GUI thread) for up to 2550 ms; the
  // production rounds call it on their worker by name, the buttons on `snExchangeThread`. Its label and
  // messages reach the GUI thread queued. The drive's SN write (outside the encoder mode) reads, then
  // writes the date code, one step after the other's result, and reports its end once.
  friend struct SerialNumbersTestAccess;
 signals:
  void paramSerialNumberWriteFinished(bool written);
 public:
  Q_INVOKABLE bool ReadEncoderSNCode();
  Q_INVOKABLE bool WriteEncoderSNCode();
 private slots:
  void on_ReadSNCodeBtn_clicked();
  void on_WriteSNCodeBtn_clicked();
 private:
  enum class ParamSnStep { Idle, Reading, Writing };
  QDate serialNumberDate() const;
  void writeSerialNumberParam(uint32_t code);  // the date code into legacyParams and the write's target
  void runEncoderExchangeOnWorker(bool write);
  void setSerialNumberButtonsEnabled(bool enabled);
  void startParamSerialNumberWrite();
  void onParamSnReadEnded(bool ok);
  void onParamSnWriteEnded(bool ok);
  void endParamSerialNumberWrite(bool written);
  void stopSerialNumberWork();  // teardown: joins the exchange
  std::mutex encoderSnMutex;    // one exchange at a time on the line
  QThread* snExchangeThread = nullptr;
  ParamSnStep paramSnStep = ParamSnStep::Idle;
  bool paramSnViaFlow = false;
  QPointer<QObject> paramSnWatch;  // parent of the procedure's connections and its time limit

  // ---- USB adapter commands (app/pages/adapter_commands.cpp) ----
  // Sent on deviceSession's thread; the outcome is shown queued.
 private slots:
  void recoveryFactory();
  void saveParam();
 private:
  void runAdapterCommand(std::function<uint8_t(std::string&)> command, const QString& done, const QString& failed);

  // ---- Page methods the shell calls and wires before their pages fill them (app/page_handlers.cpp) ----
  // Each body is empty until its page's feature fills it; the page then moves it to its own file.
 private:
  using TaskResult = std::shared_ptr<jz::core::TaskBase>;
  // Result handlers of the task bridge, by task id (InitQtTaskManager).
  void onReadParamResult(TaskResult task, const jz::core::TaskOutcome& outcome);            // read_param
  void onReadParamCanResult(TaskResult task, const jz::core::TaskOutcome& outcome);         // read_param_can
  void onWriteParamResult(TaskResult task, const jz::core::TaskOutcome& outcome);           // write_param
  void onWriteParamCanResult(TaskResult task, const jz::core::TaskOutcome& outcome);        // write_param_can
 private slots:
  // Slots of signalsConnect (the terminal's and the adapter panel's are in their own groups).
  void on_canidChanged(uint32_t canId);
  void on_masteridChanged(uint32_t masterId);

  // ---- Members shared between the features, in declaration order ----
 private:
  struct MotorBtn {
    QPushButton* button = nullptr;
    int motorType = 0;
  };

  std::map<uint32_t, std::pair<uint32_t, uint32_t>> scanResults;  // CAN id -> (master id, bit-rate index)
  QString scanCanIdText;
  float posMin = -12.5f, posMax = 12.5f;
  float velMin = -30.0f, velMax = 30.0f;
  float kpMin = 0.0f, kpMax = 500.0f;
  float kdMin = 0.0f, kdMax = 5.0f;
  float torMin = -10.0f, torMax = 10.0f;
  float iMin = 0.0f, iMax = 1.0f;
  bool debugSendRunning = false;
  moodycamel::ConcurrentQueue<float> canopenPosQueue;
  moodycamel::ConcurrentQueue<float> canopenVelQueue;
  moodycamel::ConcurrentQueue<float> canopenTorQueue;
  int8_t lastMotorTemp = -1;
  int8_t lastDriverTemp = -1;
  uint8_t lastMotorError = 0xFF;
  uint64_t canRowSeq = 0;
  QList<CANFrameData> canPullRows;  // the rows of one pull; its storage serves the next
  uint64_t txCount = 0;
  uint64_t rxCount = 0;
  uint64_t txErrorCount = 0;
  uint64_t rxErrorCount = 0;
  uint64_t frameTotal = 0;
  uint64_t frameTotalAtLastFps = 0;
  double fps = 0.0;
  QLabel* txCountLabel = nullptr;
  QLabel* rxCountLabel = nullptr;
  QLabel* txErrorLabel = nullptr;
  QLabel* rxErrorLabel = nullptr;
  // Received frames dropped because the window fell behind, as the status bar shows them. A USB record the
  // hand-over drops never reaches the display queue, so those losses add up; the hub's splitter hands each
  // serial frame to the display queue and to the window side by side, so a frame lost by both counts once
  // (the larger of the two losses). What the serial port lost before the splitter made frames of it (read
  // chunks dropped by its bounded queue, as the 16-byte adapter frames those bytes held, and frame starts
  // given up without their rest) never reached either, so it adds up too. The totals run from the last
  // clearing of the counts.
  uint64_t droppedCount = 0;
  uint64_t usbRecordsDropped = 0;
  uint64_t serialFramesDropped = 0;
  uint64_t displayCanDropped = 0;
  uint64_t serialLinkDropped = 0;
  uint64_t serialChunkBytesSeen = 0;  // the hub's own totals as last looked at
  uint64_t serialStartsGivenUpSeen = 0;
  QLabel* droppedLabel = nullptr;
  QLabel* fpsLabel = nullptr;
  QTimer* fpsTimer = nullptr;
  QElapsedTimer fpsClock;
  ClickableLabel* clearCountLabel = nullptr;
  QLabel* deviceLamp = nullptr;
  bool deviceLost = false;
  QString firmwareFileDir;
  QTimer* uartPullTimer = nullptr;
  QTimer* canPullTimer = nullptr;
  jz::core::QtTaskManager* qtTaskManager = nullptr;
  jz::core::QtTaskFlow* paramSyncFlow = nullptr;
  jz::core::QtTaskFlow* firmwareFlow = nullptr;
  jz::core::EscInf lastEscInf;
  std::array<QString, 2> directionNames{QStringLiteral("RX"), QStringLiteral("TX")};
  QStringList motorBaudNames{"125K", "200K", "250K", "500K", "1M", "2M", "2.5M", "3.2M", "4M", "5M"};
  QPointer<QDialog> motorLutDialog;
  std::array<ConcurrentQueuePlot*, 4> motorLutPlots{};  // owned
  QPointer<QDialog> outputLutDialog;
  QPointer<QWidget> sequenceCalDialog;
  ConcurrentQueuePlot* outputLutPlot = nullptr;  // owned
  int calFrameFormat = 0;
  // Frames of the live run the page drew before the run's line format reached it (the format comes through
  // the task's progress, the frames through the live poll, and the poll may run first): printed under the
  // header once the format comes.
  std::vector<jz::core::CalFrame> calFramesAwaitingFormat;
  QString calPrintBuffer;
  QTimer* calPrintTimer = nullptr;
  int canRowMaxLen = 0;
  QTranslator translator;
  QString currentLanguage = QStringLiteral("zh_CN");
  uint8_t autoTaskMode = 0;
  bool snLoopActive = false;
  bool modulateRequested = false;
  CustomTaskQueue taskQueue;
  std::unique_ptr<fdcan_protocol::raii_libusb_context> libusbContext;
  std::unique_ptr<DeviceManager> deviceManager;
  DeviceHandler* deviceHandler = nullptr;  // owned
  Ui_MainWindow* ui = nullptr;             // owned
  std::unique_ptr<fdcan_protocol::raii_thread> waveThread;
  SerialPortModel* serialPortModel = nullptr;         // owned
  SerialPortDelegate* serialPortDelegate = nullptr;   // owned
  CANTxModel* canTxModel = nullptr;
  CANTxDelegate* canTxDelegate = nullptr;
  CANFrameModel* canFrameModel = nullptr;
  CANFrameProxyModel* canFrameProxy = nullptr;
  FilterHeaderView* canFilterHeader = nullptr;
  std::shared_ptr<fdcan_protocol::raii_thread> heartbeatThread;
  QSharedPointer<CustomCDC> cdc;
  QPointer<QThread> cdcThread;
  double classicBitrate = 1000000.0;
  double nominalBitrate = 1000000.0;
  double dataBitrate = 5000000.0;
  double busLoadEma = 0.0;
  QPointer<QWidget> deviceConfigWindow;
  QDialog* uartDataListDialog = nullptr;
  uartDataListSendWidget* uartDataListWidget = nullptr;
  QDialog* canDataListDialog = nullptr;
  CanDataListSendWidget* canDataListWidget = nullptr;
  QPointer<QWidget> busLoadWindow;
  SwitchButton* languageSwitch = nullptr;
  jz::core::ProtoParser* protoParser = nullptr;  // owned
  QLabel* adapterLabel = nullptr;
  QLabel* motorBaudLabel = nullptr;
  QDialog* csvExportDialog = nullptr;
  QPushButton* csvExportOkButton = nullptr;
  QPushButton* csvExportCancelButton = nullptr;
  bool messageBoxShowing = false;
  std::unique_ptr<TabManager> tabManager;
  SliderBinding* posBinding = nullptr;
  SliderBinding* velBinding = nullptr;
  SliderBinding* kpBinding = nullptr;
  SliderBinding* kdBinding = nullptr;
  SliderBinding* torBinding = nullptr;
  SliderBinding* iBinding = nullptr;
  int specialMotorType = 0;  // 0 regular, 1 Kite hub, 2 Tern, 3 Wren
  QList<MotorBtn> motorTypeButtons;
  std::atomic<bool> autoLoopRunning{false};  // written by the GUI thread, read by the round worker
  QMutex autoLoopMutex;
  QEventLoop* autoLoopWait = nullptr;
  AutoRule autoRule;
  QPointer<QDialog> debugResultDialog;
  QPointer<QDialog> paramCaliResultDialog;
  QPointer<QDialog> combineResultDialog;
  QString ruleFileDir;
  bool debugCanAnalysis = false;
  bool serialPassthrough = false;
  bool typedConfirm = false;
  bool comDisabled = false;
  QPointer<QWidget> repositoryWindow;

  // The USB adapter's callbacks reach the window only through this guard; the destructor closes it first.
  std::shared_ptr<UsbCallbackGuard> usbCallbackGuard;
  QLabel* versionLabel = nullptr;
};
