// CANFrameModel: the read-only table of received and sent CAN / CAN-FD frames that the CAN analyzer shows,
// nine columns over a bounded list of CANFrameData rows, with the display texts of every field.
// GUI thread only: the CAN page appends a batch per 100 ms pull and clears it on the user's request.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QMetaType>
#include <QString>
#include <cstdint>
#include <deque>

// Frame format byte of a CAN packet.
enum CANProtocolType : uint8_t { kClassicCan = 0, kCanFd = 1, kCanFdBitRateSwitch = 2 };

// One row of the frame table: a fixed 104-byte record, copied in and never shared.
struct CANFrameData {
  static constexpr int kMaxDataBytes = 64;
  static constexpr int kTimestampBytes = 16;

  uint64_t seq = 0;                      // running row number given by the CAN page (a week's capture)
  char timestamp[kTimestampBytes] = {};  // Latin-1 "hh:mm:ss.zzz"; NUL-terminated unless all 16 are used
  uint8_t isDataFrame = 0;               // nonzero: data frame, zero: remote frame
  uint8_t extended = 0;                  // nonzero: 29-bit identifier
  uint8_t protoType = 0;                 // CANProtocolType
  uint8_t status = 0;                    // read through the status table chosen by statusTableFlag
  uint8_t len = 0;                       // data length as the packet gave it (at most 64 are stored)
  uint8_t data[kMaxDataBytes] = {};
  uint32_t id = 0;
  bool statusTableFlag = false;  // true: USB CAN / CAN-FD adapter codes, false: serial CAN adapter codes
};
static_assert(sizeof(CANFrameData) == 104, "the frame record is a fixed 104-byte row");

Q_DECLARE_METATYPE(CANFrameData)

// Registers "CANFrameData" and "QList<CANFrameData>" for queued signals; safe to call more than once.
void RegisterCanFrameMetaTypes();

class CANFrameModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumnCount = 9;
  enum Column {
    kSeqColumn = 0,
    kTimestampColumn = 1,
    kTypeColumn = 2,
    kFormatColumn = 3,
    kCanTypeColumn = 4,
    kIdColumn = 5,
    kStatusColumn = 6,
    kLengthColumn = 7,
    kDataColumn = 8
  };
  // A saturated bus fills this in well under a minute; older rows leave in one block per batch.
  static constexpr int kDefaultMaxRows = 100000;

  explicit CANFrameModel(QObject* parent = nullptr, int max_rows = kDefaultMaxRows);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The status text of a frame; the protocol type does not change it.
  static QString statusDisplay(uint8_t status, bool statusTableFlag, uint8_t protoType);
  // The display text of one cell (column 0 as text); an empty text for a column outside 0 to 8.
  static QString displayText(const CANFrameData& frame, int column);
  // "0X7FF": the identifier as the ID column, its filter and its filter list show it.
  static QString idText(uint32_t id);

  // Appends a batch (one insertion), then drops the oldest rows beyond the cap (one removal).
  void appendFrames(const QList<CANFrameData>& frames);
  void clearFrames();

  // The row as stored; `row` must be below rowCount().
  const CANFrameData& frameAt(int row) const { return rows_[static_cast<size_t>(row)]; }
  int maxRows() const { return max_rows_; }

 private:
  const int max_rows_;
  std::deque<CANFrameData> rows_;  // arrival order; the oldest rows leave from the front
};
