#pragma once
// QxInfoWndController: one notice of the maker in a small window at the
// top-right corner: a title and either a web page or a text with a link. It
// fades in, closes itself after a minute (never while the pointer is on it, a
// minute after the pointer leaves) and is closed for good 2 s after its
// fade-out starts.
//
//   auto notice = std::make_unique<QxInfoWndController>(item);
//   notice->showNotifyWnd();
//
// The web page loads only an address the notice loop accepts; a link that
// asks for a new window opens in the browser when it is http or https, else
// nothing happens. Main thread only.

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxBaseWindow.h"

#include "QxMonitor/QxMonitor/ThreadLoop/QxThreadLoop.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
namespace vb {
class Timer;
}
namespace vb::web {
class WebPane;
}

class QxInfoWndController : public QObject, public QxBaseWindowDelegate {
    Q_OBJECT
public:
    static constexpr qreal kWidth = 320, kHeight = 180;
    static constexpr double kCloseSeconds = 60.0;
    static constexpr double kFadeSeconds = 0.4;

    // acceptsAddress: whether the web page's address may load; null: the
    // shared notice loop's rule.
    explicit QxInfoWndController(const QxInfoNotifyItem& item,
                                 std::function<bool(const QUrl&)> acceptsAddress = nullptr);
    ~QxInfoWndController() override;

    QxBaseWindow* window() const { return window_; }
    QLabel* headText() const { return headText_; }
    QLabel* contentText() const { return contentText_; }
    QWidget* conentView() const { return conentView_; }
    QWidget* textView() const { return textView_; }
    vb::web::WebPane* webView() const { return webView_.get(); }
    const QxInfoNotifyItem& notiyItem() const { return item_; }
    bool hasCloseTimer() const;
    // Closed for good (after the fade-out).
    bool isClosed() const { return closed_; }

    void showNotifyWnd();
    void close();
    void closeWindow() { close(); }
    void openLinkURL();

    void wndMouseEntered(const vb::ui::Event& event) override;
    void wndMouseExited(const vb::ui::Event& event) override;

private:
    void newWindowRequested(const QUrl& url);

    QxInfoNotifyItem item_;
    std::function<bool(const QUrl&)> acceptsAddress_;
    QPointer<QxBaseWindow> window_;
    QLabel *headText_ = nullptr, *contentText_ = nullptr;
    QWidget *conentView_ = nullptr, *textView_ = nullptr;
    QWidget* panel_ = nullptr;
    QPushButton *linkButton_ = nullptr, *closeButton_ = nullptr;
    std::unique_ptr<vb::web::WebPane> webView_;
    std::shared_ptr<vb::Timer> closeTimer_;
    std::shared_ptr<vb::Timer> finalClose_;
    std::shared_ptr<vb::ui::Animation> fade_;
    bool closing_ = false;
    bool closed_ = false;
};
