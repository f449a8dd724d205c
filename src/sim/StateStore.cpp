// SPDX-License-Identifier: Apache-2.0
#include "VirtualController.h"
#include "VirtualControllerPrivate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

// The saved state is a folder: state.json with everything but file contents, and a data folder
// ("files-N", or "files" from older saves) with one NNNN.dat per controller file. Controller
// file names live only inside the JSON, so no name a client chose ever becomes a path on this
// machine.
//
// A save never touches what the current state.json refers to: it writes a new data folder, then
// replaces state.json in one rename, and only then removes the older data folders. A crash at any
// point leaves the old state or the new one whole.

namespace sim
{

namespace
{

// Saves and loads the controller's settings, programs and files as a folder on disk, ordered so
// that some whole state stays readable. saveState() writes file bytes under numbered data names,
// syncs them, then commits state.json and removes other data folders unless keepOldDataFolders()
// was called. loadState() parses into a separate Private, refuses the whole load on any malformed
// entry, and copies the result into the live state under the lock only at the end.
// keepDamagedState() moves a state.json and its data folders aside under one suffix so later saves
// ignore them. kFormat is written into each save, and loadState() refuses any other value.
constexpr int kFormat = 1;
const char *const kStateFile = "state.json";
const char *const kDamagedSuffix = ".damaged-";

const QRegularExpression &dataFolderPattern()
{
    // Matches "files" and "files-N" with up to nine digits. The anchors keep renamed folders such
    // as "files-4.damaged-…" out of every listing.
    static const QRegularExpression re(QStringLiteral("^files(-([0-9]{1,9}))?$"));
    return re;
}

const QRegularExpression &dataNamePattern()
{
    // Four to six digits plus .dat, so a data name read from state.json can never point outside
    // its data folder.
    static const QRegularExpression re(QStringLiteral("^[0-9]{4,6}\\.dat$"));
    return re;
}

// Written to a temporary file beside it, flushed to the disk, then renamed over the old one.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Any failed step returns false; without commit() QSaveFile discards its temporary, and path
    // keeps its old content.
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush() && ::fsync(f.handle()) == 0 &&
           f.commit();
}

// A rename is on the disk only once its folder is.
bool syncFolder(const QString &path)
{
    // O_DIRECTORY makes the open fail unless path is a folder, and a failed open counts as a
    // failed sync.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

QStringList dataFolders(const QDir &dir)
{
    QStringList names;
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (dataFolderPattern().match(name).hasMatch())
            names << name;
    }
    return names;
}

QString nextDataFolder(const QDir &dir)
{
    // One above the highest number present, with plain "files" counting as 0. Example: files,
    // files-3 and files-7 give files-8; from 999999999 the modulo wraps the next name to files-1.
    qint64 highest = 0;
    for (const QString &name : dataFolders(dir))
        highest = qMax(highest, dataFolderPattern().match(name).captured(2).toLongLong());
    return QStringLiteral("files-%1").arg(highest % 999999999 + 1);
}

QString dotted(const QByteArray &a)
{
    // Reads the first four bytes, highest first, which is the order loadState() packs them back
    // in.
    return QStringLiteral("%1.%2.%3.%4").arg(quint8(a[0])).arg(quint8(a[1])).arg(quint8(a[2])).arg(quint8(a[3]));
}

} // namespace

