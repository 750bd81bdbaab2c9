// The older channel task manager.
#include "engine/taskmanager.h"

#include <QCoreApplication>
#include <QThread>

#include "services/statestore.h"

TaskManager* TaskManager::instance() {
  static TaskManager manager;
  return &manager;
}

void TaskManager::registerTask(const TaskDef& definition) { m_definitions.insert(definition.id, definition); }

QString TaskManager::displayName(const QString& id) const {
  const auto it = m_definitions.constFind(id);
  // An unknown id is shown as the id itself. A translated name is used only when both source and
  // context are set.
  if (it == m_definitions.constEnd()) return id;
  if (it->nameSource != nullptr && it->nameContext != nullptr) {
    return QCoreApplication::translate(it->nameContext, it->nameSource);
  }
  return it->name;
}

QString TaskManager::buildRejectionMessage(const QString& id, const QString& blocker_id,
                                           const TaskDef&) const {
  // The text names both the refused task and its blocker by display name.
  return QCoreApplication::translate("TaskManager", "无法启动 %1：%2 正在运行，请先停止后再试。")
      .arg(displayName(id), displayName(blocker_id));
}

bool TaskManager::reject(const QString& id, const QString& blocker_id) {
  emit taskRejected(buildRejectionMessage(id, blocker_id, m_definitions.value(blocker_id)));
  return false;
}

// Checks run in order: already running, device locked, new locking task while anything runs,
// channel conflicts, then exclusivity of non-concurrent tasks. The first failure emits
// taskRejected and returns false.
bool TaskManager::startTask(const QString& id) {
  const auto found = m_definitions.constFind(id);
  if (found == m_definitions.constEnd()) return false;
  const TaskDef task = *found;

  if (m_running.contains(id)) {
    emit taskRejected(
        QCoreApplication::translate("TaskManager", "%1 已在运行中，请等待完成。").arg(displayName(id)));
    return false;
  }
  if (m_deviceLocked) {
    QString blocker;
    for (const QString& running : m_running) {
      if (m_definitions.value(running).locksDevice) {
        blocker = running;
        break;
      }
    }
    return reject(id, blocker);
  }
  if (task.locksDevice && !m_running.isEmpty()) {
    QString blocker;
    for (const QString& running : m_running) {
      if (m_definitions.contains(running)) {
        blocker = running;
        break;
      }
    }
    return reject(id, blocker);
  }
  // A claimed channel refuses the start unless both tasks are concurrent. Owners without a
  // definition are ignored.
  for (const Channel channel : task.channels) {
    const auto owner = m_channelOwners.constFind(channel);
    if (owner == m_channelOwners.constEnd()) continue;
    const auto owner_definition = m_definitions.constFind(*owner);
    if (owner_definition == m_definitions.constEnd()) continue;
    if (!task.concurrent || !owner_definition->concurrent) return reject(id, *owner);
  }
  // A non-concurrent task also refuses to start next to any non-concurrent owner of a channel it
  // does not use.
  if (!task.concurrent) {
    for (auto owner = m_channelOwners.constBegin(); owner != m_channelOwners.constEnd(); ++owner) {
      if (task.channels.contains(owner.key())) continue;
      const auto owner_definition = m_definitions.constFind(owner.value());
      if (owner_definition != m_definitions.constEnd() && !owner_definition->concurrent) {
        return reject(id, owner.value());
      }
    }
  }

  m_running.insert(id);
  // On a shared channel the latest concurrent starter becomes the owner. stopTask removes a
  // channel only if this id still owns it.
  for (const Channel channel : task.channels) m_channelOwners.insert(channel, id);
  if (task.locksDevice) m_deviceLocked = true;
  // Published before startAction runs.
  StateStore::instance()->set<QString>("task.current", id);
  if (task.startAction) task.startAction();
  emit taskStarted(id);
  return true;
}

void TaskManager::stopTask(const QString& id) {
  if (QThread::currentThread() != thread()) {
    // The transport hub's watchdog stops tasks from its own thread; the tables belong to this one.
    QMetaObject::invokeMethod(
        this, [this, id] { stopTask(id); }, Qt::QueuedConnection);
    return;
  }
  const auto found = m_definitions.constFind(id);
  if (found == m_definitions.constEnd() || !m_running.contains(id)) return;
  const TaskDef task = *found;
  for (const Channel channel : task.channels) {
    if (m_channelOwners.value(channel) == id) m_channelOwners.remove(channel);
  }
  if (task.locksDevice) m_deviceLocked = false;
  m_running.remove(id);
  // After removal, the current task becomes the first remaining id in set order, or empty.
  publishCurrentTask();
  if (task.stopAction) task.stopAction();
  emit taskStopped(id);
}

void TaskManager::publishCurrentTask() const {
  const QString current = m_running.isEmpty() ? QString() : *m_running.constBegin();
  StateStore::instance()->set<QString>("task.current", current);
}

bool TaskManager::isRunning(const QString& id) const { return m_running.contains(id); }

bool TaskManager::isChannelBusy(Channel channel) const { return m_channelOwners.contains(channel); }

bool TaskManager::isDeviceLocked() const { return m_deviceLocked; }

QString TaskManager::currentTaskName(Channel channel) const {
  const auto owner = m_channelOwners.constFind(channel);
  if (owner == m_channelOwners.constEnd()) return {};
  const auto definition = m_definitions.constFind(*owner);
  // The untranslated name is returned, or the owner id when it has no definition.
  return definition == m_definitions.constEnd() ? *owner : definition->name;
}
