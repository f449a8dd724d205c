// SPDX-License-Identifier: Apache-2.0
#include "modMain.h"

#include "PlatformServices.h"
#include "controller/CaoError.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStringDecoder>
#include <cmath>

namespace velmora {

cao::EnginePtr caoEngine;
cao::ControllersPtr caoControllers;
qint32 bVersion2 = 0;

namespace {
// Zero or below means no override, and TwipsPerPixel() then asks the primary screen.
double g_overrideH = 0;
double g_overrideV = 0;
} // namespace

bool isAutomationArgument(const QString &a)
{
    // Only these four spellings match: "automation" with no prefix does not, and neither does
    // "--embedding".
    return a.compare(QLatin1String("-automation"), Qt::CaseInsensitive) == 0 ||
           a.compare(QLatin1String("/automation"), Qt::CaseInsensitive) == 0 ||
           a.compare(QLatin1String("--automation"), Qt::CaseInsensitive) == 0 ||
           a.compare(QLatin1String("-embedding"), Qt::CaseInsensitive) == 0;
}

StartMode startModeFromArguments(const QStringList &arguments)
{
    // The loop starts at 1 so that the program name at index 0 is skipped.
    for (int i = 1; i < arguments.size(); ++i) {
        if (isAutomationArgument(arguments.at(i)))
            return StartMode::Automation;
    }
    return StartMode::StandAlone;
}

bool InitCaoEngine()
{
    // Later calls keep the existing engine and report success without building a second one.
    if (caoEngine)
        return true;
    try {
        caoEngine = std::make_shared<cao::CaoEngine>();
        // The collection belongs to workspace 0, indexed by a 16-bit Variant. Any std::exception
        // thrown here or in creation makes the result false.
        caoControllers = caoEngine->workspaces().item(cao::Variant(qint16(0)))->controllers();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void ReleaseCaoEngine()
{
    // The collection was taken from the engine, so it is dropped first.
    caoControllers.reset();
    caoEngine.reset();
}

// "2.0" and "3" give 1, while "10.0" gives 0 because '1' sorts below '2', and "" gives 0.
qint32 IsVersion2OrLater(const QString &version)
{
    // QString::compare without a locale compares UTF-16 code units in binary order.
    return QString::compare(version, QStringLiteral("2.0"), Qt::CaseSensitive) >= 0 ? 1 : 0;
}

void PauseAndPump()
{
    // the window keeps painting and taking events through the pause, not only after it
    services().sleeper->pause(100);
    // processEvents() runs what was queued during the pause, such as paint and input events.
    services().sleeper->processEvents();
}

QString AddBackslash(const QString &path)
{
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('\\')))
        return path + QLatin1Char('\\');
    return path;
}

QString JoinLocalPath(const QString &folder, const QString &fileName)
{
    if (folder.isEmpty())
        return fileName;
    QString f = folder;
    // Only one trailing separator is removed: "C:\App\" with "a.ini" gives "C:/App/a.ini".
    if (f.endsWith(QLatin1Char('\\')) || f.endsWith(QLatin1Char('/')))
        f.chop(1);
    f.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return f + QLatin1Char('/') + fileName;
}

namespace {

void openForReading(QFile &file, const QString &path)
{
    QString local = path;
    // Backslashes become '/' so that Windows-style paths open through QFile; error messages keep
    // the path as it was given.
    local.replace(QLatin1Char('\\'), QLatin1Char('/'));
    file.setFileName(local);
    // Existence is tested first so that a missing file throws FileNotFound rather than an access
    // error.
    if (!file.exists())
        throw cao::CaoError(cao::err::FileNotFound, QStringLiteral("File not found: %1").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw cao::CaoError(cao::err::PathFileAccess, QStringLiteral("Path/File access error: %1").arg(path));
}

} // namespace

void ReadTextFile(const QString &path, QString &text)
{
    QFile file;
    openForReading(file, path);
    const QByteArray bytes = file.readAll();
    // QStringDecoder::System decodes with the locale's encoding rather than UTF-8.
    QStringDecoder decoder(QStringDecoder::System);
    text = decoder.decode(bytes);
}

void ReadBinaryFile(const QString &path, QByteArray &bytes)
{
    QFile file;
    openForReading(file, path);
    // An empty file throws before anything is read, so callers never receive zero bytes.
    if (file.size() <= 0)
        throw cao::CaoError(cao::err::SubscriptOutOfRange, QStringLiteral("Subscript out of range: %1 is empty").arg(path));
    bytes = file.readAll();
}

WinRect &MakeRect(WinRect &rect, qint32 left, qint32 top, qint32 width, qint32 height)
{
    rect.left = left;
    rect.top = top;
    // MakeRect(r, 10, 20, 30, 40) gives right 40 and bottom 60.
    rect.right = left + width;
    rect.bottom = top + height;
    return rect;
}

double TwipsPerPixel(bool vertical)
{
    const double over = vertical ? g_overrideV : g_overrideH;
    if (over > 0)
        return over;
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen, 15 is used, the value for 96 DPI.
    if (!screen)
        return 15.0;
    const double dpi = vertical ? screen->logicalDotsPerInchY() : screen->logicalDotsPerInchX();
    // At 144 logical DPI this gives 1440 / 144 = 10 twips per pixel.
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

void SetTwipsPerPixelOverride(double horizontal, double vertical)
{
    g_overrideH = horizontal;
    g_overrideV = vertical;
}

qint32 TwipsToPixelsAt(qint32 twips, double twipsPerPixel)
{
    // nearbyint rounds in the current mode, ties to even by default: 1500 twips at 15 gives 100
    // pixels, and 22.5 rounds to 22.
    return qint32(std::nearbyint(double(twips) / twipsPerPixel));
}

qint32 TwipsToPixels(qint32 twips, bool vertical)
{
    return TwipsToPixelsAt(twips, TwipsPerPixel(vertical));
}

QRect TwipsRect(qint32 left, qint32 top, qint32 width, qint32 height)
{
    // Left and width use the horizontal factor; top and height use the vertical one.
    return QRect(TwipsToPixels(left, false), TwipsToPixels(top, true), TwipsToPixels(width, false),
                 TwipsToPixels(height, true));
}

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace velmora
