// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "controller/CaoObjects.h"

#include <QMainWindow>
#include <QStringList>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;

namespace velmora
{

class ReconnectSupervisor;

namespace panel
{
class ClickLabel;
class PanelCommands;
class PanelDescriptions;
class PanelEntryPoints;
class ReadingFreshness;
class ShapeWidget;
class StatusPoll;
} // namespace panel

// The control panel: connection to one controller, its live status, the operator's commands.
// Construct it, then formLoad() runs the window's load (language, engine, history, idle look,
// position) and shows it unless told not to; closing runs formQueryUnload() and formUnload().
class frmVelmora final : public QMainWindow
{
    Q_OBJECT
signals:
    void pollFinished(); // a poll has ended, painted, failed or dropped
public:
    explicit frmVelmora(QWidget *parent = nullptr);
    ~frmVelmora() override;
    Q_DISABLE_COPY_MOVE(frmVelmora)

    // The window's load; bShow false leaves it hidden (tests).
    void formLoad(bool bShow = true);
    // The window is about to close: remembers the history and, unless minimized, the position.
    void formQueryUnload();
    // The window closes: disconnects and releases the engine.
    void formUnload();
    bool isLoaded() const { return m_bLoaded; }

    // Connects to target, asking first when connected to another one (the plant overview opens cells so).
    void OpenTarget(const QString &target);
    void ConnectController();
    void DisconnectController();
    void ResetDisplay();
    void LoadConnHistory();
    void AddConnHistory(const QString &strTarget);
    void SaveConnHistory();

    // Event handlers, public so tests can drive them deterministically.
    void cmdConnect_Click();
    void tmRefresh_Timer();
    void tmLive_Timer();

    // The wizard on one page of its own (7 the pre-check, 8 the transfer), preset with the
    // connection target; the pendant screen viewer. Neither has a result.
    void OpenWizardPage(qint16 iPageIndex);
    // Puts text on the information line; the whole text is also its tool tip, since a long
    // failure text does not fit the narrow line.
    void ShowInfo(const QString &text);
    void ShowPendantScreen();

    // While a connection that failed is being brought back by itself ("Reconnect automatically").
    bool reconnecting() const;
    // While the indicators show the readings of a connection that has ended.
    bool readingsStale() const;
    const panel::ReadingFreshness &freshness() const { return *m_freshness; }

    // True while a status poll waits for the controller's answer.
    bool pollPending() const;
    // Runs action now, or when the poll on its way has ended, after what was asked before it:
    // the operator's commands stay in the order pressed and never meet a poll half done.
    // Without a poll on its way it runs at once.
    void afterPoll(std::function<void()> action);
    // Lets the window run until the poll on its way has ended (at most the connection's Timeout).
    void waitForPoll();

    // The open controller; none while disconnected. The installation sequence and the pendant
    // screen viewer borrow it.
    cao::ControllerPtr caoCtrl;
    // The target caoCtrl was opened with, as the journal names it.
    QString strTarget;
    // Remembered connection targets, most recent first, at most 10, unique without regard to case.
    QStringList colHistory;

    // Controls, named as in the design.
    QWidget *client = nullptr;
    QGroupBox *fraConn = nullptr;
    QComboBox *cboConn = nullptr;
    panel::ShapeWidget *shpConn = nullptr;
    QPushButton *cmdConnect = nullptr;
    panel::ShapeWidget *shpRob = nullptr;
    QLabel *lblLive = nullptr;
    QPushButton *cmdRob = nullptr;
    QGroupBox *fraInfo = nullptr;
    QLabel *lblAuto = nullptr;
    QPushButton *cmdExtMode = nullptr;
    panel::ShapeWidget *shpEMG = nullptr;
    QLabel *lblEMG = nullptr;
    QLabel *lblMotor = nullptr;
    QPushButton *cmdMotor = nullptr;
    QLabel *lblWork = nullptr;
    QLabel *lblTool = nullptr;
    std::array<QLabel *, 6> lblStatic{};
    std::array<QLabel *, 2> lblSpeed{};
    std::array<QLabel *, 2> lblAccel{};
    std::array<QLabel *, 2> lblDecel{};
    std::array<QProgressBar *, 2> pbrSpeed{};
    std::array<QProgressBar *, 2> pbrAccel{};
    std::array<QProgressBar *, 2> pbrDecel{};
    QLabel *lblErrBk = nullptr;
    panel::ClickLabel *picErr = nullptr;
    panel::ClickLabel *lblErr = nullptr;
    QPushButton *cmdConfirm = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdSetup = nullptr;
    panel::ClickLabel *lblInfo = nullptr;
    QTimer *tmRefresh = nullptr;
    QTimer *tmLive = nullptr;
    QMenu *mnuFile = nullptr;
    QMenu *mnuHelp = nullptr;
    std::array<QAction *, 5> mnuFileItem{};
    std::array<QAction *, 1> mnuHelpItem{};
    // "Reconnect automatically", checkable, after the wizard's item; setting AutoReconnect.
    QAction *mnuAutoReconnect = nullptr;
    QAction *mnuJournal = nullptr;  // File menu, Ctrl+J: the journal window
    QAction *mnuOverview = nullptr; // File menu: the plant overview

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    void connectHandlers();
    void restorePosition();
    void keepFrameOnScreen();
    void fitModeCaption();
    void showConnText(const QString &strTarget);
    void pollEnded(const std::optional<cao::CaoError> &failure);
    void runAfterPoll();
    // Opens the controller named by the connection box; the failure, if any (a controller left
    // half-open by a failed registration stays as it is).
    std::optional<cao::CaoError> openController();
    void dropPendingPoll();
    void removeController();
    // The connection ended by a failure: readings stay, greyed; attempts follow when enabled.
    void connectionFailed(const cao::CaoError &failure);
    void reconnectAttempt();
    void reconnectStopped();
    void showReconnectInfo();
    // The operator's controller commands, refused while reconnecting, else after the poll.
    void command(std::function<void()> action);
    void setAutoReconnect(bool bOn);

    std::unique_ptr<panel::StatusPoll> m_poll;
    std::unique_ptr<panel::PanelCommands> m_commands;
    std::unique_ptr<panel::PanelEntryPoints> m_entryPoints;
    panel::PanelDescriptions *m_descriptions = nullptr; // a child object of the window
    std::unique_ptr<panel::ReadingFreshness> m_freshness;
    ReconnectSupervisor *m_reconnect = nullptr; // a child object of the window
    QString m_strTarget;                        // of the last connection opened
    QString m_strRefusal;                       // shown under the reconnect line once a command is refused
    qint64 m_pollStartMs = 0;
    quint64 m_infoTick = 0; // the clock's timer that counts the reconnect line down
    std::deque<std::function<void()>> m_afterPoll;
    bool m_runningAfterPoll = false;
    bool m_bLoaded = false;
    bool m_bUnloaded = false;
    // The stored position was off every screen: checked again once the frame is known.
    bool m_bFrameCheck = false;
};

} // namespace velmora
