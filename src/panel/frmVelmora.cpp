// SPDX-License-Identifier: Apache-2.0
#include "frmVelmora.h"

#include "ClickLabel.h"
#include "CompactMenuBarStyle.h"
#include "FormPosition.h"
#include "PanelCommands.h"
#include "PanelDescriptions.h"
#include "PanelDisplay.h"
#include "PanelEntryPoints.h"
#include "PanelLayout.h"
#include "ReadingFreshness.h"
#include "ShapeWidget.h"
#include "StatusPoll.h"
#include "app/PlatformServices.h"
#include "app/ReconnectSupervisor.h"
#include "app/Settings.h"
#include "app/modMain.h"
#include "controller/CaoError.h"
#include "journal/JournalRecord.h"
#include "journal/JournalWindow.h"
#include "panel/PlantOverview.h"
#include "status/StatusReading.h"
#include "ui/modLocale.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace velmora
{

using namespace panel;

namespace
{

constexpr int kMaxHistory = 10;
const QString kDefaultTarget = QStringLiteral("eth:192.168.0.1");
const QString kAutoReconnectKey = QStringLiteral("AutoReconnect");
// Pixels kept between the mode caption's lowest glyph and the Ext button's raised edge.
constexpr int kModeCaptionClearance = 3;

template <typename T> T *control(const QHash<QString, QWidget *> &made, const QString &name)
{
    T *w = qobject_cast<T *>(made.value(name));
    Q_ASSERT_X(w, "frmVelmora", qPrintable(name));
    return w;
}

QList<QRect> screenAreas()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    return areas;
}

QString historyKey(int index)
{
    return QStringLiteral("ConnHistory") + QString::number(index);
}

QString settingsProblemText(const SettingsProblem &problem)
{
    switch (problem.kind) {
    case SettingsProblem::Kind::Unreadable:
        return LFormat(6100, QDir::toNativeSeparators(problem.path));
    case SettingsProblem::Kind::NotIniText:
        return LFormat(6101, QDir::toNativeSeparators(problem.path));
    case SettingsProblem::Kind::NotWritable:
        break;
    }
    return LFormat(6102, QDir::toNativeSeparators(problem.path));
}

} // namespace

frmVelmora::frmVelmora(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmVelmora"));
    // Fixed single border: a title bar with a close box, no minimize or maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Velmora#1000"));
    QFont designFont(QStringLiteral("Tahoma"));
    designFont.setPointSizeF(8);
    setFont(designFont);

    buildWindow();
    buildMenus();

    tmRefresh = new QTimer(this);
    tmRefresh->setObjectName(QStringLiteral("tmRefresh"));
    tmRefresh->setInterval(200);
    // Each poll starts the timer again when it has finished, so polls never overlap.
    tmRefresh->setSingleShot(true);
    tmLive = new QTimer(this);
    tmLive->setObjectName(QStringLiteral("tmLive"));
    tmLive->setInterval(500);

    // The window takes exactly the size of its menu bar and client area, whatever the fonts.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    m_poll = std::make_unique<StatusPoll>(*this);
    m_commands = std::make_unique<PanelCommands>(*this);
    m_entryPoints = std::make_unique<PanelEntryPoints>(*this);
    m_descriptions = new PanelDescriptions(*this);
    m_freshness = std::make_unique<ReadingFreshness>(*this, [this] { m_descriptions->refresh(); });
    m_reconnect = new ReconnectSupervisor([this] { reconnectAttempt(); }, this);
    connectHandlers();
}

frmVelmora::~frmVelmora()
{
    tmRefresh->stop();
    tmLive->stop();
}

