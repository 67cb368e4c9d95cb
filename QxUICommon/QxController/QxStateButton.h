#pragma once
// QxStateButton: an image button with a hover image, a selected state with its
// own image and an optional pointing-hand cursor while the pointer is inside.
//
//   auto* tab = new QxStateButton({0, 0, 80, 30}, bar);
//   tab->setImage(normal);              // also becomes imageDefault()
//   tab->setImageEntered(hover);
//   tab->setImageSelected(pressed);
//   tab->setHasHandCursor(true);
//   tab->setSelected(true);
//
// Hovering and selecting only change the image shown; imageDefault() changes
// with setImage() alone. A disabled button ignores the pointer. Main thread only.

#include "QxController/QxButtonBase.h"

class QxStateButton : public QxButtonBase {
    Q_OBJECT
public:
    explicit QxStateButton(const QRectF& frame = QRectF(0, 0, 80, 24), QWidget* parent = nullptr);

    // Takes the current image as imageDefault() and the alternate image as
    // imageSelected() where those are unset.
    void awakeFromNib() override;

    // Shows the image and makes it imageDefault().
    void setImage(const QImage& image) override;
    QImage imageDefault() const { return imageDefault_; }

    // Shown while the pointer is inside; a null image means no hover change.
    QImage imageEntered() const { return imageEntered_; }
    void setImageEntered(const QImage& image) { imageEntered_ = image; }
    // Shown while selected.
    QImage imageSelected() const { return imageSelected_; }
    void setImageSelected(const QImage& image) { imageSelected_ = image; }

    bool hasHandCursor() const { return hasHandCursor_; }
    void setHasHandCursor(bool on) { hasHandCursor_ = on; }

    bool selected() const { return selected_; }
    // Nothing when unchanged; otherwise shows imageSelected() when now selected
    // and that image is set, else imageDefault().
    void setSelected(bool selected);

    // One area over the bounds: entered/exited, moved, always active.
    void updateTrackingAreas() override;
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;

private:
    QImage imageDefault_;
    QImage imageEntered_;
    QImage imageSelected_;
    bool hasHandCursor_ = false;
    bool selected_ = false;
};
