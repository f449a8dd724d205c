// SPDX-License-Identifier: Apache-2.0
#include "FileUpload.h"

#include "PanelInstallHost.h"
#include "app/PlatformServices.h"
#include "app/modMain.h"

#include <optional>

namespace velmora
{

QString UploadLocalPath(const QString &path, const QString &FileName)
{
    // A path that already ends in a backslash is not doubled: "C:\data\" and "C:\data" both give
    // "C:\data\x.kel" for FileName "x.kel".
    QString local = path;
    if (!local.endsWith(QLatin1Char('\\')))
        local += QLatin1Char('\\');
    return local + FileName;
}

void LoadFromTextFile(const QString &FileName, QString &text)
{
    ReadTextFile(FileName, text);
}

void LoadFromBinFile(const QString &FileName, QByteArray &bytData)
{
    ReadBinaryFile(FileName, bytData);
}

namespace
{

// Any read failure throws before setValue, so nothing is written to the file object.
void writeContent(cao::CaoFile &file, const QString &localPath, bool bBin)
{
    if (bBin) {
        QByteArray bytData;
        LoadFromBinFile(localPath, bytData);
        file.setValue(cao::Variant(bytData));
    } else {
        QString text;
        LoadFromTextFile(localPath, text);
        file.setValue(cao::Variant(text));
    }
}

void writeActive(cao::CaoFile &file, qint16 iActive)
{
    const QString name = QStringLiteral("@ACTIVE");
    // The variable is added to the file object first, so the variables collection has an item
    // whose value can be set.
    file.addVariable(name, QString());
    file.variables().item(name)->setValue(cao::Variant(iActive));
}

} // namespace

bool UploadFile(const cao::ControllerPtr &controller, const QString &path, const QString &FileName, bool bBin,
                qint16 iActive, bool handleActive, const UploadFailureReporter &report)
{
    // This holds the number of the first caught failure; it stays empty when every step succeeded.
    std::optional<qint32> failure;
    const auto fail = [&](const cao::CaoError &e) {
        // Only the first failure travels on; a later one (in the clean-up) is still reported.
        if (report)
            report(FileName, e);
        if (!failure)
            failure = e.number();
    };

    bool result = false;
    bool created = false;
    cao::FilePtr file;
    try {
        if (!controller)
            throw cao::CaoError(cao::err::ObjectRequired);
        // created is set only after addFile returns, so an addFile that throws leaves nothing to
        // remove.
        file = controller->addFile(FileName, QStringLiteral("@Create=1"));
        created = true;
        if (file) {
            writeContent(*file, UploadLocalPath(path, FileName), bBin);
            // Values other than 0 or 1, such as the -1 of files that leave "@ACTIVE" alone, skip
            // the write.
            if (handleActive && (iActive == 0 || iActive == 1))
                writeActive(*file, iActive);
        }
        // result is true whenever no exception was caught, including when addFile returned no
        // object.
        result = true;
    } catch (const cao::CaoError &e) {
        fail(e);
    }

    // The clean-up runs once whatever happened above; a failing removal is not retried.
    if (created && file) {
        created = false;
        try {
            // This drops the engine's file object from the Files collection by its index.
            controller->files().remove(file->index());
        } catch (const cao::CaoError &e) {
            fail(e);
        }
    }
    file.reset();

    // Only the number is rethrown, so the caller sees the standard description; report has already
    // received the caught failure.
    if (failure)
        throw cao::CaoError(*failure);
    return result;
}

bool PutFile(const cao::ControllerPtr &controller, QWidget *parent, const QString &path, const QString &FileName,
             bool bBin, qint16 iActive)
{
    const auto showFailure = [parent](const QString &name, const cao::CaoError &e) {
        showMessage(parent, name + QStringLiteral(" : ") + e.description());
    };
    // handleActive is passed as true, so an iActive of 0 or 1 is always written here.
    return UploadFile(controller, path, FileName, bBin, iActive, true, showFailure);
}

bool PutFile(PanelInstallHost &host, const QString &path, const QString &FileName, bool bBin, qint16 iActive)
{
    return PutFile(host.panelController(), host.window(), path, FileName, bBin, iActive);
}

} // namespace velmora
