#pragma once
// The account's name with the button's picture after it, both ending flush
// with the right edge; nothing at all is drawn while there is no name.
//
//   auto* name = new QxUserSystemButton(parent);
//   name->setImage(arrow);
//   name->setNameValue(QStringLiteral("ann"));
//   name->setAction([] { ... });     // on a click

#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>

#include "platform/ui/view.h"

class QxUserSystemButton : public vb::ui::View {
public:
    explicit QxUserSystemButton(QWidget* parent = nullptr);

    QString nameValue() const { return nameValue_; }
    void setNameValue(const QString& name);
    QImage image() const { return image_; }
    void setImage(const QImage& image);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

    // Where the name and the picture go in `bounds` (top-down): the name
    // right-aligned before the picture, the picture 5 points after it.
    struct Layout {
        QRectF name;
        QRectF image;
    };
    static Layout layout(const QRectF& bounds, QSizeF nameSize, QSizeF imageSize);

    void drawRect(QPainter& painter, const QRectF& dirty) override;
    void mouseDown(vb::ui::Event& event) override;

private:
    QString nameValue_;
    QImage image_;
    std::function<void()> action_;
};
