#pragma once
// The account's picture: the image cropped to the view's shape (a circle in a
// square view, or slightly rounded corners when zoomed), dimmed with a spinner
// over it while busy. A single click while idle goes to the delegate.
//
//   auto* avatar = new QxAvatarView(parent);
//   avatar->setFrame({0, 0, 40, 40});
//   avatar->setDelegate(this);
//   avatar->setImage(picture);
//   avatar->setActivity(false);   // busy

#include <QImage>
#include <QPointer>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "platform/ui/view.h"

class QxAvatarView;

class QxAvatarViewMouseDownDelegate {
public:
    virtual ~QxAvatarViewMouseDownDelegate() = default;
    virtual void avatarViewMouseDown(QxAvatarView* view) = 0;
};

class QxAvatarView : public vb::ui::View {
public:
    explicit QxAvatarView(QWidget* parent = nullptr);

    QImage image() const { return image_; }
    // Keeps the image cropped to the bounds; a null image changes nothing.
    void setImage(const QImage& image);
    // True: idle; false: busy (dimmed, spinner shown).
    bool activity() const { return activity_; }
    void setActivity(bool idle);
    bool isZoomFlag() const { return isZoomFlag_; }
    void setIsZoomFlag(bool zoom) { isZoomFlag_ = zoom; }
    // Not owned.
    void setDelegate(QxAvatarViewMouseDownDelegate* delegate) { delegate_ = delegate; }
    QxAvatarViewMouseDownDelegate* delegate() const { return delegate_; }
    // The spinner over the picture while busy (null while idle).
    QxHeaderSpinner* loadingView() const { return loadingView_; }
    bool isSpinning() const;

    // The centre of `image` cut to the aspect of `rect`, drawn into an image of
    // the rect's size and clipped to a rounded rectangle 1 point inside it.
    static QImage roundCorner(const QImage& image, const QRectF& rect, double radius);

    void drawRect(QPainter& painter, const QRectF& dirty) override;
    void mouseDown(vb::ui::Event& event) override;

private:
    QImage image_;
    bool activity_ = true;
    bool isZoomFlag_ = false;
    QxAvatarViewMouseDownDelegate* delegate_ = nullptr;
    QPointer<QxHeaderSpinner> loadingView_;
};
