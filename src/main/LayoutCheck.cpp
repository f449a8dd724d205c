// SPDX-License-Identifier: Apache-2.0
#include "LayoutCheck.h"

#include "app/PlatformServices.h"
#include "bridge/Payloads.h"
#include "panel/PlantOverview.h"
#include "panel/frmVelmora.h"
#include "screen/frmScreen.h"
#include "ui/TextFit.h"
#include "ui/modLocale.h"
#include "wizard/frmSetupWiz.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QStringList>

namespace velmora
{

namespace
{

// The wizard pages are selected as indices 0 through 9.
constexpr int kWizardPages = 10;

// Nothing in a layout check asks a question; should a box come up all the same, it is reported
// as a finding and answered without waiting for anyone.
class ReportingMessageBox final : public MessageBox
{
public:
    explicit ReportingMessageBox(QStringList &findings) : m_findings(findings) {}
    // Any box is a finding; a plain Ok box is acknowledged and every question is cancelled, so no
    // question can start an action.
    Result show(QWidget *, const QString &text, const QString &, Icon, Buttons buttons) override
    {
        m_findings << QStringLiteral("message box: \"%1\"").arg(text);
        return buttons == Buttons::Ok ? Result::Ok : Result::Cancel;
    }

private:
    // A reference, so the findings list must outlive this object; it is declared before it for
    // that reason.
    QStringList &m_findings;
};

// Pending layout requests are delivered between two event passes, so sizes are final before texts
// are measured; the second pass handles what those layouts post in turn.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

void inspect(const QWidget &window, const QString &name, QStringList &findings, QSet<QString> &faces)
{
    // The shared set makes a face that fell back appear once across all windows, not once per
    // window.
    findings << ClippedTexts(window, name) << FallenBackFaces(window, name, &faces);
}

} // namespace

int runLayoutCheck(std::FILE *out)
{
    QStringList findings;
    QSet<QString> faces; // each face that fell back is named once
    ReportingMessageBox boxes(findings);
    // Restored only after the inner block, so boxes raised while the windows are destroyed are
    // still reported.
    const Services previous = installServices(Services{&boxes});

    {
        frmVelmora panel;
        // Each window is shown and settled before it is inspected, so measurements use the
        // laid-out geometry.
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

        // An empty controller pointer keeps the viewer unconnected.
        frmScreen viewer(cao::ControllerPtr(), &panel);
        viewer.show();
        settle();
        inspect(viewer, QStringLiteral("frmScreen"), findings, faces);
        viewer.hide();

        // the overview with a row of each kind: connected with an error, and not connected
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // A clock frozen at the same instant as the payloads keeps both rows current, whatever
        // time the check takes.
        panel::PlantOverview overview(
            {}, [now] { return now; }, &panel);
        status::Reading reading;
        reading.errorCode = 0x1234;
        reading.errorDescription = QStringLiteral("Gripper lost");
        // One cell with a reading that carries an error code and description, the other with no
        // reading and only a failure text, so both row kinds are laid out.
        overview.model()->take(
            QStringLiteral("velmora/v1/plant/cell-01/state"),
            bridge::statePayload(
                bridge::stateFields(QStringLiteral("eth:127.0.0.1"), QString(), 60, reading, QString()), now));
        overview.model()->take(QStringLiteral("velmora/v1/plant/cell-02/state"),
                               bridge::statePayload(bridge::stateFields(QStringLiteral("eth:127.0.0.2"), QString(), 60,
                                                                        std::nullopt, QStringLiteral("-1:down")),
                                                    now));
        overview.statusLine()->setText(LFormat(6216, panel::PlantOverview::brokerUrl(), LStr(6219)));
        overview.show();
        settle();
        inspect(overview, QStringLiteral("frmPlantOverview"), findings, faces);
        overview.hide();
        panel.hide();
    }
    installServices(previous);

    // Duplicates are dropped first, so the count and the exit status reflect distinct findings.
    findings.removeDuplicates();
    for (const QString &line : std::as_const(findings))
        std::fprintf(out, "%s\n", line.toUtf8().constData());
    // The summary names the language and the QT_SCALE_FACTOR in use, or 1 when that variable is
    // unset.
    std::fprintf(out, "layout check (language %d, scale %s): %s\n", int(SelectedLanguage()),
                 qgetenv("QT_SCALE_FACTOR").isEmpty() ? "1" : qgetenv("QT_SCALE_FACTOR").constData(),
                 findings.isEmpty() ? "every text fits"
                                    : qPrintable(QStringLiteral("%1 finding(s)").arg(findings.size())));
    std::fflush(out);
    return findings.isEmpty() ? 0 : 1;
}

} // namespace velmora
