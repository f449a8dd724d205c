// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "cDIBSection.h"
#include "controller/CaoObjects.h"

#include <QDialog>
#include <memory>

namespace velmora
{

class PictureBox;

// Shows a capture of the teach pendant's screen, fetched from the controller each time the
// window becomes active. Opened modally by the control panel with its open controller.
class frmScreen final : public QDialog
{
    Q_OBJECT

public:
    frmScreen(const cao::ControllerPtr &controller, QWidget *owner);
    ~frmScreen() override;

    // Fetches one capture and paints it; any failure is silent and leaves the picture as it was.
    void fetchCapture();

    PictureBox *picScreen() const { return m_picScreen; }

    // The connection target the journal names for each capture.
    QString strTarget;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void Form_Load();
    void paintBuffer();
    void centreOnOwner();

    // Borrowed from the panel; looked up again for every fetch.
    std::weak_ptr<cao::CaoController> m_caoCtrl;
    PictureBox *m_picScreen = nullptr;
    cDIBSection m_dib;
    bool m_bLoaded = false;
};

} // namespace velmora
