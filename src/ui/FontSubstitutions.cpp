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

// One Windows face name the windows ask for: the families the layout was drawn with (any one
// of them will do), then the families that keep the text readable when none of those is there.
struct FaceMapping {
    const char *face; // UTF-8
    QStringList drawnWith;
    QStringList lastResort;
};

const QList<FaceMapping> &faceMappings()
{
    const QStringList latin{QStringLiteral("Liberation Sans")};
    const QStringList gothic{QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")};
    const QStringList fixedGothic{QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")};
    const QStringList dejaVu{QStringLiteral("DejaVu Sans")};
    static const QList<FaceMapping> mappings{
        {"Arial", latin, dejaVu},
        // the registered Wine face carries the name itself
        {"Tahoma", {QStringLiteral("Tahoma")}, latin + dejaVu},
        // the English wizard font: its Latin letters are drawn like the rest of the English texts
        {"Latha", {QStringLiteral("Tahoma")}, latin + dejaVu + gothic},
        {"MS UI Gothic", gothic, {}},
        {"MS PGothic", gothic, {}},
        {"ＭＳ Ｐゴシック", gothic, {}},
        {"HGPｺﾞｼｯｸE", gothic, {}},
        {"MS Gothic", fixedGothic, {}},
        {"ＭＳ ゴシック", fixedGothic, {}},
        // the last resort of the window localization: a face that has both Latin and Japanese
        {"System", gothic, dejaVu},
    };
    return mappings;
}

const FaceMapping *mappingOf(const QString &face)
{
    for (const FaceMapping &m : faceMappings()) {
        if (face.compare(QString::fromUtf8(m.face), Qt::CaseInsensitive) == 0)
            return &m;
    }
    return nullptr;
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
    for (const FaceMapping &m : faceMappings()) {
        const QString face = QString::fromUtf8(m.face);
        QStringList substitutes = m.drawnWith + m.lastResort;
        // a face never stands in for itself; the registered Tahoma is found under its own name
        substitutes.removeAll(face);
        QFont::insertSubstitutions(face, substitutes);
    }
}

QStringList FamiliesDrawnWith(const QString &face)
{
    const FaceMapping *m = mappingOf(face);
    return m ? m->drawnWith : QStringList{};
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
