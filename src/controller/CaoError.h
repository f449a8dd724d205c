// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace cao {

// Failure numbers used across the program. Negative ones are the engine's (HRESULT-style),
// small positive ones are the language runtime's. standardDescription() gives each its text.
namespace err {
constexpr qint32 InvalidCall = 5;             // invalid procedure call or argument
constexpr qint32 Overflow = 6;
constexpr qint32 SubscriptOutOfRange = 9;
constexpr qint32 TypeMismatch = 13;
constexpr qint32 FileNotFound = 53;
constexpr qint32 PathFileAccess = 75;
constexpr qint32 ObjectRequired = 424;
constexpr qint32 Unspecified = -2147467259;        // 0x80004005
constexpr qint32 NotImplemented = -2147467263;     // 0x80004001
constexpr qint32 InvalidArg = -2147024809;         // 0x80070057
constexpr qint32 AccessDenied = -2147024891;       // 0x80070005
constexpr qint32 DispTypeMismatch = -2147352571;   // 0x80020005
constexpr qint32 DispOverflow = -2147352566;       // 0x8002000A
constexpr qint32 ProviderNotFound = -2147221005;   // 0x800401F3 invalid class string
// Controller-access failures (0x8004xxxx range, our own numbering)
constexpr qint32 NotConnected = -2147220991;       // 0x80040201 the link is closed or unusable
constexpr qint32 ConnectFailed = -2147220990;      // 0x80040202 the controller could not be reached
constexpr qint32 Timeout = -2147220989;            // 0x80040203 a call got no answer in time
constexpr qint32 ProtocolError = -2147220988;      // 0x80040204 the peer sent something malformed
constexpr qint32 BadOption = -2147220987;          // 0x80040205 the connection option text is malformed
constexpr qint32 NoSuchObject = -2147220986;       // 0x80040206 variable, robot, task or file unknown
constexpr qint32 NotMember = -2147220985;          // 0x80040207 not in the collection
constexpr qint32 CommandRefused = -2147220984;     // 0x80040208 the controller refused the command in its state
constexpr qint32 PermissionDenied = -2147220983;   // 0x80040209 communication permission forbids it
constexpr qint32 NoRunAuthority = -2147220982;     // 0x8004020A another client holds the run authority
constexpr qint32 UnknownCommand = -2147220981;     // 0x8004020B
constexpr qint32 ConnectionClosed = -2147220980;   // 0x8004020C the peer closed the connection
constexpr qint32 ConnectionRefused = -2147220979;  // 0x8004020D nobody listens at the address
constexpr qint32 InjectedFault = -2147220978;      // 0x8004020E a fault set on the virtual controller
} // namespace err

// The standard description of a failure number, as shown when only the number travels.
QString standardDescription(qint32 number);

// Every failure of controller access and of value conversion: a signed 32-bit number and a text.
class CaoError : public std::exception {
public:
    CaoError(qint32 number, QString description);
    explicit CaoError(qint32 number); // with the standard description

    qint32 number() const { return m_number; }
    const QString &description() const { return m_description; }
    // "number:description", the form the panel's information line shows
    QString text() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    qint32 m_number;
    QString m_description;
    std::string m_what;
};

} // namespace cao
