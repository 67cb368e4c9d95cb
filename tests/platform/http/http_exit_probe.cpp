// A program that asks for requests and ends at once, as a test program or a
// short-lived tool may: nothing of the requests may go on while the process's
// statics are destroyed, and a request asked for after the end fails at once.
// Nothing of the requests may be logged after the end either (the logger's
// statics go at exit). It exits 0 when nothing went wrong.
//
//   http_exit_probe N destroy|end   N https requests to a closed local port,
//                                   then the application is destroyed or
//                                   endProcess() is called before main returns
#include "platform/dispatch/dispatch.h"
#include "platform/http/http_client.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

std::atomic<bool> ended{false};
std::atomic<bool> loggedAfterTheEnd{false};

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (ended) loggedAfterTheEnd = true;
    std::fprintf(stderr, "%s%s\n", ended ? "after the end: " : "", qPrintable(message));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    qInstallMessageHandler(recordMessage);
    auto* app = new QCoreApplication(argc, argv);
    const int count = std::atoi(argv[1]);
    for (int i = 0; i < count; ++i)
        vb::http::Client::shared().start(vb::http::Request::get(QUrl(QStringLiteral("https://127.0.0.1:9/%1").arg(i))),
                                         [](const vb::Result<vb::http::Response>&) {});
    if (std::strcmp(argv[2], "destroy") == 0)
        delete app;
    else
        vb::dispatch::endProcess();
    ended = true;
    const auto late = vb::http::Client::shared().fetch(vb::http::Request::get(QUrl("https://127.0.0.1:9/late")));
    if (late || late.error().code != vb::http::Cancelled) return 3;
    // Whatever the network thread still had queued would be taken by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return loggedAfterTheEnd ? 4 : 0;
}