bool VirtualController::saveState(const QString &folder) const
{
    std::lock_guard lock(d->mutex);
    QDir dir(folder);
    if (!dir.exists()) {
        // A newly made save folder is synced in its parent, so the folder itself survives a crash.
        if (!dir.mkpath(QStringLiteral(".")) || !syncFolder(QFileInfo(dir.absolutePath()).absolutePath()))
            return false;
    }
    const QString dataFolder = nextDataFolder(dir);
    QDir filesDir(dir.filePath(dataFolder));
    // the remains of a save that never finished
    if (filesDir.exists() && !filesDir.removeRecursively())
        return false;
    // the new folder's entry reaches the disk before any state.json can name it
    if (!dir.mkdir(dataFolder) || !syncFolder(dir.path()))
        return false;

    QJsonObject o;
    o[QStringLiteral("format")] = kFormat;
    o[QStringLiteral("mode")] = d->mode;
    o[QStringLiteral("emergencyStop")] = d->emergencyStop;
    o[QStringLiteral("servo")] = d->servo;
    o[QStringLiteral("errorCode")] = d->errorCode;
    o[QStringLiteral("errorDescription")] = d->errorDescription;
    o[QStringLiteral("version")] = d->version;
    o[QStringLiteral("tool")] = d->tool;
    o[QStringLiteral("work")] = d->work;
    QJsonArray overrides;
    for (qint32 v : d->overrides)
        overrides.append(v);
    o[QStringLiteral("overrides")] = overrides;
    QJsonArray programs;
    for (auto it = d->programs.constBegin(); it != d->programs.constEnd(); ++it)
        programs.append(QJsonObject{{QStringLiteral("name"), it.key()}, {QStringLiteral("status"), it.value()}});
    o[QStringLiteral("programs")] = programs;
    QJsonArray extensions;
    for (qint16 e : std::as_const(d->extensions))
        extensions.append(e);
    o[QStringLiteral("extensions")] = extensions;
    o[QStringLiteral("ethernetPermission")] = d->ethernetPermission;
    o[QStringLiteral("serialPermission")] = d->serialPermission;
    // Stored as qint64 because JSON has no unsigned type; loadState() clamps it back into 0 to
    // 65535.
    o[QStringLiteral("runAuthorityHolder")] = qint64(d->holder);
    o[QStringLiteral("runAuthorityAddress")] = dotted(d->holderAddress);
    o[QStringLiteral("compilePolls")] = d->compilePolls;
    o[QStringLiteral("captureReadyAfter")] = d->captureReadyAfter;

    QJsonArray files;
    int n = 0;
    // Data files are numbered 0001, 0002 and on in the order d->files iterates, counting only
    // non-folder entries. Past 9999 the width grows, for example to 10000.dat, which the load
    // pattern accepts up to six digits.
    for (const Private::FileEntry &f : std::as_const(d->files)) {
        QJsonObject entry{{QStringLiteral("path"), f.path}};
        if (f.folder) {
            entry[QStringLiteral("folder")] = true;
        } else {
            const QString dataName = QStringLiteral("%1.dat").arg(++n, 4, 10, QLatin1Char('0'));
            // Text is stored as UTF-8 and binary files as raw bytes; the text flag tells
            // loadState() which to rebuild. A failed write returns false with state.json
            // untouched.
            if (!writeFile(filesDir.filePath(dataName), f.isText ? f.text.toUtf8() : f.bytes))
                return false;
            entry[QStringLiteral("data")] = dataName;
            entry[QStringLiteral("text")] = f.isText;
        }
        if (f.readOnly)
            entry[QStringLiteral("readOnly")] = true;
        // Written only when set, so a file that never had @ACTIVE loads back without one.
        if (f.active)
            entry[QStringLiteral("active")] = *f.active;
        files.append(entry);
    }
    o[QStringLiteral("files")] = files;
    o[QStringLiteral("dataFolder")] = dataFolder;
    // The data folder's entries reach the disk before state.json names them, and the last folder
    // sync makes the rename of state.json durable.
    if (!syncFolder(filesDir.path()) ||
        !writeFile(dir.filePath(QString::fromLatin1(kStateFile)), QJsonDocument(o).toJson()) || !syncFolder(dir.path()))
        return false;
    // With old data kept, every earlier files-N stays on disk, but only the newest is named by
    // state.json.
    if (d->keepOldData)
        return true;
    // Removal failures are ignored because the save has already succeeded; a leftover folder is
    // listed again by the next save.
    for (const QString &old : dataFolders(dir)) {
        if (old != dataFolder)
            QDir(dir.filePath(old)).removeRecursively();
    }
    return true;
}

