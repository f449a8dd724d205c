// SPDX-License-Identifier: Apache-2.0
#include "SessionLink.h"

#include "controller/CaoObjects.h"

using cao::CaoError;
using cao::Handle;
using cao::Variant;
namespace err = cao::err;

namespace sim
{

using FileEntry = VirtualController::Private::FileEntry;

// Returns a reference into the controller's file table and throws NoSuchObject rather than
// returning null.
const FileEntry &SessionLink::existingFile(const QString &path) const
{
    const FileEntry *entry = d->file(path);
    if (!entry)
        throw CaoError(err::NoSuchObject,
                       QStringLiteral("The file \"%1\" does not exist on the controller.").arg(path));
    return *entry;
}

Handle SessionLink::addFile(Handle owner, const QString &name, const QString &option)
{
    const Lock lock = enter(QStringLiteral("addFile"), owner, name, Variant(option));
    const Object &o = object(owner);
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw CaoError(err::InvalidArg, QStringLiteral("A file needs a name."));

    QString path;
    const FileEntry *parent = nullptr;
    if (o.kind == Object::Kind::Controller) {
        // Top-level names may start with "/" (the capture folder does); a further "/" would
        // reach into a folder without opening it.
        if (trimmed.indexOf(QLatin1Char('/'), 1) >= 0)
            throw CaoError(err::InvalidArg,
                           QStringLiteral("\"%1\": open the folder first, then the file inside it.").arg(name));
        // A name that configName maps to a configuration file opens at once under the mapped name,
        // without any entry in the file table.
        const QString config = VirtualController::Private::configName(trimmed);
        if (!config.isEmpty())
            return insert(Object{Object::Kind::File, owner, config});
        path = trimmed;
    } else if (o.kind == Object::Kind::File) {
        // Only a real folder entry can hold children, and a child name is a single component
        // without "/".
        if (VirtualController::Private::isConfigFile(o.name) || !existingFile(o.name).folder)
            throw CaoError(err::InvalidArg, QStringLiteral("\"%1\" is not a folder.").arg(o.name));
        if (trimmed.contains(QLatin1Char('/')))
            throw CaoError(err::InvalidArg, QStringLiteral("\"%1\" is not a file name.").arg(name));
        parent = &existingFile(o.name);
        // For example, parent path "/a" and name "x" give "/a/x".
        path = parent->path + QLatin1Char('/') + trimmed;
    } else {
        throw CaoError(
            err::InvalidArg,
            QStringLiteral("Files open on the controller or inside a folder, not on the %1.").arg(describe(owner)));
    }

    // An existing entry opens under its stored path rather than the spelling that was passed in.
    if (const FileEntry *entry = d->file(path))
        return insert(Object{Object::Kind::File, owner, entry->path});
    // The checks run in this order: @Create, then the read-only parent, then write permission. So
    // a missing file without @Create is NoSuchObject even for a session that may not write.
    if (!cao::optionFlag(option, QStringLiteral("@Create")))
        throw CaoError(err::NoSuchObject,
                       QStringLiteral("The file \"%1\" does not exist on the controller.").arg(path));
    if (parent && parent->readOnly)
        throw CaoError(err::AccessDenied,
                       QStringLiteral("The folder \"%1\" belongs to the controller.").arg(parent->path));
    requireWrite(QStringLiteral("creating \"%1\"").arg(path));
    FileEntry created;
    created.path = path;
    // The entry is stored under key(path), the same key that lookups use. Its other fields keep
    // their defaults, so it starts as a writable, non-folder file.
    d->files.insert(VirtualController::Private::key(path), created);
    return insert(Object{Object::Kind::File, owner, path});
}

Variant SessionLink::fileValue(const Object &file) const
{
    // Configuration files are produced by configFile and are never looked up in the file table.
    if (VirtualController::Private::isConfigFile(file.name))
        return Variant(d->configFile(file.name));
    const FileEntry &entry = existingFile(file.name);
    if (entry.folder)
        throw CaoError(err::InvalidArg, QStringLiteral("\"%1\" is a folder and has no content.").arg(entry.path));
    return entry.isText ? Variant(entry.text) : Variant(entry.bytes);
}

void SessionLink::putFile(const Object &file, const Variant &value)
{
    requireWrite(QStringLiteral("writing \"%1\"").arg(file.name));
    if (VirtualController::Private::isConfigFile(file.name))
        throw CaoError(err::AccessDenied, QStringLiteral("The configuration file \"%1\" is read only.").arg(file.name));
    // This call is made only for its NoSuchObject throw; after it, the pointer from d->file is
    // known to be non-null.
    existingFile(file.name);
    FileEntry &entry = *d->file(file.name);
    if (entry.folder || entry.readOnly)
        throw CaoError(err::AccessDenied,
                       QStringLiteral("\"%1\" belongs to the controller and is read only.").arg(entry.path));
    // Text and Empty both store text and clear the bytes, and Bytes clears the text, so an entry
    // holds one form at a time as isText records.
    switch (value.kind()) {
    case Variant::Kind::Text:
    case Variant::Kind::Empty:
        entry.isText = true;
        entry.text = value.toText();
        entry.bytes.clear();
        break;
    case Variant::Kind::Bytes:
        entry.isText = false;
        entry.bytes = value.bytes();
        entry.text.clear();
        break;
    default:
        throw CaoError(err::TypeMismatch,
                       QStringLiteral("A file takes text or bytes, not %1.").arg(cao::kindName(value.kind())));
    }
}

} // namespace sim
