// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace velmora
{

// Reads the resources of a Windows PE image (a DLL or EXE, 32- or 64-bit) as plain data. Nothing
// in the file is ever run. Every offset the file contains is checked against the file's size
// before it is followed, so a damaged file gives "no such resource", never a read out of bounds.
class PeResources final
{
public:
    static constexpr quint16 RtString = 6;
    // Files larger than this are not language libraries; refusing them keeps memory bounded.
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

    // The image's headers and its resource directory root, or nothing when the file is missing,
    // unreadable, too large, not a PE image, truncated or without resources.
    static std::optional<PeResources> fromFile(const QString &path);
    static std::optional<PeResources> fromImage(QByteArray image);

    // The data of the resource with this numeric type, numeric name and language (exact match);
    // an empty view when there is none or when the way to it leaves the file.
    QByteArrayView find(quint16 type, quint16 name, quint16 language) const;

private:
    struct Section {
        quint32 virtualAddress;
        quint32 virtualSize;
        quint32 rawOffset;
        quint32 rawSize;
    };

    explicit PeResources(QByteArray image) : m_image(std::move(image)) {}
    bool parseHeaders();
    // File offset of `size` bytes at relative virtual address `rva`, when all of them lie in
    // one section's stored data.
    std::optional<qsizetype> fileOffset(quint32 rva, quint32 size) const;
    // Offset (within the resource section) of the subdirectory or data entry that directory
    // `dirOffset` lists under `id`; `wantSubdirectory` says which of the two must follow.
    std::optional<quint32> findEntry(quint32 dirOffset, quint16 id, bool wantSubdirectory) const;
    std::optional<quint32> read32(quint32 resourceOffset) const;
    std::optional<quint16> read16(quint32 resourceOffset) const;

    QByteArray m_image;
    QList<Section> m_sections;
    qsizetype m_resourceStart = 0; // file offset of the resource directory root
    quint32 m_resourceSize = 0;    // bytes of the resource section readable from there
};

} // namespace velmora
