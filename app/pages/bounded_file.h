// A small file read whole with a bound on its size: a file picked by mistake (a log, an image, a stream such
// as /dev/zero) is refused once it passes the bound, before it can hold memory or time. Any thread; the
// window's loaders call it on the thread pool.
#pragma once

#include <QByteArray>
#include <QString>

namespace bounded_file {

struct Contents {
  enum class Status {
    kRead,        // `bytes` holds the whole file
    kCannotOpen,  // `error` says why
    kTooLarge,    // `size` is the file's size (for a stream, the bytes read: one more than the bound)
  };
  Status status = Status::kCannotOpen;
  QByteArray bytes;
  qint64 size = 0;
  QString error;
};

// Reads at most `maxBytes` + 1 bytes of the file at `path`, as they are (no line-end conversion).
Contents Read(const QString& path, qint64 maxBytes);

}  // namespace bounded_file
