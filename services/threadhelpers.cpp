// Small thread classes: the emergency-stack pool job, the crashing thread, the periodic job thread.
#include "services/threadhelpers.h"

#include "platform/thread_services.h"
#include "services/log.h"

// The job and the optional stack-guarantee function are moved in, so the runnable owns its own
// copies of both.
EmergencyStackRunnable::EmergencyStackRunnable(std::function<void()> job, StackGuarantee guarantee)
    : m_job(std::move(job)), m_guarantee(std::move(guarantee)) {
  // With no function given, the platform's GuaranteeThreadStack is used, so run() can always call
  // m_guarantee; a function the caller passes replaces it.
  if (!m_guarantee)
    m_guarantee = [](unsigned long bytes) { return jz::platform::GuaranteeThreadStack(bytes); };
}

void EmergencyStackRunnable::run() {
  const QString thread_id = QString::number(Logger::currentThreadId(), 16);
  // When the reservation is refused, the job is not run at all, and the platform's last error code
  // is logged.
  if (!m_guarantee(kStackBytes)) {
    Logger::error(QStringLiteral("线程池线程紧急栈预留失败，错误码: %1，线程ID: 0x%2")
                      .arg(jz::platform::LastErrorCode())
                      .arg(thread_id),
                  "EmergencyStackRunnable::run");
    return;
  }
  Logger::info(QStringLiteral("线程池线程紧急栈预留成功，大小: %1 KB，线程ID: 0x%2")
                   .arg(kStackBytes / 1024)
                   .arg(thread_id),
               "EmergencyStackRunnable::run");
  // An empty job is skipped, so a runnable built without one only reserves the stack and logs.
  if (m_job) m_job();
}

namespace {
volatile int* g_invalid_address = nullptr;  // volatile: the compiler must really perform the faulting write
}  // namespace

void CrashThread::run() {
  Logger::info("子线程启动，准备触发非法内存访问", "CrashThread::run");
  *g_invalid_address = 0;
}

CustomThread::CustomThread(const QString& text, int period_ms, std::function<void()> job, QObject* parent)
    : QThread(parent), m_text(text), m_period(period_ms), m_job(std::move(job)) {}

void CustomThread::run() {
  // run() sets the flag itself, so a stop() called before start() has no effect.
  m_running.store(true);
  while (m_running.load()) {
    if (m_job) m_job();
    // Sleeping in ten slices lets stop() take effect within about a tenth of the period. For
    // example, 1000 ms becomes ten 100 ms sleeps with a flag check before each one. The slice uses
    // integer division, so a period under 10 ms gives zero-length sleeps. A stop() during the job
    // lets the job finish, then returns at the first check.
    for (int slice = 0; slice < 10; ++slice) {
      if (!m_running.load()) return;
      QThread::msleep(static_cast<unsigned long>(m_period / 10));
    }
  }
}
