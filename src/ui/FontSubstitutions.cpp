// SPDX-License-Identifier: Apache-2.0
#include "ui/FontSubstitutions.h"
#include "ui/modLocale.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace velmora
{

namespace
{

// Wine's metric-compatible Tahoma lives outside fontconfig's folders.
const char *const kWineFontFolder = "/usr/share/wine/fonts/";
const char *const kWineFonts[] = {"tahoma.ttf", "tahomabd.ttf"};

const QStringList &japaneseGothic()
{
    static const QStringList families{QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")};
    return families;
}

} // namespace

void InstallFontSubstitutions()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;

    for (const char *file : kWineFonts) {
        const QString path = QString::fromLatin1(kWineFontFolder) + QLatin1String(file);
        if (QFile::exists(path))
            QFontDatabase::addApplicationFont(path);
    }

    const QStringList latin{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    QFont::insertSubstitutions(QStringLiteral("Arial"), latin);
    // Used only where the registered Wine Tahoma is missing.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), latin);
    // The English wizard font: its Latin letters are drawn like the rest of the English texts.
    QFont::insertSubstitutions(QStringLiteral("Latha"),
                               QStringList{QStringLiteral("Tahoma")} + latin + japaneseGothic());

    QFont::insertSubstitutions(QStringLiteral("MS UI Gothic"), japaneseGothic());
    QFont::insertSubstitutions(QStringLiteral("MS PGothic"), japaneseGothic());
    QFont::insertSubstitutions(QString::fromUtf8("ＭＳ Ｐゴシック"), japaneseGothic());
    QFont::insertSubstitutions(QString::fromUtf8("HGPｺﾞｼｯｸE"), japaneseGothic());
    const QStringList fixedGothic{QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")};
    QFont::insertSubstitutions(QStringLiteral("MS Gothic"), fixedGothic);
    QFont::insertSubstitutions(QString::fromUtf8("ＭＳ ゴシック"), fixedGothic);
    // The last resort of the window localization: a face that has both Latin and Japanese.
    QFont::insertSubstitutions(QStringLiteral("System"), japaneseGothic() + QStringList{QStringLiteral("DejaVu Sans")});
}

bool IsFontFamilyAccepted(const QString &family)
{
    if (family.trimmed().isEmpty())
        return false;
    if (QFontDatabase::hasFamily(family))
        return true;
    const QStringList substitutes = QFont::substitutes(family);
    for (const QString &substitute : substitutes) {
        if (QFontDatabase::hasFamily(substitute))
            return true;
    }
    return false;
}

} // namespace velmora
