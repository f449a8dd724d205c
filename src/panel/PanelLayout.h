// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QHash>
#include <QList>
#include <QString>

class QWidget;

namespace velmora::panel
{

// What kind of control a layout entry makes.
enum class ControlKind {
    Frame,      // QGroupBox without a title
    Combo,      // editable QComboBox
    Rectangle,  // ShapeWidget, filled rectangle
    Circle,     // ShapeWidget, filled circle
    Button,     // QPushButton
    Label,      // transparent QLabel
    BoxLabel,   // bordered QLabel filled with its back colour
    ClickLabel, // transparent ClickLabel
    Picture,    // ClickLabel holding the error icon
    Bar,        // QProgressBar 0..100 without text
};

// One control of the panel's design: place and size in twips inside its container, design text
// ("#id" is resolved when the window is localized), alignment, font and colours.
struct ControlDef {
    const char *name; // object name; elements of a control array carry their index ("lblSpeed0")
    ControlKind kind;
    const char *container; // "" for the window's client area
    int left, top, width, height;
    const char *text = "";
    int align = 0;                    // Qt::Alignment bits; 0 leaves the kind's default
    const char *fontFamily = nullptr; // null: the window's font
    double fontPoints = 0;
    bool bold = false;
    qint64 backColor = -1; // 0x00BBGGRR, -1 for the default
    qint64 foreColor = -1;
};

// The design of the control panel's client area.
const QList<ControlDef> &panelControls();
// Client area in twips.
constexpr int kClientWidthTwips = 1755;
constexpr int kClientHeightTwips = 7290;

// Creates every control of the design inside client, placed with TwipsRect; returns them by name.
QHash<QString, QWidget *> buildControls(QWidget *client, const QList<ControlDef> &controls);

} // namespace velmora::panel
