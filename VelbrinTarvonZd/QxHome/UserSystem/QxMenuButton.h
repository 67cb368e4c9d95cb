#pragma once
// The avatar chooser's background and buttons: a white rounded panel
// (QxBgView), an avatar button framed while the pointer is over it
// (QxChoosedButton), and the "other" button (QxMenuButton), which in its
// selected mode fills itself with a colour that lights up under the pointer.
//
//   auto* other = new QxMenuButton({10, 10, 216, 28}, chooser);
//   other->setTitle("Other picture...");
//   other->setIsSelected(true);

#include <QColor>
#include <QImage>

#include "platform/ui/cells.h"

class QxBgView : public vb::ui::View {
public:
    using vb::ui::View::View;

protected:
    void drawRect(QPainter& painter, const QRectF& dirty) override;
};

class QxChoosedButton : public vb::cells::Button {
    Q_OBJECT
public:
    explicit QxChoosedButton(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
    bool isHovered() const { return hovered_; }

    void updateTrackingAreas() override;
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;

protected:
    void drawRect(QPainter& painter, const QRectF& dirty) override;

private:
    bool hovered_ = false;
};

class QxMenuButton : public vb::cells::Button {
    Q_OBJECT
public:
    explicit QxMenuButton(const QRectF& frame = QRectF(), QWidget* parent = nullptr);

    QImage unclickedImage() const { return unclickedImage_; }
    void setUnclickedImage(const QImage& image) { unclickedImage_ = image; }
    bool isClicked() const { return isClicked_; }
    void setIsClicked(bool clicked) { isClicked_ = clicked; }
    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool selected);
    bool isHovered() const { return hovered_; }
    QColor selectedColor() const { return selectedColor_; }

    void updateTrackingAreas() override;
    void resetCursorRects() override;
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;

protected:
    void drawRect(QPainter& painter, const QRectF& dirty) override;

private:
    QImage unclickedImage_;
    bool isClicked_ = true;
    bool isSelected_ = false;
    bool hovered_ = false;
    QColor enteredColor_;
    QColor exitedColor_ = Qt::transparent;
    QColor selectedColor_ = Qt::transparent;
};
