// A program that asks for requests and ends at once, as a test program or a
// short-lived tool may: nothing of the requests may go on while the process's
// statics are destroyed, and a request asked for after the end fails at once.
// It exits 0 when nothing went wrong.
//
//   http_exit_probe N destroy|end   N https requests to a closed local port,
//                                   then the application is destroyed or
//                                   endProcess() is called before main returns
#include "platform/dispatch/dispatch.h"
#include "platform/http/http_client.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    auto* app = new QCoreApplication(argc, argv);
    const int count = std::atoi(argv[1]);
    for (int i = 0; i < count; ++i)
        vb::http::Client::shared().start(vb::http::Request::get(QUrl(QStringLiteral("https://127.0.0.1:9/%1").arg(i))),
                                         [](const vb::Result<vb::http::Response>&) {});
    if (std::strcmp(argv[2], "destroy") == 0)
        delete app;
    else
        vb::dispatch::endProcess();
    const auto late = vb::http::Client::shared().fetch(vb::http::Request::get(QUrl("https://127.0.0.1:9/late")));
    return !late && late.error().code == vb::http::Cancelled ? 0 : 3;
}
