/*
 * Keeps a single information button over the list and moves it to the row under the pointer.
 * Pointer moves, entering the viewport and reloadData() all lead to placeInfoButton(), which finds
 * the row, sets the button at its right end and stores the row number in the tag. The action's
 * receiver reads that tag, so position and tag are updated together.
 */
#include "QxController/QxFirewall/QxFWOutlineView.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

QxFWOutlineView::QxFWOutlineView(QWidget* parent) : QTreeView(parent) {
    setHeader(new vb::cells::CellHeaderView(Qt::Horizontal, this));
    setMouseTracking(true);
    // Without tracking, Qt reports moves only while a mouse button is down. The viewport is the
    // widget that receives them, so it needs the setting itself.
    viewport()->setMouseTracking(true);
    // Other methods use button_ without a null check, so it has to exist once construction ends.
    awakeFromNib();
}

QxFWOutlineView::~QxFWOutlineView() = default;

vb::cells::CellHeaderView* QxFWOutlineView::cellHeader() const {
    // Null when the header has been replaced by one of another class.
    return qobject_cast<vb::cells::CellHeaderView*>(header());
}

QImage QxFWOutlineView::infoImage(qreal side, qreal scale) {
    // The size is in pixels: side 20 at scale 2 gives 40 x 40. With the ratio set before the
    // painter opens, the drawing below works in points.
    QImage image(QSize(qRound(side * scale), qRound(side * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(1, 1, side - 2, side - 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(64, 132, 214));
    p.drawEllipse(disc);
    p.setBrush(Qt::white);
    // The "i" is laid out on a 20-unit grid: at side 40 a unit is 2 points and the dot's radius is
    // 3.
    const qreal u = side / 20;
    p.drawEllipse(QPointF(side / 2, 5.8 * u), 1.5 * u, 1.5 * u);
    p.drawRoundedRect(QRectF(side / 2 - 1.4 * u, 8.6 * u, 2.8 * u, 7.4 * u), 0.8 * u, 0.8 * u);
    return image;
}

void QxFWOutlineView::awakeFromNib() {
    // A repeated call keeps the existing button with its target and action.
    if (button_) return;
    // As a child of the viewport the button shares the coordinates of visualRect() and lies above
    // the rows.
    button_ = new vb::cells::Button(QRectF(0, 0, 20, 20), viewport());
    button_->setImage(infoImage(20));
    button_->setImageScaling(vb::cells::ButtonCell::ScaleProportionallyUpOrDown);
    button_->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    button_->setBordered(false);
    button_->setButtonType(vb::cells::ButtonCell::Toggle);
    button_->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewMaxYMargin);
    button_->setTag(-1);
    button_->hide();
}

void QxFWOutlineView::addTarget(QObject* target, vb::cells::Action action) {
    button_->setTarget(target);
    button_->setAction(std::move(action));
}

void QxFWOutlineView::placeInfoButton() {
    // Reading the cursor instead of an event lets reloadData() call this while the pointer is
    // still. A point outside the viewport counts as no row.
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    const QModelIndex index = viewport()->rect().contains(at) ? indexAt(at) : QModelIndex();
    if (!index.isValid()) {
        button_->setTag(-1);
        button_->hide();
        return;
    }
    // The row's rectangle spans the list's whole width, in the viewport's coordinates.
    const QRect cell = visualRect(index);
    const qreal width = std::max(viewport()->width(), header()->length());
    const QRectF row(-horizontalOffset(), cell.y(), width, cell.height());
    const QSizeF b = button_->bounds().size();
    // With no scrolling, a 400-point row at y 40 and 24 high puts the 20-point button at x = 400 -
    // 20 - 15 = 365 and y = 40 + 12 - 10 = 42.
    button_->setGeometry(vb::ui::pixelRect(QRectF(row.x() + row.width() - b.width() - 15,
                                                  row.y() + row.height() / 2 - b.height() / 2, b.width(), b.height())));
    // The row number as the list counts rows: visible rows from the top.
    int number = 0;
    // Steps upward until no row is left, so the top row gets 0 and the third visible row 2. Rows
    // inside collapsed branches are not counted.
    for (QModelIndex i = indexAbove(index.siblingAtColumn(0)); i.isValid(); i = indexAbove(i)) ++number;
    button_->setTag(number);
    button_->show();
}

void QxFWOutlineView::reloadData() {
    // Scheduling alone would wait for the event loop. Executing the layout now lets
    // placeInfoButton() look up the pointer among the new row positions.
    scheduleDelayedItemsLayout();
    executeDelayedItemsLayout();
    viewport()->update();
    placeInfoButton();
}

void QxFWOutlineView::mouseMoveEvent(QMouseEvent* event) {
    QTreeView::mouseMoveEvent(event);
    placeInfoButton();
}

bool QxFWOutlineView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter: placeInfoButton(); break;
    case QEvent::Leave: button_->hide(); break;
    default: break;
    }
    return QTreeView::viewportEvent(event);
}

void QxFWOutlineView::resizeEvent(QResizeEvent* event) {
    const int oldWidth = viewport()->width();
    QTreeView::resizeEvent(event);
    // The button keeps its distance from the right edge (flexible left margin).
    const int dx = viewport()->width() - oldWidth;
    if (dx && button_->isVisible()) button_->move(button_->x() + dx, button_->y());
}
