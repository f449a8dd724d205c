// SPDX-License-Identifier: Apache-2.0
#include "PendantPages.h"

#include "WizControls.h"

#include <QLabel>

namespace velmora
{

namespace PendantPages
{

namespace
{

// Pages 3 and 4: both pictures go to (left of picture 0, top of picture 1); one of them is shown.
template <typename Pictures> void showOneOfTwo(const Pictures &pictures, qint32 lPendantType)
{
    pictures[0]->hide();
    pictures[1]->hide();
    // Both pictures go to one spot, using picture 0's left and picture 1's top, so whichever one
    // is shown appears at the same place.
    const QPoint place(pictures[0]->x(), pictures[1]->y());
    pictures[0]->move(place);
    pictures[1]->move(place);
    // A pendant type other than 0 or 1 leaves both pictures hidden.
    if (lPendantType == 0)
        pictures[0]->show();
    else if (lPendantType == 1)
        pictures[1]->show();
}

} // namespace

void PlacePendantText(const WizControls &c, int page, qint32 lPendantType)
{
    QLabel *teach = c.teachText(page);
    QLabel *mini = c.miniText(page);
    // A page without both labels is left exactly as it was.
    if (!teach || !mini)
        return;
    teach->hide();
    mini->hide();
    if (lPendantType == 0) {
        teach->show();
    } else if (lPendantType == 1) {
        // The mini text takes the teach text's position, so both pendants' texts appear at the
        // same spot.
        mini->move(teach->pos());
        mini->show();
    }
}

void InitPermissionPage(const WizControls &c, qint32 lPendantType)
{
    PlacePendantText(c, 3, lPendantType);
    showOneOfTwo(c.imgConAuthority, lPendantType);
}

void InitOptionPage(const WizControls &c, qint32 lPendantType)
{
    PlacePendantText(c, 4, lPendantType);
    showOneOfTwo(c.imgAddOption, lPendantType);
}

void InitRunAuthorityPage(const WizControls &c, qint32 lPendantType)
{
    PlacePendantText(c, 5, lPendantType);
    const auto &pictures = c.imgRunAuthority;
    // Every picture of the page is hidden first, and only the ones for the current pendant are
    // shown again.
    for (QLabel *p : pictures)
        p->hide();
    if (lPendantType == 0) {
        pictures[0]->show();
    } else if (lPendantType == 1) {
        // For the mini pendant, picture 1 sits at picture 0's place and picture 2 directly to its
        // right. For example, with picture 0 at (10, 20) and picture 1 100 wide, picture 2 goes to
        // (110, 20).
        pictures[1]->move(pictures[0]->pos());
        pictures[2]->move(pictures[1]->x() + pictures[1]->width(), pictures[0]->y());
        pictures[1]->show();
        pictures[2]->show();
    }
}

} // namespace PendantPages

} // namespace velmora
