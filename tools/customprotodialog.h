// CustomProtoDialog: the user lays out a frame of their own field by field with an optional checksum,
// previews it in hexadecimal and sends it over the UART or CAN once, a number of times or until stopped,
// while the frames received meanwhile are logged. Drives the engine's custom protocol task directly.
// GUI thread only; the engine's finish report is queued back through a post guard.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/custom_proto.h"
#include "tasks/custom_proto_task.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;

namespace jz::core {
class QtPostGuard;
class TaskManager;
}  // namespace jz::core

class CustomProtoDialog : public QDialog {
  Q_OBJECT

 public:
  // The largest data file the dialog loads; it is copied into every preview and send.
  static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
  // The receive log keeps this many of its newest lines.
  static constexpr int kMaxRxLines = 10000;
  static constexpr int kPollMs = 100;
  static constexpr int kPauseWaitMs = 100;

  // `engine` null: the program's engine.
  explicit CustomProtoDialog(QWidget* parent = nullptr, jz::core::TaskManager* engine = nullptr);
  ~CustomProtoDialog() override;

  // The file chooser; returns the chosen path or an empty text. Tests replace it.
  void setFilePicker(std::function<QString()> picker) { filePicker_ = std::move(picker); }

  void buildConfigFromUi(jz::core::CustomProtoConfig& config, jz::core::CustomFrameDef& def) const;
  QString toHex(const std::vector<uint8_t>& bytes) const;
  QString currentTaskId() const;
  std::string currentTaskIdStd() const;
  bool isSending() const { return sending; }

 public slots:
  void onAddField();
  void onRemoveField();
  void onMoveField(int delta);
  void onPickFile();
  void onPreviewFrame();
  void onSend(int times);
  void onStopSend();
  void onClearRx();
  void onPollRx();
  void onTaskFinished(bool ok, const QString& msg);

 private:
  void setupUi();
  void appendRxLines(const std::vector<std::vector<uint8_t>>& frames);
  QComboBox* newSourceCombo();
  void resumeDebugSenderIfPaused();

 public:
  // Controls, named as the window shows them (public for tests).
  QComboBox* channelCombo = nullptr;
  QLineEdit* canIdEdit = nullptr;
  QCheckBox* fdCheck = nullptr;
  QSpinBox* intervalSpin = nullptr;
  QSpinBox* countSpin = nullptr;
  QTableWidget* fieldTable = nullptr;
  QComboBox* checksumCombo = nullptr;
  QSpinBox* rangeStartSpin = nullptr;
  QSpinBox* rangeEndSpin = nullptr;
  QLineEdit* crc8PolyEdit = nullptr;
  QLineEdit* crc8InitEdit = nullptr;
  QLineEdit* crc8XorEdit = nullptr;
  QCheckBox* crc8MsbCheck = nullptr;
  QCheckBox* crc8RefInCheck = nullptr;
  QCheckBox* crc8RefOutCheck = nullptr;
  QLineEdit* crc32PolyEdit = nullptr;
  QLineEdit* crc32InitEdit = nullptr;
  QLineEdit* crc32XorEdit = nullptr;
  QCheckBox* crc32MsbCheck = nullptr;
  QCheckBox* crc32RefInCheck = nullptr;
  QCheckBox* crc32RefOutCheck = nullptr;
  QLabel* fileLabel = nullptr;
  QLabel* statusLabel = nullptr;
  QLineEdit* previewEdit = nullptr;
  QPlainTextEdit* rxLog = nullptr;

 private:
  QTimer pollTimer;
  uint64_t rxCursor = 0;
  std::vector<uint8_t> fileData;
  bool sending = false;

  jz::core::TaskManager* engine_;
  std::shared_ptr<jz::core::QtPostGuard> guard_;
  std::function<QString()> filePicker_;
  // Taken when a run starts and kept to its end, whatever the channel chooser shows meanwhile.
  std::string runTaskId_;
  bool runOnCan_ = false;
  bool pausedDebugSender_ = false;  // this dialog paused "motor_debug_send" for the run
};
