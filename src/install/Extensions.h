// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QtGlobal>

namespace velmora::extension
{

// Extension numbers passed to the controller's "setExtension" [operation, number]. The wizard's
// texts that name extension numbers and the virtual controller use the same values.
constexpr qint16 RemoteAccess = 1001;
constexpr qint16 MultiConnection = 1002;
constexpr qint16 RemoteMulti = 1003;

// "setExtension" operation codes.
constexpr qint16 Set = 1;
constexpr qint16 Clear = 2;

} // namespace velmora::extension
