// SPDX-License-Identifier: Apache-2.0
#include "PanelLayout.h"

#include "ClickLabel.h"
#include "PanelButton.h"
#include "PanelDisplay.h"
#include "ShapeWidget.h"
#include "app/modMain.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

namespace velmora::panel
{

namespace
{

using K = ControlKind;
constexpr int kCentre = (Qt::AlignHCenter | Qt::AlignTop).toInt();
constexpr int kRight = (Qt::AlignRight | Qt::AlignTop).toInt();
constexpr int kRightMargin = 3; // pixels

// Listed in stacking order within each container, bottom first. Labels and lamps are painted
// on their container's surface, so every other control stays above them whatever its place in
// the list (buildControls raises those): the bars sit inside the value labels, the captions
// over them, the mode button inside the mode lamp.
// Fields: name, kind, container, left, top, width, height (twips), design text, alignment,
// font face, points, bold, back colour, fore colour.
const QList<ControlDef> kControls = {
    {"fraConn", K::Frame, "", 30, 0, 1695, 1125},
    {"fraInfo", K::Frame, "", 30, 1140, 1695, 5325},
    {"lblInfo", K::ClickLabel, "", 30, 6510, 1695, 735},

    {"shpConn", K::Rectangle, "fraConn", 60, 530, 345, 255, "", 0, nullptr, 0, false, colour::Gray},
    {"shpRob", K::Rectangle, "fraConn", 60, 810, 345, 255, "", 0, nullptr, 0, false, colour::Gray},
    {"lblLive", K::Label, "fraConn", 140, 700, 315, 435, "x", 0, "Arial", 18, true, -1, colour::DarkGreen},
    {"cboConn", K::Combo, "fraConn", 90, 180, 1575, 300},
    {"cmdConnect", K::Button, "fraConn", 420, 530, 1215, 255, "&Connect#1016"},
    {"cmdRob", K::Button, "fraConn", 420, 810, 1215, 255, "&Run#1015"},

    {"lblAuto", K::BoxLabel, "fraInfo", 60, 150, 1005, 495, "", kCentre},
    {"shpEMG", K::Circle, "fraInfo", 1080, 240, 645, 555, "", 0, nullptr, 0, false, colour::Red},
    // Narrower than the lamp's box and centred on the circle, so that the caption stays inside the
    // frame and breaks into two short lines ("EMG" / "STOP", "非常" / "停止").
    {"lblEMG", K::Label, "fraInfo", 1170, 390, 450, 435, "EMG STOP#1014", kCentre},
    {"lblMotor", K::BoxLabel, "fraInfo", 60, 660, 345, 255, "", kCentre},
    {"lblWork", K::BoxLabel, "fraInfo", 30, 930, 1635, 255, "WORK 0#1006", kCentre, "Arial", 9.75, true},
    {"lblTool", K::BoxLabel, "fraInfo", 30, 1170, 1635, 255, "TOOL 0#1007", kCentre, "Arial", 9.75, true},
    {"lblSpeed0", K::BoxLabel, "fraInfo", 30, 1500, 1635, 435, "100%", kRight},
    {"lblAccel0", K::BoxLabel, "fraInfo", 30, 1920, 1635, 435, "100%", kRight},
    {"lblDecel0", K::BoxLabel, "fraInfo", 30, 2340, 1635, 435, "100%", kRight},
    {"lblSpeed1", K::BoxLabel, "fraInfo", 30, 2850, 1635, 435, "100%", kRight},
    {"lblAccel1", K::BoxLabel, "fraInfo", 30, 3270, 1635, 435, "100%", kRight},
    {"lblDecel1", K::BoxLabel, "fraInfo", 30, 3690, 1635, 435, "100%", kRight},
    {"lblStatic0", K::Label, "fraInfo", 90, 1530, 1095, 180, "SPEED#1013"},
    {"lblStatic1", K::Label, "fraInfo", 90, 1950, 1095, 180, "ACCEL#1012"},
    {"lblStatic2", K::Label, "fraInfo", 90, 2370, 1095, 180, "DECEL#1011"},
    {"lblStatic3", K::Label, "fraInfo", 90, 2880, 1095, 180, "EXT-SPEED#1010"},
    {"lblStatic4", K::Label, "fraInfo", 90, 3300, 1095, 180, "EXT-ACCEL#1009"},
    {"lblStatic5", K::Label, "fraInfo", 90, 3720, 1095, 180, "EXT-DECEL#1008"},
    {"lblErrBk", K::BoxLabel, "fraInfo", 30, 4170, 1635, 555, "", 0, nullptr, 0, false, colour::White},
    {"lblErr", K::ClickLabel, "fraInfo", 570, 4170, 1065, 555, "ERROR FFFF #1005", kRight, "Arial", 11.25, true},
    {"cmdExtMode", K::Button, "fraInfo", 90, 360, 945, 255, "&Ext#1001", 0, "Arial", 9},
    {"cmdMotor", K::Button, "fraInfo", 420, 660, 645, 255, "&Motor#1004", 0, "Arial", 9},
    {"pbrSpeed0", K::Bar, "fraInfo", 90, 1710, 1545, 165},
    {"pbrAccel0", K::Bar, "fraInfo", 90, 2130, 1545, 165},
    {"pbrDecel0", K::Bar, "fraInfo", 90, 2550, 1545, 165},
    {"pbrSpeed1", K::Bar, "fraInfo", 90, 3060, 1545, 165},
    {"pbrAccel1", K::Bar, "fraInfo", 90, 3480, 1545, 165},
    {"pbrDecel1", K::Bar, "fraInfo", 90, 3900, 1545, 165},
    {"picErr", K::Picture, "fraInfo", 30, 4170, 525, 555},
    {"cmdConfirm", K::Button, "fraInfo", 30, 4770, 825, 270, "Con&firm#1056", 0, "Arial", 9},
    {"cmdOK", K::Button, "fraInfo", 840, 4770, 825, 270, "C&lear#1003", 0, "Arial", 9},
    {"cmdSetup", K::Button, "fraInfo", 30, 5040, 825, 270, "&Setup#1002", 0, "Arial", 9},
};

// The connection box's text field. An Alt+letter combination that no control claims reaches it
// as a key with text; it is an attempted shortcut, never input, so it must not type its letter
// into the target. AltGr arrives as Ctrl+Alt (or without Alt) and still types.
class TargetLineEdit final : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const Qt::KeyboardModifiers mods = event->modifiers();
        if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) && !event->text().isEmpty()) {
            event->ignore();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

bool isWindowed(ControlKind kind)
{
    switch (kind) {
    case K::Frame:
    case K::Combo:
    case K::Button:
    case K::Picture:
    case K::Bar:
        return true;
    default:
        return false;
    }
}

QLabel *makeLabel(ControlKind kind, QWidget *parent)
{
    QLabel *label = (kind == K::ClickLabel || kind == K::Picture) ? new ClickLabel(parent) : new QLabel(parent);
    // Texts from the controller are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (kind == K::BoxLabel) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
        label->setMargin(1);
        label->setAutoFillBackground(true);
    }
    return label;
}

