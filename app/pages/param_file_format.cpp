// The parameter file's text, both ways.
#include "app/pages/param_file_format.h"

#include <QMetaProperty>
#include <QStringList>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/control_payload.h"

namespace param_file {

namespace {

constexpr char kVersionName[] = "ParamVer";
constexpr char kGref2Property[] = "GREF2";
constexpr char kGref2FileName[] = "Deta";  // the name earlier tools gave GREF2 in their files
constexpr int kFloatDigits = 9;           // enough for any float to read back exactly
constexpr qsizetype kLongestFloatText = 64;  // longer text is no float that Write gives or a person types

// Unsigned fields that take less than 32 bits on the page, and their largest value.
struct FieldLimit {
  const char* name;
  uint32_t max;
};
constexpr FieldLimit kFieldLimits[] = {
    {"MST_ID", 0xFF},  // the page's id boxes and the drive's id frame hold one byte
    {"ESC_ID", 0xFF},
    {"cmode", control_mode::kModeCount},  // 0: no mode (the page keeps its selection); 1..7 the modes
};

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The version of a "ParamVer: N" line (spaces around the name and the colon allowed); 0 when N is no
// integer, so that such a file never matches a page. False for any other line.
bool VersionOf(const QString& line, int* version) {
  const QStringList parts = line.trimmed().split(QLatin1Char(':'), Qt::KeepEmptyParts);
  if (parts.size() != 2 || parts[0].trimmed() != QLatin1String(kVersionName)) return false;
  bool ok = false;
  const int value = parts[1].trimmed().toInt(&ok);
  *version = ok ? value : 0;
  return true;
}

bool IsDecimalDigits(const QString& text) {
  for (QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return !text.isEmpty();
}

uint32_t LargestValueOf(const char* name) {
  for (const FieldLimit& limit : kFieldLimits)
    if (std::strcmp(limit.name, name) == 0) return limit.max;
  return std::numeric_limits<uint32_t>::max();
}

// The bits of the value of `property` that `text` stands for, or nothing when the field cannot take it.
std::optional<uint32_t> ParseField(const QString& text, const QMetaProperty& property) {
  if (property.metaType().id() == QMetaType::Float) {
    float value = 0;
    return ParseFloat(text, &value) ? std::optional<uint32_t>(std::bit_cast<uint32_t>(value)) : std::nullopt;
  }
  if (!IsDecimalDigits(text)) return std::nullopt;  // no sign: a negative count or id is a broken file
  bool ok = false;
  const qulonglong value = text.toULongLong(&ok, 10);
  if (!ok || value > LargestValueOf(property.name())) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Sets field `field` (property order) of `record` to `bits` as they are: a property write would compare the
// values first and skip -0 over +0.
void SetFieldBits(ESC_INF& record, int field, uint32_t bits) {
  jz::core::EscInf words;
  EscInfFromEscInf(record, words);
  words.words[kEscInfWordOfField[static_cast<size_t>(field)]] = bits;
  record = EscInfRecordOf(words);
}

}  // namespace

bool ParseFloat(const QString& text, float* value) {
  if (text.isEmpty() || text.size() > kLongestFloatText) return false;
  char buffer[kLongestFloatText];
  qsizetype length = 0;
  for (QChar c : text) {
    if (c.unicode() > 0x7F) return false;
    buffer[length++] = static_cast<char>(c.unicode());
  }
  std::string_view digits(buffer, static_cast<size_t>(length));
  // A plus sign, as a person may write it; from_chars takes only a minus.
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') return false;
  }
  float parsed = 0;
  // from_chars rounds the decimal to the nearest float in one step (no detour through double) and reports
  // text beyond the float range, or so small that it rounds to 0, as out of range.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

QString FloatText(float value) {
  if (!std::isfinite(value)) return QString::number(static_cast<double>(value));  // "inf", "-inf", "nan"
  if (value == 0.0f) return std::signbit(value) ? QStringLiteral("-0") : QStringLiteral("0");  // Qt drops the sign
  // The shortest digits that read back; fewer digits never do, so the search starts there. Printed in Qt's
  // form of that many digits, which in a few cases near a power of two reads back only with one more.
  char shortest[32];
  const auto printed =
      std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
  int digits = 0;
  for (const char* c = shortest; c != printed.ptr && *c != 'e'; ++c)
    if (*c >= '0' && *c <= '9') ++digits;
  for (; digits < kFloatDigits; ++digits) {
    const QString text = QString::number(static_cast<double>(value), 'g', digits);
    float back = 0;
    if (ParseFloat(text, &back) && SameBits(back, value)) return text;
  }
  return QString::number(static_cast<double>(value), 'g', kFloatDigits);
}

QString Write(const ESC_INF& record, int version) {
  QString text = QLatin1String(kVersionName) + QLatin1String(": ") + QString::number(version) + QLatin1Char('\n');
  const QMetaObject& meta = ESC_INF::staticMetaObject;
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
    const QMetaProperty property = meta.property(i);
    const QLatin1String name(property.name());
    const QVariant value = property.readOnGadget(&record);
    text += (name == QLatin1String(kGref2Property) ? QLatin1String(kGref2FileName) : name) + QLatin1String(": ") +
            (property.metaType().id() == QMetaType::Float ? FloatText(value.value<float>()) : value.toString()) +
            QLatin1Char('\n');
  }
  return text;
}

ReadResult Read(const QString& text, const ESC_INF& base, int pageVersion) {
  ReadResult result;
  result.record = base;
  QString body = text;
  if (body.startsWith(QChar(0xFEFF))) body.remove(0, 1);  // a byte-order mark of an editor
  QStringList lines = body.split(QLatin1Char('\n'));
  for (QString& line : lines)
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);

  if (!VersionOf(lines.first(), &result.fileVersion)) {
    result.status = ReadResult::Status::kNoVersionLine;
    return result;
  }
  if (result.fileVersion != pageVersion) {
    result.status = ReadResult::Status::kVersionMismatch;
    return result;
  }

  const QMetaObject& meta = ESC_INF::staticMetaObject;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QStringList parts = lines[i].split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() != 2) continue;
    QString name = parts[0];  // as written: a name with spaces around it is no field
    QString value = parts[1];
    value.removeIf([](QChar c) { return c.isSpace(); });
    if (name == QLatin1String(kGref2FileName)) name = QLatin1String(kGref2Property);
    if (value.isEmpty()) continue;
    const int index = meta.indexOfProperty(name.toUtf8().constData());
    if (index < 0) continue;
    const std::optional<uint32_t> bits = ParseField(value, meta.property(index));
    if (!bits) {
      result.status = ReadResult::Status::kBadLine;
      result.lineNumber = static_cast<int>(i) + 1;
      result.lineText = lines[i];
      result.record = base;
      result.fieldsRead.reset();
      return result;
    }
    const int field = index - meta.propertyOffset();
    SetFieldBits(result.record, field, *bits);
    result.fieldsRead.set(static_cast<size_t>(field));
  }
  return result;
}

void ApplyFields(const ReadResult& read, ESC_INF& record) {
  if (read.status != ReadResult::Status::kOk) return;
  jz::core::EscInf from;
  EscInfFromEscInf(read.record, from);
  jz::core::EscInf to;
  EscInfFromEscInf(record, to);
  for (size_t field = 0; field < read.fieldsRead.size(); ++field)
    if (read.fieldsRead.test(field))
      to.words[kEscInfWordOfField[field]] = from.words[kEscInfWordOfField[field]];
  record = EscInfRecordOf(to);
}

}  // namespace param_file
