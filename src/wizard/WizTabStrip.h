// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QWidget>
#include <functional>

namespace velmora
{

// The hidden page selector of the wizard (tabWiz): tabs 1 ... count, none selected until the
// first selection. Selecting a tab runs the before-change step with the tab being left (0 when
// there is none), then makes the new tab current, then runs the change step. Selecting the
// current tab again changes nothing and runs no step.
class WizTabStrip final : public QWidget
{
    Q_OBJECT

public:
    explicit WizTabStrip(int count, QWidget *parent = nullptr);

    int count() const { return m_count; }
    // The selected tab, 1-based; 0 before the first selection.
    int selectedTab() const { return m_selected; }

    // Selects tab 1 ... count; throws CaoError (subscript out of range) for any other number.
    void selectTab(int tab);

    std::function<void(int leftTab)> beforeChange;
    std::function<void(int newTab)> change;

private:
    int m_count;
    int m_selected = 0;
};

} // namespace velmora
