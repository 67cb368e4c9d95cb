#pragma once
// PopUpButtonCell: a button cell that shows one item of its menu (the first
// one when it pulls down, the selected one otherwise) with a small arrow and,
// when pressed, opens its items as a menu under the cell. Just before the
// menu is built it posts kPopUpButtonCellWillPopUpNotification on the default
// centre with the cell as object, so an observer can fill the cell's items
// for the row it was pressed in (a list draws and tracks copies of its
// prototype cell: the pressed copy is the one posted).
//
//   auto cell = std::make_unique<vb::cells::PopUpButtonCell>();
//   cell->setPullsDown(true);
//   list->setItemDelegateForColumn(1, new vb::cells::CellDelegate(std::move(cell), list));
//   center.addObserver(this, vb::cells::kPopUpButtonCellWillPopUpNotification, nullptr, [](auto& n) {
//       if (auto* popUp = vb::cells::PopUpButtonCell::cellWillPopUp(n.object)) popUp->addItem(...);
//   });
//
// A chosen item sends its own action with the item as the sender's
// `vb::cells::MenuItem` (see menuItemOf()). Main thread only.

#include "platform_ui_export.h"

#include "platform/ui/cells.h"

#include <QList>
#include <QPointer>
#include <QVariant>

class QMenu;

namespace vb::cells {

inline constexpr const char* kPopUpButtonCellWillPopUpNotification = "NSPopUpButtonCellWillPopUpNotification";

// One entry of a pop-up's menu.
struct PLATFORM_UI_EXPORT MenuItem {
    QString title;
    QImage image;
    qint64 tag = 0;
    QVariant representedObject;
    // Sent with the menu's action object (see menuItemOf()) as the sender.
    Action action;
    bool separator = false;

    static MenuItem separatorItem() {
        MenuItem item;
        item.separator = true;
        return item;
    }
};

// The item behind a sender of a MenuItem's action (null for other senders).
PLATFORM_UI_EXPORT const MenuItem* menuItemOf(const QObject* sender);

class PLATFORM_UI_EXPORT PopUpButtonCell : public ButtonCell {
public:
    PopUpButtonCell();
    std::unique_ptr<Cell> copy() const override { return std::make_unique<PopUpButtonCell>(*this); }

    // The cell being posted in kPopUpButtonCellWillPopUpNotification when
    // `object` is it; null for any other object (never dereferenced then).
    static PopUpButtonCell* cellWillPopUp(const void* object);

    bool pullsDown() const { return pullsDown_; }
    // Pulling down, the first item is the face and the menu lists the others.
    void setPullsDown(bool pulls) { pullsDown_ = pulls; }

    const QList<MenuItem>& itemArray() const { return items_; }
    int numberOfItems() const { return int(items_.size()); }
    void addItem(const MenuItem& item) { items_.append(item); }
    void removeAllItems() { items_.clear(); }
    MenuItem* itemAtIndex(int index) { return index >= 0 && index < items_.size() ? &items_[index] : nullptr; }
    // The item on the face: the first when pulling down, else the selected one.
    int indexOfSelectedItem() const { return selected_; }
    void selectItemAtIndex(int index) { selected_ = index; }
    // The face's item (the first one made when there is none).
    MenuItem& faceItem();

    // Anything the cell stands for (a list's hook sets it for the row).
    QVariant representedObject() const { return representedObject_; }
    void setRepresentedObject(const QVariant& value) { representedObject_ = value; }

    // Opens the menu on the press; tracking ends at once and sends nothing.
    bool beginTracking(const vb::ui::Event& event, const QRectF& frame, CellHost* view, bool untilMouseUp) override;
    bool endTracking(bool mouseIsUp) override;
    // Posts the notice and opens the menu under `frame` in `view`'s widget.
    QMenu* popUpInFrame(const QRectF& frame, CellHost* view);

    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame, CellHost* view) override;

    // The menu opened last (until it closes).
    static QMenu* openMenu();

    PopUpButtonCell(const PopUpButtonCell&) = default;
    PopUpButtonCell& operator=(const PopUpButtonCell&) = default;

private:
    QList<MenuItem> items_;
    int selected_ = 0;
    bool pullsDown_ = false;
    QVariant representedObject_;
};

}  // namespace vb::cells
