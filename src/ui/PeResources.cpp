// SPDX-License-Identifier: Apache-2.0
#include "ui/PeResources.h"

#include <QFile>

namespace velmora
{

namespace
{

// Optional-header magic numbers for 32-bit and 64-bit images; any other value is refused.
constexpr quint16 Pe32Magic = 0x10b;
constexpr quint16 Pe32PlusMagic = 0x20b;
// The resource table is data directory 2; each directory entry is 8 bytes, an RVA followed by a
// size.
constexpr int ResourceDirectoryIndex = 2;
// In a directory entry, the high bit of the name marks a named entry, and the high bit of the
// target marks a subdirectory.
constexpr quint32 HighBit = 0x80000000u;
constexpr int MaxSections = 96; // the loader's own limit

// Compares size with total minus offset, so the sum cannot overflow. Example: total 100, offset
// 90, size 20 is refused, since 20 > 10.
bool fits(qsizetype total, qint64 offset, qint64 size)
{
    return offset >= 0 && size >= 0 && offset <= total && size <= total - offset;
}

// The caller must already have bounds-checked these bytes.
quint16 le16(const QByteArray &data, qsizetype pos)
{
    return quint16(quint8(data[pos]) | (quint8(data[pos + 1]) << 8));
}

quint32 le32(const QByteArray &data, qsizetype pos)
{
    return quint32(le16(data, pos)) | (quint32(le16(data, pos + 2)) << 16);
}

} // namespace

// Files above MaxFileSize are refused before being read into memory.
std::optional<PeResources> PeResources::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileSize)
        return std::nullopt;
    return fromImage(file.readAll());
}

std::optional<PeResources> PeResources::fromImage(QByteArray image)
{
    // find returns views into this image, so they are valid only while the object lives.
    PeResources resources(std::move(image));
    if (!resources.parseHeaders())
        return std::nullopt;
    return resources;
}

bool PeResources::parseHeaders()
{
    const QByteArray &d = m_image;
    const qsizetype n = d.size();
    // 0x40 bytes are needed because the PE header offset sits at 0x3c.
    if (n < 0x40 || d[0] != 'M' || d[1] != 'Z')
        return false;
    const qint64 peOffset = le32(d, 0x3c);
    // The check covers the 4-byte signature plus the 20-byte COFF header.
    if (!fits(n, peOffset, 4 + 20) || d.mid(peOffset, 4) != QByteArray("PE\0\0", 4))
        return false;

    const qint64 coff = peOffset + 4;
    const int sectionCount = le16(d, coff + 2);
    const qint64 optionalSize = le16(d, coff + 16);
    const qint64 optional = coff + 20;
    // At least 2 bytes are needed so that the magic number can be read.
    if (sectionCount < 1 || sectionCount > MaxSections || !fits(n, optional, optionalSize) || optionalSize < 2)
        return false;

    qint64 countField = 0;
    qint64 directories = 0;
    switch (le16(d, optional)) {
    case Pe32Magic:
        // The 64-bit optional header has a wider image base, which moves the count and the
        // directories 16 bytes further: 108 and 112 instead of 92 and 96.
        countField = optional + 92;
        directories = optional + 96;
        break;
    case Pe32PlusMagic:
        countField = optional + 108;
        directories = optional + 112;
        break;
    default:
        return false;
    }
    const qint64 resourceEntry = directories + 8 * ResourceDirectoryIndex;
    // The entry must lie inside the optional header, and the directory count must reach index 2.
    if (resourceEntry + 8 > optional + optionalSize || le32(d, countField) <= quint32(ResourceDirectoryIndex))
        return false;
    const quint32 resourceRva = le32(d, resourceEntry);
    // A zero RVA or size means the image has no resources.
    if (resourceRva == 0 || le32(d, resourceEntry + 4) == 0)
        return false;

    // The section table follows the optional header, with 40 bytes per section.
    const qint64 table = optional + optionalSize;
    if (!fits(n, table, qint64(sectionCount) * 40))
        return false;
    for (int i = 0; i < sectionCount; ++i) {
        const qint64 s = table + 40 * i;
        Section section{le32(d, s + 12), le32(d, s + 8), le32(d, s + 20), le32(d, s + 16)};
        // A section whose stored bytes run past the end of the file means a truncated copy.
        if (section.rawSize > 0 && !fits(n, section.rawOffset, section.rawSize))
            return false;
        m_sections.append(section);
    }

    // The root of the resource directory and how far the resource section goes on from it.
    for (const Section &section : std::as_const(m_sections)) {
        // The subtraction runs only after the < test, so it cannot wrap.
        if (resourceRva < section.virtualAddress || resourceRva - section.virtualAddress >= section.rawSize)
            continue;
        const quint32 delta = resourceRva - section.virtualAddress;
        m_resourceStart = qsizetype(section.rawOffset) + delta;
        m_resourceSize = section.rawSize - delta;
        // The first section that holds the RVA decides. Sixteen bytes is one directory header, the
        // least the root needs.
        return m_resourceSize >= 16;
    }
    return false;
}

