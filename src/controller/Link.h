// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "CaoError.h"
#include "Variant.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <variant>

namespace cao {

// One read of a batch: the value, or the failure of that read alone.
using ReadResult = std::variant<Variant, CaoError>;
using ReadResults = QList<ReadResult>;
using ReadsDone = std::function<void(const ReadResults &)>;

// A handle names one object of a connection on the controller side. Handle 0 is the controller.
using Handle = quint32;
constexpr Handle kControllerHandle = 0;

// The calls behind the object model, one connection to one controller. Every call is
// synchronous and throws CaoError on failure. Providers implement it: the in-process virtual
// controller and the network protocol.
class Link {
public:
    virtual ~Link() = default;

    // Registers a variable on an object (controller, robot, task or file) and returns its handle.
    virtual Handle addVariable(Handle owner, const QString &name, const QString &option) = 0;
    virtual Handle addRobot(const QString &name, const QString &option) = 0;
    virtual Handle addTask(const QString &name, const QString &option) = 0;
    // Opens (or with "@Create=1" creates) a file on the controller or inside a file object.
    virtual Handle addFile(Handle owner, const QString &name, const QString &option) = 0;

    // The value of a variable or the content of a file.
    virtual Variant getValue(Handle object) = 0;
    virtual void putValue(Handle object, const Variant &value) = 0;

    // The values of many variables or files in one exchange with the controller, in the order
    // asked; the controller's own handle reads its program names (as taskNames with an empty
    // option). A read the controller refuses is that entry's failure; a failure of the exchange
    // itself (the connection) throws. Reads one at a time unless a provider does better.
    virtual ReadResults getValues(const QList<Handle> &objects);
    // Starts getValues and hands its results to done, which runs once; a failure of the exchange
    // becomes every entry's failure. A link that waits for its answer returns at once and calls
    // done from the event loop when the answer is in, or when the connection's Timeout has run
    // out; close() drops a read still on its way without calling done. A link that answers at
    // once may call done before returning. One such read at a time; any other call meanwhile is
    // answered after it, in order.
    virtual void getValuesLater(const QList<Handle> &objects, ReadsDone done);

    // The controller's program names, upper case, as an array of texts.
    virtual Variant taskNames(const QString &option) = 0;
    virtual void startTask(Handle task, qint32 mode, const QString &option) = 0;
    virtual void stopTask(Handle task, qint32 mode, const QString &option) = 0;

    // A command on the controller or on a robot; param may be Variant::missing().
    virtual Variant execute(Handle owner, const QString &command, const Variant &param) = 0;

    // The client dropped the object; its handle is no longer used.
    virtual void release(Handle object) = 0;
    // The controller was removed from the engine: the connection ends. Never throws.
    virtual void close() = 0;
};

} // namespace cao
