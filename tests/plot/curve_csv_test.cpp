// The plot's CSV export: the format byte for byte, hidden and trimmed curves, number formatting, a
// device that fails mid-write and a file that cannot be written completely.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <limits>

#include "plot/curve_csv.h"
#include "tests/plot/plot_fixture.h"

using namespace plot_test;

namespace {

// A NaN sample is skipped yet still uses up its sample number, so that curve has no point at that
// x and its CSV cell stays empty.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Writes the plot's CSV into an in-memory buffer and returns the bytes even on failure, so the
// caller's comparison still runs. EXPECT is used rather than ASSERT because ASSERT cannot return
// from a function that returns a value. The streamed error text names the reason for a failure.
QByteArray Export(ConcurrentQueuePlot& plot) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QString error;
  EXPECT_TRUE(plot.exportCsv(buffer, &error)) << error.toStdString();
  return buffer.data();
}

// Accepts the first limit bytes, then fails every write.
class FailingDevice : public QIODevice {
 public:
  // Opens itself write-only so writers can use it at once. limit_ is a byte count: 100 * 1024
  // allows at most 102400 bytes.
  explicit FailingDevice(qint64 limit) : limit_(limit) { open(QIODevice::WriteOnly); }
  QByteArray written;

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  // Refuses the whole chunk that would cross the limit, so written holds only whole accepted
  // chunks and never exceeds limit_.
  qint64 writeData(const char* data, qint64 size) override {
    if (written.size() + size > limit_) {
      // The CSV writer must pass this exact text back through its error out-parameter.
      setErrorString(QStringLiteral("No space left on device"));
      return -1;
    }
    written.append(data, size);
    return size;
  }

 private:
  qint64 limit_;
};

}  // namespace

// The suffix test ignores case and looks only at the last suffix: "wave.csv.txt" gains ".csv", and
// "wavecsv" has no dot before csv, so it gains one too.
TEST(CurveCsv, AppendsTheExtensionOnlyWhenMissing) {
  const std::pair<const char*, const char*> cases[] = {
      {"/tmp/wave", "/tmp/wave.csv"},       {"/tmp/wave.CSV", "/tmp/wave.CSV"},
      {"/tmp/wave.Csv", "/tmp/wave.Csv"},   {"/tmp/wave.csv.txt", "/tmp/wave.csv.txt.csv"},
      {"/tmp/wavecsv", "/tmp/wavecsv.csv"},
  };
  for (const auto& [chosen, used] : cases) EXPECT_EQ(WithCsvExtension(chosen), QString(used)) << chosen;
}

// A curve's samples are numbered 0, 1, … as x. A's 1 and 2 sit at x 0 and 1, and B's NaN leaves x
// 0 empty. The header ends each name with a comma, while a row has exactly one cell per curve, so
// a row ends in a comma only when its last cell is empty.
TEST(CurveCsv, WritesTheDocumentedExampleByteForByte) {
  auto plot = MakePlot();
  plot->addCurve("A", Qt::red, 1.5, Lines);
  plot->addCurve("B", Qt::blue, 1.5, Lines);
  plot->enqueueData({1, 2}, "A");
  plot->enqueueData({kNaN, 5}, "B");
  EXPECT_EQ(Export(*plot), QByteArray("x,A,B,\n0.000000,1.000000,\n1.000000,2.000000,5.000000\n"));
}

TEST(CurveCsv, ExportsHiddenCurvesAndTheStoredXOfTrimmedOnes) {
  auto plot = MakePlot();
  plot->addCurve("A", Qt::red, 1.5, Lines);
  plot->addCurve("h", Qt::blue, 1.5, Lines);
  plot->enqueueData({1, 2, 3, 4, 5}, "A");
  plot->enqueueData({9}, "h");
  plot->curves["h"]->visible = false;
  // A keeps its last three points under the stored x values 2, 3 and 4, not renumbered ones. The
  // hidden curve h still exports its point at x 0, which makes a row where A's cell is empty.
  plot->setVisiblePoints(3);
  EXPECT_EQ(Export(*plot), QByteArray("x,A,h,\n0.000000,,9.000000\n2.000000,3.000000,\n3.000000,4.000000,\n"
                                      "4.000000,5.000000,\n"));
}

TEST(CurveCsv, PlotWithoutCurvesWritesOnlyTheHeader) {
  auto plot = MakePlot();
  EXPECT_EQ(Export(*plot), QByteArray("x,\n"));
}

