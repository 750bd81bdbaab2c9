// A named pipe's writer on a thread of its own, for tests of loaders that must not wait for a file on the GUI
// thread: it opens the pipe once a reader has, and writes its bytes (then closes) only when the test says
// send() — or after a bound, so that a loader that waited on the GUI thread is released and its test fails
// on wrote() rather than hanging.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

class LatePipeWriter {
 public:
  static constexpr std::chrono::seconds kBound{20};

  LatePipeWriter(const QString& path, QByteArray bytes)
      : thread_([this, name = QFile::encodeName(path), bytes = std::move(bytes)] { Run(name, bytes); }) {}
  ~LatePipeWriter() {
    send();
    thread_.join();
  }
  LatePipeWriter(const LatePipeWriter&) = delete;
  LatePipeWriter& operator=(const LatePipeWriter&) = delete;

  void send() { send_ = true; }
  bool wrote() const { return wrote_; }

 private:
  void Run(const QByteArray& name, const QByteArray& bytes) {
    const auto bound = std::chrono::steady_clock::now() + kBound;
    int fd = -1;
    // Without a reader a non-blocking open fails (ENXIO): try until the loader has opened its end.
    while (fd < 0 && std::chrono::steady_clock::now() < bound) {
      fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    while (!send_ && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (qsizetype at = 0; at < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += n;
    }
    wrote_ = true;
    ::close(fd);
  }

  std::atomic<bool> send_{false};
  std::atomic<bool> wrote_{false};
  std::thread thread_;  // last: started once the flags exist
};
