#pragma once
// Windows as the views expect them: screen frames from the bottom-left of the
// primary screen, borderless and transparent windows, levels, child windows
// that stay above and move with their parent, window-modal sheets with their
// notices, modal runs, and a window with a custom title bar.
//
//   auto* alert = new vb::ui::Window({100, 100, 320, 80}, vb::ui::BorderlessWindowMask);
//   alert->setOpaque(false);
//   alert->setBackgroundColor(Qt::transparent);
//   alert->setLevel(vb::ui::FloatingWindowLevel);
//   main->addChildWindow(alert);
//   alert->orderFront();
//
// Sheets: beginSheet() posts "NSWindowWillBeginSheetNotification" (object: the
// window that gets the sheet) on the default notification centre, shows the
// sheet window-modal against its window, hanging from the top edge (below the
// title bar of a TitleBarWindow, or where the sheet positioner says).
// endSheet() orders the sheet out, runs the completion with the return code,
// then posts "NSWindowDidEndSheetNotification". The window's Qt signals
// windowWillBeginSheet / windowDidEndSheet come with the notices.

#include "platform_ui_export.h"

#include "platform/ui/view.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>

namespace vb::ui {

enum WindowStyleMask : unsigned {
    BorderlessWindowMask = 0,
    TitledWindowMask = 1,
    ClosableWindowMask = 2,
    MiniaturizableWindowMask = 4,
    ResizableWindowMask = 8,
};

enum WindowLevel : int {
    NormalWindowLevel = 0,
    FloatingWindowLevel = 3,
    ModalPanelWindowLevel = 8,
    MainMenuWindowLevel = 24,
    StatusWindowLevel = 25,
    PopUpMenuWindowLevel = 101,
    ScreenSaverWindowLevel = 1000,
};

// How a window takes part in the desktop's workspaces.
enum WindowCollectionBehavior : unsigned {
    WindowCollectionBehaviorDefault = 0,
    // On every workspace (X11: every virtual desktop, where the window
    // manager honours it).
    WindowCollectionBehaviorCanJoinAllSpaces = 1,
};

enum ModalResponse : int {
    ModalResponseStop = -1000,
    ModalResponseAbort = -1001,
    ModalResponseContinue = -1002,
    ModalResponseOK = 1,
    ModalResponseCancel = 0,
};

inline constexpr const char* kWindowWillBeginSheetNotification = "NSWindowWillBeginSheetNotification";
inline constexpr const char* kWindowDidEndSheetNotification = "NSWindowDidEndSheetNotification";
inline constexpr const char* kWindowWillCloseNotification = "NSWindowWillCloseNotification";

class PLATFORM_UI_EXPORT Window : public QWidget {
    Q_OBJECT
public:
    // `contentRect` in screen coordinates (bottom-left origin).
    explicit Window(const QRectF& contentRect = QRectF(0, 0, 480, 360),
                    unsigned styleMask = TitledWindowMask | ClosableWindowMask | MiniaturizableWindowMask |
                                         ResizableWindowMask,
                    QWidget* parent = nullptr);
    ~Window() override;

    unsigned styleMask() const { return styleMask_; }
    void setStyleMask(unsigned mask);

    // --- frame (screen coordinates, bottom-left origin) --------------------------
    void setFrame(const QRectF& frame, bool display = true);
    QRectF frame() const;
    void setFrameOrigin(QPointF origin);
    void setContentSize(QSizeF size);
    void center();

    // The root view; by default an unflipped View filling the window (below
    // the title bar of a TitleBarWindow).
    View* contentView() const { return content_; }
    void setContentView(View* view);
    // Puts `view` in as the content view and hands the old one back, hidden
    // but still a child of this window, instead of deleting it.
    View* replaceContentView(View* view);

    // --- look ---------------------------------------------------------------------
    // A non-opaque window shows through where nothing is drawn; must be set
    // before the window is first shown.
    void setOpaque(bool opaque);
    bool isOpaque() const { return opaque_; }
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return background_; }
    void setHasShadow(bool shadow) { hasShadow_ = shadow; }
    bool hasShadow() const { return hasShadow_; }
    void setAlphaValue(qreal alpha);
    qreal alphaValue() const { return alpha_; }
    void setIgnoresMouseEvents(bool ignore);
    void setMovableByWindowBackground(bool movable) { movableByBackground_ = movable; }
    void setReleasedWhenClosed(bool released) { setAttribute(Qt::WA_DeleteOnClose, released); }

    // --- levels and order -----------------------------------------------------------
    void setCollectionBehavior(unsigned behavior);
    unsigned collectionBehavior() const { return collection_; }
    // Levels above normal stay on top of normal windows.
    void setLevel(int level);
    int level() const { return level_; }
    void orderFront();
    void orderFrontRegardless() { orderFront(); }
    void makeKeyAndOrderFront();
    void orderOut();
    bool isWindowVisible() const { return isVisible(); }
    // Visible windows of the kit, front to back: by level, then by the last
    // time each was ordered front; child windows right above their parent.
    static QList<Window*> orderedWindows();

