/*
 * Draws a cell with one item's icon and title and a small arrow, and opens the cell's items as a
 * menu when pressed. A press reaches popUpInFrame(), which first posts the notice so that
 * observers can fill the items, and only then copies them into menu actions. From there the menu
 * stands alone: a picked action calls the function in its own copy of the item, and the cell is
 * not consulted. Two globals are shared by all cells, the cell being posted and the menu opened
 * last.
 */
#include "platform/ui/popup_cell.h"

#include <QAction>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

#include "platform/notifications/notification_center.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"

namespace vb::cells {

namespace {

// A menu entry carrying its item, so the item's action gets it back.
class MenuItemAction : public QAction {
public:
    // The text and icon are read from item_, as the parameter has been moved from by then.
    MenuItemAction(MenuItem item, QObject* parent) : QAction(parent), item_(std::move(item)) {
        setText(item_.title);
        if (!item_.image.isNull()) setIcon(QIcon(QPixmap::fromImage(item_.image)));
    }
    const MenuItem& item() const { return item_; }

private:
    MenuItem item_;
};

// Set only while the notice is being posted, so that cellWillPopUp() can recognise the cell by
// comparing addresses.
const PopUpButtonCell* g_posting = nullptr;
// Turns null by itself when the menu deletes itself on closing.
QPointer<QMenu> g_openMenu;

constexpr qreal kArrowWidth = 14;
constexpr qreal kIconSide = 16;

// The pop-up's arrow, a small triangle pointing down, centred on `c`.
QPainterPath arrowPath(QPointF c) {
    QPainterPath arrow;
    arrow.moveTo(c.x() - 4, c.y() - 2);
    arrow.lineTo(c.x() + 4, c.y() - 2);
    arrow.lineTo(c.x(), c.y() + 3);
    arrow.closeSubpath();
    return arrow;
}

// Draws the arrow filled with `color`. On a painter that only moves (no
// scaling, full opacity, plain blending) the arrow is filled once per colour
// and position within a pixel into a small picture that each row copies,
// which gives the same pixels as filling it on the row.
void drawArrow(QPainter& painter, QPointF c, const QColor& color) {
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxTranslate || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(arrowPath(c), color);
        return;
    }
    const QPointF at = device.map(c);
    // The part of the position within a pixel: a centre at device (100.25, 7.5) gives (0.25, 0.5).
    const QPointF phase(at.x() - std::floor(at.x()), at.y() - std::floor(at.y()));
    constexpr QPointF kCentre(6, 5);  // the arrow's centre in its picture
    static QHash<quint64, QImage> arrows;
    // Colour in the upper 32 bits, then 16 bits for each phase in steps of 1/1024. A phase of
    // (0.25, 0.5) gives 256 and 512; the largest value, 1024, still fits.
    const quint64 key = quint64(color.rgba()) << 32 | quint64(std::lround(phase.x() * 1024)) << 16 |
                        quint64(std::lround(phase.y() * 1024));
    auto known = arrows.constFind(key);
    if (known == arrows.cend()) {
        // Bounds the cache when many positions or colours turn up; dropped pictures are simply
        // drawn again.
        if (arrows.size() >= 64) arrows.clear();
        // Around the centre (6, 5) the arrow covers x 2 to 10 and y 3 to 8, and a phase below 1
        // moves it by less than a pixel, so it fits.
        QImage picture(12, 10, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(arrowPath(kCentre + phase), color);
        p.end();
        known = arrows.insert(key, picture);
    }
    // Taking off the phase lands on whole device pixels: 100.25 - 0.25 - 6 = 94. The copy
    // therefore needs no resampling.
    painter.drawImage(c - phase - kCentre, *known);
}

}  // namespace

// The item lives in the action, so the pointer is good only as long as the menu's action is.
const MenuItem* menuItemOf(const QObject* sender) {
    const auto* action = dynamic_cast<const MenuItemAction*>(sender);
    return action ? &action->item() : nullptr;
}

PopUpButtonCell::PopUpButtonCell() {
    setBordered(false);
    setAlignment(TextAlignmentLeft);
    setFont(vb::ui::look::font(vb::ui::look::Label));
}

PopUpButtonCell* PopUpButtonCell::cellWillPopUp(const void* object) {
    return object && object == g_posting ? const_cast<PopUpButtonCell*>(g_posting) : nullptr;
}

// The selected index is stored unchecked and clamped here: with three items, 5 gives the last and
// -1 the first. The reference does not survive adding or removing items.
MenuItem& PopUpButtonCell::faceItem() {
    if (items_.isEmpty()) items_.append(MenuItem{});
    const int face = pullsDown_ ? 0 : std::clamp(selected_, 0, int(items_.size()) - 1);
    return items_[face];
}

QMenu* PopUpButtonCell::openMenu() { return g_openMenu; }

bool PopUpButtonCell::beginTracking(const vb::ui::Event& event, const QRectF& frame, CellHost* view,
                                    bool untilMouseUp) {
    (void)event, (void)untilMouseUp;
    if (isEnabled()) popUpInFrame(frame, view);
    return false;
}

bool PopUpButtonCell::endTracking(bool mouseIsUp) {
    (void)mouseIsUp;
    setHighlighted(false);
    return false;  // the menu's items act, not the cell
}

// Returns null, with no notice posted, when there is no widget to open the menu on.
QMenu* PopUpButtonCell::popUpInFrame(const QRectF& frame, CellHost* view) {
    QWidget* host = view ? view->hostWidget() : nullptr;
    if (!host) return nullptr;
    setControlView(view);
    g_posting = this;
    // Must come before the loop below, which reads the items the observers have just set.
    NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kPopUpButtonCellWillPopUpNotification),
                                                             this);
    g_posting = nullptr;

    if (g_openMenu) g_openMenu->close();
    auto* menu = new QMenu(host);
    menu->setObjectName(QStringLiteral("popUpMenu"));
    // Closing deletes the menu along with its actions and their item copies.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int i = pullsDown_ ? 1 : 0; i < items_.size(); ++i) {
        const MenuItem& item = items_.at(i);
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        auto* action = new MenuItemAction(item, menu);
        // An action must be checkable before setChecked() has an effect. A selected index out of
        // range just leaves no item ticked.
        if (!pullsDown_ && i == selected_) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        QObject::connect(action, &QAction::triggered, action, [action] {
            if (action->item().action) action->item().action(action);
        });
        menu->addAction(action);
    }
    g_openMenu = menu;
    const QPoint at = host->mapToGlobal(QPointF(frame.left(), frame.bottom()).toPoint());
    // popup() returns at once, so the caller gets the menu while it is still open.
    menu->popup(at);
    return menu;
}

void PopUpButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame, CellHost* view) {
    (void)view;
    const MenuItem* face = nullptr;
    // The same choice as faceItem(), but an empty list stays empty, so drawing does not change the
    // cell.
    if (!items_.isEmpty()) face = &items_.at(pullsDown_ ? 0 : std::clamp(selected_, 0, int(items_.size()) - 1));
    painter.save();
    QRectF room = frame.adjusted(4, 0, -4, 0);
    if (face && !face->image.isNull()) {
        const QRectF icon(room.left(), room.center().y() - kIconSide / 2, kIconSide, kIconSide);
        if (face->image.deviceIndependentSize() == icon.size()) {
            painter.drawImage(icon.topLeft(), face->image);  // already at its size: no scaling
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(icon, face->image);
        }
        room.setLeft(icon.right() + 4);
    }
    const QRectF arrowBox(frame.right() - kArrowWidth - 2, frame.top(), kArrowWidth, frame.height());
    // In a frame from 0 to 100 the arrow box starts at 84 and the title ends at 82. With an icon
    // the title starts at 24, without one at 4.
    room.setRight(arrowBox.left() - 2);
    const QFont f = font();
    painter.setFont(f);
    painter.setPen(isEnabled() ? QColor(Qt::black) : QColor(Qt::gray));
    if (face && !face->title.isEmpty())
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, vb::ui::middleElided(face->title, f, room.width()));
    drawArrow(painter, arrowBox.center(), isEnabled() ? QColor(90, 90, 90) : QColor(170, 170, 170));
    painter.restore();
}

}  // namespace vb::cells
