// SPDX-License-Identifier: Apache-2.0
// A whole server session in process: the input is a script of steps (a greeting, requests of
// every operation on handles and names that exist or not, line noise, console commands, clock
// ticks) played against velmora-vc's server and console on a fresh virtual controller, through
// a line the server reads and writes like a serial port.
// Whatever the script, the server may only answer with well-formed frames, and every answer must
// carry the id of a request it was sent.

#include "controller/CaoError.h"
#include "controller/Protocol.h"
#include "sim/ControllerServer.h"
#include "sim/ServerConsole.h"
#include "sim/VirtualController.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QSet>
#include <cstdint>
#include <cstdlib>

using namespace cao;
using namespace cao::proto;

namespace
{

// The server's end of a line held in memory: what the script sends is read, what the server
// writes is kept.
class MemoryLine final : public QIODevice
{
public:
    MemoryLine() { open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
    void feed(const QByteArray &bytes)
    {
        m_in += bytes;
        emit readyRead();
    }
    QByteArray out;

    qint64 bytesAvailable() const override { return m_in.size() + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        const qint64 n = qMin(max, qint64(m_in.size()));
        std::memcpy(data, m_in.constData(), size_t(n));
        m_in.remove(0, n);
        return n;
    }
    qint64 writeData(const char *data, qint64 size) override
    {
        out.append(data, size);
        return size;
    }

private:
    QByteArray m_in;
};

// Reads the script; past its end every read gives zeros.
class Script
{
public:
    Script(const uint8_t *data, size_t size) : m_p(data), m_left(size) {}
    bool done() const { return m_left == 0; }
    quint8 byte()
    {
        if (m_left == 0)
            return 0;
        --m_left;
        return *m_p++;
    }
    quint32 u32() { return quint32(byte()) | quint32(byte()) << 8 | quint32(byte()) << 16 | quint32(byte()) << 24; }
    QByteArray bytes(int most)
    {
        const int n = qMin<int>(byte() % (most + 1), int(m_left));
        QByteArray b(reinterpret_cast<const char *>(m_p), n);
        m_p += n;
        m_left -= size_t(n);
        return b;
    }
    template <size_t N> const char *pick(const char *const (&list)[N]) { return list[byte() % N]; }

private:
    const uint8_t *m_p;
    size_t m_left;
};

const char *const kNames[] = {"@MODE",
                              "@EMERGENCY_STOP",
                              "@ERROR_CODE",
                              "@ERROR_DESCRIPTION",
                              "@VERSION",
                              "@SERVO_ON",
                              "@SPEED",
                              "@STATUS",
                              "@ACTIVE",
                              "@NOPE",
                              "0",
                              "1",
                              "Tandrel.kel",
                              "Tandrel.h",
                              "/dram",
                              "S.RAW",
                              "@CNF_RAW_COM",
                              "@CNF_BACKPRM",
                              "@DAT_OPTION",
                              "Folder",
                              "Folder/Inner.kel",
                              "TANDREL",
                              "",
                              "a/b/c"};
const char *const kOptions[] = {"", "@Create=1", "@Create=0", "@IfNotMember", "x=y"};
const char *const kCommands[] = {"MOTOR",           "PutAutoMode", "ClearError",   "compile",
                                 "getCompileState", "saveFile",    "setExtension", "doSignal",
                                 "DoSignal",        "nope",        "motor"};
const char *const kConsole[] = {"status",
                                "clients",
                                "mode 3",
                                "mode 4",
                                "mode 1",
                                "estop on",
                                "estop off",
                                "servo on",
                                "error 5 broken",
                                "error clear",
                                "permission eth 1",
                                "permission serial 0",
                                "permission serial 2",
                                "authority 1 127.0.0.1",
                                "authority 65535",
                                "program add TANDREL 3",
                                "program remove TANDREL",
                                "task TANDREL 3",
                                "extension remote on",
                                "files",
                                "fail 2 -2147467259",
                                "fail 1 5 execute:compile",
                                "drop",
                                "refuse on",
                                "refuse off",
                                "faults clear",
                                "compile polls 0",
                                "compile result -1",
                                "compile error 7 oops",
                                "capture ready 0",
                                "tick 3",
                                "save",
                                "help",
                                "bogus"};
const char *const kHellos[] = {
    "Conn=com:FUZZ", "Conn=com:FUZZ:38400:N:8:1, Timeout=800", "Conn=eth:127.0.0.1", "Conn=com:COM3", "Conn=",
    "Conn=com:"};

Variant value(Script &s, int depth = 0)
{
    switch (s.byte() % 10) {
    case 0:
        return Variant();
    case 1:
        return Variant::missing();
    case 2:
        return Variant(bool(s.byte() & 1));
    case 3:
        return Variant(qint16(s.byte() % 4 - 1));
    case 4:
        return Variant(qint32(s.u32()));
    case 5:
        return Variant(double(qint32(s.u32())) / 7);
    case 6:
        return Variant(QString::fromUtf8(s.bytes(16)));
    case 7:
        return Variant(s.bytes(64));
    case 8:
        return Variant::int16Array({qint16(s.byte() % 8), qint16(s.byte() % 4)});
    default: {
        QList<Variant> items;
        const int n = depth < 3 ? s.byte() % 4 : 0;
        for (int i = 0; i < n; ++i)
            items.append(value(s, depth + 1));
        return Variant(items);
    }
    }
}

QString name(Script &s)
{
    // now and then a name of the script's own, mostly one the controller knows
    if (s.byte() % 8 == 0)
        return QString::fromUtf8(s.bytes(24));
    return QString::fromLatin1(s.pick(kNames));
}

// Every frame the server wrote is well formed, and every answer names a request that was sent.
void check(QByteArray &out, const QSet<quint32> &sent)
{
    for (;;) {
        std::optional<QByteArray> payload;
        Message m;
        try {
            payload = takeFrame(out);
            if (!payload)
                return;
            m = decodePayload(*payload);
        } catch (const CaoError &) {
            std::abort();
        }
        quint32 id = 0;
        if (const auto *r = std::get_if<Result>(&m))
            id = r->id;
        else if (const auto *f = std::get_if<Failure>(&m))
            id = f->id;
        else if (!std::holds_alternative<Welcome>(m))
            std::abort();
        if (id != 0 && !sent.contains(id))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto controller = std::make_shared<sim::VirtualController>();
    controller->setCallLogLimit(64);
    controller->putFile(QStringLiteral("Tandrel.kel"), Variant(QStringLiteral("PROGRAM TANDREL\nEND\n")));
    // drawing the pendant screen takes about 10 ms under coverage, a hundred times a whole
    // script: captures deliver a stand-in (tst_PendantScreen covers the drawing)
    controller->overrideCapture(QByteArray(16, 's'));
    sim::ControllerServer server(controller);
    sim::ServerConsole console(controller, &server);
    MemoryLine line;
    server.serveSerialLine(&line, QStringLiteral("FUZZ"));

    Script s(data, size);
    QSet<quint32> sent;
    for (int step = 0; step < 64 && !s.done(); ++step) {
        const quint8 what = s.byte();
        QByteArray bytes;
        if (what < 24) {
            bytes =
                encodeFrame(Hello{quint16(what < 22 ? kVersion : kVersion + 1), QString::fromLatin1(s.pick(kHellos))});
        } else if (what < 208) {
            Request r;
            r.op = Op(1 + what % 11);
            r.id = s.byte() % 16 == 0 ? 0 : s.u32();
            r.handle = s.byte() % 8;
            r.name = r.op == Op::Execute ? QString::fromLatin1(s.pick(kCommands)) : name(s);
            r.option = QString::fromLatin1(s.pick(kOptions));
            r.mode = qint32(s.byte() % 6);
            r.value = value(s);
            try {
                bytes = encodeFrame(r);
            } catch (const CaoError &) {
                continue;
            }
            sent.insert(r.id);
        } else if (what < 224) {
            bytes = s.bytes(32); // line noise, or a frame cut short
        } else if (what < 240) {
            console.execute(QString::fromLatin1(s.pick(kConsole)));
            continue;
        } else {
            controller->tick();
            continue;
        }
        // the line delivers the bytes in one piece or in two
        const qsizetype cut = (s.byte() & 1) ? bytes.size() / 2 : bytes.size();
        line.feed(bytes.left(cut));
        line.feed(bytes.mid(cut));
        check(line.out, sent);
    }
    server.close();
    return 0;
}
