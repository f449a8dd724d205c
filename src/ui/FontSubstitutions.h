// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

namespace velmora
{

// True when the font database knows the face name itself or one of the substitutes that
// InstallFontSubstitutions mapped it onto; a name it cannot place counts as refused.
bool IsFontFamilyAccepted(const QString &family);

} // namespace velmora
