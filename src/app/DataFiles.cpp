// SPDX-License-Identifier: Apache-2.0
#include "DataFiles.h"

#include "modMain.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velmora
{

// cleanPath turns "/opt/v/bin/../share/velmora" into "/opt/v/share/velmora", so the duplicate
// check compares equal paths. XDG folders keep the order QStandardPaths gives.
QStringList DataFileFolders(const QString &programFolder)
{
    QStringList folders{QDir::cleanPath(programFolder),
                        QDir::cleanPath(programFolder + QStringLiteral("/../share/velmora"))};
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString folder = QDir::cleanPath(data + QStringLiteral("/velmora"));
        if (!folders.contains(folder))
            folders << folder;
    }
    return folders;
}

QString DataFileFolder(const QString &fileName, const QString &programFolder)
{
    const QStringList folders = DataFileFolders(programFolder);
    for (const QString &folder : folders) {
        if (QFileInfo(QDir(folder).filePath(fileName)).isFile())
            return folder;
    }
    // folders always holds the two program-relative entries, so constFirst never sees an empty
    // list.
    return folders.constFirst();
}

QString DataFileFolder(const QString &fileName)
{
    return DataFileFolder(fileName, ProgramFolder());
}

QString DataFilePath(const QString &fileName)
{
    return QDir(DataFileFolder(fileName)).filePath(fileName);
}

} // namespace velmora
