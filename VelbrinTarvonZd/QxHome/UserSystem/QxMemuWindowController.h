#pragma once
// The avatar chooser: a small borderless window that drops from the account
// area with eight built-in avatars and an "other" button. A built-in avatar is
// chosen on the mouse-down that hits it; "other" asks for a picture file and
// expands the window with a crop editor, whose Add button hands the cropped
// picture over. A click anywhere else closes the chooser, except while the
// picture file panel is up.
//
//   auto* chooser = new QxMemuWindowController(mainWindow);
//   chooser->setDelegate(accountArea);
//   chooser->window()->setFrameOrigin(place);
//   mainWindow->addChildWindow(chooser->window());
//   chooser->setIsShowed(true);
//   ...
//   chooser->closeWindow();

#include <QFileDialog>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>

#include "platform/ui/event.h"
#include "platform/ui/window.h"

class QSlider;
class QxAvatarImageView;
class QxBgView;
class QxChoosedButton;
class QxMenuButton;
namespace vb::cells {
class Button;
}
namespace vb::ui {
class ViewAnimation;
}

class QxCustomAvatarDelegate {
public:
    virtual ~QxCustomAvatarDelegate() = default;
    // A built-in avatar and its name ("avatar0" ... "avatar7"); a missing
    // picture comes as a null image.
    virtual void systemAvatarImage(const QImage& image, const QString& fileName) {
        (void)image;
        (void)fileName;
    }
    // The cropped picture of the crop editor.
    virtual void customAvatarImage(const QImage& image) { (void)image; }
};

class QxMemuWindowController : public QObject {
    Q_OBJECT
public:
    // The collapsed window's content size, and the crop area's.
    static constexpr QSizeF kCollapsedSize{236, 160};
    static constexpr QSizeF kCropAreaSize{236, 236};
    // Pictures larger than this (either side, in pixels) are refused.
    static constexpr int kMaxPictureSide = 8192;

    // `superWindow`: the main window, over which the file panel opens.
    explicit QxMemuWindowController(vb::ui::Window* superWindow);
    ~QxMemuWindowController() override;

    vb::ui::Window* window() const { return window_; }
    bool isShowed() const { return isShowed_; }
    // True installs the click watch when there is none.
    void setIsShowed(bool showed);
    // Hides the chooser, collapses it, forgets the picture and gives the main
    // window back its focus on the next turn of the main queue.
    void closeWindow();
    QxCustomAvatarDelegate* delegate() const { return delegate_; }
    void setDelegate(QxCustomAvatarDelegate* delegate) { delegate_ = delegate; }

    // --- actions ------------------------------------------------------------------
    // "Other": disables Add and the slider, asks for a picture file and expands.
    void otherButtonAcion();
    // The slider moved: zoom = (maxZoom - 1) * value% + 1.
    void zoomChanged();
    // Hands the cropped picture over and closes; nothing without a picture.
    void add();
    // Closes when something was started (expanded or a picture shown).
    void cancel();
    // What a press at `screenPoint` (screen coordinates) hits: the "other"
    // button or a built-in avatar, whose action then runs. False when the
    // chooser is not shown or nothing was hit.
    bool buttonActionLocation(QPointF screenPoint);
    // Opens the picture file panel as a sheet of the main window.
    void openImage();
    // The panel's end: `accepted` with the chosen file.
    void openPanelDidEnd(bool accepted, const QString& file);
    // Reads a picture file; null for anything that is not a picture of at
    // most kMaxPictureSide pixels a side.
    static QImage loadPicture(const QString& file);
    // The file patterns the panel offers.
    static QStringList allowedFileTypes();

    // --- parts ----------------------------------------------------------------------
    QList<QxChoosedButton*> buttonArray() const { return buttonArray_; }
    QxMenuButton* otherButton() const { return otherButton_; }
    vb::ui::View* customAvatarView() const { return customAvatarView_; }
    QxAvatarImageView* avatarView() const { return avatarView_; }
    QSlider* sizeSlider() const { return sizeSlider_; }
    vb::cells::Button* addButton() const { return addButton_; }
    vb::cells::Button* cancelButton() const { return cancelButton_; }
    QFileDialog* openPanel() const { return openPanel_; }
    bool isExpanded() const { return isExpandedFlag_; }
    vb::ui::View* currentView() const { return currentView_; }
    bool eventMonitorFlag() const { return eventMonitorFlag_; }
    bool hasEventMonitor() const { return eventMonitor_ != 0; }

private:
    void installEventMonitor();
    void removeEventMonitor();
    vb::ui::Event* monitorEvent(vb::ui::Event* event);
    void updateView();
    void expandDidEnd();

    QPointer<vb::ui::Window> window_;
    QPointer<vb::ui::Window> thisSuperWindow_;
    QxCustomAvatarDelegate* delegate_ = nullptr;
    QList<QxChoosedButton*> buttonArray_;
    QxMenuButton* otherButton_ = nullptr;
    QxBgView* bgView_ = nullptr;
    vb::ui::View* topView_ = nullptr;
    vb::ui::View* customAvatarView_ = nullptr;
    QxAvatarImageView* avatarView_ = nullptr;
    QSlider* sizeSlider_ = nullptr;
    vb::cells::Button* addButton_ = nullptr;
    vb::cells::Button* cancelButton_ = nullptr;
    QPointer<QFileDialog> openPanel_;
    QPointer<vb::ui::View> currentView_;
    std::shared_ptr<vb::ui::ViewAnimation> animation_;
    vb::ui::EventMonitor::Id eventMonitor_ = 0;
    bool isShowed_ = false;
    bool eventMonitorFlag_ = false;
    bool isExpandedFlag_ = false;
};
