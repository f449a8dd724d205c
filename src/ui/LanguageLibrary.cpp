// SPDX-License-Identifier: Apache-2.0
#include "ui/LanguageLibrary.h"

namespace velmora
{

std::unique_ptr<LanguageLibrary> LanguageLibrary::open(const QString &path)
{
    // A file that cannot be opened or parsed yields null rather than an empty library.
    auto resources = PeResources::fromFile(path);
    if (!resources)
        return nullptr;
    return std::unique_ptr<LanguageLibrary>(new LanguageLibrary(std::move(*resources)));
}

QByteArrayView LanguageLibrary::block(quint16 number, quint16 language) const
{
    // String-table blocks are found by type, then by block number, then by language id; an empty
    // view means one level is missing.
    return m_resources.find(PeResources::RtString, number, language);
}

} // namespace velmora
