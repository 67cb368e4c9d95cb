#pragma once
// QxUpdateWndController: the window about a new version of the main
// application: its icon, the maker's page about the version (a spinner until
// it has loaded) and the button that updates: the running main application
// quits, the main application starts again with the single argument
// "toUpdate", and the monitor quits (the main application brings it up again).
//
//   update->window()->setLevel(vb::ui::StatusWindowLevel);
//   update->window()->makeKeyAndOrderFront();
//   update->openNewVersionInfo();
//
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
namespace vb::ui {
class Window;
}
namespace vb::web {
class WebPane;
}

class QxUpdateWndController : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kWidth = 460, kHeight = 320;

    QxUpdateWndController();
    ~QxUpdateWndController() override;

    vb::ui::Window* window() const { return window_; }
    QLabel* logoImageView() const { return logoImageView_; }
    vb::web::WebPane* versionInfo() const { return versionInfo_.get(); }
    QProgressBar* indicator() const { return indicator_; }
    QPushButton* updateButton() const { return updateButton_; }

    void awakeFromNib();
    void openNewVersionInfo();
    void relaunchApp();
    void webViewDidFinishLoad();

    // Replaceable for tests: closing the connection to the main application,
    // and starting the main application (its pid, -1 when it did not start).
    std::function<void()> closeConnection;
    std::function<long long(const QString& bundlePath, const QStringList& arguments)> launch;

private:
    QPointer<vb::ui::Window> window_;
    QLabel* logoImageView_ = nullptr;
    QWidget* pageArea_ = nullptr;
    std::unique_ptr<vb::web::WebPane> versionInfo_;
    QProgressBar* indicator_ = nullptr;
    QPushButton* updateButton_ = nullptr;
};
