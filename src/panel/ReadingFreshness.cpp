// SPDX-License-Identifier: Apache-2.0
#include "ReadingFreshness.h"

#include "ClickLabel.h"
#include "ShapeWidget.h"
#include "app/PlatformServices.h"
#include "frmVelmora.h"
#include "ui/modLocale.h"

#include <QGraphicsColorizeEffect>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <algorithm>

namespace velmora::panel
{

namespace
{

// These are string ids passed to LFormat.
enum : qint32 {
    kLastReadingAt = 6153,    // "last reading at %1%"
    kConnectedQuality = 6154, // "Connected to %1%; round trip %2% ms; last reading %3%"
    kConnectedTo = 6155,      // "Connected to %1%"
};

// Grey at four fifths: the last state still shows through faintly, but nobody takes it for live.
const QColor kStaleTint(128, 128, 128);
// This is the strength of the colourize effect, between 0 and 1.
constexpr qreal kStaleStrength = 0.8;

// Whether the description changed.
bool setDescription(QWidget *w, const QString &text)
{
    // Only a real change counts, so describe can tell whether tool tips need refreshing.
    if (w->accessibleDescription() == text)
        return false;
    w->setAccessibleDescription(text);
    return true;
}

} // namespace

ReadingFreshness::ReadingFreshness(frmVelmora &form, std::function<void()> described)
    : m_form(form), m_described(std::move(described))
{
}

QList<QWidget *> ReadingFreshness::indicators() const
{
    const frmVelmora &f = m_form;
    // There are eleven single widgets, plus six for each of the two control-array elements, for 23
    // in all.
    QList<QWidget *> list{f.shpRob,  f.lblLive, f.lblAuto,  f.shpEMG, f.lblEMG, f.lblMotor,
                          f.lblWork, f.lblTool, f.lblErrBk, f.picErr, f.lblErr};
    for (int i = 0; i < 2; ++i)
        list << f.lblSpeed[i] << f.lblAccel[i] << f.lblDecel[i] << f.pbrSpeed[i] << f.pbrAccel[i] << f.pbrDecel[i];
    return list;
}

QString ReadingFreshness::timeText(const QDateTime &time)
{
    // The C locale keeps digits and separators the same in every language.
    return QLocale::c().toString(time.time(), QStringLiteral("HH:mm:ss"));
}

qint64 ReadingFreshness::medianRoundTripMs() const
{
    if (m_roundTrips.isEmpty())
        return -1;
    QList<qint64> sorted = m_roundTrips;
    std::sort(sorted.begin(), sorted.end());
    const qsizetype n = sorted.size();
    // an even count takes the mean of the middle two, rounded to the nearest millisecond
    return n % 2 == 1 ? sorted.at(n / 2) : (sorted.at(n / 2 - 1) + sorted.at(n / 2) + 1) / 2;
}

void ReadingFreshness::connectedTo(const QString &strTarget)
{
    // Clearing the round trips keeps the median about this link only. Stale state is left for
    // freshReading to clear.
    m_strTarget = strTarget;
    m_roundTrips.clear();
    describe();
}

void ReadingFreshness::freshReading(qint64 roundTripMs)
{
    // Negative round trips count as 0, and only the newest kRoundTrips are kept.
    m_roundTrips.append(qMax<qint64>(0, roundTripMs));
    while (m_roundTrips.size() > kRoundTrips)
        m_roundTrips.removeFirst();
    m_lastReading = clock().now();
    // Only a fresh reading ends the stale state.
    if (m_stale) {
        m_stale = false;
        setGreyed(false);
    }
    describe();
}

void ReadingFreshness::markStale()
{
    m_stale = true;
    m_strTarget.clear();
    m_roundTrips.clear();
    // The panel greys only when a reading is on display. With no earlier reading, m_stale is set
    // but stale() stays false.
    setGreyed(m_lastReading.has_value());
    describe();
}

void ReadingFreshness::reset()
{
    m_stale = false;
    m_strTarget.clear();
    m_roundTrips.clear();
    m_lastReading.reset();
    setGreyed(false);
    describe();
}

void ReadingFreshness::setGreyed(bool bGreyed)
{
    for (QWidget *w : indicators()) {
        if (!bGreyed) {
            // This removes any graphics effect, not only the colourize effect added here.
            if (w->graphicsEffect())
                w->setGraphicsEffect(nullptr); // deletes the effect
            continue;
        }
        // Widgets already tinted are skipped, so a repeated markStale does not stack effects.
        if (qobject_cast<QGraphicsColorizeEffect *>(w->graphicsEffect()))
            continue;
        auto *effect = new QGraphicsColorizeEffect;
        effect->setColor(kStaleTint);
        effect->setStrength(kStaleStrength);
        w->setGraphicsEffect(effect);
    }
}

void ReadingFreshness::describe()
{
    // When the panel is not stale, the age is empty, which clears every indicator's description.
    const QString age = stale() ? LFormat(kLastReadingAt, timeText(*m_lastReading)) : QString();
    bool changed = false;
    for (QWidget *w : indicators())
        changed = setDescription(w, age) || changed;

    QString link;
    if (!m_strTarget.isEmpty()) {
        // With a target, the full link text appears once both a reading and a round trip exist;
        // before that only the target shows. With no target, a stale panel repeats the age.
        link = m_lastReading && medianRoundTripMs() >= 0
                   ? LFormat(kConnectedQuality, m_strTarget, medianRoundTripMs(), timeText(*m_lastReading))
                   : LFormat(kConnectedTo, m_strTarget);
    } else if (stale()) {
        link = age;
    }
    changed = setDescription(m_form.shpConn, link) || changed;
    // most polls change nothing here: the time shown moves once a second
    if (changed && m_described)
        m_described();
}

} // namespace velmora::panel
