// Shared helpers of the CANopen dictionary tests: debug-output capture, the test data and artifact folders.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "canopen/EDSParser.h"
#include "canopen/indexInfo.h"
#include "canopen/subIndexInfo.h"

namespace jz::test {

// Collects every Qt message written while it lives (the parser and the database write their reasons to
// the debug output).
class DebugOutputCapture {
 public:
  DebugOutputCapture() {
    previous_ = qInstallMessageHandler(&Capture);
    Lines().clear();
  }
  ~DebugOutputCapture() { qInstallMessageHandler(previous_); }
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  QStringList lines() const { return Lines(); }
  bool contains(const QString& text) const {
    for (const QString& line : Lines())
      if (line.contains(text)) return true;
    return false;
  }

 private:
  static QStringList& Lines() {
    static QStringList lines;
    return lines;
  }
  static void Capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    Lines().append(message);
  }

  QtMessageHandler previous_ = nullptr;
};

// The parsed object of `index`, or null; the parsed sub-indexes of `index`, in file order.
inline const IndexInfo* FindObject(const EDSParser& parser, int index) {
  for (const IndexInfo& info : parser.indexInfoList)
    if (info.index_num == index) return &info;
  return nullptr;
}

inline QList<SubIndexInfo> SubsOf(const EDSParser& parser, int index) {
  QList<SubIndexInfo> subs;
  for (const SubIndexInfo& info : parser.subIndexInfoList)
    if (info.index_num == index) subs.append(info);
  return subs;
}

inline IndexInfo Object(int index, const QString& name = QString(), int sub_number = 0) {
  IndexInfo info;
  info.index_num = index;
  info.parameter_name = name;
  info.sub_number = sub_number;
  return info;
}

inline SubIndexInfo Sub(int index, int sub_index = 0) {
  SubIndexInfo info;
  info.index_num = index;
  info.sub_index_num = sub_index;
  return info;
}

// build/artifacts: screenshots a developer looks at; not kept in git.
inline QString ArtifactsFolder() {
  QString folder = qEnvironmentVariable("JZ_ARTIFACTS_DIR");
  if (folder.isEmpty()) folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts");
  QDir().mkpath(folder);
  return QDir(folder).absolutePath();
}

}  // namespace jz::test
