// SPDX-License-Identifier: Apache-2.0
#include "Bridge.h"

#include "Payloads.h"
#include "journal/JournalEntry.h"
#include "journal/JournalTexts.h"
#include "ui/modLocale.h"

#include <QDateTime>

namespace velmora::bridge
{

namespace
{

// Events handed to the library and not yet acknowledged by the broker: enough to keep the link
// busy, few enough that what waits stays in the bounded buffers.
constexpr int kEventWindow = 200;

} // namespace

// Slots are held by unique_ptr so that the CellSlot addresses captured by the lambdas in start()
// stay valid while m_cells grows. Each thread is named after the cell's site and name.
Bridge::Bridge(BridgeConfig config, QList<Cell> cells, QObject *parent) : QObject(parent), m_config(std::move(config))
{
    for (Cell &cell : cells) {
        auto slot = std::make_unique<CellSlot>();
        slot->cell = std::move(cell);
        slot->thread.setObjectName(QStringLiteral("cell ") + slot->cell.site + '/' + slot->cell.name);
        m_cells.push_back(std::move(slot));
    }
    // Once a second, heartbeat() republishes any state that is pending or older than the heartbeat
    // period.
    m_heartbeat.setInterval(1000);
    connect(&m_heartbeat, &QTimer::timeout, this, &Bridge::heartbeat);
}

Bridge::~Bridge()
{
    // Later calls do nothing because stop() checks m_stopped; the 0 gives finish() no time to
    // wait.
    stop(0);
}

bool Bridge::start(QString &error)
{
    MqttClient::Options options;
    options.broker = m_config.broker;
    // The client id is made from the site and the bridge id. The will makes the broker publish
    // "false" on the online topic if the link dies.
    options.clientId = QStringLiteral("velmora-bridge-%1-%2").arg(m_config.site, m_config.id);
    options.willTopic = m_config.onlineTopic();
    options.willPayload = "false";
    m_mqtt = std::make_unique<MqttClient>(options);
    connect(m_mqtt.get(), &MqttClient::connectedChanged, this, [this](bool up, const QString &) { brokerChanged(up); });
    // Only a message id that the bridge put in m_unacked frees a window place and pumps more
    // events.
    connect(m_mqtt.get(), &MqttClient::published, this, [this](int mid) {
        if (m_unacked.remove(mid) > 0)
            pumpEvents();
    });
    // On failure the client's error is passed back and no cell poller is started.
    if (!m_mqtt->start(error))
        return false;

    for (const std::unique_ptr<CellSlot> &owned : m_cells) {
        CellSlot *slot = owned.get();
        // Before polling begins, each cell publishes a state with no reading and no failure.
        setState(*slot, stateFields(slot->cell.target, m_config.id, m_config.heartbeatS, std::nullopt, QString()),
                 QDateTime::currentMSecsSinceEpoch());
        // The poller is made without a parent so it can be moved to its thread; it is deleted
        // there with deleteLater() once the thread finishes.
        slot->poller = new CellPoller(slot->cell, m_config.intervalMs, m_config.timeoutMs);
        slot->poller->moveToThread(&slot->thread);
        // the supervisor's attempt is the poller's, on the poller's thread
        CellPoller *poller = slot->poller;
        slot->reconnect = std::make_unique<ReconnectSupervisor>(
            [poller] { QMetaObject::invokeMethod(poller, &CellPoller::attempt, Qt::QueuedConnection); });
        slot->reconnect->setEnabled(true);
        connect(&slot->thread, &QThread::finished, slot->poller, &QObject::deleteLater);
        // With the bridge as context, these lambdas run on the bridge's thread, so the slot is
        // only touched there.
        connect(slot->poller, &CellPoller::connected, this,
                [this, slot](const QString &v) { cellConnected(*slot, v); });
        connect(slot->poller, &CellPoller::down, this, [this, slot](qint32 number, const QString &failure, bool wasUp) {
            cellDown(*slot, number, failure, wasUp);
        });
        connect(slot->poller, &CellPoller::reading, this,
                [this, slot](const status::Reading &r, qint64 timeMs) { cellReading(*slot, r, timeMs); });
        slot->thread.start();
        // start() is queued so that it runs on the poller's thread once that thread's event loop
        // runs.
        QMetaObject::invokeMethod(slot->poller, &CellPoller::start, Qt::QueuedConnection);
    }
    m_heartbeat.start();
    return true;
}

void Bridge::stop(int waitMs)
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_heartbeat.stop();
    for (const std::unique_ptr<CellSlot> &slot : m_cells) {
        // The supervisor is stopped first so that no new attempt is queued to a poller that is
        // stopping.
        if (slot->reconnect)
            slot->reconnect->stop();
        if (slot->poller && slot->thread.isRunning())
            QMetaObject::invokeMethod(slot->poller, &CellPoller::stop, Qt::BlockingQueuedConnection);
        slot->thread.quit();
    }
    // Every thread is told to quit before any is waited for, so they wind down together.
    for (const std::unique_ptr<CellSlot> &slot : m_cells)
        slot->thread.wait();
    if (m_mqtt)
        m_mqtt->finish(m_config.onlineTopic(), "false", waitMs);
}

