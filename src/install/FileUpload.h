// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "controller/CaoError.h"
#include "controller/CaoObjects.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QWidget;

namespace velmora
{

class PanelInstallHost;

// Called once for each failure an upload catches, with the file name and the failure as caught
// (the engine's own description). The panel shows a box; the wizard writes a diagnostic line.
using UploadFailureReporter = std::function<void(const QString &FileName, const cao::CaoError &failure)>;

// The local file an upload reads: path, a backslash unless path already ends in one, FileName.
// Reading treats the backslash as a folder separator.
QString UploadLocalPath(const QString &path, const QString &FileName);

// The whole local file as text, converted once from the locale's 8-bit encoding. Throws CaoError.
void LoadFromTextFile(const QString &FileName, QString &text);
// The whole local file as bytes; a missing or empty file throws CaoError.
void LoadFromBinFile(const QString &FileName, QByteArray &bytData);

// Copies the local file into the controller's file system under FileName, as bytes (bBin) or
// text. When handleActive is set, iActive 0 or 1 is written to the file's "@ACTIVE"; other
// values leave it alone. The engine's file object is removed from the controller's Files again
// on success and failure alike; the file itself stays on the controller. A failure is passed to
// report and then rethrown as a CaoError carrying its number only (standard description).
bool UploadFile(const cao::ControllerPtr &controller, const QString &path, const QString &FileName, bool bBin,
                qint16 iActive, bool handleActive, const UploadFailureReporter &report);

// The control panel's upload: "@ACTIVE" always per iActive, a failure shown in a box
// "FileName : description" (OK only, default title) before it is passed on.
bool PutFile(const cao::ControllerPtr &controller, QWidget *parent, const QString &path, const QString &FileName,
             bool bBin, qint16 iActive);
// The same on the panel's open controller, boxes over the panel's window.
bool PutFile(PanelInstallHost &host, const QString &path, const QString &FileName, bool bBin, qint16 iActive);

} // namespace velmora
