// SPDX-License-Identifier: Apache-2.0
#include "LayoutCheck.h"

#include "app/PlatformServices.h"
#include "panel/frmVelmora.h"
#include "screen/frmScreen.h"
#include "ui/TextFit.h"
#include "ui/modLocale.h"
#include "wizard/frmSetupWiz.h"

#include <QCoreApplication>
#include <QStringList>

namespace velmora
{

namespace
{

constexpr int kWizardPages = 10;

// Nothing in a layout check asks a question; should a box come up all the same, it is reported
// as a finding and answered without waiting for anyone.
class ReportingMessageBox final : public MessageBox
{
public:
    explicit ReportingMessageBox(QStringList &findings) : m_findings(findings) {}
    Result show(QWidget *, const QString &text, const QString &, Icon, Buttons buttons) override
    {
        m_findings << QStringLiteral("message box: \"%1\"").arg(text);
        return buttons == Buttons::Ok ? Result::Ok : Result::Cancel;
    }

private:
    QStringList &m_findings;
};

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

void inspect(const QWidget &window, const QString &name, QStringList &findings, QSet<QString> &faces)
{
    findings << ClippedTexts(window, name) << FallenBackFaces(window, name, &faces);
}

} // namespace

int runLayoutCheck(std::FILE *out)
{
    QStringList findings;
    QSet<QString> faces; // each face that fell back is named once
    ReportingMessageBox boxes(findings);
    const Services previous = installServices(Services{&boxes});

    {
        frmVelmora panel;
        panel.formLoad(true);
        settle();
        inspect(panel, QStringLiteral("frmVelmora"), findings, faces);

        frmSetupWiz wizard(&panel);
        wizard.prepareShow(0);
        wizard.show();
        for (qint32 page = 0; page < kWizardPages; ++page) {
            wizard.SelectPage(page);
            settle();
            inspect(wizard, QStringLiteral("frmSetupWiz"), findings, faces);
        }
        wizard.hide();

        frmScreen viewer(cao::ControllerPtr(), &panel);
        viewer.show();
        settle();
        inspect(viewer, QStringLiteral("frmScreen"), findings, faces);
        viewer.hide();
        panel.hide();
    }
    installServices(previous);

    findings.removeDuplicates();
    for (const QString &line : std::as_const(findings))
        std::fprintf(out, "%s\n", line.toUtf8().constData());
    std::fprintf(out, "layout check (language %d, scale %s): %s\n", int(SelectedLanguage()),
                 qgetenv("QT_SCALE_FACTOR").isEmpty() ? "1" : qgetenv("QT_SCALE_FACTOR").constData(),
                 findings.isEmpty() ? "every text fits"
                                    : qPrintable(QStringLiteral("%1 finding(s)").arg(findings.size())));
    std::fflush(out);
    return findings.isEmpty() ? 0 : 1;
}

} // namespace velmora
