// The main application: the application object, the delegate's start-up and the
// event loop.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "VelbrinTarvonZd/QxHome/FeedBack/QxFeedBackWndController.h"
#include "VelbrinTarvonZd/QxHome/Preference/QxPreferenceWndController.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "VelbrinTarvonZd/VelbrinTarvonAppDelegate.h"
#include "outside/QxUtility/QxApplications.h"
#include "platform/bundles/bundle.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/launchservices/login_items.h"
#include "platform/log/log.h"
#include "platform/system/process.h"
#include "platform/ui/look.h"
#include "platform/ui/window.h"

namespace {

// The windows the delegate opens: the main window; the preferences panel and
// the welcome window are not there yet.
class ShellWindows : public VelbrinTarvonWindows {
public:
    ShellWindows(vb::UserDefaults& defaults, QString version) : defaults_(defaults), version_(std::move(version)) {}

    void createMainController() override {
        main_ = std::make_unique<QxMainWndController>(defaults_, version_);
        main_->awakeFromNib();
    }
    void showMainWindow() override {
        if (main_) main_->showWindow();
    }
    void openWeatherAction(bool) override {}
    void initPreferenceView() override {}
    void showPreferences() override {}
    void startFeedBack() override {}
    void activateIgnoringOtherApps() override {
        if (main_ && main_->mainWindow()) main_->mainWindow()->activateWindow();
    }

private:
    vb::UserDefaults& defaults_;
    QString version_;
    std::unique_ptr<QxMainWndController> main_;
};

// The preferences panel and the welcome window, made on first use and kept for
// the life of the application. The monitor is the one login item mirrored into
// the Linux session's autostart.
class AppWindows : public ShellWindows {
public:
    AppWindows(vb::UserDefaults& defaults, QString version, QString monitorBundle)
        : ShellWindows(defaults, std::move(version)), defaults_(defaults), monitorBundle_(std::move(monitorBundle)) {
        if (!monitorBundle_.isEmpty())
            vb::loginitems::setMirroredProgram({monitorBundle_,
                                                vb::Bundle::fromHostPath(monitorBundle_).executablePath(),
                                                QStringLiteral("VelbrinMonitor")});
    }

    void initPreferenceView() override { preferences_.window().initPreferenceView(); }
    void showPreferences() override { preferences_.showWindow(); }
    void startFeedBack() override {
        // Modal to the application but not blocking the start-up, which goes on to
        // store the version and show the main window behind it.
        if (!welcome_) welcome_ = std::make_unique<QxFeedBackWndController>(&defaults_);
        welcome_->checkShowButton();
        welcome_->setWindowModality(Qt::ApplicationModal);
        welcome_->show();
    }

private:
    vb::UserDefaults& defaults_;
    QString monitorBundle_;
    QxPreferenceWndController preferences_{monitorBundle_, &defaults_};
    std::unique_ptr<QxFeedBackWndController> welcome_;
};

// SIGTERM, SIGINT and SIGHUP quit the application through its event loop, so
// that quitting runs the delegate's termination like any other quit.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

void quitOnSignals(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // The scans run on many threads; without the cap each keeps a heap of its own.
    vb::process::limitAllocatorArenas();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelbrinTarvonZd"));
    quitOnSignals(app);

    const vb::Bundle bundle = vb::Bundle::mainBundle();
    const QString bundlePath = tarvonApplicationBundlePathFrom(bundle.hostPath());
    vb::setMainBundleIdentifier(QLatin1String(qxapp::TarvonBundleIdentifier));
    vb::UserDefaults::setStandardDomain(QLatin1String(qxapp::TarvonBundleIdentifier));
    vb::UserDefaults& defaults = vb::UserDefaults::standard();

    if (auto status =
            VelbrinTarvonAppDelegate::initializeClass(bundlePath, defaults, vb::UserDefaults::globalDefaults()))
        return *status;

    vb::ui::look::install();
    AppWindows windows(defaults, vb::Bundle::fromHostPath(bundlePath).shortVersion(),
                       vb::Bundle::fromHostPath(bundlePath).isValid() ? monitorApplicationBundlePath() : QString());
    VelbrinTarvonAppDelegate delegate(bundlePath, defaults, windows);
    delegate.awakeFromNib();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationShouldTerminate(); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int status = QApplication::exec();
    vb::logAt(vb::LogLevel::Info, "app", "quit with status %d", status);
    return status;
}
