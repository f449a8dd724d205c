// SPDX-License-Identifier: Apache-2.0
#include "CellPoller.h"

#include "app/modMain.h"
#include "controller/CaoError.h"

#include <QDateTime>

namespace velmora::bridge
{

CellPoller::CellPoller(Cell cell, int intervalMs, int timeoutMs)
    : m_cell(std::move(cell)), m_intervalMs(intervalMs), m_timeoutMs(timeoutMs)
{
    // The registration lets reading() carry a Reading across the queued connection to the bridge's
    // thread.
    qRegisterMetaType<velmora::status::Reading>();
}

CellPoller::~CellPoller()
{
    close();
}

void CellPoller::start()
{
    // The timer is created inside start() with the poller as its parent, so it belongs to the
    // thread that runs start(). It is only started once a connection attempt succeeds.
    m_timer = new QTimer(this);
    m_timer->setInterval(m_intervalMs);
    connect(m_timer, &QTimer::timeout, this, &CellPoller::poll);
    attempt();
}

void CellPoller::stop()
{
    m_stopped = true;
    if (m_timer)
        m_timer->stop();
    close();
}

void CellPoller::attempt()
{
    // An attempt does nothing once stopped or while a controller is held. A CaoError thrown by any
    // step, from adding the controller to reading @VERSION, goes to fail().
    if (m_stopped || m_ctrl)
        return;
    try {
        m_engine = std::make_unique<cao::CaoEngine>();
        const QString option =
            QStringLiteral("Conn=%1, Invisible=True, Timeout=%2").arg(m_cell.target).arg(m_timeoutMs);
        m_ctrl = m_engine->workspaces()
                     .item(cao::Variant(qint32(0)))
                     ->controllers()
                     ->add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(), option);
        status::registerStatusVariables(*m_ctrl);
        const QString version = m_ctrl->variables().item(QStringLiteral("@VERSION"))->value().toText();
        // The version decides m_internal, which each poll passes to plan().
        m_internal = IsVersion2OrLater(version) == 1;
        m_up = true;
        emit connected(version);
        m_timer->start();
        poll();
    } catch (const cao::CaoError &e) {
        fail(e);
    }
}

void CellPoller::poll()
{
    // A tick that arrives while a batch is still unanswered is dropped, so a slow controller never
    // has two reads outstanding.
    if (m_pending || !m_ctrl || m_stopped)
        return;
    m_read.plan(*m_ctrl, m_internal);
    m_pending = true;
    const cao::ControllerPtr ctrl = m_ctrl;
    // Closing the connection drops an answer on its way, so this never outlives the poller.
    ctrl->readValuesLater(
        m_read.planned(),
        [this, ctrl](const cao::ReadResults &results) {
            m_pending = false;
            // An answer from a connection that has since been closed or replaced is ignored.
            // m_pending was already cleared above so that later polls can run.
            if (ctrl != m_ctrl)
                return;
            const status::Reading r = m_read.decode(*ctrl, results);
            if (r.failure) {
                fail(*r.failure);
                return;
            }
            emit reading(r, QDateTime::currentMSecsSinceEpoch());
        },
        m_read.withNames());
}

void CellPoller::fail(const cao::CaoError &failure)
{
    m_timer->stop();
    close();
    // wasUp is true only for the first failure after connected(); failures of later attempts
    // report false.
    const bool wasUp = std::exchange(m_up, false);
    emit down(failure.number(), failure.text(), wasUp);
}

void CellPoller::close()
{
    m_pending = false;
    m_read.clear();
    if (m_ctrl) {
        try {
            // When removing the controller from the workspace throws, the controller is closed
            // directly instead. Either way m_ctrl and the engine are released.
            m_engine->workspaces().item(cao::Variant(qint32(0)))->controllers()->remove(m_ctrl->index());
        } catch (const cao::CaoError &) {
            m_ctrl->close();
        }
        m_ctrl.reset();
    }
    m_engine.reset();
}

} // namespace velmora::bridge
