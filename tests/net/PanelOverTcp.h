// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "app/modMain.h"
#include "controller/Provider.h"
#include "controller/TcpLink.h"
#include "panel/frmVelmora.h"

#include <memory>

namespace nettest
{

// A loaded panel whose engine reaches controllers through the network provider, as the program's.
inline std::unique_ptr<velmora::frmVelmora> loadPanelOverTcp()
{
    velmora::ReleaseCaoEngine(); // the next load builds an engine with this provider
    cao::ProviderRegistry::global().registerProvider(QString::fromLatin1(cao::kProviderProgId), cao::tcpProvider());
    auto form = std::make_unique<velmora::frmVelmora>();
    form->formLoad(false);
    return form;
}

} // namespace nettest