void frmVelmora::buildWindow()
{
    client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(TwipsToPixels(kClientWidthTwips, false), TwipsToPixels(kClientHeightTwips, true));
    setCentralWidget(client);

    const QHash<QString, QWidget *> made = buildControls(client, panelControls());
    fraConn = control<QGroupBox>(made, QStringLiteral("fraConn"));
    cboConn = control<QComboBox>(made, QStringLiteral("cboConn"));
    shpConn = control<ShapeWidget>(made, QStringLiteral("shpConn"));
    cmdConnect = control<QPushButton>(made, QStringLiteral("cmdConnect"));
    shpRob = control<ShapeWidget>(made, QStringLiteral("shpRob"));
    lblLive = control<QLabel>(made, QStringLiteral("lblLive"));
    cmdRob = control<QPushButton>(made, QStringLiteral("cmdRob"));
    fraInfo = control<QGroupBox>(made, QStringLiteral("fraInfo"));
    lblAuto = control<QLabel>(made, QStringLiteral("lblAuto"));
    cmdExtMode = control<QPushButton>(made, QStringLiteral("cmdExtMode"));
    shpEMG = control<ShapeWidget>(made, QStringLiteral("shpEMG"));
    lblEMG = control<QLabel>(made, QStringLiteral("lblEMG"));
    lblMotor = control<QLabel>(made, QStringLiteral("lblMotor"));
    cmdMotor = control<QPushButton>(made, QStringLiteral("cmdMotor"));
    lblWork = control<QLabel>(made, QStringLiteral("lblWork"));
    lblTool = control<QLabel>(made, QStringLiteral("lblTool"));
    for (int i = 0; i < int(lblStatic.size()); ++i)
        lblStatic[i] = control<QLabel>(made, QStringLiteral("lblStatic%1").arg(i));
    for (int i = 0; i < 2; ++i) {
        lblSpeed[i] = control<QLabel>(made, QStringLiteral("lblSpeed%1").arg(i));
        lblAccel[i] = control<QLabel>(made, QStringLiteral("lblAccel%1").arg(i));
        lblDecel[i] = control<QLabel>(made, QStringLiteral("lblDecel%1").arg(i));
        pbrSpeed[i] = control<QProgressBar>(made, QStringLiteral("pbrSpeed%1").arg(i));
        pbrAccel[i] = control<QProgressBar>(made, QStringLiteral("pbrAccel%1").arg(i));
        pbrDecel[i] = control<QProgressBar>(made, QStringLiteral("pbrDecel%1").arg(i));
    }
    lblErrBk = control<QLabel>(made, QStringLiteral("lblErrBk"));
    picErr = control<ClickLabel>(made, QStringLiteral("picErr"));
    lblErr = control<ClickLabel>(made, QStringLiteral("lblErr"));
    cmdConfirm = control<QPushButton>(made, QStringLiteral("cmdConfirm"));
    cmdOK = control<QPushButton>(made, QStringLiteral("cmdOK"));
    cmdSetup = control<QPushButton>(made, QStringLiteral("cmdSetup"));
    lblInfo = control<ClickLabel>(made, QStringLiteral("lblInfo"));
    lblInfo->setWrapAnywhere(true);
}

