// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QtGlobal>

namespace velmora
{

struct WizControls;

// The pendant-dependent texts and pictures of pages 2 to 5 (pendant 0 teach, 1 mini; any
// other value shows neither).
namespace PendantPages
{

// Hides both pendant texts of the page, then shows the teach text at its place or moves the
// mini text onto the teach text's place and shows it.
void PlacePendantText(const WizControls &c, int page, qint32 lPendantType);

// Enter steps of pages 3, 4 and 5: the pendant text, then the pictures.
void InitPermissionPage(const WizControls &c, qint32 lPendantType);
void InitOptionPage(const WizControls &c, qint32 lPendantType);
void InitRunAuthorityPage(const WizControls &c, qint32 lPendantType);

} // namespace PendantPages

} // namespace velmora
