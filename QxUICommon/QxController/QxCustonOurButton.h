#pragma once
// QxCustonOurButton: a plain image button that shows its alternate image while
// the pointer is over it.
//
//   auto* close = new QxCustonOurButton({4, 4, 16, 16}, bubble);
//   close->setImage(cross);
//   close->setAlternateImage(crossLit);
//   close->awakeFromNib();              // keeps both for the hover swap

#include "qxuicommon_export.h"

#include "QxController/QxButtonBase.h"

class QXUICOMMON_EXPORT QxCustonOurButton : public QxButtonBase {
    Q_OBJECT
public:
    explicit QxCustonOurButton(const QRectF& frame = QRectF(0, 0, 80, 24), QWidget* parent = nullptr);

    // Keeps the current image as imageExited() and the alternate image as
    // imageEntered().
    void awakeFromNib() override;

    QImage imageEntered() const { return imageEntered_; }
    void setImageEntered(const QImage& image) { imageEntered_ = image; }
    QImage imageExited() const { return imageExited_; }
    void setImageExited(const QImage& image) { imageExited_ = image; }

    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;

protected:
    // Adds a tracking rectangle over the bounds (not assumed inside).
    void viewDidMoveToWindow() override;

private:
    QImage imageEntered_;
    QImage imageExited_;
    vb::ui::TrackingArea* trackingRect_ = nullptr;
};
