// SPDX-License-Identifier: Apache-2.0
#include "VirtualControllerPrivate.h"

using cao::CaoError;
using cao::Variant;
namespace err = cao::err;

namespace sim
{

namespace
{

// Controller and robot variable names, upper case.
const QStringList kControllerVariables = {
    QStringLiteral("@EMERGENCY_STOP"),    QStringLiteral("@MODE"),
    QStringLiteral("@AUTO_MODE"),         QStringLiteral("@ERROR_CODE"),
    QStringLiteral("@ERROR_DESCRIPTION"), QStringLiteral("@VERSION"),
};
// The order matters: robotVariable maps entries 3 to 8 onto the Override enumeration by index.
const QStringList kRobotVariables = {
    QStringLiteral("@SERVO_ON"), QStringLiteral("@CURRENT_TOOL"), QStringLiteral("@CURRENT_WORK"),
    QStringLiteral("@SPEED"),    QStringLiteral("@ACCEL"),        QStringLiteral("@DECEL"),
    QStringLiteral("@EXTSPEED"), QStringLiteral("@EXTACCEL"),     QStringLiteral("@EXTDECEL"),
};

// A compiled program's name: the file name up to its last dot, upper case ("Tandrel.kel" → "TANDREL").
QString programNameOf(const QString &path)
{
    // Only the last path segment is used. `dot > 0` keeps a leading-dot name such as ".kel" whole.
    // "a.b.pcs" gives "A.B".
    QString name = path.section(QLatin1Char('/'), -1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    return name.toUpper();
}

} // namespace

// The read-only capture folder exists from the start, before any capture is made.
VirtualController::Private::Private()
{
    FileEntry folder;
    folder.path = QString::fromLatin1(kCaptureFolder);
    folder.folder = true;
    folder.readOnly = true;
    files.insert(key(folder.path), folder);
}

void VirtualController::Private::record(const QString &operation, const QString &target, const QString &name,
                                        const Variant &param)
{
    calls.append(Call{operation, target, name, param});
}

void VirtualController::Private::takeFault(const QString &operation, const QString &name)
{
    // Faults are checked in the order they were queued, and only the first match throws. A fault's
    // name filter comes from the part after the colon, such as "compile" in "execute:compile".
    for (int i = 0; i < faults.size(); ++i) {
        Fault &f = faults[i];
        // A fault for "any" call skips the calls a client makes without waiting for an answer
        // (release) and the connection itself; those match only when named.
        if (f.operation.isEmpty() && (operation == QLatin1String("release") || operation == QLatin1String("connect")))
            continue;
        if (!f.operation.isEmpty() && f.operation.compare(operation, Qt::CaseInsensitive) != 0)
            continue;
        if (!f.name.isEmpty() && f.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // The number and description are copied first because removeAt invalidates `f`.
        const qint32 number = f.number;
        const QString description = f.description.isEmpty() ? cao::standardDescription(number) : f.description;
        // With failNext(2, …) two matching calls throw and the fault is then removed. A count of 0
        // or less still throws once.
        if (--f.remaining <= 0)
            faults.removeAt(i);
        throw CaoError(number, description);
    }
}

VirtualController::Private::FileEntry *VirtualController::Private::file(const QString &path)
{
    auto it = files.find(key(path));
    return it == files.end() ? nullptr : &it.value();
}

const VirtualController::Private::FileEntry *VirtualController::Private::file(const QString &path) const
{
    auto it = files.constFind(key(path));
    return it == files.constEnd() ? nullptr : &it.value();
}

// Each start resets the poll countdown and collects the programs to add: non-folder, writable
// files whose "@ACTIVE" is 1. "a.pcs" and "A.kel" both give "A", which is listed once.
void VirtualController::Private::startCompile()
{
    compiling = true;
    compilePollsLeft = compilePolls;
    ++compileCount;
    compilingPrograms.clear();
    for (const FileEntry &f : std::as_const(files)) {
        if (!f.folder && !f.readOnly && f.active.value_or(0) == 1) {
            const QString name = programNameOf(f.path);
            if (!name.isEmpty() && !compilingPrograms.contains(name))
                compilingPrograms.append(name);
        }
    }
    // A configured compile error becomes the controller's error as soon as the compile starts, not
    // when it ends.
    if (compileErrorCode != 0) {
        errorCode = compileErrorCode;
        errorDescription = compileErrorDescription;
    }
}

// With compilePolls 2, the first two polls answer 1 and the third finishes the compile and answers
// compileResult. Once the compile has ended, polls keep repeating that last state.
qint32 VirtualController::Private::pollCompile()
{
    if (!compiling)
        return compileState;
    if (compilePollsLeft > 0) {
        --compilePollsLeft;
        return 1;
    }
    finishCompile();
    return compileState;
}

void VirtualController::Private::finishCompile()
{
    compiling = false;
    compileState = compileResult;
    // A failed compile adds no programs and leaves the list until the next start clears it.
    if (compileResult != 0)
        return;
    for (const QString &name : std::as_const(compilingPrograms)) {
        // Programs that already exist keep their task status; only new ones start at 1 (stopped).
        if (!programs.contains(name))
            programs.insert(name, 1);
    }
    compilingPrograms.clear();
}

void VirtualController::Private::requestCapture()
{
    captureRequested = true;
    captureAsksLeft = captureReadyAfter;
}

// Without a request, the answer is 0 if an image already exists and 1 otherwise. With
// captureReadyAfter 1, the first ask after a request answers 1 and the second writes the image and
// answers 0.
qint32 VirtualController::Private::askCapture()
{
    const QString imagePath = QString::fromLatin1(kCaptureFolder) + QLatin1Char('/') + QLatin1String(kCaptureFile);
    if (!captureRequested)
        return file(imagePath) ? 0 : 1;
    if (captureAsksLeft > 0) {
        --captureAsksLeft;
        return 1;
    }
    completeCapture();
    return 0;
}

void VirtualController::Private::completeCapture()
{
    captureRequested = false;
    const QString folderPath = QString::fromLatin1(kCaptureFolder);
    // The folder is recreated if it was removed, so the image always has its parent.
    if (!file(folderPath)) {
        FileEntry folder;
        folder.path = folderPath;
        folder.folder = true;
        folder.readOnly = true;
        files.insert(key(folderPath), folder);
    }
    FileEntry image;
    image.path = folderPath + QLatin1Char('/') + QLatin1String(kCaptureFile);
    image.readOnly = true;
    image.isText = false;
    // The override is not consumed: each capture delivers it until overrideCapture gets a null
    // array. Each capture replaces the previous image.
    image.bytes = captureOverride ? *captureOverride : renderScreen();
    files.insert(key(image.path), image);
}

bool VirtualController::Private::isControllerVariable(const QString &name)
{
    // Names match after trimming and in any case, so " @mode" is found.
    return kControllerVariables.contains(name.trimmed().toUpper());
}

bool VirtualController::Private::isRobotVariable(const QString &name)
{
    return kRobotVariables.contains(name.trimmed().toUpper());
}

Variant VirtualController::Private::controllerVariable(const QString &name) const
{
    const QString n = name.trimmed().toUpper();
    if (n == QLatin1String("@EMERGENCY_STOP"))
        return Variant(emergencyStop);
    if (n == QLatin1String("@MODE"))
        return Variant(mode);
    if (n == QLatin1String("@AUTO_MODE"))
        return Variant(autoMode());
    if (n == QLatin1String("@ERROR_CODE"))
        return Variant(errorCode);
    if (n == QLatin1String("@ERROR_DESCRIPTION"))
        return Variant(errorDescription);
    if (n == QLatin1String("@VERSION"))
        return Variant(version);
    throw CaoError(err::NoSuchObject, QStringLiteral("The controller has no variable \"%1\".").arg(name));
}

Variant VirtualController::Private::robotVariable(const QString &name) const
{
    const QString n = name.trimmed().toUpper();
    if (n == QLatin1String("@SERVO_ON"))
        return Variant(servo);
    if (n == QLatin1String("@CURRENT_TOOL"))
        return Variant(tool);
    if (n == QLatin1String("@CURRENT_WORK"))
        return Variant(work);
    // @SPEED … @EXTDECEL follow the Override enumeration's order
    const int i = int(kRobotVariables.indexOf(n)) - 3;
    // "@SPEED" is at index 3 and maps to 0 (Speed); "@EXTDECEL" is at 8 and maps to 5. An unknown
    // name has index -1, which gives -4 and is rejected.
    if (i >= 0 && i < kOverrideCount)
        return Variant(overrides[size_t(i)]);
    throw CaoError(err::NoSuchObject, QStringLiteral("Robot 0 has no variable \"%1\".").arg(name));
}

void VirtualController::Private::switchMotor(bool on)
{
    // Switching the motor off is always allowed; only switching it on is refused while the
    // emergency stop is on.
    if (on && emergencyStop)
        throw cao::CaoError(cao::err::CommandRefused,
                            QStringLiteral("Emergency stop is on: the motor cannot be switched on."));
    servo = on;
}

} // namespace sim
