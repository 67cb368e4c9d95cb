// The main application: the application object, the delegate's start-up and the
// event loop.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include "VelbrinTarvonZd/QxAppWindows.h"
#include "VelbrinTarvonZd/VelbrinTarvonAppDelegate.h"
#include "outside/QxUtility/QxApplications.h"
#include "platform/bundles/bundle.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/root_check.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/system/process.h"
#include "platform/ui/font_warmup.h"
#include "platform/ui/look.h"

namespace {

// SIGTERM, SIGINT and SIGHUP quit the application through its event loop, so
// that quitting runs the delegate's termination like any other quit.
int signalPipe[2] = {-1, -1};
// A signal that comes while a call waits for its answer before the main loop
// runs ends only that wait; the main loop, once running, ends at once.
bool quitRequested = false;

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
        // exit(), not quit(): a quit asks every window to close, and a panel
        // that only hides on close (the preferences) would refuse it.
        quitRequested = true;
        app.exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

// On a system root other than the host's own, the user's home folder lies
// under it: what the libraries write into the home folder (the web engine's
// save folder, caches, the session's autostart entries) stays under the root.
void homeUnderRoot() {
    if (vb::root::hostPath(QStringLiteral("/")) == QLatin1String("/")) return;
    const QString home = vb::root::hostPath(vb::root::macHome());
    if (QFileInfo(home).isDir()) qputenv("HOME", QFile::encodeName(home));
}

// A root that is missing or no folder ends the start before anything is
// written under it, said on the terminal and, where there is a screen to show
// it on, in an alert.
constexpr int kUnusableRootStatus = 2;

int refuseRoot(const vb::Error& error) {
    const QString text = QStringLiteral(
                             "Velbrin cannot start: %1. Set VELBRIN_ROOT to the folder that holds the "
                             "Mac system, or leave it unset for \"/\".")
                             .arg(error.message);
    std::fprintf(stderr, "%s\n", qPrintable(text));
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, QStringLiteral("Velbrin"), text);
    return kUnusableRootStatus;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: the environment is changed only here.
    homeUnderRoot();
    // The scans run on many threads; without the cap each keeps a heap of its own.
    vb::process::limitAllocatorArenas();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelbrinTarvonZd"));
    quitOnSignals(app);
    if (const vb::Result<void> root = vb::root::checkRoot(); !root) return refuseRoot(root.error());

    const vb::Bundle bundle = vb::Bundle::mainBundle();
    const QString bundlePath = tarvonApplicationBundlePathFrom(bundle.hostPath());
    vb::setMainBundleIdentifier(QLatin1String(qxapp::TarvonBundleIdentifier));
    vb::UserDefaults::setStandardDomain(QLatin1String(qxapp::TarvonBundleIdentifier));
    vb::UserDefaults& defaults = vb::UserDefaults::standard();

    if (auto status =
            VelbrinTarvonAppDelegate::initializeClass(bundlePath, defaults, vb::UserDefaults::globalDefaults()))
        return *status;

    vb::logAt(vb::LogLevel::Info, "app", "started: version %s, system root %s, user %s",
              qPrintable(vb::Bundle::fromHostPath(bundlePath).shortVersion()),
              qPrintable(vb::root::hostPath(QStringLiteral("/"))), qPrintable(vb::root::loginName()));
    vb::ui::look::install();
    // The font database and the face's files load on a worker while the
    // windows are built, not in the first text the main thread draws.
    vb::ui::look::prepareFontsInBackground();
    QxAppWindows windows(defaults, vb::Bundle::fromHostPath(bundlePath).shortVersion(),
                         vb::Bundle::fromHostPath(bundlePath).isValid() ? monitorApplicationBundlePath() : QString());
    VelbrinTarvonAppDelegate delegate(bundlePath, defaults, windows);
    windows.setDelegate(&delegate);
    delegate.awakeFromNib();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationShouldTerminate(); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    if (quitRequested) QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    const int status = QApplication::exec();
    vb::logAt(vb::LogLevel::Info, "app", "quit with status %d", status);
    // Our threads' ends, while the application object and its plug-ins are whole.
    vb::dispatch::endProcess();
    return status;
}
