#pragma once

#include "Variant.h"

#include <QString>
#include <memory>

namespace cao {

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
