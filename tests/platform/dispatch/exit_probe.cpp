// A program whose main thread leaves while a worker keeps posting to it: the
// worker hands work to the main queue in a tight loop, one of its tasks ends
// the application's loop, and the application is destroyed and main returns
// while the posts go on. It exits 0 when nothing went wrong.
#include "platform/dispatch/dispatch.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    // The number of posts before the one that quits varies the moment of the
    // teardown from run to run.
    const int beforeQuit = argc > 1 ? std::atoi(argv[1]) : 0;
    std::atomic<bool> appGone{false};
    std::atomic<int> postsAfter{0};
    std::thread worker;
    {
        QCoreApplication app(argc, argv);
        worker = std::thread([&] {
            for (int i = 0; !appGone.load() || postsAfter.fetch_add(1) < 1000; ++i) {
                if (i == beforeQuit) vb::dispatch::asyncMain([] { QCoreApplication::exit(0); });
                vb::dispatch::asyncMain([] {});
            }
        });
        if (app.exec() != 0) return 1;
    }
    appGone = true;
    worker.join();
    // Without an application object main-queue work waits for the main thread.
    bool ran = false;
    vb::dispatch::asyncMain([&] { ran = true; });
    vb::dispatch::processEvents();
    return ran ? 0 : 2;
}
