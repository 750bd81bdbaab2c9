// The environment of a test program that runs Qt: the offscreen platform unless one is set (test
// discovery starts the binary without the tests' environment), and a private runtime folder, which
// silences Qt's warning about a missing or shared one. Call before the QApplication exists.
#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

inline void PrepareQtTestEnvironment(const QTemporaryDir& runtime_dir) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime_dir.isValid()) {
    QFile::setPermissions(runtime_dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime_dir.path().toLocal8Bit());
  }
}