// Each value must print exactly as Qt's fixed six-decimal form. The list covers negative zero,
// magnitudes that vanish at six decimals and the largest float magnitude.
TEST(CurveCsv, NumbersMatchQtFixedSixDecimals) {
  const double values[] = {
      0.0, -0.0, 1.0 / 3, -2.5e-7, 5e-7, 123456789.123456789, -3.4028234663852886e38, 1e-300, 0.0000005};
  for (double v : values) {
    SCOPED_TRACE(v);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    // One curve "c" with the single point (0, v), so the only row is "0.000000," followed by the
    // formatted value.
    ASSERT_TRUE(WriteCurvesCsv(buffer, {{"c", {{0, v}}}}, &error));
    EXPECT_EQ(buffer.data(), "x,c,\n0.000000," + QString::number(v, 'f', 6).toUtf8() + "\n");
  }
}

// Rows come out in ascending x. b's point at x 3 has no partner in a, so it gets its own row with
// a's cell empty.
TEST(CurveCsv, MergesCurvesWithinTheTolerances) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QString error;
  ASSERT_TRUE(WriteCurvesCsv(buffer, {{"a", {{1, 10}, {2, 20}}}, {"b", {{1 + 1e-7, 5}, {3, 7}}}}, &error));
  // 1 and 1 + 1e-7 are two rows; each takes the value of the point within 1e-6 of it.
  EXPECT_EQ(buffer.data(), QByteArray("x,a,b,\n1.000000,10.000000,5.000000\n1.000000,10.000000,5.000000\n"
                                      "2.000000,20.000000,\n3.000000,,7.000000\n"));
}

TEST(CurveCsv, ReportsADeviceThatFailsMidWrite) {
  // Each curve has 20000 rows, far beyond the 102400 bytes the device accepts, so the write fails
  // partway through.
  QList<CurveSnapshot> curves{{"A", {}}, {"B", {}}};
  for (int i = 0; i < 20000; ++i) {
    curves[0].points.append({double(i), i * 0.25});
    curves[1].points.append({double(i), -i * 0.5});
  }
  FailingDevice device(100 * 1024);
  QString error;
  EXPECT_FALSE(WriteCurvesCsv(device, curves, &error));
  EXPECT_EQ(error, "No space left on device");
  // Some chunks were accepted before the refusal, so this checks a failure that came mid-write
  // rather than at the start.
  EXPECT_GT(device.written.size(), 0);
}

// Mended: a write error after the file was opened is reported and leaves no partial file; an earlier
// file of the same name keeps its content.
TEST(CurveCsv, FailedFileWriteKeepsTheOldFileAndLeavesNoPartOfTheNewOne) {
  auto plot = MakePlot();
  plot->addCurve("A", Qt::red, 1.5, Lines);
  // Ramp(20000) gives values 0 to 19999. At well over 64 KiB of CSV, the save must cross the
  // file-size limit set below.
  plot->enqueueData(Ramp(20000), "A");
  DrainAll(*plot);
  QTemporaryDir dir;
  const QString path = dir.filePath("wave.csv");
  {
    // The earlier file's content, "old\n", must survive the failed save.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old\n");
  }
  // A real write error: the process may not grow a file past 64 KiB.
  std::signal(SIGXFSZ, SIG_IGN);
  // SIGXFSZ is ignored first, because its default action ends the process. With it ignored,
  // growing past RLIMIT_FSIZE makes the write call fail instead. Only the soft limit is lowered,
  // so it can be restored.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  QString error;
  const bool saved_ok = plot->saveCsvFile(path, &error);
  // The limit is restored straight after the save, before any assertion can leave the test early
  // with the process still limited.
  setrlimit(RLIMIT_FSIZE, &saved);

  EXPECT_FALSE(saved_ok);
  EXPECT_TRUE(error.startsWith("写入文件失败：")) << error.toStdString();
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), QByteArray("old\n"));
  // No other regular file is left in the directory beside the kept one.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"wave.csv"});

  // Without the limit, the same path saves completely and replaces "old\n".
  ASSERT_TRUE(plot->saveCsvFile(path, &error)) << error.toStdString();
  QFile fresh(path);
  ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
  EXPECT_TRUE(fresh.readAll().startsWith("x,A,\n0.000000,0.000000\n"));
}

TEST(CurveCsv, FileThatCannotBeOpenedIsReported) {
  auto plot = MakePlot();
  QTemporaryDir dir;
  QString error;
  // The folders do not exist in the new temporary directory, so opening fails before anything is
  // written. The error carries the open-failure prefix, which differs from the write-failure one.
  EXPECT_FALSE(plot->saveCsvFile(dir.filePath("missing/folder/wave.csv"), &error));
  EXPECT_TRUE(error.startsWith("无法打开文件：")) << error.toStdString();
}
