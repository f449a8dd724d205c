// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "journal/JournalStore.h"
#include "status/StatusReading.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace velmora::bridge
{

// UTC time with milliseconds as ISO 8601: "2026-12-13T12:30:00.250Z".
QString isoTime(qint64 msSinceEpoch);

// The state payload's fields but its time, so two readings compare without it.
QJsonObject stateFields(const QString &target, const QString &bridgeId, int heartbeatS,
                        const std::optional<status::Reading> &reading, const QString &failure);
// The state payload: the fields with the time of the reading they hold.
QByteArray statePayload(QJsonObject fields, qint64 timeMs);

// One event: a journal entry of the cell, numbered in the order the bridge saw them.
QByteArray eventPayload(const journal::Change &change, qint64 seq);
// The bridge could not keep count events while the broker was away.
QByteArray droppedPayload(const QString &target, qint64 count, qint64 seq);

// A cell's state as the overview reads it back.
struct CellState {
    QString site;
    QString cell;
    QString target;
    QString bridge;
    qint64 timeMs = 0;
    int heartbeatS = 60;
    bool connected = false;
    int mode = 0;
    bool motor = false;
    bool emergencyStop = false;
    int errorCode = 0;
    QString errorText;
    int program = -1;
    QString failure;
};
// Reads a state payload of topic velmora/v1/SITE/CELL/state; nothing when it is not one.
std::optional<CellState> parseState(const QString &topic, const QByteArray &payload);

} // namespace velmora::bridge
