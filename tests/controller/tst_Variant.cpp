// SPDX-License-Identifier: Apache-2.0
// Value conversions of the controller-access interface and their failure numbers.
#include "ObjectModelSuite.h"

#include <limits>

using cao::Variant;
namespace err = cao::err;
using velmora::test::failureOf;

// Tests Variant conversions from tables: each *_data function lists an input, the expected result
// and the expected failure number, where 0 means no failure. The matching test runs the conversion
// inside failureOf and compares both. When a conversion throws, result keeps its initial value, so
// failing rows expect 0, false or empty text. Further tests cover byte and array access,
// kind-aware equality, debug text, and the "number:text" form of a failure's message.
class tst_Variant final : public QObject
{
    Q_OBJECT

private slots:
    void toInt32_data()
    {
        QTest::addColumn<Variant>("value");
        QTest::addColumn<qint32>("expected");
        QTest::addColumn<qint32>("error");
        const qint32 max = std::numeric_limits<qint32>::max();
        const qint32 min = std::numeric_limits<qint32>::min();
        QTest::newRow("int16") << Variant(qint16(-5)) << -5 << 0;
        QTest::newRow("int32 max") << Variant(max) << max << 0;
        // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4, 0.5 gives 0 and -2.5 gives
        // -2. Other fractions round to the nearest whole number.
        QTest::newRow("2.5 rounds to even") << Variant(2.5) << 2 << 0;
        QTest::newRow("3.5 rounds to even") << Variant(3.5) << 4 << 0;
        QTest::newRow("0.5 rounds to even") << Variant(0.5) << 0 << 0;
        QTest::newRow("-2.5 rounds to even") << Variant(-2.5) << -2 << 0;
        QTest::newRow("2.6 rounds up") << Variant(2.6) << 3 << 0;
        // 2147483647.4 rounds down to max. 2147483647.5 ties to the even 2147483648, which lies
        // one past max and so overflows.
        QTest::newRow("just below max") << Variant(2147483647.4) << max << 0;
        QTest::newRow("rounds over max") << Variant(2147483647.5) << 0 << err::Overflow;
        // -2147483648.5 ties to the even -2147483648, which is exactly min, so it converts without
        // failure.
        QTest::newRow("min ties to even") << Variant(-2147483648.5) << min << 0;
        QTest::newRow("below min") << Variant(-2147483649.0) << 0 << err::Overflow;
        // True converts to -1, not 1.
        QTest::newRow("true") << Variant(true) << -1 << 0;
        QTest::newRow("false") << Variant(false) << 0 << 0;
        // An empty Variant converts to 0 without failure, while empty text fails (see "empty
        // text").
        QTest::newRow("empty") << Variant() << 0 << 0;
        QTest::newRow("text number") << Variant("42") << 42 << 0;
        QTest::newRow("text with blanks") << Variant(" 42 ") << 42 << 0;
        // Numeric text converts like a double, so "2.5" ties to 2 and "1e3" gives 1000.
        QTest::newRow("text fraction") << Variant("2.5") << 2 << 0;
        QTest::newRow("text negative") << Variant("-17") << -17 << 0;
        QTest::newRow("text exponent") << Variant("1e3") << 1000 << 0;
        QTest::newRow("text too big") << Variant("1e10") << 0 << err::Overflow;
        // Text with the &H prefix is hex: "&H1A" is 26.
        QTest::newRow("text hex") << Variant("&H1A") << 26 << 0;
        // Hex of 16 or 32 bits reads as a signed value of that width, so both all-ones forms give
        // -1. A minus sign after &H is a type mismatch.
        QTest::newRow("text hex 16-bit") << Variant("&HFFFF") << -1 << 0;
        QTest::newRow("text hex 32-bit") << Variant("&HFFFFFFFF") << -1 << 0;
        QTest::newRow("text hex signed") << Variant("&H-1") << 0 << err::TypeMismatch;
        QTest::newRow("text True") << Variant("True") << -1 << 0;
        QTest::newRow("text false any case") << Variant("fALSE") << 0 << 0;
        QTest::newRow("text word") << Variant("abc") << 0 << err::TypeMismatch;
        QTest::newRow("empty text") << Variant("") << 0 << err::TypeMismatch;
        // Bytes, arrays and the missing value never convert to a number.
        QTest::newRow("bytes") << Variant(QByteArray("1")) << 0 << err::TypeMismatch;
        QTest::newRow("array") << Variant::int16Array({1}) << 0 << err::TypeMismatch;
        QTest::newRow("missing") << Variant::missing() << 0 << err::TypeMismatch;
    }

