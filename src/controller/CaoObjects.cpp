// SPDX-License-Identifier: Apache-2.0
#include "CaoObjects.h"

#include <QStringList>
#include <atomic>

namespace cao {

// Splits on commas and matches keys after trimming, ignoring case; the first matching key decides.
// "True" or a nonzero integer counts as set, so "@IfNotMember=1" and "@ifnotmember = true" hold.
// "@IfNotMember=yes" and a bare "@IfNotMember" without = do not.
bool optionFlag(const QString &option, const QString &key)
{
    const QStringList parts = option.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (part.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        const QString value = part.mid(eq + 1).trimmed();
        if (value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        bool ok = false;
        const int n = value.toInt(&ok);
        return ok && n != 0;
    }
    return false;
}

// One process-wide counter serves every controller and file level, so file indexes are unique
// across controllers. The first call returns 1, and the atomic increment keeps indexes distinct
// across threads.
qint32 nextFileIndex()
{
    static std::atomic<qint32> counter{0};
    return ++counter;
}

// Every object call passes through here, so after close() any call throws NotConnected instead of
// reaching the link.
Link &LinkState::use() const
{
    if (!open || !link)
        throw CaoError(err::NotConnected);
    return *link;
}

CaoObject::CaoObject(LinkStatePtr state, Handle handle, QString name)
    : m_state(std::move(state))
    , m_handle(handle)
    , m_name(std::move(name))
{
}

VariablePtr CaoObject::addVariable(const QString &name, const QString &option)
{
    // With the flag set, an existing variable of that name is returned without any call to the
    // controller.
    if (optionFlag(option, QStringLiteral("@IfNotMember")) && m_variables.isMember(name))
        return m_variables.item(name);
    const Handle h = m_state->use().addVariable(m_handle, name, option);
    auto var = std::make_shared<CaoVariable>(m_state, h, name);
    m_variables.append(var);
    return var;
}

CaoVariable::CaoVariable(LinkStatePtr state, Handle handle, QString name)
    : m_state(std::move(state))
    , m_handle(handle)
    , m_name(std::move(name))
{
}

Variant CaoVariable::value() const
{
    return m_state->use().getValue(m_handle);
}

void CaoVariable::setValue(const Variant &value)
{
    m_state->use().putValue(m_handle, value);
}

Variant CaoRobot::execute(const QString &command, const Variant &param)
{
    return m_state->use().execute(m_handle, command, param);
}

void CaoTask::start(qint32 mode, const QString &option)
{
    m_state->use().startTask(m_handle, mode, option);
}

void CaoTask::stop(qint32 mode, const QString &option)
{
    m_state->use().stopTask(m_handle, mode, option);
}

void CaoFiles::append(const FilePtr &file)
{
    m_items.append(file);
}

bool CaoFiles::contains(qint32 index) const
{
    for (const FilePtr &f : m_items) {
        if (f->index() == index)
            return true;
    }
    return false;
}

// Removes by file index, not by position. The file's subtree is released after it leaves the list,
// and an unknown index throws NotMember.
void CaoFiles::remove(qint32 index)
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i)->index() == index) {
            FilePtr f = m_items.takeAt(i);
            f->releaseTree();
            return;
        }
    }
    throw CaoError(err::NotMember, QStringLiteral("No file with index %1 in the collection.").arg(index));
}

void CaoFiles::clear()
{
    // exchange empties the member first, so the collection is already empty while its files
    // release their subtrees.
    const QList<FilePtr> items = std::exchange(m_items, {});
    for (const FilePtr &f : items)
        f->releaseTree();
}

// state is copied rather than moved into CaoObject, because m_files needs it afterwards.
CaoFile::CaoFile(LinkStatePtr state, Handle handle, QString name, qint32 index)
    : CaoObject(state, handle, std::move(name))
    , m_index(index)
    , m_files(state)
{
}

Variant CaoFile::value() const
{
    return m_state->use().getValue(m_handle);
}

void CaoFile::setValue(const Variant &value)
{
    m_state->use().putValue(m_handle, value);
}

