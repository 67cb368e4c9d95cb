/*
 * Handles the chooser's presses, the picture file and the window's growing and shrinking. Presses
 * on the avatars and on "other" are not taken from the buttons but found by an event monitor,
 * which compares screen positions and closes the chooser when a press lands elsewhere. Choosing
 * "other" opens the file panel and grows the window, and the panel's end fills the crop editor.
 * closeWindow undoes all of this and removes the monitor, so setIsShowed(true) is needed at each
 * showing.
 */
#include "VelbrinTarvonZd/QxHome/UserSystem/QxMemuWindowController.h"

#include "VelbrinTarvonZd/QxHome/UserSystem/QxWindow.h"
#include "platform/ui/look.h"

#include <QCursor>
#include <QFileDialog>
#include <QImageReader>
#include <QSlider>

#include "VelbrinTarvonZd/QxHome/UserSystem/QxAvatarImageView.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxMenuButton.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/animation.h"
#include "platform/ui/drawing.h"

namespace {

// These sizes are tied to kCollapsedSize: 10 + 4 * 48 + 3 * 8 + 10 = 236, its width. Changing one
// of them means changing that too.
constexpr qreal kAvatarSide = 48;
constexpr qreal kMargin = 10;
constexpr qreal kGap = 8;

// A view's bounds on the screen.
QRectF screenRect(const vb::ui::View* view, const vb::ui::Window* window) {
    const QRectF inWindow = window->contentView()->convertRect(view->bounds(), view);
    // topLeft() is just the frame's x and y. As y grows upward here, that is the window's lower
    // left corner, from which the content's coordinates count.
    return inWindow.translated(window->frame().topLeft());
}

}  // namespace

QxMemuWindowController::QxMemuWindowController(vb::ui::Window* superWindow) : thisSuperWindow_(superWindow) {
    const qreal width = kCollapsedSize.width(), height = kCollapsedSize.height();
    window_ = new vb::ui::Window(QRectF(QPointF(), kCollapsedSize), vb::ui::BorderlessWindowMask);
    QxWindow::makeSeeThrough(window_, vb::ui::look::color(vb::ui::look::WindowBackground));
    window_->setHasShadow(true);
    vb::ui::View* content = window_->contentView();
    content->setFrameSize(kCollapsedSize);

    bgView_ = new QxBgView(content->bounds(), content);
    bgView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);

    // The avatars and "other" stay at the top while the window grows downward.
    topView_ = new vb::ui::View(content->bounds(), content);
    topView_->setAutoresizingMask(vb::ui::ViewMinYMargin);
    for (int tag = 0; tag < 8; ++tag) {
        // Tags run row by row, four to a row. Tag 5 is row 1, column 1, at x 10 + 56 = 66 and y
        // 160 - 10 - 48 - 56 = 46, just above the "other" button, which ends at 40.
        const int row = tag / 4, column = tag % 4;
        auto* button = new QxChoosedButton(
            QRectF(kMargin + column * (kAvatarSide + kGap), height - kMargin - kAvatarSide - row * (kAvatarSide + kGap),
                   kAvatarSide, kAvatarSide),
            topView_);
        button->setTag(tag);
        button->setImage(vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("avatar%1").arg(tag), 2.0));
        buttonArray_.append(button);
    }
    otherButton_ = new QxMenuButton(QRectF(kMargin, kMargin, width - 2 * kMargin, 30), topView_);
    otherButton_->setTitle(QXLOCALESTRING(QStringLiteral("AvatarChooser-Other")));

    // The crop area, below the avatars once the window has grown.
    customAvatarView_ = new vb::ui::View(QRectF(QPointF(), kCropAreaSize), content);
    customAvatarView_->setAutoresizingMask(vb::ui::ViewMaxYMargin);
    avatarView_ = new QxAvatarImageView(customAvatarView_);
    avatarView_->setFrame({(width - 170) / 2, 58, 170, 170});
    sizeSlider_ = new QSlider(Qt::Horizontal, customAvatarView_);
    sizeSlider_->setRange(0, 100);
    sizeSlider_->setGeometry(customAvatarView_->qtRect({(width - 170) / 2, 36, 170, 18}).toRect());
    QObject::connect(sizeSlider_, &QSlider::valueChanged, this, [this] { zoomChanged(); });
    addButton_ = new vb::cells::Button(QRectF(width / 2 + 4, 6, 80, 26), customAvatarView_);
    addButton_->setTitle(QXLOCALESTRING(QStringLiteral("AvatarChooser-Add")));
    addButton_->setAction([this](QObject*) { add(); });
    cancelButton_ = new vb::cells::Button(QRectF(width / 2 - 84, 6, 80, 26), customAvatarView_);
    cancelButton_->setTitle(QXLOCALESTRING(QStringLiteral("AvatarChooser-Cancel")));
    cancelButton_->setAction([this](QObject*) { cancel(); });
    // Starts clear and hidden, the state that updateView() fades in from and later returns to.
    customAvatarView_->setAlphaValue(0);
    customAvatarView_->hide();
    addButton_->setEnabled(false);
    sizeSlider_->setEnabled(false);

    // The watch runs from the start, but until setIsShowed(true) a press neither triggers an
    // action nor closes anything.
    installEventMonitor();
    bgView_->setNeedsDisplay();
    otherButton_->setIsSelected(true);
    isExpandedFlag_ = false;
}