void frmVelmora::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("mnuBar"));
    auto *barStyle = new CompactMenuBarStyle;
    barStyle->setParent(bar);
    bar->setStyle(barStyle);
    mnuFile = bar->addMenu(QStringLiteral("&File#1017"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFileItem[0] = mnuFile->addAction(QStringLiteral("&New#1018"));
    mnuFileItem[1] = mnuFile->addSeparator();
    mnuFileItem[2] = mnuFile->addAction(QStringLiteral("Tandrel Setup &Wizard...#1052"));
    mnuAutoReconnect = mnuFile->addAction(QStringLiteral("Reconnect &automatically#6150"));
    mnuAutoReconnect->setObjectName(QStringLiteral("mnuAutoReconnect"));
    mnuAutoReconnect->setCheckable(true);
    mnuJournal = mnuFile->addAction(QStringLiteral("&Journal...#6000"));
    mnuJournal->setObjectName(QStringLiteral("mnuJournal"));
    mnuJournal->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    mnuOverview = mnuFile->addAction(QStringLiteral("&Plant overview...#6200"));
    mnuOverview->setObjectName(QStringLiteral("mnuOverview"));
    mnuFileItem[3] = mnuFile->addSeparator();
    mnuFileItem[4] = mnuFile->addAction(QStringLiteral("E&xit#1019"));
    mnuHelp = bar->addMenu(QStringLiteral("&Help#1020"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelpItem[0] = mnuHelp->addAction(QStringLiteral("&Version...#1021"));
    for (int i = 0; i < int(mnuFileItem.size()); ++i)
        mnuFileItem[i]->setObjectName(QStringLiteral("mnuFileItem%1").arg(i));
    mnuHelpItem[0]->setObjectName(QStringLiteral("mnuHelpItem0"));
}

void frmVelmora::connectHandlers()
{
    connect(tmRefresh, &QTimer::timeout, this, &frmVelmora::tmRefresh_Timer);
    connect(tmLive, &QTimer::timeout, this, &frmVelmora::tmLive_Timer);
    connect(cmdConnect, &QPushButton::clicked, this, &frmVelmora::cmdConnect_Click);

    // The controller's commands wait for a poll on its way, so that each meets the connection
    // between two exchanges and they keep the order in which they were pressed.
    PanelCommands *commands = m_commands.get();
    connect(cmdMotor, &QPushButton::clicked, this, [this, commands] { command([commands] { commands->Motor(); }); });
    connect(cmdExtMode, &QPushButton::clicked, this,
            [this, commands] { command([commands] { commands->ExtMode(); }); });
    connect(cmdOK, &QPushButton::clicked, this, [this, commands] { command([commands] { commands->ClearError(); }); });
    connect(cmdRob, &QPushButton::clicked, this, [this, commands] { command([commands] { commands->RunOrHalt(); }); });
    connect(mnuFileItem[0], &QAction::triggered, this, [commands] { commands->NewInstance(); });
    connect(mnuFileItem[4], &QAction::triggered, this, [this] { afterPoll([this] { close(); }); });
    connect(mnuHelpItem[0], &QAction::triggered, this, [commands] { commands->ShowVersion(); });
    connect(mnuJournal, &QAction::triggered, this,
            [this] { journal::JournalWindow::showFor(this, journal::journalPath()); });
    connect(mnuOverview, &QAction::triggered, this,
            [this] { panel::PlantOverview::showFor(this, [this](const QString &target) { OpenTarget(target); }); });

    PanelEntryPoints *entry = m_entryPoints.get();
    connect(mnuFileItem[2], &QAction::triggered, this, [entry] { entry->WizardFromMenu(); });
    connect(cmdConfirm, &QPushButton::clicked, this, [this] { OpenWizardPage(7); });
    connect(cmdSetup, &QPushButton::clicked, this, [this] { OpenWizardPage(8); });
    connect(picErr, &ClickLabel::clicked, this, &frmVelmora::ShowPendantScreen);
    connect(lblErr, &ClickLabel::clicked, this, [entry] { entry->ErrorTextClicked(); });
    connect(lblInfo, &ClickLabel::clicked, this, [entry] { entry->InfoLineClicked(); });

    connect(mnuAutoReconnect, &QAction::toggled, this, &frmVelmora::setAutoReconnect);
    connect(m_reconnect, &ReconnectSupervisor::waiting, this, &frmVelmora::showReconnectInfo);
    connect(m_reconnect, &ReconnectSupervisor::stopped, this, &frmVelmora::reconnectStopped);
    // Another target, typed or picked, ends the attempts to reach the old one; the box also
    // reports its own text again when it loses the focus, which changes nothing.
    const auto otherTarget = [this] {
        if (m_reconnect->active() && cboConn->currentText().compare(m_strTarget, Qt::CaseInsensitive) != 0)
            m_reconnect->stop();
    };
    connect(cboConn->lineEdit(), &QLineEdit::textEdited, this, otherTarget);
    connect(cboConn, &QComboBox::textActivated, this, otherTarget);
}

void frmVelmora::formLoad(bool bShow)
{
    LoadLanguage(0, QString());
    LocalizeForm(this, QVariant(QString()));
    InitCaoEngine();

    // The information line takes the face of the desktop's own text; size and style stay.
    QFont infoFont = lblInfo->font();
    infoFont.setFamily(QApplication::font().family());
    lblInfo->setFont(infoFont);
    fitModeCaption();

    cboConn->clear();
    LoadConnHistory();
    DisconnectController();
    {
        // Only "true" turns it on; anything else, or nothing, leaves a failed connection ended.
        const bool on =
            GetSetting(kAutoReconnectKey).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        const QSignalBlocker quiet(mnuAutoReconnect);
        mnuAutoReconnect->setChecked(on);
        m_reconnect->setEnabled(on);
    }
    m_descriptions->refresh();
    if (journal::Journal *j = journal::Journal::current())
        connect(j, &journal::Journal::notice, this, &frmVelmora::ShowInfo);

    layout()->activate();
    restorePosition();
    // A settings file that cannot be read or written is left as it is; the operator hears of it here.
    CheckSettingsFile();
    if (const std::optional<SettingsProblem> problem = TakeSettingsProblem())
        ShowInfo(settingsProblemText(*problem));
    m_bLoaded = true;
    if (bShow)
        show();
}

void frmVelmora::fitModeCaption()
{
    // The mode lamp's captions have only the strip above the Ext button; a face whose glyphs
    // reach lower (the Japanese ones) is drawn smaller rather than cut by the button's edge.
    lblAuto->setMargin(0);
    const int baseline = lblAuto->geometry().top() + lblAuto->frameWidth();
    const int limit = cmdExtMode->geometry().top() - kModeCaptionClearance;
    const auto glyphBottom = [this, baseline](const QFont &f) {
        const QFontMetrics m(f);
        int bottom = 0;
        for (const int id : {1030, 1031, 1032, 1033})
            bottom = qMax(bottom, m.tightBoundingRect(LStr(id)).bottom());
        return baseline + m.ascent() + bottom;
    };
    QFont f = lblAuto->font();
    constexpr qreal kSmallestPoints = 6.0;
    while (glyphBottom(f) > limit && f.pointSizeF() > kSmallestPoints)
        f.setPointSizeF(qMax(kSmallestPoints, f.pointSizeF() - 0.25));
    lblAuto->setFont(f);
}

void frmVelmora::restorePosition()
{
    const std::optional<double> left = parseStoredTwips(GetSetting(QStringLiteral("FormLeft")));
    const std::optional<double> top = parseStoredTwips(GetSetting(QStringLiteral("FormTop")));
    // Without a stored position the desktop places the window, as it does on a first start.
    if (!left && !top)
        return;
    QPoint p = pos();
    if (left)
        p.setX(twipsToCoordinate(*left, TwipsPerPixel(false)));
    if (top)
        p.setY(twipsToCoordinate(*top, TwipsPerPixel(true)));

    const QPoint kept = keepOnScreen(QRect(p, frameGeometry().size()), screenAreas());
    // Until it is shown the window has no title bar: the size used here may fall short of it.
    m_bFrameCheck = kept != p;
    move(kept);
}

void frmVelmora::keepFrameOnScreen()
{
    const QRect frame = frameGeometry();
    const QPoint kept = keepFrameInside(frame, screenAreas());
    if (kept != frame.topLeft())
        move(kept);
}

bool frmVelmora::event(QEvent *event)
{
    // The first paint comes once the desktop has framed and shown the window.
    if (event->type() == QEvent::Paint && std::exchange(m_bFrameCheck, false))
        QTimer::singleShot(0, this, &frmVelmora::keepFrameOnScreen);
    return QMainWindow::event(event);
}

void frmVelmora::formQueryUnload()
{
    SaveConnHistory();
    if (!isMinimized()) {
        SaveSetting(QStringLiteral("FormLeft"), singleText(pos().x() * TwipsPerPixel(false)));
        SaveSetting(QStringLiteral("FormTop"), singleText(pos().y() * TwipsPerPixel(true)));
    }
    // The window is going: a problem not told yet goes to the debug channel.
    while (const std::optional<SettingsProblem> problem = TakeSettingsProblem())
        debugLine(settingsProblemText(*problem));
}

void frmVelmora::formUnload()
{
    // closing the window ends the connection the operator held
    if (caoCtrl)
        journal::disconnected(strTarget);
    DisconnectController();
    ReleaseCaoEngine();
    m_bUnloaded = true;
}

void frmVelmora::closeEvent(QCloseEvent *event)
{
    if (m_bLoaded && !m_bUnloaded) {
        formQueryUnload();
        formUnload();
    }
    event->accept();
}

void frmVelmora::cmdConnect_Click()
{
    // While reconnecting the button reads "Disconnect": it ends the attempts.
    if (!caoCtrl && m_reconnect->active()) {
        DisconnectController();
        return;
    }
    if (!caoCtrl) {
        ConnectController();
        return;
    }
    // Disconnects the controller held at the click, not one a later connect opened; a poll
    // failure meanwhile has disconnected it already, with its text left in the information line.
    const std::weak_ptr<cao::CaoController> clicked = caoCtrl;
    afterPoll([this, clicked] {
        if (caoCtrl && caoCtrl == clicked.lock()) {
            journal::disconnected(strTarget);
            DisconnectController();
        }
    });
}

void frmVelmora::OpenTarget(const QString &target)
{
    show();
    raise();
    activateWindow();
    if (caoCtrl && strTarget == target)
        return;
    // connected, or connecting again by itself, to another controller: asked first
    if ((caoCtrl || m_reconnect->active()) &&
        showMessage(this, LFormat(6217, strTarget, target), MessageBox::Icon::Question, MessageBox::Buttons::YesNo,
                    QStringLiteral("Velmora")) != MessageBox::Result::Yes)
        return;
    // between two polls, as the Connect button disconnects
    afterPoll([this, target] {
        if (caoCtrl)
            journal::disconnected(strTarget);
        if (caoCtrl || m_reconnect->active())
            DisconnectController();
        cboConn->setCurrentText(target);
        ConnectController();
    });
}

void frmVelmora::ConnectController()
{
    if (const std::optional<cao::CaoError> failure = openController())
        showMessage(this, failure->text(), MessageBox::Icon::None, MessageBox::Buttons::Ok, QStringLiteral("Velmora"));
}

std::optional<cao::CaoError> frmVelmora::openController()
{
    try {
        const QString strOption =
            QStringLiteral("Conn=") + cboConn->currentText() + QStringLiteral(", Invisible=True, Timeout=800");
        if (!caoControllers)
            throw cao::CaoError(cao::err::ObjectRequired);
        caoCtrl = caoControllers->add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(), strOption);

        status::registerStatusVariables(*caoCtrl);

        const QString strVersion = caoCtrl->variables().item(QStringLiteral("@VERSION"))->value().toText();
        bVersion2 = IsVersion2OrLater(strVersion);
        strTarget = cboConn->currentText();
        journal::connected(strTarget, strVersion);

        cmdConnect->setText(LStr(1051));
        shpConn->setFillColor(colour::Green);
        tmRefresh->start();

        cmdRob->setEnabled(bVersion2 == 1);
        cmdMotor->setEnabled(bVersion2 == 1);
        cmdConfirm->setEnabled(true);
        cmdSetup->setEnabled(true);
        cmdOK->setEnabled(true);
        // A failure text from an earlier connection would contradict the green lamp.
        ShowInfo(QString());

        m_strTarget = cboConn->currentText();
        m_freshness->connectedTo(m_strTarget);
        AddConnHistory(cboConn->currentText());
        return std::nullopt;
    } catch (const cao::CaoError &e) {
        return e;
    }
}

void frmVelmora::DisconnectController()
{
    // Disconnect and Exit end any attempts to reconnect, before the display is reset.
    m_reconnect->stop();
    tmRefresh->stop();
    dropPendingPoll();
    ResetDisplay();
    if (caoCtrl) {
        removeController();
        cmdConnect->setText(LStr(1027));
    }
    shpConn->setFillColor(colour::Gray);
    for (QPushButton *b : {cmdRob, cmdMotor, cmdConfirm, cmdSetup, cmdOK})
        b->setEnabled(false);
}

void frmVelmora::dropPendingPoll()
{
    // An answer on its way is dropped, and what was waiting for it with it: it was meant for
    // this connection.
    if (m_poll->pending()) {
        m_poll->abandon();
        m_afterPoll.clear();
        emit pollFinished();
    }
}

void frmVelmora::removeController()
{
    if (!caoCtrl)
        return;
    // Nobody above can handle a failed removal, so the connection is closed here regardless
    // and the panel still ends up disconnected.
    try {
        if (!caoControllers)
            throw cao::CaoError(cao::err::ObjectRequired);
        caoControllers->remove(caoCtrl->index());
    } catch (const cao::CaoError &e) {
        caoCtrl->close();
        debugLine(QStringLiteral("Error frmVelmora::DisconnectController() ") + e.text());
    }
    caoCtrl.reset();
}

void frmVelmora::connectionFailed(const cao::CaoError &failure)
{
    tmRefresh->stop();
    dropPendingPoll();
    removeController();
    // The readings stay on display, greyed with their age; the slave program lamp is drawn
    // again by the first poll of the next connection, which restarts its blinking.
    tmLive->stop();
    lblLive->hide();
    setTag(shpRob, QStringLiteral("0"));
    shpConn->setFillColor(colour::Gray);
    m_freshness->markStale();
    m_strRefusal.clear();

    const bool retrying = m_reconnect->connectionLost(failure.number(), failure.text(),
                                                      ReconnectSupervisor::isLastingRefusal(failure.number()));
    // While reconnecting the button stops the attempts, and the command buttons stay as they
    // were so that a press is refused in words rather than ignored.
    cmdConnect->setText(LStr(retrying ? 1051 : 1027));
    cmdConfirm->setEnabled(false);
    cmdSetup->setEnabled(false);
    if (!retrying) {
        for (QPushButton *b : {cmdRob, cmdMotor, cmdExtMode, cmdOK})
            b->setEnabled(false);
        ShowInfo(failure.text());
    }
}

void frmVelmora::reconnectAttempt()
{
    const std::optional<cao::CaoError> failure = openController();
    if (!failure) {
        m_strRefusal.clear();
        clock().cancel(m_infoTick);
        m_infoTick = 0;
        m_reconnect->attemptSucceeded();
        journal::reconnected(strTarget);
        return;
    }
    // a half-open controller is released, so the next attempt starts clean
    removeController();
    m_reconnect->attemptFailed(failure->number(), failure->text(),
                               ReconnectSupervisor::isLastingRefusal(failure->number()));
}

void frmVelmora::reconnectStopped()
{
    // Switched off, another target, or a refusal that will not change: the panel is
    // disconnected with the last failure on the line; Disconnect resets the rest after this.
    clock().cancel(m_infoTick);
    m_infoTick = 0;
    if (caoCtrl)
        return;
    cmdConnect->setText(LStr(1027));
    for (QPushButton *b : {cmdRob, cmdMotor, cmdExtMode, cmdOK, cmdConfirm, cmdSetup})
        b->setEnabled(false);
    m_strRefusal.clear();
    ShowInfo(m_reconnect->failureText());
}

void frmVelmora::showReconnectInfo()
{
    clock().cancel(m_infoTick);
    m_infoTick = 0;
    if (!m_reconnect->active())
        return;
    // The line counts the wait down, so it never promises a time that has passed.
    const qint64 remaining = m_reconnect->remainingMs();
    const qint64 seconds = (remaining + 999) / 1000;
    if (seconds > 1)
        m_infoTick = clock().callAfter(remaining - (seconds - 1) * 1000, this, [this] { showReconnectInfo(); });
    QStringList lines{m_reconnect->failureText(), LFormat(6151, seconds, m_reconnect->attempt())};
    if (!m_strRefusal.isEmpty())
        lines << m_strRefusal;
    ShowInfo(lines.join(QLatin1Char('\n')));
}

void frmVelmora::command(std::function<void()> action)
{
    // Never queued for the connection to come: the operator decides again once it is back.
    if (m_reconnect->active()) {
        m_strRefusal = LStr(6152);
        showReconnectInfo();
        return;
    }
    afterPoll(std::move(action));
}

void frmVelmora::setAutoReconnect(bool bOn)
{
    SaveSetting(kAutoReconnectKey, bOn ? QStringLiteral("true") : QStringLiteral("false"));
    m_reconnect->setEnabled(bOn);
}

bool frmVelmora::reconnecting() const
{
    return m_reconnect->active();
}

bool frmVelmora::readingsStale() const
{
    return m_freshness->stale();
}

void frmVelmora::ResetDisplay()
{
    m_freshness->reset();
    ShowInfo(QString());
    tmLive->stop();
    lblLive->hide();

    setTag(shpRob, QStringLiteral("0"));
    for (ShapeWidget *s : {shpRob, shpConn, shpEMG})
        s->setFillColor(colour::Gray);
    setBackColor(lblAuto, colour::Gray);
    setBackColor(lblMotor, colour::Gray);
    setBackColor(lblErrBk, colour::White);

    lblErr->clear();
    setTag(lblErr, QStringLiteral("0"));
    picErr->hide();

    setFittedText(lblTool, LStr(1028));
    setTag(lblTool, QStringLiteral("-1"));
    setFittedText(lblWork, LStr(1029));
    setTag(lblWork, QStringLiteral("-1"));

    for (int i = 0; i < 2; ++i) {
        const std::array<std::pair<QLabel *, QProgressBar *>, 3> pairs{
            {{lblSpeed[i], pbrSpeed[i]}, {lblAccel[i], pbrAccel[i]}, {lblDecel[i], pbrDecel[i]}}};
        for (const auto &[label, bar] : pairs) {
            label->setText(QStringLiteral("0%"));
            bar->setValue(qBound(0, roundToInt32(leadingNumber(label->text())), 100));
        }
    }

    for (QPushButton *b : {cmdRob, cmdExtMode, cmdMotor, cmdConfirm, cmdSetup, cmdOK})
        b->setEnabled(false);
}

void frmVelmora::LoadConnHistory()
{
    // Each target is listed once, at its first key: saving leaves stale higher keys behind when
    // the stored list had gaps, and a key edited by hand may repeat another in other case.
    for (int i = 1; i <= kMaxHistory; ++i) {
        const QString entry = GetSetting(historyKey(i), QString());
        if (!entry.isEmpty() && !colHistory.contains(entry, Qt::CaseInsensitive))
            colHistory.append(entry);
    }
    if (colHistory.isEmpty()) {
        AddConnHistory(kDefaultTarget);
        return;
    }
    for (const QString &entry : std::as_const(colHistory)) {
        if (!entry.isEmpty())
            cboConn->addItem(entry);
    }
    showConnText(cboConn->itemText(0));
}

void frmVelmora::AddConnHistory(const QString &strTarget)
{
    if (colHistory.isEmpty()) {
        colHistory.append(strTarget);
    } else {
        for (int i = 0; i < colHistory.size(); ++i) {
            if (colHistory.at(i).compare(strTarget, Qt::CaseInsensitive) == 0) {
                colHistory.removeAt(i);
                break;
            }
        }
        if (colHistory.isEmpty())
            colHistory.append(strTarget);
        else
            colHistory.insert(0, strTarget);
        if (colHistory.size() > kMaxHistory)
            colHistory.removeAt(kMaxHistory);
    }
    cboConn->clear();
    cboConn->addItems(colHistory);
    showConnText(strTarget);
}

void frmVelmora::showConnText(const QString &strTarget)
{
    cboConn->setEditText(strTarget);
    // Show the start of a long target ("eth:"), not its end.
    cboConn->lineEdit()->setCursorPosition(0);
}

void frmVelmora::SaveConnHistory()
{
    if (colHistory.isEmpty())
        return;
    // Another panel on the same file may have saved targets since this one loaded: they stay,
    // after this panel's own, within the ten entries.
    QStringList entries = colHistory;
    for (int i = 1; i <= kMaxHistory && entries.size() < kMaxHistory; ++i) {
        const QString stored = GetSetting(historyKey(i), QString());
        if (!stored.isEmpty() && !entries.contains(stored, Qt::CaseInsensitive))
            entries.append(stored);
    }
    for (int i = 0; i < entries.size(); ++i)
        SaveSetting(historyKey(i + 1), entries.at(i));
}

void frmVelmora::tmRefresh_Timer()
{
    tmRefresh->stop();
    if (!caoCtrl || m_poll->pending())
        return;
    m_pollStartMs = clock().elapsedMs();
    m_poll->start(caoCtrl, [this](const std::optional<cao::CaoError> &failure) { pollEnded(failure); });
}

void frmVelmora::pollEnded(const std::optional<cao::CaoError> &failure)
{
    if (failure) {
        journal::linkLost(strTarget, failure->text());
        connectionFailed(*failure);
    } else {
        m_freshness->freshReading(clock().elapsedMs() - m_pollStartMs);
        tmRefresh->start();
    }
    emit pollFinished();
    runAfterPoll();
}

bool frmVelmora::pollPending() const
{
    return m_poll->pending();
}

void frmVelmora::afterPoll(std::function<void()> action)
{
    // Without a poll on its way (or anything waiting for one) the action runs at once, as any
    // click does, also inside another command's wait: that command's own guard decides.
    if (!m_poll->pending() && m_afterPoll.empty()) {
        action();
        return;
    }
    m_afterPoll.push_back(std::move(action));
    runAfterPoll();
}

void frmVelmora::runAfterPoll()
{
    // One at a time: an action that opens a box lets polls run meanwhile, and what was pressed
    // after it waits until it has returned.
    if (m_runningAfterPoll)
        return;
    m_runningAfterPoll = true;
    while (!m_afterPoll.empty() && !m_poll->pending()) {
        const std::function<void()> action = std::move(m_afterPoll.front());
        m_afterPoll.pop_front();
        action();
    }
    m_runningAfterPoll = false;
}

void frmVelmora::waitForPoll()
{
    if (!m_poll->pending())
        return;
    QEventLoop loop;
    connect(this, &frmVelmora::pollFinished, &loop, &QEventLoop::quit);
    loop.exec();
}

void frmVelmora::tmLive_Timer()
{
    lblLive->setVisible(lblLive->isHidden());
}

void frmVelmora::ShowInfo(const QString &text)
{
    lblInfo->setText(text);
    lblInfo->setToolTip(text);
}

void frmVelmora::OpenWizardPage(qint16 iPageIndex)
{
    m_entryPoints->OpenWizardPage(iPageIndex);
}

void frmVelmora::ShowPendantScreen()
{
    m_entryPoints->ShowPendantScreen();
}

} // namespace velmora
