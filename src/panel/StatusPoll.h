// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "controller/CaoObjects.h"
#include "journal/Journal.h"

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
    // The variables to read, in the order they are shown; stops before a lookup that fails,
    // which the painting then meets in its place.
    QList<cao::VariablePtr> plan(cao::CaoController &ctrl) const;
    void answered(const cao::ControllerPtr &ctrl, const cao::ReadResults &results);
    void show(cao::CaoController &ctrl);
    // The value the answer holds for this variable; throws that read's failure.
    cao::Variant value(const cao::VariablePtr &variable);
    // The controller's program names the answer holds; throws that read's failure.
    cao::Variant programNames(cao::CaoController &ctrl);
    qint32 readInt(cao::CaoVariables &vars, const char *name);
    bool readBool(cao::CaoVariables &vars, const char *name);
    // A text the poll can do without: empty when its read failed.
    QString readOptionalText(cao::CaoVariables &vars, const char *name);

    void showMode(qint32 mode);
    void showError(qint32 code);
    void showNumber(QLabel *label, qint32 value, qint32 textId);
    void showPercent(QLabel *label, QProgressBar *bar, qint32 value);
    void showSlaveProgram(cao::CaoController &ctrl);
    void setLamp(quint32 colour, bool blinking, qint32 captionId);

    frmVelmora &m_form;
    Ended m_ended;
    QList<cao::VariablePtr> m_planned;
    cao::ReadResults m_results;
    qsizetype m_next = 0;
    bool m_withNames = false; // the answer ends with the program names
    bool m_pending = false;
    journal::Observation m_seen;                                  // what this poll read, for the journal
    quint64 m_round = 0;                                          // tells a dropped poll's answer apart
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // answers outliving the panel are dropped
};

} // namespace panel
} // namespace velmora
