// Feeds a serial byte stream in uneven reads to the serial CAN adapter's stream splitter. Whatever the cuts,
// the result equals one pass over the whole stream: the same frames, every one well formed, and every other
// byte as console text, in order; nothing is lost or doubled.
#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/fuzz/support/fuzz_check.h"
#include "transport/protocolFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jz::fuzz::ByteReader reader(data, size);
  size_t chunk = reader.Byte() % 40 + 1;
  const uint8_t* stream = reader.rest();
  const size_t stream_size = reader.rest_size();

  SerialCanSplitter splitter;
  SerialCanSplit out;
  for (size_t pos = 0; pos < stream_size;) {
    const size_t n = chunk < stream_size - pos ? chunk : stream_size - pos;
    splitter.Feed(stream + pos, n, &out);
    JZ_FUZZ_CHECK(splitter.pending() < kSerialCanRxFrameSize);
    pos += n;
    chunk = chunk * 5 % 37 + 1;  // uneven reads, frames cut at many offsets
  }
  splitter.Flush(&out);
  JZ_FUZZ_CHECK(splitter.pending() == 0);
  JZ_FUZZ_CHECK(out.console.size() + out.frames.size() * kSerialCanRxFrameSize == stream_size);
  for (const auto& frame : out.frames) JZ_FUZZ_CHECK(IsSerialCanRxFrame(frame.data()));

  const QByteArray whole(reinterpret_cast<const char*>(stream), static_cast<qsizetype>(stream_size));
  QList<int> positions;
  QByteArray rest;
  isCANFrame(whole, 0, positions, rest);
  JZ_FUZZ_CHECK(static_cast<size_t>(positions.size()) == out.frames.size());
  for (qsizetype i = 0; i < positions.size(); ++i) {
    JZ_FUZZ_CHECK(std::memcmp(stream + positions[i], out.frames[i].data(), kSerialCanRxFrameSize) == 0);
  }
  JZ_FUZZ_CHECK(static_cast<size_t>(rest.size()) == out.console.size());
  JZ_FUZZ_CHECK(out.console.empty() ||
                std::memcmp(rest.constData(), out.console.data(), out.console.size()) == 0);
  return 0;
}
