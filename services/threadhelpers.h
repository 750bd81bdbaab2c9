// Small thread classes: a thread-pool job that first reserves an emergency stack, a thread that crashes on
// purpose (for the crash handlers), a periodic job thread, and the watchdog's signal declaration.
#pragma once

#include <QObject>
#include <QRunnable>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class EmergencyStackRunnable : public QRunnable {
 public:
  // Asks the platform for `bytes` of emergency stack; true when granted. The platform's call by default.
  using StackGuarantee = std::function<bool(unsigned long bytes)>;

  explicit EmergencyStackRunnable(std::function<void()> job, StackGuarantee guarantee = {});
  void run() override;

  static constexpr unsigned long kStackBytes = 64 * 1024;

 private:
  std::function<void()> m_job;
  StackGuarantee m_guarantee;
};

class CrashThread : public QThread {
 public:
  using QThread::QThread;

 protected:
  void run() override;
};

// Calls its job, then sleeps its period in ten slices, until stop() (or the running flag) is cleared.
class CustomThread : public QThread {
 public:
  CustomThread(const QString& text, int period_ms, std::function<void()> job, QObject* parent = nullptr);
  void stop() { m_running.store(false); }
  bool isRunningFlagSet() const { return m_running.load(); }

 protected:
  void run() override;

 private:
  QString m_text;
  int m_period;
  std::function<void()> m_job;
  std::atomic<bool> m_running{false};
};

struct TaskContext;

class Watchdog : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void timeout(TaskContext* task);

 private:
  void* m_unused = nullptr;
};
