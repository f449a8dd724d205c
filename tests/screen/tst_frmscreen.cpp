// SPDX-License-Identifier: Apache-2.0
#include "TestServices.h"
#include "controller/CaoEngine.h"
#include "controller/CaoError.h"
#include "screen/PictureBox.h"
#include "screen/cDIBSection.h"
#include "screen/frmScreen.h"
#include "sim/VirtualController.h"

#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QtTest>
#include <cstring>
#include <memory>

using namespace velmora;

namespace
{

// The same raw layout the pendant sends: a header plus four bit planes of 480 rows × 82 bytes.
constexpr qsizetype kHeader = 12;
constexpr qsizetype kPlane = 39360;
constexpr qsizetype kImage = kHeader + 4 * kPlane;
// The 640x480 capture area sits at the picture's top-left.
const QRect kScreen(0, 0, 640, 480);

QByteArray uniformRaw(uchar p0, uchar p1, uchar p2, uchar p3)
{
    QByteArray raw(kImage, '\0');
    const uchar fill[4] = {p0, p1, p2, p3};
    for (int p = 0; p < 4; ++p)
        std::memset(raw.data() + kHeader + p * kPlane, fill[p], kPlane);
    return raw;
}

const QByteArray &blueRaw()
{
    // Built once and reused. Plane 0 alone is index 1, shown as pure blue.
    static const QByteArray raw = uniformRaw(255, 0, 0, 0);
    return raw;
}

const QByteArray &greenRaw()
{
    static const QByteArray raw = uniformRaw(0, 255, 0, 255); // index 10
    return raw;
}

// The capture area of the picture.
QImage shown(const frmScreen &viewer)
{
    // Cropped to the capture area and converted to RGB32, so comparisons with filled() do not
    // depend on the picture's image format.
    return viewer.picScreen()->image().copy(kScreen).convertToFormat(QImage::Format_RGB32);
}

QImage filled(QRgb colour)
{
    QImage image(kScreen.size(), QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// What the viewer should show for a raw image: decoded by the bitmap buffer, painted upright.
QImage decoded(const QByteArray &raw)
{
    // The expected image goes through the same cDIBSection decoding and painting, on a magenta
    // background where any unpainted part would show.
    cDIBSection dib;
    dib.Create(640, 480);
    dib.CopyRaw16(raw);
    QImage image = filled(qRgb(255, 0, 255));
    QPainter painter(&image);
    dib.PaintPicture(painter);
    return image;
}

bool isGreyNoise(const QImage &image)
{
    QSet<int> levels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (qRed(px) != qGreen(px) || qGreen(px) != qBlue(px))
                return false;
            levels.insert(qRed(px));
        }
    }
    // More than 200 distinct grey levels tells noise apart from a flat grey or a palette picture.
    return levels.size() > 200;
}

// A connected controller on an in-process virtual controller, an owner window and the scripted
// platform services, as the panel would lend them to the viewer.
struct ScreenRig {
    test::TestEnvironment env;
    std::shared_ptr<sim::VirtualController> vc = std::make_shared<sim::VirtualController>();
    std::unique_ptr<cao::CaoEngine> engine;
    cao::ControllerPtr ctrl;
    QWidget owner;

    ScreenRig()
    {
        // The in-process provider is registered before the engine is made, so the controller added
        // below runs on vc, whose recorded calls the tests inspect.
        sim::registerInProcessProvider(vc);
        engine = std::make_unique<cao::CaoEngine>();
        ctrl = engine->workspaces()
                   .item(cao::Variant(qint32(0)))
                   ->controllers()
                   ->add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(),
                         QStringLiteral("Conn=eth:192.168.0.1, Invisible=True, Timeout=800"));
        // Ready at the first ask by default, and a fixed screen time for the rendered pendant
        // screen.
        vc->setCaptureReadyAfter(0);
        vc->setScreenTime(QDateTime(QDate(2024, 6, 11), QTime(9, 30)));
        owner.setGeometry(100, 80, 900, 700);
    }

