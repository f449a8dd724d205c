// SPDX-License-Identifier: Apache-2.0
#include "WizardTestFixture.h"
#include "wizard/ProgressGrid.h"

#include <QAbstractButton>
#include <QDir>
#include <QFontMetrics>
#include <QRadioButton>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;

namespace
{

// Children of a page that are shown, direct children only (frames count as one control).
QList<QWidget *> shownControls(QWidget *page)
{
    // Only direct children are looked at, and qobject_cast drops children that are not widgets.
    // isVisibleTo(page) judges visibility relative to the page, so a control hidden by its own
    // flag is left out.
    QList<QWidget *> list;
    for (QObject *o : page->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && w->isVisibleTo(page))
            list << w;
    }
    return list;
}

// The text of a label needs no more room than the label has.
QString clippedLabel(const QLabel *l)
{
    // An empty label has nothing to clip, so it is never reported.
    if (l->text().isEmpty())
        return QString();
    const QFontMetrics fm(l->font());
    // The bounding box is limited to the label's width and given a 10000 px height, so wrapped
    // text grows downward. For example, wrapped text that needs two 15 px lines in a 100x20 label
    // reports a height of 30, which is more than 20 and counts as clipped.
    const QRect needed = fm.boundingRect(QRect(0, 0, l->width(), 10000),
                                         int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0), l->text());
    if (needed.height() > l->height() || needed.width() > l->width())
        return QStringLiteral("\"%1\" needs %2x%3 in %4x%5")
            .arg(l->text().left(40))
            .arg(needed.width())
            .arg(needed.height())
            .arg(l->width())
            .arg(l->height());
    return QString();
}

// Every button is checked against its sizeHint width. Height is checked only for radio buttons,
// with 2 px of slack: a 20 px tall radio button with a hint of 22 passes, but a hint of 23 is
// reported.
QString clippedButton(const QAbstractButton *b)
{
    const QSize hint = b->sizeHint();
    if (hint.width() > b->width() || (qobject_cast<const QRadioButton *>(b) && hint.height() > b->height() + 2))
        return QStringLiteral("\"%1\" wants %2x%3 in %4x%5")
            .arg(b->text())
            .arg(hint.width())
            .arg(hint.height())
            .arg(b->width())
            .arg(b->height());
    return QString();
}

} // namespace

class TestWizardPages : public QObject
{
    Q_OBJECT

private slots:
    // This runs once, before any data row.
    void initTestCase() { InstallFontSubstitutions(); }

