// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "TestServices.h"
#include "ui/modLocale.h"
#include "wizard/frmSetupWiz.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace velmora::test
{

// The built-in table of one language, with no language library beside the test.
inline void UseBuiltInLanguage(qint16 language)
{
    LoadLanguage(language, QStringLiteral("/nonexistent/velmora-test/LangRes.dll"));
}

// One wizard window with its own test doubles; each test function makes its own.
struct WizardFixture {
    TestEnvironment env;
    frmSetupWiz wiz;
    const WizControls &c() const { return wiz.controls(); }

    QRgb headerBack(int i) const { return wiz.controls().fraWizHeader[i]->palette().color(QPalette::Window).rgb(); }
    QRgb headerNumber(int i) const
    {
        return wiz.controls().lblWizHeaderNo[i]->palette().color(QPalette::WindowText).rgb();
    }
    QRgb headerText(int i) const
    {
        return wiz.controls().lblWizHeaderText[i]->palette().color(QPalette::WindowText).rgb();
    }
    // Shown within the window, whether or not the window itself is on screen.
    bool shown(const QWidget *w) const { return w->isVisibleTo(&wiz); }
    bool buttonShown(int i) const { return shown(wiz.controls().cmdBtn[i]); }
    int visiblePage() const
    {
        int found = -1;
        for (int i = 0; i < WizControls::kPages; ++i) {
            if (shown(wiz.controls().fraWizPage[i]))
                found = found < 0 ? i : -2; // -2: more than one
        }
        return found;
    }
};

constexpr QRgb rgb(int r, int g, int b)
{
    return qRgb(r, g, b);
}

} // namespace velmora::test