    void toInt32()
    {
        QFETCH(Variant, value);
        QFETCH(qint32, expected);
        QFETCH(qint32, error);
        qint32 result = 0;
        // failureOf gives the failure number of a thrown conversion, compared here with 0 for rows
        // that must succeed.
        QCOMPARE(failureOf([&] { result = value.toInt32(); }), error);
        QCOMPARE(result, expected);
    }

    void toInt16_data()
    {
        QTest::addColumn<Variant>("value");
        QTest::addColumn<qint32>("expected");
        QTest::addColumn<qint32>("error");
        QTest::newRow("max") << Variant(qint32(32767)) << 32767 << 0;
        QTest::newRow("over max") << Variant(qint32(32768)) << 0 << err::Overflow;
        // Same tie-to-even rule at 16 bits: -32768.5 becomes -32768, which is min.
        QTest::newRow("min ties to even") << Variant(-32768.5) << -32768 << 0;
        QTest::newRow("below min") << Variant(qint32(-32769)) << 0 << err::Overflow;
        QTest::newRow("text") << Variant("12") << 12 << 0;
        // Even empty bytes are a type mismatch, unlike an empty Variant.
        QTest::newRow("bytes") << Variant(QByteArray()) << 0 << err::TypeMismatch;
    }

    void toInt16()
    {
        QFETCH(Variant, value);
        QFETCH(qint32, expected);
        QFETCH(qint32, error);
        qint32 result = 0;
        QCOMPARE(failureOf([&] { result = value.toInt16(); }), error);
        QCOMPARE(result, expected);
    }

    void toBool_data()
    {
        QTest::addColumn<Variant>("value");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<qint32>("error");
        QTest::newRow("true") << Variant(true) << true << 0;
        QTest::newRow("zero") << Variant(qint32(0)) << false << 0;
        // Any nonzero number is true, including 0.1, which is not rounded to 0 first.
        QTest::newRow("two") << Variant(qint16(2)) << true << 0;
        QTest::newRow("small double") << Variant(0.1) << true << 0;
        QTest::newRow("text True") << Variant("True") << true << 0;
        QTest::newRow("text true") << Variant("true") << true << 0;
        QTest::newRow("text False") << Variant("False") << false << 0;
        // Numeric text is read as a number, so "0" is false and "1" is true. Text that is neither
        // a number nor True/False, such as "yes", fails.
        QTest::newRow("text 0") << Variant("0") << false << 0;
        QTest::newRow("text 1") << Variant("1") << true << 0;
        QTest::newRow("empty") << Variant() << false << 0;
        QTest::newRow("text yes") << Variant("yes") << false << err::TypeMismatch;
        QTest::newRow("bytes") << Variant(QByteArray("\x01", 1)) << false << err::TypeMismatch;
        QTest::newRow("array") << Variant::int16Array({1}) << false << err::TypeMismatch;
    }

    void toBool()
    {
        QFETCH(Variant, value);
        QFETCH(bool, expected);
        QFETCH(qint32, error);
        bool result = false;
        QCOMPARE(failureOf([&] { result = value.toBool(); }), error);
        QCOMPARE(result, expected);
    }

