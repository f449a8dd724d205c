// SPDX-License-Identifier: Apache-2.0
#include "CaoError.h"

#include <QHash>

namespace cao {

namespace {

// Pairs a failure number with a static text. Being constexpr, the table needs no start-up
// initialisation.
struct Entry {
    qint32 number;
    const char *text;
};

// The one table of standard descriptions.
constexpr Entry kDescriptions[] = {
    {err::InvalidCall, "Invalid procedure call or argument"},
    {err::Overflow, "Overflow"},
    {err::SubscriptOutOfRange, "Subscript out of range"},
    {err::TypeMismatch, "Type mismatch"},
    {err::FileNotFound, "File not found"},
    {err::PathFileAccess, "Path/File access error"},
    {err::ObjectRequired, "Object required"},
    {err::Unspecified, "Unspecified error"},
    {err::NotImplemented, "Not implemented"},
    {err::InvalidArg, "The parameter is incorrect."},
    {err::AccessDenied, "Access is denied."},
    {err::DispTypeMismatch, "Type mismatch."},
    {err::DispOverflow, "Out of present range."},
    {err::ProviderNotFound, "Invalid class string"},
    {err::NotConnected, "The controller connection is not usable."},
    {err::ConnectFailed, "The controller could not be reached."},
    {err::Timeout, "The controller did not answer in time."},
    {err::ProtocolError, "The controller sent a malformed answer."},
    {err::BadOption, "The connection option text is malformed."},
    {err::NoSuchObject, "No such object on the controller."},
    {err::NotMember, "The item is not in the collection."},
    {err::CommandRefused, "The controller refused the command in its present state."},
    {err::PermissionDenied, "The communication permission does not allow this."},
    {err::NoRunAuthority, "This client does not hold the run authority."},
    {err::UnknownCommand, "Unknown controller command."},
    {err::ConnectionClosed, "The controller closed the connection."},
    {err::ConnectionRefused, "The controller refused the connection."},
    {err::InjectedFault, "Injected fault."},
};

} // namespace

// Scans the table in order. A number it does not list falls back by sign: 1000 gives the
// application-defined text, while 0 and any unlisted negative number give "Automation error".
QString standardDescription(qint32 number)
{
    for (const Entry &e : kDescriptions) {
        if (e.number == number)
            return QString::fromLatin1(e.text);
    }
    if (number > 0)
        return QStringLiteral("Application-defined or object-defined error");
    return QStringLiteral("Automation error");
}

// m_what is built once here, so what() returns a stable pointer without allocating. This works
// because m_number and m_description are declared, and so initialised, before m_what.
CaoError::CaoError(qint32 number, QString description)
    : m_number(number)
    , m_description(std::move(description))
    , m_what(text().toStdString())
{
}

// Uses the table's text, so CaoError(err::SubscriptOutOfRange) reads "9:Subscript out of range".
CaoError::CaoError(qint32 number)
    : CaoError(number, standardDescription(number))
{
}

// Negative numbers keep their sign: err::Timeout gives "-2147220989:The controller did not answer
// in time."
QString CaoError::text() const
{
    return QString::number(m_number) + QLatin1Char(':') + m_description;
}

} // namespace cao
