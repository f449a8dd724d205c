// SPDX-License-Identifier: Apache-2.0
#include "Settings.h"

#include "controller/CaoError.h"
#include "controller/Variant.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <memory>

namespace velmora
{

namespace
{

// When empty, SettingsFilePath() falls back to the environment variable and then to the per-user
// location.
QString g_folder;

// What reading the file found, remembered until the file changes (it may be large).
struct FileCheck {
    QString path;
    // A size of -1 never matches a real file, so the first check always reads the file.
    qint64 size = -1;
    QDateTime modified;
    bool exists = false;
    std::optional<SettingsProblem::Kind> problem; // Unreadable or NotIniText
    bool partlyReadable = false;                  // UTF-8 text with a line QSettings skips: what it reads is right
};
// This is the one cached result for the process. A different path, existence, size or modification
// time makes checkFile() read the file again.
FileCheck g_check;

QList<SettingsProblem> g_pending;
// Problems already handed out are remembered here, so note() never queues the same kind and path a
// second time.
QList<SettingsProblem> g_handedOut;

void note(SettingsProblem::Kind kind, const QString &path)
{
    const auto same = [&](const SettingsProblem &p) { return p.kind == kind && p.path == path; };
    if (std::none_of(g_pending.cbegin(), g_pending.cend(), same) &&
        std::none_of(g_handedOut.cbegin(), g_handedOut.cend(), same))
        g_pending.append({kind, path});
}

std::unique_ptr<QSettings> open()
{
    // Each access opens a fresh QSettings inside group "Settings", so every key is relative to
    // that section.
    auto s = std::make_unique<QSettings>(SettingsFilePath(), QSettings::IniFormat);
    s->beginGroup(QStringLiteral("Settings"));
    return s;
}

// Whether the file can be read whole as INI text; an absent file can.
const FileCheck &checkFile()
{
    const QString path = SettingsFilePath();
    const QFileInfo info(path);
    if (g_check.path == path && g_check.exists == info.exists() && g_check.size == info.size() &&
        g_check.modified == info.lastModified())
        return g_check;
    // Each re-check clears the problem, and partlyReadable falls back to false.
    g_check = FileCheck{path, info.size(), info.lastModified(), info.exists(), std::nullopt};
    // An absent file has no problem: reads give defaults, and a save creates the file.
    if (!info.exists())
        return g_check;
    QFile file(path);
    // A folder at the settings path counts as Unreadable.
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        g_check.problem = SettingsProblem::Kind::Unreadable;
        return g_check;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        g_check.problem = SettingsProblem::Kind::Unreadable;
        return g_check;
    }
    // QSettings reads UTF-8; anything else (UTF-16, another code page) it would rewrite mangled.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    // UTF-16 text in the ASCII range is valid UTF-8 byte by byte, so the NUL test catches what
    // hasError() alone would let through.
    if (bytes.contains('\0') || utf8.hasError()) {
        g_check.problem = SettingsProblem::Kind::NotIniText;
        return g_check;
    }
    const auto s = open();
    // The lookup forces QSettings to parse the file, so status() reports a format error.
    s->contains(QStringLiteral("FormLeft")); // parses the file
    if (s->status() != QSettings::NoError) {
        g_check.problem = SettingsProblem::Kind::NotIniText;
        g_check.partlyReadable = true;
    }
    return g_check;
}

bool readable()
{
    const FileCheck &c = checkFile();
    if (c.problem)
        note(*c.problem, c.path);
    // A partly readable file may be read but, as writable() shows, never written.
    return !c.problem || c.partlyReadable;
}

bool writable()
{
    const FileCheck &c = checkFile();
    if (c.problem)
        note(*c.problem, c.path);
    return !c.problem;
}

// The value of key in the file's section as the file holds it: what QSettings turns into a
// list ("eth:10.0.0.5, Timeout=5000") is one text here.
QString rawValue(const QString &key)
{
    QFile file(SettingsFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    bool inSection = false;
    while (!file.atEnd()) {
        // Lines are trimmed, and a section header must be exactly "[Settings]" to count.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inSection = line == QLatin1String("[Settings]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Requiring eq > 0 skips lines that start with '='. The key is compared as written, with
        // no unescaping.
        if (inSection && eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

void written(QSettings &s)
{
    // sync() is what makes status() tell whether the write reached the file; a failed write is
    // queued as NotWritable.
    s.sync();
    if (s.status() != QSettings::NoError)
        note(SettingsProblem::Kind::NotWritable, SettingsFilePath());
}

} // namespace

QString SettingsFilePath()
{
    QString folder = g_folder;
    if (folder.isEmpty())
        folder = qEnvironmentVariable("VELMORA_SETTINGS_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Velmora");
    return folder + QStringLiteral("/Velmora.ini");
}

void SetSettingsFolder(const QString &folder)
{
    g_folder = folder;
}

QString GetSetting(const QString &key, const QString &defaultValue)
{
    if (!readable())
        return defaultValue;
    const auto s = open();
    const QVariant v = s->value(key);
    if (!v.isValid())
        return defaultValue;
    // A value with an unquoted comma comes back from QSettings as a list, so the line's own text
    // is returned in its place.
    if (v.metaType().id() == QMetaType::QStringList)
        return rawValue(key);
    return v.toString();
}

void SaveSetting(const QString &key, const QString &value)
{
    if (!writable())
        return;
    // The folder may not exist yet; mkpath makes it so QSettings can create the file there.
    QDir().mkpath(QFileInfo(SettingsFilePath()).absolutePath());
    const auto s = open();
    s->setValue(key, value);
    written(*s);
}

bool HasSetting(const QString &key)
{
    // A file with a problem answers false without being opened.
    return readable() && open()->contains(key);
}

void DeleteSetting(const QString &key)
{
    if (!writable())
        return;
    const auto s = open();
    s->remove(key);
    written(*s);
}

bool SettingToBool(const QString &text)
{
    return cao::Variant(text).toBool();
}

void CheckSettingsFile()
{
    // A file already found unreadable or non-INI is noted by writable() and not probed further.
    if (!writable())
        return;
    const QFileInfo file(SettingsFilePath());
    if (file.exists()) {
        // opening for appending writes nothing
        QFile f(file.filePath());
        // The file exists, so appending creates nothing; the open fails, for example, for a
        // read-only file.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            note(SettingsProblem::Kind::NotWritable, file.filePath());
        return;
    }
    // the folder, or the first existing one above it, must let the file be made
    QFileInfo folder(file.absolutePath());
    // This walks up to the first folder that exists, stopping at the root.
    while (!folder.exists() && !folder.isRoot())
        folder = QFileInfo(folder.absolutePath());
    // An existing ancestor that is a file rather than a folder is noted too.
    if (!folder.isDir() || !folder.isWritable())
        note(SettingsProblem::Kind::NotWritable, file.filePath());
}

std::optional<SettingsProblem> TakeSettingsProblem()
{
    if (g_pending.isEmpty())
        return std::nullopt;
    // Problems come out in the order met and move to g_handedOut.
    const SettingsProblem p = g_pending.takeFirst();
    g_handedOut.append(p);
    return p;
}

} // namespace velmora
