// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "CaoObjects.h"
#include "Provider.h"

#include <QList>
#include <memory>

namespace cao {

// The engine's controller collection: every open connection, each with its collection Index.
class CaoControllers final {
public:
    explicit CaoControllers(std::shared_ptr<ProviderRegistry> providers);
    Q_DISABLE_COPY_MOVE(CaoControllers)

    // Connects through the provider named by progId. Throws CaoError: unknown provider,
    // malformed option, or the provider's own failure to connect.
    ControllerPtr add(const QString &name, const QString &progId, const QString &machine, const QString &option);
    // Closes the connection and drops the controller with that Index.
    void remove(qint32 index);
    int count() const { return int(m_items.size()); }
    const QList<ControllerPtr> &items() const { return m_items; }

private:
    std::shared_ptr<ProviderRegistry> m_providers;
    QList<ControllerPtr> m_items;
    qint32 m_nextIndex = 1;
};
using ControllersPtr = std::shared_ptr<CaoControllers>;

class CaoWorkspace final {
public:
    explicit CaoWorkspace(std::shared_ptr<ProviderRegistry> providers);
    ControllersPtr controllers() const { return m_controllers; }

private:
    ControllersPtr m_controllers;
};
using WorkspacePtr = std::shared_ptr<CaoWorkspace>;

class CaoWorkspaces final {
public:
    explicit CaoWorkspaces(std::shared_ptr<ProviderRegistry> providers);
    WorkspacePtr item(const Variant &index) const; // index 0 is the one workspace
    int count() const { return int(m_items.size()); }

private:
    QList<WorkspacePtr> m_items;
};

// The root of the object model. Its providers start as a copy of ProviderRegistry::global().
class CaoEngine final {
public:
    CaoEngine();
    Q_DISABLE_COPY_MOVE(CaoEngine)
    ~CaoEngine();

    CaoWorkspaces &workspaces() { return m_workspaces; }
    ProviderRegistry &providers() { return *m_providers; }

private:
    std::shared_ptr<ProviderRegistry> m_providers;
    CaoWorkspaces m_workspaces;
};
using EnginePtr = std::shared_ptr<CaoEngine>;

} // namespace cao
