// Frame descriptions (FrameSpec) and the extractor that cuts frames of one kind out of a byte stream,
// keeping skipped bytes (scrap) apart from bytes that may still become a frame (residual).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace jz::core {

struct FrameSpec {
  std::vector<uint8_t> header;  // empty: every candidate starts at the first buffered byte
  uint64_t min_length = 0;
  uint64_t fixed_length = 0;
  bool fixed = false;
  // Length of the frame starting at `data`, judged from `available` bytes; nullopt: cannot tell yet.
  std::function<std::optional<size_t>(const uint8_t* data, size_t available)> length;
  // Accepts a complete candidate; no callback accepts every candidate.
  std::function<bool(const uint8_t* data, size_t length)> validate;
  std::string name;
};

// No lock: its owner uses it on one thread.
class FrameExtractor {
 public:
  explicit FrameExtractor(const FrameSpec& spec);

  void Append(const uint8_t* data, size_t len);
  void Append(const std::vector<uint8_t>& bytes);

  // One extraction step: true and the frame in *out (out may be null) when a complete valid frame
  // is buffered. Bytes that cannot start a frame move to the scrap; a rejected candidate costs
  // exactly its first byte.
  bool TryNextFrame(std::vector<uint8_t>* out);
  bool TryExtractLocked(std::vector<uint8_t>* out);

  // Moves the first min(n, buffered) bytes to the end of the scrap.
  void ScrapToScrap(size_t n);
  std::vector<uint8_t> TakeScrap();
  std::vector<uint8_t> TakeResidual();
  void Clear();

  size_t buffered_size() const { return buffer_.size() - head_; }
  size_t scrap_size() const { return scrap_.size(); }
  const FrameSpec& spec() const { return spec_; }

 private:
  const uint8_t* BufferBegin() const { return buffer_.data() + head_; }
  void Consume(size_t n);  // drops n bytes from the front of the buffer

  FrameSpec spec_;
  // The residual is buffer_[head_, end): consumed bytes are skipped by advancing head_ and the
  // storage is compacted lazily, so a burst of small frames does not move the tail once per frame.
  std::vector<uint8_t> buffer_;
  size_t head_ = 0;
  std::vector<uint8_t> scrap_;
};

}  // namespace jz::core
