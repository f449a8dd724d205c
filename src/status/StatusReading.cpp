// SPDX-License-Identifier: Apache-2.0
#include "StatusReading.h"

#include "SlaveTask.h"

namespace velmora::status
{

namespace
{

// A lookup that fails throws CaoError, which both plan and decode catch.
cao::VariablePtr variable(cao::CaoVariables &vars, const char *name)
{
    return vars.item(QString::fromLatin1(name));
}

// The error description rides along for the journal's alarms; a failed read of it is not the poll's failure.
constexpr const char *kControllerReads[] = {"@EMERGENCY_STOP", "@MODE", "@ERROR_CODE", "@ERROR_DESCRIPTION"};
// These lists must keep the order decode reads them in, because value() matches answers by
// position.
constexpr const char *kRobotReads[] = {"@SERVO_ON", "@CURRENT_TOOL", "@CURRENT_WORK"};
constexpr const char *kInternalReads[] = {"@SPEED", "@ACCEL", "@DECEL"};
constexpr const char *kExternalReads[] = {"@EXTSPEED", "@EXTACCEL", "@EXTDECEL"};

} // namespace

// Robot "0" is added first, because its variables are registered on the robot object fetched back
// by that name.
void registerStatusVariables(cao::CaoController &ctrl)
{
    for (const char *name : {"@EMERGENCY_STOP", "@MODE", "@AUTO_MODE", "@ERROR_CODE", "@ERROR_DESCRIPTION", "@VERSION"})
        ctrl.addVariable(QString::fromLatin1(name), QString());
    ctrl.addRobot(QStringLiteral("0"), QString());
    const cao::RobotPtr robot = ctrl.robots().item(QStringLiteral("0"));
    for (const char *name : {"@SERVO_ON", "@CURRENT_TOOL", "@CURRENT_WORK", "@EXTSPEED", "@EXTACCEL", "@EXTDECEL",
                             "@SPEED", "@ACCEL", "@DECEL"})
        robot->addVariable(QString::fromLatin1(name), QString());
}

// Example: a reading that failed at Field::Tool still has Mode and MotorPower, but
// require(Field::Work) throws the stored failure, or Unspecified when the reading holds none.
void Reading::require(Field field) const
{
    if (!has(field))
        throw failure.value_or(cao::CaoError(cao::err::Unspecified));
}

// Resets the results and the cursor, so any earlier answer is dropped; decode must then get the
// results of exactly this plan.
void StatusRead::plan(cao::CaoController &ctrl, bool internalOverrides)
{
    m_internal = internalOverrides;
    m_planned.clear();
    m_results.clear();
    m_next = 0;
    try {
        for (const char *name : kControllerReads)
            m_planned << variable(ctrl.variables(), name);
        cao::CaoVariables &rv = ctrl.robots().item(QStringLiteral("0"))->variables();
        for (const char *name : kRobotReads)
            m_planned << variable(rv, name);
        // The internal overrides sit between the robot reads and the external reads, in the same
        // place decode reads them.
        if (internalOverrides) {
            for (const char *name : kInternalReads)
                m_planned << variable(rv, name);
        }
        for (const char *name : kExternalReads)
            m_planned << variable(rv, name);
        if (ctrl.tasks().isMember(kSlaveTask))
            m_planned << ctrl.tasks().item(kSlaveTask)->variables().item(kSlaveStatus);
    } catch (const cao::CaoError &) {
        // the decoding meets this lookup in its place and ends the reading there
    }
    // This is computed outside the try. While the task is missing, the answer is expected to carry
    // the program names after the planned values.
    m_withNames = !ctrl.tasks().isMember(kSlaveTask);
}

void StatusRead::clear()
{
    m_planned.clear();
    m_results.clear();
    m_next = 0;
}

Reading StatusRead::decode(cao::CaoController &ctrl, const cao::ReadResults &results)
{
    m_results = results;
    m_next = 0;
    Reading r;
    r.internalOverrides = m_internal;
    // at names the field being read when something throws. If @CURRENT_TOOL fails, at is Tool, so
    // has(MotorPower) is true and has(Tool) is false.
    Field at = Field::EmergencyStop;
    try {
        cao::CaoVariables &vars = ctrl.variables();
        r.emergencyStop = readBool(vars, "@EMERGENCY_STOP");
        at = Field::Mode;
        r.mode = readInt(vars, "@MODE");
        at = Field::ErrorCode;
        r.errorCode = readInt(vars, "@ERROR_CODE");
        // at is not advanced here, and a failure is swallowed. Its slot is still consumed, so the
        // reads after it stay aligned.
        r.errorDescription = readOptionalText(vars, "@ERROR_DESCRIPTION");
        at = Field::MotorPower;
        // A failed lookup of robot "0" is reported as MotorPower.
        cao::CaoVariables &rv = ctrl.robots().item(QStringLiteral("0"))->variables();
        r.motorPower = readBool(rv, "@SERVO_ON");
        at = Field::Tool;
        r.tool = readInt(rv, "@CURRENT_TOOL");
        at = Field::Work;
        r.work = readInt(rv, "@CURRENT_WORK");
        if (m_internal) {
            at = Field::Speed;
            r.speed = readInt(rv, "@SPEED");
            at = Field::Accel;
            r.accel = readInt(rv, "@ACCEL");
            at = Field::Decel;
            r.decel = readInt(rv, "@DECEL");
        }
        at = Field::ExtSpeed;
        r.extSpeed = readInt(rv, "@EXTSPEED");
        at = Field::ExtAccel;
        r.extAccel = readInt(rv, "@EXTACCEL");
        at = Field::ExtDecel;
        r.extDecel = readInt(rv, "@EXTDECEL");
        at = Field::SlaveStatus;
        cao::CaoTasks &tasks = ctrl.tasks();
        // slaveStatus stays -1 here, and the task registered now is first planned by the next call
        // to plan.
        if (!tasks.isMember(kSlaveTask)) {
            // The status is first read on the next poll.
            AddSlaveTaskIfListed(ctrl, programNames(ctrl));
            SlaveTaskWithStatus(ctrl);
        } else {
            r.slaveTaskRegistered = true;
            r.slaveStatus = value(tasks.item(kSlaveTask)->variables().item(kSlaveStatus)).toInt32();
        }
        // Count means every field was read, so has() is true for all of them.
        at = Field::Count;
    } catch (const cao::CaoError &e) {
        r.failure = e;
    }
    r.failedAt = at;
    // Drops the plan and the answer, so the next decode needs a fresh plan.
    clear();
    return r;
}

cao::Variant StatusRead::value(const cao::VariablePtr &variable)
{
    // Matches both position and identity. A variable that is not the next planned one, or that
    // lies past the plan or the answer, is read directly instead.
    if (m_next < m_planned.size() && m_planned.at(m_next) == variable && m_next < m_results.size()) {
        // The cursor advances before the error check, so a failed slot is consumed too.
        const cao::ReadResult &r = m_results.at(m_next++);
        if (const auto *e = std::get_if<cao::CaoError>(&r))
            throw *e;
        return std::get<cao::Variant>(r);
    }
    // not in the batch (the objects changed after it was planned): read it on its own
    return variable->value();
}

cao::Variant StatusRead::programNames(cao::CaoController &ctrl)
{
    // The names follow the planned values. For example, 10 planned reads without internal
    // overrides means 11 results, and 13 with them means 14.
    if (m_withNames && m_results.size() == m_planned.size() + 1) {
        const cao::ReadResult &r = m_results.last();
        if (const auto *e = std::get_if<cao::CaoError>(&r))
            throw *e;
        return std::get<cao::Variant>(r);
    }
    return ctrl.taskNames(QString());
}

qint32 StatusRead::readInt(cao::CaoVariables &vars, const char *name)
{
    return value(variable(vars, name)).toInt32();
}

bool StatusRead::readBool(cao::CaoVariables &vars, const char *name)
{
    return value(variable(vars, name)).toBool();
}

// Only the error description is read this way: its failure yields empty text, and the reading goes
// on.
QString StatusRead::readOptionalText(cao::CaoVariables &vars, const char *name)
{
    try {
        return value(variable(vars, name)).toText();
    } catch (const cao::CaoError &) {
        return QString();
    }
}

} // namespace velmora::status
