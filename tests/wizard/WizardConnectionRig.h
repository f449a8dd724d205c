// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "TestServices.h"
#include "app/modMain.h"
#include "controller/CaoEngine.h"
#include "sim/VirtualController.h"
#include "wizard/WizardConnection.h"

#include <QApplication>
#include <QCursor>
#include <QList>
#include <QStringList>
#include <array>
#include <memory>

namespace velmora::test
{

// The wizard window as the pre-check and the transfer see it: connection data in, rows,
// progress and information line out, each write recorded.
class FakeWizardHost final : public WizardHost
{
public:
    QString parameter = QStringLiteral("192.168.0.1");
    qint32 type = 0;
    bool checked = false;

    struct Row {
        QString text;
        int state = -1;
    };
    struct RowWrite {
        int row;
        QString text;
        int state;
    };
    std::array<Row, 6> rows;
    QList<RowWrite> rowWrites;
    bool waitCursorAtEveryRow = true;

    qint32 progress = -1;     // m_lProgress
    QList<qint32> gridWrites; // every value written into the grid's cell
    QString info = QStringLiteral("untouched");
    QStringList infos; // every text set on lblInfo

    QString connectParameter() const override { return parameter; }
    qint32 connectType() const override { return type; }
    bool checkResult() const override { return checked; }

    void SetCheckResult(int row, const QString &text, int state) override
    {
        const QCursor *cursor = QApplication::overrideCursor();
        if (!cursor || cursor->shape() != Qt::WaitCursor)
            waitCursorAtEveryRow = false;
        rows.at(row) = Row{text, state};
        rowWrites.append(RowWrite{row, text, state});
    }
    void setProgress(qint32 percent) override
    {
        progress = percent;
        gridWrites.append(percent);
    }
    void storeProgress(qint32 percent) override { progress = percent; }
    void setInfo(const QString &text) override
    {
        info = text;
        infos.append(text);
    }
    QWidget *hostWindow() const override { return nullptr; }
};

// A fresh engine whose provider maps every target onto one in-process virtual controller and
// records the connection options it was asked for.
class WizardConnectionRig final
{
public:
    WizardConnectionRig()
    {
        ReleaseCaoEngine();
        InitCaoEngine();
        const cao::ProviderFactory inner = sim::inProcessProvider(vc);
        caoEngine->providers().registerProvider(QString::fromLatin1(cao::kProviderProgId),
                                                [this, inner](const cao::ConnOptions &o) {
                                                    options.append(o);
                                                    return inner(o);
                                                });
    }
    ~WizardConnectionRig()
    {
        link = WizardLink{};
        ReleaseCaoEngine();
    }
    Q_DISABLE_COPY_MOVE(WizardConnectionRig)

    // The virtual controller's "doSignal" parameters, in order, as "a,b".
    QStringList doSignals() const
    {
        QStringList out;
        for (const sim::VirtualController::Call &c : vc->commands()) {
            if (c.name != QLatin1String("doSignal"))
                continue;
            QStringList values;
            for (const cao::Variant &v : c.param.toArray())
                values << v.toText();
            out << values.join(QLatin1Char(','));
        }
        return out;
    }
    int commandCount(const QString &name) const
    {
        int n = 0;
        for (const sim::VirtualController::Call &c : vc->commands())
            n += c.name == name ? 1 : 0;
        return n;
    }

    TestEnvironment env;
    std::shared_ptr<sim::VirtualController> vc = std::make_shared<sim::VirtualController>();
    QList<cao::ConnOptions> options;
    WizardLink link;
    FakeWizardHost host;
};

} // namespace velmora::test
