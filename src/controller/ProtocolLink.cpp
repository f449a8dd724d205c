#include "ProtocolLink.h"

#include "CaoError.h"

#include <QIODevice>

namespace cao
{

using namespace proto;

namespace
{

constexpr const char *kGreeting = "greeting";

int remaining(const QDeadlineTimer &deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

ProtocolLink::ProtocolLink(QString peer, QString where, int timeoutMs)
    : m_peer(std::move(peer)), m_where(std::move(where)), m_timeoutMs(timeoutMs)
{
}

ProtocolLink::~ProtocolLink() = default;

void ProtocolLink::greet(const QString &optionText, const QDeadlineTimer &deadline)
{
    send(Hello{kVersion, optionText}, deadline, QLatin1String(kGreeting));
    const Message answer = receive(deadline, QLatin1String(kGreeting));
    if (const auto *refusal = std::get_if<Failure>(&answer)) {
        shutDown();
        m_closed = true;
        throw CaoError(refusal->number, refusal->description);
    }
    const auto *welcome = std::get_if<Welcome>(&answer);
    if (!welcome)
        fail(err::ProtocolError,
             QStringLiteral("Connection to %1 closed. The controller %2 answered the greeting with a %3.")
                 .arg(m_peer, m_where, describe(answer)));
    if (welcome->version != kVersion)
        fail(err::ProtocolError, QStringLiteral("Connection to %1 closed. The controller %2 speaks protocol "
                                                "version %3, this program version %4.")
                                     .arg(m_peer, m_where)
                                     .arg(welcome->version)
                                     .arg(kVersion));
}

void ProtocolLink::ensureUsable() const
{
    if (m_closed)
        throw CaoError(err::NotConnected, QStringLiteral("Connection to %1 closed.").arg(m_peer));
    if (m_failure != 0)
        throw CaoError(err::NotConnected,
                       QStringLiteral("Connection to %1 unusable. An earlier failure (%2) ended it; remove the "
                                      "controller and connect again.")
                           .arg(m_peer)
                           .arg(m_failure));
}

void ProtocolLink::fail(qint32 number, const QString &description)
{
    if (m_failure == 0)
        m_failure = number;
    shutDown();
    m_inbox.clear();
    throw CaoError(number, description);
}

void ProtocolLink::send(const Message &message, const QDeadlineTimer &deadline, const QString &what)
{
    // a message that cannot be encoded throws before anything is written: the link stays usable
    const QByteArray frame = encodeFrame(message);
    QIODevice &io = device();
    const qsizetype sent = writeNow(frame);
    const qsizetype rest = frame.size() - sent;
    if (rest > 0 && io.write(frame.constData() + sent, rest) != rest) {
        if (peerGone())
            fail(err::ConnectionClosed, goneText(what));
        fail(err::ConnectionClosed, QStringLiteral("Connection to %1 lost. Sending \"%2\" failed (%3); connect again "
                                                   "to continue.")
                                        .arg(m_peer, what, io.errorString()));
    }
    while (io.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !io.waitForBytesWritten(remaining(deadline))) {
            if (peerGone())
                fail(err::ConnectionClosed, goneText(what));
            if (const QString fault = deviceFault(); !fault.isEmpty())
                fail(err::ConnectionClosed, QStringLiteral("Connection to %1 lost. Sending \"%2\" failed (%3); connect "
                                                           "again to continue.")
                                                .arg(m_peer, what, fault));
            if (deadline.hasExpired())
                fail(err::Timeout, QStringLiteral("Connection to %1 timed out. \"%2\" could not be sent within %3 ms; "
                                                  "connect again to continue.")
                                       .arg(m_peer, what)
                                       .arg(m_timeoutMs));
        }
    }
}

Message ProtocolLink::receive(const QDeadlineTimer &deadline, const QString &what)
{
    QIODevice &io = device();
    for (;;) {
        try {
            if (std::optional<QByteArray> payload = takeFrame(m_inbox))
                return decodePayload(*payload);
        } catch (const CaoError &e) {
            fail(err::ProtocolError, QStringLiteral("Connection to %1 closed. The controller sent a malformed message "
                                                    "during \"%2\" (%3).")
                                         .arg(m_peer, what, e.description()));
        }
        if (io.bytesAvailable() > 0) {
            m_inbox.append(io.read(kProtocolReadChunk));
            continue;
        }
        if (peerGone())
            fail(err::ConnectionClosed, goneText(what));
        if (const QString fault = deviceFault(); !fault.isEmpty())
            fail(err::ConnectionClosed, QStringLiteral("Connection to %1 lost. The link failed during \"%2\" (%3); "
                                                       "connect again to continue.")
                                            .arg(m_peer, what, fault));
        if (deadline.hasExpired() && what == QLatin1String(kGreeting))
            fail(err::Timeout, greetingTimeoutText());
        if (deadline.hasExpired())
            fail(err::Timeout, QStringLiteral("Connection to %1 timed out. No answer to \"%2\" within %3 ms; "
                                              "connect again to continue.")
                                   .arg(m_peer, what)
                                   .arg(m_timeoutMs));
        if (readNow(m_inbox, remaining(deadline)))
            continue;
        // false on a timeout, a hang-up or data that came with a hang-up: the top of the loop decides
        io.waitForReadyRead(remaining(deadline));
    }
}

Result ProtocolLink::call(Request request)
{
    ensureUsable();
    const QString what = opName(request.op);
    const QDeadlineTimer deadline(m_timeoutMs);
    request.id = m_nextId++;
    if (m_nextId == 0)
        m_nextId = 1; // id 0 is reserved for failures of the connection itself
    send(request, deadline, what);
    if (!expectsReply(request.op))
        return Result{request.id, request.op, 0, Variant()};
    const Message answer = receive(deadline, what);
    if (const auto *failure = std::get_if<Failure>(&answer)) {
        if (failure->id == request.id)
            throw CaoError(failure->number, failure->description); // the controller's answer; the link stays usable
        if (failure->id == 0)
            fail(failure->number,
                 QStringLiteral("Connection to %1 ended by the controller. %2").arg(m_peer, failure->description));
    }
    const auto *result = std::get_if<Result>(&answer);
    if (!result || result->id != request.id || result->op != request.op)
        fail(err::ProtocolError, QStringLiteral("Connection to %1 closed. The controller %2 answered \"%3\" "
                                                "(request %4) with a %5.")
                                     .arg(m_peer, m_where, what)
                                     .arg(request.id)
                                     .arg(describe(answer)));
    return *result;
}

Handle ProtocolLink::addVariable(Handle owner, const QString &name, const QString &option)
{
    return call({0, Op::AddVariable, owner, name, option, 0, {}}).handle;
}

Handle ProtocolLink::addRobot(const QString &name, const QString &option)
{
    return call({0, Op::AddRobot, 0, name, option, 0, {}}).handle;
}

Handle ProtocolLink::addTask(const QString &name, const QString &option)
{
    return call({0, Op::AddTask, 0, name, option, 0, {}}).handle;
}

Handle ProtocolLink::addFile(Handle owner, const QString &name, const QString &option)
{
    return call({0, Op::AddFile, owner, name, option, 0, {}}).handle;
}

Variant ProtocolLink::getValue(Handle object)
{
    return call({0, Op::GetValue, object, {}, {}, 0, {}}).value;
}

void ProtocolLink::putValue(Handle object, const Variant &value)
{
    call({0, Op::PutValue, object, {}, {}, 0, value});
}

Variant ProtocolLink::taskNames(const QString &option)
{
    return call({0, Op::TaskNames, 0, {}, option, 0, {}}).value;
}

void ProtocolLink::startTask(Handle task, qint32 mode, const QString &option)
{
    call({0, Op::StartTask, task, {}, option, mode, {}});
}

void ProtocolLink::stopTask(Handle task, qint32 mode, const QString &option)
{
    call({0, Op::StopTask, task, {}, option, mode, {}});
}

Variant ProtocolLink::execute(Handle owner, const QString &command, const Variant &param)
{
    return call({0, Op::Execute, owner, command, {}, 0, param}).value;
}

void ProtocolLink::release(Handle object)
{
    call({0, Op::Release, object, {}, {}, 0, {}});
}

void ProtocolLink::close()
{
    if (m_closed)
        return;
    m_closed = true;
    shutDown();
}

} // namespace cao
