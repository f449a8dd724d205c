// SPDX-License-Identifier: Apache-2.0
#include "InstallRig.h"
#include "controller/CaoError.h"
#include "install/FileUpload.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

using namespace velmora;
using velmora::test::InstallRig;

namespace
{

void writeLocal(const QString &folder, const QString &name, const QByteArray &bytes)
{
    // Writes the exact bytes with no newline translation, because the file is not opened in text
    // mode; the tests depend on CR LF and binary bytes reaching PutFile unchanged.
    QFile f(folder + QLatin1Char('/') + name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// Runs the call and returns the failure it passed on, if any.
template <typename F> std::optional<cao::CaoError> failureOf(F &&call)
{
    // Only CaoError is caught; returning a copy lets the test inspect the number and description
    // after the call has unwound.
    try {
        call();
    } catch (const cao::CaoError &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

class TestPutFile : public QObject
{
    Q_OBJECT

private slots:
    void activation_data()
    {
        QTest::addColumn<int>("iActive");
        QTest::addColumn<int>("expectedActive"); // -1: never set
        // Only 0 and 1 write @ACTIVE; -1 and 2 leave it unset, which the column marks as -1.
        QTest::newRow("-1 leaves @ACTIVE alone") << -1 << -1;
        QTest::newRow("0 clears") << 0 << 0;
        QTest::newRow("1 sets") << 1 << 1;
        QTest::newRow("2 leaves @ACTIVE alone") << 2 << -1;
    }
    void activation()
    {
        QFETCH(int, iActive);
        QFETCH(int, expectedActive);
        InstallRig rig;
        QTemporaryDir dir;
        writeLocal(dir.path(), QStringLiteral("Prog.kel"), "PROGRAM Prog\r\nEND\r\n");

        // false selects a text upload; the row's value decides @ACTIVE, and the call returns true
        // on success.
        QVERIFY(PutFile(rig.host, dir.path(), QStringLiteral("Prog.kel"), false, qint16(iActive)));

        QCOMPARE(rig.vc->fileText(QStringLiteral("Prog.kel")), QStringLiteral("PROGRAM Prog\r\nEND\r\n"));
        const auto active = rig.vc->fileActive(QStringLiteral("Prog.kel"));
        QCOMPARE(active.has_value(), expectedActive >= 0);
        if (active)
            QCOMPARE(int(*active), expectedActive);
        // @ACTIVE is added exactly once when it is written, and its value is sent as a 16-bit
        // integer.
        QCOMPARE(rig.callsOf(QStringLiteral("addVariable"), QStringLiteral("@ACTIVE")), expectedActive >= 0 ? 1 : 0);
        for (const auto &c : rig.vc->calls()) {
            if (c.operation == QLatin1String("putValue") && c.name == QLatin1String("@ACTIVE"))
                QCOMPARE(c.param.kind(), cao::Variant::Kind::Int16);
        }
        // The engine's file object is gone again; the file stays on the controller.
        QCOMPARE(rig.host.controller->files().count(), 0);
        QCOMPARE(rig.filesAdded(), QStringList{QStringLiteral("Prog.kel")});
        QCOMPARE(rig.env.messageBox.shown().size(), 0);
    }

    void localPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("without backslash") << QStringLiteral("C:\\Program Files\\Velmora");
        QTest::newRow("with backslash") << QStringLiteral("C:\\Program Files\\Velmora\\");
    }
    void localPath()
    {
        QFETCH(QString, path);
        // Folder and name are joined with exactly one backslash, whether or not the folder already
        // ends in one.
        QCOMPARE(UploadLocalPath(path, QStringLiteral("Tandrel.h")),
                 QStringLiteral("C:\\Program Files\\Velmora\\Tandrel.h"));
    }

    void trailingBackslashReadsTheSameFile_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("none") << QString();
        QTest::newRow("backslash") << QStringLiteral("\\");
    }
    void trailingBackslashReadsTheSameFile()
    {
        QFETCH(QString, suffix);
        InstallRig rig;
        QTemporaryDir dir;
        writeLocal(dir.path(), QStringLiteral("Tandrel.h"), "#define A 1\n");

        // The same local file is found with and without a backslash appended to the folder.
        QVERIFY(PutFile(rig.host, dir.path() + suffix, QStringLiteral("Tandrel.h"), false, -1));
        QCOMPARE(rig.vc->fileText(QStringLiteral("Tandrel.h")), QStringLiteral("#define A 1\n"));
    }

    void missingLocalFile()
    {
        InstallRig rig;
        QTemporaryDir dir;

        // The missing file is reported by an exception, not by the return value.
        const auto failure = failureOf([&] { PutFile(rig.host, dir.path(), QStringLiteral("Nothing.kel"), false, 1); });

        QVERIFY(failure);
        QCOMPARE(failure->number(), cao::err::FileNotFound);
        QCOMPARE(failure->description(), cao::standardDescription(cao::err::FileNotFound));
        const auto &boxes = rig.env.messageBox.shown();
        QCOMPARE(boxes.size(), 1);
        // The box reads "name : " followed by a non-empty description, with OK only, no icon and
        // no title.
        QVERIFY2(boxes[0].text.startsWith(QLatin1String("Nothing.kel : ")), qPrintable(boxes[0].text));
        QVERIFY(boxes[0].text.size() > QStringLiteral("Nothing.kel : ").size());
        QCOMPARE(boxes[0].buttons, MessageBox::Buttons::Ok);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::None);
        QVERIFY(boxes[0].title.isEmpty());
        // The file object was created and is removed again; nothing was written or activated.
        QCOMPARE(rig.filesAdded(), QStringList{QStringLiteral("Nothing.kel")});
        QCOMPARE(rig.host.controller->files().count(), 0);
        QCOMPARE(rig.callsOf(QStringLiteral("addVariable"), QStringLiteral("@ACTIVE")), 0);
    }

    // An engine failure is shown with the engine's text and passed on by its number alone.
    void engineFailure_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("creating the file") << QStringLiteral("addFile");
        QTest::newRow("writing the content") << QStringLiteral("putValue");
        QTest::newRow("adding @ACTIVE") << QStringLiteral("addVariable");
    }
    void engineFailure()
    {
        QFETCH(QString, operation);
        InstallRig rig;
        QTemporaryDir dir;
        writeLocal(dir.path(), QStringLiteral("Tandrel.kel"), "PROGRAM Tandrel\nEND\n");
        rig.vc->failNext(1, cao::err::InjectedFault, QStringLiteral("Disk full"), operation);

        const auto failure = failureOf([&] { PutFile(rig.host, dir.path(), QStringLiteral("Tandrel.kel"), false, 1); });

        QVERIFY(failure);
        // The error passed on keeps the number but carries the standard description; "Disk full"
        // appears only in the box.
        QCOMPARE(failure->number(), cao::err::InjectedFault);
        QCOMPARE(failure->description(), cao::standardDescription(cao::err::InjectedFault));
        QCOMPARE(rig.env.messageBox.texts(), QStringList{QStringLiteral("Tandrel.kel : Disk full")});
        QCOMPARE(rig.filesAdded(), QStringList{QStringLiteral("Tandrel.kel")});
        QCOMPARE(rig.host.controller->files().count(), 0);
    }

    void emptyFileUploadsAsEmptyText()
    {
        InstallRig rig;
        QTemporaryDir dir;
        writeLocal(dir.path(), QStringLiteral("Empty.kel"), QByteArray());

        // An empty text file still creates the controller file, and its content is written as an
        // empty string.
        QVERIFY(PutFile(rig.host, dir.path(), QStringLiteral("Empty.kel"), false, -1));
        QVERIFY(rig.vc->hasFile(QStringLiteral("Empty.kel")));
        QCOMPARE(rig.vc->fileText(QStringLiteral("Empty.kel")), QString());
        for (const auto &c : rig.vc->calls()) {
            if (c.operation == QLatin1String("putValue"))
                QCOMPARE(c.param, cao::Variant(QString()));
        }
    }

    // Text in the locale's 8-bit encoding (UTF-8 on Linux) is converted once: the controller
    // holds the same characters, double-byte ones included, and line ends stay as they are.
    void textArrivesUnchanged_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii with CR LF") << QStringLiteral("' comment\r\nPROGRAM A\r\nEND\r\n");
        QTest::newRow("double-byte") << QStringLiteral(
            "' \u30ed\u30dc\u30c3\u30c8\u5236\u5fa1\nS[10] = \"\u65e5\u672c\"\n");
        QTest::newRow("half-width kana") << QStringLiteral("' \uff83\uff9d\uff84\uff9e\uff97\uff99\n");
    }
    void textArrivesUnchanged()
    {
        QFETCH(QString, text);
        InstallRig rig;
        QTemporaryDir dir;
        QStringEncoder encode(QStringEncoder::System);
        writeLocal(dir.path(), QStringLiteral("Local.kel"), encode(text));

        QVERIFY(PutFile(rig.host, dir.path(), QStringLiteral("Local.kel"), false, -1));
        QCOMPARE(rig.vc->fileText(QStringLiteral("Local.kel")), text);
    }

