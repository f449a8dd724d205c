// SPDX-License-Identifier: Apache-2.0
// The pendant screen viewer fetching a capture from a controller on loopback that fails during the
// fetch. A failed fetch is silent: no box, no wait beyond one call's timeout, the picture keeps
// what it showed; a new connection fetches again.

#include "FaultRig.h"
#include "TestServices.h"
#include "app/modMain.h"
#include "screen/PictureBox.h"
#include "screen/frmScreen.h"

#include <QImage>
#include <QtTest>
#include <cstring>

using namespace velmora;
using namespace faults;

Q_DECLARE_METATYPE(faults::Fault)

namespace
{

// A capture with every pixel of colour 15 (all four planes set): white.
QByteArray whiteCapture()
{
    constexpr qsizetype kPlane = 82 * 480;
    QByteArray raw(12 + 4 * kPlane, '\0');
    std::memset(raw.data() + 12, 0xFF, 4 * kPlane);
    return raw;
}

QImage shown(const frmScreen &viewer)
{
    return viewer.picScreen()->image().copy(0, 0, 640, 480).convertToFormat(QImage::Format_RGB32);
}

bool isWhite(const QImage &image)
{
    QImage white(image.size(), QImage::Format_RGB32);
    white.fill(qRgb(255, 255, 255));
    return image == white;
}

struct ScreenRig {
    ScreenRig()
    {
        ReleaseCaoEngine();
        InitCaoEngine();
        caoEngine->providers().registerProvider(QString::fromLatin1(cao::kProviderProgId), loopbackTcpProvider());
        rig.vc->overrideCapture(whiteCapture());
        rig.vc->setCaptureReadyAfter(2); // the viewer asks [5, 1] a few times
    }
    ~ScreenRig() { ReleaseCaoEngine(); }
    Q_DISABLE_COPY_MOVE(ScreenRig)

    cao::ControllerPtr connect()
    {
        return caoControllers->add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(), rig.panelOption());
    }

    test::TestEnvironment env;
    FaultRig rig;
};

} // namespace

class tst_ScreenFaults : public QObject
{
    Q_OBJECT

private slots:
    void faultDuringFetch_data();
    void faultDuringFetch();
    void slowCaptureStillArrives();
};

void tst_ScreenFaults::faultDuringFetch_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("skip");
    QTest::newRow("killed at the capture request") << Fault::Kill << "execute"
                                                   << "DoSignal" << 0;
    QTest::newRow("stalled while the capture is prepared") << Fault::Stall << "execute"
                                                           << "DoSignal" << 1;
    QTest::newRow("garbage for the folder") << Fault::Garbage << "addFile"
                                            << "/dram" << 0;
    QTest::newRow("oversize frame for the file") << Fault::Oversize << "addFile"
                                                 << "S.RAW" << 0;
    QTest::newRow("stalled reading the image") << Fault::Stall << "getValue"
                                               << "S.RAW" << 0;
    QTest::newRow("closed in the middle of the image") << Fault::CloseMidReply << "getValue"
                                                       << "S.RAW" << 0;
}

void tst_ScreenFaults::faultDuringFetch()
{
    QFETCH(Fault, fault);
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QFETCH(int, skip);
    ScreenRig s;
    const cao::ControllerPtr ctrl = s.connect();
    frmScreen viewer(ctrl, nullptr);
    const QImage noise = shown(viewer);
    s.rig.arm(fault, {operation, name, skip});

    const qint64 ms = elapsedMs([&] { viewer.fetchCapture(); });
    QVERIFY2(ms < kCallTimeoutMs + kSlackMs, qPrintable(QString::number(ms)));
    QCOMPARE(s.rig.fired(), 1);
    QCOMPARE(s.rig.requestsAfterFault(), 0);
    QVERIFY(s.env.messageBox.shown().isEmpty());
    QCOMPARE(shown(viewer), noise);

    // the broken connection stays broken for this viewer: a second activation fails at once
    viewer.fetchCapture();
    QCOMPARE(shown(viewer), noise);

    // a new connection brings the capture
    if (fault == Fault::Kill)
        s.rig.restart();
    const cao::ControllerPtr again = s.connect();
    frmScreen next(again, nullptr);
    next.fetchCapture();
    QVERIFY(isWhite(shown(next)));
}

void tst_ScreenFaults::slowCaptureStillArrives()
{
    ScreenRig s;
    const cao::ControllerPtr ctrl = s.connect();
    frmScreen viewer(ctrl, nullptr);
    s.rig.arm(Fault::Slow, {QStringLiteral("getValue"), QStringLiteral("S.RAW")}, kSlowMs);
    const qint64 ms = elapsedMs([&] { viewer.fetchCapture(); });
    QVERIFY2(ms >= kSlowMs, qPrintable(QString::number(ms)));
    QCOMPARE(s.rig.fired(), 1);
    QVERIFY(isWhite(shown(viewer)));
}

QTEST_MAIN(tst_ScreenFaults)
#include "tst_ScreenFaults.moc"
