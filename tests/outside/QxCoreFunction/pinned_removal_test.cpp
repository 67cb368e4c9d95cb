// Removal, moves to the Trash, quarantine moves and rewrites while another program swaps
// a folder on the path for a link to a folder outside the root: whatever the
// moment of the swap, no file outside the root is touched, and the caller is
// told the item was not removed.

#include "outside/QxCoreFunction/QxCoreFunction.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <unistd.h>
#include <cstdio>

#include "platform/files/pinned_removal.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"

namespace {

using State = QxCleanPathResult::State;

QxCoreFunction& core() { return *QxCoreFunction::shareCoreFuction(); }

const QString kItem = "/Users/tester/Library/Caches/app/sub/victim.cache";
const QString kQuarantined = "/Users/tester/Library/Application Support/Velbrin/Quarantine/victim.cache";
const QString kPlist = "/Users/tester/Library/Caches/app/sub/victim.plist";
// The folders another program could swap: on the item's path, on the Trash's
// and on the quarantine's.
const QStringList kSwappable = {"/Users/tester",
                                "/Users/tester/Library",
                                "/Users/tester/Library/Caches/app",
                                "/Users/tester/Library/Caches/app/sub",
                                "/Users/tester/.Trash",
                                "/Users/tester/Library/Application Support/Velbrin/Quarantine"};

// Every file below `folder` with its content, by relative path (links as
// "-> target").
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = QDir(folder).relativeFilePath(info.filePath());
        if (info.isSymLink())
            out.insert(relative, "-> " + QFile::encodeName(info.symLinkTarget()));
        else if (info.isDir())
            out.insert(relative + "/", {});
        else {
            QFile f(info.filePath());
            out.insert(relative, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable"));
        }
    }
    return out;
}

// Copies the tree at `from` to `to` (folders and files).
void mirrorTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString target = to + "/" + QDir(from).relativeFilePath(info.filePath());
        if (info.isDir()) {
            QDir().mkpath(target);
            continue;
        }
        QFile in(info.filePath()), out(target);
        if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly)) out.write(in.readAll());
    }
}

// A root holding the item, an empty Trash and a quarantine folder, and beside
// it, outside the root, a copy of each swappable folder: a link to one of them
// makes the same path name a file outside.
struct SwapTree {
    vb::test::FixtureRoot root;
    QTemporaryDir outside;
    QMap<QString, QByteArray> outsideBefore;

    // `swapped`: the folders (indexes into kSwappable) given an outside copy.
    SwapTree(const QList<int>& swapped, const QStringList& items = {kItem}) {
        for (const QString& item : items) root.file(item, QByteArray("inside"));
        root.folder("/Users/tester/.Trash");
        root.folder("/Users/tester/Library/Application Support/Velbrin/Quarantine");
        root.file(kQuarantined, QByteArray("quarantined"));
        root.plist(kPlist, QVariantMap{{"Disabled", true}, {"Label", "victim"}});
        for (int i : swapped) mirrorTree(root.host(kSwappable[i]), mirror(i));
        outsideBefore = snapshot(outside.path());
    }
    QString mirror(int i) const { return outside.path() + QString("/m%1").arg(i); }

    // Puts the folder aside and a link to its outside copy in its place.
    bool swap(int i) const {
        const QByteArray folder = QFile::encodeName(root.host(kSwappable[i]));
        return std::rename(folder.constData(), (folder + ".moved").constData()) == 0 &&
               ::symlink(QFile::encodeName(mirror(i)).constData(), folder.constData()) == 0;
    }
    bool unswap(int i) const {
        const QByteArray folder = QFile::encodeName(root.host(kSwappable[i]));
        return ::unlink(folder.constData()) == 0 &&
               std::rename((folder + ".moved").constData(), folder.constData()) == 0;
    }
};

// One way into the removal, and whether it answered "done".
struct EntryPoint {
    const char* name;
    std::function<bool()> run;
    QList<int> onTheWay;  // the swappable folders on its paths
};

bool removedBy(const QxCleanReport& report) {
    return report.results.size() == 1 && report.results[0].state == State::Removed;
}

const EntryPoint kEntryPoints[] = {
    {"startClean, delete", [] { return removedBy(core().startClean({kItem}, {}, nullptr, 3)); }, {0, 1, 2, 3}},
    {"startClean, Trash", [] { return removedBy(core().startClean({kItem}, {}, nullptr, 1)); }, {0, 1, 2, 3, 4}},
    {"startCleanHostPaths, delete",
     [] { return removedBy(core().startCleanHostPaths({vb::removal::hostBytes(kItem)}, nullptr, 2)); },
     {0, 1, 2, 3}},
    {"startCleanHostPaths, Trash",
     [] { return removedBy(core().startCleanHostPaths({vb::removal::hostBytes(kItem)}, nullptr, 0)); },
     {0, 1, 2, 3, 4}},
    {"moveFileItem, quarantine",
     [] { return core().moveFileItem(kItem, "/Users/tester/Library/Application Support/Velbrin/Quarantine/new"); },
     {0, 1, 2, 3, 5}},
    {"moveFileItem, restore",
     [] { return core().moveFileItem(kQuarantined, "/Users/tester/Library/Caches/app/q"); },
     {0, 1, 2, 5}},
    {"fixPlistFile, rewrite", [] { return core().fixPlistFile(kPlist, "Disabled").ok(); }, {0, 1, 2, 3}},
};

