// The parameter file's text, both ways.
#include "app/pages/param_file_format.h"

#include <QMetaProperty>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace param_file {

namespace {

constexpr char kVersionName[] = "ParamVer";
constexpr char kGref2Property[] = "GREF2";
constexpr char kGref2FileName[] = "Deta";  // the name earlier tools gave GREF2 in their files
constexpr int kFloatDigits = 9;           // enough for any float to read back exactly

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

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

// The value for a property of `type`, or an invalid variant when the text is no value of that type.
QVariant ParseValue(const QString& text, int type) {
  bool ok = false;
  if (type == QMetaType::Float) {
    const float value = text.toFloat(&ok);  // C locale: '.' and exponents, as written
    return ok ? QVariant::fromValue(value) : QVariant();
  }
  if (!IsDecimalDigits(text)) return {};  // no sign: a negative count or id is a broken file
  const qulonglong value = text.toULongLong(&ok, 10);
  if (!ok || value > std::numeric_limits<uint32_t>::max()) return {};
  return QVariant::fromValue(static_cast<uint32_t>(value));
}

}  // namespace

QString FloatText(float value) {
  if (!std::isfinite(value)) return QString::number(static_cast<double>(value));
  if (value == 0.0f) return std::signbit(value) ? QStringLiteral("-0") : QStringLiteral("0");  // Qt drops the sign
  for (int digits = 1; digits < kFloatDigits; ++digits) {
    const QString text = QString::number(static_cast<double>(value), 'g', digits);
    if (SameBits(text.toFloat(), value)) return text;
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
    const QMetaProperty property = meta.property(index);
    const QVariant parsed = ParseValue(value, property.metaType().id());
    if (!parsed.isValid()) {
      result.status = ReadResult::Status::kBadLine;
      result.lineNumber = static_cast<int>(i) + 1;
      result.lineText = lines[i];
      result.record = base;
      return result;
    }
    property.writeOnGadget(&result.record, parsed);
  }
  return result;
}

}  // namespace param_file
