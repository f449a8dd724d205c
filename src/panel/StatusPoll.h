#pragma once

#include <QtGlobal>

class QLabel;
class QProgressBar;

namespace cao
{
class CaoController;
}

namespace velmora
{

class frmVelmora;

namespace panel
{

// One status poll of the control panel: reads every value from the panel's open controller and
// repaints what changed, using the caches the controls carry in their tags. Registers the
// "Tandrel" task as soon as the controller lists its program.
class StatusPoll final
{
public:
    explicit StatusPoll(frmVelmora &form);
    Q_DISABLE_COPY_MOVE(StatusPoll)

    // Reads and shows everything; throws cao::CaoError on the first failure. The caller owns the
    // timer and the failure's report.
    void run();

private:
    void showMode(qint32 mode);
    void showError(qint32 code);
    void showNumber(QLabel *label, qint32 value, qint32 textId);
    void showPercent(QLabel *label, QProgressBar *bar, qint32 value);
    void showSlaveProgram(cao::CaoController &ctrl);
    void setLamp(quint32 colour, bool blinking, qint32 captionId);

    frmVelmora &m_form;
};

} // namespace panel
} // namespace velmora
