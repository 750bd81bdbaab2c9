// The older channel task manager: admits named user tasks by the device channels they occupy, a device lock
// and whether they may run beside others, and writes the running task into the state store's "task.current".
// Belongs to the GUI thread; stopTask called from another thread is carried over to it.
#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class TaskManager : public QObject {
  Q_OBJECT

 public:
  enum Channel : qint32 {
    UartChannel = 0,
    CanChannel = 1,
    UsbAdapterChannel = 2,
    FirmwareChannel = 3,
  };

  struct TaskDef {
    QString id;
    QString name;
    const char* nameSource = nullptr;
    const char* nameContext = nullptr;
    QSet<Channel> channels;
    bool spareFlag = true;
    bool locksDevice = false;
    bool concurrent = false;
    std::function<void()> startAction;
    std::function<void()> stopAction;
  };

  static TaskManager* instance();

  void registerTask(const TaskDef& definition);
  bool startTask(const QString& id);
  void stopTask(const QString& id);
  bool isRunning(const QString& id) const;
  bool isChannelBusy(Channel channel) const;
  bool isDeviceLocked() const;
  QString currentTaskName(Channel channel) const;
  QString displayName(const QString& id) const;
  QString buildRejectionMessage(const QString& id, const QString& blocker_id, const TaskDef& blocker) const;

 signals:
  void taskStarted(const QString& id);
  void taskStopped(const QString& id);
  void taskRejected(const QString& message);

 private:
  TaskManager() = default;
  bool reject(const QString& id, const QString& blocker_id);
  void publishCurrentTask() const;

  QHash<QString, TaskDef> m_definitions;
  QSet<QString> m_running;
  QHash<Channel, QString> m_channelOwners;
  bool m_deviceLocked = false;
};