QxMemuWindowController::~QxMemuWindowController() {
    // The monitor and the animation's completion both call back into this object, so they are
    // stopped before anything is deleted. The file panel may already have gone with its parent
    // window, in which case its QPointer is null and the delete does nothing.
    removeEventMonitor();
    if (animation_) animation_->stopAnimation();
    delete openPanel_;
    delete window_;
}

void QxMemuWindowController::setIsShowed(bool showed) {
    isShowed_ = showed;
    // closeWindow() removes the monitor, so a chooser shown again needs a new one. Passing false
    // leaves the monitor in place.
    if (showed && !eventMonitor_) installEventMonitor();
}

// --- clicks ------------------------------------------------------------------------------------

void QxMemuWindowController::installEventMonitor() {
    if (eventMonitor_) return;
    eventMonitor_ = vb::ui::EventMonitor::addLocalMonitorForEventsMatchingMask(
        vb::ui::LeftMouseDownMask | vb::ui::RightMouseDownMask | vb::ui::OtherMouseDownMask | vb::ui::KeyDownMask,
        [this](vb::ui::Event* event) { return monitorEvent(event); });
}

void QxMemuWindowController::removeEventMonitor() {
    vb::ui::EventMonitor::removeMonitor(eventMonitor_);
    eventMonitor_ = 0;
}

// Only watches: the event is returned on every path, so the buttons and other windows still get
// it.
vb::ui::Event* QxMemuWindowController::monitorEvent(vb::ui::Event* event) {
    if (!window_ || !window_->isVisible()) return event;
    const bool key = event->type() == vb::ui::KeyDown;
    // The second press of a double click is skipped, or it would run the same action twice.
    if (!key && event->clickCount() > 1) return event;
    // A key-down has no place of its own, so the cursor's position stands in for it.
    const QPointF pointer =
        key || !event->window() ? vb::ui::macScreenPointFromQt(QPointF(QCursor::pos())) : event->screenLocation();
    eventMonitorFlag_ = buttonActionLocation(pointer);
    const bool panelUp = openPanel_ && openPanel_->isVisible();
    // Closes only when nothing was hit, the event belongs to another window or to none, the file
    // panel is down and the chooser is shown. Presses on the slider or in the crop area carry this
    // window and so keep it open.
    if (!eventMonitorFlag_ && event->window() != window_ && !panelUp && isShowed_) closeWindow();
    return event;
}

