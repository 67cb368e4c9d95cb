// The removed-application watcher: which file events count (scripted events
// on a fixture root of the user "bob"), the pause, and the whole path from a
// real move into the Trash (inotify) to the notification on the main thread.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <mutex>
#include <thread>

#include <cstdio>

#include "QxMonitor/QxMonitor/AppLeft/QxAppLeftMonitor.h"
#include "QxMonitor/QxMonitor/AppLeft/QxFileEvents.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/host_names.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"

namespace {

// Events the test scripts; each call hands out what was queued since.
class ScriptedEvents : public QxFileEventSource {
public:
    void add(int type, const QString& path) {
        // The watcher may collect events on a thread of its own, so adding and collecting share
        // one lock.
        std::lock_guard lock(mutex_);
        queued_.append({type, path});
    }
    QList<QxFileEvent> fileEventInfo() override {
        std::lock_guard lock(mutex_);
        // Leaves an empty list behind under the same lock, so no event is handed out twice or lost
        // between reading and clearing.
        return std::exchange(queued_, {});
    }

private:
    std::mutex mutex_;
    QList<QxFileEvent> queued_;
};

// Every "AppLeftNotification" on the default centre.
class Announcements {
public:
    Announcements()
        : token_(vb::NotificationCenter::defaultCenter().observe(
              "AppLeftNotification", nullptr,
              [this](const vb::Notification& n) { lists.append(n.userInfo.value("object").toStringList()); })) {}
    // Declared before token_, so the list exists before the observer can write to it and outlives
    // the observer on destruction.
    QList<QStringList> lists;

private:
    vb::ObserverToken token_;
};

// An empty identifier makes a bundle without one.
vb::test::AppBundleSpec app(const QString& identifier) {
    vb::test::AppBundleSpec spec;
    spec.identifier = identifier;
    return spec;
}

class AppLeftTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vb::test::ensureApp(); }
    void SetUp() override {
        auto source = std::make_unique<ScriptedEvents>();
        // The watcher takes ownership in the next line. This pointer stays usable for as long as
        // the watcher lives.
        events = source.get();
        // The watcher's thread is not started here; the tests call runPass themselves, which makes
        // each pass predictable.
        watcher = std::make_unique<QxAppLeftMonitor>(std::move(source));
    }
    // Announcements still queued for the main thread go before the next test.
    void TearDown() override { vb::dispatch::processEvents(); }

    vb::test::FixtureRoot root{"bob"};
    ScriptedEvents* events = nullptr;
    std::unique_ptr<QxAppLeftMonitor> watcher;
    Announcements announced;
};

