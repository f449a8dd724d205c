// SPDX-License-Identifier: Apache-2.0
#include "ui/AppLanguage.h"

#include "ui/WindowsLanguageId.h"
#include "ui/modLocale.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>
#include <optional>

namespace velmora
{

namespace
{

constexpr qint32 kEnglish = 1033;

struct AppLanguageState {
    qint32 language = kEnglish; // the language of Qt's own texts now
    std::unique_ptr<QTranslator> translator;
    std::optional<QFont> desktopFont; // the application font before a face was imposed
};

AppLanguageState &state()
{
    static AppLanguageState s;
    return s;
}

// The locale a Windows language id names; the C locale when no locale maps to it.
QLocale localeOf(qint32 languageId)
{
    const QList<QLocale> all =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    for (const QLocale &locale : all) {
        if (locale.language() != QLocale::C && WindowsLanguageId(locale) == languageId)
            return locale;
    }
    return QLocale::c();
}

void applyTranslations(qint32 language)
{
    AppLanguageState &s = state();
    if (language == s.language)
        return;
    s.language = language;
    if (s.translator) {
        QCoreApplication::removeTranslator(s.translator.get());
        s.translator.reset();
    }
    if (language == kEnglish)
        return;
    auto translator = std::make_unique<QTranslator>();
    // "qt_xx.qm" gathers the catalogues of Qt's modules; a language without one stays English.
    if (translator->load(localeOf(language), QStringLiteral("qt"), QStringLiteral("_"), QtTranslationsFolder()) &&
        QCoreApplication::installTranslator(translator.get()))
        s.translator = std::move(translator);
}

void applyFace(const QString &family, int charset)
{
    AppLanguageState &s = state();
    if (charset != 0 && !family.isEmpty()) {
        if (!s.desktopFont)
            s.desktopFont = QApplication::font();
        if (QApplication::font().family() == family)
            return;
        QFont f = *s.desktopFont;
        f.setFamily(family);
        QApplication::setFont(f);
    } else if (s.desktopFont) {
        QApplication::setFont(*s.desktopFont);
        s.desktopFont.reset();
    }
}

} // namespace

QString QtTranslationsFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

void ApplyLanguageToApplication(const QString &family, int charset)
{
    applyTranslations(LookupLanguage());
    applyFace(family, charset);
}

} // namespace velmora
