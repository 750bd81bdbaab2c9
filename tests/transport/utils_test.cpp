// Conversion helpers between raw bytes, numbers, hexadecimal and text.
#include "transport/Utils.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QStringList>
#include <QWidget>
#include <cmath>
#include <functional>

namespace {

// Lets byte arrays in the tests be written as hexadecimal text.
QByteArray Hex(const char* text) { return QByteArray::fromHex(text); }

// Collects what the helpers write to the application's message output while it lives.
class MessageCapture {
 public:
  // The line list is cleared before the handler is installed, so each capture starts empty. The
  // list is a function-local static because a plain function-pointer handler cannot reach instance
  // state.
  MessageCapture() {
    Lines().clear();
    previous_ = qInstallMessageHandler(&Collect);
  }
  // Restores the handler that was in place before, so output after this scope is no longer
  // collected.
  ~MessageCapture() { qInstallMessageHandler(previous_); }
  static QStringList& Lines() {
    static QStringList lines;
    return lines;
  }

 private:
  // Message type and context are ignored, so only the text is compared.
  static void Collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    Lines().append(message);
  }
  QtMessageHandler previous_ = nullptr;
};

TEST(Utils, FloatPacking) {
  // Here 0 is the midpoint of [-12.5, 12.5], and 16 bits span 0 to 65535, so the expected value is
  // 32767. Inputs outside the range clamp to 0 or to the top code, which is 4095 for 12 bits.
  EXPECT_EQ(float_to_uint(0.0f, -12.5f, 12.5f, 16), 32767);
  EXPECT_EQ(float_to_uint(-100.0f, -12.5f, 12.5f, 16), 0);
  EXPECT_EQ(float_to_uint(100.0f, -12.5f, 12.5f, 16), 65535);
  EXPECT_EQ(float_to_uint(100.0f, -12.5f, 12.5f, 12), 4095);
  EXPECT_EQ(float_to_uint(NAN, -1.0f, 1.0f, 8), 0) << "NaN packs as the minimum";
  EXPECT_EQ(float_to_uint(1.0f, 1.0f, 1.0f, 8), 0) << "an empty range packs as 0";
  EXPECT_EQ(float_to_uint(1.0f, 0.0f, 1.0f, 31), 2147483647) << "the widest field saturates, not overflows";
  // Unpacking 32767 gives 32767/65535*25 - 12.5, about -0.00019, so the round trip of 0 is only
  // near zero.
  EXPECT_NEAR(uint_to_float(32767, -12.5f, 12.5f, 16), -0.0002f, 0.0001f);
  EXPECT_FLOAT_EQ(uint_to_float(65535, -12.5f, 12.5f, 16), 12.5f);
  // A zero-bit field is expected to unpack as the range minimum.
  EXPECT_FLOAT_EQ(uint_to_float(5, -1.0f, 1.0f, 0), -1.0f);
}

TEST(Utils, RoundBankers) {
  struct Case {
    double x;
    int power;
    double expected;
  };
  // Exact halves go to the even neighbour (2.5 gives 2, 3.5 gives 4, -2.5 gives -2). Power 1
  // rounds at the first decimal, so 1.25 gives 1.2. Values that are not halves round normally.
  for (const Case c : {Case{2.5, 0, 2}, Case{3.5, 0, 4}, Case{-2.5, 0, -2}, Case{-3.5, 0, -4},
                       Case{1.25, 1, 1.2}, Case{2.6, 0, 3}, Case{-2.4, 0, -2}}) {
    EXPECT_DOUBLE_EQ(roundBankers(c.x, c.power), c.expected) << c.x;
  }
}

TEST(Utils, SmallNumbers) {
  // The second byte is the high one: 0x80 with 0x01 gives 0x0180, which is 384, and 0x00 with 0xFF
  // gives 0xFF00, which is -256 when signed.
  EXPECT_EQ(i8tToU16t(static_cast<signed char>(0x80), 0x01), 0x0180);
  EXPECT_EQ(i8tToI16t(static_cast<signed char>(0x80), 0x01), 384);
  EXPECT_EQ(i8tToI16t(0x00, static_cast<signed char>(0xFF)), -256);
  // Values below 1000 print as they are; above that, one K, M or G suffix is used with the decimal
  // shown only when it is not zero.
  EXPECT_EQ(valueToUnitString(0), "0");
  EXPECT_EQ(valueToUnitString(999), "999");
  EXPECT_EQ(valueToUnitString(1500), "1.5K");
  EXPECT_EQ(valueToUnitString(3200000), "3.2M");
  EXPECT_EQ(valueToUnitString(4000000000u), "4G");
  // The number is padded on the left to the given width, and a wider result is returned whole.
  EXPECT_EQ(float2strRightJustified(1.5f, 6), "   1.5");
  EXPECT_EQ(float2strRightJustified(123.25f, 2), "123.25") << "never truncated";
}

