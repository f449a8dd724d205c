// SPDX-License-Identifier: Apache-2.0
#include "SlaveProgram.h"

#include "ui/modLocale.h"

#include <QDateTime>
#include <QLocale>

namespace velmora
{

QString currentDateTimeText()
{
    return QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
}

QString compileErrorText(qint32 errorCode, const QString &description)
{
    // Only positive codes are reported, so the plain hexadecimal form is the code's own.
    const QString hex = QString::number(quint32(errorCode), 16).toUpper();
    return LFormat(1045, hex, description);
}

} // namespace velmora
