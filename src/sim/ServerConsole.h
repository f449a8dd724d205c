// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace sim
{

class ControllerServer;
class VirtualController;

// The line console of velmora-vc: steers the served controller the way a teach pendant and a
// test engineer would (mode, emergency stop, errors, permissions, faults, ...), and keeps the
// saved state current when a state folder is given.
class ServerConsole final : public QObject
{
    Q_OBJECT
public:
    // server may be null (no client list, no dropping of connections); stateFolder may be empty.
    ServerConsole(std::shared_ptr<VirtualController> controller, ControllerServer *server,
                  const QString &stateFolder = QString(), QObject *parent = nullptr);
    ~ServerConsole() override;

    // Runs one console line and returns what it prints (empty for a blank line).
    QString execute(const QString &line);
    QString helpText() const;

    // Saves the state to the state folder; true without a folder. Prints nothing.
    bool save();
    QString stateFolder() const { return m_stateFolder; }

signals:
    // A line to print that is not the answer to a command: clients coming and going, saves.
    void message(const QString &line);
    void quitRequested();

private:
    using Handler = std::function<QString(const QStringList &args)>;
    struct Command {
        QString usage;
        QString purpose;
        Handler run;
    };

    void addCommands();
    void add(const QString &name, const QString &usage, const QString &purpose, Handler run);
    QString status() const;
    QString files() const;
    void onRequestServed();

    std::shared_ptr<VirtualController> m_vc;
    ControllerServer *m_server;
    QString m_stateFolder;
    QStringList m_order;
    QHash<QString, Command> m_commands;
    int m_lastSaveCount = 0;
};

} // namespace sim