    // The [5,1] asks of the calls recorded so far.
    int readyAsks() const { return countCommand(cao::Variant::int16Array({5, 1})); }
    // [5,0] is the DoSignal that requests a capture, the first call of each fetch as protocol()
    // shows.
    int requests() const { return countCommand(cao::Variant::int16Array({5, 0})); }
    // Counts DoSignal commands with exactly this parameter among those recorded since the last
    // clearCalls.
    int countCommand(const cao::Variant &param) const
    {
        int n = 0;
        for (const auto &c : vc->commands())
            n += (c.name == QLatin1String("DoSignal") && c.param == param) ? 1 : 0;
        return n;
    }
    // Each fetch reads the capture file once.
    int captureReads() const
    {
        // Each getValue on a target naming S.RAW is one read of the capture file.
        int n = 0;
        for (const auto &c : vc->calls())
            n += (c.operation == QLatin1String("getValue") && c.target.contains(QLatin1String("S.RAW"))) ? 1 : 0;
        return n;
    }
    // A fetch that delivers this image, with the waits and the calls forgotten afterwards.
    void capture(frmScreen &viewer, const QByteArray &raw)
    {
        // overrideCapture sets what the pendant delivers. Calls and sleeps are cleared afterwards,
        // so the next fetch's counts start from zero.
        vc->overrideCapture(raw);
        viewer.fetchCapture();
        vc->clearCalls();
        env.sleeper.clear();
    }
};

} // namespace

class TestFrmScreen : public QObject
{
    Q_OBJECT

private slots:
    void windowShape()
    {
        ScreenRig rig;
        frmScreen viewer(rig.ctrl, &rig.owner);
        QCOMPARE(viewer.windowTitle(), QStringLiteral("TP"));
        QCOMPARE(viewer.parentWidget(), &rig.owner);
        const Qt::WindowFlags flags = viewer.windowFlags();
        // A tool window with a close button only.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        // 9630 x 7230 twips at 15 twips per pixel, not resizable
        QCOMPARE(viewer.size(), QSize(642, 482));
        QCOMPARE(viewer.minimumSize(), viewer.maximumSize());
        QCOMPARE(viewer.picScreen()->objectName(), QStringLiteral("picScreen"));
        // The picture is 644x484, larger than the 640x480 capture area, which leaves a white
        // border beside the capture.
        QCOMPARE(viewer.picScreen()->geometry(), QRect(0, 0, 644, 484));
        QCOMPARE(viewer.picScreen()->backColor(), QColor(Qt::white));
        // beside the capture area the picture keeps its white background
        QCOMPARE(viewer.picScreen()->image().pixel(641, 100), qRgb(255, 255, 255));
        QCOMPARE(viewer.picScreen()->image().pixel(10, 481), qRgb(255, 255, 255));
    }

