// SPDX-License-Identifier: Apache-2.0
// Caption resolution and text formatting: arbitrary design-time captions ("Anything#1056") go
// through ResolveCaption, arbitrary ids and arguments (texts, numbers, flags, dates, bytes, lists)
// through LFormat and LStr, in English and Japanese. ResolveCaption never fails and leaves text
// without "#" alone; LFormat may only fail with "type mismatch" on an argument it cannot show.

#include "controller/CaoError.h"
#include "ui/modLocale.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <iterator>

using namespace velmora;

namespace
{

QString makeText(FuzzedDataProvider &in, size_t maxBytes)
{
    const std::string bytes = in.ConsumeRandomLengthString(maxBytes);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

QVariant makeArgument(FuzzedDataProvider &in)
{
    switch (in.ConsumeIntegralInRange<int>(0, 8)) {
    case 0:
        return QVariant();
    case 1:
        return makeText(in, 64);
    case 2:
        return in.ConsumeIntegral<qint32>();
    case 3: {
        const quint64 bits = in.ConsumeIntegral<quint64>();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    case 4:
        return in.ConsumeBool();
    case 5:
        return QDateTime::fromMSecsSinceEpoch(in.ConsumeIntegral<qint64>() % 400000000000000LL, Qt::UTC);
    case 6: {
        const std::string bytes = in.ConsumeRandomLengthString(32);
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    }
    case 7:
        return QVariantList{in.ConsumeIntegral<qint16>()};
    default:
        return in.ConsumeIntegral<qint64>();
    }
}

// An id: mostly near the program's texts, sometimes anything.
qint32 makeId(FuzzedDataProvider &in)
{
    constexpr qint32 kIds[] = {0, 1000, 1022, 1034, 1035, 1042, 1045, 2000, 2084, 5000};
    if (in.ConsumeBool())
        return kIds[in.ConsumeIntegralInRange<size_t>(0, std::size(kIds) - 1)] + in.ConsumeIntegralInRange<int>(0, 15);
    return in.ConsumeIntegral<qint32>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static qint16 loaded = 0;
    FuzzedDataProvider in(data, size);
    const qint16 language = in.ConsumeBool() ? 1041 : 1033;
    if (language != loaded) {
        SetSystemLanguageOverride(language);
        LoadLanguage(language, QStringLiteral("/nonexistent/LangRes.dll")); // the built-in table serves
        loaded = language;
    }

    const QString caption = makeText(in, 128);
    const QString resolved = ResolveCaption(caption);
    if (!caption.contains(QLatin1Char('#')) && resolved != caption)
        std::abort();

    const qint32 id = makeId(in);
    QVariantList arguments;
    const int count = in.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < count; ++i)
        arguments << makeArgument(in);
    try {
        (void)LFormat(id, arguments);
    } catch (const cao::CaoError &e) {
        if (e.number() != cao::err::TypeMismatch)
            std::abort();
    }

    (void)LStr(makeArgument(in));
    return 0;
}
