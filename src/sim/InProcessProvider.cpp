// SPDX-License-Identifier: Apache-2.0
#include "VirtualController.h"

#include "controller/CaoError.h"

namespace sim
{

cao::ProviderFactory inProcessProvider(std::shared_ptr<VirtualController> controller)
{
    return [controller](const cao::ConnOptions &options) -> std::shared_ptr<cao::Link> {
        // An empty target is how a test makes a connection fail; every other target is this controller.
        if (options.transport == cao::ConnOptions::Transport::None)
            throw cao::CaoError(cao::err::ConnectFailed,
                                QStringLiteral("No controller to connect to: the option text has an empty \"Conn=\"."));
        return controller->connect(options);
    };
}

void registerInProcessProvider(std::shared_ptr<VirtualController> controller)
{
    cao::ProviderRegistry::global().registerProvider(QString::fromLatin1(cao::kProviderProgId),
                                                     inProcessProvider(std::move(controller)));
}

} // namespace sim
