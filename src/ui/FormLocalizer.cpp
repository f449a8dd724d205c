// SPDX-License-Identifier: Apache-2.0
#include "ui/AppLanguage.h"
#include "ui/FontSubstitutions.h"
#include "ui/modLocale.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTabBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>

namespace velmora
{

namespace
{

// Text ids of the language's font settings.
constexpr int kFontBelowVersion6 = 1;
constexpr int kFontVersion6 = 2;
constexpr int kFirstSubstitute = 3;
constexpr int kLastSubstitute = 4;
constexpr int kCharset = 5;
// The version test separates systems older than the ones this program is made for; every system
// it runs on counts as version 6 or newer.
constexpr int kOsMajorVersion = 6;

const char *const kCharsetProperty = "charset";
const char *const kTagProperty = "tag";

// The number a text starts with (blanks skipped, optional sign, decimal digits); 0 if none.
int leadingNumber(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype end = 0;
    if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+')))
        ++end;
    while (end < t.size() && t[end].isDigit() && t[end].unicode() < 128)
        ++end;
    bool ok = false;
    const int n = t.left(end).toInt(&ok);
    return ok ? n : 0;
}

template <typename Get, typename Set> void resolve(Get get, Set set)
{
    const QString current = get();
    const QString resolved = ResolveCaption(current);
    if (resolved != current)
        set(resolved);
}

class FormLocalizer
{
public:
    FormLocalizer(QString family, int charset) : m_family(std::move(family)), m_charset(charset) {}

    void localizeControl(QWidget *w);
    void localizeActions(QWidget *w);

private:
    void setFamily(QWidget *w) const;
    void localizeItemHeaders(QWidget *w) const;

    QString m_family;
    int m_charset;
    QSet<QWidget *> m_doneWidgets;
    QSet<QAction *> m_doneActions;
};

void FormLocalizer::setFamily(QWidget *w) const
{
    if (m_family.isEmpty())
        return;
    // Only the face name changes; size, weight and style stay as the layout gave them.
    QFont font = w->font();
    if (font.family() != m_family) {
        font.setFamily(m_family);
        w->setFont(font);
    }
}

void FormLocalizer::localizeControl(QWidget *w)
{
    if (m_doneWidgets.contains(w))
        return;
    m_doneWidgets.insert(w);

    setFamily(w);
    w->setProperty(kCharsetProperty, m_charset);

    if (auto *button = qobject_cast<QAbstractButton *>(w))
        resolve([&] { return button->text(); }, [&](const QString &t) { button->setText(t); });
    if (auto *label = qobject_cast<QLabel *>(w))
        resolve([&] { return label->text(); }, [&](const QString &t) { label->setText(t); });
    if (auto *group = qobject_cast<QGroupBox *>(w))
        resolve([&] { return group->title(); }, [&](const QString &t) { group->setTitle(t); });
    // Editable combo boxes hold their text in a line edit of their own, reached here too.
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        resolve([&] { return edit->text(); }, [&](const QString &t) { edit->setText(t); });
    resolve([&] { return w->toolTip(); }, [&](const QString &t) { w->setToolTip(t); });
    const QVariant tag = w->property(kTagProperty);
    if (tag.typeId() == QMetaType::QString)
        resolve([&] { return tag.toString(); }, [&](const QString &t) { w->setProperty(kTagProperty, t); });

    // Tab widgets keep their tabs in a tab bar, which is one of their children.
    if (auto *tabs = qobject_cast<QTabBar *>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            resolve([&] { return tabs->tabText(i); }, [&](const QString &t) { tabs->setTabText(i, t); });
            resolve([&] { return tabs->tabToolTip(i); }, [&](const QString &t) { tabs->setTabToolTip(i, t); });
        }
    }
    localizeItemHeaders(w);
    localizeActions(w);
}

void FormLocalizer::localizeActions(QWidget *w)
{
    const QList<QAction *> actions = w->actions();
    for (QAction *action : actions) {
        if (m_doneActions.contains(action))
            continue;
        m_doneActions.insert(action);
        resolve([&] { return action->text(); }, [&](const QString &t) { action->setText(t); });
        // Read after the text: a tool tip never set follows the text and needs nothing.
        resolve([&] { return action->toolTip(); }, [&](const QString &t) { action->setToolTip(t); });
        if (QMenu *menu = action->menu())
            localizeControl(menu);
    }
}

void FormLocalizer::localizeItemHeaders(QWidget *w) const
{
    if (auto *tree = qobject_cast<QTreeWidget *>(w)) {
        QTreeWidgetItem *header = tree->headerItem();
        for (int c = 0; header && c < header->columnCount(); ++c)
            resolve([&] { return header->text(c); }, [&](const QString &t) { header->setText(c, t); });
    }
    if (auto *table = qobject_cast<QTableWidget *>(w)) {
        for (int c = 0; c < table->columnCount(); ++c) {
            if (QTableWidgetItem *item = table->horizontalHeaderItem(c))
                resolve([&] { return item->text(); }, [&](const QString &t) { item->setText(t); });
        }
    }
}

} // namespace

void LocalizeForm(QWidget *window, const QVariant &font)
{
    if (!window)
        return;
    const int charset = leadingNumber(LStr(kCharset));

    const bool defaultFont = !font.isValid() || (font.typeId() == QMetaType::QString && font.toString().isEmpty());
    QString family = defaultFont ? LStr(kOsMajorVersion < 6 ? kFontBelowVersion6 : kFontVersion6) : LStr(font);
    bool lastResort = false;
    if (!IsFontFamilyAccepted(family)) {
        family = LStr(kFirstSubstitute);
        if (!IsFontFamilyAccepted(family)) {
            family = LStr(kLastSubstitute);
            lastResort = true;
        }
    }

    FormLocalizer localizer(family, charset);
    if (!family.isEmpty()) {
        QFont windowFont = window->font();
        windowFont.setFamily(family);
        window->setFont(windowFont);
    }
    if (lastResort)
        window->setProperty(kCharsetProperty, charset);
    ApplyLanguageToApplication(family, charset);
    window->setWindowTitle(ResolveCaption(window->windowTitle()));

    // Children in creation order, each container before what it holds.
    const QList<QWidget *> controls = window->findChildren<QWidget *>();
    for (QWidget *control : controls)
        localizer.localizeControl(control);
    // Actions added to the window itself (shortcuts, context menu entries).
    localizer.localizeActions(window);
}

} // namespace velmora
