// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "controller/CaoEngine.h"
#include "sim/VirtualController.h"

#include <QObject>
#include <QTest>
#include <functional>
#include <memory>

namespace cao
{
// Readable QCOMPARE output for values of the object model.
inline char *toString(const Variant &v)
{
    return QTest::toString(v.kind() == Variant::Kind::Empty ? QStringLiteral("Empty") : v.debugText());
}
} // namespace cao

// Fails the test unless the expression throws a CaoError with that number and a description.
// The expression comes last so that commas inside it need no parentheses.
#define VERIFY_CAO_ERROR(expectedNumber, ...)                                                                          \
    do {                                                                                                               \
        try {                                                                                                          \
            __VA_ARGS__;                                                                                               \
        } catch (const cao::CaoError &caoError_) {                                                                     \
            QCOMPARE(caoError_.number(), qint32(expectedNumber));                                                      \
            QVERIFY2(!caoError_.description().isEmpty(), "the failure has no description");                            \
            break;                                                                                                     \
        }                                                                                                              \
        QFAIL("no CaoError from: " #__VA_ARGS__);                                                                      \
    } while (false)

// The same, and the description must contain `text`.
#define VERIFY_CAO_ERROR_TEXT(expectedNumber, text, ...)                                                               \
    do {                                                                                                               \
        try {                                                                                                          \
            __VA_ARGS__;                                                                                               \
        } catch (const cao::CaoError &caoError_) {                                                                     \
            QCOMPARE(caoError_.number(), qint32(expectedNumber));                                                      \
            QVERIFY2(caoError_.description().contains(text), qPrintable(caoError_.description()));                     \
            break;                                                                                                     \
        }                                                                                                              \
        QFAIL("no CaoError from: " #__VA_ARGS__);                                                                      \
    } while (false)

namespace velmora::test
{

// The failure number of a call, 0 when it succeeds. A failure without a description gives
// kNoDescription, so a table comparing numbers catches it too.
constexpr qint32 kNoDescription = 1;
inline qint32 failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const cao::CaoError &e) {
        return e.description().isEmpty() ? kNoDescription : e.number();
    }
    return 0;
}

} // namespace velmora::test

namespace velmora::test
{

using ControllerSetup = std::function<void(sim::VirtualController &)>;
using ControllerAction = std::function<void(const cao::ControllerPtr &)>;

// The object-model cases, run against one virtual controller reached through the engine.
// A derived test says how the controller is reached: registerTarget() installs the provider
// (in-process, or the network one pointed at a served controller) before each test's engine is
// made, and option() is the text Controllers.Add gets. Everything else is shared.
class ObjectModelSuite : public QObject
{
    Q_OBJECT

protected:
    virtual void registerTarget(const std::shared_ptr<sim::VirtualController> &controller) = 0;
    virtual void unregisterTarget() {}
    virtual QString option() const = 0;
    // What a call on a dropped connection fails with after the first failure: the network link
    // is unusable from then on (err::NotConnected).
    virtual qint32 failureAfterDrop() const { return cao::err::ConnectionClosed; }

    sim::VirtualController &vc() { return *m_vc; }
    std::shared_ptr<sim::VirtualController> vcPtr() const { return m_vc; }
    cao::CaoControllers &controllers() { return *m_controllers; }
    cao::ControllerPtr connect();
    // Uploads a text file the way the installation does: create, write, optionally activate.
    void upload(const cao::ControllerPtr &c, const QString &name, const QString &text, int active);

private slots:
    void init();
    void cleanup();

    void controllerVariables_data();
    void controllerVariables();
    void robotVariables_data();
    void robotVariables();
    void unknownVariable_data();
    void unknownVariable();
    void ifNotMember();
    void onlyRobotZero();
    void motor_data();
    void motor();
    void putAutoMode_data();
    void putAutoMode();
    void clearError_data();
    void clearError();
    void setExtension_data();
    void setExtension();
    void unknownCommand();

    void tasksAppearAfterCompile();
    void compileStates_data();
    void compileStates();
    void errorDuringCompile();
    void addTaskUnknownProgram();
    void taskStartStop_data();
    void taskStartStop();

    void fileActiveFlag();
    void fileContentKinds();
    void missingFile();
    void filesRemoveAndClear();
    void configFileLayout_data();
    void configFileLayout();
    void configFilesAreReadOnly();
    void captureFile();

    void permissionRefusals_data();
    void permissionRefusals();
    void connectRefusedWithoutPermission();
    void runAuthority_data();
    void runAuthority();

    void failNextByOperation();
    void failNextCountsDown();
    void readManyInOneCall();
    void dropLinks();
    void refuseConnections();
    void removedControllerFails();
    void indexOutOfRange();
    void callLogRecordsCommands();

private:
    std::shared_ptr<sim::VirtualController> m_vc;
    std::shared_ptr<cao::CaoEngine> m_engine;
    cao::ControllersPtr m_controllers;
};

// Decodes a raw pendant image into palette indexes (640 × 480, top row first), for tests.
QByteArray decodeRawScreen(const QByteArray &raw);

} // namespace velmora::test

Q_DECLARE_METATYPE(cao::Variant)
Q_DECLARE_METATYPE(velmora::test::ControllerSetup)
Q_DECLARE_METATYPE(velmora::test::ControllerAction)
