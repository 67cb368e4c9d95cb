#include <gtest/gtest.h>

#include <QObject>

#include <memory>

#include "platform/dispatch/weak_delegate.h"
#include "tests/support/qt_app.h"

namespace {

struct Listener {
    virtual ~Listener() = default;
    virtual void heard() = 0;
};

// A page: a QObject that is also the delegate.
struct Page : QObject, Listener {
    void heard() override {}
};

// A plain recorder, no QObject.
struct Recorder : Listener {
    void heard() override {}
};

}  // namespace

TEST(WeakDelegate, ForgetsAPageOnceItIsDeletedAndKeepsAPlainDelegate) {
    auto page = std::make_unique<Page>();
    vb::WeakDelegate<Listener> toPage = page.get();
    EXPECT_EQ(toPage.get(), static_cast<Listener*>(page.get()));
    page.reset();
    EXPECT_EQ(toPage.get(), nullptr);
    EXPECT_FALSE(toPage);

    Recorder recorder;
    vb::WeakDelegate<Listener> toRecorder = &recorder;
    EXPECT_EQ(toRecorder.get(), &recorder);
    toRecorder = nullptr;
    EXPECT_EQ(toRecorder.get(), nullptr);

    // A new page after a deleted one is called again.
    Page second;
    toPage = &second;
    EXPECT_EQ(toPage.get(), static_cast<Listener*>(&second));
}

TEST(WeakDelegate, AHandOffFromAWorkerReachesALivePageOnMainAndSkipsAClosedOne) {
    vb::test::ensureApp();
    struct Counting : QObject, Listener {
        void heard() override {
            EXPECT_TRUE(vb::dispatch::isMainThread());
            ++calls;
        }
        int calls = 0;
    };
    static int closedCalls = 0;
    struct Closing : QObject, Listener {
        void heard() override { ++closedCalls; }
    };
    Counting open;
    auto closing = std::make_unique<Closing>();
    // Each handle is made on main and carried into the worker, as engines do.
    const vb::WeakDelegate<Listener> toOpen = &open;
    const vb::WeakDelegate<Listener> toClosing = closing.get();
    auto worker = vb::dispatch::startThread("hand-off", [toOpen, toClosing] {
        toOpen.callOnMain([](Listener& l) { l.heard(); });
        toClosing.callOnMain([](Listener& l) { l.heard(); });
    });
    ASSERT_TRUE(worker.joinFor(std::chrono::seconds(10)));
    // Both calls are queued; the page closes before the main queue turns.
    closing.reset();
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return open.calls == 1; }, std::chrono::seconds(10)))
        << "the live page was never called";
    vb::dispatch::processEvents();
    EXPECT_EQ(closedCalls, 0);
}
