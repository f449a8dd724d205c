// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>

namespace velmora
{

// The folders searched, in order, for a file the program reads "from its own folder" (the slave
// program files, the language library): the program's folder, then ../share/velmora beside it
// (an install under any prefix or DESTDIR), then "velmora" in each XDG data folder.
QStringList DataFileFolders(const QString &programFolder);

// The first of those folders that holds fileName; the program's folder when none does, so a
// missing file is reported where the program looks first.
QString DataFileFolder(const QString &fileName, const QString &programFolder);
// The same for the running program.
QString DataFileFolder(const QString &fileName);
// The full path of fileName in DataFileFolder(fileName).
QString DataFilePath(const QString &fileName);

} // namespace velmora
