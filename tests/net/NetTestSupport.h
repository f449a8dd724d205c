// SPDX-License-Identifier: Apache-2.0
#pragma once

// Test doubles for the network tests: a fake controller Link, a thread that runs a server with
// its own event loop, a scripted misbehaving server and a raw protocol client.

#include "controller/CaoError.h"
#include "controller/ConnOptions.h"
#include "controller/Link.h"
#include "controller/Protocol.h"
#include "controller/TcpLink.h"

#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

namespace nettest
{

using cao::CaoError;
using cao::Handle;
using cao::Variant;
namespace err = cao::err;

// What the fake links of one server share; guarded because the server thread writes it while
// the test thread reads it.
struct FakeStore {
    mutable QMutex mutex;
    QHash<QString, Variant> values; // variable and file name -> value
    QStringList connects;           // "clientAddress|options" per accepted client
    QStringList released;           // names of released objects
    int closed = 0;                 // links closed by the server

    void put(const QString &name, const Variant &v)
    {
        QMutexLocker lock(&mutex);
        values.insert(name, v);
    }
    Variant get(const QString &name) const
    {
        QMutexLocker lock(&mutex);
        return values.value(name);
    }
    template <typename T> T read(T FakeStore::*member) const
    {
        QMutexLocker lock(&mutex);
        return this->*member;
    }
};

// A controller with a flat name space of variables and files and a few test commands:
// "echo" returns its parameter, "fail" fails with err::Unspecified, "drop" drops the
// connection, "huge" answers with more than a frame holds.
class FakeLink final : public cao::Link
{
public:
    explicit FakeLink(std::shared_ptr<FakeStore> store) : m_store(std::move(store)) {}

    Handle addVariable(Handle owner, const QString &name, const QString &) override
    {
        object(owner);
        if (name.startsWith(QLatin1String("@NONE")))
            throw CaoError(err::NoSuchObject, QStringLiteral("No variable \"%1\".").arg(name));
        return add(name);
    }
    Handle addRobot(const QString &name, const QString &) override { return add(QStringLiteral("robot ") + name); }
    Handle addTask(const QString &name, const QString &) override { return add(QStringLiteral("task ") + name); }
    Handle addFile(Handle owner, const QString &name, const QString &) override
    {
        const QString parent = owner == cao::kControllerHandle ? QString() : object(owner) + QLatin1Char('/');
        return add(parent + name);
    }
    Variant getValue(Handle h) override { return m_store->get(object(h)); }
    void putValue(Handle h, const Variant &v) override { m_store->put(object(h), v); }
    Variant taskNames(const QString &) override { return Variant(QList<Variant>{"TANDREL", "PRO1"}); }
    void startTask(Handle h, qint32 mode, const QString &) override { m_store->put(object(h), Variant(mode)); }
    void stopTask(Handle h, qint32 mode, const QString &) override { m_store->put(object(h), Variant(-mode)); }
    Variant execute(Handle owner, const QString &command, const Variant &param) override
    {
        object(owner);
        if (command == QLatin1String("echo"))
            return param;
        if (command == QLatin1String("fail"))
            throw CaoError(err::Unspecified);
        if (command == QLatin1String("drop"))
            throw CaoError(err::ConnectionClosed);
        if (command == QLatin1String("huge"))
            return Variant(QByteArray(cao::proto::kMaxFrameBytes + 1, 'h'));
        throw CaoError(err::UnknownCommand, QStringLiteral("Unknown command \"%1\".").arg(command));
    }
    void release(Handle h) override
    {
        QMutexLocker lock(&m_store->mutex);
        m_store->released << m_names.value(h);
    }
    void close() override
    {
        QMutexLocker lock(&m_store->mutex);
        ++m_store->closed;
    }

private:
    Handle add(const QString &name)
    {
        m_names.insert(m_next, name);
        return m_next++;
    }
    QString object(Handle h) const
    {
        if (h == cao::kControllerHandle)
            return QStringLiteral("controller");
        if (!m_names.contains(h))
            throw CaoError(err::NoSuchObject, QStringLiteral("No object with handle %1.").arg(h));
        return m_names.value(h);
    }

    std::shared_ptr<FakeStore> m_store;
    QHash<Handle, QString> m_names;
    Handle m_next = 1;
};

inline std::function<std::shared_ptr<cao::Link>(const cao::ConnOptions &, const QString &)>
fakeFactory(std::shared_ptr<FakeStore> store)
{
    return [store](const cao::ConnOptions &options, const QString &address) {
        if (options.value(QStringLiteral("Refuse")) == QLatin1String("1"))
            throw CaoError(err::PermissionDenied, QStringLiteral("Ethernet access is not permitted."));
        {
            QMutexLocker lock(&store->mutex);
            store->connects << address + QLatin1Char('|') + cao::optionText(options);
        }
        return std::make_shared<FakeLink>(store);
    };
}

// Runs a server object in a thread with its own event loop, so that a blocking client in the
// test thread can talk to it.
class ServerThread final : public QThread
{
public:
    using Make = std::function<std::unique_ptr<QObject>(quint16 &port)>;
    explicit ServerThread(Make make) : m_make(std::move(make)) {}
    ~ServerThread() override { stop(); }

