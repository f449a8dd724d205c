// SPDX-License-Identifier: Apache-2.0
// The virtual controller's call record: what it keeps of each call, and how much it holds.
#include "sim/CallRecord.h"

#include <QTest>

using cao::Variant;
using Call = sim::VirtualController::Call;
using sim::CallRecord;

Q_DECLARE_METATYPE(cao::Variant)

class tst_CallRecord final : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the parameter written, what the record is expected to keep of it and the size
    // it notes: bytes and text keep their first 64 units while the size stays the full length
    // (1048576 bytes, or 5000 characters for 1000 "line\n"), arrays report their element count (2
    // for {5, 1}), and plain numbers and missing values report 0.
    void keepsSizeAndPrefix_data()
    {
        QTest::addColumn<Variant>("param");
        QTest::addColumn<Variant>("kept");
        QTest::addColumn<qint64>("size");
        const QByteArray mib(1024 * 1024, 'b');
        QTest::newRow("1 MiB of bytes") << Variant(mib) << Variant(mib.left(64)) << qint64(mib.size());
        const QString text = QStringLiteral("line\n").repeated(1000);
        QTest::newRow("long text") << Variant(text) << Variant(text.left(64)) << qint64(text.size());
        QTest::newRow("text at the prefix") << Variant(text.left(64)) << Variant(text.left(64)) << qint64(64);
        QTest::newRow("command parameter") << Variant::int16Array({5, 1}) << Variant::int16Array({5, 1}) << qint64(2);
        QTest::newRow("number") << Variant(qint32(7)) << Variant(qint32(7)) << qint64(0);
        QTest::newRow("missing") << Variant::missing() << Variant::missing() << qint64(0);
        // the element budget is shared by nested arrays, and each element is shortened too
        const QList<Variant> inner(20, Variant(mib));
        // Expected: the outer array notes its own count of 2, the first inner array is cut to 15
        // elements of 64 bytes each, and the second inner array is left out entirely.
        QList<Variant> innerKept(15, Variant(mib.left(64)));
        QTest::newRow("nested arrays") << Variant(QList<Variant>{Variant(inner), Variant(inner)})
                                       << Variant(QList<Variant>{Variant(innerKept)}) << qint64(2);
    }

    // Appends one putValue call and checks that the kept parameter, its noted size and the short
    // name all come back as the row expects.
    void keepsSizeAndPrefix()
    {
        QFETCH(Variant, param);
        QFETCH(Variant, kept);
        QFETCH(qint64, size);
        CallRecord record;
        // Call fields run operation, target, name, param; a five-character name is short enough to
        // be kept whole.
        record.append(Call{QStringLiteral("putValue"), QStringLiteral("file A.kel"), QStringLiteral("A.kel"), param});
        QCOMPARE(record.calls().size(), 1);
        const Call call = record.calls().first();
        QCOMPARE(call.param, kept);
        QCOMPARE(call.paramSize, size);
        QCOMPARE(call.name, QStringLiteral("A.kel"));
    }

    // However large and however many the values written, the record holds the newest calls with
    // a few hundred bytes each, and nothing of what it dropped.
    void holdsABoundedAmount()
    {
        // The limit of 100 counts calls, not bytes.
        CallRecord record(100);
        const QByteArray big(4 * 1024 * 1024, 'x');
        const QString longName(100000, QLatin1Char('n'));
        for (int i = 0; i < 1000; ++i)
            record.append(Call{QStringLiteral("putValue"), QStringLiteral("file ") + longName, longName,
                               Variant(big + QByteArray::number(i))});
        QCOMPARE(record.size(), 100);
        // Expected bytes per call: the 8 UTF-16 characters of "putValue", plus target and name
        // each cut to kNamePrefix characters, at 2 bytes per character, plus kPrefix bytes of
        // parameter.
        constexpr qint64 kPerCall = (8 + 2 * CallRecord::kNamePrefix) * 2 + CallRecord::kPrefix;
        QCOMPARE(record.heldBytes(), 100 * kPerCall);
        const QList<Call> calls = record.calls();
        // Only calls 900 to 999 survive 1000 appends with a limit of 100, so every kept parameter
        // carries a three-digit suffix.
        QCOMPARE(calls.first().paramSize, big.size() + 3); // call 900, oldest kept
        QCOMPARE(calls.last().paramSize, big.size() + 3);
        QCOMPARE(calls.last().name.size(), CallRecord::kNamePrefix);
        // a prefix is a copy of its own, not a view that keeps the 4 MiB alive
        QVERIFY(calls.last().param.bytes().capacity() < 1024);

        // clear() must bring the byte count back to zero as well as emptying the calls.
        record.clear();
        QCOMPARE(record.heldBytes(), 0);
        QCOMPARE(record.size(), 0);
    }

    // With a limit of 5, thirteen appends leave calls 9 to 13, oldest first.
    void ringKeepsTheNewestInOrder()
    {
        CallRecord record(5);
        for (int i = 1; i <= 13; ++i)
            record.append(Call{QStringLiteral("execute"), QStringLiteral("controller"), QString::number(i), Variant()});
        auto names = [&record] {
            QStringList n;
            for (const Call &c : record.calls())
                n << c.name;
            return n;
        };
        QCOMPARE(names(), (QStringList{"9", "10", "11", "12", "13"}));
        const qint64 held = record.heldBytes();
        // Lowering the limit drops the oldest calls at once, not on the next append.
        record.setLimit(3);
        QCOMPARE(names(), (QStringList{"11", "12", "13"}));
        QVERIFY(record.heldBytes() < held);
        record.append(Call{QStringLiteral("execute"), QStringLiteral("controller"), QStringLiteral("14"), Variant()});
        QCOMPARE(names(), (QStringList{"12", "13", "14"}));
        // Raising the limit keeps what is held and lets the record grow: 12 to 14 plus 15 makes
        // four.
        record.setLimit(10);
        record.append(Call{QStringLiteral("execute"), QStringLiteral("controller"), QStringLiteral("15"), Variant()});
        QCOMPARE(names(), (QStringList{"12", "13", "14", "15"}));
        // A limit of 0 stores nothing, so the append leaves size and held bytes at zero.
        record.setLimit(0);
        record.append(Call{QStringLiteral("execute"), QStringLiteral("controller"), QStringLiteral("16"), Variant()});
        QCOMPARE(record.size(), 0);
        QCOMPARE(record.heldBytes(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_CallRecord)
#include "tst_CallRecord.moc"
