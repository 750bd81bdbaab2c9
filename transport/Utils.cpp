// Conversion helpers between raw bytes, numbers, hexadecimal and text.
#include "transport/Utils.h"

#include <QDebug>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Byte i lands in bits 8i onward, so {0x34,0x12} with a count of 2 gives 0x1234. The caller must
// supply at least count bytes, and count must be 4 or less.
uint32_t LittleEndianWord(const QByteArray& bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
  return value;
}

// Accepts ASCII hex digits only.
bool IsHexDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// Shared rule of the two QVariant conversions; `bits_name` is "uint16_t" or "uint8_t".
uint32_t QVariantToUnsigned(const QVariant& v, bool* ok, uint32_t limit, int own_type,
                            const char* bits_name) {
  auto fail = [ok] {
    if (ok != nullptr) *ok = false;
    return 0u;
  };
  // ok starts as true and is cleared only by a failure.
  if (ok != nullptr) *ok = true;
  const int type = v.typeId();
  // Strings are read as hexadecimal, so "10" gives 16. For the 8-bit limit, "FF" passes but "100"
  // (256) fails.
  if (type == QMetaType::QString) {
    bool parsed = false;
    const QString text = v.toString();
    const uint32_t value = text.toUInt(&parsed, 16);
    if (!parsed || value > limit) {
      qWarning().noquote()
          << QStringLiteral("QVariant(QString) 转换 %1 失败：字符串不是有效数字，值为").arg(bits_name)
          << text;
      return fail();
    }
    return value;
  }
  // A value already of the target type passes without a range check.
  if (type == own_type) return v.toUInt();
  if (type == QMetaType::Int) {
    const int value = v.toInt();
    if (value < 0 || static_cast<uint32_t>(value) > limit) {
      qWarning().noquote() << QStringLiteral("QVariant(int) 转换 %1 失败：数据溢出（范围 0~%2），值为")
                                  .arg(bits_name)
                                  .arg(limit)
                           << value;
      return fail();
    }
    return static_cast<uint32_t>(value);
  }
  qWarning().noquote() << QStringLiteral("不支持的 QVariant 类型转换为 %1，类型为").arg(bits_name)
                       << v.typeName();
  return fail();
}

}  // namespace

