// Removal, moves to the Trash, quarantine moves, rewrites and thinning while another program swaps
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
#include <tuple>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "platform/files/macho.h"
#include "platform/files/pinned_removal.h"
#include "platform/system/unique_fd.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"

namespace {

using State = QxCleanPathResult::State;

QxCoreFunction& core() { return *QxCoreFunction::shareCoreFuction(); }

const QString kItem = "/Users/tester/Library/Caches/app/sub/victim.cache";
const QString kQuarantined = "/Users/tester/Library/Application Support/Velbrin/Quarantine/victim.cache";
const QString kPlist = "/Users/tester/Library/Caches/app/sub/victim.plist";
const QString kBinary = "/Users/tester/Library/Caches/app/sub/victim.bin";

// An executable of two slices, which thinning rewrites to the one this machine runs.
QByteArray universalExecutable() {
    using namespace vb::macho;
    return universalBytes(QList<SliceBytes>{{kCpuTypePowerPC, imageBytes({.cpuType = kCpuTypePowerPC, .size = 512})},
                                            {kCpuTypeX86_64, imageBytes({.cpuType = kCpuTypeX86_64, .size = 512})}});
}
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
        root.file(kBinary, universalExecutable());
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
    {"startClean, thinning", [] { return removedBy(core().startClean({}, {kBinary}, nullptr, 3)); }, {0, 1, 2, 3}},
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
    // The duplicate and big-file pages hand the identity their search saw.
    for (const int mode : {0, 2}) {
        const QxCleanReport report = core().startCleanHostPaths({item}, nullptr, mode, {*found});
        ASSERT_EQ(report.results.size(), 1);
        EXPECT_EQ(report.results[0].state, State::Failed);
        EXPECT_EQ(report.results[0].error, "not the item that was found");
    }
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

// Runs `body` on a thread of its own in a private mount namespace (as root),
// where mounts made by the body vanish with the thread. The reason when it
// cannot.
std::optional<std::string> inPrivateMounts(const std::function<void()>& body) {
    if (::geteuid() != 0) return "needs root for a private mount namespace";
    std::optional<std::string> why;
    std::thread([&] {
        if (::unshare(CLONE_NEWNS) != 0) {
            why = std::string("no private mount namespace: ") + std::strerror(errno);
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = std::string("cannot make the mounts private: ") + std::strerror(errno);
            return;
        }
        body();
    }).join();
    return why;
}

// A folder outside the root bind-mounted (same file system) or a tmpfs mounted
// inside a folder to remove or a junk location: the removal is refused before
// anything is removed, inside or outside.
TEST(PinnedRemoval, AFolderHoldingAMountIsRefusedBeforeAnythingIsRemoved) {
    const QString kMountPoint = "/Users/tester/Library/Caches/app/x";
    struct Case {
        const char* name;
        bool tmpfs;
        const char* removed;  // the path given
        bool throughJunkClean;
    };
    const Case cases[] = {
        {"bind mount, removed folder", false, "/Users/tester/Library/Caches", false},
        {"bind mount, junk clean", false, "/Users/tester/Library/Caches/app", true},
        {"bind mount, the mount point itself", false, "/Users/tester/Library/Caches/app/x", false},
        {"tmpfs, removed folder", true, "/Users/tester/Library/Caches", false},
        {"tmpfs, junk clean", true, "/Users/tester/Library/Caches/app", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vb::test::FixtureRoot root;
        root.file("/Users/tester/Library/Caches/a.cache", QByteArray("a"));
        root.file("/Users/tester/Library/Caches/app/b.cache", QByteArray("b"));
        root.file("/Users/tester/Library/Caches/zz/deep/c.cache", QByteArray("c"));
        root.folder(kMountPoint);
        QTemporaryDir outside;
        ASSERT_TRUE(QDir().mkpath(outside.path() + "/sub"));
        QFile(outside.path() + "/keep").open(QIODevice::WriteOnly);
        QFile(outside.path() + "/sub/keep2").open(QIODevice::WriteOnly);
        const auto outsideBefore = snapshot(outside.path());
        const auto insideBefore = snapshot(root.root());
        bool refused = false;
        QMap<QString, QByteArray> mounted;
        const auto why = inPrivateMounts([&] {
            const QByteArray point = QFile::encodeName(root.host(kMountPoint));
            const int made = c.tmpfs ? ::mount("tmpfs", point.constData(), "tmpfs", 0, nullptr)
                                     : ::mount(QFile::encodeName(outside.path()).constData(), point.constData(),
                                               nullptr, MS_BIND, nullptr);
            ASSERT_EQ(made, 0) << std::strerror(errno);
            if (c.tmpfs) QFile(root.host(kMountPoint) + "/on-tmpfs").open(QIODevice::WriteOnly);
            mounted = snapshot(root.host(kMountPoint));
            if (c.throughJunkClean) {
                const QxCleanReport report = core().startClean({c.removed}, {}, nullptr, 3);
                refused = report.results.size() == 1 && report.results[0].state == State::Failed;
            } else {
                const vb::removal::Outcome out = vb::removal::remove(vb::removal::hostBytes(c.removed));
                refused = out.state == vb::removal::State::Failed && !out.error.isEmpty();
            }
            EXPECT_EQ(snapshot(root.host(kMountPoint)), mounted);
            EXPECT_EQ(::umount2(point.constData(), MNT_DETACH), 0);
        });
        if (why) GTEST_SKIP() << *why;
        EXPECT_TRUE(refused);
        EXPECT_FALSE(mounted.isEmpty());
        EXPECT_EQ(snapshot(outside.path()), outsideBefore);
        EXPECT_EQ(snapshot(root.root()), insideBefore);
    }
}

// A user's own mode-600 launch list edited by the suite running as root, and
// a user's file moved to a Trash on another file system: each keeps its
// owner, group, mode and modification time.
TEST(PinnedRemoval, RewritesAndMovesAcrossFileSystemsKeepOwnerModeAndTimes) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
    vb::test::FixtureRoot root;
    const QString kList = "/Users/tester/Library/LaunchAgents/com.user.agent.plist";
    const QString kDoc = "/Users/tester/Documents/report.txt";
    root.plist(kList, QVariantMap{{"Label", "com.user.agent"}, {"KeepAlive", true}});
    root.file(kDoc, QByteArray("report"));
    root.folder("/Users/tester/.Trash");
    const QDateTime past = QDateTime::currentDateTime().addDays(-30);
    for (const QString& path : {kList, kDoc}) {
        const QByteArray host = QFile::encodeName(root.host(path));
        ASSERT_EQ(::chown(host.constData(), 1234, 2345), 0);
        ASSERT_EQ(::chmod(host.constData(), 0600), 0);
        root.setModified(path, past);
    }
    const auto metadata = [](const QString& host) {
        struct stat st {};
        ::lstat(QFile::encodeName(host).constData(), &st);
        return std::tuple(st.st_uid, st.st_gid, st.st_mode & 07777, qint64(st.st_mtime));
    };
    const auto expected = std::tuple(uid_t(1234), gid_t(2345), mode_t(0600), past.toSecsSinceEpoch());

    ASSERT_TRUE(core().modifyPlistFileByNumber(kList, "KeepAlive", false).ok());
    EXPECT_EQ(metadata(root.host(kList)), expected);
    EXPECT_EQ(vb::readPlistDict(root.host(kList)).value("KeepAlive"), QVariant(false));

    QString moved;
    const auto why = inPrivateMounts([&] {
        const QByteArray trash = QFile::encodeName(root.host("/Users/tester/.Trash"));
        ASSERT_EQ(::mount("tmpfs", trash.constData(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
        const vb::removal::Outcome out =
            vb::removal::moveToTrash(vb::removal::hostBytes(kDoc), vb::removal::hostBytes("/Users/tester/.Trash"));
        EXPECT_EQ(out.state, vb::removal::State::Done) << out.error.toStdString();
        EXPECT_EQ(metadata(QFile::decodeName(out.placedAt)), expected);
        moved = QFile::decodeName(out.placedAt);
        EXPECT_EQ(::umount2(trash.constData(), MNT_DETACH), 0);
    });
    if (why) GTEST_SKIP() << *why;
    EXPECT_FALSE(moved.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root.host(kDoc)));
}

// Makes `levels` nested folders "d" below the open folder `at`, with a file at
// every level and, when `side`, a second folder beside the next one.
bool makeChain(int at, int levels, bool side) {
    vb::UniqueFd fd(::dup(at));
    for (int i = 0; i < levels && fd; ++i) {
        const vb::UniqueFd file(::openat(fd.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (!file || ::mkdirat(fd.get(), "d", 0755) != 0) return false;
        if (side && (::mkdirat(fd.get(), "side", 0755) != 0 || ::mkdirat(fd.get(), "side/in", 0755) != 0)) return false;
        fd.reset(::openat(fd.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return bool(fd);
}

// Trees of any depth and width are removed whole; what cannot be removed is
// reported, with where the removal stopped.
TEST(PinnedRemoval, TreesOfAnyDepthAndWidthAreRemovedAndAKeptEntryIsReported) {
    vb::test::FixtureRoot root;
    const QString kTree = "/Users/tester/Library/Caches/tree";
    struct Case {
        const char* name;
        std::function<bool(int tree)> build;
    };
    const Case cases[] = {
        {"10,000 levels", [](int tree) { return makeChain(tree, 10000, false); }},
        {"300 levels with a second folder at each", [](int tree) { return makeChain(tree, 300, true); }},
        {"a folder of 5,000 files and 200 folders",
         [](int tree) {
             for (int i = 0; i < 5000; ++i) {
                 const QByteArray name = "file-with-a-long-name-to-fill-the-batches-" + QByteArray::number(i);
                 if (!vb::UniqueFd(::openat(tree, name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)))
                     return false;
                 if (i % 25 == 0 && ::mkdirat(tree, ("sub" + name).constData(), 0755) != 0) return false;
                 if (i % 25 == 0 && ::symlinkat("/", tree, ("link" + name).constData()) != 0) return false;
             }
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.folder(kTree);
        const vb::UniqueFd tree(::open(QFile::encodeName(root.host(kTree)).constData(), O_RDONLY | O_DIRECTORY));
        ASSERT_TRUE(tree.valid() && c.build(tree.get()));
        const vb::removal::Outcome out = vb::removal::remove(vb::removal::hostBytes(kTree));
        EXPECT_EQ(out.state, vb::removal::State::Done) << out.error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(root.host(kTree)));
    }

    // An entry that cannot be deleted (immutable) deep in the tree: the
    // removal says it went only in part, and where it stopped.
    root.file(kTree + "/a/b/stuck", QByteArray("stuck"));
    const QByteArray stuck = QFile::encodeName(root.host(kTree + "/a/b/stuck"));
    const vb::UniqueFd fd(::open(stuck.constData(), O_RDONLY | O_CLOEXEC));
    int flags = 0;
    if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0 ||
        (flags |= FS_IMMUTABLE_FL, ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) != 0))
        GTEST_SKIP() << "no immutable files here: " << std::strerror(errno);
    root.file(kTree + "/a/other", QByteArray("other"));
    const vb::removal::Outcome out = vb::removal::remove(vb::removal::hostBytes(kTree));
    // The files of a folder go before its folders: "other" goes again.
    root.file(kTree + "/a/other", QByteArray("other"));
    const QxCleanReport report = core().startClean({kTree}, {}, nullptr, 3);
    flags &= ~FS_IMMUTABLE_FL;
    ASSERT_EQ(::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags), 0);
    EXPECT_EQ(out.state, vb::removal::State::Partial);
    EXPECT_EQ(out.keptAt, stuck);
    EXPECT_FALSE(out.error.isEmpty());
    ASSERT_EQ(report.results.size(), 1);
    EXPECT_EQ(report.results[0].state, State::Failed);
    EXPECT_TRUE(report.results[0].error.contains("partly removed")) << report.results[0].error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(root.host(kTree + "/a/b/stuck")));
}

}  // namespace
