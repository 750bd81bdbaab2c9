// Adapter commands of the CAN-FD adapter panel, run on the global thread pool.
#include "widgets/fdcanAdapterControl.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <string>
#include <vector>

#include "services/log.h"
#include "transport/can_bit_timing.h"
#include "transport/fdcan_protocol_format.h"

namespace {

// Both the nominal and the data jump width of every preset get this value, whichever rows are
// chosen.
constexpr uint8_t kPresetJumpWidth = 2;
// It only adds a log line; the failure is reported the same way as any other nonzero result.
constexpr uint8_t kFlashDamaged = 6;  // the adapter's answer to a packet it could not write

QString DriverText(const std::string& message) { return QString::fromStdString(message).trimmed(); }

}  // namespace

FdcanAdapterControl::FdcanAdapterControl(QObject* parent) : QObject(parent) {}

FdcanAdapterControl::~FdcanAdapterControl() {
  stopping_ = true;  // an upgrade ends after its current packet
  for (QFuture<void>& work : work_) work.waitForFinished();
}

void FdcanAdapterControl::runOnPool(std::function<void()> work) {
  // Finished futures are dropped first, so the list grows only with work still running, and the
  // destructor waits for just those.
  work_.removeIf([](const QFuture<void>& done) { return done.isFinished(); });
  work_.append(QtConcurrent::run(QThreadPool::globalInstance(), std::move(work)));
}

bool FdcanAdapterControl::isFirmwareFile(const QString& path) {
  // Only the name's extension is tested, in any letter case; the contents are not inspected.
  return QFileInfo(path).fileName().endsWith(QStringLiteral(".enc"), Qt::CaseInsensitive);
}

QString FdcanAdapterControl::versionText(const QByteArray& reply) {
  const QString text = QString::fromUtf8(reply);
  // "X sw_version: 2.1" gives "2.1(X)"; a reply without the marker splits into a single part and
  // is returned unchanged.
  const QStringList parts = text.split(QStringLiteral("sw_version:"), Qt::KeepEmptyParts, Qt::CaseSensitive);
  if (parts.size() < 2) return text;
  return parts.at(1).trimmed() + QLatin1Char('(') + parts.at(0).trimmed() + QLatin1Char(')');
}

// ---- bit timing ----

void FdcanAdapterControl::applyPresetTiming(uint8_t channel, bool fd, int nominal_index, int data_index) {
  if (!fdcan_protocol::GetConnect()) {
    emit MessageInfo(10);
    return;
  }
  const int nominal_rows = static_cast<int>(std::size(fdcan_protocol::can_seg_table));
  const int data_rows = static_cast<int>(std::size(fdcan_protocol::can_fd_seg_table));
  // The data index is checked only in FD mode; a classic-CAN request ignores it.
  if (nominal_index < 0 || nominal_index >= nominal_rows ||
      (fd && (data_index < 0 || data_index >= data_rows))) {
    Logger::error(QStringLiteral("no preset timing row %1/%2").arg(nominal_index).arg(data_index), __func__);
    emit MessageInfo(16);
    return;
  }
  Logger::debug(fd ? QStringLiteral("选择预留FD加速方案") : QStringLiteral("选择进行FD不加速"), __func__);
  Logger::debug(QStringLiteral("选择预留仲裁域速率"), __func__);
  const auto& nominal = fdcan_protocol::can_seg_table[nominal_index];
  // Value-initialised, so in classic mode fd and every data field stay 0.
  TimingBytes timing{};
  timing.fd = fd ? 1 : 0;
  timing.prescaler = static_cast<uint8_t>(nominal[0]);
  timing.seg1 = static_cast<uint8_t>(nominal[1]);
  timing.seg2 = static_cast<uint8_t>(nominal[2]);
  timing.sjw = kPresetJumpWidth;
  timing.data_sjw = kPresetJumpWidth;
  if (fd) {
    const auto& data = fdcan_protocol::can_fd_seg_table[data_index];
    timing.data_prescaler = static_cast<uint8_t>(data[0]);
    timing.data_seg1 = static_cast<uint8_t>(data[1]);
    timing.data_seg2 = static_cast<uint8_t>(data[2]);
  }
  // Presets pass through the same rule check as custom timings.
  sendTiming(channel, timing, fd);
}