    void binaryUpload()
    {
        InstallRig rig;
        QTemporaryDir dir;
        // Zero, high bytes and CR LF would be changed by any text conversion; activation 0 still
        // clears @ACTIVE in binary mode.
        const QByteArray bytes("\x00\x01\xfe\xff\r\n\x80", 7);
        writeLocal(dir.path(), QStringLiteral("Data.bin"), bytes);

        QVERIFY(PutFile(rig.host, dir.path(), QStringLiteral("Data.bin"), true, 0));
        QCOMPARE(rig.vc->fileBytes(QStringLiteral("Data.bin")), bytes);
        for (const auto &c : rig.vc->calls()) {
            if (c.operation == QLatin1String("putValue") && c.name == QLatin1String("Data.bin"))
                QCOMPARE(c.param.kind(), cao::Variant::Kind::Bytes);
        }
        QCOMPARE(rig.vc->fileActive(QStringLiteral("Data.bin")), std::optional<qint16>(0));
    }

    // An empty file has no bytes to size the array with: the binary reader fails.
    void emptyBinaryFileFails()
    {
        InstallRig rig;
        QTemporaryDir dir;
        writeLocal(dir.path(), QStringLiteral("Empty.bin"), QByteArray());

        const auto failure = failureOf([&] { PutFile(rig.host, dir.path(), QStringLiteral("Empty.bin"), true, -1); });
        QVERIFY(failure);
        // The failure arrives as SubscriptOutOfRange, still with one box and with the file object
        // removed.
        QCOMPARE(failure->number(), cao::err::SubscriptOutOfRange);
        QCOMPARE(rig.env.messageBox.shown().size(), 1);
        QCOMPARE(rig.host.controller->files().count(), 0);
    }

