// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "BridgeConfig.h"
#include "controller/CaoEngine.h"
#include "status/StatusReading.h"

#include <QObject>
#include <QTimer>
#include <memory>

namespace velmora::bridge
{

// One cell's connection and status poll, on a thread of its own so a controller that is slow to
// answer or to refuse holds no other cell. Read-only: it registers the status variables and reads
// them in one batched exchange per interval, and calls nothing that changes the controller. When
// to try again after a failure is decided by whoever receives down(): it calls attempt().
class CellPoller final : public QObject
{
    Q_OBJECT
public:
    CellPoller(Cell cell, int intervalMs, int timeoutMs);
    ~CellPoller() override;
    Q_DISABLE_COPY_MOVE(CellPoller)

    // On the poller's thread: connects (the first attempt), then polls until stop().
    void start();
    // One more connection attempt after down(); nothing while connected.
    void attempt();
    void stop();

signals:
    // The connection is up, with the controller's version text.
    void connected(const QString &version);
    // A connection that was up failed (wasUp), or an attempt failed: the failure's number and
    // its text ("NUMBER:TEXT").
    void down(qint32 number, const QString &failure, bool wasUp);
    // A complete reading, taken at timeMs (UTC milliseconds).
    void reading(const velmora::status::Reading &reading, qint64 timeMs);

private:
    void poll();
    void fail(const cao::CaoError &failure);
    void close();

    Cell m_cell;
    int m_intervalMs;
    int m_timeoutMs;
    std::unique_ptr<cao::CaoEngine> m_engine;
    cao::ControllerPtr m_ctrl;
    status::StatusRead m_read;
    QTimer *m_timer = nullptr;
    bool m_internal = false;
    bool m_pending = false;
    bool m_up = false;
    bool m_stopped = false;
};

} // namespace velmora::bridge

Q_DECLARE_METATYPE(velmora::status::Reading)
