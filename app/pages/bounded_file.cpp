// Reading a small file whole, refused above its bound.
#include "app/pages/bounded_file.h"

#include <QFile>
#include <algorithm>

namespace bounded_file {

Contents Read(const QString& path, qint64 maxBytes) {
  Contents contents;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    contents.error = file.errorString();
    return contents;
  }
  // The size a regular file reports is refused at once; a stream or a file that grows while it is read is
  // stopped one byte past the bound.
  if (file.size() > maxBytes) {
    contents.status = Contents::Status::kTooLarge;
    contents.size = file.size();
    return contents;
  }
  // A pipe may hand its bytes over in pieces: read until the end or one byte past the bound.
  while (contents.bytes.size() <= maxBytes) {
    const QByteArray piece = file.read(maxBytes + 1 - contents.bytes.size());
    if (piece.isEmpty()) break;
    contents.bytes += piece;
  }
  if (contents.bytes.size() > maxBytes) {
    contents.status = Contents::Status::kTooLarge;
    contents.size = std::max(file.size(), static_cast<qint64>(contents.bytes.size()));
    contents.bytes.clear();
    return contents;
  }
  if (file.error() != QFileDevice::NoError) {
    contents.error = file.errorString();
    contents.bytes.clear();
    return contents;
  }
  contents.status = Contents::Status::kRead;
  contents.size = contents.bytes.size();
  return contents;
}

}  // namespace bounded_file
