// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "controller/CaoEngine.h"

#include <QByteArray>
#include <QRect>
#include <QString>

namespace velmora {

// Process-wide state: the engine, its controller collection and the controller-version flag.
extern cao::EnginePtr caoEngine;
extern cao::ControllersPtr caoControllers;
extern qint32 bVersion2;

// How the process was started.
enum class StartMode { StandAlone, Automation };
// "-automation", "/automation", "--automation" or "-embedding" (any case) among the arguments
// selects automation mode.
StartMode startModeFromArguments(const QStringList &arguments);
bool isAutomationArgument(const QString &argument);

// Creates the engine and its controller collection once; true when the engine exists afterwards.
bool InitCaoEngine();
// Drops the controller collection and then the engine.
void ReleaseCaoEngine();

// 1 when the version text is at or above "2.0" in code-unit order, else 0.
qint32 IsVersion2OrLater(const QString &version);

// Waits 100 ms in a local event loop, then runs the window events still pending (through the
// Sleeper service).
void PauseAndPump();

// Appends "\" unless the path is empty or already ends in one.
QString AddBackslash(const QString &path);

// A program folder path joined with a file name; "\" and "/" both count as separators.
QString JoinLocalPath(const QString &folder, const QString &fileName);

// Whole file as text, from the system's 8-bit code page (the locale's encoding). Throws CaoError.
void ReadTextFile(const QString &path, QString &text);
// Whole file as bytes. A missing file, an unreadable one and an empty one throw CaoError.
void ReadBinaryFile(const QString &path, QByteArray &bytes);

// Left, top, right, bottom as the platform's rectangle structure holds them.
struct WinRect {
    qint32 left = 0, top = 0, right = 0, bottom = 0;
};
WinRect &MakeRect(WinRect &rect, qint32 left, qint32 top, qint32 width, qint32 height);

// Twips to pixels at the screen's logical resolution, halves to even.
qint32 TwipsToPixels(qint32 twips, bool vertical);
// The same with an explicit twips-per-pixel value.
qint32 TwipsToPixelsAt(qint32 twips, double twipsPerPixel);
// Twips per pixel of the primary screen (15 at 96 DPI); tests may pin it.
double TwipsPerPixel(bool vertical);
void SetTwipsPerPixelOverride(double horizontal, double vertical); // 0 removes the override
// A rectangle given in twips, as pixels.
QRect TwipsRect(qint32 left, qint32 top, qint32 width, qint32 height);

// The folder the executable lives in.
QString ProgramFolder();

} // namespace velmora
