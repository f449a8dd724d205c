// SPDX-License-Identifier: Apache-2.0
#include "StatusPoll.h"

#include "ClickLabel.h"
#include "PanelDisplay.h"
#include "ShapeWidget.h"
#include "SlaveTask.h"
#include "app/modMain.h"
#include "controller/CaoError.h"
#include "frmVelmora.h"
#include "journal/JournalRecord.h"
#include "ui/modLocale.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace velmora::panel
{

namespace
{

// The number a cache tag holds, as the comparisons read it.
qint32 tagNumber(const QWidget *w)
{
    return roundToInt32(leadingNumber(tag(w)));
}

cao::VariablePtr variable(cao::CaoVariables &vars, const char *name)
{
    return vars.item(QString::fromLatin1(name));
}

// The error description rides along for the journal's alarms; a failed read of it is not the poll's failure.
constexpr const char *kControllerReads[] = {"@EMERGENCY_STOP", "@MODE", "@ERROR_CODE", "@ERROR_DESCRIPTION"};
constexpr const char *kRobotReads[] = {"@SERVO_ON", "@CURRENT_TOOL", "@CURRENT_WORK"};
constexpr const char *kInternalReads[] = {"@SPEED", "@ACCEL", "@DECEL"};
constexpr const char *kExternalReads[] = {"@EXTSPEED", "@EXTACCEL", "@EXTDECEL"};

} // namespace

StatusPoll::StatusPoll(frmVelmora &form) : m_form(form)
{
}

StatusPoll::~StatusPoll()
{
    *m_alive = false;
}

QList<cao::VariablePtr> StatusPoll::plan(cao::CaoController &ctrl) const
{
    QList<cao::VariablePtr> reads;
    try {
        for (const char *name : kControllerReads)
            reads << variable(ctrl.variables(), name);
        cao::CaoVariables &rv = ctrl.robots().item(QStringLiteral("0"))->variables();
        for (const char *name : kRobotReads)
            reads << variable(rv, name);
        if (bVersion2 == 1) {
            for (const char *name : kInternalReads)
                reads << variable(rv, name);
        }
        for (const char *name : kExternalReads)
            reads << variable(rv, name);
        if (ctrl.tasks().isMember(kSlaveTask))
            reads << ctrl.tasks().item(kSlaveTask)->variables().item(kSlaveStatus);
    } catch (const cao::CaoError &) {
        // the painting meets this lookup in its place and ends the poll there
    }
    return reads;
}

void StatusPoll::start(const cao::ControllerPtr &ctrl, Ended ended)
{
    m_ended = std::move(ended);
    m_planned = plan(*ctrl);
    // until the slave program's task is registered the same exchange asks for the program names
    m_withNames = !ctrl->tasks().isMember(kSlaveTask);
    m_results.clear();
    m_next = 0;
    m_pending = true;
    const quint64 round = ++m_round;
    const std::weak_ptr<bool> alive = m_alive;
    // The controller is held until the answer is in, so a removal meanwhile cannot free it
    // under the painting; a removal drops the answer instead.
    ctrl->readValuesLater(
        m_planned,
        [this, alive, round, ctrl](const cao::ReadResults &results) {
            if (alive.expired() || round != m_round || !m_pending)
                return;
            answered(ctrl, results);
        },
        m_withNames);
}

void StatusPoll::abandon()
{
    m_pending = false;
    ++m_round;
    m_planned.clear();
    m_results.clear();
}

void StatusPoll::answered(const cao::ControllerPtr &ctrl, const cao::ReadResults &results)
{
    m_pending = false;
    m_results = results;
    std::optional<cao::CaoError> failure;
    try {
        show(*ctrl);
    } catch (const cao::CaoError &e) {
        failure = e;
    }
    m_planned.clear();
    m_results.clear();
    const Ended ended = std::exchange(m_ended, nullptr);
    if (ended)
        ended(failure);
}

cao::Variant StatusPoll::value(const cao::VariablePtr &variable)
{
    if (m_next < m_planned.size() && m_planned.at(m_next) == variable && m_next < m_results.size()) {
        const cao::ReadResult &r = m_results.at(m_next++);
        if (const auto *e = std::get_if<cao::CaoError>(&r))
            throw *e;
        return std::get<cao::Variant>(r);
    }
    // not in the batch (the objects changed after it was planned): read it on its own
    return variable->value();
}

cao::Variant StatusPoll::programNames(cao::CaoController &ctrl)
{
    if (m_withNames && m_results.size() == m_planned.size() + 1) {
        const cao::ReadResult &r = m_results.last();
        if (const auto *e = std::get_if<cao::CaoError>(&r))
            throw *e;
        return std::get<cao::Variant>(r);
    }
    return ctrl.taskNames(QString());
}

qint32 StatusPoll::readInt(cao::CaoVariables &vars, const char *name)
{
    return value(variable(vars, name)).toInt32();
}

bool StatusPoll::readBool(cao::CaoVariables &vars, const char *name)
{
    return value(variable(vars, name)).toBool();
}

QString StatusPoll::readOptionalText(cao::CaoVariables &vars, const char *name)
{
    try {
        return value(variable(vars, name)).toText();
    } catch (const cao::CaoError &) {
        return QString();
    }
}

void StatusPoll::show(cao::CaoController &ctrl)
{
    frmVelmora &f = m_form;
    cao::CaoVariables &vars = ctrl.variables();

    journal::Observation &seen = m_seen;
    seen = journal::Observation();
    seen.emergencyStop = readBool(vars, "@EMERGENCY_STOP");
    f.shpEMG->setFillColor(seen.emergencyStop ? colour::Red : colour::Gray);
    seen.mode = readInt(vars, "@MODE");
    showMode(seen.mode);
    f.cmdMotor->setEnabled(bVersion2 == 1);
    seen.errorCode = readInt(vars, "@ERROR_CODE");
    showError(seen.errorCode);
    seen.errorDescription = readOptionalText(vars, "@ERROR_DESCRIPTION");

    const cao::RobotPtr robot = ctrl.robots().item(QStringLiteral("0"));
    cao::CaoVariables &rv = robot->variables();
    seen.motorPower = readBool(rv, "@SERVO_ON");
    setBackColor(f.lblMotor, seen.motorPower ? colour::Green : colour::Gray);
    seen.tool = readInt(rv, "@CURRENT_TOOL");
    showNumber(f.lblTool, seen.tool, 1035);
    seen.work = readInt(rv, "@CURRENT_WORK");
    showNumber(f.lblWork, seen.work, 1036);

    if (bVersion2 == 1) {
        showPercent(f.lblSpeed[0], f.pbrSpeed[0], readInt(rv, "@SPEED"));
        showPercent(f.lblAccel[0], f.pbrAccel[0], readInt(rv, "@ACCEL"));
        showPercent(f.lblDecel[0], f.pbrDecel[0], readInt(rv, "@DECEL"));
    } else {
        const QString na = QStringLiteral("n/a");
        f.lblSpeed[0]->setText(na);
        f.lblAccel[0]->setText(na);
        f.lblDecel[0]->setText(na);
    }
    showPercent(f.lblSpeed[1], f.pbrSpeed[1], readInt(rv, "@EXTSPEED"));
    showPercent(f.lblAccel[1], f.pbrAccel[1], readInt(rv, "@EXTACCEL"));
    showPercent(f.lblDecel[1], f.pbrDecel[1], readInt(rv, "@EXTDECEL"));

    showSlaveProgram(ctrl);
    journal::observed(f.strTarget, seen);
}

void StatusPoll::showMode(qint32 mode)
{
    frmVelmora &f = m_form;
    bool extEnabled = false;
    quint32 lamp = colour::Red;
    QString text;
    switch (mode) {
    case 4:
        lamp = colour::Green;
        text = LStr(1030);
        break;
    case 3:
        extEnabled = bVersion2 == 1;
        lamp = colour::Yellow;
        text = LStr(1031);
        break;
    case 2:
        text = LStr(1032);
        break;
    case 1:
        text = LStr(1033);
        break;
    default:
        break;
    }
    f.cmdExtMode->setEnabled(extEnabled);
    setBackColor(f.lblAuto, lamp);
    f.lblAuto->setText(text);
}

void StatusPoll::showError(qint32 code)
{
    frmVelmora &f = m_form;
    const bool shown = !f.picErr->isHidden();
    // A new code replaces the one on display even without passing through 0, so the operator
    // sees, and Clear sends, the controller's current error.
    if (code != 0 && (!shown || code != tagNumber(f.lblErr))) {
        setTag(f.lblErr, QString::number(code));
        setFittedText(f.lblErr, LFormat(1034, hexCode(code)));
        f.picErr->show();
        setBackColor(f.lblErrBk, colour::Red);
    } else if (code == 0 && shown) {
        setTag(f.lblErr, QStringLiteral("0"));
        f.lblErr->clear();
        f.picErr->hide();
        setBackColor(f.lblErrBk, colour::White);
    }
}

void StatusPoll::showNumber(QLabel *label, qint32 value, qint32 textId)
{
    if (tagNumber(label) == value)
        return;
    setFittedText(label, LFormat(textId, value));
    setTag(label, QString::number(value));
}

void StatusPoll::showPercent(QLabel *label, QProgressBar *bar, qint32 value)
{
    // The bar holds 0..100 only; a reading outside shows its own number in the label and a full
    // or empty bar. The label's number is compared too, so such a reading is not mistaken for
    // the bar's end value.
    const int barValue = qBound(0, value, 100);
    if (bar->value() == barValue && roundToInt32(leadingNumber(label->text())) == value)
        return;
    label->setText(QString::number(value) + QLatin1Char('%'));
    bar->setValue(barValue);
}

void StatusPoll::showSlaveProgram(cao::CaoController &ctrl)
{
    frmVelmora &f = m_form;
    cao::CaoTasks &tasks = ctrl.tasks();
    if (!tasks.isMember(kSlaveTask)) {
        // The status is first read on the next poll.
        AddSlaveTaskIfListed(ctrl, programNames(ctrl));
        SlaveTaskWithStatus(ctrl);
        return;
    }
    const qint32 status = value(tasks.item(kSlaveTask)->variables().item(kSlaveStatus)).toInt32();
    m_seen.slaveStatus = status;
    const qint32 lamp = tagNumber(f.shpRob);
    if (status == 3 || status == 4) {
        if (lamp != qint32(colour::Green))
            setLamp(colour::Green, false, 1037);
    } else if (status == 2) {
        f.cmdRob->setEnabled(bVersion2 == 1);
        if (lamp != qint32(colour::Yellow))
            setLamp(colour::Yellow, false, 1038);
    } else {
        f.cmdRob->setEnabled(bVersion2 == 1);
        if (lamp != qint32(colour::Red))
            setLamp(colour::Red, true, 1038);
    }
}

void StatusPoll::setLamp(quint32 lampColour, bool blinking, qint32 captionId)
{
    frmVelmora &f = m_form;
    if (blinking) {
        f.tmLive->start();
        f.lblLive->show();
    } else {
        f.tmLive->stop();
        f.lblLive->hide();
    }
    f.shpRob->setFillColor(lampColour);
    f.cmdRob->setText(LStr(captionId));
    setTag(f.shpRob, QString::number(lampColour));
}

} // namespace velmora::panel
