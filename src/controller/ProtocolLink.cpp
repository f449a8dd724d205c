// SPDX-License-Identifier: Apache-2.0
#include "ProtocolLink.h"

#include "CaoError.h"

#include <QIODevice>
#include <QObject>
#include <QTimer>

namespace cao
{

using namespace proto;

namespace
{

// The "what" text of the greeting exchange; takeMessage compares against it to choose the
// subclass's greeting timeout text over the general one.
constexpr const char *kGreeting = "greeting";

// Milliseconds left before deadline, with negative values clamped to 0, so an expired deadline
// makes the device waits return at once instead of receiving a negative wait.
int remaining(const QDeadlineTimer &deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

// The batched read's name as a QString, used as the "what" in sends, receives and failure texts.
QString readsName()
{
    return QLatin1String(kReadValuesName);
}

} // namespace

// The one batched read sent by getValuesLater whose answer has not yet been handed over. m_pending
// holds at most one, and settlePending runs before every new call, so answers on the wire stay in
// request order.
struct ProtocolLink::PendingRead {
    quint32 id = 0;
    qsizetype count = 0;
    // Set once when the read is sent; checkPending and settlePending both measure against it, not
    // against a fresh Timeout.
    QDeadlineTimer deadline;
    ReadsDone done;
    // Deleting this object drops every connection made with it as context, and the timer, which is
    // its child.
    std::unique_ptr<QObject> context; // holds this read's connections and its timer
    QTimer *timer = nullptr;
    bool checking = false; // a check is running: the device's own signals from inside it wait
};

// m_deliveries is created here and serves as the context of results that settlePending queues;
// because the link owns it, those queued deliveries go when the link goes.
ProtocolLink::ProtocolLink(QString peer, QString where, int timeoutMs)
    : m_peer(std::move(peer)), m_where(std::move(where)), m_timeoutMs(timeoutMs),
      m_deliveries(std::make_unique<QObject>())
{
}

ProtocolLink::~ProtocolLink() = default;

// A Failure answer closes the link through m_closed rather than fail, so m_failure stays 0 and the
// controller's own number and text reach the caller. A Welcome of version 1 to kVersion sets
// m_version; for example, a version-1 server makes getValues fall back to readEachValue.
void ProtocolLink::greet(const QString &optionText, const QDeadlineTimer &deadline)
{
    send(Hello{kVersion, optionText}, deadline, QLatin1String(kGreeting));
    const Message answer = receive(deadline, QLatin1String(kGreeting));
    if (const auto *refusal = std::get_if<Failure>(&answer)) {
        shutDown();
        m_closed = true;
        throw CaoError(refusal->number, refusal->description);
    }
    // fail never returns, so welcome is never null past this check.
    const auto *welcome = std::get_if<Welcome>(&answer);
    if (!welcome)
        fail(err::ProtocolError,
             QStringLiteral("Connection to %1 closed. The controller %2 answered the greeting with a %3.")
                 .arg(m_peer, m_where, describe(answer)));
    // the server answers with the older of the two versions
    if (welcome->version < 1 || welcome->version > kVersion)
        fail(err::ProtocolError, QStringLiteral("Connection to %1 closed. The controller %2 speaks protocol "
                                                "version %3, this program version %4.")
                                     .arg(m_peer, m_where)
                                     .arg(welcome->version)
                                     .arg(kVersion));
    // Only getValues and getValuesLater read this, to choose between the batched read and one
    // request per value.
    m_version = welcome->version;
}

// Closure is checked first, so a closed link that also failed reports "closed" rather than the
// earlier failure.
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

// Only the first failure number is kept, so a later failure does not hide what broke the link. The
// inbox is cleared so bytes of a broken stream are never decoded.
void ProtocolLink::fail(qint32 number, const QString &description)
{
    if (m_failure == 0)
        m_failure = number;
    shutDown();
    m_inbox.clear();
    throw CaoError(number, description);
}

// The subclass's writeNow takes what it can of the frame directly, and the rest goes through the
// device's buffer. Example: a 100-byte frame of which writeNow takes 60 leaves 40 for io.write; if
// writeNow takes all 100, io.write is skipped. The call then waits until the device buffer is
// empty.
void ProtocolLink::send(const Message &message, const QDeadlineTimer &deadline, const QString &what)
{
    // a message that cannot be encoded throws before anything is written: the link stays usable
    const QByteArray frame = encodeFrame(message);
    QIODevice &io = device();
    const qsizetype sent = writeNow(frame);
    const qsizetype rest = frame.size() - sent;
    if (rest > 0 && io.write(frame.constData() + sent, rest) != rest) {
        // A hang-up is checked before a device error so that it gets the subclass's own text.
        if (peerGone())
            fail(err::ConnectionClosed, goneText(what));
        fail(err::ConnectionClosed, QStringLiteral("Connection to %1 lost. Sending \"%2\" failed (%3); connect again "
                                                   "to continue.")
                                        .arg(m_peer, what, io.errorString()));
    }
    // A wait that returns false without a hang-up, a device error or an expired deadline just
    // loops and waits again.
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

// Each pass first tries to take and decode a whole frame from m_inbox, then pulls one chunk from
// the device and tries again. Only when nothing is buffered does it check, in order, for a
// hang-up, a device error and an expired deadline, each of which breaks the link.
std::optional<Message> ProtocolLink::takeMessage(const QDeadlineTimer &deadline, const QString &what)
{
    QIODevice &io = device();
    for (;;) {
        try {
            if (std::optional<QByteArray> payload = takeFrame(m_inbox))
                return decodePayload(*payload);
        } catch (const CaoError &e) {
            // A bad header or payload breaks the link: once framing is lost, the bytes that follow
            // cannot be trusted to start a frame.
            fail(err::ProtocolError, QStringLiteral("Connection to %1 closed. The controller sent a malformed message "
                                                    "during \"%2\" (%3).")
                                         .arg(m_peer, what, e.description()));
        }
        // Reading at most one chunk per pass lets takeFrame reject an oversize header before the
        // rest of that frame is buffered.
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
        // No complete message yet, but the connection is alive and the deadline not reached.
        return std::nullopt;
    }
}

// Returns only with a message. Every other way out is a throw from takeMessage, which includes the
// Timeout once the deadline passes. The subclass's direct read is tried before the device's own
// wait.
Message ProtocolLink::receive(const QDeadlineTimer &deadline, const QString &what)
{
    for (;;) {
        if (std::optional<Message> message = takeMessage(deadline, what))
            return *message;
        if (readNow(m_inbox, remaining(deadline)))
            continue;
        // false on a timeout, a hang-up or data that came with a hang-up: the next look decides
        device().waitForReadyRead(remaining(deadline));
    }
}

// Ids wrap past the largest quint32 and skip 0. Example: with m_nextId at 0xFFFFFFFF, that id is
// returned, and the counter wraps to 0 and is set to 1.
quint32 ProtocolLink::takeId()
{
    const quint32 id = m_nextId++;
    if (m_nextId == 0)
        m_nextId = 1; // id 0 is reserved for failures of the connection itself
    return id;
}

// A Failure for another nonzero id returns here. The caller's type check then treats it as an
// unexpected answer and breaks the link.
void ProtocolLink::raiseFailure(const Message &answer, quint32 id)
{
    const auto *failure = std::get_if<Failure>(&answer);
    if (!failure)
        return;
    if (failure->id == id)
        throw CaoError(failure->number, failure->description); // the controller's answer; the link stays usable
    if (failure->id == 0)
        fail(failure->number,
             QStringLiteral("Connection to %1 ended by the controller. %2").arg(m_peer, failure->description));
}

// The pending batched read is settled first so its answer is not taken for this request's. One
// deadline covers both sending and waiting. For Release, a Result with handle 0 and an empty value
// is made up without reading anything.
Result ProtocolLink::call(Request request)
{
    settlePending();
    ensureUsable();
    const QString what = opName(request.op);
    const QDeadlineTimer deadline(m_timeoutMs);
    request.id = takeId();
    send(request, deadline, what);
    if (!expectsReply(request.op))
        return Result{request.id, request.op, 0, Variant()};
    return resultOf(receive(deadline, what), request);
}

// The id and op must both match the request; any other answer breaks the link.
Result ProtocolLink::resultOf(const Message &answer, const Request &request)
{
    raiseFailure(answer, request.id);
    const auto *result = std::get_if<Result>(&answer);
    if (!result || result->id != request.id || result->op != request.op)
        fail(err::ProtocolError, QStringLiteral("Connection to %1 closed. The controller %2 answered \"%3\" "
                                                "(request %4) with a %5.")
                                     .arg(m_peer, m_where, opName(request.op))
                                     .arg(request.id)
                                     .arg(describe(answer)));
    return *result;
}

// kControllerHandle is read through TaskNames with an empty option, every other handle through
// GetValue. Answers are expected in send order: an answer to any other id reaches resultOf and
// breaks the link, and that exception discards the results gathered so far.
ReadResults ProtocolLink::readEachValue(const QList<Handle> &objects)
{
    // A controller of protocol version 1 has no batched read: one request per value, all sent
    // before the first answer is awaited, each answer within the Timeout of the one before.
    QList<Request> requests;
    requests.reserve(objects.size());
    QDeadlineTimer deadline(m_timeoutMs);
    for (const Handle object : objects) {
        Request r = object == kControllerHandle ? Request{0, Op::TaskNames, 0, {}, {}, 0, {}}
                                                : Request{0, Op::GetValue, object, {}, {}, 0, {}};
        r.id = takeId();
        send(r, deadline, opName(r.op));
        requests.append(r);
    }
    ReadResults results;
    results.reserve(objects.size());
    for (const Request &r : requests) {
        // Each answer gets a fresh Timeout. Example: 3 reads with a Timeout of 1000 ms may wait up
        // to about 3000 ms in all, beyond the time spent sending.
        deadline = QDeadlineTimer(m_timeoutMs);
        const Message answer = receive(deadline, opName(r.op));
        if (const auto *failure = std::get_if<Failure>(&answer); failure && failure->id == r.id)
            results.append(CaoError(failure->number, failure->description)); // that read's own failure
        else
            results.append(resultOf(answer, r).value);
    }
    return results;
}

// call fills in the id, so the 0 here is only a placeholder; the fields op does not use stay
// default.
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

// expectsReply is false for Release, so this returns once the request is sent.
void ProtocolLink::release(Handle object)
{
    call({0, Op::Release, object, {}, {}, 0, {}});
}

// The number of entries must equal the number of handles sent. Each entry becomes, in order, its
// value or its own CaoError, and neither kind breaks the link.
ReadResults ProtocolLink::readAnswer(const Message &answer, quint32 id, qsizetype count, const QString &what)
{
    raiseFailure(answer, id);
    const auto *read = std::get_if<ValuesRead>(&answer);
    if (!read || read->id != id || read->entries.size() != count)
        fail(err::ProtocolError, QStringLiteral("Connection to %1 closed. The controller %2 answered \"%3\" of %4 "
                                                "reads (request %5) with a %6.")
                                     .arg(m_peer, m_where, what)
                                     .arg(count)
                                     .arg(id)
                                     .arg(describe(answer)));
    ReadResults results;
    results.reserve(count);
    for (const ValuesRead::Entry &e : read->entries) {
        if (e.ok)
            results.append(e.value);
        else
            results.append(CaoError(e.number, e.description));
    }
    return results;
}

// An empty list returns without touching the wire, but only after a closed or broken link has
// thrown.
ReadResults ProtocolLink::getValues(const QList<Handle> &objects)
{
    settlePending();
    ensureUsable();
    if (objects.isEmpty())
        return {};
    if (m_version < 2)
        return readEachValue(objects);
    const QString what = readsName();
    const QDeadlineTimer deadline(m_timeoutMs);
    const quint32 id = takeId();
    send(ReadValues{id, objects}, deadline, what);
    return readAnswer(receive(deadline, what), id, objects.size(), what);
}

// Failures are never thrown to the caller: any error raised here goes to done with every entry set
// to that error. An empty list is answered synchronously. On a version-2 session, done is called
// later from the event loop by checkPending, or by settlePending if another call comes first.
void ProtocolLink::getValuesLater(const QList<Handle> &objects, ReadsDone done)
{
    try {
        settlePending();
        ensureUsable();
        if (objects.isEmpty()) {
            done({});
            return;
        }
        if (m_version < 2) {
            Link::getValuesLater(objects, std::move(done)); // answered at once, value by value
            return;
        }
        auto pending = std::make_unique<PendingRead>();
        pending->deadline = QDeadlineTimer(m_timeoutMs);
        pending->id = takeId();
        pending->count = objects.size();
        send(ReadValues{pending->id, objects}, pending->deadline, readsName());
        // done is moved only after send succeeds, so a send failure still reaches it in the catch
        // block below.
        pending->done = std::move(done);
        pending->context = std::make_unique<QObject>();
        QObject *context = pending->context.get();
        const quint32 id = pending->id;
        // a signal left over from an earlier read must not touch this one
        const auto check = [this, id] {
            if (m_pending && m_pending->id == id)
                checkPending();
        };
        QIODevice &io = device();
        // Data arriving, the end of the read channel, the subclass's end watch and the deadline
        // timer all lead to the same check.
        QObject::connect(&io, &QIODevice::readyRead, context, check);
        QObject::connect(&io, &QIODevice::readChannelFinished, context, check);
        watchDeviceEnd(context, check);
        pending->timer = new QTimer(context);
        pending->timer->setSingleShot(true);
        pending->timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(pending->timer, &QTimer::timeout, context, check);
        // one millisecond past the deadline, so that the deadline has expired when it fires
        pending->timer->start(remaining(pending->deadline) + 1);
        // m_pending is set before the queued check runs, so the check's id comparison finds this
        // read.
        m_pending = std::move(pending);
        // the answer may have come with an earlier read's bytes
        QMetaObject::invokeMethod(context, check, Qt::QueuedConnection);
    } catch (const CaoError &e) {
        if (done)
            done(ReadResults(objects.size(), e));
    }
}

// The checking flag stops a re-entrant call, from a signal the device emits during takeMessage,
// from reading the same bytes. Any error, whether a controller failure or a broken link, becomes
// every entry of the results, so done is called exactly once per read.
void ProtocolLink::checkPending()
{
    if (!m_pending || m_pending->checking)
        return;
    m_pending->checking = true;
    ReadResults results;
    try {
        const std::optional<Message> answer = takeMessage(m_pending->deadline, readsName());
        if (!answer) {
            m_pending->checking = false;
            // If the timer has already fired, it is started again so that the deadline is checked
            // once more.
            if (!m_pending->timer->isActive())
                m_pending->timer->start(remaining(m_pending->deadline) + 1);
            return;
        }
        results = readAnswer(*answer, m_pending->id, m_pending->count, readsName());
    } catch (const CaoError &e) {
        results = ReadResults(m_pending->count, e);
    }
    finishPending(results);
}

// The shared pointer held by the destroyed-connection lambda keeps the PendingRead and its done
// function alive until the event loop deletes the context. The timer is stopped and the device's
// signals to the context are cut first, so no further check runs for this read.
void ProtocolLink::retireLater(std::unique_ptr<PendingRead> pending)
{
    // The read's function may hold the last reference to this very link, whose device may be in
    // the middle of delivering a signal: it goes from the event loop, with the read's context.
    const std::shared_ptr<PendingRead> gone(std::move(pending));
    QObject *context = gone->context.release();
    gone->timer->stop();
    QObject::disconnect(&device(), nullptr, context, nullptr);
    QObject::connect(context, &QObject::destroyed, [gone] {});
    context->deleteLater();
}

// done is copied before m_pending is moved away. It then runs with m_pending already null, so a
// new read started from inside it does not meet the old one.
void ProtocolLink::finishPending(const ReadResults &results)
{
    const ReadsDone done = m_pending->done;
    retireLater(std::move(m_pending));
    done(results);
}

// Blocks for the pending read's answer within that read's own deadline, then queues the results on
// m_deliveries. Any error becomes every entry, as in checkPending.
void ProtocolLink::settlePending()
{
    if (!m_pending)
        return;
    const quint32 id = m_pending->id;
    const qsizetype count = m_pending->count;
    const QDeadlineTimer deadline = m_pending->deadline;
    auto done = std::make_shared<ReadsDone>(m_pending->done);
    retireLater(std::move(m_pending));
    ReadResults results;
    try {
        results = readAnswer(receive(deadline, readsName()), id, count, readsName());
    } catch (const CaoError &e) {
        results = ReadResults(count, e);
    }
    QMetaObject::invokeMethod(
        m_deliveries.get(),
        [this, done, results] {
            // the function goes from the event loop after this call, and the link perhaps with it
            const ReadsDone call = std::exchange(*done, nullptr);
            auto *holder = new QObject;
            QObject::connect(holder, &QObject::destroyed, [call] {});
            holder->deleteLater();
            if (!m_closed && call)
                call(results);
        },
        Qt::QueuedConnection);
}

// Calling close again does nothing. Unlike settlePending, a pending read is retired without its
// done function being called.
void ProtocolLink::close()
{
    if (m_closed)
        return;
    m_closed = true;
    // a read on its way is dropped unanswered: its caller has gone with the controller
    if (m_pending)
        retireLater(std::move(m_pending));
    shutDown();
}

} // namespace cao
