// The parameter record's conversions to and from the engine's words, and its date-code text.
#include "app/pages/param_record.h"

#include <cstddef>
#include <cstring>

// The conversions copy the fields as one block: 39 four-byte fields in word order, nothing else.
static_assert(sizeof(ESC_INF) == kEscInfFieldCount * sizeof(uint32_t));
static_assert(offsetof(ESC_INF, sub_ver) == 36 * sizeof(uint32_t));
static_assert(offsetof(ESC_INF, KP_MAX) == 37 * sizeof(uint32_t));
static_assert(kEscInfWordOfField[37] == 39 && kEscInfWordOfField[38] == 40);

namespace {

constexpr size_t kLeadingFields = 37;  // fields 0-36 sit on words 0-36

}  // namespace

void RegisterEscInfMetaType() { qRegisterMetaType<ESC_INF>("ESC_INF"); }

void EscInfFromEscInf(const ESC_INF& record, jz::core::EscInf& words) {
  std::memcpy(words.words.data(), &record, kLeadingFields * sizeof(uint32_t));
  std::memcpy(&words.words[39], &record.KP_MAX, sizeof(uint32_t));
  std::memcpy(&words.words[40], &record.KD_MAX, sizeof(uint32_t));
}

ESC_INF EscInfRecordOf(const jz::core::EscInf& words) {
  ESC_INF record;
  std::memcpy(&record, words.words.data(), kLeadingFields * sizeof(uint32_t));
  std::memcpy(&record.KP_MAX, &words.words[39], sizeof(uint32_t));
  std::memcpy(&record.KD_MAX, &words.words[40], sizeof(uint32_t));
  return record;
}

uint32_t DateCode(const QDate& date) {
  return (static_cast<uint32_t>(date.year() % 1000) & 0x7Fu) | static_cast<uint32_t>(date.month()) << 7 |
         static_cast<uint32_t>(date.day()) << 11;
}

QString DateCodeText(uint32_t code) {
  const uint32_t year = (code & 0x7Fu) + 2000;
  const uint32_t month = (code >> 7) & 0x0Fu;
  const uint32_t day = (code >> 11) & 0x1Fu;
  return QStringLiteral("%1-%2-%3")
      .arg(year, 4, 10, QLatin1Char('0'))
      .arg(month, 2, 10, QLatin1Char('0'))
      .arg(day, 2, 10, QLatin1Char('0'));
}
