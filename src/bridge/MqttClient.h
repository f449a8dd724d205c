// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "BridgeConfig.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <mutex>

struct mosquitto;
struct mosquitto_message;

namespace velmora::bridge
{

// One connection to an MQTT broker through libmosquitto, on the library's own network thread.
// It asks for MQTT 5 and falls back to 3.1.1 when the broker refuses that version; it connects
// again by itself after a loss, waiting 1, 2, 4 … up to 30 s. What the network thread learns
// reaches this object's thread as signals, through the event loop.
class MqttClient final : public QObject
{
    Q_OBJECT
public:
    struct Options {
        Broker broker;
        QString clientId;
        QString willTopic; // empty: no last will
        QByteArray willPayload;
        int keepAliveS = 10;
    };

    explicit MqttClient(Options options, QObject *parent = nullptr);
    ~MqttClient() override;
    Q_DISABLE_COPY_MOVE(MqttClient)

    // Starts connecting; false with the reason when the options cannot be used.
    bool start(QString &error);
    bool isConnected() const { return m_connected.load(); }
    // The message id, or -1 when it could not be handed to the library (not connected, say).
    int publish(const QString &topic, const QByteArray &payload, int qos, bool retain);
    // Subscribed now and again after every reconnect.
    void subscribe(const QString &filter);
    // Publishes payload to topic (QoS 1, retained), waits up to waitMs for the broker to take
    // it, then disconnects in the ordinary way, so the broker does not send the last will.
    bool finish(const QString &topic, const QByteArray &payload, int waitMs);
    // MQTT 5 or 4 (3.1.1), as agreed with the broker.
    int protocolVersion() const { return m_protocol.load(); }

signals:
    void connectedChanged(bool connected, const QString &reason);
    void published(int messageId);
    void message(const QString &topic, const QByteArray &payload, bool retained);

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onPublish(mosquitto *, void *self, int mid);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);

    Options m_options;
    mosquitto *m_mosq = nullptr;
    bool m_looping = false;
    std::mutex m_filtersMutex; // the network thread subscribes them again after a reconnect
    QStringList m_filters;
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_protocol{5};
};

} // namespace velmora::bridge