    quint16 startServer()
    {
        start();
        m_ready.acquire();
        return m_port;
    }
    void stop()
    {
        if (isRunning()) {
            quit();
            wait();
        }
    }
    // Runs f in the server thread and waits for it.
    void inServer(const std::function<void()> &f)
    {
        QMetaObject::invokeMethod(m_object, f, Qt::BlockingQueuedConnection);
    }
    QObject *object() const { return m_object; }

protected:
    void run() override
    {
        std::unique_ptr<QObject> object = m_make(m_port);
        m_object = object.get();
        m_ready.release();
        exec();
        object.reset();
    }

private:
    Make m_make;
    QSemaphore m_ready;
    quint16 m_port = 0;
    QObject *m_object = nullptr;
};

// A server that speaks just enough of the protocol to misbehave in one chosen way.
class RawServer final : public QTcpServer
{
public:
    enum class Fault {
        SilentFromStart,   // never answers anything
        CloseOnHello,      // closes the connection on the greeting
        BadWelcome,        // answers the greeting with the wrong magic
        SilentOnRequest,   // greets, then never answers
        CloseOnRequest,    // greets, then closes when a request arrives (a server killed mid-call)
        GarbageOnRequest,  // answers a request with text
        OversizeOnRequest, // answers with a frame header of 4 GiB
        WrongIdOnRequest,  // answers with another request's id
        CutOnRequest,      // sends half an answer and closes
        EndOnRequest,      // answers with a connection failure (id 0)
    };

    explicit RawServer(Fault fault) : m_fault(fault)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [this, s] { onData(s); });
        });
    }
    std::atomic<int> requests{0};

private:
    void onData(QTcpSocket *s)
    {
        m_inbox[s] += s->readAll();
        while (std::optional<QByteArray> p = cao::proto::takeFrame(m_inbox[s])) {
            const cao::proto::Message m = cao::proto::decodePayload(*p);
            if (std::holds_alternative<cao::proto::Hello>(m))
                hello(s);
            else if (const auto *r = std::get_if<cao::proto::Request>(&m))
                request(s, *r);
        }
    }
    void hello(QTcpSocket *s)
    {
        using enum Fault;
        if (m_fault == SilentFromStart)
            return;
        if (m_fault == CloseOnHello) {
            s->close();
            return;
        }
        QByteArray welcome = cao::proto::encodeFrame(cao::proto::Welcome{});
        if (m_fault == BadWelcome)
            welcome[5] = 'X';
        s->write(welcome);
    }
    void request(QTcpSocket *s, const cao::proto::Request &r)
    {
        using namespace cao::proto;
        ++requests;
        switch (m_fault) {
        case Fault::CloseOnRequest:
            s->close();
            break;
        case Fault::GarbageOnRequest:
            s->write("HTTP/1.1 400 Bad Request\r\n\r\n");
            break;
        case Fault::OversizeOnRequest:
            s->write(QByteArray("\xff\xff\xff\xff", 4));
            break;
        case Fault::WrongIdOnRequest:
            s->write(encodeFrame(Result{r.id + 98, r.op, 0, Variant()}));
            break;
        case Fault::CutOnRequest:
            s->write(encodeFrame(Result{r.id, r.op, 0, Variant(QByteArray(1000, 'c'))}).left(500));
            s->flush();
            s->close();
            break;
        case Fault::EndOnRequest:
            s->write(encodeFrame(
                Failure{0, err::ProtocolError, QStringLiteral("Protocol violation: test; the connection is closed.")}));
            break;
        default:
            break;
        }
    }

    Fault m_fault;
    QHash<QTcpSocket *, QByteArray> m_inbox;
};

// A client that writes protocol messages or raw bytes and collects what comes back; driven by
// the test thread's event loop (QTRY_*).
class RawClient
{
public:
    explicit RawClient(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
            inbox += socket.readAll();
            while (std::optional<QByteArray> p = cao::proto::takeFrame(inbox))
                received << cao::proto::decodePayload(*p);
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    void send(const cao::proto::Message &m) { socket.write(cao::proto::encodeFrame(m)); }
    void sendRaw(const QByteArray &bytes) { socket.write(bytes); }
    void hello(const QString &options = QStringLiteral("Conn=eth:127.0.0.1"), quint16 version = cao::proto::kVersion)
    {
        send(cao::proto::Hello{version, options});
    }
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }

    QTcpSocket socket;
    QByteArray inbox;
    QList<cao::proto::Message> received;
};

} // namespace nettest
