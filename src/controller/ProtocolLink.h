// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Link.h"
#include "Protocol.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QObject;

namespace cao
{

// The Link calls as protocol requests over a byte stream (a TCP socket, a serial line). Every
// call blocks the calling thread, without a nested event loop, for at most the connection's
// Timeout. A transport failure (no answer in time, the peer gone, a malformed answer) leaves the
// link unusable: every later call fails at once with err::NotConnected. A failure the
// controller reports for one request leaves it usable.
class ProtocolLink : public Link
{
public:
    ~ProtocolLink() override;
    Q_DISABLE_COPY_MOVE(ProtocolLink)

    Handle addVariable(Handle owner, const QString &name, const QString &option) final;
    Handle addRobot(const QString &name, const QString &option) final;
    Handle addTask(const QString &name, const QString &option) final;
    Handle addFile(Handle owner, const QString &name, const QString &option) final;
    Variant getValue(Handle object) final;
    void putValue(Handle object, const Variant &value) final;
    ReadResults getValues(const QList<Handle> &objects) final;
    void getValuesLater(const QList<Handle> &objects, ReadsDone done) final;
    Variant taskNames(const QString &option) final;
    void startTask(Handle task, qint32 mode, const QString &option) final;
    void stopTask(Handle task, qint32 mode, const QString &option) final;
    Variant execute(Handle owner, const QString &command, const Variant &param) final;
    void release(Handle object) final;
    void close() final;

    QString peer() const { return m_peer; } // "127.0.0.1:5007", "serial port ttyS0"
    bool usable() const { return m_failure == 0 && !m_closed; }

protected:
    // peer names the other end ("127.0.0.1:5007"), where places the controller in a sentence
    // ("at 127.0.0.1:5007"); the device belongs to the subclass
    ProtocolLink(QString peer, QString where, int timeoutMs);

    virtual QIODevice &device() = 0;
    virtual bool peerGone() const = 0;                       // the other end hung up
    virtual QString deviceFault() const = 0;                 // a hard device error, empty when none
    virtual QString goneText(const QString &what) const = 0; // the failure text when the peer is gone
    virtual QString greetingTimeoutText() const = 0;
    virtual void shutDown() = 0; // closes the device at once
    // Hands the start of a frame to the system at once, bypassing the device's write buffer, and
    // returns how many bytes that took; the rest goes through the device. On loopback a request
    // then costs one system call where the buffered way costs four.
    virtual qsizetype writeNow(const QByteArray &frame)
    {
        Q_UNUSED(frame);
        return 0;
    }
    // Waits up to ms for the answer and appends what has come straight from the system to
    // inbox, past the device's read buffer; true when bytes were taken. False leaves the wait,
    // and any end of the connection, to the device, which then reports it as usual. On loopback
    // an answer then costs a wait and a read where the device adds a size query and a copy.
    virtual bool readNow(QByteArray &inbox, int ms)
    {
        Q_UNUSED(inbox);
        Q_UNUSED(ms);
        return false;
    }

    // Calls back whenever the device may have ended or failed while a read waits in the event
    // loop (readyRead and the end of the read channel are watched already).
    virtual void watchDeviceEnd(QObject *context, const std::function<void()> &check)
    {
        Q_UNUSED(context);
        Q_UNUSED(check);
    }

    // Sends the greeting and waits for the welcome within deadline; throws like a call, or the
    // controller's own refusal.
    void greet(const QString &optionText, const QDeadlineTimer &deadline);
    // Marks the link broken, shuts the device and throws.
    [[noreturn]] void fail(qint32 number, const QString &description);
    void markClosed() { m_closed = true; }
    int timeoutMs() const { return m_timeoutMs; }

private:
    struct PendingRead;

    proto::Result call(proto::Request request);
    // The answer to request as its Result; throws its failure, or breaks the link on anything else.
    proto::Result resultOf(const proto::Message &answer, const proto::Request &request);
    ReadResults readEachValue(const QList<Handle> &objects); // a batched read on a version-1 session
    quint32 takeId();
    ReadResults readAnswer(const proto::Message &answer, quint32 id, qsizetype count, const QString &what);
    // The read on its way, as the event loop sees it: more bytes, the end of the device, its time.
    void checkPending();
    void finishPending(const ReadResults &results);
    void retireLater(std::unique_ptr<PendingRead> pending);
    // Before any other call: waits here for the answer of the read on its way, so the
    // connection stays in step, and hands it to its caller from the event loop.
    void settlePending();
    void send(const proto::Message &message, const QDeadlineTimer &deadline, const QString &what);
    proto::Message receive(const QDeadlineTimer &deadline, const QString &what);
    // What has come in so far: the next message, or nothing yet; throws like receive.
    std::optional<proto::Message> takeMessage(const QDeadlineTimer &deadline, const QString &what);
    // Throws the failure an answer carries for request id, if it carries one.
    void raiseFailure(const proto::Message &answer, quint32 id);
    void ensureUsable() const;

    QString m_peer;
    QString m_where;
    int m_timeoutMs;
    QByteArray m_inbox;
    quint32 m_nextId = 1;
    quint16 m_version = proto::kVersion; // of the session, from the welcome
    qint32 m_failure = 0; // the number of the failure that broke the link
    std::unique_ptr<PendingRead> m_pending;
    std::unique_ptr<QObject> m_deliveries; // context of results handed over later; goes with the link
    bool m_closed = false;
};

// Read at most this much at a time: a peer that floods us costs one partial frame and one chunk.
constexpr qint64 kProtocolReadChunk = 256 * 1024;

} // namespace cao
