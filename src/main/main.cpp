#include "app/PlatformServices.h"
#include "app/modMain.h"
#include "controller/CaoError.h"
#include "controller/TcpLink.h"
#include "panel/frmVelmora.h"
#include "sim/VirtualController.h"
#include "ui/modLocale.h"
#include "wizard/WizardDBusService.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>

namespace
{

// The program reaches controllers through the network provider. VELMORA_IN_PROCESS_CONTROLLER=1
// swaps in one virtual controller inside the process instead (screenshots, trying the panel
// without a server): then nothing leaves the process, whatever target is typed.
void registerControllerProviders()
{
    if (qEnvironmentVariableIntValue("VELMORA_IN_PROCESS_CONTROLLER") == 1) {
        static const auto controller = std::make_shared<sim::VirtualController>();
        sim::registerInProcessProvider(controller);
        return;
    }
    cao::registerNetworkProviders();
}

// Serves the wizard class on the session bus until nothing has been served for a while: no
// object left and no wizard open.
int serveAutomation(QApplication &app)
{
    velmora::WizardDBusService service(QDBusConnection::sessionBus(), std::chrono::seconds(5));
    QString failure;
    if (!service.start(failure)) {
        velmora::debugLine(failure);
        return 1;
    }
    QObject::connect(&service, &velmora::WizardDBusService::idle, &app, &QCoreApplication::quit);
    return app.exec();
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
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    velmora::InstallFontSubstitutions();
    registerControllerProviders();

    std::unique_ptr<velmora::frmVelmora> panel;
    try {
        const velmora::StartMode mode = velmora::startModeFromArguments(QCoreApplication::arguments());
        // Started for automation: no window and no engine until a client asks for the wizard.
        if (mode == velmora::StartMode::Automation)
            return serveAutomation(app);
        panel = std::make_unique<velmora::frmVelmora>();
        panel->formLoad(true);
        if (qEnvironmentVariableIsSet("VELMORA_BENCH_EXIT_AFTER_SHOW"))
            panel->installEventFilter(new ExitAfterFirstPaint(&app));
    } catch (const cao::CaoError &e) {
        // Start-up failures go to the debugger channel only, as the description alone.
        velmora::debugLine(e.description());
        return 1;
    } catch (const std::exception &e) {
        velmora::debugLine(QString::fromLocal8Bit(e.what()));
        return 1;
    }
    return app.exec();
}
