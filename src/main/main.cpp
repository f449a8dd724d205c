#include "app/PlatformServices.h"
#include "app/modMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    const velmora::StartMode mode = velmora::startModeFromArguments(QCoreApplication::arguments());
    if (mode == velmora::StartMode::Automation)
        return app.exec();
    return 0;
}