QWidget *makeControl(const ControlDef &def, QWidget *parent)
{
    const QString text = QString::fromUtf8(def.text);
    switch (def.kind) {
    case K::Frame: {
        auto *frame = new QGroupBox(parent);
        frame->setTitle(text);
        return frame;
    }
    case K::Combo: {
        auto *combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->setLineEdit(new TargetLineEdit(combo));
        // No completion: the target used is exactly the text typed or picked, never a longer or
        // differently cased history entry that starts with it.
        combo->setCompleter(nullptr);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setMaxCount(64);
        return combo;
    }
    case K::Rectangle:
    case K::Circle: {
        auto *shape =
            new ShapeWidget(def.kind == K::Circle ? ShapeWidget::Shape::Circle : ShapeWidget::Shape::Rectangle, parent);
        if (def.kind == K::Circle)
            shape->setBorderWidth(2);
        if (def.backColor >= 0)
            shape->setFillColor(quint32(def.backColor));
        return shape;
    }
    case K::Button: {
        auto *button = new PanelButton(text, parent);
        button->setAutoDefault(false);
        return button;
    }
    case K::Label:
    case K::BoxLabel:
    case K::ClickLabel: {
        QLabel *label = makeLabel(def.kind, parent);
        label->setText(text);
        return label;
    }
    case K::Picture: {
        QLabel *picture = makeLabel(def.kind, parent);
        const int side = 32;
        picture->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(side, side));
        picture->setAlignment(Qt::AlignCenter);
        picture->hide();
        return picture;
    }
    case K::Bar: {
        auto *bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    }
    return nullptr;
}

void applyLook(QWidget *w, const ControlDef &def)
{
    if (def.align != 0) {
        if (auto *label = qobject_cast<QLabel *>(w))
            label->setAlignment(Qt::Alignment::fromInt(def.align));
    }
    if (def.fontFamily) {
        QFont f = w->font();
        f.setFamily(QString::fromUtf8(def.fontFamily));
        f.setPointSizeF(def.fontPoints);
        f.setBold(def.bold);
        w->setFont(f);
    }
    if (def.backColor >= 0 && !qobject_cast<ShapeWidget *>(w))
        setBackColor(w, quint32(def.backColor));
    if (def.foreColor >= 0)
        setForeColor(w, quint32(def.foreColor));
    // The error caption keeps off the right edge of the red box it stands in ("ERROR 1A").
    if (def.kind == K::ClickLabel && (def.align & Qt::AlignRight))
        w->setContentsMargins(0, 0, kRightMargin, 0);
}

} // namespace

const QList<ControlDef> &panelControls()
{
    return kControls;
}

QHash<QString, QWidget *> buildControls(QWidget *client, const QList<ControlDef> &controls)
{
    QHash<QString, QWidget *> made;
    for (const ControlDef &def : controls) {
        const QString container = QString::fromUtf8(def.container);
        QWidget *parent = container.isEmpty() ? client : made.value(container);
        Q_ASSERT_X(parent, "buildControls", def.name);
        QWidget *w = makeControl(def, parent);
        w->setObjectName(QString::fromUtf8(def.name));
        w->setGeometry(TwipsRect(def.left, def.top, def.width, def.height));
        applyLook(w, def);
        made.insert(w->objectName(), w);
    }
    for (const ControlDef &def : controls) {
        if (isWindowed(def.kind))
            made.value(QString::fromUtf8(def.name))->raise();
    }
    return made;
}

} // namespace velmora::panel