TEST(Utils, QByteArrayToType) {
  struct Case {
    const char* hex;
    int type;
    const char* text;
  };
  // Worked cases: "3412" with type 1 reads little-endian 0x1234 = 4660, and "80ff" with type 4
  // reads 0xFF80 = -128. Too few bytes ("34" with type 1) or type 7 give empty text. A surplus
  // byte ("3412ff") is ignored.
  const Case cases[] = {
      {"ff", 0, "255"},    {"3412", 1, "4660"},    {"ff000000", 2, "255"}, {"ff", 3, "-1"},
      {"80ff", 4, "-128"}, {"ff000000", 5, "255"}, {"ffffffff", 5, "-1"},  {"0000803f", 6, "1"},
      {"34", 1, ""},       {"00000000", 7, ""},    {"3412ff", 1, "4660"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QByteArrayToType(Hex(c.hex), c.type), c.text) << c.hex << " " << c.type;
}

TEST(Utils, ByteOrder) {
  // Only exactly matching lengths are reversed for widths 4, 2 and 1; any mismatch yields an empty
  // array.
  EXPECT_EQ(QByteArraytoBigEndian(Hex("01020304"), 4), Hex("04030201"));
  EXPECT_EQ(QByteArraytoBigEndian(Hex("0102"), 2), Hex("0201"));
  EXPECT_EQ(QByteArraytoBigEndian(Hex("01"), 1), Hex("01"));
  EXPECT_TRUE(QByteArraytoBigEndian(Hex("0102"), 4).isEmpty());
  EXPECT_TRUE(QByteArraytoBigEndian(Hex("01"), 2).isEmpty());
  EXPECT_TRUE(QByteArraytoBigEndian(Hex("01"), 3).isEmpty());
  // The little-endian form reverses a 4-byte array even for width 99, but rejects 3 bytes.
  EXPECT_EQ(QByteArraytoLittleEndian(Hex("01020304"), 99), Hex("04030201"));
  EXPECT_TRUE(QByteArraytoLittleEndian(Hex("010203"), 4).isEmpty());
  // Bytes are read as little-endian 4-byte floats; a length that is not a multiple of 4 gives an
  // empty list.
  const QList<float> floats = ut32ToFloatVector(Hex("0000803f000000c0"));
  ASSERT_EQ(floats.size(), 2);
  EXPECT_FLOAT_EQ(floats[0], 1.0f);
  EXPECT_FLOAT_EQ(floats[1], -2.0f);
  EXPECT_TRUE(ut32ToFloatVector(Hex("000080")).isEmpty());
}

TEST(Utils, RawBuffers) {
  // Even an empty array yields a non-null pointer.
  EXPECT_NE(byteArrayToU8t(QByteArray()), nullptr);
  const unsigned char raw[] = {1, 2, 3};
  EXPECT_EQ(u8tToByteArray(raw, 3), Hex("010203"));
  EXPECT_TRUE(u8tToByteArray(nullptr, 3).isEmpty());
  EXPECT_EQ(DataBuffertoQByteArray({1, 2}), Hex("0102"));
  EXPECT_EQ(QByteArraytoDataBuffer(Hex("0102")), (std::vector<unsigned char>{1, 2}));

  // memsetQByteArray(a, pos, len) zeroes len bytes from pos. Spans past the end or a negative
  // position return false. The later 010200ff result shows that the refused calls left a
  // unchanged.
  QByteArray a = Hex("ffffffff");
  EXPECT_TRUE(memsetQByteArray(a, 1, 2));
  EXPECT_EQ(a, Hex("ff0000ff"));
  EXPECT_FALSE(memsetQByteArray(a, 3, 2));
  EXPECT_FALSE(memsetQByteArray(a, -1, 1));
  // Without an offset the copy goes to the start. A span past the end (offset 3 plus 2 bytes, or 5
  // bytes into 4), or a null source, returns false.
  EXPECT_TRUE(memcpyQByteArray(a, raw, 2));
  EXPECT_EQ(a, Hex("010200ff"));
  EXPECT_TRUE(memcpyQByteArray(a, 2, raw, 2));
  EXPECT_EQ(a, Hex("01020102"));
  EXPECT_FALSE(memcpyQByteArray(a, 3, raw, 2));
  EXPECT_FALSE(memcpyQByteArray(a, nullptr, 1));
  EXPECT_FALSE(memcpyQByteArray(a, raw, 5));
}

TEST(Utils, HexText) {
  // Only ASCII hex digits of either case convert; anything else, including the Arabic-Indic digit
  // U+0661, gives -1.
  EXPECT_EQ(hexCharToU8t('7'), 7);
  EXPECT_EQ(hexCharToU8t('f'), 15);
  EXPECT_EQ(hexCharToU8t('F'), 15);
  EXPECT_EQ(hexCharToU8t('g'), -1);
  EXPECT_EQ(hexCharToU8t(QChar(0x0661)), -1);
  // Text becomes space-separated upper-case pairs. On the way back, an invalid group such as "zz"
  // and doubled spaces are skipped rather than failing the whole string.
  EXPECT_EQ(AsciiToHex("AB"), "41 42");
  EXPECT_EQ(HexToAscii("41 zz  42"), "AB");
  // Runs of spaces separate the groups, but one invalid group empties the whole result.
  EXPECT_EQ(hexCharsToByteArray("12  34"), Hex("1234"));
  EXPECT_TRUE(hexCharsToByteArray("12 G4").isEmpty());
  EXPECT_EQ(hexCharsToByteArray("1FF"), Hex("ff"));
  const unsigned char raw[] = {0x0A, 0xBC};
  EXPECT_EQ(u8tToHEXString(raw, 2), "0A BC");
  EXPECT_EQ(byteArrayToHexChars(Hex("0abc")), QByteArray("0a bc"));
  // The float's bytes come out in little-endian order. Fewer than 8 digits, or a non-hex digit,
  // makes hexStringToFloat return 0.
  EXPECT_EQ(floatToAsciiHex(1.0f), "00 00 80 3F");
  EXPECT_FLOAT_EQ(hexStringToFloat("00 00 80 3F"), 1.0f);
  EXPECT_FLOAT_EQ(hexStringToFloat("00 00 80"), 0.0f);
  EXPECT_FLOAT_EQ(hexStringToFloat("0000803G"), 0.0f);
}

TEST(Utils, ConsoleText) {
  EXPECT_EQ(UIntToAscii(0), "00");
  EXPECT_EQ(UIntToAscii(0x41), "0A");
  EXPECT_EQ(UIntToAscii(0x00003156), "V1");
  // GBK two-byte pairs decode to one character each. A lead byte followed by an ASCII byte becomes
  // a single '?', and a lone lead byte at the end becomes U+00A6.
  EXPECT_EQ(QByteArrayToQString(Hex("52a6b8")), QString("R") + QChar(0x03A9));
  EXPECT_EQ(QByteArrayToQString(Hex("a6cca6b7")), QString(QChar(0x03BC)) + QChar(0x03A8));
  EXPECT_EQ(QByteArrayToQString(Hex("a641")), "?");
  EXPECT_EQ(QByteArrayToQString(Hex("41a6")), QString("A") + QChar(0x00A6));
  EXPECT_EQ(QStringToGBK(QString::fromUtf8("Ω")), QByteArray("\xCE\xA9"));
  // '\r' and other control characters are dropped, while '\n', '\t' and non-ASCII text stay.
  EXPECT_EQ(FilterNoPrintChar(QString::fromUtf8("a\r\n\tΩ中，\x01！")), QString::fromUtf8("a\n\tΩ中，！"));
  // Digits (including the Arabic-Indic ٣), '.', '+' and '-' are kept and letters dropped; the
  // trailing '-' is not kept.
  EXPECT_EQ(extractNumbers(QString::fromUtf8("-1.+5x٣a-")), QString::fromUtf8("-1.+5٣"));
}

TEST(Utils, QVariantInput) {
  bool ok = false;
  // Strings are parsed as hexadecimal: "7FF" gives 2047, but "1FF" (511) overflows uint8_t, so the
  // result is 0 with ok false. A negative int fails, a ushort holding 65535 passes, and a double
  // is unsupported; ok may be null.
  EXPECT_EQ(QVariantToU16t(QVariant(QString("7FF")), &ok), 2047);
  EXPECT_TRUE(ok);
  EXPECT_EQ(QVariantToU8t(QVariant(QString("1FF")), &ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(QVariantToU16t(QVariant(-1), &ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(QVariantToU8t(QVariant(200), &ok), 200);
  EXPECT_TRUE(ok);
  EXPECT_EQ(QVariantToU16t(QVariant::fromValue<ushort>(65535), &ok), 65535);
  EXPECT_TRUE(ok);
  EXPECT_EQ(QVariantToU8t(QVariant(1.5), nullptr), 0);
  EXPECT_EQ(QVariantToU8t(QVariant(QString("zz")), &ok), 0);
  EXPECT_FALSE(ok);
}

TEST(Utils, LineEditsReadOnly) {
  QWidget parent;
  auto* a = new QLineEdit(&parent);
  a->setObjectName("a");
  auto* b = new QLineEdit(&parent);
  b->setObjectName("b");
  b->setReadOnly(true);
  // The name "missing" is skipped. Edits made read-only get the grey style sheet, and an edit set
  // writable loses its style sheet.
  setLineEditsReadOnly({"a", "missing", "b"}, {true, true, false}, &parent);
  EXPECT_TRUE(a->isReadOnly());
  EXPECT_EQ(a->styleSheet(), "QLineEdit { background-color: #f0f0f0; color: #808080; }");
  EXPECT_FALSE(b->isReadOnly());
  EXPECT_TRUE(b->styleSheet().isEmpty());
  // Lists of different sizes are refused before any edit is touched.
  setLineEditsReadOnly({"a"}, {false, true}, &parent);
  EXPECT_TRUE(a->isReadOnly()) << "size mismatch changes nothing";
}

// Failures of the helpers are reported only through these lines, so their texts are checked exactly.
TEST(Utils, FailureMessages) {
  // Each case runs one call under its own capture and expects exactly one message line, with
  // nothing more.
  struct Case {
    const char* why;
    std::function<void()> call;
    QString line;
  };
  QWidget parent;
  const Case cases[] = {
      {"string for uint16_t", [] { QVariantToU16t(QVariant(QString("zz")), nullptr); },
       QString::fromUtf8("QVariant(QString) 转换 uint16_t 失败：字符串不是有效数字，值为 zz")},
      {"string for uint8_t", [] { QVariantToU8t(QVariant(QString("1FF")), nullptr); },
       QString::fromUtf8("QVariant(QString) 转换 uint8_t 失败：字符串不是有效数字，值为 1FF")},
      {"int for uint16_t", [] { QVariantToU16t(QVariant(-1), nullptr); },
       QString::fromUtf8("QVariant(int) 转换 uint16_t 失败：数据溢出（范围 0~65535），值为 -1")},
      {"int for uint8_t", [] { QVariantToU8t(QVariant(256), nullptr); },
       QString::fromUtf8("QVariant(int) 转换 uint8_t 失败：数据溢出（范围 0~255），值为 256")},
      {"other type for uint16_t", [] { QVariantToU16t(QVariant(1.5), nullptr); },
       QString::fromUtf8("不支持的 QVariant 类型转换为 uint16_t，类型为 double")},
      {"other type for uint8_t", [] { QVariantToU8t(QVariant(1.5), nullptr); },
       QString::fromUtf8("不支持的 QVariant 类型转换为 uint8_t，类型为 double")},
      {"bad hex part", [] { hexCharsToByteArray("12 G4"); }, "Invalid hexadecimal value: G4"},
      {"big endian of 3 bytes", [] { QByteArraytoBigEndian(Hex("010203"), 4); },
       QString::fromUtf8("QByteArray 长度必须为 4")},
      {"big endian, 2 wanted", [] { QByteArraytoBigEndian(Hex("01"), 2); }, "QByteArray len != 2"},
      {"big endian, 1 wanted", [] { QByteArraytoBigEndian(Hex("0102"), 1); }, "QByteArray len != 1"},
      {"little endian of 2 bytes", [] { QByteArraytoLittleEndian(Hex("0102"), 2); },
       QString::fromUtf8("QByteArray 长度必须为 4")},
      {"floats of 3 bytes", [] { ut32ToFloatVector(Hex("010203")); },
       QString::fromUtf8("数据长度不是4的倍数，无法完整转换为float")},
      {"float of 6 digits", [] { hexStringToFloat("00 00 80"); },
       QString::fromUtf8("转换失败：十六进制字符串长度必须为8（4字节），当前为 6")},
      {"line edit lists of two sizes",
       [&] {
         // Captures parent by reference; parent lives until the loop below ends.
         setLineEditsReadOnly({"a"}, {true, false}, &parent);
       },
       "Error: lineEditNames and readOnlyList size mismatch"},
      {"line edit not found", [&] { setLineEditsReadOnly({"nowhere"}, {true}, &parent); },
       "QLineEdit not found: nowhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    MessageCapture capture;
    c.call();
    EXPECT_EQ(MessageCapture::Lines(), QStringList{c.line});
  }
  // Width 3 is neither 4, 2 nor 1, so the call returns empty without logging anything.
  MessageCapture capture;
  QByteArraytoBigEndian(Hex("01"), 3);
  EXPECT_TRUE(MessageCapture::Lines().isEmpty()) << "any other width: empty, without a message";
}

}  // namespace
