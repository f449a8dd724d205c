// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "VirtualControllerPrivate.h"

#include <QHash>
#include <mutex>

namespace sim
{

// One client connection to a VirtualController: its own handle table over the shared
// controller state. Calls run in the caller's thread under the controller's lock.
class SessionLink final : public cao::Link
{
public:
    SessionLink(std::shared_ptr<VirtualController> keepAlive, VirtualController::Private *d, quint64 id,
                const cao::ConnOptions &options, const QString &clientAddress, bool sleepsDelay = true);
    ~SessionLink() override;
    Q_DISABLE_COPY_MOVE(SessionLink)

    cao::Handle addVariable(cao::Handle owner, const QString &name, const QString &option) override;
    cao::Handle addRobot(const QString &name, const QString &option) override;
    cao::Handle addTask(const QString &name, const QString &option) override;
    cao::Handle addFile(cao::Handle owner, const QString &name, const QString &option) override;
    cao::Variant getValue(cao::Handle object) override;
    void putValue(cao::Handle object, const cao::Variant &value) override;
    cao::ReadResults getValues(const QList<cao::Handle> &objects) override;
    cao::Variant taskNames(const QString &option) override;
    void startTask(cao::Handle task, qint32 mode, const QString &option) override;
    void stopTask(cao::Handle task, qint32 mode, const QString &option) override;
    cao::Variant execute(cao::Handle owner, const QString &command, const cao::Variant &param) override;
    void release(cao::Handle object) override;
    void close() override;

    // Handles this session holds now, the controller's included (tests of the handle table).
    int handleCount() const;

private:
    struct Object {
        enum class Kind { Controller, Robot, Task, File, Variable } kind;
        cao::Handle owner = cao::kControllerHandle;
        QString name; // robot "0", task program (upper case), file path, variable name
    };
    using Lock = std::unique_lock<std::recursive_mutex>;

    // Delay, lock, log, then the checks every call makes: open, not dropped, permitted, no fault.
    Lock enter(const QString &operation, cao::Handle target, const QString &name, const cao::Variant &param);
    const Object &object(cao::Handle handle) const;
    QString describe(cao::Handle handle) const;
    cao::Handle insert(Object object);

    qint32 permission() const;
    void requireWrite(const QString &what) const;
    void requireRunAuthority(const QString &what) const;
    bool holdsRunAuthority() const;

    cao::Variant variableValue(const Object &variable) const;
    void putVariable(const Object &variable, const cao::Variant &value);
    cao::Variant fileValue(const Object &file) const;
    void putFile(const Object &file, const cao::Variant &value);
    const VirtualController::Private::FileEntry &existingFile(const QString &path) const;

    cao::Variant executeController(const QString &command, const cao::Variant &param);
    cao::Variant executeRobot(const QString &command, const cao::Variant &param);

    std::shared_ptr<VirtualController> m_keepAlive;
    VirtualController::Private *d;
    quint64 m_id;
    quint64 m_generation;
    cao::ConnOptions::Transport m_transport;
    QString m_client; // dotted address (Ethernet) or port name (serial)
    bool m_closed = false;
    bool m_sleepsDelay;        // false: the caller waits out the call delay itself
    bool m_delayTaken = false; // inside a batched read, which waits for the controller once; a release
    QHash<cao::Handle, Object> m_objects;
    cao::Handle m_nextHandle = 1;
};

} // namespace sim
