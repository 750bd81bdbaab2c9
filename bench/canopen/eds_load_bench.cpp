// Loading an object dictionary as the CANopen page does on its GUI thread: parse, import into the SQLite
// file on disk, build the tree. Three sizes: the largest test EDS (a DS301 profile, 33 + 160 records),
// the drive's own EDS (36 + 214) and a generated file ten times the drive's.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include "canopen/EDSParser.h"
#include "canopen/ui/edsTreeModel.h"

namespace {

enum Source { kLargestTestEds = 0, kHeronEds = 1, kGeneratedTenTimes = 2 };

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void AppendSection(QByteArray& out, const QString& header, const QString& name, const QString& object_type,
                   const QString& data_type, const QString& access, const QString& default_value,
                   const QString& pdo_mapping) {
  out += QStringLiteral(
             "[%1]\r\nParameterName=%2\r\nObjectType=%3\r\nDataType=%4\r\nAccessType=%5\r\n"
             "DefaultValue=%6\r\nPDOMapping=%7\r\n\r\n")
             .arg(header, name, object_type, data_type, access, default_value, pdo_mapping)
             .toUtf8();
}

// Ten copies of the drive's dictionary, each moved to its own index range (offsets 0x1100 apart).
QByteArray GenerateTenTimesHeron() {
  EDSParser heron;
  heron.parseData(ReadFile(QStringLiteral(":/source/JZ-Heron_V1.0.eds")));
  QByteArray out;
  for (int copy = 0; copy < 10; ++copy) {
    const int offset = copy * 0x1100;
    for (const IndexInfo& object : heron.indexInfoList) {
      const QString index = QString::number(object.index_num + offset, 16).toUpper();
      AppendSection(out, index, object.parameter_name, object.object_type, QStringLiteral("0x0007"),
                    object.access_type, object.default_value, object.pdo_mapping);
      if (object.sub_number > 0)
        out += QStringLiteral("SubNumber=%1\r\n\r\n").arg(object.sub_number).toUtf8();
      for (const SubIndexInfo& sub : heron.subIndexInfoList) {
        if (sub.index_num != object.index_num) continue;
        AppendSection(out, QStringLiteral("%1sub%2").arg(index).arg(sub.sub_index_num, 0, 16),
                      sub.parameter_name, sub.object_type, QStringLiteral("0x0007"), sub.access_type,
                      sub.default_value, sub.pdo_mapping);
      }
    }
  }
  return out;
}

const QByteArray& Content(int source) {
#ifdef JZ_SHARED_EDS_DIR
  static const QByteArray largest =
      ReadFile(qEnvironmentVariable("JZ_EDS_TESTDATA", QStringLiteral(JZ_SHARED_EDS_DIR)) +
               QStringLiteral("/canopennode_example_DS301_profile.eds"));
#else
  static const QByteArray largest;  // the public files are not beside this tree: the case is skipped
#endif
  static const QByteArray heron = ReadFile(QStringLiteral(":/source/JZ-Heron_V1.0.eds"));
  static const QByteArray generated = GenerateTenTimesHeron();
  return source == kLargestTestEds ? largest : source == kHeronEds ? heron : generated;
}

bool Prepare(benchmark::State& state, EDSParser& parser) {
  if (!parser.parseData(Content(static_cast<int>(state.range(0))))) {
    state.SkipWithError("EDS not found or refused");
    return false;
  }
  state.counters["records"] =
      static_cast<double>(parser.indexInfoList.size() + parser.subIndexInfoList.size());
  return true;
}

void BM_EdsParse(benchmark::State& state) {
  EDSParser parser;
  if (!Prepare(state, parser)) return;
  const QByteArray& content = Content(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(parser.parseData(content));
}

// One transaction per import into a file on disk, as the page does; SQLite syncs the file at each commit.
void BM_EdsImportToDisk(benchmark::State& state) {
  EDSParser parser;
  if (!Prepare(state, parser)) return;
  QTemporaryDir dir;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(dir.filePath(QStringLiteral("bench.db")));
    if (!db.open()) {
      state.SkipWithError("cannot open the database");
    } else {
      for (auto _ : state) benchmark::DoNotOptimize(parser.importToDatabase(db));
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("bench"));
}

void BM_EdsBuildTree(benchmark::State& state) {
  EDSParser parser;
  if (!Prepare(state, parser)) return;
  EDSTreeModel model;
  for (auto _ : state) {
    model.initialize(parser.indexInfoList, parser.subIndexInfoList);
    benchmark::DoNotOptimize(model.rowCount());
  }
}

BENCHMARK(BM_EdsParse)
    ->Arg(kLargestTestEds)
    ->Arg(kHeronEds)
    ->Arg(kGeneratedTenTimes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdsImportToDisk)
    ->Arg(kLargestTestEds)
    ->Arg(kHeronEds)
    ->Arg(kGeneratedTenTimes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdsBuildTree)
    ->Arg(kLargestTestEds)
    ->Arg(kHeronEds)
    ->Arg(kGeneratedTenTimes)
    ->Unit(benchmark::kMillisecond);

}  // namespace
