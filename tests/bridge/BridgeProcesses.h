// SPDX-License-Identifier: Apache-2.0
#pragma once
// The processes a bridge test runs: a mosquitto broker, velmora-vc controllers and velmora-bridge,
// each on 127.0.0.1 with a free port, stopped by its own process id; and a subscriber that
// collects what the broker delivers.

#include "bridge/MqttClient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

namespace bridgetest
{

// The programs under test are found in VELMORA_BIN_DIR; when it is unset the result is just "/"
// and the name.
inline QString binary(const char *name)
{
    return qEnvironmentVariable("VELMORA_BIN_DIR") + QLatin1Char('/') + QLatin1String(name);
}

// Port 0 lets the system choose; the listener closes when server goes out of scope on return, so
// the number is free for a child to bind.
inline quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

inline void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    // Truncate so a rewrite never keeps the tail of an older, longer file; qFatal ends the whole
    // test run.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(text);
}

// A process stopped by its own id when the object goes.
class Child
{
public:
    Child() = default;
    Q_DISABLE_COPY_MOVE(Child)
    ~Child() { kill(); }
    void start(const QString &program, const QStringList &arguments)
    {
        // Output and search position are reset so waitFor looks only at the new run.
        m_out.clear();
        m_pos = 0;
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        // Standard error is merged into the output, so waitFor and output see both streams in one
        // order.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        // A program that fails to start is not reported here; the next waitFor returns no match
        // once the process is NotRunning.
        m_process.waitForStarted();
    }
    void kill()
    {
        // On Unix kill sends SIGKILL, and the wait blocks until the process is gone; a process
        // already stopped is left alone.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // terminate sends SIGTERM and returns at once; finish waits for the end.
    void terminate() { m_process.terminate(); }
    bool finish(int ms = 10000)
    {
        // A process already stopped counts as done without waiting; either way its remaining
        // output is read into the buffer.
        const bool done = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms);
        m_out += QString::fromUtf8(m_process.readAll());
        return done;
    }
    // Waits for a line matching the pattern after the last one waited for.
    QRegularExpressionMatch waitFor(const QString &pattern, int ms = 10000)
    {
        // MultilineOption makes ^ and $ match at each line, so patterns such as " running$" anchor
        // to one line of output.
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
        const QDeadlineTimer deadline(ms);
        for (;;) {
            m_out += QString::fromUtf8(m_process.readAll());
            // The search starts at the end of the previous match, so a line once matched is not
            // matched again: two waits for the same text need two such lines.
            const QRegularExpressionMatch m = re.match(m_out, m_pos);
            if (m.hasMatch()) {
                m_pos = m.capturedEnd();
                return m;
            }
            // On deadline or process exit the returned match has no hit; callers test hasMatch.
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return m;
            // Waits for new output at most 100 ms and at least 1 ms at a time, so the deadline and
            // the process state are checked often.
            m_process.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(100))));
        }
    }
    // One line to the child's standard input, newline added.
    void send(const QString &line) { m_process.write(line.toUtf8() + '\n'); }
    QProcess &process() { return m_process; }
    QString output()
    {
        m_out += QString::fromUtf8(m_process.readAll());
        return m_out;
    }

private:
    QProcess m_process;
    QString m_out;
    qsizetype m_pos = 0;
};

// mosquitto with a configuration file of its own; start() again after stop() uses the same port.
class Broker
{
public:
    // The port is chosen once, at construction, so a restart listens where clients already point.
    explicit Broker(const QString &extra = QString()) : m_port(freePort()), m_extra(extra) {}
    bool start()
    {
        const QString conf = m_dir.filePath(QStringLiteral("mosquitto.conf"));
        // started as root, mosquitto would become the user "mosquitto", who cannot read the test's files
        const passwd *me = ::getpwuid(::geteuid());
        // getpwuid can return null; then "root" goes into the configuration.
        const QString user = me ? QString::fromLocal8Bit(me->pw_name) : QStringLiteral("root");
        // With persistence off nothing survives a restart, so retained messages vanish with the
        // broker; extra lines such as more listeners or a password file go last.
        writeFile(conf, QStringLiteral("user %1\nlistener %2 127.0.0.1\nallow_anonymous true\npersistence false\n%3\n")
                            .arg(user)
                            .arg(m_port)
                            .arg(m_extra)
                            .toUtf8());
        m_child.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), conf});
        // Succeeds only once mosquitto prints a line ending in " running" within waitFor's default
        // ten seconds.
        return m_child.waitFor(QStringLiteral(" running$")).hasMatch();
    }
    void stop() { m_child.kill(); }
    quint16 port() const { return m_port; }
    QString dir() const { return m_dir.path(); }
    QString output() { return m_child.output(); }

private:
    QTemporaryDir m_dir;
    quint16 m_port;
    QString m_extra;
    Child m_child;
};

