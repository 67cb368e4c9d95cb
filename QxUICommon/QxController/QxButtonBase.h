#pragma once
// QxButtonBase: the plain push button the image buttons of the controls build
// on: an image (and an alternate image), an optional title, enabled or not, a
// tag, and an action sent when a press is released inside the button.
//
//   auto* ok = new QxButtonBase({10, 10, 60, 24}, panel);
//   ok->setImage(okImage);
//   ok->setAction([this](QxButtonBase*) { confirm(); });
//
// The image is drawn centred, shrunk to fit when it is larger than the button;
// the title is drawn centred over it. While pressed, a push-in button shows
// its image darkened and a momentary-change button its alternate image. A
// disabled button draws at half opacity and takes no presses.
//
// A button built in code that wants the set-up its class does after loading
// from an interface file calls awakeFromNib() once its images are set.

#include "platform/ui/view.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <functional>

class QxButtonBase : public vb::ui::View {
    Q_OBJECT
public:
    enum ButtonType { MomentaryPushInButton, MomentaryChangeButton };

    explicit QxButtonBase(const QRectF& frame = QRectF(0, 0, 80, 24), QWidget* parent = nullptr);

    // The image shown. Subclasses may take the call further; showing an image
    // without that goes through QxButtonBase::setImage().
    virtual void setImage(const QImage& image);
    QImage image() const { return image_; }
    void setAlternateImage(const QImage& image);
    QImage alternateImage() const { return alternateImage_; }

    void setTitle(const QString& title);
    QString title() const { return title_; }
    void setTitleColor(const QColor& color);
    QColor titleColor() const { return titleColor_; }
    void setTitleFont(const QFont& font);
    QFont titleFont() const { return titleFont_; }

    void setButtonType(ButtonType type) { type_ = type; }
    ButtonType buttonType() const { return type_; }
    void setTag(int tag) { tag_ = tag; }
    int tag() const { return tag_; }
    bool isHighlighted() const { return highlighted_; }

    void setAction(std::function<void(QxButtonBase* sender)> action) { action_ = std::move(action); }
    // Sends the action as a click would (nothing while disabled).
    void performClick();

    // Set-up after loading from an interface file; nothing here.
    virtual void awakeFromNib() {}

    void mouseDown(vb::ui::Event& event) override;
    void mouseDragged(vb::ui::Event& event) override;
    void mouseUp(vb::ui::Event& event) override;

signals:
    // After the action, for Qt receivers.
    void clicked(QxButtonBase* sender);

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    void changeEvent(QEvent* event) override;

private:
    bool inside(const vb::ui::Event& event) const;
    void setHighlighted(bool highlighted);

    QImage image_;
    QImage alternateImage_;
    QString title_;
    QColor titleColor_ = Qt::black;
    QFont titleFont_;
    ButtonType type_ = MomentaryPushInButton;
    int tag_ = 0;
    bool highlighted_ = false;
    bool tracking_ = false;
    std::function<void(QxButtonBase*)> action_;
};
