// Reads the golden vector files of the calibration mathematics (tests/tasks/cal_golden) and compares
// results with them bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace jz::core::cal_golden {

#ifndef JZ_CAL_GOLDEN_DIR
#error "JZ_CAL_GOLDEN_DIR names the folder of the golden vector files"
#endif

// One case of a golden file: every value line as raw patterns (floats and doubles as their bits).
struct GoldenCase {
  std::string name;
  std::string kind;
  std::map<std::string, std::vector<uint64_t>> values;

  // A missing key records a test failure but returns a static empty vector, so the calling test
  // keeps running and its own size checks report the rest.
  const std::vector<uint64_t>& at(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end()) {
      ADD_FAILURE() << name << ": no line " << key;
      static const std::vector<uint64_t> kNone;
      return kNone;
    }
    return it->second;
  }
  uint64_t one(const std::string& key) const {
    const auto& v = at(key);
    // Zero stands in for an absent or empty line, after at() has already recorded the failure.
    return v.empty() ? 0 : v[0];
  }
  std::vector<float> floats(const std::string& key) const {
    std::vector<float> out;
    // Only the low 32 bits of each stored pattern are used as the float's bits.
    for (uint64_t bits : at(key)) out.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    return out;
  }
  std::vector<double> doubles(const std::string& key) const {
    std::vector<double> out;
    for (uint64_t bits : at(key)) out.push_back(std::bit_cast<double>(bits));
    return out;
  }
};

inline std::vector<GoldenCase> LoadGolden(const std::string& file_name) {
  // JZ_CAL_GOLDEN_DIR is a build-time macro; the #error above stops compilation when it is not
  // defined.
  const std::string path = std::string(JZ_CAL_GOLDEN_DIR) + "/" + file_name;
  std::ifstream in(path);
  // A file that cannot be opened fails the test, and getline then reads nothing, so the function
  // returns no cases.
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::vector<GoldenCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines beginning with '#' are skipped before any field is parsed.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string type, name;
    fields >> type >> name;
    // "case <name> <kind>" starts a new case, and every later value line belongs to it until the
    // next "case".
    if (type == "case") {
      cases.push_back({name, "", {}});
      fields >> cases.back().kind;
      continue;
    }
    // "end" lines carry nothing, and value lines before the first case have no case to go into, so
    // both are dropped.
    if (type == "end" || cases.empty()) continue;
    // Only f32 and f64 lines hold hexadecimal bit patterns; every other type is read as a signed
    // decimal.
    const int base = (type == "f32" || type == "f64") ? 16 : 10;
    // operator[] creates the entry on first use, so a second line with the same name appends to
    // the first line's values rather than replacing them.
    std::vector<uint64_t>& values = cases.back().values[name];
    std::string token;
    while (fields >> token) {
      const size_t star = token.find('*');
      const std::string value = token.substr(0, star);
      // "value*count" repeats a value; for example, "5*3" inserts 5 three times, and a token
      // without '*' inserts it once.
      const uint64_t count = star == std::string::npos ? 1 : std::stoull(token.substr(star + 1));
      const uint64_t parsed = base == 16 ? std::stoull(value, nullptr, 16)
                                         : static_cast<uint64_t>(std::stoll(value, nullptr, 10));
      values.insert(values.end(), count, parsed);
    }
  }
  return cases;
}

// Bit-identical, except that any NaN matches any NaN (its payload is the processor's business).
template <typename Real>
inline bool SameBits(Real actual, Real expected) {
  // Any NaN matches any NaN regardless of its payload, whereas +0.0 and -0.0 still differ because
  // their bits differ.
  if (std::isnan(actual) && std::isnan(expected)) return true;
  return std::bit_cast<std::conditional_t<sizeof(Real) == 4, uint32_t, uint64_t>>(actual) ==
         std::bit_cast<std::conditional_t<sizeof(Real) == 4, uint32_t, uint64_t>>(expected);
}

template <typename Real, typename Container>
void ExpectSameBits(const std::string& what, const Container& actual, const std::vector<Real>& expected) {
  // A length mismatch returns from this helper at once, so the element loop never indexes past the
  // shorter container.
  ASSERT_EQ(actual.size(), expected.size()) << what;
  size_t mismatches = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (SameBits<Real>(actual[i], expected[i])) continue;
    // Every mismatch is counted, but only the first three are printed (in hexfloat, so exact bits
    // are visible), keeping a broken table from flooding the log.
    if (++mismatches <= 3)
      ADD_FAILURE() << what << "[" << i << "]: " << std::hexfloat << actual[i] << " expected " << expected[i];
  }
  EXPECT_EQ(mismatches, 0u) << what;
}

// One case of a file by name; an empty case (and a test failure) when there is none.
inline GoldenCase FindGolden(const std::string& file_name, const std::string& case_name) {
  // Each call reads and parses the whole file, then returns a copy of the first case with that
  // name.
  for (GoldenCase& c : LoadGolden(file_name))
    if (c.name == case_name) return c;
  ADD_FAILURE() << "no golden case " << case_name << " in " << file_name;
  return {};
}

}  // namespace jz::core::cal_golden
