// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "BridgeConfig.h"
#include "CellPoller.h"
#include "MqttClient.h"
#include "app/ReconnectSupervisor.h"
#include "journal/Journal.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::bridge
{

// Publishes the cells' states and events to the broker. Every cell polls on a thread of its own;
// what they read comes here, on the bridge's thread, which keeps the last state and the events
// the broker has not taken yet (a bounded number per cell, the oldest dropped first) and hands
// them over while the broker is connected. It subscribes to nothing.
class Bridge final : public QObject
{
    Q_OBJECT
public:
    Bridge(BridgeConfig config, QList<Cell> cells, QObject *parent = nullptr);
    ~Bridge() override;
    Q_DISABLE_COPY_MOVE(Bridge)

    bool start(QString &error);
    // Sets online to false, disconnects from the broker without its last will, stops the cells.
    void stop(int waitMs = 3000);

    // Events waiting for the broker, and how many were dropped, over all cells.
    qint64 bufferedEvents() const;
    qint64 droppedEvents() const;

signals:
    void brokerConnected(bool connected);
    // A cell's connection came up, or went down (lost, or an attempt failed), for the log.
    void cellConnection(const velmora::bridge::Cell &cell, bool up, const QString &detail);

private:
    struct CellSlot {
        Cell cell;
        QThread thread;
        CellPoller *poller = nullptr;
        // on the bridge's thread: when the cell is tried again after a failure
        std::unique_ptr<ReconnectSupervisor> reconnect;
        std::optional<journal::Observation> seen;
        bool everConnected = false;
        bool toldDown = false; // the log has said it is down since it was last up
        QString activeAlarm;   // the text of the alarm announced active and not yet cleared
        QJsonObject fields;    // the last state without its time
        qint64 timeMs = 0;     // when it was read
        qint64 publishedMs = 0;
        bool statePending = false;                        // changed since last handed to the broker
        std::deque<std::pair<qint64, QByteArray>> events; // sequence number and payload
        qint64 dropped = 0;
        qint64 lastDroppedSeq = 0; // the notice of the drop takes the place of the last one dropped
        qint64 seq = 0;
    };

    void cellConnected(CellSlot &slot, const QString &version);
    void cellDown(CellSlot &slot, qint32 number, const QString &failure, bool wasUp);
    void cellReading(CellSlot &slot, const status::Reading &reading, qint64 timeMs);
    void setState(CellSlot &slot, QJsonObject fields, qint64 timeMs);
    void addEvent(CellSlot &slot, const journal::Change &change);
    void brokerChanged(bool connected);
    void publishState(CellSlot &slot);
    void pumpEvents();
    void heartbeat();

    BridgeConfig m_config;
    std::vector<std::unique_ptr<CellSlot>> m_cells;
    std::unique_ptr<MqttClient> m_mqtt;
    QHash<int, CellSlot *> m_unacked; // events handed to the library, by message id
    QTimer m_heartbeat;
    size_t m_nextCell = 0;
    bool m_stopped = false;
};

} // namespace velmora::bridge
