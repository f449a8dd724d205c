// SPDX-License-Identifier: Apache-2.0
#include "Provider.h"

namespace cao {

void ProviderRegistry::registerProvider(const QString &progId, ProviderFactory factory)
{
    // Keys are lower-cased here and in unregisterProvider and find, so any spelling of a ProgID
    // names one entry; registering it again replaces the factory.
    m_factories.insert(progId.toLower(), std::move(factory));
}

void ProviderRegistry::unregisterProvider(const QString &progId)
{
    m_factories.remove(progId.toLower());
}

ProviderFactory ProviderRegistry::find(const QString &progId) const
{
    return m_factories.value(progId.toLower());
}

ProviderRegistry &ProviderRegistry::global()
{
    // Built on the first call; every later call returns that one instance.
    static ProviderRegistry registry;
    return registry;
}

} // namespace cao
