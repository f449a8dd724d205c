// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace velmora::bridge
{

// One robot cell the bridge publishes.
struct Cell {
    QString site;
    QString name;
    QString target; // as the panel's Conn= takes it: eth:HOST[:PORT]
};

// The broker and how to reach it.
struct Broker {
    bool tls = false; // mqtts://
    QString host;
    int port = 1883;
    QString caFile; // mqtts only: the certificate authority the broker's certificate is checked against
    QString user;   // from the credentials file; empty: no login
    QString password;
};

// mqtt://HOST[:PORT] or mqtts://HOST[:PORT] into broker; false with what is wrong otherwise.
bool parseBrokerUrl(const QString &text, Broker &broker, QString &reason);

// What velmora-bridge runs with: the configuration file and the command line.
struct BridgeConfig {
    Broker broker;
    QString site;                // where the bridge's own online topic lives
    QString id;                  // the bridge's name in that topic and its MQTT client id
    int intervalMs = 1000;       // between two polls of a cell
    int timeoutMs = 800;         // a controller call's deadline
    int heartbeatS = 60;         // a state unchanged this long is published again
    int bufferedEvents = 10'000; // per cell while the broker cannot take them
    QList<Cell> cells;

    // The retained topic of a cell's state, its events, and the bridge's online flag.
    static QString stateTopic(const Cell &cell);
    static QString eventsTopic(const Cell &cell);
    QString onlineTopic() const;
};

// A mistake in the configuration: the line it is on (0: the file as a whole) and what is wrong.
struct ConfigError {
    int line = 0;
    QString reason;
    QString text(const QString &path) const; // "FILE:LINE: REASON"
};

// Reads and checks the INI file (QSettings' format). Every key is known, every value checked;
// the credentials file must belong to the user running the bridge and be readable by nobody else.
std::optional<BridgeConfig> loadConfig(const QString &path, ConfigError &error);

// "K/N": this bridge takes the cells whose shard is K of N.
struct Shard {
    int index = 0;
    int count = 1;
};
std::optional<Shard> parseShard(const QString &text, QString &error);
// The stable shard of a cell: FNV-1a (32 bit) over the UTF-8 of "SITE/CELL", modulo count.
int shardOf(const Cell &cell, int count);
QList<Cell> cellsOfShard(const QList<Cell> &cells, const Shard &shard);

// A site or cell name usable as one topic level: not empty, no '/', '+', '#' or control character.
bool isTopicLevel(const QString &name);

} // namespace velmora::bridge
