// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QMap>
#include <QRect>
#include <array>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;

namespace velmora
{

class ProgressGrid;
class WizTabStrip;
class uctIPAddressCtrl;

// The controls of the setup wizard window as its layout creates them, with the layout's
// places and sizes (twips). Texts carry their design values ("...#id") until the window is
// localized.
struct WizControls {
    static constexpr int kPages = 10;
    static constexpr int kResultRows = 6;

    // Layout constants in twips.
    static constexpr int kHeaderWidth = 1515;
    static constexpr int kHeaderHeight = 625;
    static constexpr int kHeaderTop = 30;
    static constexpr int kHeaderPitch = 660;
    static constexpr int kPageWidth = 8025;
    static constexpr int kPageHeight = 7395;
    static constexpr int kTabStripWidth = 9585;
    static constexpr int kFooterTop = 6450;
    static constexpr int kFooterWidth = 7995;

    QWidget *form = nullptr; // holds every control; the window's client area
    WizTabStrip *tabWiz = nullptr;

    std::array<QFrame *, kPages> fraWizHeader{};
    std::array<QLabel *, kPages> lblWizHeaderNo{};
    std::array<QLabel *, kPages> lblWizHeaderText{};
    QFrame *fraHeaderBlank = nullptr;

    std::array<QFrame *, kPages> fraWizPage{};
    std::array<QLabel *, kPages> lblPageNo{};
    std::array<QLabel *, kPages> lblPageTitle{};
    std::array<QFrame *, kPages> linePageMain{};
    std::array<QWidget *, kPages> shpBullet{}; // the small ellipse before the lead paragraph

    // Body texts by index; page 2 uses 5 (lead), 6 (teach pendant) and 23 (mini pendant).
    QMap<int, QLabel *> lblAttention;

    std::array<QRadioButton *, 2> optSelectPendant{};
    std::array<QRadioButton *, 2> optDevice{};
    std::array<QFrame *, 2> fraConType{};
    uctIPAddressCtrl *uctIPAddress1 = nullptr;
    QComboBox *cmbPort1 = nullptr;
    QComboBox *cmbBaudRate1 = nullptr;
    QComboBox *cmbParity1 = nullptr;
    QComboBox *cmbDataLength1 = nullptr;
    QComboBox *cmbStopbit1 = nullptr;

    std::array<QLabel *, 2> imgConAuthority{};
    std::array<QLabel *, 2> imgAddOption{};
    std::array<QLabel *, 3> imgRunAuthority{};

    std::array<QLabel *, kResultRows> imgCheck{};
    std::array<QLabel *, kResultRows> lblCheck{};
    std::array<QLabel *, kResultRows> lblResult{};

    ProgressGrid *grdProgress = nullptr;
    QLabel *lblInfo = nullptr;

    QFrame *picFooter = nullptr;
    std::array<QPushButton *, 6> cmdBtn{};

    // The teach and mini pendant texts of pages 2 to 5 (null for other pages).
    QLabel *teachText(int page) const;
    QLabel *miniText(int page) const;

    // Creates every control inside a new form widget of the given parent.
    static WizControls build(QWidget *parent);
};

// Places a widget at a rectangle given in twips.
void PlaceTwips(QWidget *w, int left, int top, int width, int height);
// A widget's place in twips (at the pinned or screen resolution).
QRect TwipsGeometry(const QWidget *w);

} // namespace velmora
