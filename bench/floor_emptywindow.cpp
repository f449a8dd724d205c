// SPDX-License-Identifier: Apache-2.0
// The start-up floor: a Qt program that shows one empty window and nothing else. With
// VELMORA_BENCH_EXIT_AFTER_SHOW set it reports once the window has been painted and quits, the
// way the control panel does, so bench_startup can time both alike. With the argument "--text"
// the window holds one line of text, which is what it takes to bring in the font system.

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace
{

qint64 residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Reports after the first paint, once the event loop has finished that round of painting.
class ShownReporter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_reported) {
            m_reported = true;
            QTimer::singleShot(0, this, [] {
                std::fprintf(stderr, "shown rss_kb=%lld\n", static_cast<long long>(residentKb()));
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
    QWidget window;
    window.resize(117, 486); // the panel's size in pixels at 15 twips per pixel
    if (app.arguments().contains(QStringLiteral("--text")))
        new QLabel(QStringLiteral("Velmora"), &window);
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_EXIT_AFTER_SHOW"))
        window.installEventFilter(new ShownReporter(&app));
    window.show();
    return app.exec();
}
