/*
 * Renders a widget with its children into a transparent image. Leaving out the window background
 * flag keeps undrawn parts clear.
 */
#include "QxBaseImageUtil/ViewSnapshot.h"

#include "platform/ui/view.h"

#include <QPainter>
#include <QWidget>
#include <cmath>

QImage snapshot(QWidget* view, qreal scale) {
    if (!view) return {};
    QSizeF size(view->size());
    // The toolkit's own views are measured by their bounds, other widgets by their widget size.
    if (const auto* v = qobject_cast<const vb::ui::View*>(view)) size = v->bounds().size();
    if (size.isEmpty()) return {};
    if (scale <= 0) scale = view->devicePixelRatioF();
    QImage image(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
