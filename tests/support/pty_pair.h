// PtyPair: a pseudo-terminal pair for serial port tests. The code under test opens slavePath() through the
// real QSerialPort; the test plays the device on the master end. Closing the master is an unplug.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstddef>

namespace jz::test {

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool valid() const { return master_ >= 0; }
  QString slavePath() const { return slave_path_; }
  int masterFd() const { return master_; }
  int slaveFd() const { return slave_; }  // our own descriptor of the slave, for reading its line settings

  // Writes every byte to the master end (the device sends them); false on a write error.
  bool writeMaster(const QByteArray& bytes);
  // Reads what the code under test wrote until `count` bytes came or the timeout passed.
  QByteArray readMaster(size_t count, std::chrono::milliseconds timeout);
  // Reads whatever arrives until nothing more comes for `quiet`.
  QByteArray drainMaster(std::chrono::milliseconds quiet);
  // The device goes away: the port under test sees a read error.
  void closeMaster();

 private:
  int master_ = -1;
  int slave_ = -1;
  QString slave_path_;
};

}  // namespace jz::test
