// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "CaoError.h"
#include "Link.h"
#include "Variant.h"

#include <QList>
#include <QString>
#include <memory>

namespace cao {

class CaoVariable;
class CaoRobot;
class CaoTask;
class CaoFile;
class CaoController;
using VariablePtr = std::shared_ptr<CaoVariable>;
using RobotPtr = std::shared_ptr<CaoRobot>;
using TaskPtr = std::shared_ptr<CaoTask>;
using FilePtr = std::shared_ptr<CaoFile>;
using ControllerPtr = std::shared_ptr<CaoController>;

// True when an option list ("@IfNotMember=True, ...") switches the named flag on.
bool optionFlag(const QString &option, const QString &key);

// A named object collection of the object model. Names compare without regard to case.
template <typename T>
class CaoCollection {
public:
    std::shared_ptr<T> item(const QString &name) const
    {
        for (const auto &p : m_items) {
            if (p->name().compare(name, Qt::CaseInsensitive) == 0)
                return p;
        }
        throw CaoError(err::NotMember, QStringLiteral("\"%1\" is not in the collection.").arg(name));
    }
    bool isMember(const QString &name) const
    {
        for (const auto &p : m_items) {
            if (p->name().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
    int count() const { return int(m_items.size()); }
    const QList<std::shared_ptr<T>> &items() const { return m_items; }
    void append(std::shared_ptr<T> p) { m_items.append(std::move(p)); }
    void clear() { m_items.clear(); }

private:
    QList<std::shared_ptr<T>> m_items;
};

using CaoVariables = CaoCollection<CaoVariable>;
using CaoRobots = CaoCollection<CaoRobot>;
using CaoTasks = CaoCollection<CaoTask>;

// The state one connection's objects share: the link, and whether it is still open.
struct LinkState {
    std::shared_ptr<Link> link;
    bool open = true;
    Link &use() const; // throws NotConnected once the controller was removed
};
using LinkStatePtr = std::shared_ptr<LinkState>;

// An object on the controller side: a handle on the connection and its own variables.
class CaoObject {
public:
    CaoObject(LinkStatePtr state, Handle handle, QString name);
    virtual ~CaoObject() = default;
    Q_DISABLE_COPY_MOVE(CaoObject)

    const QString &name() const { return m_name; }
    Handle handle() const { return m_handle; }

    // With "@IfNotMember=True" an already registered variable is returned instead of a new one.
    VariablePtr addVariable(const QString &name, const QString &option = QString());
    CaoVariables &variables() { return m_variables; }

protected:
    LinkStatePtr m_state;
    Handle m_handle;
    QString m_name;
    CaoVariables m_variables;
};

class CaoVariable final {
public:
    CaoVariable(LinkStatePtr state, Handle handle, QString name);
    const QString &name() const { return m_name; }
    Handle handle() const { return m_handle; }
    Variant value() const;
    void setValue(const Variant &value);
    bool onConnection(const LinkStatePtr &state) const { return m_state == state; }

private:
    LinkStatePtr m_state;
    Handle m_handle;
    QString m_name;
};

class CaoRobot final : public CaoObject {
public:
    using CaoObject::CaoObject;
    Variant execute(const QString &command, const Variant &param = Variant::missing());
};

class CaoTask final : public CaoObject {
public:
    using CaoObject::CaoObject;
    void start(qint32 mode, const QString &option = QString());
    void stop(qint32 mode, const QString &option = QString());
};

// The file objects of a controller or of a file, each with its collection index.
class CaoFiles {
public:
    explicit CaoFiles(LinkStatePtr state) : m_state(std::move(state)) {}
    // Drops the file with that Index (and every file object opened inside it).
    void remove(qint32 index);
    void clear();
    int count() const { return int(m_items.size()); }
    bool contains(qint32 index) const;
    const QList<FilePtr> &items() const { return m_items; }

    void append(const FilePtr &file);

private:
    LinkStatePtr m_state;
    QList<FilePtr> m_items;
};

class CaoFile final : public CaoObject {
public:
    CaoFile(LinkStatePtr state, Handle handle, QString name, qint32 index);
    qint32 index() const { return m_index; }
    Variant value() const;
    void setValue(const Variant &value);
    FilePtr addFile(const QString &name, const QString &option = QString());
    CaoFiles &files() { return m_files; }
    void releaseTree(); // tells the link this file and its children are dropped

private:
    qint32 m_index;
    CaoFiles m_files;
};

class CaoController final : public CaoObject {
public:
    CaoController(std::shared_ptr<Link> link, QString name, qint32 index);
    ~CaoController() override;

    qint32 index() const { return m_index; }
    bool isOpen() const { return m_state->open; }
    std::shared_ptr<Link> link() const { return m_state->link; }

    RobotPtr addRobot(const QString &name, const QString &option = QString());
    CaoRobots &robots() { return m_robots; }
    Variant taskNames(const QString &option = QString());
    TaskPtr addTask(const QString &name, const QString &option = QString());
    CaoTasks &tasks() { return m_tasks; }
    FilePtr addFile(const QString &name, const QString &option = QString());
    CaoFiles &files() { return m_files; }
    Variant execute(const QString &command, const Variant &param = Variant::missing());

    // The values of many variables of this connection in one exchange with the controller, in
    // the order given: each entry the value or the CaoError of that read alone. A failure of the
    // exchange itself throws.
    // With programNames, one more entry at the end holds the controller's program names
    // (taskNames with an empty option), read in the same exchange.
    ReadResults readValues(const QList<VariablePtr> &variables, bool programNames = false);
    // The same without waiting for the controller: done gets the entries once, from the event
    // loop when the answer has come (or the connection's Timeout has run out), then with the
    // exchange's failure in every entry. Removing the controller meanwhile drops the answer and
    // done is not called. See Link::getValuesLater.
    void readValuesLater(const QList<VariablePtr> &variables, ReadsDone done, bool programNames = false);

    // Ends the connection; later calls on any of its objects fail with err::NotConnected.
    void close();

private:
    qint32 m_index;
    CaoRobots m_robots;
    CaoTasks m_tasks;
    CaoFiles m_files;
};

// Hands out collection indexes for files; shared by every file collection of the process.
qint32 nextFileIndex();

} // namespace cao