void VirtualController::keepOldDataFolders()
{
    std::lock_guard lock(d->mutex);
    d->keepOldData = true;
}

// Returns the new name of state.json, or an empty string when there is none or it cannot be moved.
// Data folders that fail to move are added to notMoved when one is given.
QString VirtualController::keepDamagedState(const QString &folder, QStringList *notMoved)
{
    QDir dir(folder);
    const QString stateFile = QString::fromLatin1(kStateFile);
    if (!dir.exists(stateFile))
        return QString();
    // The suffix holds a UTC stamp; if that name is taken, -2, -3 and so on are appended until one
    // is free.
    const QString suffix = QLatin1String(kDamagedSuffix) +
                           QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString kept = stateFile + suffix;
    for (int n = 2; dir.exists(kept); ++n)
        kept = stateFile + suffix + QStringLiteral("-%1").arg(n);
    if (!dir.rename(stateFile, kept)) {
        if (notMoved)
            *notMoved << stateFile;
        return QString();
    }
    // its data goes with it, out of the reach of the next save's clean-up
    for (const QString &data : dataFolders(dir)) {
        // kept.mid() yields just the suffix, so each data folder gets the same one as state.json
        // and no longer matches dataFolderPattern().
        if (!dir.rename(data, data + kept.mid(stateFile.size())) && notMoved)
            *notMoved << data;
    }
    syncFolder(dir.path());
    return kept;
}

