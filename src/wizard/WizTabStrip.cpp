// SPDX-License-Identifier: Apache-2.0
#include "WizTabStrip.h"

#include "controller/CaoError.h"

namespace velmora
{

WizTabStrip::WizTabStrip(int count, QWidget *parent) : QWidget(parent), m_count(count)
{
    setObjectName(QStringLiteral("tabWiz"));
    // Starts hidden; it holds the selection and runs the two callbacks.
    hide();
}

void WizTabStrip::selectTab(int tab)
{
    // The range test comes before the same-tab test, so 0 throws even before the first selection.
    if (tab < 1 || tab > m_count)
        throw cao::CaoError(cao::err::SubscriptOutOfRange, QStringLiteral("Index out of bounds"));
    if (tab == m_selected)
        return;
    if (beforeChange)
        beforeChange(m_selected);
    m_selected = tab;
    if (change)
        change(tab);
}

} // namespace velmora
