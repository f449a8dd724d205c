// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QTimer>

namespace velmora
{
class frmVelmora;
}

namespace velmora::panel
{

// Keeps the lamps and bars of the panel described in words: each carries an accessible name and
// a tool tip "meaning: state" ("Motor: on"), so the panel reads without telling colours apart
// and through a screen reader. The texts follow the controls: a change of a lamp's colour, a
// label's back colour or display cache, or a bar's value brings them up to date once the
// current event is done, as does each tick of the status timer.
class PanelDescriptions final : public QObject
{
    Q_OBJECT
public:
    explicit PanelDescriptions(frmVelmora &form);

    // Rewrites every description from what the controls show now.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleRefresh();

    frmVelmora &m_form;
    QTimer m_pending;
};

} // namespace velmora::panel
