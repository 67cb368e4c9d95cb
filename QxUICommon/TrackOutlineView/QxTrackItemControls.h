#pragma once
// The two small controls of a navigation tree row: its borderless open/close
// toggle button and its spinning running mark.

#include "qxuicommon_export.h"

#include "platform/ui/view.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>

namespace vb::ui {
class Animation;
}

// A borderless toggle button: state 0 shows the image (or the title), state 1
// the alternate image (or the alternate title). A click flips the state, then
// runs the action.
class QXUICOMMON_EXPORT QxTrackToggleButton : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxTrackToggleButton(const QRectF& frame, QWidget* parent = nullptr);

    void setImage(const QImage& image) {
        image_ = image;
        update();
    }
    QImage image() const { return image_; }
    void setAlternateImage(const QImage& image) {
        alternateImage_ = image;
        update();
    }
    QImage alternateImage() const { return alternateImage_; }
    void setTitle(const QString& title) {
        title_ = title;
        update();
    }
    QString title() const { return title_; }
    void setAlternateTitle(const QString& title) {
        alternateTitle_ = title;
        update();
    }
    QString alternateTitle() const { return alternateTitle_; }
    void setFont(const QFont& font) {
        font_ = font;
        update();
    }
    void setTextColor(const QColor& color) {
        color_ = color;
        update();
    }
    QColor textColor() const { return color_; }

    int state() const { return state_; }
    void setState(int state) {
        state_ = state;
        update();
    }
    void setAction(std::function<void(QxTrackToggleButton*)> action) { action_ = std::move(action); }
    // A click, as the pointer would make it.
    void performClick();

    void mouseDown(vb::ui::Event& event) override;
    void mouseUp(vb::ui::Event& event) override;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QImage image_, alternateImage_;
    QString title_, alternateTitle_;
    QFont font_;
    QColor color_;
    int state_ = 0;
    std::function<void(QxTrackToggleButton*)> action_;
};

// A small spinning progress mark (spinning style): twelve spokes fading
// round, turned once a second while it spins.
class QXUICOMMON_EXPORT QxTrackRunningMark : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxTrackRunningMark(const QRectF& frame, QWidget* parent = nullptr);
    ~QxTrackRunningMark() override;

    void startAnimation();
    void stopAnimation();
    bool isSpinning() const;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    std::shared_ptr<vb::ui::Animation> spin_;
};
