// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a panel needs around it in a benchmark: a provider that counts the round trips, settings
// in a folder of their own, message boxes that do not wait.

#include "app/PlatformServices.h"
#include "app/Settings.h"
#include "controller/ConnOptions.h"
#include "controller/Link.h"
#include "controller/Provider.h"
#include "controller/TcpLink.h"
#include "sim/VirtualController.h"

#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <memory>

namespace bench
{

// ---- a Link that counts the round trips made through it

class CountingLink final : public cao::Link
{
public:
    CountingLink(std::shared_ptr<cao::Link> inner, std::shared_ptr<std::atomic<qint64>> calls)
        : m_inner(std::move(inner)), m_calls(std::move(calls))
    {
    }

    cao::Handle addVariable(cao::Handle owner, const QString &name, const QString &option) override
    {
        ++*m_calls;
        return m_inner->addVariable(owner, name, option);
    }
    cao::Handle addRobot(const QString &name, const QString &option) override
    {
        ++*m_calls;
        return m_inner->addRobot(name, option);
    }
    cao::Handle addTask(const QString &name, const QString &option) override
    {
        ++*m_calls;
        return m_inner->addTask(name, option);
    }
    cao::Handle addFile(cao::Handle owner, const QString &name, const QString &option) override
    {
        ++*m_calls;
        return m_inner->addFile(owner, name, option);
    }
    cao::Variant getValue(cao::Handle object) override
    {
        ++*m_calls;
        return m_inner->getValue(object);
    }
    // many values, one exchange
    cao::ReadResults getValues(const QList<cao::Handle> &objects) override
    {
        ++*m_calls;
        return m_inner->getValues(objects);
    }
    void getValuesLater(const QList<cao::Handle> &objects, cao::ReadsDone done) override
    {
        ++*m_calls;
        m_inner->getValuesLater(objects, std::move(done));
    }
    void putValue(cao::Handle object, const cao::Variant &value) override
    {
        ++*m_calls;
        m_inner->putValue(object, value);
    }
    cao::Variant taskNames(const QString &option) override
    {
        ++*m_calls;
        return m_inner->taskNames(option);
    }
    void startTask(cao::Handle task, qint32 mode, const QString &option) override
    {
        ++*m_calls;
        m_inner->startTask(task, mode, option);
    }
    void stopTask(cao::Handle task, qint32 mode, const QString &option) override
    {
        ++*m_calls;
        m_inner->stopTask(task, mode, option);
    }
    cao::Variant execute(cao::Handle owner, const QString &command, const cao::Variant &param) override
    {
        ++*m_calls;
        return m_inner->execute(owner, command, param);
    }
    // one-way on the wire: not a round trip
    void release(cao::Handle object) override { m_inner->release(object); }
    void close() override { m_inner->close(); }

private:
    std::shared_ptr<cao::Link> m_inner;
    std::shared_ptr<std::atomic<qint64>> m_calls;
};

struct CallCounters {
    std::shared_ptr<std::atomic<qint64>> tcp = std::make_shared<std::atomic<qint64>>(0);
    std::shared_ptr<std::atomic<qint64>> inProcess = std::make_shared<std::atomic<qint64>>(0);
};

// The provider the benchmarks' panels use: targets on 127.0.0.1 go over TCP, every other one
// to the given controller inside this process. Register it before the engine is created.
inline void registerBenchProvider(std::shared_ptr<sim::VirtualController> inProcess, CallCounters counters)
{
    const cao::ProviderFactory tcp = cao::tcpProvider();
    const cao::ProviderFactory local = sim::inProcessProvider(std::move(inProcess));
    cao::ProviderRegistry::global().registerProvider(
        QString::fromLatin1(cao::kProviderProgId),
        [tcp, local, counters](const cao::ConnOptions &options) -> std::shared_ptr<cao::Link> {
            if (options.transport == cao::ConnOptions::Transport::Ethernet &&
                options.host == QLatin1String("127.0.0.1"))
                return std::make_shared<CountingLink>(tcp(options), counters.tcp);
            return std::make_shared<CountingLink>(local(options), counters.inProcess);
        });
}

// ---- a panel's surroundings: settings in a folder of their own, message boxes that do not wait

// A message box would wait for a click nobody gives: print its text and answer Ok.
class PrintingMessageBox final : public velmora::MessageBox
{
public:
    Result show(QWidget *, const QString &text, const QString &, Icon, Buttons) override
    {
        std::fprintf(stderr, "message box: %s\n", qPrintable(text));
        return Result::Ok;
    }
};

class PanelSurroundings
{
public:
    PanelSurroundings()
    {
        velmora::SetSettingsFolder(m_settings.path());
        m_previous = velmora::installServices({&m_messageBox, nullptr, nullptr, nullptr, nullptr, nullptr});
    }
    ~PanelSurroundings() { velmora::installServices(m_previous); }
    PanelSurroundings(const PanelSurroundings &) = delete;
    PanelSurroundings &operator=(const PanelSurroundings &) = delete;

private:
    QTemporaryDir m_settings;
    PrintingMessageBox m_messageBox;
    velmora::Services m_previous;
};

} // namespace bench
