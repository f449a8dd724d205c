// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

namespace velmora
{

// A caption as drawn: "&&" stands for one "&", a single "&" only marks the access key.
QString TextWithoutMnemonic(QString text);

// One line for every visible control under root whose text does not fit its box, naming the
// control (window/parents/name), the text, and the width or height it needs and has. Labels,
// buttons, check and option buttons, frame titles and the items of drop-down lists are measured
// as their style draws them; a button that draws its caption smaller to fit tells the size it
// draws with in its "captionPointSize" property.
QStringList ClippedTexts(const QWidget &root, const QString &windowName);

// One line for every mapped face name that a visible control under root asks for but is drawn
// with a family other than those the layout was drawn with (a font package is missing). A face
// already in reported is not named again; each face named is added to it.
QStringList FallenBackFaces(const QWidget &root, const QString &windowName, QSet<QString> *reported = nullptr);

} // namespace velmora
