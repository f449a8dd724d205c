// SPDX-License-Identifier: Apache-2.0
#include "Payloads.h"

#include "journal/JournalEntry.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimeZone>

namespace velmora::bridge
{

// Converts from milliseconds since the Unix epoch in UTC, so the text ends in Z and has three
// fraction digits whatever the local time zone is. parseState reads this same form back.
QString isoTime(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Leaves out the time so that two results compare equal when only the reading's time differs.
// statePayload adds the time afterwards.
QJsonObject stateFields(const QString &target, const QString &bridgeId, int heartbeatS,
                        const std::optional<status::Reading> &reading, const QString &failure)
{
    // These four keys are in every result. "connected" is true exactly when a reading is given,
    // whatever the failure text says.
    QJsonObject o{{QStringLiteral("target"), target},
                  {QStringLiteral("bridge"), bridgeId},
                  {QStringLiteral("heartbeat_s"), heartbeatS},
                  {QStringLiteral("connected"), reading.has_value()}};
    // With no reading only the failure text is added, so a disconnected state has no mode, motor,
    // error, program or overrides keys. parseState then falls back to its defaults for them, such
    // as mode 0 and program -1.
    if (!reading) {
        o.insert(QStringLiteral("failure"), failure);
        return o;
    }
    const status::Reading &r = *reading;
    o.insert(QStringLiteral("mode"), r.mode);
    o.insert(QStringLiteral("motor"), r.motorPower);
    o.insert(QStringLiteral("emergency_stop"), r.emergencyStop);
    o.insert(QStringLiteral("error"),
             QJsonObject{{QStringLiteral("code"), r.errorCode}, {QStringLiteral("text"), r.errorDescription}});
    // When no slave task is registered, program is -1 instead of slaveStatus. parseState also
    // reads a missing key as -1.
    o.insert(QStringLiteral("program"), r.slaveTaskRegistered ? r.slaveStatus : -1);
    o.insert(QStringLiteral("tool"), r.tool);
    o.insert(QStringLiteral("work"), r.work);
    // Internal speed, accel and decel carry values only when internalOverrides is set. Otherwise a
    // null JSON value keeps each key present with null. The ext_ values are always filled.
    const auto internal = [&r](qint32 v) { return r.internalOverrides ? QJsonValue(v) : QJsonValue(); };
    o.insert(QStringLiteral("overrides"), QJsonObject{{QStringLiteral("speed"), internal(r.speed)},
                                                      {QStringLiteral("accel"), internal(r.accel)},
                                                      {QStringLiteral("decel"), internal(r.decel)},
                                                      {QStringLiteral("ext_speed"), r.extSpeed},
                                                      {QStringLiteral("ext_accel"), r.extAccel},
                                                      {QStringLiteral("ext_decel"), r.extDecel}});
    return o;
}

// fields is taken by value, so inserting the time leaves the caller's object untouched. Compact
// output has no whitespace or newlines.
QByteArray statePayload(QJsonObject fields, qint64 timeMs)
{
    fields.insert(QStringLiteral("time"), isoTime(timeMs));
    return QJsonDocument(fields).toJson(QJsonDocument::Compact);
}

QByteArray eventPayload(const journal::Change &change, qint64 seq)
{
    const journal::Entry &e = change.entry;
    // kindFromKey may find no Kind for the stored key. A known kind then reports the category of
    // its kind, and an unknown one falls back to the entry's stored category.
    const std::optional<journal::Kind> kind = journal::kindFromKey(e.kind);
    QJsonObject o{{QStringLiteral("seq"), seq},
                  {QStringLiteral("time"), isoTime(e.timeMs)},
                  {QStringLiteral("target"), e.target},
                  {QStringLiteral("kind"), e.kind},
                  {QStringLiteral("category"), journal::categoryKey(kind ? journal::kindCategory(*kind) : e.category)},
                  {QStringLiteral("text"), e.text}};
    // A ClearTarget change reports "cleared" even for an alarm entry, because this test comes
    // first. Other changes that are not alarms get no state key.
    if (change.type == journal::Change::Type::ClearTarget)
        o.insert(QStringLiteral("state"), QStringLiteral("cleared"));
    else if (kind == journal::Kind::Alarm)
        o.insert(QStringLiteral("state"), QStringLiteral("active"));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The time is the moment of building the payload, since the dropped events themselves are gone.
// The text repeats the count: 12 gives "dropped 12 events".
QByteArray droppedPayload(const QString &target, qint64 count, qint64 seq)
{
    const QJsonObject o{{QStringLiteral("seq"), seq},
                        {QStringLiteral("time"), isoTime(QDateTime::currentMSecsSinceEpoch())},
                        {QStringLiteral("target"), target},
                        {QStringLiteral("kind"), QStringLiteral("dropped")},
                        {QStringLiteral("category"), QStringLiteral("connection")},
                        {QStringLiteral("count"), count},
                        {QStringLiteral("text"), QStringLiteral("dropped %1 events").arg(count)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<CellState> parseState(const QString &topic, const QByteArray &payload)
{
    // The topic needs exactly five levels, so velmora/v1/plant/cellA/state gives site "plant" and
    // cell "cellA". A sixth level or a different version level rejects it before any JSON is
    // parsed.
    const QStringList levels = topic.split(QLatin1Char('/'));
    if (levels.size() != 5 || levels[0] != QLatin1String("velmora") || levels[1] != QLatin1String("v1") ||
        levels[4] != QLatin1String("state"))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    // JSON that parses to an array or a scalar is rejected too. Missing keys inside an object are
    // not rejected; they take the defaults below.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    CellState s;
    s.site = levels[2];
    s.cell = levels[3];
    s.target = o.value(QStringLiteral("target")).toString();
    s.bridge = o.value(QStringLiteral("bridge")).toString();
    s.timeMs = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
    // A missing heartbeat_s reads as 60, the same default that CellState itself holds.
    s.heartbeatS = o.value(QStringLiteral("heartbeat_s")).toInt(60);
    s.connected = o.value(QStringLiteral("connected")).toBool();
    s.mode = o.value(QStringLiteral("mode")).toInt();
    s.motor = o.value(QStringLiteral("motor")).toBool();
    s.emergencyStop = o.value(QStringLiteral("emergency_stop")).toBool();
    const QJsonObject error2 = o.value(QStringLiteral("error")).toObject();
    s.errorCode = error2.value(QStringLiteral("code")).toInt();
    s.errorText = error2.value(QStringLiteral("text")).toString();
    s.program = o.value(QStringLiteral("program")).toInt(-1);
    s.failure = o.value(QStringLiteral("failure")).toString();
    return s;
}

} // namespace velmora::bridge
