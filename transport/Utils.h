// Conversion helpers between raw bytes, numbers, hexadecimal and text: motor command value
// packing, typed display of raw bytes, byte-order swaps, hex and ASCII views, the drive's console
// text, hexadecimal input of identifiers and data. Stateless; none of them throws.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <vector>

class QWidget;

// Numbers and bit fields.
int float_to_uint(float x, float min, float max, int bits);
float uint_to_float(unsigned short x, float min, float max, int bits);
double roundBankers(double x, int power);
uint16_t i8tToU16t(signed char lo, signed char hi);
int16_t i8tToI16t(signed char lo, signed char hi);
QString valueToUnitString(unsigned int v);
QString float2strRightJustified(float x, int width);

// Typed display of little-endian raw bytes: 0 u8, 1 u16, 2 u32, 3 i8, 4 i16, 5 i32, 6 float.
// Too few bytes or an unknown type give an empty string.
QString QByteArrayToType(const QByteArray& bytes, int type);

// Byte order and raw buffers.
QByteArray QByteArraytoBigEndian(const QByteArray& a, int n);
QByteArray QByteArraytoLittleEndian(const QByteArray& a, int n);
QList<float> ut32ToFloatVector(const QByteArray& a);
// Never null, also for an empty array.
const unsigned char* byteArrayToU8t(const QByteArray& a);
QByteArray u8tToByteArray(const unsigned char* p, int len);
QByteArray DataBuffertoQByteArray(const std::vector<unsigned char>& v);
std::vector<unsigned char> QByteArraytoDataBuffer(const QByteArray& a);
bool memsetQByteArray(QByteArray& a, int pos, int len);
bool memcpyQByteArray(QByteArray& a, const void* src, int len);
bool memcpyQByteArray(QByteArray& a, int pos, const void* src, int len);

// Hexadecimal and text.
int hexCharToU8t(QChar c);
QString AsciiToHex(const QString& s);
QString HexToAscii(const QString& s);
QByteArray hexCharsToByteArray(const QString& s);
QString u8tToHEXString(const unsigned char* p, int len);
QByteArray byteArrayToHexChars(const QByteArray& a);
QString floatToAsciiHex(float v);
float hexStringToFloat(QString s);
QString UIntToAscii(unsigned int v);
// The drive's console text: Latin-1, with 0xA6 xx two-byte codes for a few Greek letters.
QString QByteArrayToQString(const QByteArray& a);
QByteArray QStringToGBK(const QString& s);
QString FilterNoPrintChar(QString s);
QString extractNumbers(const QString& s);

// Identifiers and bytes typed by the user: strings are hexadecimal. `ok` may be null.
uint16_t QVariantToU16t(const QVariant& v, bool* ok);
uint8_t QVariantToU8t(const QVariant& v, bool* ok);

void setLineEditsReadOnly(const QList<QString>& names, const QList<bool>& read_only, QWidget* parent);
