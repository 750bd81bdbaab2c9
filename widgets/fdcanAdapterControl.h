// The device side of the CAN-FD adapter panel: bit-timing commands (preset rows or a custom record, both
// checked against the CAN timing rules first), the version read and the adapter firmware upgrade.
// Every adapter exchange runs on the application's global thread pool and its result comes back as a
// queued signal, so the GUI thread never waits on the adapter.
// Threads: call and receive the signals on the GUI thread. The destructor waits for work still running
// (an upgrade stops after its current packet), so no worker ever outlives this object.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

#include "widgets/customBaudDialog.h"

class FdcanAdapterControl : public QObject {
  Q_OBJECT

 public:
  explicit FdcanAdapterControl(QObject* parent = nullptr);
  ~FdcanAdapterControl() override;

  // Nominal row `nominal_index` of the driver's can_seg_table and, with `fd`, data row `data_index` of
  // can_fd_seg_table, both with jump width 2. `fd` is also what fdcanAcc reports on success.
  void applyPresetTiming(uint8_t channel, bool fd, int nominal_index, int data_index);
  // The custom record as the bit-timing dialog emitted it; `fd_switch_on` is what fdcanAcc reports.
  void applyCustomTiming(uint8_t channel, const customBaudconfiguration& timing, bool fd_switch_on);
  void readVersion();
  // Sends the image at `path` in 4096-byte packets, then the end command. Refused (MessageInfo 10, or
  // a failure text) without an adapter or while an upgrade runs.
  void startUpgrade(const QString& path);
  bool upgradeRunning() const { return upgrade_running_; }

  // An adapter firmware file: a name ending in ".enc", in any case.
  static bool isFirmwareFile(const QString& path);
  // The adapter's version reply "hardware sw_version: software" as "software(hardware)"; a reply
  // without the marker unchanged.
  static QString versionText(const QByteArray& reply);

 signals:
  void MessageInfo(int code);  // 10 no adapter, 15 timing acknowledged, 16 timing refused or failed
  void fdcanConfigChanged();
  void fdcanAcc(bool acc);
  void fdcanVersionChanged(QString version);
  void progressBarChanged(int percent);
  void fdcanUpgradeFinished();  // after the end command was acknowledged
  void fdcanUpgradeFailed(QString reason);
  void upgradeRunningChanged(bool running);

 private:
  struct TimingBytes {
    uint8_t fd, prescaler, data_prescaler, seg1, seg2, data_seg1, data_seg2, sjw, data_sjw;
  };
  void sendTiming(uint8_t channel, const TimingBytes& timing, bool acc);
  void runOnPool(std::function<void()> work);
  void upgrade(const QString& path);
  void failUpgrade(const QString& reason);

  bool upgrade_running_ = false;
  std::atomic<bool> stopping_{false};
  QList<QFuture<void>> work_;  // declared last: waited for first, while the members above still exist
};
