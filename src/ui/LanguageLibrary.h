// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ui/PeResources.h"
#include "ui/StringTable.h"

#include <memory>

namespace velmora
{

// The optional language library ("LangRes.dll"): its string-table resources, read as data.
class LanguageLibrary final : public StringTable
{
public:
    // Nothing when the file is missing or cannot be read as a resource library.
    static std::unique_ptr<LanguageLibrary> open(const QString &path);

    QByteArrayView block(quint16 number, quint16 language) const override;

private:
    explicit LanguageLibrary(PeResources resources) : m_resources(std::move(resources)) {}

    PeResources m_resources;
};

} // namespace velmora
