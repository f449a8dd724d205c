// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace velmora
{

// The wizard's pictures, drawn from the SVG artwork compiled into the program.
namespace WizArt
{

// A picture of the image list imgWiz by key: "square", "check" or "exclamation" (16 x 16).
// An unknown key gives a null pixmap.
QPixmap imgWiz(const QString &key);

// One of the pendant illustrations ("ConAuthorityTeach", "AddOptionMini", ...) at the given size.
QPixmap picture(const QString &name, const QSize &size);

} // namespace WizArt

} // namespace velmora
