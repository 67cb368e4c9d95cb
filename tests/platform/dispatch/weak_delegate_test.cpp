#include <gtest/gtest.h>

#include <QObject>

#include <memory>

#include "platform/dispatch/weak_delegate.h"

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
