// The menu-bar monitor: the application delegate brings up the monitor
// services and the windows in the application framework's order, then the
// program runs until it is told to quit (its menu, SIGTERM, SIGINT or SIGHUP),
// when the delegate's quit steps run.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "QxMonitor/QxMonitor/NetServer/QxNetServer.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorWindowKit.h"
#include "VelbrinMonitorZd/VelbrinMonitor/QxAppDelegate.h"
#include "outside/QxUtility/QxApplications.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"
#include "platform/ui/look.h"
#include "platform/web/web_engine_pane.h"

namespace {

int quitPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(quitPipe[1], &byte, 1);
}

void installQuitSignals(QApplication& app) {
    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        while (::read(quitPipe[0], &byte, 1) > 0) {}
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // before the application: the web panes need it
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelbrinMonitor"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The face, type sizes and palette the windows are drawn for, as in the
    // main application: without them the desktop's wider face clips texts.
    vb::ui::look::install();
    vb::UserDefaults::setStandardDomain(QString::fromLatin1(qxapp::MonitorBundleIdentifier));
    installQuitSignals(app);
    // The notice and update windows show their pages on the browser engine.
    qxmonitor::setWebPaneFactory([](QWidget* parent) { return vb::web::createWebPane(parent); });

    QxAppDelegate::initialize();
    if (!QxNetServer::sharedNetServer()) {
        vb::logAt(vb::LogLevel::Error, "monitor", "the monitor's server could not start; is another monitor running?");
        return 1;
    }
    int result;
    {
        QxAppDelegate delegate;
        delegate.awakeFromNib();
        QTimer::singleShot(0, &app, [&delegate] { delegate.applicationDidFinishLaunching(); });
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                         [&delegate] { delegate.applicationShouldTerminate(); });
        result = app.exec();
        delegate.applicationShouldTerminate();
    }
    // Our threads' ends, while the application object and its plug-ins are whole.
    vb::dispatch::endProcess();
    return result;
}
