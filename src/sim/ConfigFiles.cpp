// SPDX-License-Identifier: Apache-2.0
#include "VirtualControllerPrivate.h"

#include <QtEndian>

namespace sim
{

namespace
{

// These are the canonical spellings; a lookup ignores case and returns them.
const char *const kConfigNames[] = {"@CNF_RAW_COM", "@CNF_BACKPRM", "@DAT_OPTION"};

void putLe32(QByteArray &bytes, int offset, qint32 value)
{
    qToLittleEndian<qint32>(value, bytes.data() + offset);
}

void putLe16(QByteArray &bytes, int offset, quint16 value)
{
    qToLittleEndian<quint16>(value, bytes.data() + offset);
}

} // namespace

// Returns the canonical spelling whatever case the name was given in, or an empty string for any
// other name.
QString VirtualController::Private::configName(const QString &name)
{
    for (const char *n : kConfigNames) {
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(n);
    }
    return QString();
}

bool VirtualController::Private::isConfigFile(const QString &name)
{
    return !configName(name).isEmpty();
}

// The three files hold only the fields the controller's clients read; every other byte is 0.
QByteArray VirtualController::Private::buildConfigFile(const QString &canonicalName) const
{
    if (canonicalName == QLatin1String("@CNF_RAW_COM")) {
        // A zero-filled file of fixed size, with both permissions written as little-endian 32-bit
        // values at their offsets.
        QByteArray bytes(kRawComBytes, '\0');
        putLe32(bytes, kRawComSerialOffset, serialPermission);
        putLe32(bytes, kRawComEthernetOffset, ethernetPermission);
        return bytes;
    }
    if (canonicalName == QLatin1String("@CNF_BACKPRM")) {
        QByteArray bytes(kBackPrmBytes, '\0');
        // The holder is clamped to fit 16 bits, so 70000 is written as 65535.
        putLe16(bytes, kBackPrmHolderOffset, quint16(qMin<quint32>(holder, 65535)));
        // holderAddress must have at least four elements.
        for (int i = 0; i < 4; ++i)
            bytes[kBackPrmAddressOffset + i] = holderAddress.at(i);
        return bytes;
    }
    if (canonicalName == QLatin1String("@DAT_OPTION")) {
        QByteArray bytes(kDatOptionBytes, '\0');
        // Each extension is a single byte, 1 when it is present and 0 when it is not.
        bytes[kDatOptionRemoteMultiOffset] = extensions.contains(ext::RemoteMulti) ? 1 : 0;
        bytes[kDatOptionRemoteOffset] = extensions.contains(ext::Remote) ? 1 : 0;
        bytes[kDatOptionMultiOffset] = extensions.contains(ext::Multi) ? 1 : 0;
        return bytes;
    }
    // Any other name gives an empty array.
    return QByteArray();
}

QByteArray VirtualController::Private::configFile(const QString &name) const
{
    const QString canonical = configName(name);
    if (canonical.isEmpty())
        return QByteArray();
    // An override stored under the canonical name replaces the built file entirely.
    const auto it = configOverrides.constFind(canonical);
    if (it != configOverrides.constEnd())
        return it.value();
    return buildConfigFile(canonical);
}

} // namespace sim
