// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;
class QLocale;

namespace velmora
{

// Chooses the language once: requested (if > 0), the system default, then 1033; the first whose
// text 0 is not empty stays selected. libraryPath empty means "LangRes.dll" where DataFileFolder
// finds it (the program folder first).
void LoadLanguage(qint16 language, const QString &libraryPath);

// The text with that id in the selected language; a text argument comes back unchanged.
// Never fails: anything that does not resolve gives the empty text.
QString LStr(const QVariant &idOrText);
inline QString LStr(int id)
{
    return LStr(QVariant(id));
}

// LStr(id) with "%1%", "%2%", ... filled in number order. An argument that cannot be turned into
// text raises cao::CaoError (type mismatch) for the caller to handle.
QString LFormat(qint32 id, const QVariantList &arguments);

namespace detail
{
inline QVariant formatArgument(const QVariant &value)
{
    return value;
}
inline QVariant formatArgument(const QString &text)
{
    return text;
}
inline QVariant formatArgument(const char *text)
{
    return QString::fromUtf8(text);
}
template <typename T> QVariant formatArgument(const T &value)
{
    return QVariant::fromValue(value);
}
} // namespace detail

template <typename... Args> QString LFormat(qint32 id, const Args &...args)
{
    return LFormat(id, QVariantList{detail::formatArgument(args)...});
}

// "Anything#1056" becomes LStr(1056); anything else comes back unchanged.
QString ResolveCaption(const QString &text);

// Gives the window and every control the language's font (empty font: ids 1/2; otherwise
// LStr(font), so a text id or a face name) and resolves every design-time text ending in "#id":
// text, title, window title, tool tip, the "tag" dynamic property, tab texts, menu entries.
void LocalizeForm(QWidget *window, const QVariant &font);

// The language every lookup uses; 0 until LoadLanguage ran (automation mode).
qint16 SelectedLanguage();
// The language whose texts a lookup returns now: the selected one, or for language 0 the
// system's language when the table has it, else 1033.
qint32 LookupLanguage();
// True while a language library is loaded.
bool LanguageLibraryLoaded();

// The Windows language id of the system's default locale (ja -> 1041, en-US -> 1033, de -> 1031, ...).
qint32 SystemDefaultLanguageId();
// Tests pin the system default language id.
void SetSystemLanguageOverride(qint32 languageId); // 0 removes the override

// Maps the layout's Windows face names onto installed metric-compatible fonts. Call once at start.
void InstallFontSubstitutions();

// Tests: the folder LoadLanguage searches for "LangRes.dll" when given no path; empty restores
// the program's folder.
void SetLanguageFolderOverride(const QString &folder);
// Tests: frees the language library and returns to the state before LoadLanguage (language 0).
void UnloadLanguage();

} // namespace velmora
