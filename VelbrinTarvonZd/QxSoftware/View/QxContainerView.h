#pragma once
// QxContainerView: a category tile of the software home page: the category's
// icon with two clickable counts, "discounted" and "free". The icon and the
// discount caption report type 0 to the delegate, the free caption type 1;
// the pointer turns into a hand over them and the caption under it takes the
// highlight colour.
//
//   auto* tile = new QxContainerView(QRectF(0, 0, 170, 50), home);
//   tile->setIconImg(categoryIcon);
//   tile->setDiscountCount(12);
//   tile->setFreeCount(3);
//   tile->setDelegate(home);
//
// QxStaticTextField: a plain label (clear, no border, not editable or
// selectable).

#include <QColor>
#include <QImage>

#include "platform/ui/cells.h"
#include "platform/ui/view.h"

class QxContainerView;

class QxContainerViewDelegate {
public:
    virtual ~QxContainerViewDelegate() = default;
    // type 0: discounted, 1: free.
    virtual void clicked(QxContainerView* tile, qint64 type) = 0;
};

class QxStaticTextField : public vb::cells::CellView {
    Q_OBJECT
public:
    explicit QxStaticTextField(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
    QString stringValue() const;
    void setStringValue(const QString& text);
    QColor textColor() const;
    void setTextColor(const QColor& color);
};

// An image drawn over the whole view.
class QxTileImageView : public vb::ui::View {
    Q_OBJECT
public:
    using View::View;
    QImage image() const { return image_; }
    void setImage(const QImage& image);

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QImage image_;
};

class QxContainerView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxContainerView(const QRectF& frame = QRectF(0, 0, 170, 50), QWidget* parent = nullptr);

    QImage iconImg() const { return iconImg_; }
    // Shows the image and sizes the icon view to it (the origin stays).
    void setIconImg(const QImage& image);
    int discountCount() const { return discountCount_; }
    void setDiscountCount(int count);
    int freeCount() const { return freeCount_; }
    void setFreeCount(int count);
    QxContainerViewDelegate* delegate() const { return delegate_; }
    void setDelegate(QxContainerViewDelegate* delegate) { delegate_ = delegate; }
    QColor textColor() const { return textColor_; }
    QColor textHLColor() const { return textHLColor_; }

    QxTileImageView* iconImgView() const { return iconImgView_; }
    QxStaticTextField* discountCountField() const { return discountCountField_; }
    QxStaticTextField* freeCountField() const { return freeCountField_; }
    QxStaticTextField* discountField() const { return discountField_; }
    QxStaticTextField* freeField() const { return freeField_; }
    // The cursor the tile shows now.
    Qt::CursorShape cursorShape() const { return cursor().shape(); }

    void updateTrackingAreas() override;
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseMoved(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;
    void mouseDown(vb::ui::Event& event) override;

private:
    QPointF pointOf(const vb::ui::Event& event) const;
    bool inside(QPointF point, const vb::ui::View* part) const;
    void normalCaptions();

    QxTileImageView* iconImgView_;
    QxStaticTextField *discountCountField_, *freeCountField_, *discountField_, *freeField_;
    QColor textColor_ = Qt::black;
    QColor textHLColor_ = QColor(55, 175, 250);
    QImage iconImg_;
    int discountCount_ = 0, freeCount_ = 0;
    QxContainerViewDelegate* delegate_ = nullptr;
};
