// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Link.h"
#include "Variant.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

// The Velmora controller protocol: every Link call as a request/response over a byte stream.
// docs/protocol.md describes the wire format; this file is its one implementation.
namespace cao::proto
{

constexpr quint32 kMagic = 0x564C4D52; // "VLMR"
constexpr quint16 kVersion = 2;        // 2 added the batched read (ReadValues, ValuesRead)
constexpr int kHeaderBytes = 4;

// Bounds on what a peer may send. A message outside them ends the connection.
constexpr qint64 kMaxFrameBytes = 4 * 1024 * 1024; // payload; room for the largest program or image file
constexpr int kMaxDepth = 8;                       // arrays inside arrays
constexpr qint64 kMaxArrayCount = 65536;           // elements of one array
constexpr qint64 kMaxValueNodes = 65536;           // array elements in one message, all arrays together
constexpr qint64 kMaxNameBytes = 65536;            // names, options, commands, descriptions (UTF-8)
constexpr qint64 kMaxBatchReads = 1024;            // reads in one ReadValues

enum class MessageType : quint8 {
    Hello = 1,
    Welcome = 2,
    Request = 3,
    Result = 4,
    Failure = 5,
    ReadValues = 6,
    ValuesRead = 7,
};

enum class Op : quint8 {
    AddVariable = 1,
    AddRobot = 2,
    AddTask = 3,
    AddFile = 4,
    GetValue = 5,
    PutValue = 6,
    TaskNames = 7,
    StartTask = 8,
    StopTask = 9,
    Execute = 10,
    Release = 11,
};

// "addVariable", "getValue", ...: the operation names the virtual controller uses too.
QString opName(Op op);
// Release is one-way: the server sends no answer.
bool expectsReply(Op op);

// First message of a connection, client to server. options is the connection option text.
struct Hello {
    quint16 version = kVersion;
    QString options;
    friend bool operator==(const Hello &, const Hello &) = default;
};

// The server's acceptance of a Hello. A refusal is a Failure with request id 0.
struct Welcome {
    quint16 version = kVersion;
    friend bool operator==(const Welcome &, const Welcome &) = default;
};

// One Link call. Which fields travel depends on op (see docs/protocol.md); the others stay default.
struct Request {
    quint32 id = 0;
    Op op = Op::GetValue;
    Handle handle = 0; // owner, object or task
    QString name;      // variable, robot, task or file name; command for Execute
    QString option;
    qint32 mode = 0; // StartTask / StopTask
    Variant value;   // PutValue value, Execute parameter
    friend bool operator==(const Request &, const Request &) = default;
};

// The answer to a request: a new handle (Add*), a value (GetValue, TaskNames, Execute) or nothing.
struct Result {
    quint32 id = 0;
    Op op = Op::GetValue;
    Handle handle = 0;
    Variant value;
    friend bool operator==(const Result &, const Result &) = default;
};

// A failed request (id of the request) or a refused or broken connection (id 0).
struct Failure {
    quint32 id = 0;
    qint32 number = 0;
    QString description;
    friend bool operator==(const Failure &, const Failure &) = default;
};

// Several reads in one message: the value of each handle (a variable or a file), in this order.
struct ReadValues {
    quint32 id = 0;
    QList<Handle> handles;
    friend bool operator==(const ReadValues &, const ReadValues &) = default;
};

// The answer to ReadValues: one entry per handle, in the request's order, each the value read
// or that read's own failure.
struct ValuesRead {
    struct Entry {
        bool ok = true;
        Variant value;     // when ok
        qint32 number = 0; // when not ok
        QString description;
        friend bool operator==(const Entry &, const Entry &) = default;
    };
    quint32 id = 0;
    QList<Entry> entries;
    friend bool operator==(const ValuesRead &, const ValuesRead &) = default;
};

using Message = std::variant<Hello, Welcome, Request, Result, Failure, ReadValues, ValuesRead>;

// One whole frame: the big-endian length, then the payload. Throws CaoError(err::InvalidArg)
// when the message breaks a bound (too large, too deep), so that nothing the peer would refuse
// is ever sent.
QByteArray encodeFrame(const Message &message);

// Decodes one frame payload (without its length). Pure; throws CaoError(err::ProtocolError)
// with a description of the first fault: unknown type, truncated field, a bound exceeded,
// invalid UTF-8, bytes left over.
Message decodePayload(const QByteArray &payload);

// Removes the first complete frame from a stream buffer and returns its payload; nothing when
// the frame has not fully arrived. Throws CaoError(err::ProtocolError) as soon as the header
// announces an empty or oversize frame, before anything is buffered for it.
std::optional<QByteArray> takeFrame(QByteArray &buffer);

QString describe(const Message &message); // for logs: "request 7 getValue handle 3"

// The operation name the batched read goes by in logs, failure texts and the call record.
constexpr const char *kReadValuesName = "getValues";

} // namespace cao::proto
