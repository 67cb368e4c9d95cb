#pragma once
// The login button and the waiting caption, both followed by dots that count
// up while progress is on ("", ".", "..", "..." every 0.3 s of the current
// clock).
//
//   auto* login = new QxUserSystemLoginButton(parent);
//   login->setTitle("Sign in");
//   login->setHaveProgress(true);    // "Sign in." "Sign in.." ...

#include <QImage>
#include <QString>
#include <functional>
#include <memory>

#include "platform/ui/view.h"

namespace vb {
class Timer;
}

// The dots: one repeating timer while on; switching on again restarts it.
class QxProgressDots {
public:
    explicit QxProgressDots(std::function<void()> changed);
    ~QxProgressDots();
    QxProgressDots(const QxProgressDots&) = delete;
    QxProgressDots& operator=(const QxProgressDots&) = delete;

    bool isOn() const { return timer_ != nullptr; }
    void setOn(bool on);
    QString text() const { return text_; }

private:
    void tick();

    std::function<void()> changed_;
    std::shared_ptr<vb::Timer> timer_;
    int step_ = 0;
    QString text_;
};

class QxUserSystemLoginButton : public vb::ui::View {
public:
    explicit QxUserSystemLoginButton(QWidget* parent = nullptr);

    QString title() const { return title_; }
    void setTitle(const QString& title);
    void setImage(const QImage& image);
    bool haveProgress() const { return dots_.isOn(); }
    void setHaveProgress(bool on) { dots_.setOn(on); }
    // The text drawn after the title while progress is on.
    QString timeTitle() const { return dots_.text(); }
    // Runs on a click.
    void setAction(std::function<void()> action) { action_ = std::move(action); }

    void drawRect(QPainter& painter, const QRectF& dirty) override;
    void mouseDown(vb::ui::Event& event) override;

private:
    QString title_;
    QImage image_;
    std::function<void()> action_;
    QxProgressDots dots_;
};

// A caption with the dots after it.
class QxWaitingCell : public vb::ui::View {
public:
    explicit QxWaitingCell(QWidget* parent = nullptr);

    QString stringValue() const { return caption_; }
    void setStringValue(const QString& caption);
    bool haveProgress() const { return dots_.isOn(); }
    void setHaveProgress(bool on) { dots_.setOn(on); }
    QString progressValue() const { return dots_.text(); }

    void drawRect(QPainter& painter, const QRectF& dirty) override;

private:
    QString caption_;
    QxProgressDots dots_;
};
