#include "VirtualController.h"
#include "VirtualControllerPrivate.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

// The saved state is a folder: state.json with everything but file contents, and files/ with
// one NNNN.dat per controller file. Controller file names live only inside the JSON, so no
// name a client chose ever becomes a path on this machine.

namespace sim
{

namespace
{

constexpr int kFormat = 1;
const char *const kStateFile = "state.json";
const char *const kFilesFolder = "files";

const QRegularExpression &dataNamePattern()
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{4,6}\\.dat$"));
    return re;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

QString dotted(const QByteArray &a)
{
    return QStringLiteral("%1.%2.%3.%4").arg(quint8(a[0])).arg(quint8(a[1])).arg(quint8(a[2])).arg(quint8(a[3]));
}

} // namespace

bool VirtualController::saveState(const QString &folder) const
{
    std::lock_guard lock(d->mutex);
    QDir dir(folder);
    if (!dir.mkpath(QString::fromLatin1(kFilesFolder)))
        return false;
    QDir filesDir(dir.filePath(QString::fromLatin1(kFilesFolder)));
    for (const QString &old : filesDir.entryList(QDir::Files)) {
        if (dataNamePattern().match(old).hasMatch())
            filesDir.remove(old);
    }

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
    o[QStringLiteral("runAuthorityHolder")] = qint64(d->holder);
    o[QStringLiteral("runAuthorityAddress")] = dotted(d->holderAddress);
    o[QStringLiteral("compilePolls")] = d->compilePolls;
    o[QStringLiteral("captureReadyAfter")] = d->captureReadyAfter;

    QJsonArray files;
    int n = 0;
    for (const Private::FileEntry &f : std::as_const(d->files)) {
        QJsonObject entry{{QStringLiteral("path"), f.path}};
        if (f.folder) {
            entry[QStringLiteral("folder")] = true;
        } else {
            const QString dataName = QStringLiteral("%1.dat").arg(++n, 4, 10, QLatin1Char('0'));
            if (!writeFile(filesDir.filePath(dataName), f.isText ? f.text.toUtf8() : f.bytes))
                return false;
            entry[QStringLiteral("data")] = dataName;
            entry[QStringLiteral("text")] = f.isText;
        }
        if (f.readOnly)
            entry[QStringLiteral("readOnly")] = true;
        if (f.active)
            entry[QStringLiteral("active")] = *f.active;
        files.append(entry);
    }
    o[QStringLiteral("files")] = files;
    return writeFile(dir.filePath(QString::fromLatin1(kStateFile)), QJsonDocument(o).toJson());
}

bool VirtualController::loadState(const QString &folder)
{
    QDir dir(folder);
    QFile stateFile(dir.filePath(QString::fromLatin1(kStateFile)));
    if (!stateFile.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(stateFile.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toInt() != kFormat)
        return false;

    // Everything is read into a fresh state first; a bad entry leaves the controller as it was.
    Private s;
    s.files.clear();
    s.mode = o.value(QStringLiteral("mode")).toInt(1);
    s.emergencyStop = o.value(QStringLiteral("emergencyStop")).toBool();
    s.servo = o.value(QStringLiteral("servo")).toBool() && !s.emergencyStop;
    s.errorCode = o.value(QStringLiteral("errorCode")).toInt();
    s.errorDescription = o.value(QStringLiteral("errorDescription")).toString();
    s.version = o.value(QStringLiteral("version")).toString(QStringLiteral("2.330"));
    s.tool = o.value(QStringLiteral("tool")).toInt();
    s.work = o.value(QStringLiteral("work")).toInt();
    const QJsonArray overrides = o.value(QStringLiteral("overrides")).toArray();
    for (int i = 0; i < kOverrideCount && i < overrides.size(); ++i)
        s.overrides[size_t(i)] = overrides.at(i).toInt(100);
    for (const QJsonValue &v : o.value(QStringLiteral("programs")).toArray()) {
        const QString name = v.toObject().value(QStringLiteral("name")).toString().trimmed().toUpper();
        if (name.isEmpty())
            return false;
        s.programs.insert(name, v.toObject().value(QStringLiteral("status")).toInt(1));
    }
    for (const QJsonValue &v : o.value(QStringLiteral("extensions")).toArray())
        s.extensions.insert(qint16(v.toInt()));
    s.ethernetPermission = o.value(QStringLiteral("ethernetPermission")).toInt(2);
    s.serialPermission = o.value(QStringLiteral("serialPermission")).toInt(2);
    s.holder =
        quint32(qBound(qint64(0), o.value(QStringLiteral("runAuthorityHolder")).toInteger(65535), qint64(65535)));
    QHostAddress address;
    if (!address.setAddress(o.value(QStringLiteral("runAuthorityAddress")).toString(QStringLiteral("0.0.0.0"))) ||
        address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 a = address.toIPv4Address();
    const char bytes[4] = {char(a >> 24), char(a >> 16), char(a >> 8), char(a)};
    s.holderAddress = QByteArray(bytes, 4);
    s.compilePolls = qMax(0, o.value(QStringLiteral("compilePolls")).toInt(2));
    s.captureReadyAfter = qMax(0, o.value(QStringLiteral("captureReadyAfter")).toInt(1));

    const QDir filesDir(dir.filePath(QString::fromLatin1(kFilesFolder)));
    for (const QJsonValue &v : o.value(QStringLiteral("files")).toArray()) {
        const QJsonObject e = v.toObject();
        Private::FileEntry f;
        f.path = e.value(QStringLiteral("path")).toString();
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
            f.isText = e.value(QStringLiteral("text")).toBool(true);
            if (f.isText)
                f.text = QString::fromUtf8(data.readAll());
            else
                f.bytes = data.readAll();
        }
        s.files.insert(Private::key(f.path), f);
    }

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