    void withoutControllerFails()
    {
        InstallRig rig;
        rig.host.controller.reset();
        QTemporaryDir dir;
        writeLocal(dir.path(), QStringLiteral("Tandrel.h"), "x");

        // Without a controller the box shows the standard ObjectRequired text, and no call reaches
        // the simulator.
        const auto failure = failureOf([&] { PutFile(rig.host, dir.path(), QStringLiteral("Tandrel.h"), false, -1); });
        QVERIFY(failure);
        QCOMPARE(failure->number(), cao::err::ObjectRequired);
        QCOMPARE(rig.env.messageBox.texts(),
                 QStringList{QStringLiteral("Tandrel.h : ") + cao::standardDescription(cao::err::ObjectRequired)});
        QVERIFY(rig.vc->calls().isEmpty());
    }

    // The shared core as the wizard uses it: its own reporter instead of a box, and "@ACTIVE"
    // only when the caller allows it.
    void coreWithReporter()
    {
        InstallRig rig;
        QTemporaryDir dir;
        writeLocal(dir.path(), QStringLiteral("Tandrel.kel"), "PROGRAM Tandrel\nEND\n");
        QStringList reported;
        const UploadFailureReporter report = [&](const QString &name, const cao::CaoError &e) {
            reported << name + QLatin1Char('|') + e.text();
        };

        // With the sixth argument false, @ACTIVE stays unset even though the activation value is
        // 1.
        QVERIFY(UploadFile(rig.host.controller, dir.path(), QStringLiteral("Tandrel.kel"), false, 1, false, report));
        QCOMPARE(rig.vc->fileActive(QStringLiteral("Tandrel.kel")), std::optional<qint16>());
        QVERIFY(reported.isEmpty());

        rig.vc->failNext(1, cao::err::InjectedFault, QStringLiteral("Disk full"), QStringLiteral("putValue"));
        const auto failure = failureOf([&] {
            // With it true and putValue failing, the reporter receives the name and the error's
            // text as "number:text", and no message box appears.
            UploadFile(rig.host.controller, dir.path(), QStringLiteral("Tandrel.kel"), false, 1, true, report);
        });
        QVERIFY(failure);
        QCOMPARE(failure->number(), cao::err::InjectedFault);
        QCOMPARE(reported, QStringList{QStringLiteral("Tandrel.kel|%1:Disk full").arg(cao::err::InjectedFault)});
        QCOMPARE(rig.env.messageBox.shown().size(), 0);
        QCOMPARE(rig.host.controller->files().count(), 0);
    }
};

QTEST_MAIN(TestPutFile)
#include "tst_putfile.moc"