    void pagesFit_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("pendant");
        QTest::addColumn<int>("page");
        // The loops give 2 languages × 2 pendant choices × 10 pages, which is 40 rows, each named
        // by its three values.
        for (int language : {1033, 1041}) {
            for (int pendant : {0, 1}) {
                for (int page = 0; page < 10; ++page)
                    QTest::addRow("%d pendant %d page %d", language, pendant, page) << language << pendant << page;
            }
        }
    }
    // Every text of every page fits its control, nothing shown on a page overlaps, and with
    // VELMORA_SCREENSHOT_DIR set each page is saved as a picture to look at.
    void pagesFit()
    {
        QFETCH(int, language);
        QFETCH(int, pendant);
        QFETCH(int, page);
        // The language is chosen before the fixture is built.
        UseBuiltInLanguage(qint16(language));
        WizardFixture f;
        f.wiz.SetEtherVisible(true);
        f.wiz.SetRS232CVisible(true);
        f.env.serialPorts.setPorts({QStringLiteral("COM1"), QStringLiteral("COM3")});
        // These settings are applied before prepareShow(0), and the page is selected after it.
        f.wiz.prepareShow(0);
        // The pendant column, 0 or 1, indexes optSelectPendant, and that option is checked before
        // the page is selected.
        f.c().optSelectPendant[pendant]->setChecked(true);
        f.wiz.SelectPage(page);
        if (page == 8)
            f.wiz.setProgress(45);
        f.wiz.show();
        // Geometry is read only after the window is exposed, so the sizes measured are the
        // laid-out ones.
        QVERIFY(QTest::qWaitForWindowExposed(&f.wiz));

        QStringList problems;
        for (QLabel *l : f.wiz.findChildren<QLabel *>()) {
            // Labels that show a pixmap are skipped, because clippedLabel measures text only.
            if (l->isVisibleTo(&f.wiz) && l->pixmap().isNull()) {
                const QString p = clippedLabel(l);
                if (!p.isEmpty())
                    problems << p;
            }
        }
        for (QAbstractButton *b : f.wiz.findChildren<QAbstractButton *>()) {
            if (b->isVisibleTo(&f.wiz)) {
                const QString p = clippedButton(b);
                if (!p.isEmpty())
                    problems << p;
            }
        }
        // Only the shown direct children of the current page frame are compared, each pair once.
        // Five controls give 5·4/2 = 10 checks.
        const QList<QWidget *> controls = shownControls(f.c().fraWizPage[page]);
        for (int i = 0; i < controls.size(); ++i) {
            for (int j = i + 1; j < controls.size(); ++j) {
                const QRect a = controls[i]->geometry();
                const QRect b = controls[j]->geometry();
                // The title line runs under the page number by design.
                if (controls[i] == f.c().linePageMain[page] || controls[j] == f.c().linePageMain[page])
                    continue;
                // All these geometries are in the same parent's coordinates, so they compare
                // directly.
                if (a.intersects(b))
                    problems << QStringLiteral("%1 overlaps %2")
                                    .arg(controls[i]->metaObject()->className(),
                                         controls[j]->metaObject()->className());
            }
        }

        const QString dir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            // mkpath creates any missing directories in the path.
            QDir().mkpath(dir);
            f.wiz.grab().save(
                QStringLiteral("%1/wizard-%2-p%3-page%4.png").arg(dir).arg(language).arg(pendant).arg(page));
        }
        // Every problem is gathered first and then reported as one failure. The screenshot above
        // is saved even when this check fails.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        // This line is reached only when the check passes, because QVERIFY2 returns from the test
        // on failure.
        f.wiz.hide();
    }

    void singlePageDialogs_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("page");
        for (int language : {1033, 1041}) {
            // The loops give 2 languages × 2 pages, which is 4 rows.
            for (int page : {7, 8})
                QTest::addRow("%d page %d", language, page) << language << page;
        }
    }
    // The pre-check and transfer pages alone, as the control panel opens them: everything shown
    // lies inside the narrow window and the Close button reads in full.
    void singlePageDialogs()
    {
        QFETCH(int, language);
        QFETCH(int, page);
        UseBuiltInLanguage(qint16(language));
        WizardFixture f;
        f.wiz.prepareShowEx(page, QVariantList{false, true, true, false, false, true, false});
        f.wiz.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.wiz));
        // The window rectangle starts at the origin, in the wizard's own coordinates.
        const QRect window(QPoint(0, 0), f.wiz.size());
        QStringList problems;
        for (QWidget *w : f.wiz.findChildren<QWidget *>()) {
            // Widgets without a parent are skipped.
            if (!w->isVisibleTo(&f.wiz) || w->parentWidget() == nullptr)
                continue;
            // Only direct children of the page frame or of the footer are checked.
            if (w->parentWidget() != f.c().fraWizPage[page] && w->parentWidget() != f.c().picFooter)
                continue;
            // Texts, buttons and the progress cell; the decoration lines may run off the edge.
            if (!qobject_cast<QLabel *>(w) && !qobject_cast<QAbstractButton *>(w) &&
                w != static_cast<QWidget *>(f.c().grdProgress))
                continue;
            // mapTo turns the widget's origin into wizard coordinates, so nested widgets compare
            // against the window. contains needs the whole rectangle to lie inside.
            const QRect r(w->mapTo(&f.wiz, QPoint(0, 0)), w->size());
            if (!window.contains(r))
                problems << QStringLiteral("%1 at %2,%3 %4x%5 outside the window")
                                .arg(QString::fromLatin1(w->metaObject()->className()))
                                .arg(r.x())
                                .arg(r.y())
                                .arg(r.width())
                                .arg(r.height());
            // Buttons also get the clipping rule from pagesFit. Label text is not measured in this
            // test.
            if (auto *b = qobject_cast<QAbstractButton *>(w)) {
                const QString p = clippedButton(b);
                if (!p.isEmpty())
                    problems << p;
            }
        }
        const QString dir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            f.wiz.grab().save(QStringLiteral("%1/single-%2-page%3.png").arg(dir).arg(language).arg(page));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        f.wiz.hide();
    }
};

// QTEST_MAIN supplies main, which creates the application and runs each private slot in order,
// running data functions before their tests.
QTEST_MAIN(TestWizardPages)
#include "tst_wizardpages.moc"
