// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "controller/CaoObjects.h"
#include "journal/Journal.h"
#include "status/StatusReading.h"

#include <QList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;

namespace velmora
{

class frmVelmora;

namespace panel
{

// One status poll of the control panel: reads every value it shows from the panel's open
// controller in one exchange and repaints what changed, using the caches the controls carry in
// their tags. Registers the "Tandrel" task as soon as the controller lists its program.
//
// The window keeps running while the answer is on its way: start() returns at once and the
// painting happens when the answer is in. The first failing read, in the order the values are
// shown, ends the painting there.
class StatusPoll final
{
public:
    // The poll's end: no failure, or the failure that ended it.
    using Ended = std::function<void(const std::optional<cao::CaoError> &failure)>;

    explicit StatusPoll(frmVelmora &form);
    ~StatusPoll();
    Q_DISABLE_COPY_MOVE(StatusPoll)

    // Asks for everything the poll shows; paints it and calls ended when the answer is in. A
    // controller that answers at once is painted before start() returns.
    void start(const cao::ControllerPtr &ctrl, Ended ended);
    bool pending() const { return m_pending; }
    // Drops the answer on its way: nothing is painted and ended is not called.
    void abandon();

private:
    void answered(const cao::ControllerPtr &ctrl, const cao::ReadResults &results);
    void show(cao::CaoController &ctrl, const cao::ReadResults &results);
    void showMode(qint32 mode);
    void showError(qint32 code);
    void showNumber(QLabel *label, qint32 value, qint32 textId);
    void showPercent(QLabel *label, QProgressBar *bar, qint32 value);
    void showSlaveProgram(qint32 status);
    void setLamp(quint32 colour, bool blinking, qint32 captionId);

    frmVelmora &m_form;
    Ended m_ended;
    status::StatusRead m_read;
    bool m_pending = false;
    journal::Observation m_seen;                                  // what this poll read, for the journal
    quint64 m_round = 0;                                          // tells a dropped poll's answer apart
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // answers outliving the panel are dropped
};

} // namespace panel
} // namespace velmora
