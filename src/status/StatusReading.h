// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "controller/CaoError.h"
#include "controller/CaoObjects.h"

#include <QList>
#include <QString>
#include <optional>

namespace velmora::status
{

// Registers on a fresh connection every variable a status poll reads, and @AUTO_MODE and
// @VERSION which the connection reads itself.
void registerStatusVariables(cao::CaoController &ctrl);

// The values of one status poll, in the order they are read and shown.
enum class Field : int {
    EmergencyStop,
    Mode,
    ErrorCode,
    MotorPower,
    Tool,
    Work,
    Speed,
    Accel,
    Decel,
    ExtSpeed,
    ExtAccel,
    ExtDecel,
    SlaveStatus,
    Count
};

// What one status poll read. The first failing read ends the reading: that field and the ones
// after it are not read, and failure holds why.
struct Reading {
    bool emergencyStop = false;
    qint32 mode = 0;
    qint32 errorCode = 0;
    QString errorDescription; // empty when its read failed, which does not end the reading
    bool motorPower = false;
    qint32 tool = -1;
    qint32 work = -1;
    bool internalOverrides = false; // speed, accel and decel are read only from version 2 on
    qint32 speed = 0;
    qint32 accel = 0;
    qint32 decel = 0;
    qint32 extSpeed = 0;
    qint32 extAccel = 0;
    qint32 extDecel = 0;
    bool slaveTaskRegistered = false; // when the poll began; slaveStatus is read only then
    qint32 slaveStatus = -1;          // -1 while the slave program's task is not registered
    Field failedAt = Field::Count;
    std::optional<cao::CaoError> failure;

    bool has(Field field) const { return field < failedAt; }
    // Throws the reading's failure when the field was not read.
    void require(Field field) const;
};

// One status poll's batched read: plans the variables, then decodes the answer into a Reading.
// Until the slave program's task is registered the same exchange asks for the program names, and
// the decoding registers the task when they list its program.
class StatusRead final
{
public:
    // The variables to read, in the order they are shown; stops before a lookup that fails,
    // which the decoding then meets in its place.
    void plan(cao::CaoController &ctrl, bool internalOverrides);
    const QList<cao::VariablePtr> &planned() const { return m_planned; }
    bool withNames() const { return m_withNames; }
    Reading decode(cao::CaoController &ctrl, const cao::ReadResults &results);
    void clear();

private:
    // The value the answer holds for this variable; throws that read's failure.
    cao::Variant value(const cao::VariablePtr &variable);
    // The controller's program names the answer holds; throws that read's failure.
    cao::Variant programNames(cao::CaoController &ctrl);
    qint32 readInt(cao::CaoVariables &vars, const char *name);
    bool readBool(cao::CaoVariables &vars, const char *name);
    QString readOptionalText(cao::CaoVariables &vars, const char *name);

    QList<cao::VariablePtr> m_planned;
    cao::ReadResults m_results;
    qsizetype m_next = 0;
    bool m_withNames = false; // the answer ends with the program names
    bool m_internal = false;
};

} // namespace velmora::status