    // --- child windows ----------------------------------------------------------------
    // The child keeps its place relative to this window when it moves, and is
    // ordered right above it.
    void addChildWindow(Window* child);
    void removeChildWindow(Window* child);
    QList<Window*> childWindows() const;
    Window* parentWindow() const { return parentWindow_; }

    // --- sheets -------------------------------------------------------------------------
    void beginSheet(Window* sheet, std::function<void(int returnCode)> completion = {});
    void endSheet(Window* sheet, int returnCode = ModalResponseStop);
    Window* attachedSheet() const { return sheet_; }
    bool isSheet() const { return sheetParent_ != nullptr; }
    Window* sheetParent() const { return sheetParent_; }
    // Where sheets hang: gets (window, sheet, rect) and answers the rect whose
    // y (window coordinates, y up) is the sheet's top edge.
    using SheetPositioner = std::function<QRectF(Window*, Window*, QRectF)>;
    void setSheetPositioner(SheetPositioner positioner) { positioner_ = std::move(positioner); }
    // Distance from the window's top edge to where sheets hang by default.
    virtual qreal sheetTopInset() const { return 0; }

signals:
    void windowWillBeginSheet(vb::ui::Window* sheet);
    void windowDidEndSheet(vb::ui::Window* sheet);
    void windowWillClose();
    void windowDidMove();
    void windowDidResize();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The platform's Close shortcut closes a window with a close button
    // (where no window manager draws the button, the one way to close it).
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // Rectangle of the content view inside the window (Qt coordinates).
    virtual QRect contentArea() const { return rect(); }
    void layoutContent();

private:
    void applyFlags();

    unsigned styleMask_;
    int level_ = NormalWindowLevel;
    unsigned collection_ = WindowCollectionBehaviorDefault;
    bool opaque_ = true;
    bool hasShadow_ = true;
    bool movableByBackground_ = false;
    qreal alpha_ = 1.0;
    QColor background_;
    View* content_ = nullptr;
    QPointer<Window> parentWindow_;
    QList<QPointer<Window>> children_;
    QPointer<Window> sheet_;
    QPointer<Window> sheetParent_;
    std::function<void(int)> sheetCompletion_;
    SheetPositioner positioner_;
    QPoint lastPos_;
    bool hasLastPos_ = false;
    QPointF dragOffset_;
    quint64 orderStamp_ = 0;
};

// Runs a modal session for `window` (application-modal) until stopModal* is
// called; answers the code given there.
PLATFORM_UI_EXPORT int runModalForWindow(Window* window);
PLATFORM_UI_EXPORT void stopModal();  // ModalResponseStop
PLATFORM_UI_EXPORT void stopModalWithCode(int code);
PLATFORM_UI_EXPORT void abortModal();  // ModalResponseAbort
PLATFORM_UI_EXPORT Window* modalWindow();

// A borderless window that draws its own title bar of `titleBarHeight` points
// with close, minimise and zoom buttons at the left and a full-screen button at
// the right. Views go into titleBarView() (unflipped, the title bar's own
// coordinates). In full screen the title bar can hide.
class PLATFORM_UI_EXPORT TitleBarWindow : public Window {
    Q_OBJECT
public:
    explicit TitleBarWindow(const QRectF& contentRect = QRectF(0, 0, 800, 560), QWidget* parent = nullptr);

    void setTitleBarHeight(qreal height);
    qreal titleBarHeight() const { return titleBarHeight_; }
    View* titleBarView() const { return titleBar_; }
    QRectF titleBarFrame() const;  // window coordinates, y up

    void setTrafficLightButtonsLeftMargin(qreal margin);
    void setCenterTrafficLightButtons(bool centre);
    void setFullScreenButtonRightMargin(qreal margin);
    void setCenterFullScreenButton(bool centre);
    void setHideTitleBarInFullScreen(bool hide);
    void setShowsFullScreenButton(bool show);
    // The buttons, for tests and for callers that restyle them.
    View* closeButton() const { return buttons_[0]; }
    View* minimizeButton() const { return buttons_[1]; }
    View* zoomButton() const { return buttons_[2]; }
    View* fullScreenButton() const { return buttons_[3]; }

    qreal sheetTopInset() const override { return titleBarShown() ? titleBarHeight_ : 0; }
    void toggleFullScreen();

protected:
    QRect contentArea() const override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool titleBarShown() const;
    void layoutTitleBar();

    qreal titleBarHeight_ = 22;
    View* titleBar_;
    View* buttons_[4];
    qreal lightsMargin_ = 7;
    bool centreLights_ = true;
    qreal fullScreenMargin_ = 7;
    bool centreFullScreen_ = true;
    bool hideInFullScreen_ = true;
    bool showFullScreen_ = true;
};

}  // namespace vb::ui