// The whole range rva to rva+size must lie inside one section's stored bytes.
std::optional<qsizetype> PeResources::fileOffset(quint32 rva, quint32 size) const
{
    for (const Section &section : m_sections) {
        if (rva < section.virtualAddress)
            continue;
        const qint64 delta = qint64(rva) - section.virtualAddress;
        if (fits(section.rawSize, delta, size))
            return qsizetype(section.rawOffset + delta);
    }
    return std::nullopt;
}

// Offsets are relative to the resource root and are checked against the resource section's extent.
std::optional<quint32> PeResources::read32(quint32 resourceOffset) const
{
    if (!fits(m_resourceSize, resourceOffset, 4))
        return std::nullopt;
    return le32(m_image, m_resourceStart + resourceOffset);
}

std::optional<quint16> PeResources::read16(quint32 resourceOffset) const
{
    if (!fits(m_resourceSize, resourceOffset, 2))
        return std::nullopt;
    return le16(m_image, m_resourceStart + resourceOffset);
}

// A directory has a 16-byte header with named and numbered counts, then 8-byte entries. Named
// entries never match, and an entry of the wrong kind ends the search.
std::optional<quint32> PeResources::findEntry(quint32 dirOffset, quint16 id, bool wantSubdirectory) const
{
    const auto named = read16(dirOffset + 12);
    const auto numbered = read16(dirOffset + 14);
    if (!named || !numbered || quint64(dirOffset) + 16 > m_resourceSize)
        return std::nullopt;
    const int count = *named + *numbered;
    for (int i = 0; i < count; ++i) {
        const quint64 entry = quint64(dirOffset) + 16 + 8 * quint64(i);
        // The walk stops at the first entry past the end, which also guards the two unchecked
        // reads below.
        if (entry + 8 > m_resourceSize)
            return std::nullopt;
        const quint32 name = *read32(quint32(entry));
        const quint32 target = *read32(quint32(entry + 4));
        if ((name & HighBit) != 0 || name != id)
            continue;
        if (((target & HighBit) != 0) != wantSubdirectory)
            return std::nullopt;
        return target & ~HighBit;
    }
    return std::nullopt;
}

// Walks type, name and language, then reads the 16-byte data entry's RVA and size and maps them to
// the file.
QByteArrayView PeResources::find(quint16 type, quint16 name, quint16 language) const
{
    const auto typeDirectory = findEntry(0, type, true);
    if (!typeDirectory)
        return {};
    const auto nameDirectory = findEntry(*typeDirectory, name, true);
    if (!nameDirectory)
        return {};
    const auto dataEntry = findEntry(*nameDirectory, language, false);
    if (!dataEntry)
        return {};
    const auto rva = read32(*dataEntry);
    const auto size = read32(*dataEntry + 4);
    if (!rva || !size)
        return {};
    const auto offset = fileOffset(*rva, *size);
    if (!offset)
        return {};
    return QByteArrayView(m_image.constData() + *offset, *size);
}

} // namespace velmora