    void centredOnOwner()
    {
        ScreenRig rig;
        rig.owner.setGeometry(100, 50, 600, 500); // room around it for the viewer on the screen
        rig.owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.owner));
        frmScreen viewer(rig.ctrl, &rig.owner);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        const QPoint offset = viewer.frameGeometry().center() - rig.owner.frameGeometry().center();
        // A 2-pixel tolerance for the x and y offsets together.
        QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    }

    void wholeViewerOnTheOwnersScreen_data()
    {
        // A narrow owner, as the panel is, at places where a viewer centred on it would stick out.
        QTest::addColumn<QRect>("owner");
        // A 117-pixel owner at x = 5 has its centre near 63, so a 642-pixel viewer centred on it
        // would start well left of the screen. Each row puts such an owner near a different edge.
        QTest::newRow("near the left edge") << QRect(5, 100, 117, 500);
        QTest::newRow("near the right edge") << QRect(680, 40, 117, 500);
        QTest::newRow("near the top") << QRect(300, 0, 117, 200);
        QTest::newRow("near the bottom") << QRect(300, 450, 117, 140);
    }

    void wholeViewerOnTheOwnersScreen()
    {
        QFETCH(QRect, owner);
        ScreenRig rig;
        rig.owner.setGeometry(owner);
        rig.owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.owner));
        const QRect area = rig.owner.screen()->availableGeometry();
        QVERIFY(area.contains(rig.owner.frameGeometry()));
        frmScreen viewer(rig.ctrl, &rig.owner);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        const QRect frame = viewer.frameGeometry();
        QVERIFY2(
            area.contains(frame),
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        // Only as far from centred as the screen's edge demands.
        const QPoint offset = frame.center() - rig.owner.frameGeometry().center();
        // On each axis where the frame does not touch an edge of the available area, centring
        // still holds within 1 pixel.
        if (frame.left() != area.left() && frame.right() != area.right())
            QVERIFY(qAbs(offset.x()) <= 1);
        if (frame.top() != area.top() && frame.bottom() != area.bottom())
            QVERIFY(qAbs(offset.y()) <= 1);
    }

    void loadShowsGreyNoise()
    {
        ScreenRig rig;
        rig.vc->clearCalls();
        frmScreen viewer(rig.ctrl, &rig.owner);
        QVERIFY(isGreyNoise(shown(viewer)));
        QCOMPARE(rig.vc->commands().size(), 0); // loading alone asks the controller nothing
    }

    void fetchOnEveryActivation()
    {
        ScreenRig rig;
        rig.vc->overrideCapture(blueRaw());
        rig.owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.owner));
        frmScreen viewer(rig.ctrl, &rig.owner);
        viewer.show();
        // Showing the viewer activates it, and the activation fetches once.
        QTRY_COMPARE(rig.requests(), 1);
        QCOMPARE(shown(viewer), filled(qRgb(0, 0, 255)));

        rig.vc->overrideCapture(greenRaw());
        // Activating the owner fetches nothing; only the viewer's own activation does.
        rig.owner.activateWindow();
        QTRY_VERIFY(rig.owner.isActiveWindow());
        QCOMPARE(rig.requests(), 1);
        viewer.activateWindow();
        QTRY_COMPARE(rig.requests(), 2);
        QCOMPARE(shown(viewer), filled(qRgb(0, 255, 0)));
        // the widget shows what the picture holds
        QCOMPARE(viewer.picScreen()->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(kScreen),
                 filled(qRgb(0, 255, 0)));
    }

    void protocol()
    {
        ScreenRig rig;
        // Ready on the second ask: the first [5,1] gets a non-zero answer, the second gets zero.
        rig.vc->setCaptureReadyAfter(1);
        frmScreen viewer(rig.ctrl, &rig.owner);
        rig.vc->clearCalls();
        viewer.fetchCapture();

        QStringList steps;
        for (const auto &c : rig.vc->calls()) {
            // Releases are left out; the order asserted is that of the requests and file calls.
            if (c.operation == QLatin1String("release"))
                continue;
            QString step = c.operation + QLatin1Char(' ') + c.name;
            if (c.operation == QLatin1String("execute"))
                step += QLatin1Char(' ') + c.param.debugText();
            steps << step.trimmed();
        }
        const QString request = cao::Variant::int16Array({5, 0}).debugText();
        const QString ask = cao::Variant::int16Array({5, 1}).debugText();
        QCOMPARE(steps, QStringList({"execute DoSignal " + request, "execute DoSignal " + ask,
                                     "execute DoSignal " + ask, "addFile /dram", "addFile S.RAW", "getValue S.RAW"}));
        QCOMPARE(rig.requests(), 1);
        QCOMPARE(rig.ctrl->files().count(), 0); // tidied up
        // The picture equals the virtual controller's rendered pendant screen decoded through
        // cDIBSection.
        QCOMPARE(shown(viewer), decoded(rig.vc->renderPendantScreen()));
        QCOMPARE(rig.env.messageBox.shown().size(), 0);
    }

    // How long the viewer waits for the pendant: an answer of 0 ends the wait at once; after
    // 101 non-zero answers it reads the capture file anyway (here the one of the previous fetch).
    void readyWait_data()
    {
        QTest::addColumn<int>("readyAfter");
        QTest::addColumn<int>("asks");
        QTest::addColumn<bool>("newCapture");
        // readyAfter n gives n + 1 asks, up to the cap of 101, so 100 is the last value that still
        // succeeds.
        QTest::newRow("ready at once") << 0 << 1 << true;
        QTest::newRow("ready on the second ask") << 1 << 2 << true;
        QTest::newRow("ready on the last ask") << 100 << 101 << true;
        QTest::newRow("one ask too late") << 101 << 101 << false;
        QTest::newRow("never ready") << 100000 << 101 << false;
    }
    void readyWait()
    {
        QFETCH(int, readyAfter);
        QFETCH(int, asks);
        QFETCH(bool, newCapture);
        ScreenRig rig;
        frmScreen viewer(rig.ctrl, &rig.owner);
        rig.capture(viewer, blueRaw());

        rig.vc->setCaptureReadyAfter(readyAfter);
        rig.vc->overrideCapture(greenRaw());
        viewer.fetchCapture();

        QCOMPARE(rig.readyAsks(), asks);
        // One 20 ms sleep follows each non-zero answer. readyAfter 1 sleeps once; never ready
        // sleeps 101 times, 2020 ms in all.
        const int nonZeroAnswers = newCapture ? asks - 1 : asks;
        QCOMPARE(rig.env.sleeper.sleeps(), QList<int>(nonZeroAnswers, 20));
        QCOMPARE(rig.env.sleeper.pumps(), 0); // no window events while waiting
        // The capture file is read once, even when the pendant never got ready.
        QCOMPARE(rig.captureReads(), 1);
        // Without a ready answer, the file still holds the previous blue capture.
        QCOMPARE(shown(viewer), newCapture ? filled(qRgb(0, 255, 0)) : filled(qRgb(0, 0, 255)));
    }

    void failureKeepsPicture_data()
    {
        QTest::addColumn<QString>("operation"); // fault on the virtual controller, or a bad capture
        QTest::addColumn<bool>("leavesFiles");
        // Other operation values name the virtual controller call to fail once. short, text and
        // drop are handled in the test itself. leavesFiles marks failures that come after the
        // folder was opened.
        QTest::newRow("request refused") << "execute:DoSignal" << false;
        QTest::newRow("folder refused") << "addFile" << false;
        QTest::newRow("reading refused") << "getValue" << true;
        QTest::newRow("image 3 bytes short") << "short" << true;
        QTest::newRow("text instead of bytes") << "text" << true;
        QTest::newRow("connection dropped") << "drop" << false;
    }
    void failureKeepsPicture()
    {
        QFETCH(QString, operation);
        QFETCH(bool, leavesFiles);
        ScreenRig rig;
        frmScreen viewer(rig.ctrl, &rig.owner);
        rig.capture(viewer, blueRaw());
        QCOMPARE(shown(viewer), filled(qRgb(0, 0, 255)));

        const auto failedFetch = [&] {
            if (operation == QLatin1String("short")) {
                rig.vc->overrideCapture(uniformRaw(0, 0, 0, 0).left(kImage - 3));
            } else if (operation == QLatin1String("text")) {
                // the pendant never gets ready, so the file is read as it stands
                rig.vc->setCaptureReadyAfter(1000);
                rig.vc->putFile(QStringLiteral("/dram/S.RAW"), cao::Variant("not an image"));
            } else if (operation == QLatin1String("drop")) {
                rig.vc->dropLinks();
            } else {
                rig.vc->overrideCapture(uniformRaw(0, 0, 0, 0));
                // The next matching operation fails once with an unspecified error.
                rig.vc->failNext(1, cao::err::Unspecified, QString(), operation);
            }
            viewer.fetchCapture();
        };
        failedFetch();
        // Failures are silent: the blue picture stays, and there is no message box and no debug
        // output.
        QCOMPARE(shown(viewer), filled(qRgb(0, 0, 255)));
        QCOMPARE(rig.env.messageBox.shown().size(), 0);
        QCOMPARE(rig.env.debugOutput.lines(), QStringList());
        // at most the folder opened by this fetch is left over, never those of earlier ones
        QCOMPARE(rig.ctrl->files().count(), leavesFiles ? 1 : 0);
        // A second failure clears the first one's leftover, so the count never grows past one.
        failedFetch();
        QCOMPARE(rig.ctrl->files().count(), leavesFiles ? 1 : 0);
        QCOMPARE(shown(viewer), filled(qRgb(0, 0, 255)));

        // Nothing here restores the dropped links, so that row ends before the recovery check.
        if (operation == QLatin1String("drop"))
            return;
        // the next fetch clears what the failed one left and shows the new capture
        rig.vc->clearFaults();
        rig.vc->setCaptureReadyAfter(0);
        rig.vc->overrideCapture(uniformRaw(0, 0, 0, 0));
        viewer.fetchCapture();
        QCOMPARE(shown(viewer), filled(qRgb(0, 0, 0)));
        QCOMPARE(rig.ctrl->files().count(), 0);
    }

    void controllerGone()
    {
        ScreenRig rig;
        frmScreen viewer(rig.ctrl, &rig.owner);
        const QImage noise = shown(viewer);
        // the panel disconnected and dropped its controller
        rig.engine->workspaces().item(cao::Variant(qint32(0)))->controllers()->remove(rig.ctrl->index());
        rig.ctrl.reset();
        rig.vc->clearCalls();
        viewer.fetchCapture();
        // With the controller removed from the engine and the rig's reference dropped,
        // fetchCapture makes no call on the virtual controller, and the noise stays.
        QCOMPARE(rig.vc->calls().size(), 0);
        QCOMPARE(shown(viewer), noise);
    }

    void allZeroImageIsBlack()
    {
        ScreenRig rig;
        rig.vc->overrideCapture(uniformRaw(0, 0, 0, 0));
        frmScreen viewer(rig.ctrl, &rig.owner);
        viewer.fetchCapture();
        QCOMPARE(shown(viewer), filled(qRgb(0, 0, 0)));
        // (642, 482) lies outside the capture area, where the background stays white.
        QCOMPARE(viewer.picScreen()->image().pixel(642, 482), qRgb(255, 255, 255));
    }

    void simulatedPendant()
    {
        ScreenRig rig;
        frmScreen viewer(rig.ctrl, &rig.owner);
        viewer.fetchCapture();
        const QImage picture = shown(viewer);
        QCOMPARE(picture, decoded(rig.vc->renderPendantScreen()));
        QVERIFY(!isGreyNoise(picture));
        // the pendant's palette only
        static const QSet<QRgb> palette = {
            qRgb(0, 0, 0),       qRgb(0, 0, 255),   qRgb(0, 128, 0),   qRgb(0, 128, 128),
            qRgb(128, 0, 0),     qRgb(128, 0, 128), qRgb(128, 128, 0), qRgb(208, 208, 208),
            qRgb(176, 176, 176), qRgb(0, 0, 128),   qRgb(0, 255, 0),   qRgb(0, 255, 255),
            qRgb(255, 128, 128), qRgb(255, 0, 255), qRgb(255, 255, 0), qRgb(255, 255, 255)};
        QSet<QRgb> colours;
        // Alpha is forced opaque so each value can equal the qRgb palette entries.
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x)
                colours.insert(picture.pixel(x, y) | 0xFF000000u);
        }
        QVERIFY(colours.size() > 1);
        // Every colour found is one of the sixteen palette entries.
        QVERIFY(palette.contains(colours));
    }

    // Closing the viewer and opening it again starts with grey noise, not the last capture.
    void reopenStartsWithNoise_data()
    {
        QTest::addColumn<bool>("sameWindow");
        QTest::newRow("new window") << false;
        QTest::newRow("same window shown again") << true;
    }
    void reopenStartsWithNoise()
    {
        QFETCH(bool, sameWindow);
        ScreenRig rig;
        rig.vc->overrideCapture(blueRaw());
        rig.owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.owner));

        auto first = std::make_unique<frmScreen>(rig.ctrl, &rig.owner);
        first->show();
        QTRY_COMPARE(shown(*first), filled(qRgb(0, 0, 255)));
        first->close();

        // this time the fetch fails, so what shows is what the load painted
        rig.vc->failNext(1, cao::err::Unspecified, QString(), QStringLiteral("addFile"));
        // The addFile failure set above hits the reopened viewer's fetch. Its picture must
        // therefore be the loading noise, both in a new window and in the same window shown again.
        std::unique_ptr<frmScreen> second;
        if (!sameWindow) {
            first.reset();
            second = std::make_unique<frmScreen>(rig.ctrl, &rig.owner);
            QVERIFY(isGreyNoise(shown(*second)));
        } else {
            second = std::move(first);
        }
        rig.vc->clearCalls();
        second->show();
        // The failed fetch still sends its request.
        QTRY_COMPARE(rig.requests(), 1);
        QVERIFY(isGreyNoise(shown(*second)));

        // and the next activation fetches again
        rig.owner.activateWindow();
        QTRY_VERIFY(rig.owner.isActiveWindow());
        second->activateWindow();
        QTRY_COMPARE(shown(*second), filled(qRgb(0, 0, 255)));
    }
};

QTEST_MAIN(TestFrmScreen)
#include "tst_frmscreen.moc"