qint64 Bridge::bufferedEvents() const
{
    qint64 n = 0;
    for (const std::unique_ptr<CellSlot> &slot : m_cells)
        n += qint64(slot->events.size());
    return n;
}

qint64 Bridge::droppedEvents() const
{
    qint64 n = 0;
    for (const std::unique_ptr<CellSlot> &slot : m_cells)
        n += slot->dropped;
    return n;
}

void Bridge::cellConnected(CellSlot &slot, const QString &version)
{
    // after a loss the controller's whole state is written again, as the journal does
    slot.seen.reset();
    slot.toldDown = false;
    // The supervisor ignores this report unless it is Attempting, as it is not on a first
    // connection.
    slot.reconnect->attemptSucceeded();
    emit cellConnection(slot.cell, true, version);
    // The first connection is journaled as Connect and any later one as Reconnected.
    const bool again = std::exchange(slot.everConnected, true);
    addEvent(slot, {journal::Change::Type::Add, again ? journal::makeEntry(journal::Kind::Reconnected, slot.cell.target,
                                                                           LStr(journal::kTextReconnected))
                                                      : journal::makeEntry(journal::Kind::Connect, slot.cell.target,
                                                                           LFormat(journal::kTextConnected, version))});
}

void Bridge::cellDown(CellSlot &slot, qint32 number, const QString &failure, bool wasUp)
{
    // Unattended, the bridge tries every failure again, also a refusal the panel would leave to
    // its operator: whoever lifts it at the controller finds the cell published again.
    if (slot.reconnect->state() == ReconnectSupervisor::State::Attempting)
        slot.reconnect->attemptFailed(number, failure, false);
    else
        slot.reconnect->connectionLost(number, failure, false);
    // The link-down signal is emitted once per outage; cellConnected() clears the flag.
    if (!std::exchange(slot.toldDown, true))
        emit cellConnection(slot.cell, false, failure);
    // A LinkLost event is added only when the poller says the cell had been up.
    if (wasUp) {
        addEvent(slot, {journal::Change::Type::Add, journal::makeEntry(journal::Kind::LinkLost, slot.cell.target,
                                                                       LFormat(journal::kTextLinkLost, failure))});
    }
    setState(slot, stateFields(slot.cell.target, m_config.id, m_config.heartbeatS, std::nullopt, failure),
             QDateTime::currentMSecsSinceEpoch());
}

void Bridge::cellReading(CellSlot &slot, const status::Reading &reading, qint64 timeMs)
{
    const journal::Observation seen = journal::observationOf(reading);
    // The first reading after a connect is compared against nothing.
    for (journal::Change change : journal::changesOf(slot.cell.target, slot.seen ? &*slot.seen : nullptr, seen)) {
        // an alarm's end is told only for an alarm that was told, with its text, also across a reconnect
        if (change.type == journal::Change::Type::ClearTarget) {
            // A ClearTarget without an active alarm is skipped; otherwise it takes the alarm's
            // saved text.
            if (slot.activeAlarm.isNull())
                continue;
            change.entry.text = std::exchange(slot.activeAlarm, QString());
        } else if (change.entry.kind == journal::kindKey(journal::Kind::Alarm)) {
            slot.activeAlarm = change.entry.text;
        }
        addEvent(slot, change);
    }
    slot.seen = seen;
    setState(slot, stateFields(slot.cell.target, m_config.id, m_config.heartbeatS, reading, QString()), timeMs);
}

