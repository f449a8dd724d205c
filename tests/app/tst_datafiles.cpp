// SPDX-License-Identifier: Apache-2.0
#include "app/DataFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

// A prefix as an install lays it out (bin/, share/velmora/) plus two XDG data folders.
class TestDataFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QByteArray m_savedHome, m_savedDirs;

    // cleanPath makes these paths comparable with the cleaned folders that DataFileFolders
    // returns.
    QString path(const QString &relative) const { return QDir::cleanPath(m_root.path() + QLatin1Char('/') + relative); }
    // Creates the parent folders and a one-byte file. A failed QVERIFY here only returns from this
    // helper.
    void put(const QString &relative)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path(relative)).path()));
        QFile f(path(relative));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_savedHome = qgetenv("XDG_DATA_HOME");
        m_savedDirs = qgetenv("XDG_DATA_DIRS");
        // Points both XDG variables into the temporary root so that the search sees only these
        // folders. XDG_DATA_DIRS lists sys1 before sys2, separated by a colon.
        qputenv("XDG_DATA_HOME", path(QStringLiteral("home")).toLocal8Bit());
        qputenv("XDG_DATA_DIRS",
                (path(QStringLiteral("sys1")) + QLatin1Char(':') + path(QStringLiteral("sys2"))).toLocal8Bit());
        QVERIFY(QDir().mkpath(path(QStringLiteral("usr/bin"))));
        // Each file is placed so that exactly one row of firstFolderHoldingTheFile_data exercises
        // one step of the search order.
        put(QStringLiteral("usr/bin/InBoth.kel"));
        put(QStringLiteral("usr/share/velmora/InBoth.kel"));
        put(QStringLiteral("usr/share/velmora/Shared.kel"));
        put(QStringLiteral("home/velmora/Shared.kel"));
        put(QStringLiteral("home/velmora/User.dll"));
        put(QStringLiteral("sys1/velmora/User.dll"));
        put(QStringLiteral("sys2/velmora/System.dll"));
        // A directory carrying a file's name, used to show that only regular files count.
        QVERIFY(QDir().mkpath(path(QStringLiteral("usr/share/velmora/Folder.kel"))));
    }
    void cleanupTestCase()
    {
        qputenv("XDG_DATA_HOME", m_savedHome);
        qputenv("XDG_DATA_DIRS", m_savedDirs);
    }

    void searchOrder()
    {
        // The expected order is the program folder, then share/velmora beside it, then
        // XDG_DATA_HOME, then each XDG_DATA_DIRS entry, with "velmora" appended to every XDG
        // folder.
        const QStringList expected{path(QStringLiteral("usr/bin")), path(QStringLiteral("usr/share/velmora")),
                                   path(QStringLiteral("home/velmora")), path(QStringLiteral("sys1/velmora")),
                                   path(QStringLiteral("sys2/velmora"))};
        // a trailing separator or a ".." in the program's folder changes nothing
        QCOMPARE(DataFileFolders(path(QStringLiteral("usr/bin"))), expected);
        // "usr/lib/../bin/" cleans to usr/bin, so it must yield the same list as the plain path.
        QCOMPARE(DataFileFolders(path(QStringLiteral("usr/lib/../bin/"))), expected);
    }

    void firstFolderHoldingTheFile_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("folder");
        QTest::newRow("program folder before share") << "InBoth.kel"
                                                     << "usr/bin";
        QTest::newRow("share before the XDG folders") << "Shared.kel"
                                                      << "usr/share/velmora";
        QTest::newRow("XDG_DATA_HOME before XDG_DATA_DIRS") << "User.dll"
                                                            << "home/velmora";
        QTest::newRow("the last XDG data folder") << "System.dll"
                                                  << "sys2/velmora";
        QTest::newRow("a folder of that name is no file") << "Folder.kel"
                                                          << "usr/bin";
        // When no folder holds the file, the program folder is returned rather than an empty
        // string.
        QTest::newRow("missing everywhere: the program folder") << "Missing.kel"
                                                                << "usr/bin";
    }
    void firstFolderHoldingTheFile()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, folder);
        QCOMPARE(DataFileFolder(fileName, path(QStringLiteral("usr/bin"))), path(folder));
    }
};

QTEST_GUILESS_MAIN(TestDataFiles)
#include "tst_datafiles.moc"
