// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <memory>

class QTcpSocket;

namespace faults
{

// What goes wrong between the program and its controller.
enum class Fault {
    None,
    Kill,          // the controller process dies: every connection is cut, nothing listens any more
    Stall,         // the controller takes the request and never answers anything again
    Slow,          // the answer comes, but only after a delay
    Garbage,       // the answer is a well-sized frame of nonsense
    Oversize,      // the answer announces a frame far beyond the protocol's limit
    CloseMidReply, // half of the answer, then the connection closes
};

// Which message sets the fault off: an operation as the virtual controller names it ("hello",
// "getValue", "putValue", "addFile", "execute", ...), optionally narrowed to a name (the variable,
// file or task a handle stands for, or the command), after `skip` matching messages went through.
struct Trigger {
    QString operation;
    QString name;
    int skip = 0;
};

// A TCP proxy in front of a ControllerServer that forwards the protocol frame by frame and
// injects one fault when its trigger matches. Lives in the thread of its event loop; every
// member is called from there.
class FaultProxy final : public QObject
{
public:
    explicit FaultProxy(quint16 upstreamPort, QObject *parent = nullptr);
    ~FaultProxy() override;

    bool listen();
    quint16 port() const { return m_port; }

    // Arms one fault; it fires once, at the trigger.
    void arm(Fault fault, const Trigger &trigger, int delayMs = 0);
    // Stops or resumes listening on the same port (a refusing controller: nothing answers the SYN).
    void setRefusing(bool refusing);
    // The controller dies now: every connection is cut and nothing listens.
    void kill();
    // After a Kill: listen again, as a restarted controller would.
    void restart() { setRefusing(false); }

    int fired() const { return m_fired; }
    // Requests that still arrived on a connection after its fault; the client must give up at once.
    int requestsAfterFault() const { return m_afterFault; }
    // "hello", "getValue:@MODE", "execute:compile", ... in arrival order, across connections.
    QStringList log() const { return m_log; }
    int connections() const { return m_connections; }

private:
    struct Pair;
    using PairPtr = std::shared_ptr<Pair>;

    void onNewConnection();
    void fromClient(const PairPtr &pair);
    void fromServer(const PairPtr &pair);
    QString label(Pair &pair, const QByteArray &payload);
    bool matches(const QString &label);
    void toClient(const PairPtr &pair, const QByteArray &frame, Fault fault);
    void close(const PairPtr &pair);
    void killAll();

    QTcpServer m_server;
    quint16 m_upstreamPort;
    quint16 m_port = 0;
    QHash<QTcpSocket *, PairPtr> m_pairs; // by client socket
    Fault m_fault = Fault::None;
    Trigger m_trigger;
    int m_delayMs = 0;
    int m_fired = 0;
    int m_afterFault = 0;
    int m_connections = 0;
    QStringList m_log;
};

} // namespace faults
