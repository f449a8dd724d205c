// SPDX-License-Identifier: Apache-2.0
#include "DisplayCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QSet>

#include <algorithm>

#include <xcb/xcb.h>

namespace velmora
{

namespace
{

// The shared tail of the DISPLAY messages below.
const QString kOffscreenHint = QStringLiteral("use -platform offscreen for automation without one");

// The plugins the application object would try, in order: -platform, else QT_QPA_PLATFORM
// ("name:options", several separated by ";"), else the desktop session's or the built-in one.
QStringList platformCandidates(const DisplayContext &context)
{
    const QProcessEnvironment &env = context.environment;
    // -platform wins over QT_QPA_PLATFORM entirely: the environment variable is not read when the
    // argument is given.
    QString requested = context.platformArgument;
    if (requested.isEmpty())
        requested = env.value(QStringLiteral("QT_QPA_PLATFORM"));
    QStringList names;
    // Each ";"-separated entry keeps only the text before its first ":", e.g. "wayland:opt;xcb"
    // gives wayland then xcb.
    for (const QString &entry : requested.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (!name.isEmpty())
            names << name;
    }
    // With nothing named, xcb is always the last candidate, after wayland when the session type
    // says wayland.
    if (names.isEmpty()) {
        if (env.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland"))
            names << QStringLiteral("wayland");
        names << QStringLiteral("xcb");
    }
    return names;
}

} // namespace

// Walks the candidates in order and returns empty at the first that looks usable. problem keeps
// only the first reason found, so the message names the earliest candidate that failed.
QString displayProblem(const DisplayContext &context)
{
    const QProcessEnvironment &env = context.environment;
    QString problem;
    const QStringList candidates = platformCandidates(context);
    // only a platform named by the user is looked for: the built-in choice is always there
    const bool named = !context.platformArgument.isEmpty() || !env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty();
    // installed stays empty when nothing was named or no lookup was given. An empty list turns the
    // plugin check off instead of rejecting every name.
    const QStringList installed =
        named && context.installedPlatforms ? context.installedPlatforms(candidates) : QStringList();
    for (const QString &name : candidates) {
        if (!installed.isEmpty() && !installed.contains(name, Qt::CaseInsensitive)) {
            if (problem.isEmpty())
                problem = QStringLiteral("velmora cannot show windows: there is no platform plugin \"%1\" "
                                         "(installed: %2); use -platform offscreen for automation without a "
                                         "display")
                              .arg(name, installed.join(QStringLiteral(", ")));
            continue;
        }
        // Only xcb is tested further: DISPLAY must be set and, when displayAnswers is given, must
        // answer; otherwise the next candidate is tried.
        if (name.compare(QLatin1String("xcb"), Qt::CaseInsensitive) == 0) {
            const QString display = env.value(QStringLiteral("DISPLAY"));
            if (display.isEmpty()) {
                if (problem.isEmpty())
                    problem = QStringLiteral("velmora needs a display: DISPLAY is not set; ") + kOffscreenHint;
                continue;
            }
            if (context.displayAnswers && !context.displayAnswers(display)) {
                if (problem.isEmpty())
                    problem =
                        QStringLiteral("velmora needs a display: the display %1 cannot be opened; ").arg(display) +
                        kOffscreenHint;
                continue;
            }
            return QString();
        }
        // wayland, offscreen, minimal, vnc, a framebuffer: nothing to find out beforehand
        return QString();
    }
    // Reached only when every candidate failed, e.g. with QT_QPA_PLATFORM unset, no wayland
    // session and DISPLAY empty, this returns the DISPLAY message.
    return problem;
}

QStringList installedPlatforms(const QStringList &wanted, const QString &platformPluginPath,
                               const QProcessEnvironment &environment)
{
    // Search order: -platformpluginpath, QT_QPA_PLATFORM_PLUGIN_PATH, the platforms subfolder of
    // each QT_PLUGIN_PATH entry, then Qt's own plugin folder.
    QStringList folders;
    if (!platformPluginPath.isEmpty())
        folders << platformPluginPath;
    const QString qpaPath = environment.value(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"));
    if (!qpaPath.isEmpty())
        folders << qpaPath;
    for (const QString &p :
         environment.value(QStringLiteral("QT_PLUGIN_PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts))
        folders << p + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");

    // A name counts as found when some folder holds libq<name>.so with the name lowercased, e.g.
    // "XCB" looks for libqxcb.so.
    const auto fileFound = [&folders](const QString &name) {
        return std::any_of(folders.cbegin(), folders.cend(), [&name](const QString &folder) {
            return QFileInfo::exists(folder + QStringLiteral("/libq") + name.toLower() + QStringLiteral(".so"));
        });
    };
    // The fast path applies only when every wanted name has such a file, and it returns wanted as
    // given, unsorted. One miss, or an empty wanted list, falls through to reading every file's
    // metadata.
    if (!wanted.isEmpty() && std::all_of(wanted.cbegin(), wanted.cend(), fileFound))
        return wanted;

    QStringList keys;
    for (const QString &folder : std::as_const(folders)) {
        const QDir dir(folder);
        for (const QString &file : dir.entryList(QDir::Files)) {
            // the plugin's keys are read from its metadata without loading its code
            const QJsonObject meta = QPluginLoader(dir.filePath(file)).metaData();
            for (const QJsonValue &key :
                 meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray()) {
                // Keys are gathered without duplicates, compared without case; a file that is not
                // a plugin yields empty metadata and adds nothing.
                if (!keys.contains(key.toString(), Qt::CaseInsensitive))
                    keys << key.toString();
            }
        }
    }
    keys.sort(Qt::CaseInsensitive);
    return keys;
}

bool xDisplayAnswers(const QString &display)
{
    // xcb_connect can hand back a connection object that is in an error state, so the error flag
    // decides the result; the connection is disconnected either way.
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool ok = connection && xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return ok;
}

} // namespace velmora
