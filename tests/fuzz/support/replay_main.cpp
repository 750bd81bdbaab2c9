// Replay driver of a fuzz target in the normal build: runs every file of the folders or files given
// on the command line, then a fixed sweep of pseudo-random inputs, through LLVMFuzzerTestOneInput.
// A crash or a sanitizer report fails the test; the same inputs reproduce it under libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr int kSweepInputs = 3000;
constexpr size_t kSweepMaxSize = 600;

int RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path root(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_regular_file(root, ec)) {
      files += RunFile(root);
      continue;
    }
    if (!std::filesystem::is_directory(root, ec)) continue;  // a target without a corpus yet
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec))
      if (entry.is_regular_file()) files += RunFile(entry.path());
  }

  // Inputs biased towards the bytes the parsers look for, so the sweep reaches past the first checks.
  std::mt19937 rng(20261214);
  const uint8_t kInteresting[] = {0x00, 0x5A, 0xAA, 0x55, 'g', 'U', 'c', 'H', 0x80, 0x43, 0x60, 0xFF};
  std::vector<uint8_t> input;
  for (int n = 0; n < kSweepInputs; ++n) {
    input.resize(rng() % kSweepMaxSize);
    for (auto& b : input)
      b = (rng() % 3 == 0) ? kInteresting[rng() % sizeof kInteresting] : static_cast<uint8_t>(rng());
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("replayed %d corpus files and %d generated inputs\n", files, kSweepInputs);
  return 0;
}
