// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "controller/ConnOptions.h"
#include "controller/Link.h"
#include "controller/Provider.h"
#include "controller/Variant.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace sim
{

// Extension numbers the controller knows; "setExtension" [op, ext] switches them.
namespace ext
{
constexpr qint16 Remote = 1001;      // remote access ("ORiN")
constexpr qint16 Multi = 1002;       // Ethernet multi-connection
constexpr qint16 RemoteMulti = 1003; // remote access with multi-connection
} // namespace ext

// One virtual robot controller: the state a real one has, enforced the way a real one enforces
// it, plus knobs for tests. Every connection (in-process or served over the network) is a Link
// made by connect(); all of them see the same state.
class VirtualController final : public std::enable_shared_from_this<VirtualController>
{
public:
    VirtualController();
    ~VirtualController();
    Q_DISABLE_COPY_MOVE(VirtualController)

    // ---- connections
    // A new connection from a client at clientAddress (dotted IPv4 text; a "com:" target is a
    // serial client instead). Throws CaoError when the controller refuses it (permission 0 for
    // the client's port, refused connections, a "connect" fault). The link keeps a controller
    // owned by a shared_ptr alive; any other controller must outlive its links.
    // The call delay (setCallDelayMs) is slept by the link in the calling thread, or, with
    // DelayByCaller, left to the caller, which waits it out before each call but a release
    // (a server that serves other clients meanwhile).
    enum class Delay { InLink, ByCaller };
    std::shared_ptr<cao::Link> connect(const cao::ConnOptions &options,
                                       const QString &clientAddress = QStringLiteral("127.0.0.1"),
                                       Delay delay = Delay::InLink);
    int connectionCount() const; // links open now
    int connectionsEverOpened() const;

    // ---- operating state
    void setMode(qint32 mode); // 1 manual, 2 teach check, 3 internal auto, 4 external auto
    qint32 mode() const;
    bool autoMode() const;          // true in modes 3 and 4
    void setEmergencyStop(bool on); // also drops motor power
    bool emergencyStop() const;
    void setServo(bool on);    // direct, ignores the interlocks (tests)
    void switchMotor(bool on); // as the pendant's switch: throws CaoError while the emergency stop is on
    bool servo() const;
    void setError(qint32 code, const QString &description = QString());
    qint32 errorCode() const;
    QString errorDescription() const;
    void setVersion(const QString &version); // "2.330" by default
    QString version() const;

    // ---- robot "0"
    void setTool(qint32 tool);
    void setWork(qint32 work);
    enum class Override { Speed, Accel, Decel, ExtSpeed, ExtAccel, ExtDecel };
    void setOverride(Override which, qint32 percent);
    qint32 overrideValue(Override which) const;

    // ---- programs and tasks
    QStringList programNames() const; // compiled programs, upper case
    void addCompiledProgram(const QString &name, qint32 status = 1);
    void removeProgram(const QString &name);
    void setTaskStatus(const QString &name, qint32 status); // 1 stopped, 2 suspended, 3 running, 4 step
    qint32 taskStatus(const QString &name) const;           // 0 when there is no such program

    // ---- compile
    void setCompilePolls(int polls);     // "getCompileState" answers 1 this many times (default 2)
    void setCompileResult(qint32 state); // final state: 0 (default), -1 error, -2 unexpected
    void setErrorDuringCompile(qint32 code, const QString &description); // raised when the compile starts
    int compileCount() const;
    int saveCount() const;
    bool compiling() const;

    // ---- file system
    bool hasFile(const QString &path) const;
    QByteArray fileBytes(const QString &path) const;
    QString fileText(const QString &path) const;
    void putFile(const QString &path, const cao::Variant &content);
    void removeFile(const QString &path);
    std::optional<qint16> fileActive(const QString &path) const; // "@ACTIVE" if ever set
    QStringList filePaths() const;

    // ---- configuration and options
    void setEthernetPermission(qint32 value); // 0 disable, 1 read only, 2 read/write, 3 individual IP
    void setSerialPermission(qint32 value);
    qint32 ethernetPermission() const;
    qint32 serialPermission() const;
    void setRunAuthority(quint32 holder, const QByteArray &address4); // holder 0 I/O, 1 Ethernet, ... 65535 open
    quint32 runAuthorityHolder() const;
    QByteArray runAuthorityAddress() const;
    void setExtension(qint16 extension, bool installed);
    bool extension(qint16 extension) const;
    QByteArray configFile(const QString &name) const; // "@CNF_RAW_COM", "@CNF_BACKPRM", "@DAT_OPTION"
    void overrideConfigFile(const QString &name, const QByteArray &bytes); // replaces the built file (tests)
    void clearConfigOverrides();

    // ---- pendant screen capture
    void setCaptureReadyAfter(int asks);         // "DoSignal" [5,1] answers non-zero this many times (default 1)
    QByteArray renderPendantScreen() const;      // the raw 16-colour image the capture produces
    void overrideCapture(const QByteArray &raw); // the next captures deliver these bytes (tests); null: render again
    void setScreenTime(const QDateTime &time);   // the clock the screen shows; invalid: the current time

    // ---- fault knobs
    // The next `count` calls whose operation matches `operation` (empty: any) fail with that error.
    // Operation names: "addVariable", "addRobot", "addTask", "addFile", "getValue", "putValue",
    // "taskNames", "startTask", "stopTask", "execute", "connect"; for "execute" a command name
    // ("execute:compile") narrows it; for getValue a variable name ("getValue:@MODE").
    // An empty operation matches every Link call except "release"; "connect" and "release"
    // fail only when named. An empty description gives the number's standard description.
    void failNext(int count, qint32 number, const QString &description, const QString &operation = QString());
    void clearFaults();          // also resets the delay, refused connections and the compile faults
    void setCallDelayMs(int ms); // every call but a release sleeps this long first (in the calling thread)
    int callDelayMs() const;
    void dropLinks(); // every open link fails from now on with err::ConnectionClosed
    void setRefuseConnections(bool refuse);

    // ---- what clients did
    struct Call {
        QString operation;  // as for failNext
        QString target;     // the object: "controller", "robot 0", "task TANDREL", "file Tandrel.kel";
                            // for a variable its owner; for "connect" the client address
        QString name;       // variable, command, file or task name
        cao::Variant param; // command parameter, value put, option text or task mode; a text or byte
                            // array only its first 64 characters or bytes, an array its first 16 elements
        qint64 paramSize = 0; // the whole param's length: characters of a text, bytes of a byte
                              // array, elements of an array; 0 for other values
    };
    QList<Call> calls() const;
    QList<Call> commands() const; // only "execute" calls
    void clearCalls();
    void setCallLogLimit(int calls); // the log keeps the newest calls only (default 20000)

    // ---- persistence (velmora-vc --state)
    bool saveState(const QString &folder) const;
    bool loadState(const QString &folder);
    // Moves a state.json that loadState could not read, and its data, aside as
    // "state.json.damaged-<UTC time>" so that no save replaces it; returns that name, or empty when
    // there is no state.json or it cannot be moved. What could not be moved is added to notMoved:
    // the caller then reports it and calls keepOldDataFolders(), so that no save deletes it.
    static QString keepDamagedState(const QString &folder, QStringList *notMoved = nullptr);
    // From now on a save leaves older data folders where they are instead of removing them.
    void keepOldDataFolders();

    // Advances time-dependent state by one step (tests and the server's clock may call it): a
    // running compile as one "getCompileState" poll would, a pending capture as one [5,1] ask.
    void tick();

    struct Private;

private:
    friend class SessionLink;
    std::unique_ptr<Private> d;
};

// The provider that maps every target to one in-process virtual controller.
cao::ProviderFactory inProcessProvider(std::shared_ptr<VirtualController> controller);
// Registers it in ProviderRegistry::global() under "CaoProv.Kavrin.Linqor".
void registerInProcessProvider(std::shared_ptr<VirtualController> controller);

} // namespace sim
