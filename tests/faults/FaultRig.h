// SPDX-License-Identifier: Apache-2.0
#pragma once

// A virtual controller served over TCP on loopback, behind a fault-injecting proxy, in a thread
// of its own so that the program under test can block on it from the test thread.

#include "FaultProxy.h"
#include "controller/CaoError.h"
#include "controller/ConnOptions.h"
#include "controller/Provider.h"
#include "controller/TcpLink.h"
#include "sim/ControllerServer.h"
#include "sim/VirtualController.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>
#include <functional>
#include <memory>

namespace faults
{

// The option text the control panel connects with carries this timeout; the wizard's carries none
// and gets the same default.
constexpr int kCallTimeoutMs = 800;
// What a failing operation may take beyond one call's timeout on a busy machine (sanitizer builds,
// parallel tests). Two timeouts in a row would still show as a failure of the request count.
constexpr int kSlackMs = 2500;
// A slow controller answers this long after the request: under the timeout, but plainly slow.
constexpr int kSlowMs = 500;

// The TCP provider, refusing anything but a loopback address so that no test can reach the
// default target "eth:192.168.0.1" over the network.
inline cao::ProviderFactory loopbackTcpProvider()
{
    const cao::ProviderFactory tcp = cao::tcpProvider();
    return [tcp](const cao::ConnOptions &options) {
        const QHostAddress host(options.host);
        if (options.transport == cao::ConnOptions::Transport::Ethernet && !host.isLoopback())
            throw cao::CaoError(
                cao::err::ConnectFailed,
                QStringLiteral("The fault tests connect to loopback only, not \"%1\".").arg(options.host));
        return tcp(options);
    };
}

inline void registerLoopbackTcpProvider()
{
    cao::ProviderRegistry::global().registerProvider(QString::fromLatin1(cao::kProviderProgId), loopbackTcpProvider());
}

// How long f took, in milliseconds.
template <typename F> qint64 elapsedMs(F &&f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return timer.elapsed();
}

class FaultRig final : public QThread
{
public:
    FaultRig()
    {
        start();
        m_ready.acquire();
    }
    ~FaultRig() override
    {
        quit();
        wait();
    }
    Q_DISABLE_COPY_MOVE(FaultRig)

    std::shared_ptr<sim::VirtualController> vc = std::make_shared<sim::VirtualController>();

    quint16 port() const { return m_port; }
    // The host part of a target: "127.0.0.1:PORT".
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // The panel's connection target: "eth:127.0.0.1:PORT".
    QString target() const { return QStringLiteral("eth:") + address(); }
    // The option text the control panel builds for that target.
    QString panelOption() const
    {
        return QStringLiteral("Conn=%1, Invisible=True, Timeout=%2").arg(target()).arg(kCallTimeoutMs);
    }

    void arm(Fault fault, const Trigger &trigger, int delayMs = 0)
    {
        inProxy([&] { m_proxy->arm(fault, trigger, delayMs); });
    }
    void setRefusing(bool refusing)
    {
        inProxy([&] { m_proxy->setRefusing(refusing); });
    }
    void kill()
    {
        inProxy([&] { m_proxy->kill(); });
    }
    void restart() { setRefusing(false); }
    int fired() const { return read(&FaultProxy::fired); }
    int requestsAfterFault() const { return read(&FaultProxy::requestsAfterFault); }
    int connections() const { return read(&FaultProxy::connections); }
    QStringList log() const
    {
        QStringList out;
        inProxy([&] { out = m_proxy->log(); });
        return out;
    }

protected:
    void run() override
    {
        sim::ControllerServer server(vc);
        server.listen(QHostAddress::LocalHost, 0);
        FaultProxy proxy(server.port());
        proxy.listen();
        m_proxy = &proxy;
        m_port = proxy.port();
        m_ready.release();
        exec();
        m_proxy = nullptr;
    }

private:
    void inProxy(const std::function<void()> &f) const
    {
        QMetaObject::invokeMethod(m_proxy, f, Qt::BlockingQueuedConnection);
    }
    int read(int (FaultProxy::*getter)() const) const
    {
        int n = 0;
        inProxy([&] { n = (m_proxy->*getter)(); });
        return n;
    }

    FaultProxy *m_proxy = nullptr;
    quint16 m_port = 0;
    QSemaphore m_ready;
};

} // namespace faults
