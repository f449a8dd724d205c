// SPDX-License-Identifier: Apache-2.0
#pragma once

// A connected controller as the panel holds it, on an in-process virtual controller, with the
// scripted platform services. Shared by the upload and installation tests.

#include "TestServices.h"
#include "app/modMain.h"
#include "controller/CaoEngine.h"
#include "install/PanelInstallHost.h"
#include "sim/VirtualController.h"

#include <QStringList>
#include <QTimer>
#include <memory>

namespace velmora::test
{

// The panel as the installation sees it: a real timer and the information line as a string.
class FakePanelHost final : public PanelInstallHost
{
public:
    FakePanelHost() { timer.setInterval(200); }
    cao::ControllerPtr panelController() override { return controller; }
    QTimer *refreshTimer() override { return &timer; }
    void setInfo(const QString &text) override
    {
        info = text;
        infoHistory << text;
    }
    QWidget *window() override { return nullptr; }

    cao::ControllerPtr controller;
    QTimer timer;
    QString info;
    QStringList infoHistory;
};

struct InstallRig {
    TestEnvironment env;
    std::shared_ptr<sim::VirtualController> vc = std::make_shared<sim::VirtualController>();
    FakePanelHost host;

    InstallRig()
    {
        sim::registerInProcessProvider(vc);
        InitCaoEngine();
        // What the panel's connect registers on the controller.
        host.controller = caoControllers->add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(),
                                              QStringLiteral("Conn=eth:192.168.0.1, Invisible=True, Timeout=800"));
        for (const char *name :
             {"@EMERGENCY_STOP", "@MODE", "@AUTO_MODE", "@ERROR_CODE", "@ERROR_DESCRIPTION", "@VERSION"})
            host.controller->addVariable(QString::fromLatin1(name));
        vc->clearCalls();
    }
    ~InstallRig() { host.controller.reset(); }

    // Names of the commands sent, in order.
    QStringList commandNames() const
    {
        QStringList names;
        for (const auto &c : vc->commands())
            names << c.name;
        return names;
    }
    // Parameters of every "setExtension" sent, as [operation, extension].
    QList<QList<int>> extensionCalls() const
    {
        QList<QList<int>> out;
        for (const auto &c : vc->commands()) {
            if (c.name != QLatin1String("setExtension"))
                continue;
            QList<int> pair;
            for (const cao::Variant &v : c.param.array()) {
                if (v.kind() != cao::Variant::Kind::Int16)
                    pair << -99999; // shows up as a mismatch: the elements must be 16-bit
                else
                    pair << v.toInt32();
            }
            out << pair;
        }
        return out;
    }
    // Names of the files the client asked the controller to open or create, in order.
    QStringList filesAdded() const
    {
        QStringList names;
        for (const auto &c : vc->calls()) {
            if (c.operation == QLatin1String("addFile"))
                names << c.name;
        }
        return names;
    }
    int callsOf(const QString &operation, const QString &name) const
    {
        int n = 0;
        for (const auto &c : vc->calls()) {
            if (c.operation == operation && c.name == name)
                ++n;
        }
        return n;
    }
};

} // namespace velmora::test
