// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

class QWidget;

namespace velmora
{
class frmVelmora;
}

namespace velmora::panel
{

// How old the panel's readings are and how well the link answers. A connection that ends by a
// failure leaves the indicators showing their last readings greyed, each saying in its
// accessible description (and so its tool tip) when it was read; a fresh reading restores them.
// The connection lamp describes the link: its target, the median round trip of the last polls
// and the time of the last reading. Times come from the platform services' clock.
class ReadingFreshness final
{
public:
    // described runs after the descriptions changed, so the tool tips follow them.
    ReadingFreshness(frmVelmora &form, std::function<void()> described);
    Q_DISABLE_COPY_MOVE(ReadingFreshness)

    // A connection to target is open; nothing has been read on it yet.
    void connectedTo(const QString &strTarget);
    // A poll painted fresh readings; their request was answered after roundTripMs.
    void freshReading(qint64 roundTripMs);
    // The connection ended by a failure: the readings on display stay, greyed, with their age.
    void markStale();
    // The panel's idle look: no readings, no age, no link figures.
    void reset();

    // True while the indicators show readings of a connection that has ended.
    bool stale() const { return m_stale && m_lastReading.has_value(); }
    std::optional<QDateTime> lastReading() const { return m_lastReading; }
    // The median round trip of the last kRoundTrips polls; -1 before the first.
    qint64 medianRoundTripMs() const;

    static constexpr int kRoundTrips = 10;
    // Time of day as the descriptions show it, the same in every language: 10:21:03.
    static QString timeText(const QDateTime &time);
    // The widgets that show readings and go grey while stale.
    QList<QWidget *> indicators() const;

private:
    void setGreyed(bool bGreyed);
    void describe();

    frmVelmora &m_form;
    std::function<void()> m_described;
    QString m_strTarget;
    QList<qint64> m_roundTrips; // oldest first
    std::optional<QDateTime> m_lastReading;
    bool m_stale = false;
};

} // namespace velmora::panel