bool QxMemuWindowController::buttonActionLocation(QPointF screenPoint) {
    if (!isShowed_ || !window_) return false;
    if (screenRect(otherButton_, window_).contains(screenPoint)) {
        otherButtonAcion();
        return true;
    }
    for (QxChoosedButton* button : buttonArray_) {
        if (!screenRect(button, window_).contains(screenPoint)) continue;
        const QString name = QStringLiteral("avatar%1").arg(button->tag());
        // The chooser stays open after this, so closing it is up to the delegate. The press counts
        // as a hit even when there is no delegate.
        if (delegate_) delegate_->systemAvatarImage(vb::ui::imageNamed(vb::mainBundleIdentifier(), name, 2.0), name);
        return true;
    }
    return false;
}

// --- actions ---------------------------------------------------------------------------------------

void QxMemuWindowController::otherButtonAcion() {
    addButton_->setEnabled(false);
    sizeSlider_->setEnabled(false);
    // Moving the slider back to 0 also resets the zoom to 1 through zoomChanged(), if it stood
    // elsewhere.
    sizeSlider_->setValue(0);
    // open() returns at once, so the window grows while the panel is already up.
    openImage();
    if (!isExpandedFlag_) {
        isExpandedFlag_ = true;
        updateView();
    }
}

void QxMemuWindowController::zoomChanged() {
    const float fraction = float(sizeSlider_->value() * 0.01);
    // Maps 0 to 100 onto 1 to maxZoom: with a maxZoom of 4, the value 50 gives 3 * 0.5 + 1 = 2.5.
    avatarView_->setZoom((avatarView_->maxZoom() - 1) * double(fraction) + 1);
}

void QxMemuWindowController::add() {
    if (avatarView_->image().isNull()) return;
    // The shot must be taken before closeWindow(), which empties the avatar view.
    const QImage shot = avatarView_->screenShot();
    if (delegate_) delegate_->customAvatarImage(shot);
    closeWindow();
}

void QxMemuWindowController::cancel() {
    // The monitor sees a press before the button does. One that it already counted as a hit on an
    // avatar or "other" is not taken as Cancel as well.
    if (eventMonitorFlag_) return;
    if (!((isShowed_ && isExpandedFlag_) || !avatarView_->image().isNull())) return;
    closeWindow();
    // Rejecting ends in openPanelDidEnd() with accepted false, so no picture is loaded.
    if (openPanel_ && openPanel_->isVisible()) openPanel_->reject();
}

// --- picture file ------------------------------------------------------------------------------------

QStringList QxMemuWindowController::allowedFileTypes() {
    QStringList patterns;
    for (const QString& type : QStringLiteral("tiff/TIFF/tif/TIF/jpg/JPG/jepg/JEPG/PNG/png").split(u'/'))
        patterns << QStringLiteral("*.") + type;
    return patterns;
}

void QxMemuWindowController::openImage() {
    // The panel is made once and reused, so its finished signal is connected only once and each
    // end is handled once.
    if (!openPanel_) {
        openPanel_ = new QFileDialog(thisSuperWindow_);
        openPanel_->setOption(QFileDialog::DontUseNativeDialog);
        openPanel_->setOption(QFileDialog::ReadOnly);  // no new folders
        openPanel_->setAcceptMode(QFileDialog::AcceptOpen);
        openPanel_->setFileMode(QFileDialog::ExistingFile);
        openPanel_->setNameFilter(allowedFileTypes().join(u' '));
        openPanel_->setLabelText(QFileDialog::Accept, QXLOCALESTRING(QStringLiteral("UserSystem-4-4")));
        openPanel_->setWindowModality(Qt::WindowModal);
        QObject::connect(openPanel_, &QFileDialog::finished, this, [this](int result) {
            // value(0) gives an empty name when nothing is selected, where plain indexing would be
            // out of range.
            const QStringList files = openPanel_ ? openPanel_->selectedFiles() : QStringList();
            openPanelDidEnd(result == QDialog::Accepted, files.value(0));
        });
    }
    openPanel_->open();
}

void QxMemuWindowController::openPanelDidEnd(bool accepted, const QString& file) {
    if (accepted) {
        const QImage picture = loadPicture(file);
        // A refused or unreadable file keeps the picture shown before, while Add and the slider
        // stay as otherButtonAcion() left them, disabled.
        if (!picture.isNull()) {
            avatarView_->setImage(picture);
            addButton_->setEnabled(true);
            sizeSlider_->setEnabled(true);
        }
    }
    // The window itself stays grown. Choosing "other" again calls updateView(), which returns
    // early because currentView_ is still the crop area.
    isExpandedFlag_ = false;
}