void FdcanAdapterControl::applyCustomTiming(uint8_t channel, const customBaudconfiguration& record,
                                            bool fd_switch_on) {
  if (!fdcan_protocol::GetConnect()) {
    emit MessageInfo(10);
    return;
  }
  // fd comes from the record's dataBaudValid, while the fdcanAcc signal later reports the caller's
  // fd_switch_on instead.
  const TimingBytes timing{record.dataBaudValid, record.idBaudDbrp, record.dataBaudDbrp,
                           record.idBaudSeg1,    record.idBaudSeg2, record.dataBaudSeg1,
                           record.dataBaudSeg2,  record.idBaudSJW,  record.dataBaudSJW};
  sendTiming(channel, timing, fd_switch_on);
}

void FdcanAdapterControl::sendTiming(uint8_t channel, const TimingBytes& t, bool acc) {
  // Nothing leaves for the adapter that breaks a CAN timing rule, whoever made it. A whole number of bit/s
  // is no such rule: the bit-timing dialog asks it of a split typed by hand, while a searched split may run
  // a little off the typed rate (666 kbit/s runs at 666.667), and the dialog has already shown that rate.
  using can_timing::Phase;
  // The check uses can_timing::kAdapterClockHz, not any clock typed in the bit-timing dialog; the
  // nominal phase is checked every time.
  const can_timing::Fault nominal_fault =
      can_timing::CheckTiming(can_timing::kAdapterClockHz, {t.prescaler, t.seg1, t.seg2, t.sjw},
                              Phase::kNominal, /*whole_rate=*/false);
  // With fd 0 the data bytes are sent as they are, without a check.
  const can_timing::Fault data_fault =
      t.fd == 0 ? can_timing::Fault::kNone
                : can_timing::CheckTiming(can_timing::kAdapterClockHz,
                                          {t.data_prescaler, t.data_seg1, t.data_seg2, t.data_sjw},
                                          Phase::kData, /*whole_rate=*/false);
  if (nominal_fault != can_timing::Fault::kNone || data_fault != can_timing::Fault::kNone) {
    // The faults are logged as their numeric enum values.
    Logger::error(QStringLiteral("bit timing refused before sending: nominal rule %1, data rule %2")
                      .arg(static_cast<int>(nominal_fault))
                      .arg(static_cast<int>(data_fault)),
                  __func__);
    emit MessageInfo(16);
    return;
  }
  // The timing is captured by value, so the USB command runs on a pool thread after this call
  // returns.
  runOnPool([this, channel, t, acc] {
    std::string message;
    const uint8_t result =
        fdcan_protocol::USB_CMD_SETUP_BUARD(channel, message, t.fd, t.prescaler, t.data_prescaler, t.seg1,
                                            t.seg2, t.data_seg1, t.data_seg2, t.sjw, t.data_sjw);
    // The answer is handled in this object's thread through a queued call, so the signals below
    // come from there.
    QMetaObject::invokeMethod(
        this,
        [this, result, acc, text = DriverText(message)] {
          // A nonzero result means the adapter did not acknowledge; the change signals are then
          // not emitted.
          if (result != 0) {
            Logger::error(QStringLiteral("bit timing not acknowledged: %1").arg(text), "sendTiming");
            emit MessageInfo(16);
            return;
          }
          // On success the order is MessageInfo(15), then fdcanConfigChanged, then fdcanAcc with
          // the caller's switch state.
          emit MessageInfo(15);
          emit fdcanConfigChanged();
          emit fdcanAcc(acc);
        },
        Qt::QueuedConnection);
  });
}

// ---- version ----

void FdcanAdapterControl::readVersion() {
  if (!fdcan_protocol::GetConnect()) {
    emit MessageInfo(10);
    return;
  }
  runOnPool([this] {
    std::vector<uint8_t> reply;
    std::string message;
    // A failed command or an empty reply ends silently: no signal and no message.
    if (fdcan_protocol::USB_CMD_ReadVersion(reply, message) != 0 || reply.empty()) return;
    // The reply is copied into a QByteArray so the queued call owns its bytes after the vector
    // goes out of scope.
    const QByteArray bytes(reinterpret_cast<const char*>(reply.data()), static_cast<qsizetype>(reply.size()));
    QMetaObject::invokeMethod(
        this,
        [this, bytes] {
          Logger::debug(QStringLiteral("rawData: %1").arg(QString::fromUtf8(bytes)), "readVersion");
          emit fdcanVersionChanged(versionText(bytes));
        },
        Qt::QueuedConnection);
  });
}

