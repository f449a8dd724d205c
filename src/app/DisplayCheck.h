// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

namespace velmora
{

// What the start needs to know about the windowing system before the application object is
// made (which aborts the process when it finds no usable display).
struct DisplayContext {
    QString platformArgument;   // the value of -platform, empty when not given
    QString platformPluginPath; // the value of -platformpluginpath, empty when not given
    QProcessEnvironment environment;
    // The keys of the installed platform plugins, as far as they tell whether the wanted ones
    // are there; empty when unknown.
    std::function<QStringList(const QStringList &wanted)> installedPlatforms;
    // Whether an X display of that name answers; not asked for other platforms.
    std::function<bool(const QString &display)> displayAnswers;
};

// Why the program cannot open a window, as one line for standard error, or empty when it can
// (or when that cannot be told before trying).
QString displayProblem(const DisplayContext &context);

// The platform plugin keys installed where the application object will look for them. When each
// wanted one has a plugin file of its usual name the answer is just those, without reading any
// plugin's metadata.
QStringList installedPlatforms(const QStringList &wanted, const QString &platformPluginPath,
                               const QProcessEnvironment &environment);

// Whether the X server named by display accepts a connection.
bool xDisplayAnswers(const QString &display);

} // namespace velmora