bool VirtualController::loadState(const QString &folder)
{
    QDir dir(folder);
    QFile stateFile(dir.filePath(QString::fromLatin1(kStateFile)));
    if (!stateFile.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(stateFile.readAll(), &parseError);
    // An unreadable file, bad JSON, a non-object top level or a format other than kFormat all
    // return false and leave the live state unchanged.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toInt() != kFormat)
        return false;

    // Everything is read into a fresh state first; a bad entry leaves the controller as it was.
    Private s;
    // Whatever files a fresh Private holds are dropped, so only saved entries load; the capture
    // folder is restored at the end if the save lacked it.
    s.files.clear();
    s.mode = o.value(QStringLiteral("mode")).toInt(1);
    s.emergencyStop = o.value(QStringLiteral("emergencyStop")).toBool();
    // Servo is forced off while emergency stop is on, the same rule setEmergencyStop() keeps.
    s.servo = o.value(QStringLiteral("servo")).toBool() && !s.emergencyStop;
    s.errorCode = o.value(QStringLiteral("errorCode")).toInt();
    s.errorDescription = o.value(QStringLiteral("errorDescription")).toString();
    s.version = o.value(QStringLiteral("version")).toString(QStringLiteral("2.330"));
    s.tool = o.value(QStringLiteral("tool")).toInt();
    s.work = o.value(QStringLiteral("work")).toInt();
    const QJsonArray overrides = o.value(QStringLiteral("overrides")).toArray();
    // Extra override entries are ignored, missing ones keep the fresh state's values, and a
    // non-number entry reads as 100.
    for (int i = 0; i < kOverrideCount && i < overrides.size(); ++i)
        s.overrides[size_t(i)] = overrides.at(i).toInt(100);
    for (const QJsonValue &v : o.value(QStringLiteral("programs")).toArray()) {
        // Names are trimmed and upper-cased as addCompiledProgram() does. A blank name refuses the
        // whole load, and a missing status reads as 1.
        const QString name = v.toObject().value(QStringLiteral("name")).toString().trimmed().toUpper();
        if (name.isEmpty())
            return false;
        s.programs.insert(name, v.toObject().value(QStringLiteral("status")).toInt(1));
    }
    for (const QJsonValue &v : o.value(QStringLiteral("extensions")).toArray())
        s.extensions.insert(qint16(v.toInt()));
    s.ethernetPermission = o.value(QStringLiteral("ethernetPermission")).toInt(2);
    s.serialPermission = o.value(QStringLiteral("serialPermission")).toInt(2);
    // Clamped to 0 through 65535, so a saved 70000 loads as 65535 and -5 as 0; a missing value
    // gives 65535.
    s.holder =
        quint32(qBound(qint64(0), o.value(QStringLiteral("runAuthorityHolder")).toInteger(65535), qint64(65535)));
    QHostAddress address;
    // The address must be IPv4 text; an IPv6 or unparsable value refuses the load. It is repacked
    // high byte first into the four bytes holdsRunAuthority() reads.
    if (!address.setAddress(o.value(QStringLiteral("runAuthorityAddress")).toString(QStringLiteral("0.0.0.0"))) ||
        address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 a = address.toIPv4Address();
    const char bytes[4] = {char(a >> 24), char(a >> 16), char(a >> 8), char(a)};
    s.holderAddress = QByteArray(bytes, 4);
    // Negative counts are raised to 0.
    s.compilePolls = qMax(0, o.value(QStringLiteral("compilePolls")).toInt(2));
    s.captureReadyAfter = qMax(0, o.value(QStringLiteral("captureReadyAfter")).toInt(1));

    // A save without dataFolder is read from "files". The pattern check keeps any other name from
    // reaching the file system.
    const QString dataFolder = o.value(QStringLiteral("dataFolder")).toString(QStringLiteral("files"));
    if (!dataFolderPattern().match(dataFolder).hasMatch())
        return false;
    const QDir filesDir(dir.filePath(dataFolder));
    for (const QJsonValue &v : o.value(QStringLiteral("files")).toArray()) {
        const QJsonObject e = v.toObject();
        Private::FileEntry f;
        f.path = e.value(QStringLiteral("path")).toString();
        // A blank path refuses the load. Folders carry no data file; every other entry must name
        // one that opens.
        if (f.path.trimmed().isEmpty())
            return false;
        f.folder = e.value(QStringLiteral("folder")).toBool();
        f.readOnly = e.value(QStringLiteral("readOnly")).toBool();
        if (e.contains(QStringLiteral("active")))
            f.active = qint16(e.value(QStringLiteral("active")).toInt() != 0 ? 1 : 0);
        if (!f.folder) {
            const QString dataName = e.value(QStringLiteral("data")).toString();
            if (!dataNamePattern().match(dataName).hasMatch())
                return false;
            QFile data(filesDir.filePath(dataName));
            if (!data.open(QIODevice::ReadOnly))
                return false;
            // A missing text flag reads as true, and the bytes are then decoded as UTF-8.
            f.isText = e.value(QStringLiteral("text")).toBool(true);
            if (f.isText)
                f.text = QString::fromUtf8(data.readAll());
            else
                f.bytes = data.readAll();
        }
        s.files.insert(Private::key(f.path), f);
    }

    // The lock covers only the copy, so parsing and file reads never block sessions. The call log,
    // faults, sessions, delay and compile progress are not restored and stay as they were.
    std::lock_guard lock(d->mutex);
    d->mode = s.mode;
    d->emergencyStop = s.emergencyStop;
    d->servo = s.servo;
    d->errorCode = s.errorCode;
    d->errorDescription = s.errorDescription;
    d->version = s.version;
    d->tool = s.tool;
    d->work = s.work;
    d->overrides = s.overrides;
    d->programs = s.programs;
    d->extensions = s.extensions;
    d->ethernetPermission = s.ethernetPermission;
    d->serialPermission = s.serialPermission;
    d->holder = s.holder;
    d->holderAddress = s.holderAddress;
    d->compilePolls = s.compilePolls;
    d->captureReadyAfter = s.captureReadyAfter;
    d->files = s.files;
    // After a load the capture folder always exists; if the save lacked it, it is added as a
    // read-only folder.
    if (!d->file(QString::fromLatin1(kCaptureFolder))) {
        Private::FileEntry folder;
        folder.path = QString::fromLatin1(kCaptureFolder);
        folder.folder = true;
        folder.readOnly = true;
        d->files.insert(Private::key(folder.path), folder);
    }
    return true;
}

} // namespace sim
