// QxDaemon: the last-use service of the software centre.
//   QxDaemon --accept <folder> [--accept <folder>...]
// serves the programs whose executables lie in the given folders (the suite's
// bundles) until SIGTERM or SIGINT, then saves what it has seen.
#include "outside/QxDaemon/QxAppAnalysisServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption accept(QStringLiteral("accept"), QStringLiteral("A folder whose programs are served."),
                                    QStringLiteral("folder"));
    parser.addOption(accept);
    parser.addHelpOption();
    parser.process(app);

    auto server = std::make_shared<QxAppAnalysisServer>(parser.values(accept));
    QString error;
    if (!server->start(&error)) {
        std::fprintf(stderr, "QxDaemon: %s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stdout, "QxDaemon: serving %s\n", QxAppAnalysisServer::kConnectionName);
    std::fflush(stdout);

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return 1;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    const int status = app.exec();
    server->stop();
    return status;
}
