// SPDX-License-Identifier: Apache-2.0
#include "WizArt.h"

#include <QPainter>
#include <QSvgRenderer>

// Resources of a static library are registered by hand before their first use.
static void initWizardResources()
{
    // The initializer of a static local runs once per process, so resources are registered on the
    // first render and later calls skip it.
    static const bool done = [] {
        Q_INIT_RESOURCE(wizard);
        return true;
    }();
    Q_UNUSED(done);
}

namespace velmora
{

namespace WizArt
{

namespace
{

// Gives a null pixmap for an unreadable SVG or an empty size; otherwise the SVG is stretched over
// a transparent pixmap of exactly that size.
QPixmap render(const QString &path, const QSize &size)
{
    initWizardResources();
    QSvgRenderer renderer(path);
    if (!renderer.isValid() || size.isEmpty())
        return QPixmap();
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

} // namespace

QPixmap imgWiz(const QString &key)
{
    // Only the three image-list keys reach the resource lookup, and each is drawn at 16 x 16.
    if (key != QLatin1String("square") && key != QLatin1String("check") && key != QLatin1String("exclamation"))
        return QPixmap();
    return render(QStringLiteral(":/wizard/%1.svg").arg(key), QSize(16, 16));
}

QPixmap picture(const QString &name, const QSize &size)
{
    return render(QStringLiteral(":/wizard/%1.svg").arg(name), size);
}

} // namespace WizArt

} // namespace velmora
