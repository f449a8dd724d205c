// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>

namespace velmora
{

// True when the font database knows the face name itself or one of the substitutes that
// InstallFontSubstitutions mapped it onto; a name it cannot place counts as refused.
bool IsFontFamilyAccepted(const QString &family);

// The families the layout was drawn with for a Windows face name the windows ask for (any one
// of them is right); empty for a face that is not mapped. A face drawn with another family has
// fallen back to one of different metrics, and its texts may not fit their boxes.
QStringList FamiliesDrawnWith(const QString &face);

} // namespace velmora