void Bridge::setState(CellSlot &slot, QJsonObject fields, qint64 timeMs)
{
    slot.timeMs = timeMs;
    // Identical fields with no publish pending only update the time, which heartbeat() sends
    // later.
    if (fields == slot.fields && !slot.statePending)
        return;
    slot.fields = std::move(fields);
    slot.statePending = true;
    publishState(slot);
}

void Bridge::publishState(CellSlot &slot)
{
    // While the broker is away, statePending stays true, and brokerChanged() publishes the state
    // later.
    if (!m_mqtt || !m_mqtt->isConnected())
        return;
    const QByteArray payload = statePayload(slot.fields, slot.timeMs);
    // The state is published retained at QoS 1. A negative id means the client did not take it, so
    // it stays pending.
    if (m_mqtt->publish(BridgeConfig::stateTopic(slot.cell), payload, 1, true) >= 0) {
        slot.statePending = false;
        slot.publishedMs = QDateTime::currentMSecsSinceEpoch();
    }
}

void Bridge::addEvent(CellSlot &slot, const journal::Change &change)
{
    // When the buffer is full the oldest event is dropped. With a limit of 3 and seqs 5, 6 and 7,
    // adding 8 drops 5 and records 5 as the last dropped.
    if (qsizetype(slot.events.size()) >= m_config.bufferedEvents) {
        slot.lastDroppedSeq = slot.events.front().first;
        slot.events.pop_front();
        ++slot.dropped;
    }
    ++slot.seq;
    // Sequence numbers run per cell from 1 and keep counting past dropped events.
    slot.events.emplace_back(slot.seq, eventPayload(change, slot.seq));
    pumpEvents();
}

void Bridge::brokerChanged(bool connected)
{
    if (connected) {
        // The retained "true" replaces the "false" the will may have left.
        m_mqtt->publish(m_config.onlineTopic(), "true", 1, true);
        for (const std::unique_ptr<CellSlot> &slot : m_cells) {
            // Every state is marked pending so it goes out again after each broker reconnect.
            slot->statePending = true;
            publishState(*slot);
        }
        pumpEvents();
    } else {
        // what the library had handed over and not had acknowledged it sends again itself after
        // the reconnect; the window starts afresh so a message it gave up on cannot hold it shut
        m_unacked.clear();
    }
    emit brokerConnected(connected);
}

void Bridge::pumpEvents()
{
    if (!m_mqtt || !m_mqtt->isConnected() || m_cells.empty())
        return;
    // round robin, so one busy cell does not hold the others' events back
    size_t idle = 0;
    // The loop ends when the window is full or a whole round finds every cell empty; idle is reset
    // after each publish.
    while (m_unacked.size() < kEventWindow && idle < m_cells.size()) {
        CellSlot &slot = *m_cells[m_nextCell];
        m_nextCell = (m_nextCell + 1) % m_cells.size();
        // The notice of dropped events goes out before the slot's next event.
        if (slot.dropped > 0) {
            const int mid =
                m_mqtt->publish(BridgeConfig::eventsTopic(slot.cell),
                                droppedPayload(slot.cell.target, slot.dropped, slot.lastDroppedSeq), 1, false);
            // The count is cleared only after the client takes the notice, so a refused notice is
            // tried again on a later pump.
            if (mid < 0)
                return;
            // The window tracks each message id until the client reports it as published.
            m_unacked.insert(mid, &slot);
            slot.dropped = 0;
            idle = 0;
            continue;
        }
        if (slot.events.empty()) {
            ++idle;
            continue;
        }
        const int mid = m_mqtt->publish(BridgeConfig::eventsTopic(slot.cell), slot.events.front().second, 1, false);
        // The event is popped only after the client takes it, so a refused event stays at the
        // front.
        if (mid < 0)
            return;
        m_unacked.insert(mid, &slot);
        slot.events.pop_front();
        idle = 0;
    }
}

void Bridge::heartbeat()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const std::unique_ptr<CellSlot> &slot : m_cells) {
        // With heartbeatS at 30, a state unchanged and not pending is republished about every 30
        // seconds, on the next one-second tick.
        if (slot->statePending || now - slot->publishedMs >= qint64(m_config.heartbeatS) * 1000)
            publishState(*slot);
    }
}

} // namespace velmora::bridge
