// SPDX-License-Identifier: Apache-2.0
#include "PanelDescriptions.h"

#include "ClickLabel.h"
#include "PanelDisplay.h"
#include "ShapeWidget.h"
#include "frmVelmora.h"
#include "ui/modLocale.h"

#include <QEvent>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QProgressBar>
#include <QToolTip>
#include <array>

namespace velmora::panel
{

namespace
{

// Text ids of the meanings and states.
enum : qint32 {
    kConnection = 3001,
    kSlaveProgram = 3002,
    kMotor = 3003,
    kMode = 3004,
    kEmergencyStop = 3005,
    kError = 3006,
    kOverrideFirst = 3007, // speed, acceleration, deceleration, then the three external ones
    kMeaningState = 3020,  // "%1%: %2%"
    kConnected = 3021,
    kNotConnected = 3022,
    kRunning = 3023,
    kReady = 3024,
    kStopped = 3025,
    kNoReading = 3026,
    kOn = 3027,
    kOff = 3028,
    kPressed = 3029,
    kReleased = 3030,
    kNone = 3031,
};

// Writes the accessible name and the tool tip only when they differ from the new text, so a
// refresh that changes nothing leaves the widget as it was.
void describe(QWidget *w, qint32 meaning, const QString &state)
{
    const QString text = LFormat(kMeaningState, LStr(meaning), state);
    if (w->accessibleName() != text)
        w->setAccessibleName(text);
    // the accessible description (the age of a reading, the link's figures) follows on a line
    // of its own
    const QString detail = w->accessibleDescription();
    const QString tip = detail.isEmpty() ? text : text + QLatin1Char('\n') + detail;
    if (w->toolTip() != tip)
        w->setToolTip(tip);
}

// Any colour other than green, yellow or red, such as the gray a lamp starts with, reads as no
// reading.
qint32 slaveProgramState(quint32 lamp)
{
    switch (lamp) {
    case colour::Green:
        return kRunning;
    case colour::Yellow:
        return kReady;
    case colour::Red:
        return kStopped;
    default:
        return kNoReading;
    }
}

} // namespace

PanelDescriptions::PanelDescriptions(frmVelmora &form) : QObject(&form), m_form(form)
{
    // Single-shot with no delay: however many changes arrive while the current event is handled,
    // refresh runs once afterwards.
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &PanelDescriptions::refresh);
    connect(form.tmRefresh, &QTimer::timeout, this, &PanelDescriptions::scheduleRefresh);
    for (ShapeWidget *lamp : {form.shpConn, form.shpRob, form.shpEMG})
        connect(lamp, &ShapeWidget::fillColorChanged, this, &PanelDescriptions::scheduleRefresh);
    for (QProgressBar *bar :
         {form.pbrSpeed[0], form.pbrAccel[0], form.pbrDecel[0], form.pbrSpeed[1], form.pbrAccel[1], form.pbrDecel[1]})
        connect(bar, &QProgressBar::valueChanged, this, &PanelDescriptions::scheduleRefresh);
    // Back colours arrive as palette changes and display caches as dynamic property changes, which
    // only an event filter on these labels sees.
    for (QWidget *w : {static_cast<QWidget *>(form.lblAuto), static_cast<QWidget *>(form.lblMotor),
                       static_cast<QWidget *>(form.lblErrBk), static_cast<QWidget *>(form.lblErr)})
        w->installEventFilter(this);
    // The lamps let the mouse through to their frames, so the frames show the lamps' tool tips.
    form.fraConn->installEventFilter(this);
    // The emergency stop lamp stands in this frame, so its tool tip is forwarded here the same
    // way.
    form.fraInfo->installEventFilter(this);
}

void PanelDescriptions::scheduleRefresh()
{
    // A request while one is pending adds nothing; the pending refresh will read the latest state.
    if (!m_pending.isActive())
        m_pending.start();
}

bool PanelDescriptions::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::DynamicPropertyChange:
        scheduleRefresh();
        break;
    case QEvent::ToolTip:
        // The first lamp of this frame under the pointer answers; its rectangle is passed so the
        // tip hides when the pointer leaves it, and returning true keeps the frame from showing a
        // tip of its own.
        if (watched == m_form.fraConn || watched == m_form.fraInfo) {
            auto *help = static_cast<QHelpEvent *>(event);
            for (const ShapeWidget *lamp : {m_form.shpConn, m_form.shpRob, m_form.shpEMG}) {
                if (lamp->parentWidget() == watched && lamp->geometry().contains(help->pos())) {
                    QToolTip::showText(help->globalPos(), lamp->toolTip(), static_cast<QWidget *>(watched),
                                       lamp->geometry());
                    return true;
                }
            }
        }
        break;
    default:
        break;
    }
    // Every other event, palette and property changes included, goes on to its widget.
    return QObject::eventFilter(watched, event);
}

void PanelDescriptions::refresh()
{
    frmVelmora &f = m_form;
    // Only an exact green counts as linked; gray or any other fill reads as not connected.
    const bool linked = f.shpConn->fillColor() == colour::Green;
    describe(f.shpConn, kConnection, LStr(linked ? kConnected : kNotConnected));
    // Readings of a connection that ended stay described as read, with their age beside them.
    const bool connected = linked || f.readingsStale();
    const auto reading = [connected](qint32 state) { return LStr(connected ? state : kNoReading); };

    describe(f.shpRob, kSlaveProgram, reading(slaveProgramState(f.shpRob->fillColor())));
    describe(f.lblLive, kSlaveProgram, reading(slaveProgramState(f.shpRob->fillColor())));

    describe(f.lblMotor, kMotor, reading(backColor(f.lblMotor) == colour::Green ? kOn : kOff));

    const QString mode = f.lblAuto->text().trimmed();
    describe(f.lblAuto, kMode, connected && !mode.isEmpty() ? mode : LStr(kNoReading));

    const QString emergency = reading(f.shpEMG->fillColor() == colour::Red ? kPressed : kReleased);
    describe(f.shpEMG, kEmergencyStop, emergency);
    describe(f.lblEMG, kEmergencyStop, emergency);

    // The error label's text only counts while its background box is red; otherwise the error
    // reads as none, or as no reading when not connected.
    const bool errorShown = backColor(f.lblErrBk) == colour::Red;
    const QString error = errorShown ? f.lblErr->text().trimmed() : reading(kNone);
    for (QWidget *w :
         {static_cast<QWidget *>(f.lblErrBk), static_cast<QWidget *>(f.lblErr), static_cast<QWidget *>(f.picErr)})
        describe(w, kError, error);

    // The text id follows the table order: set 1 is the external set, so its deceleration (i = 2)
    // uses 3007 + 3 + 2 = 3012.
    for (int set = 0; set < 2; ++set) {
        const std::array<std::pair<QLabel *, QProgressBar *>, 3> pairs{{{f.lblSpeed[set], f.pbrSpeed[set]},
                                                                        {f.lblAccel[set], f.pbrAccel[set]},
                                                                        {f.lblDecel[set], f.pbrDecel[set]}}};
        for (int i = 0; i < 3; ++i) {
            const QString value = connected ? pairs[i].first->text().trimmed() : LStr(kNoReading);
            describe(pairs[i].second, kOverrideFirst + set * 3 + i, value);
            // Bar and label carry the same words, both taken from the label's trimmed text.
            describe(pairs[i].first, kOverrideFirst + set * 3 + i, value);
        }
    }
}

} // namespace velmora::panel