FilePtr CaoFile::addFile(const QString &name, const QString &option)
{
    const Handle h = m_state->use().addFile(m_handle, name, option);
    auto file = std::make_shared<CaoFile>(m_state, h, name, nextFileIndex());
    m_files.append(file);
    return file;
}

// Child files are released before this file's own handle. A release is sent only while the link is
// open, so after close() nothing reaches the controller.
void CaoFile::releaseTree()
{
    m_files.clear();
    if (m_state->open && m_state->link) {
        try {
            m_state->link->release(m_handle);
        } catch (const CaoError &) {
            // a dropped object needs no answer; a broken link shows on the next real call
        }
    }
}

// Each controller owns a fresh LinkState marked open, shared by every robot, task, variable and
// file it creates, so closing it cuts them all off at once. m_files is built from m_state only
// after the base has created it.
CaoController::CaoController(std::shared_ptr<Link> link, QString name, qint32 index)
    : CaoObject(std::make_shared<LinkState>(LinkState{std::move(link), true}), kControllerHandle, std::move(name))
    , m_index(index)
    , m_files(m_state)
{
}

// close() returns at once when already closed, so an earlier explicit close makes this a no-op.
CaoController::~CaoController()
{
    close();
}

RobotPtr CaoController::addRobot(const QString &name, const QString &option)
{
    const Handle h = m_state->use().addRobot(name, option);
    auto robot = std::make_shared<CaoRobot>(m_state, h, name);
    m_robots.append(robot);
    return robot;
}

Variant CaoController::taskNames(const QString &option)
{
    return m_state->use().taskNames(option);
}

TaskPtr CaoController::addTask(const QString &name, const QString &option)
{
    const Handle h = m_state->use().addTask(name, option);
    auto task = std::make_shared<CaoTask>(m_state, h, name);
    m_tasks.append(task);
    return task;
}

FilePtr CaoController::addFile(const QString &name, const QString &option)
{
    const Handle h = m_state->use().addFile(m_handle, name, option);
    auto file = std::make_shared<CaoFile>(m_state, h, name, nextFileIndex());
    m_files.append(file);
    return file;
}

Variant CaoController::execute(const QString &command, const Variant &param)
{
    return m_state->use().execute(m_handle, command, param);
}

namespace
{

// A null entry, or one from another connection, throws InvalidArg before any handle is sent. With
// programNames the controller handle goes last, so n variables ask for n+1 results.
QList<Handle> handlesOf(const QList<VariablePtr> &variables, const LinkStatePtr &state, bool programNames)
{
    QList<Handle> handles;
    handles.reserve(variables.size());
    for (const VariablePtr &v : variables) {
        if (!v || !v->onConnection(state))
            throw CaoError(err::InvalidArg, QStringLiteral("The variable \"%1\" does not belong to this controller.")
                                                .arg(v ? v->name() : QString()));
        handles.append(v->handle());
    }
    if (programNames)
        handles.append(kControllerHandle);
    return handles;
}

} // namespace

ReadResults CaoController::readValues(const QList<VariablePtr> &variables, bool programNames)
{
    return m_state->use().getValues(handlesOf(variables, m_state, programNames));
}

void CaoController::readValuesLater(const QList<VariablePtr> &variables, ReadsDone done, bool programNames)
{
    QList<Handle> handles;
    Link *link = nullptr;
    try {
        handles = handlesOf(variables, m_state, programNames);
        link = &m_state->use();
    } catch (const CaoError &e) {
        // Failures before the request, including a closed link, reach done instead of being
        // thrown. The results get the count a real answer would have: 3 variables plus program
        // names give 4.
        done(ReadResults(variables.size() + (programNames ? 1 : 0), e));
        return;
    }
    link->getValuesLater(handles, std::move(done));
}

// open is cleared before the link closes, so every object sharing this state fails with
// NotConnected from then on, and a second close does nothing.
void CaoController::close()
{
    if (!m_state->open)
        return;
    m_state->open = false;
    if (m_state->link)
        m_state->link->close();
}

} // namespace cao
