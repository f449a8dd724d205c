// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <variant>

namespace cao {

// A value crossing the controller-access interface: what a variable, a file or a command
// parameter holds. Conversions follow the automation rules the program relies on and throw
// CaoError (type mismatch, overflow) when a value does not convert.
class Variant {
public:
    enum class Kind : quint8 { Empty = 0, Missing = 1, Bool = 2, Int16 = 3, Int32 = 4, Double = 5, Text = 6, Bytes = 7, Array = 8 };

    Variant() = default;
    Variant(bool v) : m_value(v) {}
    Variant(qint16 v) : m_value(v) {}
    Variant(qint32 v) : m_value(v) {}
    Variant(double v) : m_value(v) {}
    Variant(const QString &v) : m_value(v) {}
    Variant(const char *v) : m_value(QString::fromUtf8(v)) {}
    Variant(const QByteArray &v) : m_value(v) {}
    Variant(const QList<Variant> &v) : m_value(v) {}

    // The marker for an omitted optional argument.
    static Variant missing();
    static Variant int16Array(std::initializer_list<qint16> values);

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isEmpty() const { return kind() == Kind::Empty; }
    bool isMissing() const { return kind() == Kind::Missing; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isBytes() const { return kind() == Kind::Bytes; }
    bool isNumeric() const;

    qint32 toInt32() const;  // banker's rounding for doubles; overflow and non-numbers throw
    qint16 toInt16() const;
    double toDouble() const;
    bool toBool() const;     // numbers: non-zero; text: "True"/"False" or a number
    QString toText() const;  // "True"/"False", decimal numbers, the text itself
    QByteArray toBytes() const;
    QList<Variant> toArray() const;

    // Exact access without conversion; only valid for the matching kind.
    const QList<Variant> &array() const;
    const QByteArray &bytes() const;

    QString debugText() const; // for diagnostics and test failure output

    friend bool operator==(const Variant &a, const Variant &b) { return a.m_value == b.m_value; }
    friend bool operator!=(const Variant &a, const Variant &b) { return !(a == b); }

private:
    struct MissingTag {
        friend bool operator==(MissingTag, MissingTag) { return true; }
    };
    std::variant<std::monostate, MissingTag, bool, qint16, qint32, double, QString, QByteArray, QList<Variant>> m_value;
};

QString kindName(Variant::Kind kind);

} // namespace cao
