// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "CallRecord.h"
#include "VirtualController.h"

#include "controller/CaoError.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <array>
#include <atomic>
#include <mutex>

namespace sim
{

// The controller's whole state. Every member is guarded by `mutex`; the public functions of
// VirtualController and every SessionLink call lock it for their whole duration.
struct VirtualController::Private {
    // One entry of the controller's file system. Paths are "Name" at the top and "Folder/Name"
    // inside a folder; they are looked up without regard to case.
    struct FileEntry {
        QString path; // as first written
        bool folder = false;
        bool readOnly = false; // the controller's own files (the capture folder and image)
        bool isText = true;
        QString text;     // content of a text file
        QByteArray bytes; // content of a binary file
        std::optional<qint16> active;
    };

    struct Fault {
        QString operation; // empty: any
        QString name;      // empty: any
        int remaining = 0;
        qint32 number = 0;
        QString description;
    };

    mutable std::recursive_mutex mutex;

    // operating state
    qint32 mode = 1;
    bool emergencyStop = false;
    bool servo = false;
    qint32 errorCode = 0;
    QString errorDescription;
    QString version = QStringLiteral("2.330");
    qint32 tool = 0;
    qint32 work = 0;
    std::array<qint32, 6> overrides{100, 100, 100, 100, 100, 100};

    // compiled programs by upper-case name, with their task status
    QMap<QString, qint32> programs;

    // compile
    int compilePolls = 2;
    qint32 compileResult = 0;
    qint32 compileErrorCode = 0;
    QString compileErrorDescription;
    bool compiling = false;
    int compilePollsLeft = 0;
    qint32 compileState = 0; // what "getCompileState" answers once the compile has ended
    QStringList compilingPrograms;
    int compileCount = 0;
    int saveCount = 0;

    // file system, key: lower-case path
    QMap<QString, FileEntry> files;

    // configuration
    qint32 ethernetPermission = 2;
    qint32 serialPermission = 2;
    quint32 holder = 65535;
    QByteArray holderAddress = QByteArray(4, '\0');
    QSet<qint16> extensions;
    QHash<QString, QByteArray> configOverrides; // key: upper-case name

    // pendant capture
    int captureReadyAfter = 1;
    bool captureRequested = false;
    int captureAsksLeft = 0;
    std::optional<QByteArray> captureOverride;
    QDateTime screenTime; // invalid: the current time
    quint64 ticks = 0;

    // faults
    QList<Fault> faults;
    std::atomic<int> callDelayMs{0};
    quint64 dropGeneration = 0;
    bool refuseConnections = false;
    bool keepOldData = false; // saves never remove older data folders

    // connections
    QSet<quint64> openSessions;
    quint64 nextSessionId = 1;
    int everOpened = 0;

    // call log
    CallRecord calls;

    Private();

    void record(const QString &operation, const QString &target, const QString &name, const cao::Variant &param);
    // Throws the first queued fault that matches the call, and counts it down.
    void takeFault(const QString &operation, const QString &name);

    bool autoMode() const { return mode == 3 || mode == 4; }
    // Motor power as the controller switches it: refused while the emergency stop is on.
    void switchMotor(bool on);

    // files
    static QString key(const QString &path) { return path.toLower(); }
    FileEntry *file(const QString &path);
    const FileEntry *file(const QString &path) const;
    static bool isConfigFile(const QString &name);
    static QString configName(const QString &name); // canonical spelling, or empty
    QByteArray buildConfigFile(const QString &canonicalName) const;
    QByteArray configFile(const QString &name) const;

    // compile and capture
    void startCompile();
    qint32 pollCompile();
    void finishCompile();
    void requestCapture();
    qint32 askCapture();
    void completeCapture();
    QByteArray renderScreen() const;

    // variables: the value, or throws NoSuchObject
    cao::Variant controllerVariable(const QString &name) const;
    cao::Variant robotVariable(const QString &name) const;
    static bool isControllerVariable(const QString &name);
    static bool isRobotVariable(const QString &name);
};

constexpr int kOverrideCount = 6;
const char *const kCaptureFolder = "/dram";
const char *const kCaptureFile = "S.RAW";

// Pendant image geometry: a 12-byte header, then four bit planes of 480 rows of 82 bytes.
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kPlaneRowBytes = 82;
constexpr int kRawHeaderBytes = 12;
constexpr int kPlaneBytes = kScreenHeight * kPlaneRowBytes;
constexpr int kRawImageBytes = kRawHeaderBytes + 4 * kPlaneBytes;

// Configuration file layout (the fields the wizard reads; every other byte is 0).
constexpr int kRawComBytes = 128;
constexpr int kRawComSerialOffset = 44;
constexpr int kRawComEthernetOffset = 116;
constexpr int kBackPrmBytes = 23980;
constexpr int kBackPrmHolderOffset = 23972;
constexpr int kBackPrmAddressOffset = 23976;
constexpr int kDatOptionBytes = 64;
constexpr int kDatOptionRemoteMultiOffset = 10;
constexpr int kDatOptionRemoteOffset = 56;
constexpr int kDatOptionMultiOffset = 58;

// Draws the pendant's 5 × 7 bitmap glyph of a character into rows (bit 4 is the leftmost pixel).
const std::array<quint8, 7> &glyph(QChar c);

} // namespace sim
