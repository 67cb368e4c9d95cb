// A program whose main thread leaves while a worker keeps posting to it: the
// worker hands work to the main queue in a tight loop, one of its tasks ends
// the application's loop, and the application is destroyed and main returns
// while the posts go on. It exits 0 when nothing went wrong.
//
//   dispatch_exit_probe N          the worker joins after the application is gone
//   dispatch_exit_probe N leave    main returns (and the process exits) while
//                                  the worker still posts
//   dispatch_exit_probe pool destroy|end
//                                  global-queue work is running when main
//                                  leaves, the end reached by destroying the
//                                  application or by endProcess(): the short
//                                  work ends before main does ("short work
//                                  ended", then "main leaves"), a loop that
//                                  never ends is left after the deadline
#include "platform/dispatch/dispatch.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {
// Outside main's frame: a worker that outlives main must not reach its locals.
std::atomic<bool> appGone{false};
std::atomic<int> postsAfter{0};
}  // namespace

int poolEnd(int argc, char** argv, bool destroy) {
    auto* app = new QCoreApplication(argc, argv);
    vb::dispatch::asyncGlobal([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::puts("short work ended");
        std::fflush(stdout);
    });
    vb::dispatch::asyncGlobal([] {
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    if (destroy)
        delete app;
    else
        vb::dispatch::endProcess();
    std::puts("main leaves");
    std::fflush(stdout);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "pool") == 0) return poolEnd(argc, argv, std::strcmp(argv[2], "destroy") == 0);
    // The number of posts before the one that quits varies the moment of the
    // teardown from run to run.
    const int beforeQuit = argc > 1 ? std::atoi(argv[1]) : 0;
    const bool leave = argc > 2 && std::strcmp(argv[2], "leave") == 0;
    std::thread worker;
    {
        QCoreApplication app(argc, argv);
        worker = std::thread([beforeQuit, leave] {
            for (int i = 0;; ++i) {
                if (appGone.load() && postsAfter.fetch_add(1) >= 1000) {
                    if (!leave) return;
                    // Keep posting, more slowly, until the process is gone.
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
                if (i == beforeQuit) vb::dispatch::asyncMain([] { QCoreApplication::exit(0); });
                vb::dispatch::asyncMain([] {});
            }
        });
        if (app.exec() != 0) return 1;
    }
    appGone = true;
    if (leave) {
        worker.detach();
        return 0;  // static destruction and exit while the worker posts
    }
    worker.join();
    // Without an application object main-queue work waits for the main thread.
    bool ran = false;
    vb::dispatch::asyncMain([&] { ran = true; });
    vb::dispatch::processEvents();
    return ran ? 0 : 2;
}