// Each rejected bundle differs from the accepted one in a single respect where possible, so its
// case shows which condition turned it away.
TEST_F(AppLeftTest, OnlyForeignApplicationsMovedIntoTheUsersOwnTrashCount) {
    struct Case {
        const char* name;
        int type;
        QString path;
        bool counts;
    };
    root.appBundle("/Users/bob/.Trash/Editor.app", app("org.example.editor"));
    root.appBundle("/Users/jimbob/.Trash/Editor.app", app("org.example.editor"));
    root.appBundle("/Users/bob/.TrashX/Editor.app", app("org.example.editor"));
    root.appBundle("/Users/bob/.Trash/Tarvon.app", app("com.velbrin.tarvon"));
    // The product's own identifiers have to be recognised whatever their case.
    root.appBundle("/Users/bob/.Trash/Shouting.app", app("COM.Velbrin.Shouting"));
    root.appBundle("/Users/bob/.Trash/Nameless.app", app(""));
    const QString noExecutable = root.appBundle("/Users/bob/.Trash/Hollow.app", app("org.example.hollow"));
    // The bundle is complete up to here; removing its executable leaves that as the only reason to
    // reject it.
    QFile::remove(noExecutable + "/Contents/MacOS/Hollow");
    root.folder("/Users/bob/.Trash/Photos");
    root.file("/Users/bob/.Trash/notes.txt", QByteArray("x"));

    // Type 3 stands for a move into the folder, type 1 for a creation. The path with ".." leads to
    // a bundle that really exists in .TrashX, so it has to be rejected for where it leads and not
    // for being absent.
    const std::vector<Case> cases = {
        {"a foreign application moved in", 3, "/Users/bob/.Trash/Editor.app", true},
        {"the same, created rather than moved", 1, "/Users/bob/.Trash/Editor.app", false},
        {"another user's Trash whose name ends in bob's", 3, "/Users/jimbob/.Trash/Editor.app", false},
        {"a folder whose name begins like the Trash", 3, "/Users/bob/.TrashX/Editor.app", false},
        {"a path that climbs out of the Trash", 3, "/Users/bob/.Trash/../.TrashX/Editor.app", false},
        {"the Trash itself", 3, "/Users/bob/.Trash", false},
        {"the product's own", 3, "/Users/bob/.Trash/Tarvon.app", false},
        {"the product's own in capitals", 3, "/Users/bob/.Trash/Shouting.app", false},
        {"a bundle without identifier", 3, "/Users/bob/.Trash/Nameless.app", false},
        {"a bundle without executable", 3, "/Users/bob/.Trash/Hollow.app", false},
        {"a plain folder", 3, "/Users/bob/.Trash/Photos", false},
        {"a document", 3, "/Users/bob/.Trash/notes.txt", false},
        {"something no longer there", 3, "/Users/bob/.Trash/Gone.app", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One event for each pass, so a result belongs to exactly one case.
        events->add(c.type, c.path);
        EXPECT_EQ(watcher->runPass(), c.counts ? QStringList{c.path} : QStringList());
    }
}

TEST_F(AppLeftTest, OnePassAnnouncesItsApplicationsTogetherOnTheMainThread) {
    root.appBundle("/Users/bob/.Trash/Editor.app", app("org.example.editor"));
    root.appBundle("/Users/bob/.Trash/Viewer.app", app("org.example.viewer"));
    events->add(3, "/Users/bob/.Trash/Editor.app");
    // Nothing exists at this path. It is skipped without disturbing the order of the two around
    // it.
    events->add(3, "/Users/bob/.Trash/Notes");
    events->add(3, "/Users/bob/.Trash/Viewer.app");
    const QStringList both{"/Users/bob/.Trash/Editor.app", "/Users/bob/.Trash/Viewer.app"};
    EXPECT_EQ(watcher->runPass(), both);
    EXPECT_TRUE(announced.lists.isEmpty());  // not on the watcher's call
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !announced.lists.isEmpty(); }));
    // One list with both applications, not one list for each.
    EXPECT_EQ(announced.lists, QList<QStringList>{both});
    EXPECT_TRUE(watcher->runPass().isEmpty());  // each event once
}

TEST_F(AppLeftTest, APauseSkipsFourPassesAndEveryPassUntilItsResume) {
    root.appBundle("/Users/bob/.Trash/Editor.app", app("org.example.editor"));
    // Queues a fresh event that would count and tells whether the pass let it through.
    auto pass = [&] {
        events->add(3, "/Users/bob/.Trash/Editor.app");
        return !watcher->runPass().isEmpty();
    };
    watcher->pauseMonitor();
    watcher->resumeMonitor();
    QList<bool> collected;
    for (int i = 0; i < 6; ++i) collected.append(pass());
    // A pause ended at once still costs four passes; the fifth and sixth report again.
    EXPECT_EQ(collected, (QList<bool>{false, false, false, false, true, true}));

    watcher->pauseMonitor();
    collected.clear();
    // Eight passes, twice the four a pause skips, show that without a resume the watcher does not
    // start again by itself.
    for (int i = 0; i < 8; ++i) collected.append(pass());
    EXPECT_EQ(collected.count(true), 0);
    watcher->resumeMonitor();
    // The four skipped passes were used up during the pause, so the first pass after the resume
    // already reports.
    EXPECT_TRUE(pass());
}

