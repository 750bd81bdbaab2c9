// Cuts a byte stream, fed in chunks, with each UART reply description, the v0 description and (where the
// transport library is built) the sequence calibration description "seq_cal".
// Every byte ends up in exactly one of frames, scrap and residual, and every frame is valid.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/frame_extractor.h"
#include "engine/task_protocols.h"
#include "engine/v0_proto.h"
#include "tests/fuzz/support/fuzz_check.h"
#if JZ_FUZZ_SEQ_CAL
#include "transport/sequence_cal_frames.h"
#endif

namespace {

using namespace jz::core;

// The selector is reduced to 0..12; 11 falls to v0, and so does 12 when seq_cal is not built,
// since that case falls through to default. For example, selector 25 gives 12.
FrameSpec SpecFor(uint8_t selector) {
  switch (selector % 13) {
    case 0:
      return proto::MakeReadParamSpec();
    case 1:
      return proto::MakeWriteParamSpec();
    case 2:
      return proto::MakeReadVersionSpec();
    case 3:
      return proto::MakePreCalculateSpec();
    case 4:
      return proto::MakeCalStreamSpec();
    case 5:
      return proto::MakeCalJudgeSpec();
    case 6:
      return proto::MakeCalOutStreamSpec(true);
    case 7:
      return proto::MakeCalOutStreamSpec(false);
    case 8:
      return proto::MakeCalCompMotorSpec();
    case 9:
      return proto::MakeCalAckSpec('d');
    case 10:
      return proto::MakeCalAckSpec('M');
    case 12:
#if JZ_FUZZ_SEQ_CAL
      return seqcal::SeqCalFrameSpec();
#endif
    default:
      return proto::MakeV0FrameSpec();
  }
}

// Checks every frame must pass for its spec; validate is optional and run only when set.
void CheckFrame(const FrameSpec& spec, const std::vector<uint8_t>& frame) {
  JZ_FUZZ_CHECK(frame.size() >= spec.min_length);
  if (spec.fixed) JZ_FUZZ_CHECK(frame.size() == spec.fixed_length);
  JZ_FUZZ_CHECK(frame.size() >= spec.header.size());
  for (size_t i = 0; i < spec.header.size(); ++i) JZ_FUZZ_CHECK(frame[i] == spec.header[i]);
  if (spec.validate) JZ_FUZZ_CHECK(spec.validate(frame.data(), frame.size()));
#if JZ_FUZZ_SEQ_CAL
  if (spec.name == "seq_cal") {
    // A lawful length for its type and a valid CRC-16/X-25.
    const size_t n = frame[seqcal::kLengthAt];
    JZ_FUZZ_CHECK(n <= seqcal::kMaxPayload && frame.size() == n + seqcal::kOverhead);
    JZ_FUZZ_CHECK(seqcal::PayloadLawful(frame[seqcal::kMsgTypeAt], n, frame.data() + seqcal::kHeaderSize));
    JZ_FUZZ_CHECK(seqcal::CrcMatches(frame.data()));
  }
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jz::fuzz::ByteReader reader(data, size);
  const FrameSpec spec = SpecFor(reader.Byte());
  const size_t chunk_seed = reader.Byte();
  const uint8_t* stream = reader.rest();
  const size_t stream_size = reader.rest_size();

  FrameExtractor extractor(spec);
  size_t framed = 0;
  size_t pos = 0;
  // The first chunk is 1 to 64 bytes; the last one is clipped to what is left.
  size_t chunk = chunk_seed % 64 + 1;
  std::vector<uint8_t> frame;
  while (pos < stream_size) {
    const size_t n = chunk < stream_size - pos ? chunk : stream_size - pos;
    extractor.Append(stream + pos, n);
    pos += n;
    // The sequence stays within 1 to 67, e.g. 10, then 4, 29, 3.
    chunk = chunk * 7 % 67 + 1;  // uneven chunk sizes
    // Frames are drained after every append, so each is checked as soon as it is complete.
    while (extractor.TryNextFrame(&frame)) {
      CheckFrame(spec, frame);
      framed += frame.size();
    }
  }
  const std::vector<uint8_t> scrap = extractor.TakeScrap();
  const std::vector<uint8_t> residual = extractor.TakeResidual();
  // The bytes framed, scrapped and left over must add up to the stream exactly: none lost, none
  // counted twice.
  JZ_FUZZ_CHECK(framed + scrap.size() + residual.size() == stream_size);

  // Read-param replies left as residual are cut from the end and must then parse.
  if (spec.name == "read_param_reply") {
    std::vector<uint8_t> reply;
    if (proto::CutReadParamReplyAtEnd(residual, &reply)) {
      EscInf record;
      JZ_FUZZ_CHECK(proto::ParseReadParamReply(reply.data(), reply.size(), &record));
    }
  }
  return 0;
}