// One velmora-vc with a state folder of its own, steered from its console.
class Controller
{
public:
    // Port 0 lets velmora-vc pick; passing the old port on a restart brings the controller back at
    // the same target, and the state folder lives as long as the object.
    bool start(quint16 port = 0)
    {
        m_child.start(binary("velmora-vc"), {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                                             QStringLiteral("--state"), m_dir.path()});
        const QRegularExpressionMatch m = m_child.waitFor(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"));
        // Without the listening line the capture is empty, converts to 0 and makes start return
        // false.
        m_port = quint16(m.captured(1).toUInt());
        return m_port != 0;
    }
    void stop() { m_child.kill(); }
    void console(const QString &line) { m_child.send(line); }
    quint16 port() const { return m_port; }
    QString target() const { return QStringLiteral("eth:127.0.0.1:%1").arg(m_port); }

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    Child m_child;
};

// What one subscription received, in order.
struct Received {
    QString topic;
    QByteArray payload;
    bool retained = false;
    // A payload that is not a JSON object yields an empty object.
    QJsonObject json() const { return QJsonDocument::fromJson(payload).object(); }
};

class Subscriber
{
public:
    // The filter is subscribed before start so it applies from the first connection.
    explicit Subscriber(velmora::bridge::Broker broker, const QString &filter = QStringLiteral("velmora/#"))
    {
        velmora::bridge::MqttClient::Options options;
        options.broker = std::move(broker);
        // The counter gives every subscriber in the process its own client id; under MQTT a second
        // connection with the same id would push the first one off the broker.
        options.clientId = QStringLiteral("test-subscriber-%1").arg(++s_count);
        m_client = std::make_unique<velmora::bridge::MqttClient>(options);
        QObject::connect(m_client.get(), &velmora::bridge::MqttClient::message,
                         [this](const QString &topic, const QByteArray &payload, bool retained) {
                             m_received.push_back({topic, payload, retained});
                         });
        m_client->subscribe(filter);
        QString error;
        // The error text is dropped; started reports only whether start succeeded.
        m_started = m_client->start(error);
    }
    bool started() const { return m_started; }
    bool connected() const { return m_client->isConnected(); }
    const std::vector<Received> &received() const { return m_received; }
    // Copies of the messages on exactly this topic, oldest first; no wildcard matching.
    std::vector<Received> on(const QString &topic) const
    {
        std::vector<Received> r;
        for (const Received &m : m_received) {
            if (m.topic == topic)
                r.push_back(m);
        }
        return r;
    }
    // The last payload on topic as JSON, empty when none came.
    QJsonObject last(const QString &topic) const
    {
        const std::vector<Received> r = on(topic);
        return r.empty() ? QJsonObject() : r.back().json();
    }
    QByteArray lastRaw(const QString &topic) const
    {
        const std::vector<Received> r = on(topic);
        return r.empty() ? QByteArray() : r.back().payload;
    }
    void clear() { m_received.clear(); }

private:
    static inline int s_count = 0;
    std::unique_ptr<velmora::bridge::MqttClient> m_client;
    std::vector<Received> m_received;
    bool m_started = false;
};

// A broker description with host and port only; every other field keeps its default.
inline velmora::bridge::Broker plainBroker(quint16 port)
{
    velmora::bridge::Broker b;
    b.host = QStringLiteral("127.0.0.1");
    b.port = port;
    return b;
}

// velmora-bridge with a configuration file written for it.
class BridgeRun
{
public:
    bool start(const QByteArray &ini, const QStringList &extra = {})
    {
        // The configuration is written into the run's own temporary folder, where files it names
        // relatively can be placed too.
        m_config = m_dir.filePath(QStringLiteral("bridge.ini"));
        writeFile(m_config, ini);
        m_child.start(binary("velmora-bridge"), QStringList{QStringLiteral("--config"), m_config} + extra);
        // True only once the bridge logs that it reached the broker; a bridge that exits first, as
        // on a bad configuration, makes this false without waiting the full timeout.
        return m_child.waitFor(QStringLiteral("connected to the broker")).hasMatch();
    }
    QString configPath() const { return m_config; }
    QString dir() const { return m_dir.path(); }
    Child &child() { return m_child; }

private:
    QTemporaryDir m_dir;
    QString m_config;
    Child m_child;
};

// The INI text of a bridge on broker port with these cells (SITE/CELL = TARGET).
inline QByteArray bridgeIni(quint16 brokerPort, const QList<QPair<QString, QString>> &cells, int intervalMs = 200,
                            const QString &more = QString())
{
    QString ini = QStringLiteral("[broker]\nurl=mqtt://127.0.0.1:%1\n[bridge]\nid=test\ninterval_ms=%2\n%3\n[cells]\n")
                      .arg(brokerPort)
                      .arg(intervalMs)
                      .arg(more);
    for (const auto &cell : cells)
        ini += cell.first + QLatin1Char('=') + cell.second + QLatin1Char('\n');
    return ini.toUtf8();
}

} // namespace bridgetest
