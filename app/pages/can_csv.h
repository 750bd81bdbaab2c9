// The CAN frame table as a CSV file and back: the writer of the export (quoted fields, the chosen columns,
// through a save file), the reader of the import (one USB adapter receive record per good line, a reason per
// bad line) and the replayer that feeds the records to the window's receive path in batches.
// WriteFile and ReadFile touch no widget and may run on any thread; the replayer lives on the GUI thread.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "tools/canframemodel.h"
#include "transport/fdcan_protocol_format.h"

namespace can_csv {

// ---- export ----

// "text" with every double quote inside doubled.
QString Field(const QString& text);

struct ExportRequest {
  QString fileName;
  QStringList titles;   // of the chosen columns, in column order
  QList<int> columns;   // ascending
  std::vector<CANFrameData> rows;  // in arrival order
};

struct ExportResult {
  bool opened = false;
  bool written = false;  // every line written and the file committed
  QString error;         // why not
};

// Writes the title line and one line per row in the system's 8-bit encoding; a failed write or commit
// leaves no file (and an existing file as it was).
ExportResult WriteFile(const ExportRequest& request);

// ---- import ----

struct BadLine {
  int line = 0;  // 1 is the title line
  QString reason;
};

struct ImportFile {
  bool opened = false;
  QString error;
  std::vector<fdcan_protocol::usb_rx_frame_t> records;  // the good lines, in file order
  QList<BadLine> badLines;
};

// Splits one line into its fields: a field in double quotes may hold commas and doubled quotes; every
// field is trimmed.
QStringList SplitFields(const QString& line);

// The received-frame record of one line of nine or more fields; empty with the reason otherwise.
std::optional<fdcan_protocol::usb_rx_frame_t> ParseLine(const QString& line, QString* reason);

// Reads the whole file: the first line holds the titles; empty lines are skipped.
ImportFile ReadFile(const QString& path);

// The bad lines for the user: the first `shown` by number and reason, then how many more.
QString BadLinesText(const QList<BadLine>& lines, int shown = 10);

// ---- replay ----

// Hands records to the receive path on the GUI thread in batches that leave the display queue room, so that
// nothing is dropped before the table's next pull takes it; files queue behind each other.
class Replayer : public QObject {
 public:
  using Insert = std::function<void(const fdcan_protocol::usb_rx_frame_t&)>;
  static constexpr size_t kBatch = 4096;
  static constexpr int kWaitMs = 10;  // the display queue is half full: the next pull empties it

  Replayer(QObject* parent, Insert insert);
  // `done` runs after the last record of this file went to the receive path.
  void enqueue(std::vector<fdcan_protocol::usb_rx_frame_t> records, std::function<void()> done);
  size_t pending() const;

 private:
  struct Job {
    std::vector<fdcan_protocol::usb_rx_frame_t> records;
    size_t next = 0;
    std::function<void()> done;
  };
  void step();

  Insert insert_;
  std::deque<Job> jobs_;
  QTimer timer_;
};

}  // namespace can_csv

class CanCsvReplayer : public can_csv::Replayer {
 public:
  using can_csv::Replayer::Replayer;
};
