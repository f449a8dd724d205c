// SPDX-License-Identifier: Apache-2.0
#include "ConfigFiles.h"

#include "app/PlatformServices.h"
#include "controller/CaoError.h"

#include <limits>

namespace velmora
{

namespace
{

// Byte i of a file's value; reading past the end is the runtime's subscript failure.
quint8 at(const QByteArray &bytes, qsizetype i)
{
    if (i < 0 || i >= bytes.size())
        throw cao::CaoError(cao::err::SubscriptOutOfRange);
    return quint8(bytes.at(i));
}

qint32 longAt(const QByteArray &bytes, qsizetype offset)
{
    // Each byte is fetched through at(), so an offset within three bytes of the end throws before
    // any value is combined.
    const quint8 b0 = at(bytes, offset);
    const quint8 b1 = at(bytes, offset + 1);
    const quint8 b2 = at(bytes, offset + 2);
    const quint8 b3 = at(bytes, offset + 3);
    // The bytes are little-endian, lowest offset lowest. For example, bytes 01 02 00 00 give 1 +
    // 2*256 = 513.
    return BytetoLong(b0, b1, b2, b3);
}

// "@CNF_BACKPRM" is large; its run authority fields are only taken from a file that reaches them.
constexpr qsizetype kBackPrmMinimum = 23980;

void releaseFile(WizardLink &link, const cao::FilePtr &file)
{
    // Does nothing when the file was never created or the controller is gone, so the catch path in
    // GetFile can call it unconditionally.
    if (file && link.caoCtrl)
        link.caoCtrl->files().remove(file->index());
}

void signal(WizardLink &link, qint16 second)
{
    // Passes a two-element int16 array, 0 followed by the given step code.
    link.caoCtrl->execute(QStringLiteral("doSignal"), cao::Variant::int16Array({0, second}));
}

} // namespace

qint32 BytetoLong(quint8 b0, quint8 b1, quint8 b2, quint8 b3)
{
    const qint64 sum = qint64(b0) + qint64(b1) * 256 + qint64(b2) * 65536 + qint64(b3) * 16777216;
    // The sum is taken in 64 bits so that a top byte of 0x80 or more can be detected. For example,
    // 00 00 00 80 sums to 2147483648, which is above the limit, so the result is 0 instead of a
    // wrapped negative.
    if (sum > std::numeric_limits<qint32>::max()) {
        const cao::CaoError e(cao::err::Overflow);
        debugLine(QStringLiteral("Error frmSetupWiz::BytetoLong() ") + e.text());
        return 0;
    }
    return qint32(sum);
}

void DecodeConfigFile(const QString &fileName, const QByteArray &bytes, WizardConfig &config)
{
    if (fileName == QLatin1String(kCnfRawCom)) {
        config.SerialPermission = longAt(bytes, 44);
        config.EthernetPermission = longAt(bytes, 116);
    } else if (fileName == QLatin1String(kCnfBackPrm)) {
        // A short file leaves the run authority fields as they were instead of throwing. 23980 is
        // the last address byte's offset, 23979, plus one.
        if (bytes.size() < kBackPrmMinimum)
            return;
        const quint8 lo = at(bytes, 23972);
        const quint8 hi = at(bytes, 23973);
        // The holder is only two bytes, so its top bytes are passed as zero and can never
        // overflow.
        config.RunAuthorityHolder = BytetoLong(lo, hi, 0, 0);
        for (int i = 0; i < 4; ++i)
            config.RunAuthorityAddress[i] = at(bytes, 23976 + i);
    } else if (fileName == QLatin1String(kDatOption)) {
        config.RemoteMultiOption = at(bytes, 10);
        config.RemoteOption = at(bytes, 56);
        config.MultiOption = at(bytes, 58);
    }
}

bool GetFile(WizardLink &link, const QString &fileName)
{
    cao::FilePtr file;
    try {
        if (!link.caoCtrl)
            throw cao::CaoError(cao::err::ObjectRequired);
        file = link.caoCtrl->addFile(fileName, QString());
        const QByteArray bytes = file->value().toBytes();
        DecodeConfigFile(fileName, bytes, link.config);
        // Clears the local handle before releasing, so that a release that throws does not trigger
        // a second release attempt in the catch.
        cao::FilePtr done = std::exchange(file, nullptr);
        releaseFile(link, done);
        return true;
    } catch (const cao::CaoError &e) {
        debugLine(QStringLiteral("Error frmSetupWiz::GetFile(") + fileName + QStringLiteral(",True) ") + e.text());
        try {
            // The inner catch keeps a failing removal from escaping GetFile, so the caller sees
            // only false.
            releaseFile(link, file);
        } catch (const cao::CaoError &) {
            // the failure is already reported; a file object that cannot be removed is left to the engine
        }
        return false;
    }
}

bool Receive(WizardLink &link)
{
    try {
        if (!link.caoCtrl)
            throw cao::CaoError(cao::err::ObjectRequired);
        signal(link, 0);
        // The files are read in a fixed order, and the first one that fails stops the loop. Files
        // decoded before it keep their fields in link.config.
        for (const char *name : {kCnfRawCom, kCnfBackPrm, kDatOption}) {
            if (!GetFile(link, QString::fromLatin1(name))) {
                // A failed read sends step 2 instead of 1, so the controller is told the transfer
                // ended without success.
                signal(link, 2);
                return false;
            }
        }
        signal(link, 1);
        return true;
    } catch (const cao::CaoError &e) {
        // A throwing signal call also lands here and returns false.
        debugLine(QStringLiteral("Error frmSetupWiz::Receive(True) ") + e.text());
        return false;
    }
}

} // namespace velmora