// ---- firmware upgrade ----

void FdcanAdapterControl::startUpgrade(const QString& path) {
  if (!fdcan_protocol::GetConnect()) {
    emit MessageInfo(10);
    return;
  }
  if (upgrade_running_) return;  // the buttons are disabled meanwhile; a second run would mix packets
  // Set here in the calling thread and cleared only by the queued calls in failUpgrade and at the
  // end of upgrade.
  upgrade_running_ = true;
  emit upgradeRunningChanged(true);
  runOnPool([this, path] { upgrade(path); });
}

void FdcanAdapterControl::failUpgrade(const QString& reason) {
  // failUpgrade is called from the pool thread, so the flag and the signals are handled in this
  // object's thread.
  QMetaObject::invokeMethod(
      this,
      [this, reason] {
        Logger::error(reason, "upgrade");
        upgrade_running_ = false;
        emit fdcanUpgradeFailed(reason);
        emit upgradeRunningChanged(false);
      },
      Qt::QueuedConnection);
}

// Runs on a pool thread: reaches the GUI thread only through queued calls.
void FdcanAdapterControl::upgrade(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    Logger::error(QStringLiteral("文件打开失败"), __func__);
    failUpgrade(tr("固件文件无法打开：%1").arg(file.errorString()));
    return;
  }
  const QByteArray image = file.readAll();
  // readAll returns whatever it got, so a read error is detected only through error() afterwards.
  const bool read_failed = file.error() != QFileDevice::NoError;
  file.close();
  if (read_failed) {
    failUpgrade(tr("固件文件无法读取：%1").arg(file.errorString()));
    return;
  }
  if (image.isEmpty()) {
    // An empty image would be committed by the end command and look like a finished upgrade.
    failUpgrade(tr("固件文件为空"));
    return;
  }
  const qsizetype packet_size = static_cast<qsizetype>(fdcan_protocol::kIapPacketSize);
  // Rounds up: a 1000-byte image sent in 256-byte packets would take 4 packets, the last padded
  // with 24 zero bytes.
  const qsizetype packets = (image.size() + packet_size - 1) / packet_size;
  Logger::debug(QStringLiteral("固件大小: %1 KB , %2 B").arg(image.size() / 1024).arg(image.size()),
                __func__);
  Logger::debug(QStringLiteral("扇区数: %1").arg(packets), __func__);
  QByteArray padded(packets * packet_size, '\0');  // the last packet is filled up with zero bytes
  std::copy(image.begin(), image.end(), padded.begin());

  for (qsizetype i = 0; i < packets; ++i) {
    if (stopping_) return;  // the owner is going away; nobody is left to tell
    std::string message;
    // Packets go one at a time with their index as number, and the next one is sent only after
    // this one is acknowledged.
    const uint8_t result = fdcan_protocol::USB_CMD_IAP_PACK(
        static_cast<uint32_t>(i), reinterpret_cast<const uint8_t*>(padded.constData() + i * packet_size),
        message);
    if (result != 0) {
      Logger::error(QStringLiteral("happen err"), __func__);
      if (result == kFlashDamaged) Logger::error(QStringLiteral("闪存损坏"), __func__);
      // The packet number in the message is 1-based: i + 1 of packets.
      failUpgrade(tr("固件包%1/%2未被确认（代码%3）：%4")
                      .arg(i + 1)
                      .arg(packets)
                      .arg(result)
                      .arg(DriverText(message)));
      return;
    }
    // Integer division: with 3 packets the progress reads 33, 66, 100.
    const int percent = static_cast<int>((i + 1) * 100 / packets);
    QMetaObject::invokeMethod(
        this, [this, percent] { emit progressBarChanged(percent); }, Qt::QueuedConnection);
  }
  std::string message;
  // The end command is sent only after every packet has been acknowledged.
  const uint8_t result = fdcan_protocol::USB_CMD_IAP_END(message);
  if (result != 0) {
    failUpgrade(tr("升级结束命令未被确认（代码%1）：%2").arg(result).arg(DriverText(message)));
    return;
  }
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The flag is cleared before the signals, so their slots already see no upgrade running.
        upgrade_running_ = false;
        emit fdcanUpgradeFinished();
        emit upgradeRunningChanged(false);
      },
      Qt::QueuedConnection);
}