struct HookReset {
    ~HookReset() { vb::removal::setStepHookForTests({}); }
};

TEST(PinnedRemoval, AFolderSwappedForALinkOutAtAnyStepTouchesNothingAndFails) {
    HookReset reset;
    for (const EntryPoint& entry : kEntryPoints) {
        for (int folder : entry.onTheWay) {
            bool reached = true;
            for (int step = 0; reached; ++step) {
                SCOPED_TRACE(testing::Message() << entry.name << ", swapping " << kSwappable[folder].toStdString()
                                                << " before step " << step);
                SwapTree t({folder});
                const QMap<QString, QByteArray> insideBefore = snapshot(t.root.root());
                reached = false;
                bool swapped = false;
                int calls = 0;  // steps of every operation the entry point runs
                vb::removal::setStepHookForTests([&](int) {
                    if (calls++ != step) return;
                    reached = true;
                    swapped = t.swap(folder);
                });
                const bool done = entry.run();
                vb::removal::setStepHookForTests({});
                if (!reached) {
                    // Past the last step: the operation ran undisturbed.
                    EXPECT_TRUE(done);
                    break;
                }
                ASSERT_TRUE(swapped);
                EXPECT_FALSE(done);
                EXPECT_EQ(snapshot(t.outside.path()), t.outsideBefore);
                // Nothing moved or removed inside either.
                ASSERT_TRUE(t.unswap(folder));
                EXPECT_EQ(snapshot(t.root.root()), insideBefore);
            }
        }
    }
}

// The identity a scan saw is checked, and links inside the root are followed
// only while they stay inside.
TEST(PinnedRemoval, RemovesOnlyTheItemThatWasFoundAndFollowsOnlyLinksInsideTheRoot) {
    SwapTree t({});
    const QByteArray item = vb::removal::hostBytes(kItem);
    const auto found = vb::removal::identityOf(item);
    ASSERT_TRUE(found);
    // Another file now in its place (made first, so that it has another inode).
    const QString other = t.root.file("/Users/tester/other", QByteArray("other"));
    ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), item.constData()), 0);
    EXPECT_EQ(vb::removal::remove(item, found).state, vb::removal::State::Failed);
    EXPECT_FALSE(core().moveFileItem(kItem, "/Users/tester/moved", found));
    EXPECT_TRUE(QFileInfo::exists(t.root.host(kItem)));
    EXPECT_FALSE(QFileInfo::exists(t.root.host("/Users/tester/moved")));

    t.root.symlink("/Users/tester/relative", "Library/Caches/app");
    t.root.symlink("/Users/tester/absolute", t.root.host("/Users/tester/Library/Caches"));
    t.root.symlink("/Users/tester/climbing", "../../..");
    struct Case {
        const char* path;
        vb::removal::State state;
    };
    const Case cases[] = {
        {"/Users/tester/climbing/keep", vb::removal::State::Failed},
        {"/Users/tester/relative/sub/victim.cache", vb::removal::State::Done},
        {"/Users/tester/absolute/app/sub", vb::removal::State::Done},
        {"/Users/tester/absolute/app/sub", vb::removal::State::Missing},
        {"/Users/tester/relative/none/x", vb::removal::State::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(vb::removal::remove(vb::removal::hostBytes(c.path)).state, c.state);
    }
    EXPECT_TRUE(QFileInfo(t.root.host("/Users/tester/Library/Caches/app")).isDir());
    EXPECT_EQ(snapshot(t.outside.path()), t.outsideBefore);
}

// Another program swaps folders on the way without pause while 2,000 items are
// removed in each mode: no file outside the root is ever touched, and every
// item reported removed is gone from the root.
TEST(PinnedRemoval, ContinuousSwapsDuring2000RemovalsTouchNothingOutside) {
    constexpr int kCount = 2000;
    QStringList items;
    for (int i = 0; i < kCount; ++i) items << QString("/Users/tester/Library/Caches/app/sub/f%1").arg(i);
    // The swapped folders: one on every path, one only on the items' paths.
    const QList<int> folders = {0, 3};
    SwapTree t(folders, items);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        for (int round = 0; !stop; ++round) {
            const int folder = folders[round % folders.size()];
            if (!t.swap(folder)) break;
            if (!t.unswap(folder)) break;
            ++swaps;
        }
    });
    QStringList removed;
    for (int i = 0; i < kCount; ++i) {
        const QString& item = items[i];
        switch (i % 3) {
        case 0: removed << core().startClean({item}, {}, nullptr, 3).removed(); break;
        case 1: removed << core().startClean({item}, {}, nullptr, 1).removed(); break;
        default: {
            const QxCleanReport report = core().startCleanHostPaths({vb::removal::hostBytes(item)}, nullptr, 2);
            if (removedBy(report)) removed << item;
        }
        }
    }
    stop = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 0);
    EXPECT_EQ(snapshot(t.outside.path()), t.outsideBefore);
    ASSERT_TRUE(QFileInfo(t.root.host(kSwappable[0])).isDir() && !QFileInfo(t.root.host(kSwappable[0])).isSymLink());
    ASSERT_TRUE(QFileInfo(t.root.host(kSwappable[3])).isDir() && !QFileInfo(t.root.host(kSwappable[3])).isSymLink());
    for (const QString& item : std::as_const(removed))
        EXPECT_FALSE(QFileInfo::exists(t.root.host(item))) << item.toStdString();
    EXPECT_FALSE(removed.isEmpty());
}

}  // namespace