// The real thing: inotify on the Trash of a temporary root, the watcher's own
// thread pacing its passes on the manual clock.
TEST(AppLeftTrashTest, AnApplicationMovedToTheTrashIsAnnounced) {
    vb::test::ensureApp();
    // Delivers announcements left over from earlier tests before the new observer could record
    // them.
    vb::dispatch::processEvents();
    vb::test::FixtureRoot root{"bob"};
    auto clock = std::make_shared<vb::ManualClock>();
    // Declared before the watcher, so the manual clock stays in place until the watcher has been
    // destroyed.
    vb::ScopedClock useClock(clock);
    Announcements announced;

    auto source = std::make_unique<QxTrashEventSource>();
    QxTrashEventSource* trash = source.get();
    QxAppLeftMonitor watcher(std::move(source));
    const QString editor = root.appBundle("/Users/bob/Applications/Editor.app", app("org.example.editor"));
    root.appBundle("/Users/bob/Applications/Tarvon.app", app("com.velbrin.tarvon"));

    // No Trash yet: nothing is watched, and it is watched once it exists.
    EXPECT_TRUE(trash->fileEventInfo().isEmpty());
    EXPECT_FALSE(trash->isWatching());
    root.folder("/Users/bob/.Trash");

    watcher.startAppMonitor();
    // A sleeping thread has finished its first pass, so the watch is in place. Moving the bundles
    // earlier could go unnoticed.
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_TRUE(trash->isWatching());
    ASSERT_TRUE(QDir().rename(editor, root.host("/Users/bob/.Trash/Editor.app")));
    // The product's own bundle gets a neutral name on the way, so its identifier has to be what
    // excludes it.
    ASSERT_TRUE(QDir().rename(root.host("/Users/bob/Applications/Tarvon.app"), root.host("/Users/bob/.Trash/T.app")));
    root.appBundle("/Users/bob/.Trash/Copied.app", app("org.example.copied"));  // created, not moved
    // A name that is not valid UTF-8 and starts with a byte-order mark is
    // announced by its bytes.
    const QByteArray odd = vb::encodeHostName(root.host("/Users/bob/.Trash")) + "/\xef\xbb\xbfOdd\xff.app";
    const QString oddApp = root.appBundle("/Users/bob/Applications/Odd.app", app("org.example.odd"));
    // The C call takes the name as raw bytes, which a path passed as text might not carry
    // unchanged.
    ASSERT_EQ(::rename(vb::encodeHostName(oddApp).constData(), odd.constData()), 0);
    // Moves the bundle back when the test ends, even after a failed assertion. It is declared
    // after root and so runs before the root is destroyed.
    struct PutBack {
        QByteArray from, to;
        ~PutBack() { ::rename(from.constData(), to.constData()); }
    } putBack{odd, vb::encodeHostName(oddApp)};

    // One interval wakes the thread for the pass that collects the moves.
    clock->advanceSeconds(QxAppLeftMonitor::kPassInterval);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !announced.lists.isEmpty(); }));
    EXPECT_EQ(announced.lists,
              QList<QStringList>({{"/Users/bob/.Trash/Editor.app",
                                   "/Users/bob/.Trash/" + vb::decodeHostName("\xef\xbb\xbfOdd\xff.app")}}));

    // Stopping waits for the thread's sleep to end.
    std::atomic<bool> stopped{false};
    // stopAppMonitor blocks until the watcher's thread ends, and that thread may be asleep on the
    // manual clock. Called from here it would wait for a clock that nobody moves, so it runs on a
    // thread of its own.
    std::thread stopper([&] {
        watcher.stopAppMonitor();
        stopped = true;
    });
    EXPECT_TRUE(vb::test::waitUntil(
        [&] {
            // Repeated on every poll, because the watcher may fall asleep again after an earlier
            // release.
            clock->releaseAll();
            return stopped.load();
        },
        std::chrono::seconds(30), "the watcher to stop"));
    stopper.join();
    EXPECT_FALSE(watcher.isRunning());
}

}  // namespace
