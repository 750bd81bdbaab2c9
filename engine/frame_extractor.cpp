// Frame extraction with resynchronisation: bytes before a header go to the scrap at once, a rejected
// candidate costs exactly one byte, bytes that may still start a frame stay buffered.
#include "engine/frame_extractor.h"

#include <algorithm>
#include <cstring>

namespace jz::core {

namespace {
constexpr size_t kVariableReserve = 64;
// Compact the buffer once the consumed front is at least this large and at least half of it.
constexpr size_t kCompactThreshold = 4096;
}  // namespace

FrameExtractor::FrameExtractor(const FrameSpec& spec) : spec_(spec) {
  const size_t reserve = spec_.fixed ? static_cast<size_t>(spec_.fixed_length) : kVariableReserve;
  if (reserve > 0) buffer_.reserve(reserve);
}

void FrameExtractor::Append(const uint8_t* data, size_t len) {
  if (data == nullptr || len == 0) return;
  if (head_ > 0 && head_ == buffer_.size()) {
    buffer_.clear();
    head_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + len);
}

void FrameExtractor::Append(const std::vector<uint8_t>& bytes) { Append(bytes.data(), bytes.size()); }

void FrameExtractor::Consume(size_t n) {
  head_ += n;
  if (head_ == buffer_.size()) {
    buffer_.clear();
    head_ = 0;
  } else if (head_ >= kCompactThreshold && head_ * 2 >= buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

void FrameExtractor::ScrapToScrap(size_t n) {
  n = std::min(n, buffered_size());
  if (n == 0) return;
  scrap_.insert(scrap_.end(), BufferBegin(), BufferBegin() + n);
  Consume(n);
}

bool FrameExtractor::TryNextFrame(std::vector<uint8_t>* out) { return TryExtractLocked(out); }

bool FrameExtractor::TryExtractLocked(std::vector<uint8_t>* out) {
  const size_t header_len = spec_.header.size();
  for (;;) {
    const size_t available = buffered_size();
    if (available == 0) return false;

    if (header_len > 0) {
      const uint8_t* begin = BufferBegin();
      const uint8_t* end = begin + available;
      const uint8_t* found = header_len == 1
                                 ? std::find(begin, end, spec_.header[0])
                                 : std::search(begin, end, spec_.header.begin(), spec_.header.end());
      if (found == end) {
        // The last H-1 bytes may be the start of a header still arriving.
        ScrapToScrap(available - std::min(available, header_len - 1));
        return false;
      }
      ScrapToScrap(static_cast<size_t>(found - begin));
    }

    const size_t candidate = buffered_size();
    size_t length = 0;
    if (spec_.fixed) {
      length = static_cast<size_t>(spec_.fixed_length);
    } else {
      if (!spec_.length) return false;
      const std::optional<size_t> told = spec_.length(BufferBegin(), candidate);
      if (!told) return false;
      length = *told;
    }
    // A length shorter than the header (or zero) cannot be a frame; accepting it would hand out the
    // same empty frame forever.
    if (length < spec_.min_length || length == 0 || length < header_len) {
      ScrapToScrap(1);
      continue;
    }
    if (candidate < length) return false;
    if (spec_.validate && !spec_.validate(BufferBegin(), length)) {
      ScrapToScrap(1);
      continue;
    }
    if (out) out->assign(BufferBegin(), BufferBegin() + length);
    Consume(length);
    return true;
  }
}

std::vector<uint8_t> FrameExtractor::TakeScrap() {
  std::vector<uint8_t> taken = std::move(scrap_);
  scrap_.clear();
  return taken;
}

std::vector<uint8_t> FrameExtractor::TakeResidual() {
  if (head_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  std::vector<uint8_t> taken = std::move(buffer_);
  buffer_.clear();
  return taken;
}

void FrameExtractor::Clear() {
  buffer_.clear();
  head_ = 0;
  scrap_.clear();
}

}  // namespace jz::core
