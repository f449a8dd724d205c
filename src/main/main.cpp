// SPDX-License-Identifier: Apache-2.0
#include "InstallCheck.h"
#include "LayoutCheck.h"
#include "app/CommandLine.h"
#include "app/DisplayCheck.h"
#include "app/PlatformServices.h"
#include "app/modMain.h"
#include "controller/CaoError.h"
#include "controller/TcpLink.h"
#include "journal/Journal.h"
#include "journal/JournalCli.h"
#include "journal/JournalRecord.h"
#include "panel/PlantOverview.h"
#include "panel/frmVelmora.h"
#include "sim/VirtualController.h"
#include "ui/modLocale.h"
#include "wizard/WizardDBusService.h"

#include "VelmoraVersion.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>

namespace
{

// The program reaches controllers through the network provider. VELMORA_IN_PROCESS_CONTROLLER=1
// swaps in one virtual controller inside the process instead (screenshots, trying the panel
// without a server): then nothing leaves the process, whatever target is typed.
std::shared_ptr<sim::VirtualController> registerControllerProviders()
{
    if (qEnvironmentVariableIntValue("VELMORA_IN_PROCESS_CONTROLLER") == 1) {
        auto controller = std::make_shared<sim::VirtualController>();
        sim::registerInProcessProvider(controller);
        return controller;
    }
    cao::registerNetworkProviders();
    return nullptr;
}

// For bench_startup: once the panel has been painted for the first time, writes
// "shown rss_kb=N" (the resident size) to standard error and quits. Set by the environment
// variable VELMORA_BENCH_EXIT_AFTER_SHOW; the benchmark times the start from outside.
class ExitAfterFirstPaint final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_reported) {
            m_reported = true;
            // after the rest of this round of painting
            QTimer::singleShot(0, this, [] {
                QFile status(QStringLiteral("/proc/self/status"));
                QByteArray rss = "-1";
                if (status.open(QIODevice::ReadOnly)) {
                    for (const QByteArray &line : status.readAll().split('\n')) {
                        if (line.startsWith("VmRSS:"))
                            rss = line.mid(6).trimmed().split(' ').value(0);
                    }
                }
                std::fprintf(stderr, "shown rss_kb=%s\n", rss.constData());
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_reported = false;
};

} // namespace

int main(int argc, char *argv[])
{
    // Help, version and mistakes are answered before the application object needs a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const velmora::CommandLine commandLine = velmora::parseCommandLine(arguments);
    switch (commandLine.action) {
    case velmora::CommandLine::Action::ShowHelp:
    case velmora::CommandLine::Action::ShowVersion:
        std::fputs(commandLine.output.toLocal8Bit().constData(), stdout);
        return 0;
    case velmora::CommandLine::Action::Fail:
        std::fprintf(stderr, "%s\n%s", commandLine.error.toLocal8Bit().constData(),
                     commandLine.usage.toLocal8Bit().constData());
        return 2;
    case velmora::CommandLine::Action::PrintJournal: {
        const QCoreApplication app(argc, argv);
        return velmora::journal::printJournal(velmora::journal::JournalStore::defaultPath(), commandLine.journalSince,
                                              commandLine.journalKind, commandLine.journalCsv, stdout, stderr);
    }
    case velmora::CommandLine::Action::CheckLayout:
        // laid out without a display, whatever the session has
        qputenv("QT_QPA_PLATFORM", "offscreen");
        break;
    case velmora::CommandLine::Action::Start:
        break;
    }

    // Without a usable display the application object would abort the process with a long
    // story; one line and exit code 1 say what is missing instead.
    velmora::DisplayContext display;
    display.platformArgument = commandLine.platform;
    display.platformPluginPath = commandLine.platformPluginPath;
    display.environment = QProcessEnvironment::systemEnvironment();
    display.installedPlatforms = [&commandLine, &display](const QStringList &wanted) {
        return velmora::installedPlatforms(wanted, commandLine.platformPluginPath, display.environment);
    };
    display.displayAnswers = velmora::xDisplayAnswers;
    if (const QString problem = velmora::displayProblem(display); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
        return 1;
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    // every window carries the program's icon, and the desktop matches its windows to the entry
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velmora.Velmora"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.velmora.Velmora"),
                                                 QIcon(QStringLiteral(":/icons/org.velmora.Velmora.svg"))));
    velmora::InstallFontSubstitutions();
    const std::shared_ptr<sim::VirtualController> inProcess = registerControllerProviders();

    // A layout check connects to nothing and keeps no journal.
    if (commandLine.action == velmora::CommandLine::Action::CheckLayout)
        return velmora::runLayoutCheck(stdout);

    // Outlives the panel, so what the panel records while it closes is still written.
    velmora::journal::Journal journal(velmora::journal::Options::fromSettings());
    std::unique_ptr<velmora::frmVelmora> panel;
    try {
        // Started for automation: no window and no engine until a client asks for the wizard.
        if (commandLine.mode == velmora::StartMode::Automation) {
            velmora::journal::programStarted();
            const int exitCode = velmora::serveAutomation(QDBusConnection::sessionBus(), std::chrono::seconds(5));
            velmora::journal::programEnded();
            return exitCode;
        }
        if (commandLine.overview) {
            velmora::journal::programStarted();
            // only the overview; a panel comes with the first cell opened from it
            velmora::panel::PlantOverview::showFor(nullptr, [&panel](const QString &target) {
                if (!panel) {
                    panel = std::make_unique<velmora::frmVelmora>();
                    panel->formLoad(true);
                }
                panel->OpenTarget(target);
            });
            const int exitCode = app.exec();
            velmora::journal::programEnded();
            return exitCode;
        }
        panel = std::make_unique<velmora::frmVelmora>();
        panel->formLoad(true);
        velmora::journal::programStarted();
        if (qEnvironmentVariableIsSet("VELMORA_BENCH_EXIT_AFTER_SHOW"))
            panel->installEventFilter(new ExitAfterFirstPaint(&app));
        // The unattended check answers every box itself, so it runs only against the in-process controller.
        if (qEnvironmentVariableIntValue("VELMORA_CHECK_INSTALL") == 1) {
            if (!inProcess) {
                std::fputs("VELMORA_CHECK_INSTALL=1 needs VELMORA_IN_PROCESS_CONTROLLER=1\n", stderr);
                return 2;
            }
            QTimer::singleShot(0, &app, [&] { QCoreApplication::exit(velmora::runInstallCheck(*panel, *inProcess)); });
        }
    } catch (const cao::CaoError &e) {
        // Start-up failures go to the debugger channel only, as the description alone.
        velmora::debugLine(e.description());
        return 1;
    } catch (const std::exception &e) {
        velmora::debugLine(QString::fromLocal8Bit(e.what()));
        return 1;
    }
    const int exitCode = app.exec();
    velmora::journal::programEnded();
    return exitCode;
}
