// Pseudo-terminal pair for serial port tests.
#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace jz::test {

// On failure both descriptors stay -1, valid() is false and slavePath() is empty.
PtyPair::PtyPair() {
  char name[256] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  // Raw on both ends: no echo, no line editing, every byte value passes unchanged.
  termios attributes{};
  if (tcgetattr(slave_, &attributes) == 0) {
    cfmakeraw(&attributes);
    tcsetattr(slave_, TCSANOW, &attributes);
  }
  if (tcgetattr(master_, &attributes) == 0) {
    cfmakeraw(&attributes);
    tcsetattr(master_, TCSANOW, &attributes);
  }
  // openpty fills `name` with the slave device path, which the code under test opens.
  slave_path_ = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair() {
  closeMaster();
  // The master is closed by closeMaster, which a test may already have called; its -1 guard makes
  // the second call a no-op.
  if (slave_ >= 0) ::close(slave_);
}

bool PtyPair::writeMaster(const QByteArray& bytes) {
  const char* data = bytes.constData();
  size_t left = static_cast<size_t>(bytes.size());
  while (left > 0) {
    const ssize_t written = ::write(master_, data, left);
    if (written < 0) {
      // Interrupted or would-block writes are retried at once; a partial write resumes where it
      // stopped, e.g. 10 bytes with 4 written continue from data+4 with 6 left.
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

QByteArray PtyPair::readMaster(size_t count, std::chrono::milliseconds timeout) {
  QByteArray out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  // Each read takes up to 4096 bytes, so the result can exceed `count`; it is shorter only when
  // the deadline passes first.
  while (static_cast<size_t>(out.size()) < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd descriptor{master_, POLLIN, 0};
    // A poll timeout or error goes back to the top, where the remaining time is recomputed and the
    // deadline ends the loop.
    if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = ::read(master_, buffer, sizeof(buffer));
    if (got > 0) out.append(buffer, got);
  }
  return out;
}

QByteArray PtyPair::drainMaster(std::chrono::milliseconds quiet) {
  QByteArray out;
  char buffer[4096];
  for (;;) {
    pollfd descriptor{master_, POLLIN, 0};
    // `quiet` is the gap allowed before each read, so a steady stream keeps the drain going and it
    // returns only after a full silent interval or a read failure.
    if (::poll(&descriptor, 1, static_cast<int>(quiet.count())) <= 0) break;
    const ssize_t got = ::read(master_, buffer, sizeof(buffer));
    if (got <= 0) break;
    out.append(buffer, got);
  }
  return out;
}

void PtyPair::closeMaster() {
  if (master_ >= 0) ::close(master_);
  // Set to -1 so the destructor and repeated calls do not close the descriptor twice.
  master_ = -1;
}

}  // namespace jz::test