// Returns 0 unless bits is 1 to 31 and max > min. NaN and values below min are clamped to min, and
// values above max to max, then mapped linearly onto 0..2^bits-1 and truncated. For example, x = 0
// with a range of -1 to 1 and 12 bits gives 4095 × 0.5 = 2047.5, which becomes 2047.
int float_to_uint(float x, float min, float max, int bits) {
  if (bits < 1 || bits > 31 || !(max > min)) return 0;
  if (std::isnan(x) || x < min) x = min;
  x = std::min(x, max);
  const float full_scale = static_cast<float>((1u << bits) - 1);
  const float scaled = full_scale * (x - min) / (max - min);
  // For 31 bits the full scale rounds up to 2^31 in single precision, one past the largest int.
  if (scaled >= static_cast<float>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(std::max(scaled, 0.0f));
}

float uint_to_float(unsigned short x, float min, float max, int bits) {
  if (bits < 1) return min;
  // The full scale is cut to 16 bits, so any bits of 16 or more gives 65535. For example, 2047
  // with 12 bits and a range of -1 to 1 gives 2047 × 2 / 4095 - 1, about -0.00024.
  const uint16_t full_scale = static_cast<uint16_t>((1u << std::min(bits, 31)) - 1);
  if (full_scale == 0) return min;
  return static_cast<float>(x) * (max - min) / static_cast<float>(full_scale) + min;
}

double roundBankers(double x, int power) {
  const double scale = std::pow(10.0, power);
  const double scaled = x * scale;
  const double integer = std::trunc(scaled);
  const double fraction = scaled - integer;
  if (std::fabs(fraction) != 0.5) return std::round(scaled) / scale;
  if (std::fmod(integer, 2.0) == 0.0) return integer / scale;
  return (integer + (scaled > 0 ? 1.0 : -1.0)) / scale;
}

uint16_t i8tToU16t(signed char lo, signed char hi) {
  // The masks stop sign extension, so lo = -1 and hi = 0x12 give 0x12FF.
  return static_cast<uint16_t>(((hi & 0xFF) << 8) | (lo & 0xFF));
}

// 0xFFFF reinterpreted gives -1.
int16_t i8tToI16t(signed char lo, signed char hi) { return static_cast<int16_t>(i8tToU16t(lo, hi)); }

// Values use 6 significant digits, so 1500 gives "1.5K" and 1234567 gives "1.23457M".
QString valueToUnitString(unsigned int v) {
  if (v < 1000) return QString::number(v);
  if (v < 1000000) return QStringLiteral("%1K").arg(static_cast<float>(v) / 1000.0f, 0, 'g', 6);
  if (v < 1000000000) return QStringLiteral("%1M").arg(static_cast<float>(v) / 1e6f, 0, 'g', 6);
  return QStringLiteral("%1G").arg(static_cast<float>(v) / 1e9f, 0, 'g', 6);
}

QString float2strRightJustified(float x, int width) {
  return QString::number(x, 'g', 6).rightJustified(width, QLatin1Char(' '));
}

// Type codes 0 to 6 read u8, u16, u32, i8, i16, i32 and float from little-endian bytes. An unknown
// code or too few bytes gives an empty string, and extra bytes are ignored. For example,
// {0xFF,0xFF} gives 65535 as type 1 and -1 as type 4.
QString QByteArrayToType(const QByteArray& bytes, int type) {
  static constexpr int kNeeded[] = {1, 2, 4, 1, 2, 4, 4};
  if (type < 0 || type > 6 || bytes.size() < kNeeded[type]) return {};
  const uint32_t word = LittleEndianWord(bytes, kNeeded[type]);
  switch (type) {
    case 0:
    case 1:
    case 2:
      return QString::number(word);
    case 3:
      return QString::number(static_cast<int8_t>(word));
    case 4:
      return QString::number(static_cast<int16_t>(word));
    case 5:
      return QString::number(static_cast<int32_t>(word));
    default: {
      float value = 0;
      std::memcpy(&value, &word, sizeof value);
      return QString::number(value, 'g', 6);
    }
  }
}

// A size of 4 delegates to the 4-byte reversal, 2 swaps the two bytes ({0x12,0x34} gives
// {0x34,0x12}), and 1 returns the input unchanged. Any other size gives an empty array.
QByteArray QByteArraytoBigEndian(const QByteArray& a, int n) {
  switch (n) {
    case 4:
      return QByteArraytoLittleEndian(a, n);
    case 2:
      if (a.size() != 2) {
        qDebug() << "QByteArray len != 2";
        return {};
      }
      return QByteArray{a.constData() + 1, 1} + a.left(1);
    case 1:
      if (a.size() != 1) {
        qDebug() << "QByteArray len != 1";
        return {};
      }
      return a;
    default:
      return {};
  }
}

// n is ignored; exactly 4 bytes are reversed, and any other length gives an empty array.
QByteArray QByteArraytoLittleEndian(const QByteArray& a, int /*n*/) {
  if (a.size() != 4) {
    qDebug() << "QByteArray 长度必须为 4";
    return {};
  }
  QByteArray reversed = a;
  std::reverse(reversed.begin(), reversed.end());
  return reversed;
}

// Each 4-byte group becomes a float from its little-endian bit pattern. Empty input gives an empty
// list.
QList<float> ut32ToFloatVector(const QByteArray& a) {
  if (a.size() % 4 != 0) {
    qDebug() << "数据长度不是4的倍数，无法完整转换为float";
    return {};
  }
  QList<float> values;
  values.reserve(a.size() / 4);
  for (qsizetype i = 0; i < a.size(); i += 4) {
    const uint32_t word = LittleEndianWord(a.mid(i, 4), 4);
    float value = 0;
    std::memcpy(&value, &word, sizeof value);
    values.append(value);
  }
  return values;
}

const unsigned char* byteArrayToU8t(const QByteArray& a) {
  // constData() of an empty QByteArray points at a static empty buffer, never null.
  return reinterpret_cast<const unsigned char*>(a.constData());
}

// A null pointer or a non-positive length gives an empty array; otherwise the bytes are copied.
QByteArray u8tToByteArray(const unsigned char* p, int len) {
  if (p == nullptr || len <= 0) return {};
  return QByteArray(reinterpret_cast<const char*>(p), len);
}

QByteArray DataBuffertoQByteArray(const std::vector<unsigned char>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

std::vector<unsigned char> QByteArraytoDataBuffer(const QByteArray& a) {
  return std::vector<unsigned char>(a.begin(), a.end());
}

bool memsetQByteArray(QByteArray& a, int pos, int len) {
  // The sum is taken in qsizetype so pos + len cannot overflow int. For example, with a size of 8,
  // pos 6 and len 3 return false and write nothing.
  if (pos < 0 || len < 0 || static_cast<qsizetype>(pos) + len > a.size()) return false;
  std::fill(a.begin() + pos, a.begin() + pos + len, '\0');
  return true;
}

bool memcpyQByteArray(QByteArray& a, const void* src, int len) { return memcpyQByteArray(a, 0, src, len); }

bool memcpyQByteArray(QByteArray& a, int pos, const void* src, int len) {
  // A len of 0 passes and writes nothing, but src must still be non-null.
  if (src == nullptr || pos < 0 || len < 0 || static_cast<qsizetype>(pos) + len > a.size()) return false;
  if (len > 0) std::memcpy(a.data() + pos, src, static_cast<size_t>(len));
  return true;
}

int hexCharToU8t(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  return -1;
}

// Characters go through Latin-1, where Qt turns any character it cannot represent into '?'. For
// example, "Hi" gives "48 69".
QString AsciiToHex(const QString& s) { return QString::fromLatin1(s.toLatin1().toHex(' ').toUpper()); }

// Invalid tokens are skipped silently, and values above 0xFF keep only their low byte, so "41 zz
// 142" gives "AB".
QString HexToAscii(const QString& s) {
  QByteArray bytes;
  for (const QString& part : s.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    bool ok = false;
    const qulonglong value = part.toULongLong(&ok, 16);
    if (ok) bytes.append(static_cast<char>(value & 0xFF));
  }
  return QString::fromLatin1(bytes);
}

// Unlike HexToAscii, a single invalid token empties the whole result. For example, "0a 1" gives
// {0x0A,0x01}.
QByteArray hexCharsToByteArray(const QString& s) {
  QByteArray bytes;
  for (const QString& part : s.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    bool ok = false;
    const uint value = part.toUInt(&ok, 16);
    if (!ok) {
      qDebug().noquote() << QStringLiteral("Invalid hexadecimal value: %1").arg(part);
      return {};
    }
    bytes.append(static_cast<char>(value & 0xFF));
  }
  return bytes;
}

QString u8tToHEXString(const unsigned char* p, int len) {
  return QString::fromLatin1(u8tToByteArray(p, len).toHex(' ').toUpper());
}

QByteArray byteArrayToHexChars(const QByteArray& a) { return a.toHex(' '); }

// Bytes appear in host memory order, so 1.0f on a little-endian host gives "00 00 80 3F".
QString floatToAsciiHex(float v) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(&v), sizeof v).toHex(' ').toUpper());
}

