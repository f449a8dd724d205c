// SPDX-License-Identifier: Apache-2.0
#include "ui/WindowsLanguageId.h"

#include <QLocale>

namespace velmora
{

namespace
{

// One table row: a language, optionally narrowed to a territory, and the Windows id returned for
// it.
struct Mapping {
    QLocale::Language language;
    QLocale::Territory territory; // AnyTerritory: the language's main id
    qint32 id;
};

// Regional ids first, then the language's main id; the first match wins.
constexpr Mapping kMappings[] = {
    {QLocale::English, QLocale::UnitedKingdom, 2057},
    {QLocale::English, QLocale::Australia, 3081},
    {QLocale::English, QLocale::Canada, 4105},
    {QLocale::English, QLocale::NewZealand, 5129},
    {QLocale::English, QLocale::Ireland, 6153},
    {QLocale::English, QLocale::SouthAfrica, 7177},
    {QLocale::English, QLocale::India, 16393},
    {QLocale::English, QLocale::Singapore, 18441},
    {QLocale::English, QLocale::AnyTerritory, 1033},
    {QLocale::Japanese, QLocale::AnyTerritory, 1041},
    {QLocale::German, QLocale::Switzerland, 2055},
    {QLocale::German, QLocale::Austria, 3079},
    {QLocale::German, QLocale::Luxembourg, 4103},
    {QLocale::German, QLocale::AnyTerritory, 1031},
    {QLocale::French, QLocale::Belgium, 2060},
    {QLocale::French, QLocale::Canada, 3084},
    {QLocale::French, QLocale::Switzerland, 4108},
    {QLocale::French, QLocale::AnyTerritory, 1036},
    {QLocale::Italian, QLocale::Switzerland, 2064},
    {QLocale::Italian, QLocale::AnyTerritory, 1040},
    {QLocale::Spanish, QLocale::Mexico, 2058},
    {QLocale::Spanish, QLocale::Argentina, 11274},
    {QLocale::Spanish, QLocale::UnitedStates, 21514},
    {QLocale::Spanish, QLocale::AnyTerritory, 3082},
    {QLocale::Portuguese, QLocale::Portugal, 2070},
    {QLocale::Portuguese, QLocale::AnyTerritory, 1046},
    {QLocale::Dutch, QLocale::Belgium, 2067},
    {QLocale::Dutch, QLocale::AnyTerritory, 1043},
    {QLocale::Korean, QLocale::AnyTerritory, 1042},
    {QLocale::Chinese, QLocale::Taiwan, 1028},
    {QLocale::Chinese, QLocale::HongKong, 3076},
    {QLocale::Chinese, QLocale::Macau, 5124},
    {QLocale::Chinese, QLocale::Singapore, 4100},
    {QLocale::Chinese, QLocale::AnyTerritory, 2052},
    {QLocale::Swedish, QLocale::Finland, 2077},
    {QLocale::Swedish, QLocale::AnyTerritory, 1053},
    {QLocale::Danish, QLocale::AnyTerritory, 1030},
    {QLocale::NorwegianBokmal, QLocale::AnyTerritory, 1044},
    {QLocale::NorwegianNynorsk, QLocale::AnyTerritory, 2068},
    {QLocale::Finnish, QLocale::AnyTerritory, 1035},
    {QLocale::Icelandic, QLocale::AnyTerritory, 1039},
    {QLocale::Polish, QLocale::AnyTerritory, 1045},
    {QLocale::Czech, QLocale::AnyTerritory, 1029},
    {QLocale::Slovak, QLocale::AnyTerritory, 1051},
    {QLocale::Slovenian, QLocale::AnyTerritory, 1060},
    {QLocale::Hungarian, QLocale::AnyTerritory, 1038},
    {QLocale::Romanian, QLocale::AnyTerritory, 1048},
    {QLocale::Bulgarian, QLocale::AnyTerritory, 1026},
    {QLocale::Croatian, QLocale::AnyTerritory, 1050},
    {QLocale::Greek, QLocale::AnyTerritory, 1032},
    {QLocale::Russian, QLocale::AnyTerritory, 1049},
    {QLocale::Ukrainian, QLocale::AnyTerritory, 1058},
    {QLocale::Turkish, QLocale::AnyTerritory, 1055},
    {QLocale::Estonian, QLocale::AnyTerritory, 1061},
    {QLocale::Latvian, QLocale::AnyTerritory, 1062},
    {QLocale::Lithuanian, QLocale::AnyTerritory, 1063},
    {QLocale::Arabic, QLocale::AnyTerritory, 1025},
    {QLocale::Hebrew, QLocale::AnyTerritory, 1037},
    {QLocale::Persian, QLocale::AnyTerritory, 1065},
    {QLocale::Hindi, QLocale::AnyTerritory, 1081},
    {QLocale::Tamil, QLocale::AnyTerritory, 1097},
    {QLocale::Thai, QLocale::AnyTerritory, 1054},
    {QLocale::Vietnamese, QLocale::AnyTerritory, 1066},
    {QLocale::Indonesian, QLocale::AnyTerritory, 1057},
    {QLocale::Malay, QLocale::AnyTerritory, 1086},
};

// Fallback for a language with no row, the C locale among them; it equals English's main id.
constexpr qint32 kEnglishUnitedStates = 1033;

} // namespace

qint32 WindowsLanguageId(const QLocale &locale)
{
    const QLocale::Language language = locale.language();
    // Not const, since the Chinese rule below may rewrite it.
    QLocale::Territory territory = locale.territory();
    // Traditional Chinese without a region reads as Taiwan, the way Windows names it.
    if (language == QLocale::Chinese && locale.script() == QLocale::TraditionalChineseScript &&
        territory != QLocale::HongKong && territory != QLocale::Macau)
        territory = QLocale::Taiwan;
    // Rows are read in order and the first match returns; an AnyTerritory row matches every
    // territory, so a regional row placed after its language's AnyTerritory row would never be
    // reached. English in Canada passes the United Kingdom and Australia rows and returns 4105,
    // while English in the United States has no regional row and returns 1033.
    for (const Mapping &m : kMappings) {
        if (m.language == language && (m.territory == territory || m.territory == QLocale::AnyTerritory))
            return m.id;
    }
    return kEnglishUnitedStates;
}

} // namespace velmora
