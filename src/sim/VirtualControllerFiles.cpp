// SPDX-License-Identifier: Apache-2.0
// The controller's file system, configuration files and pendant capture, as tests and the
// server console see them.
#include "VirtualController.h"

#include "VirtualControllerPrivate.h"

using cao::CaoError;
using cao::Variant;
namespace err = cao::err;

namespace sim
{

using Lock = std::lock_guard<std::recursive_mutex>;

// Configuration files are never stored in `files`; they are built or overridden on demand, so a
// configuration name counts as present even with no entry.
bool VirtualController::hasFile(const QString &path) const
{
    Lock lock(d->mutex);
    return Private::isConfigFile(path) || d->file(path) != nullptr;
}

// A configuration name gives the built file or its override. A text file comes back as UTF-8. A
// missing path gives a null QByteArray.
QByteArray VirtualController::fileBytes(const QString &path) const
{
    Lock lock(d->mutex);
    if (Private::isConfigFile(path))
        return d->configFile(path);
    const Private::FileEntry *f = d->file(path);
    if (!f)
        return QByteArray();
    return f->isText ? f->text.toUtf8() : f->bytes;
}

// Configuration files are not consulted here, so their names give an empty string. Binary content
// is read as Latin-1, one character per byte.
QString VirtualController::fileText(const QString &path) const
{
    Lock lock(d->mutex);
    const Private::FileEntry *f = d->file(path);
    if (!f)
        return QString();
    return f->isText ? f->text : QString::fromLatin1(f->bytes);
}

void VirtualController::putFile(const QString &path, const Variant &content)
{
    Lock lock(d->mutex);
    // Writing a configuration file stores an override under its canonical name instead of creating
    // a file entry, so later reads see these bytes.
    if (Private::isConfigFile(path)) {
        d->configOverrides.insert(Private::configName(path), content.toBytes());
        return;
    }
    Private::FileEntry *f = d->file(path);
    if (!f) {
        Private::FileEntry created;
        created.path = path;
        // A file created under "/dram/" (matched without regard to case) becomes read-only, like
        // the controller's own capture image.
        created.readOnly = path.startsWith(QLatin1String(kCaptureFolder) + QLatin1Char('/'), Qt::CaseInsensitive);
        // The map is keyed by the lower-case path, so later lookups ignore case; `path` keeps the
        // spelling of this first write.
        f = &*d->files.insert(Private::key(path), created);
    }
    // Only one representation is kept: the other is cleared so that fileBytes and fileText convert
    // from the current content.
    if (content.isBytes()) {
        f->isText = false;
        f->bytes = content.bytes();
        f->text.clear();
    } else {
        f->isText = true;
        f->text = content.toText();
        f->bytes.clear();
    }
}

void VirtualController::removeFile(const QString &path)
{
    Lock lock(d->mutex);
    const QString k = Private::key(path);
    d->files.remove(k);
    // The prefix includes the slash, so removing "Folder" also drops "folder/a.pcs" but leaves
    // "FolderX".
    const QString prefix = k + QLatin1Char('/');
    for (auto it = d->files.begin(); it != d->files.end();)
        it = it.key().startsWith(prefix) ? d->files.erase(it) : std::next(it);
}

std::optional<qint16> VirtualController::fileActive(const QString &path) const
{
    Lock lock(d->mutex);
    const Private::FileEntry *f = d->file(path);
    // Both a missing file and a file whose "@ACTIVE" was never set give nullopt.
    return f ? f->active : std::nullopt;
}

QStringList VirtualController::filePaths() const
{
    Lock lock(d->mutex);
    QStringList paths;
    // Paths come in lower-case key order but with their original spelling. Configuration files are
    // not listed.
    for (const Private::FileEntry &f : std::as_const(d->files))
        paths << f.path;
    return paths;
}

void VirtualController::setEthernetPermission(qint32 value)
{
    Lock lock(d->mutex);
    d->ethernetPermission = value;
}

void VirtualController::setSerialPermission(qint32 value)
{
    Lock lock(d->mutex);
    d->serialPermission = value;
}

qint32 VirtualController::ethernetPermission() const
{
    Lock lock(d->mutex);
    return d->ethernetPermission;
}

qint32 VirtualController::serialPermission() const
{
    Lock lock(d->mutex);
    return d->serialPermission;
}

void VirtualController::setRunAuthority(quint32 holder, const QByteArray &address4)
{
    Lock lock(d->mutex);
    // The holder is capped at 65535. The address is made exactly four bytes: "\x0a\x01" gets two
    // zero bytes appended, and a longer array is cut to its first four.
    d->holder = qMin<quint32>(holder, 65535);
    d->holderAddress = address4.left(4);
    d->holderAddress.append(QByteArray(4 - d->holderAddress.size(), '\0'));
}

quint32 VirtualController::runAuthorityHolder() const
{
    Lock lock(d->mutex);
    return d->holder;
}

QByteArray VirtualController::runAuthorityAddress() const
{
    Lock lock(d->mutex);
    return d->holderAddress;
}

void VirtualController::setExtension(qint16 extension, bool installed)
{
    Lock lock(d->mutex);
    if (installed)
        d->extensions.insert(extension);
    else
        d->extensions.remove(extension);
}

bool VirtualController::extension(qint16 extension) const
{
    Lock lock(d->mutex);
    return d->extensions.contains(extension);
}

QByteArray VirtualController::configFile(const QString &name) const
{
    Lock lock(d->mutex);
    return d->configFile(name);
}

void VirtualController::overrideConfigFile(const QString &name, const QByteArray &bytes)
{
    Lock lock(d->mutex);
    const QString canonical = Private::configName(name);
    // An unknown name is refused here. putFile instead treats such a name as an ordinary file.
    if (canonical.isEmpty())
        throw CaoError(err::InvalidArg, QStringLiteral("\"%1\" is not a configuration file.").arg(name));
    d->configOverrides.insert(canonical, bytes);
}

void VirtualController::clearConfigOverrides()
{
    Lock lock(d->mutex);
    d->configOverrides.clear();
}

void VirtualController::setCaptureReadyAfter(int asks)
{
    Lock lock(d->mutex);
    // A negative count is treated as 0, so the next [5,1] ask completes the capture at once.
    d->captureReadyAfter = qMax(0, asks);
}

QByteArray VirtualController::renderPendantScreen() const
{
    Lock lock(d->mutex);
    return d->renderScreen();
}

void VirtualController::overrideCapture(const QByteArray &raw)
{
    Lock lock(d->mutex);
    // Only a null array resets the override. An empty but non-null array makes every later capture
    // deliver zero bytes.
    if (raw.isNull())
        d->captureOverride.reset();
    else
        d->captureOverride = raw;
}

void VirtualController::setScreenTime(const QDateTime &time)
{
    Lock lock(d->mutex);
    d->screenTime = time;
}

} // namespace sim
