// MainWindow: the program's one top-level window. Its methods are cut by feature: the shell's files under
// app/ and the pages' files under app/pages/, each group below naming its file. The constructor runs the
// initialisation steps in a fixed order and the destructor tears down in a fixed order (app/mainwindow.cpp);
// a feature fills its own steps and never reorders them.
// Threads: GUI thread only, except the wave tick (its own thread, emits a signal only) and the USB adapter's
// callbacks (the adapter's threads; they queue to the GUI thread through a guard the destructor closes).
#pragma once

#include <concurrentqueue/concurrentqueue.h>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMutex>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/message_codes.h"
#include "app/pages/firmware_repository_client.h"
#include "app/task_launcher.h"
#include "engine/cal_frame.h"
#include "engine/customtaskqueue.h"
#include "app/pages/param_record.h"
#include "engine/esc_inf.h"
#include "engine/task_types.h"
#include "platform/device_change_notifier.h"
#include "plot/auto_rule.h"
#include "services/updatemanager.h"
#include "tools/canframemodel.h"
#include "tasks/firmware_task_flow.h"
#include "transport/devicemanager.h"
#include "transport/device_session.h"
#include "transport/fdcan_protocol_format.h"
#include "transport/protocolFormat.h"

class CANFrameProxyModel;
class CANTxDelegate;
class CANTxModel;
class CanDataListSendWidget;
class ClickableLabel;
class ConcurrentQueuePlot;
class CustomCDC;
class DeviceHandler;
class DeviceManager;
class FilterHeaderView;
class QCloseEvent;
class QDialog;
class QEventLoop;
class QGridLayout;
class QLabel;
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

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The steps of the last construction and teardown, one entry per step ("construct 4.6 CustomCDCInit",
  // "destroy 8 end hub thread"), in the order they ran; each entry also goes to the log at INFO.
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
  void formDecorationAndWiring();  // constructor step 5
  void devicesInit();              // constructor step 6
  void notificationBadgesInit();   // constructor step 8
  void startNetworkHeartbeat();    // constructor step 9
  void debugWaveRangeInit();       // constructor step 10
  void showCanDataPage();          // constructor step 11
  void closeToolWindows();         // closeEvent step 3
  void stopEngineTasks();          // before the hub goes
  void waveTick();                 // the 16 ms wave thread's body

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

  // ---- Status bar, counters and clearing (app/status_bar.cpp) ----
 private:
  void statusInit();
  void showErrorCount(QLabel* label, uint32_t count);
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

  // ---- Adapter bit rate and CAN bit-rate controls (app/bitrate_controls.cpp) ----
 private:
  void canBaudInit();
  void applyAdapterBitTiming(const BitTimingRead& read);
  void on_fdcanGetBaudRate_clicked();  // a plain method: no form object of that name
 private slots:
  void on_fdcanConfigChanged();
  void on_btn_BaudSet_clicked();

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
    void Reset() {
      stdFrameLengths.clear();
      extFrameLengths.clear();
      fdFrameLengths.clear();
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

  // ---- Bus load and frame rate (app/pages/bus_load.cpp) ----
 private slots:
  void updateFPS();

  // ---- CANopen page set-up and object dictionary (app/pages/canopen_setup.cpp) ----
 private:
  void CANOpenInit();
  void EDSTreeViewInit();

  // ---- SDO panel and data display switches (app/pages/canopen_sdo.cpp) ----
 private slots:
  void on_typeHEX_statusChanged(bool type);
  void on_BigSmallEndianStorage_statusChanged(bool bigEndian);

  // ---- NMT and PDO (app/pages/canopen_pdo.cpp) ----
 private slots:
  void on_RTPDO_statusChanged(bool receive);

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
  void motorStateInit();
  void ParseDebugFeedbackFrame(const jz::core::CanPacket& pkt);

  // ---- Debug waves, legends, sliders and velocity units (app/pages/debug_waves.cpp) ----
 private:
  void WaveFormInit();
  void sliderBindingInit();
 private slots:
  void on_rpmRads_statusChanged(bool rpm);
  void on_DebugWaveVisiblePointsEdit_editingFinished();

  // ---- Quality analysis (app/pages/quality_analysis.cpp) ----
 private:
  void HarmonicAnalysisInit();

  // ---- Modulation request and gear ratio (app/pages/modulation.cpp) ----
 private slots:
  void on_dualSingleModulate_statusChanged(bool dual);

  // ---- Calibration start, motor type and live wave (app/pages/calibration_start.cpp) ----
 private slots:
  void on_calibration_statusChanged(bool outputShaft);

  // ---- Calibration data text (app/pages/calibration_text.cpp) ----
 private slots:
  void FlushCalPrintBuffer();

  // ---- Drive firmware upgrade (app/pages/firmware_upgrade.cpp) ----
  friend struct FirmwarePageTestAccess;
 signals:
  // Once per press of the upgrade button, at whatever ends that press (refusal, mismatch, the task's result).
  void firmwareUpgradeFinished(bool ok, QString reason);
 public:
  bool RunFirmwareUpgradeSync();  // on a production worker thread
  void motorFirmwareFileOpen(const QString& path);
  void firmwareUpgrage();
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


  // ---- Page methods the shell calls and wires before their pages fill them (app/page_handlers.cpp) ----
  // Each body is empty until its page's feature fills it; the page then moves it to its own file.
 private:
  using TaskResult = std::shared_ptr<jz::core::TaskBase>;
  // Result handlers of the task bridge, by task id (InitQtTaskManager).
  void onReadParamResult(TaskResult task, const jz::core::TaskOutcome& outcome);            // read_param
  void onReadParamCanResult(TaskResult task, const jz::core::TaskOutcome& outcome);         // read_param_can
  void onWriteParamResult(TaskResult task, const jz::core::TaskOutcome& outcome);           // write_param
  void onWriteParamCanResult(TaskResult task, const jz::core::TaskOutcome& outcome);        // write_param_can
  void onSdoReadResult(TaskResult task, const jz::core::TaskOutcome& outcome);              // sdo_read_canopen
  void onSdoWriteResult(TaskResult task, const jz::core::TaskOutcome& outcome);             // sdo_write_canopen
  void onNmtStateResult(TaskResult task, const jz::core::TaskOutcome& outcome);             // nmt_state_canopen
  void onPdoResult(TaskResult task, const jz::core::TaskOutcome& outcome);                  // pdo_switch/pdo_mapping
  void onReadParamCanopenResult(TaskResult task, const jz::core::TaskOutcome& outcome);     // read_param_canopen
  void onWriteParamCanopenResult(TaskResult task, const jz::core::TaskOutcome& outcome);    // write_param_canopen
  void onCalibrationMotorResult(TaskResult task, const jz::core::TaskOutcome& outcome);     // calibration_motor
  void onCalibrationOutputResult(TaskResult task, const jz::core::TaskOutcome& outcome);    // calibration_output
  void onCalibrationTernResult(TaskResult task, const jz::core::TaskOutcome& outcome);      // calibration_motor_Tern
  void onCalibrationWrenResult(TaskResult task, const jz::core::TaskOutcome& outcome);      // calibration_motor_Wren
  void onParamCalibrationResult(TaskResult task, const jz::core::TaskOutcome& outcome);     // param_calibration
  void onEncoderCalibrationTestResult(TaskResult task, const jz::core::TaskOutcome& outcome);  // encoder_calibration_test_v0_can
  // Calibration page: live wave and pole pairs.
  void StartCalibrationLiveWave(const std::string& id);
  void onCalibrationLiveWave(const std::string& id, const std::vector<jz::core::CalFrame>& frames);
 private slots:
  void on_nppChanged(unsigned int polePairs);
  // Slots of signalsConnect (the terminal's and the adapter panel's are in their own groups).
  void on_canidChanged(uint32_t canId);
  void on_masteridChanged(uint32_t masterId);
  void on_motorTempChanged(int8_t temperature);
  void on_driverTempChanged(int8_t temperature);
  void on_motorErrorChanged(uint8_t error);
  void on_debugLabelChanged(float position, float velocity, float torque);
  void onCANWaveUpdate();
  void onCANOpenWaveUpdate();
  void on_VELEdit_VEL_editingFinished();  // also connected by name to VELEdit_VEL
  void on_DebugWaveRangeChanged(int left, int right);
  void on_slaveStateChanged(uint8_t state);
  void on_sdoRxDataChanged(QString data, bool ok);
  void recoveryFactory();
  void saveParam();
  void on_reqShowCombineResultDialog();
  // Met between pages: the firmware page's flow runs and blocking upgrade, the production queue's
  // completion hook and step operations, the CANopen page's receive parsing.
 public slots:
  void completeAutoStep(const QString& step);
 public:
  int autoDebugTask();
  void autoUpgradeTask(bool start);
  void autoEncoderUpgradeTask(bool start);
  int autoReadWriteSNCodeTask();
  void autoAngleTask(bool start);
 private:
  void parseCANOpenReceiveFrame(const jz::core::CanPacket& pkt);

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
  int canRowSeq = 0;
  uint32_t txCount = 0;
  uint32_t rxCount = 0;
  uint32_t txErrorCount = 0;
  uint32_t rxErrorCount = 0;
  uint32_t frameTotal = 0;
  uint32_t frameTotalAtLastFps = 0;
  double fps = 0.0;
  QLabel* txCountLabel = nullptr;
  QLabel* rxCountLabel = nullptr;
  QLabel* txErrorLabel = nullptr;
  QLabel* rxErrorLabel = nullptr;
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
  bool autoLoopRunning = false;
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
