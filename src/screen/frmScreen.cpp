// SPDX-License-Identifier: Apache-2.0
#include "frmScreen.h"

#include "PictureBox.h"
#include "app/PlatformServices.h"
#include "app/modMain.h"
#include "controller/CaoError.h"
#include "journal/JournalRecord.h"
#include "ui/WindowPlacement.h"

#include <QEvent>
#include <QPainter>
#include <QShowEvent>

namespace velmora
{

namespace
{

// Geometry in twips.
constexpr qint32 kFormWidth = 9630;
constexpr qint32 kFormHeight = 7230;
constexpr qint32 kPictureWidth = 9660;
constexpr qint32 kPictureHeight = 7260;

constexpr qint32 kScreenWidth = 640;
constexpr qint32 kScreenHeight = 480;

// The pendant needs a moment to write the capture: ask this often, pausing between answers.
constexpr int kReadyAsks = 101;
constexpr int kReadyPauseMs = 20;

} // namespace

frmScreen::frmScreen(const cao::ControllerPtr &controller, QWidget *owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_caoCtrl(controller)
{
    setObjectName(QStringLiteral("frmScreen"));
    setWindowTitle(QStringLiteral("TP"));
    setFixedSize(TwipsToPixels(kFormWidth, false), TwipsToPixels(kFormHeight, true));

    m_picScreen = new PictureBox(this, Qt::white);
    m_picScreen->setObjectName(QStringLiteral("picScreen"));
    m_picScreen->setGeometry(TwipsRect(0, 0, kPictureWidth, kPictureHeight));

    Form_Load();
}

frmScreen::~frmScreen() = default;

void frmScreen::Form_Load()
{
    m_dib.Create(kScreenWidth, kScreenHeight);
    // grey noise until the first capture arrives
    m_dib.RandomiseBits(true);
    paintBuffer();
    m_bLoaded = true;
}

void frmScreen::paintBuffer()
{
    {
        QPainter painter(&m_picScreen->image());
        m_dib.PaintPicture(painter, 0, 0, -1, -1, 0, 0, cDIBSection::RasterOp::SrcCopy);
    }
    m_picScreen->Refresh();
}

void frmScreen::fetchCapture()
{
    const cao::ControllerPtr ctrl = m_caoCtrl.lock();
    if (!ctrl)
        return;
    try {
        ctrl->execute(QStringLiteral("DoSignal"), cao::Variant::int16Array({5, 0}));
        for (int ask = 0; ask < kReadyAsks; ++ask) {
            if (ctrl->execute(QStringLiteral("DoSignal"), cao::Variant::int16Array({5, 1})).toDouble() == 0)
                break;
            // a plain sleep: window events wait until the capture is read
            services().sleeper->sleep(kReadyPauseMs);
        }
        // entries a failed fetch left behind go first
        ctrl->files().clear();
        const cao::FilePtr folder = ctrl->addFile(QStringLiteral("/dram"));
        const cao::FilePtr raw = folder ? folder->addFile(QStringLiteral("S.RAW")) : nullptr;
        if (raw) {
            m_dib.CopyRaw16(raw->value().toBytes());
            paintBuffer();
            ctrl->files().clear();
        }
        journal::command(journal::Kind::Capture, strTarget);
    } catch (const cao::CaoError &e) {
        // the picture keeps what it showed; the next activation tries again
        journal::command(journal::Kind::Capture, strTarget, e.text());
    }
}

bool frmScreen::event(QEvent *event)
{
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::WindowActivate)
        fetchCapture();
    return handled;
}

void frmScreen::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        // closed and shown again: start afresh, as a newly opened viewer does
        if (!m_bLoaded)
            Form_Load();
        centreOnOwner();
    }
    QDialog::showEvent(event);
}

void frmScreen::done(int result)
{
    QDialog::done(result);
    m_bLoaded = false;
}

void frmScreen::centreOnOwner()
{
    placeOnOwnersScreen(this, parentWidget());
}

} // namespace velmora