// Spaces are removed, and anything other than exactly 8 hex digits gives 0. The bytes are copied
// in string order, which makes this the inverse of floatToAsciiHex on the same host.
float hexStringToFloat(QString s) {
  s.remove(QLatin1Char(' '));
  if (s.size() != 8) {
    qDebug().noquote() << QStringLiteral("转换失败：十六进制字符串长度必须为8（4字节），当前为") << s.size();
    return 0;
  }
  if (!std::all_of(s.begin(), s.end(), IsHexDigit)) return 0;
  const QByteArray bytes = QByteArray::fromHex(s.toLatin1());
  float value = 0;
  std::memcpy(&value, bytes.constData(), sizeof value);
  return value;
}

// Bytes are taken least significant first, zero bytes are dropped, and the result is left-padded
// with '0' to 2 characters. For example, 0x4241 gives "AB", 0x41 gives "0A", and 0 gives "00".
QString UIntToAscii(unsigned int v) {
  QString text;
  for (int i = 0; i < 4; ++i) {
    const char16_t code = static_cast<char16_t>((v >> (8 * i)) & 0xFF);
    if (code != 0) text.append(QChar(code));
  }
  return text.rightJustified(2, QLatin1Char('0'));
}

// Each byte becomes the character with that code point, except that 0xA6 followed by 0xB8, 0xCC or
// 0xB7 becomes Ω, μ or Ψ, and followed by any other byte becomes '?'. A 0xA6 in last position
// stays as U+00A6.
QString QByteArrayToQString(const QByteArray& a) {
  QString text;
  text.reserve(a.size());
  for (qsizetype i = 0; i < a.size(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(a[i]);
    if (byte == 0xA6 && i + 1 < a.size()) {
      switch (static_cast<uint8_t>(a[++i])) {
        case 0xB8:
          text.append(QChar(0x03A9));  // Ω
          break;
        case 0xCC:
          text.append(QChar(0x03BC));  // μ
          break;
        case 0xB7:
          text.append(QChar(0x03A8));  // Ψ
          break;
        default:
          text.append(QLatin1Char('?'));
      }
      continue;
    }
    text.append(QChar(static_cast<char16_t>(byte)));
  }
  return text;
}

QByteArray QStringToGBK(const QString& s) { return s.toUtf8(); }

QString FilterNoPrintChar(QString s) {
  // Keeps tab, newline, printable ASCII, the Greek block, CJK punctuation, CJK ideographs up to
  // U+9FA5 and fullwidth forms. Carriage return and everything else are dropped.
  auto keep = [](QChar c) {
    const char16_t u = c.unicode();
    return u == 0x09 || u == 0x0A || (u >= 0x20 && u <= 0x7E) || (u >= 0x0370 && u <= 0x03FF) ||
           (u >= 0x3000 && u <= 0x303F) || (u >= 0x4E00 && u <= 0x9FA5) || (u >= 0xFF00 && u <= 0xFFEF);
  };
  QString kept;
  kept.reserve(s.size());
  for (QChar c : s)
    if (keep(c)) kept.append(c);
  return kept;
}

QString extractNumbers(const QString& s) {
  QString kept;
  for (QChar c : s) {
    const char16_t u = c.unicode();
    // Keeps digits, including non-ASCII decimal digits, and dots. A sign is kept only at the start
    // of the result or right after a dot, so "V=-3.5V" gives "-3.5" and "a1-2" gives "12".
    if ((u >= '0' && u <= '9') || u == '.' || (u > 0x7F && c.category() == QChar::Number_DecimalDigit)) {
      kept.append(c);
    } else if ((u == '+' || u == '-') && (kept.isEmpty() || kept.endsWith(QLatin1Char('.')))) {
      kept.append(c);
    }
  }
  return kept;
}

uint16_t QVariantToU16t(const QVariant& v, bool* ok) {
  return static_cast<uint16_t>(QVariantToUnsigned(v, ok, 0xFFFF, QMetaType::UShort, "uint16_t"));
}

uint8_t QVariantToU8t(const QVariant& v, bool* ok) {
  return static_cast<uint8_t>(QVariantToUnsigned(v, ok, 0xFF, QMetaType::UChar, "uint8_t"));
}

// The two lists must be the same length. With a null parent, every name is reported as not found.
// Read-only edits are greyed out, and writable ones have their stylesheet cleared.
void setLineEditsReadOnly(const QList<QString>& names, const QList<bool>& read_only, QWidget* parent) {
  if (names.size() != read_only.size()) {
    qWarning() << "Error: lineEditNames and readOnlyList size mismatch";
    return;
  }
  for (qsizetype i = 0; i < names.size(); ++i) {
    QLineEdit* edit = parent != nullptr ? parent->findChild<QLineEdit*>(names[i]) : nullptr;
    if (edit == nullptr) {
      qWarning().noquote() << "QLineEdit not found:" << names[i];
      continue;
    }
    edit->setReadOnly(read_only[i]);
    edit->setStyleSheet(read_only[i]
                            ? QStringLiteral("QLineEdit { background-color: #f0f0f0; color: #808080; }")
                            : QString());
  }
}