    void toText_data()
    {
        QTest::addColumn<Variant>("value");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<qint32>("error");
        // Booleans become "True" and "False", not -1 and 0.
        QTest::newRow("true") << Variant(true) << "True" << 0;
        QTest::newRow("false") << Variant(false) << "False" << 0;
        QTest::newRow("int16") << Variant(qint16(-5)) << "-5" << 0;
        QTest::newRow("int32") << Variant(qint32(2147483647)) << "2147483647" << 0;
        QTest::newRow("double") << Variant(2.5) << "2.5" << 0;
        // A whole double prints without decimals.
        QTest::newRow("whole double") << Variant(1.0) << "1" << 0;
        // Text comes back unchanged, trailing zero included.
        QTest::newRow("text") << Variant("2.330") << "2.330" << 0;
        QTest::newRow("empty") << Variant() << "" << 0;
        QTest::newRow("bytes") << Variant(QByteArray("ab")) << "" << err::TypeMismatch;
        QTest::newRow("array") << Variant::int16Array({1}) << "" << err::TypeMismatch;
        QTest::newRow("missing") << Variant::missing() << "" << err::TypeMismatch;
    }

    void toText()
    {
        QFETCH(Variant, value);
        QFETCH(QString, expected);
        QFETCH(qint32, error);
        QString result;
        QCOMPARE(failureOf([&] { result = value.toText(); }), error);
        QCOMPARE(result, expected);
    }

    void bytesAndArrays()
    {
        const QByteArray raw("\x00\xff", 2);
        // Both accessors return the raw bytes, including the NUL byte.
        QCOMPARE(Variant(raw).toBytes(), raw);
        QCOMPARE(Variant(raw).bytes(), raw);
        QCOMPARE(Variant().toBytes(), QByteArray());
        // Text is not converted to bytes, and bytes are not converted to an array.
        QCOMPARE(failureOf([] { Variant("text").toBytes(); }), err::TypeMismatch);
        QCOMPARE(failureOf([] { Variant::int16Array({1}).toBytes(); }), err::TypeMismatch);
        QCOMPARE(failureOf([] { Variant(QByteArray("x")).toArray(); }), err::TypeMismatch);
        QCOMPARE(failureOf([] { Variant(QByteArray("x")).array(); }), err::TypeMismatch);
        QCOMPARE(failureOf([] { Variant::int16Array({1}).bytes(); }), err::TypeMismatch);
        const Variant a = Variant::int16Array({0, 2});
        QCOMPARE(a.toArray().size(), 2);
        // Elements of an int16 array keep the Int16 kind, so the comparison uses a qint16 Variant.
        QCOMPARE(a.array().at(1), Variant(qint16(2)));
    }

    void kindsAndEquality()
    {
        QCOMPARE(Variant(qint16(1)).kind(), Variant::Kind::Int16);
        QCOMPARE(Variant(qint32(1)).kind(), Variant::Kind::Int32);
        QCOMPARE(Variant("a").kind(), Variant::Kind::Text);
        QVERIFY(Variant(qint16(1)) != Variant(qint32(1))); // equality includes the kind
        // The missing value equals itself but differs from an empty Variant.
        QVERIFY(Variant::missing() == Variant::missing());
        QVERIFY(Variant::missing() != Variant());
        QVERIFY(Variant::missing().isMissing());
        // A bool counts as numeric; the text "1" does not.
        QVERIFY(Variant(true).isNumeric());
        QVERIFY(!Variant("1").isNumeric());
        QCOMPARE(Variant::int16Array({0}).debugText(), QStringLiteral("[Int16 0]"));
        QCOMPARE(Variant(QByteArray(3, 'x')).debugText(), QStringLiteral("Bytes[3]"));
        QCOMPARE(cao::kindName(Variant::Kind::Array), QStringLiteral("Array"));
    }

    // A failed conversion reports the runtime's own number and text.
    void conversionFailureText()
    {
        try {
            Variant("abc").toInt32();
            QFAIL("no failure");
        } catch (const cao::CaoError &e) {
            // The text is the failure number, a colon and the message.
            QCOMPARE(e.text(), QStringLiteral("13:Type mismatch"));
        }
        try {
            // 1e12 lies far outside qint32, so this conversion overflows instead.
            Variant(1e12).toInt32();
            QFAIL("no failure");
        } catch (const cao::CaoError &e) {
            QCOMPARE(e.text(), QStringLiteral("6:Overflow"));
        }
    }
};

QTEST_GUILESS_MAIN(tst_Variant)
#include "tst_Variant.moc"
