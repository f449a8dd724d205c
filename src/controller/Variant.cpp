// SPDX-License-Identifier: Apache-2.0
#include "Variant.h"

#include "CaoError.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace cao {

namespace {

[[noreturn]] void mismatch()
{
    throw CaoError(err::TypeMismatch);
}

double roundHalfEven(double v)
{
    // nearbyint follows the current rounding mode. In the default mode, 2.5 gives 2, 3.5 gives 4
    // and -2.5 gives -2.
    return std::nearbyint(v); // default rounding mode is to nearest, ties to even
}

// Numeric text as the automation runtime reads it: blanks around, a decimal number,
// optionally with a fraction or exponent; "&H" hexadecimal is accepted too.
bool parseNumber(const QString &text, double &out)
{
    // Blanks are trimmed first, so the size checks below count the "&H" prefix but no surrounding
    // blanks.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    if (t.startsWith(QLatin1String("&H"), Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        for (const QChar c : digits) {
            const char ch = c.toLatin1();
            // "&H" with no digits passes this loop but fails toLongLong below.
            if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F')))
                return false; // "&H-1", "&H 1A" are not numbers
        }
        bool ok = false;
        const qint64 v = digits.toLongLong(&ok, 16);
        // A size above 10 means more than 8 hex digits, which is refused.
        if (!ok || t.size() > 10)
            return false;
        // Up to 4 digits are read as a 16-bit two's-complement value, and 5 to 8 digits as a
        // 32-bit one. So "&HFFFF" is -1, "&H8000" is -32768, "&H10000" is 65536 and "&HFFFFFFFF"
        // is -1. Leading zeros count toward the width: "&H00001" takes the 32-bit path.
        out = t.size() <= 6 ? double(qint16(v)) : double(qint32(quint32(v)));
        return true;
    }
    bool ok = false;
    // The C locale accepts only '.' as the decimal separator and no group separators. The
    // finiteness check rejects texts such as "inf" and "nan".
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

} // namespace

Variant Variant::missing()
{
    Variant v;
    v.m_value = MissingTag{};
    return v;
}

// Every element is built as Int16, so the result equals only an array whose elements are Int16
// too.
Variant Variant::int16Array(std::initializer_list<qint16> values)
{
    QList<Variant> list;
    for (qint16 v : values)
        list.append(Variant(v));
    return Variant(list);
}

bool Variant::isNumeric() const
{
    switch (kind()) {
    case Kind::Bool:
    case Kind::Int16:
    case Kind::Int32:
    case Kind::Double:
        return true;
    default:
        return false;
    }
}

// True converts to -1 and False to 0. Text may also be "True"/"False" in any case, or a number: "
// 12.5 " gives 12.5, "&H10" gives 16 and "abc" throws. Missing, Bytes and Array always throw.
double Variant::toDouble() const
{
    switch (kind()) {
    case Kind::Empty:
        return 0;
    case Kind::Bool:
        return std::get<bool>(m_value) ? -1 : 0;
    case Kind::Int16:
        return std::get<qint16>(m_value);
    case Kind::Int32:
        return std::get<qint32>(m_value);
    case Kind::Double:
        return std::get<double>(m_value);
    case Kind::Text: {
        const QString &t = std::get<QString>(m_value);
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return -1;
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return 0;
        double v = 0;
        if (!parseNumber(t, v))
            mismatch();
        return v;
    }
    default:
        mismatch();
    }
}

qint32 Variant::toInt32() const
{
    if (kind() == Kind::Int32)
        return std::get<qint32>(m_value);
    const double r = roundHalfEven(toDouble());
    // written so that a NaN (a controller may send one) fails too instead of reaching the cast
    if (!(r >= double(std::numeric_limits<qint32>::min()) && r <= double(std::numeric_limits<qint32>::max())))
        throw CaoError(err::Overflow);
    return qint32(r);
}

// Rounds and range-checks through toInt32 first, so 32767.5 becomes 32768 and throws Overflow
// here.
qint16 Variant::toInt16() const
{
    const qint32 v = toInt32();
    if (v < std::numeric_limits<qint16>::min() || v > std::numeric_limits<qint16>::max())
        throw CaoError(err::Overflow);
    return qint16(v);
}

bool Variant::toBool() const
{
    if (kind() == Kind::Bool)
        return std::get<bool>(m_value);
    // Empty gives false, and "False", "0" or "0.0" give false. Text that is not a number throws.
    return toDouble() != 0;
}

QString Variant::toText() const
{
    switch (kind()) {
    case Kind::Empty:
        return QString();
    case Kind::Bool:
        return std::get<bool>(m_value) ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Int16:
        return QString::number(std::get<qint16>(m_value));
    case Kind::Int32:
        return QString::number(std::get<qint32>(m_value));
    case Kind::Double:
        // Writes the shortest digits that read back to the same double, with '.' as the separator:
        // 0.1 gives "0.1".
        return QLocale::c().toString(std::get<double>(m_value), 'g', QLocale::FloatingPointShortest);
    case Kind::Text:
        return std::get<QString>(m_value);
    // Missing, Bytes and Array have no text form.
    default:
        mismatch();
    }
}

QByteArray Variant::toBytes() const
{
    if (kind() == Kind::Bytes)
        return std::get<QByteArray>(m_value);
    // Empty is the only kind other than Bytes that converts; text is not turned into bytes.
    if (kind() == Kind::Empty)
        return QByteArray();
    mismatch();
}

QList<Variant> Variant::toArray() const
{
    // Returns a copy; array() gives a reference without copying.
    if (kind() == Kind::Array)
        return std::get<QList<Variant>>(m_value);
    mismatch();
}

const QList<Variant> &Variant::array() const
{
    if (kind() != Kind::Array)
        mismatch();
    return std::get<QList<Variant>>(m_value);
}

const QByteArray &Variant::bytes() const
{
    if (kind() != Kind::Bytes)
        mismatch();
    return std::get<QByteArray>(m_value);
}

QString Variant::debugText() const
{
    switch (kind()) {
    case Kind::Empty:
        return QStringLiteral("Empty");
    case Kind::Missing:
        return QStringLiteral("Missing");
    case Kind::Bytes:
        return QStringLiteral("Bytes[%1]").arg(std::get<QByteArray>(m_value).size());
    case Kind::Array: {
        QStringList parts;
        for (const Variant &v : std::get<QList<Variant>>(m_value))
            parts << v.debugText();
        return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
    }
    case Kind::Text:
        return QLatin1Char('"') + std::get<QString>(m_value) + QLatin1Char('"');
    default:
        // Bool and the numeric kinds show their kind name and text, for example "Int16 5" or "Bool
        // True".
        return kindName(kind()) + QLatin1Char(' ') + toText();
    }
}

QString kindName(Variant::Kind kind)
{
    // The order matches the Kind values, which kind() takes from the variant's alternative index.
    static const char *const names[] = {"Empty", "Missing", "Bool", "Int16", "Int32", "Double", "Text", "Bytes", "Array"};
    const auto i = static_cast<int>(kind);
    // Any value of 9 or more gives "?" instead of reading past the table.
    return i < 9 ? QString::fromLatin1(names[i]) : QStringLiteral("?");
}

} // namespace cao
