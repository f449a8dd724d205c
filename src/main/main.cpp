#include "app/PlatformServices.h"
#include "app/modMain.h"
#include "controller/CaoError.h"
#include "panel/frmVelmora.h"
#include "sim/VirtualController.h"
#include "ui/modLocale.h"
#include "wizard/WizardDBusService.h"

#include <QApplication>
#include <QDBusConnection>
#include <exception>
#include <memory>

namespace
{

// PLACEHOLDER until the network provider lands: every connection the program opens goes to one
// virtual controller inside this process, so the panel runs stand-alone. Nothing leaves the
// process, whatever target is typed.
void registerControllerProviders()
{
    static const auto controller = std::make_shared<sim::VirtualController>();
    sim::registerInProcessProvider(controller);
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
