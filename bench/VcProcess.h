// SPDX-License-Identifier: Apache-2.0
#pragma once

// velmora-vc as a child process, for the benchmarks and the network tests: started from the
// build's bin folder, steered through its console, its output read line by line.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace vcprocess
{

// Standard output goes to a file: velmora-vc reports every client that comes and goes, and a
// pipe nobody drains between two waits would fill in the middle of a run. Standard error stays
// on a pipe (errors()).
class VcProcess
{
public:
    VcProcess() = default;
    // Starts it at once (the tests, which also look at a start that fails).
    explicit VcProcess(const QStringList &arguments) { launch(arguments); }
    ~VcProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    VcProcess(const VcProcess &) = delete;
    VcProcess &operator=(const VcProcess &) = delete;

    // Starts it on a free loopback port and waits for its "listening on" line; false, with the
    // reason on standard error, when it does not come.
    bool start(const QStringList &arguments = {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")})
    {
        launch(arguments);
        if (waitForPort() != 0)
            return true;
        std::fprintf(stderr, "velmora-vc did not start listening: %s\n", qPrintable(errors()));
        return false;
    }
    // For the next start: a variable in velmora-vc's environment ("QT_NO_GLIB", "1").
    void setEnvironmentVariable(const QString &name, const QString &value)
    {
        QProcessEnvironment environment = m_process.processEnvironment();
        if (environment.isEmpty())
            environment = QProcessEnvironment::systemEnvironment();
        environment.insert(name, value);
        m_process.setProcessEnvironment(environment);
    }

    // Waits for output matching the pattern (a line with ^ and $) after the last match waited
    // for; returns its match, one without a match on a timeout or when the process has ended.
    QRegularExpressionMatch waitFor(const QString &pattern, int ms = 10000)
    {
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
        const QDeadlineTimer deadline(ms);
        for (;;) {
            readOutput();
            const QRegularExpressionMatch m = re.match(m_out, m_pos);
            if (m.hasMatch()) {
                m_pos = m.capturedEnd();
                return m;
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) {
                readOutput();
                return re.match(m_out, m_pos);
            }
            // returns early when the process ends
            m_process.waitForFinished(int(std::clamp<qint64>(deadline.remainingTime(), 1, 5)));
        }
    }
    // The port of the "listening on" line; 0 when it did not come.
    quint16 waitForPort()
    {
        m_port = quint16(waitFor(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$")).captured(1).toUInt());
        return m_port;
    }
    void send(const QString &line)
    {
        m_process.write(line.toUtf8() + '\n');
        m_process.waitForBytesWritten(5000);
    }
    // One console command; false, said on standard error, when no answer matching the pattern came.
    bool command(const QString &line, const QString &answer, int ms = 10000)
    {
        send(line);
        if (waitFor(answer, ms).hasMatch())
            return true;
        std::fprintf(stderr, "velmora-vc did not answer \"%s\"\n", qPrintable(line));
        return false;
    }
    bool finish(int ms = 10000)
    {
        const bool done = m_process.waitForFinished(ms);
        readOutput();
        return done;
    }
    // "quit" (which saves the state), then a kill if it does not end.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        send(QStringLiteral("quit"));
        m_process.closeWriteChannel();
        if (!finish(5000)) {
            m_process.kill();
            finish(5000);
        }
    }

    // Ends it at once, as a crash or a power cut would: no goodbye to its clients. A later start
    // reads its output afresh.
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        m_output.close();
        m_pending.clear();
        m_out.clear();
        m_pos = 0;
    }

    QProcess &process() { return m_process; }
    qint64 pid() const { return m_process.processId(); }
    quint16 port() const { return m_port; }
    QString target() const { return QStringLiteral("eth:127.0.0.1:%1").arg(m_port); } // a connection's "Conn="
    QString output()
    {
        readOutput();
        return m_out;
    }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    // The program lives in VELMORA_BIN_DIR when set (the tests), else beside the running one.
    void launch(const QStringList &arguments)
    {
        m_output.setFileName(m_folder.filePath(QStringLiteral("velmora-vc.out")));
        const QString bin = qEnvironmentVariableIsEmpty("VELMORA_BIN_DIR") ? QCoreApplication::applicationDirPath()
                                                                           : qEnvironmentVariable("VELMORA_BIN_DIR");
        m_process.setProgram(bin + QStringLiteral("/velmora-vc"));
        m_process.setArguments(arguments);
        m_process.setStandardOutputFile(m_output.fileName());
        m_process.start();
        m_process.waitForStarted(5000);
    }

    void readOutput()
    {
        if (!m_output.isOpen() && !m_output.open(QIODevice::ReadOnly))
            return;
        m_pending += m_output.readAll();
        // whole lines only, so that a pattern never sees half of one
        const qsizetype end = m_pending.lastIndexOf('\n') + 1;
        m_out += QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end);
    }

    QTemporaryDir m_folder;
    QFile m_output;
    QByteArray m_pending;
    QString m_out;
    qsizetype m_pos = 0;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace vcprocess
