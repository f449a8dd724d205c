// SPDX-License-Identifier: Apache-2.0
#include "PanelCommands.h"

#include "ClickLabel.h"
#include "PanelDisplay.h"
#include "ShapeWidget.h"
#include "app/PlatformServices.h"
#include "controller/CaoError.h"
#include "frmVelmora.h"
#include "install/InstallTandrel.h"
#include "install/PanelInstallHost.h"
#include "journal/JournalRecord.h"
#include "status/SlaveTask.h"
#include "ui/modLocale.h"

#include <QCoreApplication>
#include <QTimer>

namespace velmora::panel
{

using namespace status;

namespace
{

const QString kTitle = QStringLiteral("Velmora");

// The panel as the installation sequence sees it. A separate object, because the host's
// window() would hide QWidget::window() in the panel itself.
class InstallHostAdapter final : public PanelInstallHost
{
public:
    explicit InstallHostAdapter(frmVelmora &form) : m_form(form) {}

    cao::ControllerPtr panelController() override { return m_form.caoCtrl; }
    QTimer *refreshTimer() override { return m_form.tmRefresh; }
    void setInfo(const QString &text) override { m_form.ShowInfo(text); }
    QWidget *window() override { return &m_form; }
    QString target() override { return m_form.strTarget; }

private:
    frmVelmora &m_form;
};

// The controller command's failure report: the panel stays connected. The outcome for the
// journal: none when there was no controller, an empty text when the command went through.
template <typename Command> std::optional<QString> guarded(frmVelmora &form, Command command)
{
    // Held for the whole command, so a disconnect from an event handled while a box is open
    // cannot free the controller under it; its calls then fail and are reported.
    const cao::ControllerPtr ctrl = form.caoCtrl;
    if (!ctrl)
        return std::nullopt;
    try {
        command(*ctrl);
    } catch (const cao::CaoError &e) {
        form.ShowInfo(e.text());
        return e.text();
    }
    return QString();
}

} // namespace

PanelCommands::PanelCommands(frmVelmora &form) : m_form(form), m_installHost(std::make_unique<InstallHostAdapter>(form))
{
}

PanelCommands::~PanelCommands() = default;

void PanelCommands::Motor()
{
    bool switchOn = true;
    const std::optional<QString> failure = guarded(m_form, [&switchOn](cao::CaoController &ctrl) {
        const cao::RobotPtr robot = ctrl.robots().item(QStringLiteral("0"));
        switchOn = !robot->variables().item(QStringLiteral("@SERVO_ON"))->value().toBool();
        robot->execute(QStringLiteral("MOTOR"), cao::Variant::int16Array({qint16(switchOn ? 1 : 0)}));
    });
    if (failure)
        journal::motorCommand(m_form.strTarget, switchOn, *failure);
}

void PanelCommands::ExtMode()
{
    const std::optional<QString> failure = guarded(
        m_form, [](cao::CaoController &ctrl) { ctrl.execute(QStringLiteral("PutAutoMode"), cao::Variant(qint16(2))); });
    if (failure)
        journal::command(journal::Kind::Ext, m_form.strTarget, *failure);
}

void PanelCommands::ClearError()
{
    m_form.ShowInfo(QString());
    qint32 code = 0;
    const std::optional<QString> failure = guarded(m_form, [this, &code](cao::CaoController &ctrl) {
        // The error code on display, 0 when none is shown.
        code = cao::Variant(tag(m_form.lblErr)).toInt32();
        ctrl.execute(QStringLiteral("ClearError"), cao::Variant(code));
    });
    if (failure)
        journal::clearCommand(m_form.strTarget, code, *failure);
}

void PanelCommands::RunOrHalt()
{
    // A click handled while the installation waits for the compile would start it a second
    // time on the same controller.
    if (InstallTandrelRunning())
        return;
    bool install = false;
    journal::Kind kind = journal::Kind::Run;
    bool cancelled = false;
    const auto failure = guarded(m_form, [this, &install, &kind, &cancelled](cao::CaoController &ctrl) {
        // The next poll redraws the lamp and the button's caption.
        setTag(m_form.shpRob, QStringLiteral("0"));
        if (!ctrl.tasks().isMember(kSlaveTask))
            AddSlaveTaskIfListed(ctrl);
        const cao::TaskPtr task = SlaveTaskWithStatus(ctrl);
        if (!task) {
            install = true;
            return;
        }
        const qint32 status = task->variables().item(kSlaveStatus)->value().toInt32();
        // Running (3) and step-wise (4) both show "&Halt", so both are halted.
        if (status == 3 || status == 4) {
            kind = journal::Kind::Halt;
            task->stop(4, QString());
            return;
        }
        while (!ctrl.variables().item(QStringLiteral("@AUTO_MODE"))->value().toBool()) {
            if (showMessage(&m_form, LStr(1024), MessageBox::Icon::None, MessageBox::Buttons::OkCancel) ==
                MessageBox::Result::Cancel) {
                cancelled = true;
                return;
            }
        }
        task->start(1, QString());
    });
    if (failure && !install)
        journal::command(kind, m_form.strTarget, *failure, cancelled);
    if (!install)
        return;
    showMessage(&m_form, LStr(1025) + QStringLiteral("\r\n") + LStr(1026), MessageBox::Icon::None,
                MessageBox::Buttons::Ok);
    // A poll started while the box was open ends first: the installation pauses the timer and
    // gives back the state it finds.
    m_form.waitForPoll();
    InstallTandrel(*m_installHost);
}

void PanelCommands::NewInstance()
{
    const QString program = QCoreApplication::applicationFilePath();
    if (!services().processLauncher->startDetached(program, {})) {
        const QString description = QStringLiteral("The program \"%1\" could not be started.").arg(program);
        showMessage(&m_form, description, MessageBox::Icon::None, MessageBox::Buttons::Ok, kTitle);
    }
}

void PanelCommands::ShowVersion()
{
    showMessage(&m_form, LFormat(1022, kMajor, kMinor, kRevision), MessageBox::Icon::Information,
                MessageBox::Buttons::Ok, kTitle);
}

} // namespace velmora::panel
