// The menu-bar monitor: starts the monitor services (settings, the server the
// main application talks to), the warnings with the removed-application
// watcher, and the reading loops with the compact monitor as their first
// receiver; then runs until it is told to quit (SIGTERM, SIGINT or SIGHUP). At its end it tells the main application's
// window, stops serving and, when the main application asked to quit together, ends it.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "QxMonitor/QxMonitor/FileMon/QxFileMonComm.h"
#include "QxMonitor/QxMonitor/FireWall/QxFWNetServer.h"
#include "QxMonitor/QxMonitor/NetServer/QxNetServer.h"
#include "QxMonitor/QxMonitor/QxMonitorManager.h"
#include "QxMonitor/QxMonitor/StatMonitor/QxMinMonitor.h"
#include "QxMonitor/QxMonitor/StatMonitor/QxStatMonitor.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorWindowKit.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Notification/QxMonitorWarning.h"
#include "outside/QxUtility/QxApplications.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/web/web_engine_pane.h"
#include "platform/workspace/workspace.h"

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

void terminate() {
    auto server = QxNetServer::sharedNetServer();
    if (!server) return;
    const bool quitTogether = server->needQuitVelbrin();
    server->closeConnection();
    // The firewall listener stops and the kernel host it started ends; so
    // does the host the file monitor started, once its device is closed.
    QxFWNetServer::shareServer()->stopFWListenAndHost();
    if (QxFileMonComm& fileMonitor = QxFileMonComm::sharedManager(); fileMonitor.startedHostPid() > 0) {
        fileMonitor.releaseHandle();
        fileMonitor.stopKernelHost();
    }
    if (!quitTogether) return;
    if (auto tarvon = tarvonRunningApplication()) vb::workspace::terminate(tarvon->pid);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // before the application: the web panes need it
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelbrinMonitor"));
    QApplication::setQuitOnLastWindowClosed(false);
    vb::UserDefaults::setStandardDomain(QString::fromLatin1(qxapp::MonitorBundleIdentifier));
    installQuitSignals(app);
    // The notice and update windows show their pages on the browser engine.
    qxmonitor::setWebPaneFactory([](QWidget* parent) { return vb::web::createWebPane(parent); });

    QxMonitorManager::initializeWithVersion(0);
    if (!QxNetServer::sharedNetServer()) {
        vb::logAt(vb::LogLevel::Error, "monitor", "the monitor's server could not start; is another monitor running?");
        return 1;
    }
    QxMonitorManager::sharedManager();

    QxMonitorWarning warning;
    warning.startRunLoop();

    QxStatMonitor* sampler = QxStatMonitor::shareMonitor();
    sampler->addMonitorDelegate(QxMinMonitor::shareMonitor());
    sampler->startRunMonitor();

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, terminate);
    return app.exec();
}
