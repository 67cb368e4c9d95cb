#pragma once
// QxCustomWindow: a QxBaseWindow that turns the pointer and clicks into the
// five window notifications the main controller shows and hides the pop
// window by (object: the window), and that shows its display-change button
// while the pointer is over it.
//
//   click                      -> "kWindowAppearNotification" at mouse-up
//   double click               -> "kWindowDoubleClickNotification" at mouse-down
//   drag                       -> "kWindowDisAppearNotification" at each step,
//                                 "kWindowDelayAppearNotification" at mouse-up
//   pointer enters / leaves    -> "kWindowDelayAppearNotification" /
//                                 "kWindowDelayDisAppearNotification"
//
// With isResponeDown off the window still moves when dragged (canDrag) but
// posts only the appear notice at mouse-up.

#include "QxBaseWindow.h"

#include <QPointer>
#include <functional>

#include <QMenu>

inline constexpr const char* kWindowAppearNotification = "kWindowAppearNotification";
inline constexpr const char* kWindowDisAppearNotification = "kWindowDisAppearNotification";
inline constexpr const char* kWindowDelayAppearNotification = "kWindowDelayAppearNotification";
inline constexpr const char* kWindowDelayDisAppearNotification = "kWindowDelayDisAppearNotification";
inline constexpr const char* kWindowDoubleClickNotification = "kWindowDoubleClickNotification";

class QxCustomWindow : public QxBaseWindow {
    Q_OBJECT
public:
    using QxBaseWindow::QxBaseWindow;

    // Accepts mouse moves, isResponeDown on, the display-change button hidden.
    void awakeFromNib() override;

    void windowAppear();
    void windowDisAppear();
    void windowDelayAppear();
    void windowDelayDisAppear();
    void windowDoubleClick();
    void postNotification(const char* name);

    bool isResponeDown() const { return isResponeDown_; }
    void setIsResponeDown(bool on) { isResponeDown_ = on; }
    bool isMouseDragged() const { return isMouseDragged_; }
    QWidget* changeDisplayButton() const { return changeDisplayButton_; }
    void setChangeDisplayButton(QWidget* button) { changeDisplayButton_ = button; }
    // The window's menu, opened by a right click.
    QMenu* menu() const { return menu_; }
    void setMenu(QMenu* menu) { menu_ = menu; }
    // Opens a menu at a point of the window (Qt global); tests replace it.
    std::function<void(QMenu*, QPoint)> menuOpener;

    // Shows the display-change button when the pointer (now, in window
    // coordinates) lies inside the window, else hides it.
    void checkMousePos();
    // checkMousePos() with the pointer at a point of the window.
    void checkMousePosAt(QPointF windowPoint);

    void mouseDown(vb::ui::Event& event) override;
    void mouseDragged(vb::ui::Event& event) override;
    void mouseUp(vb::ui::Event& event) override;
    void rightMouseUp(vb::ui::Event& event) override;
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;

private:
    void showChangeButton(bool show);

    bool isMouseDragged_ = false;
    bool isResponeDown_ = true;
    QPointer<QWidget> changeDisplayButton_;
    QPointer<QMenu> menu_;
};
