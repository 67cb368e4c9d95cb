#pragma once
// QxUnInstallWndController: the window that removes the product, run as the
// application's modal window. Uninstall sends the uninstall report, shows 40
// progress steps, opens the maker's farewell page and removes the product
// (QxCoreFunction::unInstallVelbrin, which also ends the main application and
// the monitor). Closing the window (its button or the title bar) ends the
// modal run.
//
//   QxUnInstallWndController uninstall;
//   uninstall.awakeFromNib();
//   vb::ui::runModalForWindow(uninstall.window());
//
// The steps run on a thread of their own; the indicator and the end are
// handled on the main thread.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QProgressBar;
class QPushButton;
class QxBackgroundView;
namespace vb::ui {
class Window;
}

class QxUnInstallWndController : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kWidth = 420, kHeight = 260;
    static constexpr int kSteps = 40;

    QxUnInstallWndController();
    ~QxUnInstallWndController() override;

    vb::ui::Window* window() const { return window_; }
    QxBackgroundView* homeBackgroundView() const { return homeBackgroundView_; }
    QProgressBar* progressIndicator() const { return progressIndicator_; }
    QPushButton* unInstallButton() const { return unInstallButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    // The indicator's value, 0..1.
    double progressValue() const;
    // Every value the indicator showed since uninstall started (tests).
    const QList<double>& shownValues() const { return shown_; }
    bool isRunning() const { return running_; }
    bool hasEnded() const { return ended_; }

    void awakeFromNib();
    void closeWindow();
    void windowWillClose();
    void unInstallSoft();
    void progressEnd();

    // Replaceable for tests: the uninstall report, the removal, and the
    // pause between steps (real time, on the steps' thread).
    std::function<void()> postUnInstallInfo;
    std::function<void()> unInstallVelbrin;
    std::function<void()> stepPause;

private:
    // The steps' thread: the report, then the steps, each value and the end
    // handed to the main thread while this controller lives.
    void setProgressValue(const std::shared_ptr<bool>& alive, const std::function<void()>& report,
                          const std::function<void()>& pause);
    void showValue(double value);

    QPointer<vb::ui::Window> window_;
    QxBackgroundView* homeBackgroundView_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    QPushButton *unInstallButton_ = nullptr, *closeButton_ = nullptr;
    QList<double> shown_;
    bool running_ = false;
    bool ended_ = false;
    bool stopped_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
