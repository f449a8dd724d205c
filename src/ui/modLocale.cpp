// SPDX-License-Identifier: Apache-2.0
#include "ui/modLocale.h"

#include "app/DataFiles.h"
#include "controller/CaoError.h"
#include "ui/BuiltInStringTable.h"
#include "ui/LanguageLibrary.h"
#include "ui/WindowsLanguageId.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <cmath>
#include <memory>
#include <optional>

namespace velmora
{

namespace
{

// English (United States) id, also the last fallback when no other language is found.
constexpr qint16 kEnglish = 1033;
// A table has a language when its text with this id in that language is not empty.
constexpr qint32 kMarkerId = 0;
const char *const kLibraryName = "LangRes.dll";

// Process-wide state: selected 0 means nothing chosen yet, systemOverride 0 means the system
// locale is used, and an empty folderOverride means the data folder is used.
struct LocaleState {
    qint16 selected = 0;
    std::unique_ptr<LanguageLibrary> library;
    qint32 systemOverride = 0;
    QString folderOverride;
};

LocaleState &state()
{
    // Function-local static, created on the first call.
    static LocaleState s;
    return s;
}

// While a library is loaded it is the only source of texts.
const StringTable &activeTable()
{
    if (state().library)
        return *state().library;
    return BuiltInStringTable::instance();
}

bool hasMarker(const StringTable &table, qint32 language)
{
    // Ids outside 1..0x7FFF are refused before the narrowing to quint16, so that 0x10409 cannot be
    // read as 0x0409, and so that any language accepted here fits the qint16 kept in selected.
    return language > 0 && language <= 0x7FFF && !table.text(quint16(language), kMarkerId).isEmpty();
}

// The language a lookup reads. Language 0 (nothing chosen yet) is the language-neutral request:
// the system's language when the table has it, else English.
quint16 lookupLanguage(const StringTable &table)
{
    const qint16 selected = state().selected;
    if (selected != 0)
        return quint16(selected);
    const qint32 system = SystemDefaultLanguageId();
    return hasMarker(table, system) ? quint16(system) : quint16(kEnglish);
}

QString textById(qint32 id)
{
    const StringTable &table = activeTable();
    return table.text(lookupLanguage(table), id);
}

// Doubles are rounded, and values that are not finite or fall outside qint32 give no id; other
// types go through toLongLong, and a failed conversion gives no id.
std::optional<qint32> toId(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    const int type = value.typeId();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        const double rounded = std::nearbyint(d); // halves go to the even neighbour
        // Checked before the cast, because casting an out-of-range double to an integer is
        // undefined.
        if (rounded < INT32_MIN || rounded > INT32_MAX)
            return std::nullopt;
        return qint32(rounded);
    }
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok);
    if (!ok || n < INT32_MIN || n > INT32_MAX)
        return std::nullopt;
    return qint32(n);
}

// An invalid argument becomes an empty string; one that cannot be converted to a string throws
// TypeMismatch, which LFormat lets through to its caller.
QString argumentText(const QVariant &argument)
{
    if (!argument.isValid())
        return {};
    QVariant copy = argument;
    if (!copy.convert(QMetaType::fromType<QString>()))
        throw cao::CaoError(cao::err::TypeMismatch);
    return copy.toString();
}

} // namespace

void LoadLanguage(qint16 language, const QString &libraryPath)
{
    LocaleState &s = state();
    // The old library is released before a new one is opened; if opening fails, library stays null
    // and the built-in table serves.
    s.library.reset();

    QString path = libraryPath;
    if (path.isEmpty()) {
        const QString folder =
            s.folderOverride.isEmpty() ? DataFileFolder(QLatin1String(kLibraryName)) : s.folderOverride;
        path = QDir(folder).filePath(QLatin1String(kLibraryName));
    }
    // A missing or unreadable library is no failure: the built-in table serves.
    s.library = LanguageLibrary::open(path);

    const StringTable &table = activeTable();
    // Tried in order: the requested language if positive, then the system's, then English; the
    // first with a marker wins. If a library lacks Japanese but the system language 1031 has a
    // marker, LoadLanguage(1041) selects 1031.
    QList<qint32> candidates;
    if (language > 0)
        candidates << language;
    candidates << SystemDefaultLanguageId() << kEnglish;
    for (const qint32 candidate : std::as_const(candidates)) {
        if (hasMarker(table, candidate)) {
            s.selected = qint16(candidate);
            return;
        }
    }
    // With no marker anywhere English is selected anyway, so selected is never 0 after a load.
    s.selected = kEnglish;
}

void UnloadLanguage()
{
    state().library.reset();
    // Back to 0, so lookups take the language-neutral path again.
    state().selected = 0;
}

QString LStr(const QVariant &idOrText)
{
    // A string is returned as given, never parsed as an id: "12" stays "12".
    if (idOrText.typeId() == QMetaType::QString)
        return idOrText.toString();
    const auto id = toId(idOrText);
    return id ? textById(*id) : QString();
}

QString LFormat(qint32 id, const QVariantList &arguments)
{
    // Worked example: "%1% of %2%" with arguments "3" and "5" gives "3 of 5"; a placeholder with
    // no argument stays in the text.
    QString text = LStr(id);
    // One pass per number: text inserted for %1% is searched for %2% and later, never again
    // for its own placeholder, so an argument holding "%1%" cannot make this loop forever.
    for (int n = 0; n < arguments.size(); ++n)
        text.replace(QLatin1Char('%') + QString::number(n + 1) + QLatin1Char('%'), argumentText(arguments[n]));
    return text;
}

QString ResolveCaption(const QString &text)
{
    // Only the text after the last '#' is read: "Open#12" gives text 12 and "Item #abc" comes back
    // unchanged; a valid id whose text is missing gives an empty string.
    const qsizetype hash = text.lastIndexOf(QLatin1Char('#'));
    if (hash < 0)
        return text;
    bool ok = false;
    const qlonglong id = text.mid(hash + 1).trimmed().toLongLong(&ok, 10);
    if (!ok || id < INT32_MIN || id > INT32_MAX)
        return text;
    return textById(qint32(id));
}

qint16 SelectedLanguage()
{
    return state().selected;
}

qint32 LookupLanguage()
{
    return lookupLanguage(activeTable());
}

bool LanguageLibraryLoaded()
{
    return state().library != nullptr;
}

// A nonzero override replaces the system locale; 0 means QLocale::system() is asked each time.
qint32 SystemDefaultLanguageId()
{
    if (state().systemOverride != 0)
        return state().systemOverride;
    return WindowsLanguageId(QLocale::system());
}

void SetSystemLanguageOverride(qint32 languageId)
{
    state().systemOverride = languageId;
}

// Read only when LoadLanguage runs with an empty path; an empty folder goes back to
// DataFileFolder.
void SetLanguageFolderOverride(const QString &folder)
{
    state().folderOverride = folder;
}

} // namespace velmora
