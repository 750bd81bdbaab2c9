// The plot's CSV export: curves merged on their stored x with one monotonic cursor per curve.
#include "plot/curve_csv.h"

#include <QIODevice>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// Flush threshold: EndLine hands the buffer to the device once it holds at least this many bytes,
// so a long export goes out in blocks of roughly 64 KiB instead of one write per line or one write
// at the end.
constexpr qsizetype kChunkBytes = 64 * 1024;

// Same text as QString::number(value, 'f', 6), without a QString per number.
void AppendFixed6(QByteArray& out, double value) {
  // Non-finite values get fixed words before formatting, and a negative infinity keeps its sign.
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  if (value == 0) value = 0.0;  // Qt writes -0.0 as 0.000000
  char buffer[400];             // the longest double in fixed notation has 309 integer digits
  // Fixed notation with exactly six decimals: 1.5 becomes 1.500000 and -2 becomes -2.000000. The
  // buffer holds a sign, 309 digits, a point and 6 decimals, so result.ptr marks the end of the
  // text.
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
  out.append(buffer, result.ptr - buffer);
}

// Callers append to one shared buffer through buffer(). Text reaches the device only at a line end
// past the threshold or on an explicit Flush, and the text of a failed write is kept for error().
class ChunkWriter {
 public:
  // The extra 1024 bytes leave room for the line that crosses the threshold before EndLine
  // flushes.
  explicit ChunkWriter(QIODevice& device) : device_(device) { buffer_.reserve(kChunkBytes + 1024); }
  QByteArray& buffer() { return buffer_; }
  bool EndLine() {
    buffer_ += '\n';
    return buffer_.size() >= kChunkBytes ? Flush() : true;
  }
  bool Flush() {
    if (buffer_.isEmpty()) return true;
    const qint64 written = device_.write(buffer_);
    // A short write counts as a failure, and the buffer is then not cleared.
    if (written != buffer_.size()) {
      error_ = device_.errorString();
      // Replaces an empty or generic device message so the caller always gets some text.
      if (error_.isEmpty() || error_ == QLatin1String("Unknown error"))
        error_ = QStringLiteral("write failed");
      return false;
    }
    buffer_.clear();
    return true;
  }
  QString error() const { return error_; }

 private:
  QIODevice& device_;
  QByteArray buffer_;
  QString error_;
};

}  // namespace

QString WithCsvExtension(const QString& fileName) {
  // The match ignores case, so "data.CSV" comes back unchanged while "data" becomes "data.csv".
  if (fileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) return fileName;
  return fileName + QLatin1String(".csv");
}

bool WriteCurvesCsv(QIODevice& device, const QList<CurveSnapshot>& curves, QString* error) {
  ChunkWriter writer(device);
  // Copies the writer's error only when the caller passed a pointer, and always yields false so
  // each failing step can simply return fail().
  auto fail = [&] {
    if (error) *error = writer.error();
    return false;
  };

  QByteArray& out = writer.buffer();
  // The header gets a trailing comma; with no curves it is just "x,".
  out += "x,";
  for (const CurveSnapshot& curve : curves) {
    out += curve.name.toUtf8();
    out += ',';
  }
  if (!writer.EndLine()) return fail();

  // Every x of every curve is sorted and deduplicated, so an x shared by several curves gives one
  // row; with no points only the header is written.
  std::vector<double> rows;
  for (const CurveSnapshot& curve : curves)
    for (const QPointF& p : curve.points) rows.push_back(p.x());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

  // One column per curve; a cursor walks each curve once over the ascending rows.
  std::vector<std::vector<std::optional<double>>> columns(curves.size());
  for (qsizetype c = 0; c < curves.size(); ++c) {
    const QList<QPointF>& points = curves[c].points;
    auto& column = columns[c];
    column.resize(rows.size());
    if (points.isEmpty()) continue;
    qsizetype cursor = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      while (cursor + 1 < points.size() && points[cursor + 1].x() < rows[r] + 1e-9) ++cursor;
      // A cell is filled only when the cursor's point lies within 1e-6 of the row's x; otherwise
      // it stays std::nullopt and is written as an empty field.
      if (std::abs(points[cursor].x() - rows[r]) < 1e-6) column[r] = points[cursor].y();
    }
  }

  for (size_t r = 0; r < rows.size(); ++r) {
    AppendFixed6(out, rows[r]);
    for (const auto& column : columns) {
      out += ',';
      if (column[r]) AppendFixed6(out, *column[r]);
    }
    if (!writer.EndLine()) return fail();
  }
  // Writes the remainder that never reached the chunk size.
  if (!writer.Flush()) return fail();
  return true;
}
