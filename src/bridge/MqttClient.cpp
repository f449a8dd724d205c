// SPDX-License-Identifier: Apache-2.0
#include "MqttClient.h"

#include "controller/CaoError.h"
#include "controller/TcpLink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <mutex>

namespace velmora::bridge
{

namespace
{

void initLibrary()
{
    static std::once_flag once;
    // mosquitto_lib_init runs once per process, however many clients are made.
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString errorText(int rc)
{
    return QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

MqttClient::MqttClient(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    initLibrary();
}

MqttClient::~MqttClient()
{
    // Teardown disconnects, force-stops the network thread if it is still running, then frees the
    // client. finish() clears m_looping, so after finish() the thread is not stopped again here.
    if (m_mosq) {
        mosquitto_disconnect(m_mosq);
        if (m_looping)
            mosquitto_loop_stop(m_mosq, true);
        mosquitto_destroy(m_mosq);
    }
}

bool MqttClient::start(QString &error)
{
    const Broker &b = m_options.broker;
    try {
        // The broker's host and port must pass cao::refuseBeyondThisMachine before any client
        // exists. A CaoError from it ends start() with its description.
        cao::refuseBeyondThisMachine(b.host, quint16(b.port));
    } catch (const cao::CaoError &e) {
        error = e.description();
        return false;
    }
    // The clean session flag is true, and this is passed as userdata so the static callbacks can
    // find the object.
    m_mosq = mosquitto_new(m_options.clientId.toUtf8().constData(), true, this);
    if (!m_mosq) {
        error = QStringLiteral("cannot make an MQTT client");
        return false;
    }
    // The client starts with MQTT 5, and onConnect drops to 3.1.1 when a broker refuses it.
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_callback_set(m_mosq, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttClient::onDisconnect);
    mosquitto_publish_callback_set(m_mosq, &MqttClient::onPublish);
    mosquitto_message_callback_set(m_mosq, &MqttClient::onMessage);
    mosquitto_reconnect_delay_set(m_mosq, 1, 30, true);
    int rc = MOSQ_ERR_SUCCESS;
    // Each setting is applied only while every earlier one succeeded, so the first failure is the
    // one reported.
    if (!b.user.isEmpty())
        rc = mosquitto_username_pw_set(m_mosq, b.user.toUtf8().constData(), b.password.toUtf8().constData());
    if (rc == MOSQ_ERR_SUCCESS && b.tls)
        rc = mosquitto_tls_set(m_mosq, QFile::encodeName(b.caFile).constData(), nullptr, nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS && !m_options.willTopic.isEmpty())
        rc = mosquitto_will_set(m_mosq, m_options.willTopic.toUtf8().constData(), int(m_options.willPayload.size()),
                                m_options.willPayload.constData(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS) {
        // a broker that is not up yet is tried again by the network thread
        const int connectRc =
            mosquitto_connect_async(m_mosq, b.host.toUtf8().constData(), b.port, m_options.keepAliveS);
        // Errors meaning the broker is not reachable right now are tolerated, because the network
        // thread keeps retrying between 1 and 30 s with backoff. Any other error ends start().
        if (connectRc != MOSQ_ERR_SUCCESS && connectRc != MOSQ_ERR_ERRNO && connectRc != MOSQ_ERR_CONN_REFUSED &&
            connectRc != MOSQ_ERR_NO_CONN)
            rc = connectRc;
    }
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop_start(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = QStringLiteral("MQTT: %1").arg(errorText(rc));
        return false;
    }
    m_looping = true;
    return true;
}

int MqttClient::publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    // Nothing is queued while disconnected: the call returns -1, as it does when the library
    // refuses the publish. Otherwise it returns the message id that published() later reports.
    // m_connected is written by the network thread.
    if (!m_mosq || !m_connected.load())
        return -1;
    int mid = 0;
    const int rc = mosquitto_publish(m_mosq, &mid, topic.toUtf8().constData(), int(payload.size()), payload.constData(),
                                     qos, retain);
    return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

void MqttClient::subscribe(const QString &filter)
{
    {
        const std::lock_guard lock(m_filtersMutex);
        // The filter is kept under the mutex so that onConnect, on the network thread, subscribes
        // it again after every reconnect.
        m_filters << filter;
    }
    if (m_mosq && m_connected.load())
        mosquitto_subscribe(m_mosq, nullptr, filter.toUtf8().constData(), 1);
}

bool MqttClient::finish(const QString &topic, const QByteArray &payload, int waitMs)
{
    if (!m_mosq)
        return false;
    bool taken = false;
    // The final message is published with QoS 1 and retained. When it cannot be published, the
    // client still disconnects and finish returns false.
    const int mid = publish(topic, payload, 1, true);
    if (mid >= 0) {
        QEventLoop loop;
        // published() reaches this object through a queued call, so the local loop must run for
        // the acknowledgement to arrive. The loop ends on a matching mid or after waitMs.
        const QMetaObject::Connection c = connect(this, &MqttClient::published, &loop, [&](int done) {
            if (done == mid) {
                taken = true;
                loop.quit();
            }
        });
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        loop.exec();
        disconnect(c);
    }
    mosquitto_disconnect(m_mosq);
    if (m_looping) {
        // The network thread is forced to stop only when the broker never acknowledged. A clean
        // disconnect means the broker does not publish the will.
        mosquitto_loop_stop(m_mosq, !taken);
        m_looping = false;
    }
    m_connected = false;
    return taken;
}

void MqttClient::onConnect(mosquitto *mosq, void *self, int rc)
{
    auto *client = static_cast<MqttClient *>(self);
    // This runs on the network thread. A broker that refuses version 5 gets 3.1.1 on the library's
    // next reconnect, and nothing is emitted for this refusal.
    if (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION ||
        (client->m_protocol.load() == 5 && rc == CONNACK_REFUSED_PROTOCOL_VERSION)) {
        // an older broker: the next attempt speaks 3.1.1
        client->m_protocol = 4;
        mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        return;
    }
    if (rc != 0) {
        // Other refusals are reported with the CONNACK text while the library keeps retrying.
        const QString reason = QString::fromUtf8(mosquitto_connack_string(rc));
        QMetaObject::invokeMethod(
            client, [client, reason] { emit client->connectedChanged(false, reason); }, Qt::QueuedConnection);
        return;
    }
    // Filters are subscribed again under the mutex before m_connected is set, so publish() and
    // subscribe() only see a connection that already carries every filter.
    const std::lock_guard lock(client->m_filtersMutex);
    for (const QString &filter : client->m_filters)
        mosquitto_subscribe(mosq, nullptr, filter.toUtf8().constData(), 1);
    client->m_connected = true;
    // Signals are queued onto the object's own thread, so receivers never run on the network
    // thread.
    QMetaObject::invokeMethod(
        client, [client] { emit client->connectedChanged(true, QString()); }, Qt::QueuedConnection);
}

void MqttClient::onDisconnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MqttClient *>(self);
    // exchange lets only one "down" notice through per connection. A drop before any successful
    // connect emits nothing here.
    if (!client->m_connected.exchange(false))
        return;
    const QString reason = rc == 0 ? QString() : errorText(rc);
    QMetaObject::invokeMethod(
        client, [client, reason] { emit client->connectedChanged(false, reason); }, Qt::QueuedConnection);
}

void MqttClient::onPublish(mosquitto *, void *self, int mid)
{
    auto *client = static_cast<MqttClient *>(self);
    // mid is the id returned by publish(). finish() and the bridge's unacknowledged table match
    // it.
    QMetaObject::invokeMethod(
        client, [client, mid] { emit client->published(mid); }, Qt::QueuedConnection);
}

void MqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *m)
{
    auto *client = static_cast<MqttClient *>(self);
    const QString topic = QString::fromUtf8(m->topic);
    // The topic and payload are copied out of the library's message before the call is queued, so
    // the queued call does not depend on the message outliving this callback.
    const QByteArray payload(static_cast<const char *>(m->payload), m->payloadlen);
    const bool retained = m->retain;
    QMetaObject::invokeMethod(
        client, [client, topic, payload, retained] { emit client->message(topic, payload, retained); },
        Qt::QueuedConnection);
}

} // namespace velmora::bridge