QImage QxMemuWindowController::loadPicture(const QString& file) {
    QImageReader reader(file);
    reader.setAutoTransform(true);
    // The header's size first, so that a huge picture is refused before it is
    // decoded; the reader's own allocation limit stays as a second guard.
    const QSize size = reader.size();
    // A side of exactly 8192 passes. Some formats give no size in advance, so the limit is checked
    // again on the decoded picture.
    if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)) return {};
    QImage picture = reader.read();
    if (picture.isNull() || picture.width() > kMaxPictureSide || picture.height() > kMaxPictureSide) return {};
    return picture;
}

// --- closing and resizing --------------------------------------------------------------------------------

void QxMemuWindowController::closeWindow() {
    // Both flags must be cleared before updateView(), which reads isExpandedFlag_ to choose
    // between growing and shrinking.
    isShowed_ = false;
    isExpandedFlag_ = false;
    updateView();
    avatarView_->setImage(QImage());
    removeEventMonitor();
    window_->orderOut();
    if (thisSuperWindow_) thisSuperWindow_->removeChildWindow(window_);
    QPointer<vb::ui::Window> main = thisSuperWindow_;
    // The block captures the main window's QPointer and not this object, so it may still run after
    // the chooser has been destroyed.
    vb::dispatch::asyncMain([main] {
        if (main) main->makeKeyAndOrderFront();
    });
}

void QxMemuWindowController::updateView() {
    const QRectF frame = window_->frame();
    if (isExpandedFlag_) {
        if (currentView_ == customAvatarView_) return;
        // Growing lowers the origin by as much as it adds to the height, so the top edge stays
        // put: y 500 and height 160 become y 264 and height 396, with the top at 660 both times.
        const qreal grow = customAvatarView_->frame().height() - (currentView_ ? currentView_->frame().height() : 0);
        const QRectF grown(frame.x(), frame.y() - grow, frame.width(), frame.height() + grow);
        std::vector<vb::ui::ViewAnimationTarget> targets{
            {window_.data(), std::nullopt, grown, vb::ui::ViewAnimationEffect::None}};
        if (currentView_)
            targets.push_back({currentView_.data(), std::nullopt, std::nullopt, vb::ui::ViewAnimationEffect::FadeOut});
        targets.push_back({customAvatarView_, std::nullopt, std::nullopt, vb::ui::ViewAnimationEffect::FadeIn});
        // Set before the animation starts, so that another call made meanwhile returns at the
        // check above.
        currentView_ = customAvatarView_;
        animation_ = vb::ui::ViewAnimation::create(std::move(targets), 0.1);
        animation_->setAnimationBlockingMode(vb::ui::AnimationBlockingMode::Blocking);
        animation_->setContext(this);
        animation_->setCompletion([this](bool) { expandDidEnd(); });
        animation_->startAnimation();
        return;
    }
    const qreal cropHeight = customAvatarView_->frame().height();
    // Tells grown from collapsed by height: 396 is more than 236 and shrinks back to 160, while
    // 160 is left alone. Closing a chooser that never grew therefore does not move it.
    if (frame.height() > cropHeight)
        window_->setFrame(QRectF(frame.x(), frame.y() + cropHeight, frame.width(), frame.height() - cropHeight), false);
    customAvatarView_->setAlphaValue(0);
    customAvatarView_->hide();
    currentView_ = nullptr;
}

void QxMemuWindowController::expandDidEnd() {
    customAvatarView_->setAlphaValue(1);
    bgView_->setNeedsDisplay();
    // If the resize pushed the crop area below the window's bottom edge, it is set back on that
    // edge.
    if (customAvatarView_->frame().y() < 0) customAvatarView_->setFrameOrigin({customAvatarView_->frame().x(), 0});
}
