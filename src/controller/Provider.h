// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ConnOptions.h"
#include "Link.h"

#include <QHash>
#include <functional>
#include <memory>

namespace cao {

// Opens a Link to a controller for one Controllers.Add call; throws CaoError when it cannot.
using ProviderFactory = std::function<std::shared_ptr<Link>(const ConnOptions &options)>;

// Providers by ProgID. The engine looks them up case-insensitively.
class ProviderRegistry {
public:
    void registerProvider(const QString &progId, ProviderFactory factory);
    void unregisterProvider(const QString &progId);
    // nullptr-like empty function when unknown
    ProviderFactory find(const QString &progId) const;

    // The registry new engines copy. The program registers the network provider here at start;
    // tests register an in-process one under the same ProgID.
    static ProviderRegistry &global();

private:
    QHash<QString, ProviderFactory> m_factories; // key: lower-case ProgID
};

constexpr const char *kProviderProgId = "CaoProv.Kavrin.Linqor";

} // namespace cao
