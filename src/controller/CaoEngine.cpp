// SPDX-License-Identifier: Apache-2.0
#include "CaoEngine.h"

namespace cao {

CaoControllers::CaoControllers(std::shared_ptr<ProviderRegistry> providers)
    : m_providers(std::move(providers))
{
}

// machine is ignored: the provider is chosen by progId alone and gets only the parsed option.
// Throws happen before m_nextIndex++, so a failed connection uses up no index. Indexes start at 1
// and are never reused: after adding two and removing index 1, the next add gets 3.
ControllerPtr CaoControllers::add(const QString &name, const QString &progId, const QString &machine,
                                  const QString &option)
{
    Q_UNUSED(machine);
    const ProviderFactory factory = m_providers->find(progId);
    if (!factory)
        throw CaoError(err::ProviderNotFound, QStringLiteral("No controller provider is registered as \"%1\".").arg(progId));
    const ConnOptions options = ConnOptions::parse(option);
    std::shared_ptr<Link> link = factory(options);
    if (!link)
        throw CaoError(err::ConnectFailed);
    auto controller = std::make_shared<CaoController>(std::move(link), name, m_nextIndex++);
    m_items.append(controller);
    return controller;
}

// Searches by Index, not by position. The controller is closed after it leaves the list, and an
// unknown index throws NotMember.
void CaoControllers::remove(qint32 index)
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i)->index() == index) {
            ControllerPtr c = m_items.takeAt(i);
            c->close();
            return;
        }
    }
    throw CaoError(err::NotMember, QStringLiteral("No controller with index %1 in the collection.").arg(index));
}

CaoWorkspace::CaoWorkspace(std::shared_ptr<ProviderRegistry> providers)
    : m_controllers(std::make_shared<CaoControllers>(std::move(providers)))
{
}

// The constructor creates the only workspace, so item accepts index 0 alone.
CaoWorkspaces::CaoWorkspaces(std::shared_ptr<ProviderRegistry> providers)
{
    m_items.append(std::make_shared<CaoWorkspace>(std::move(providers)));
}

WorkspacePtr CaoWorkspaces::item(const Variant &index) const
{
    const qint32 i = index.toInt32();
    if (i < 0 || i >= m_items.size())
        throw CaoError(err::SubscriptOutOfRange);
    return m_items.at(i);
}

// The registry is a copy of the global one, so providers added through this engine leave the
// global set unchanged. m_providers is declared before m_workspaces, so it is set before being
// passed on.
CaoEngine::CaoEngine()
    : m_providers(std::make_shared<ProviderRegistry>(ProviderRegistry::global()))
    , m_workspaces(m_providers)
{
}

CaoEngine::~CaoEngine()
{
    // Controllers still held elsewhere keep their links; the ones only the engine held close here.
    for (const ControllerPtr &c : m_workspaces.item(0)->controllers()->items())
        c->close();
}

} // namespace cao
