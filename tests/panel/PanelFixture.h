// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "TestServices.h"
#include "app/modMain.h"
#include "controller/ConnOptions.h"
#include "controller/Provider.h"
#include "panel/ClickLabel.h"
#include "panel/PanelDisplay.h"
#include "panel/ShapeWidget.h"
#include "panel/frmVelmora.h"
#include "sim/VirtualController.h"
#include "ui/modLocale.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <memory>

namespace velmora::test
{

// One panel on a private settings store, talking to its own in-process virtual controller.
// Members are destroyed in reverse order: the window first, the environment last.
struct PanelFixture {
    explicit PanelFixture(qint32 language = 1033)
    {
        // As the program does at start, so the layout's faces resolve to installed fonts.
        InstallFontSubstitutions();
        SetSystemLanguageOverride(language);
        sim::registerInProcessProvider(vc);
    }
    ~PanelFixture()
    {
        form.reset();
        SetSystemLanguageOverride(0);
    }
    Q_DISABLE_COPY_MOVE(PanelFixture)

    // Builds and loads the window without showing it.
    frmVelmora &load()
    {
        form = std::make_unique<frmVelmora>();
        form->formLoad(false);
        return *form;
    }

    // Connects to the virtual controller with the target in the box; false if it did not.
    bool connect(const QString &target = QStringLiteral("eth:192.168.0.1"))
    {
        form->cboConn->setEditText(target);
        form->cmdConnect_Click();
        return form->caoCtrl != nullptr && form->tmRefresh->isActive();
    }

    // From here on every connection still goes to the in-process controller, and the options it
    // was opened with are recorded in the list returned.
    const QList<cao::ConnOptions> &recordConnections()
    {
        const cao::ProviderFactory inner = sim::inProcessProvider(vc);
        cao::ProviderRegistry::global().registerProvider(QString::fromLatin1(cao::kProviderProgId),
                                                         [this, inner](const cao::ConnOptions &o) {
                                                             opened << o;
                                                             return inner(o);
                                                         });
        return opened;
    }

    // One poll, as the timer would run it.
    void poll() { form->tmRefresh_Timer(); }

    TestEnvironment env;
    std::shared_ptr<sim::VirtualController> vc = std::make_shared<sim::VirtualController>();
    QList<cao::ConnOptions> opened;
    std::unique_ptr<frmVelmora> form;
};

inline quint32 lampColour(const panel::ShapeWidget *shape)
{
    return shape->fillColor();
}

} // namespace velmora::test
