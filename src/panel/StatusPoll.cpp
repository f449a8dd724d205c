// SPDX-License-Identifier: Apache-2.0
#include "StatusPoll.h"

#include "ClickLabel.h"
#include "PanelDisplay.h"
#include "ShapeWidget.h"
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
    // A tag holds the value last painted. Comparing with it lets painting skip unchanged values.
    return roundToInt32(leadingNumber(tag(w)));
}

} // namespace

StatusPoll::StatusPoll(frmVelmora &form) : m_form(form)
{
}

StatusPoll::~StatusPoll()
{
    *m_alive = false;
}

void StatusPoll::start(const cao::ControllerPtr &ctrl, Ended ended)
{
    m_ended = std::move(ended);
    m_read.plan(*ctrl, bVersion2 == 1);
    m_pending = true;
    // Each poll gets a new round number. Only an answer carrying the latest round, while still
    // pending, is painted; abandon bumps the round, so an older answer is ignored.
    const quint64 round = ++m_round;
    const std::weak_ptr<bool> alive = m_alive;
    // The controller is held until the answer is in, so a removal meanwhile cannot free it
    // under the painting; a removal drops the answer instead.
    ctrl->readValuesLater(
        m_read.planned(),
        [this, alive, round, ctrl](const cao::ReadResults &results) {
            if (alive.expired() || round != m_round || !m_pending)
                return;
            answered(ctrl, results);
        },
        m_read.withNames());
}

void StatusPoll::abandon()
{
    m_pending = false;
    ++m_round;
    m_read.clear();
}

void StatusPoll::answered(const cao::ControllerPtr &ctrl, const cao::ReadResults &results)
{
    // pending is cleared first, and a CaoError from painting is passed to the callback instead of
    // escaping. std::exchange empties m_ended before the call, so the callback runs once per start
    // and can start the next poll itself.
    m_pending = false;
    std::optional<cao::CaoError> failure;
    try {
        show(*ctrl, results);
    } catch (const cao::CaoError &e) {
        failure = e;
    }
    const Ended ended = std::exchange(m_ended, nullptr);
    if (ended)
        ended(failure);
}

void StatusPoll::show(cao::CaoController &ctrl, const cao::ReadResults &results)
{
    using status::Field;
    frmVelmora &f = m_form;
    const status::Reading r = m_read.decode(ctrl, results);

    r.require(Field::EmergencyStop);
    f.shpEMG->setFillColor(r.emergencyStop ? colour::Red : colour::Gray);
    r.require(Field::Mode);
    showMode(r.mode);
    // The motor button's enabled state depends only on the version flag, and it is set on every
    // poll.
    f.cmdMotor->setEnabled(bVersion2 == 1);
    r.require(Field::ErrorCode);
    showError(r.errorCode);

    r.require(Field::MotorPower);
    setBackColor(f.lblMotor, r.motorPower ? colour::Green : colour::Gray);
    r.require(Field::Tool);
    showNumber(f.lblTool, r.tool, 1035);
    r.require(Field::Work);
    showNumber(f.lblWork, r.work, 1036);

    // Without internal overrides, the first element's labels read n/a and their bars keep their
    // values.
    if (r.internalOverrides) {
        r.require(Field::Speed);
        showPercent(f.lblSpeed[0], f.pbrSpeed[0], r.speed);
        r.require(Field::Accel);
        showPercent(f.lblAccel[0], f.pbrAccel[0], r.accel);
        r.require(Field::Decel);
        showPercent(f.lblDecel[0], f.pbrDecel[0], r.decel);
    } else {
        const QString na = QStringLiteral("n/a");
        f.lblSpeed[0]->setText(na);
        f.lblAccel[0]->setText(na);
        f.lblDecel[0]->setText(na);
    }
    // The external overrides are always painted, in element 1.
    r.require(Field::ExtSpeed);
    showPercent(f.lblSpeed[1], f.pbrSpeed[1], r.extSpeed);
    r.require(Field::ExtAccel);
    showPercent(f.lblAccel[1], f.pbrAccel[1], r.extAccel);
    r.require(Field::ExtDecel);
    showPercent(f.lblDecel[1], f.pbrDecel[1], r.extDecel);

    r.require(Field::SlaveStatus);
    // The program lamp changes only when a slave task is registered; otherwise it keeps its state.
    if (r.slaveTaskRegistered)
        showSlaveProgram(r.slaveStatus);
    // The observation is recorded only after every earlier step has returned.
    m_seen = journal::observationOf(r);
    journal::observed(f.strTarget, m_seen);
}

void StatusPoll::showMode(qint32 mode)
{
    frmVelmora &f = m_form;
    bool extEnabled = false;
    quint32 lamp = colour::Red;
    QString text;
    // Mode 4 shows green and mode 3 yellow; mode 3 also enables the external-mode button when the
    // version flag is 1. Modes 2 and 1 stay red with their own texts, and any other mode is red
    // with empty text.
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
    // The check compares with the tag, not the label, because the label holds formatted text.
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
    // Example: 150 paints "150%" and a full bar. If the next reading is 100, the bar is still 100
    // but the label's 150 differs, so it is repainted.
    if (bar->value() == barValue && roundToInt32(leadingNumber(label->text())) == value)
        return;
    label->setText(QString::number(value) + QLatin1Char('%'));
    bar->setValue(barValue);
}

void StatusPoll::showSlaveProgram(qint32 status)
{
    frmVelmora &f = m_form;
    // The lamp colour is cached in the tag, so setLamp runs only on a change. Statuses 3 and 4
    // give steady green, 2 steady yellow, and anything else blinking red. The button's enabled
    // state is left alone for 3 and 4.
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
    // Blinking runs on tmLive with lblLive shown. The tag is written last so the next poll
    // compares against this colour.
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
