// The folder walk behind tree sizes and queries: every entry once, in one
// thread or several, and an early stop.

#include "platform/files/tree_walk.h"
#include "platform/files/tree_size.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sched.h>
#include <mutex>
#include <set>
#include <string>

#include "tests/support/fixture_root.h"

namespace {

class Collector : public vb::TreeVisitor {
public:
    // Returning true for a folder makes the walk descend into it. The lock is needed because
    // several workers may call in at once.
    bool visit(const vb::WalkDir& dir, const char* name, unsigned char type, int worker) override {
        std::lock_guard<std::mutex> lock(mutex);
        // insert() reports false for a path already seen, so a repeated entry fails on the spot.
        const bool fresh = seen.insert(dir.childPath(name)).second;
        EXPECT_TRUE(fresh) << dir.childPath(name);
        workers.insert(worker);
        if (dir.depth > maxDepth) maxDepth = dir.depth;
        return type == DT_DIR;
    }
    std::mutex mutex;
    std::set<std::string> seen;
    std::set<int> workers;
    int maxDepth = 0;
};

// 40 folders of 3 levels, 25 files each: 1000 files of 1..1000 bytes.
std::uint64_t buildTree(vb::test::FixtureRoot& root, std::set<std::string>& expected) {
    std::uint64_t total = 0;
    int n = 0;
    for (int a = 0; a < 40; ++a) {
        // a % 8 gives eight top folders with five subfolders each; e and f are unique per round.
        const QString folder = QStringLiteral("/T/d%1/e%2/f").arg(a % 8).arg(a);
        for (int f = 0; f < 25; ++f) {
            ++n;
            expected.insert(QFile::encodeName(root.file(folder + QStringLiteral("/file%1").arg(f), n)).toStdString());
            total += std::uint64_t(n);
        }
        // Climbs from the deepest folder up to /T and adds each one. The set absorbs shared
        // parents; /T itself is left out because the walk does not report its starting folder.
        for (QString p = folder; p != QLatin1String("/T"); p = p.left(p.lastIndexOf('/')))
            expected.insert(QFile::encodeName(root.host(p)).toStdString());
    }
    return total;
}

TEST(TreeWalk, EveryEntryOnceInOneThreadOrSeveral) {
    vb::test::FixtureRoot root;
    std::set<std::string> expected;
    const std::uint64_t total = buildTree(root, expected);
    const std::string top = QFile::encodeName(root.host("/T")).toStdString();

    for (int threads : {1, 4}) {
        Collector c;
        vb::WalkOptions options;
        options.maxThreads = threads;
        options.parallelAfter = 10;  // helpers join almost at once
        ASSERT_TRUE(vb::walkTree(top, c, options));
        EXPECT_EQ(c.seen, expected) << threads << " threads";
        // The depth is that of the containing folder: 0 for entries of /T, 3 for the files.
        EXPECT_EQ(c.maxDepth, 3);
        // The total is 1 + 2 + ... + 1000 = 500500 bytes, files alone, whatever the thread count.
        EXPECT_EQ(vb::treeSize(top, options), total) << threads << " threads";
        if (threads == 1) {
            EXPECT_EQ(c.workers, std::set<int>{0});
        }
    }
}

TEST(TreeWalk, StopEndsTheWalkEarly) {
    vb::test::FixtureRoot root;
    std::set<std::string> expected;
    buildTree(root, expected);
    // Set before the walk begins, so the stop is seen at the earliest check.
    std::atomic<bool> stop{true};
    Collector c;
    vb::WalkOptions options;
    options.stop = &stop;
    ASSERT_TRUE(vb::walkTree(QFile::encodeName(root.host("/T")).toStdString(), c, options));
    EXPECT_EQ(c.maxDepth, 0);  // the first folder's entries at most
    // /T holds the eight folders d0 to d7 and nothing else.
    EXPECT_LE(c.seen.size(), 8u);
}

TEST(TreeWalk, WalkersFollowTheProcessorsThisThreadMayUse) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one processor only";
    cpu_set_t two;
    CPU_ZERO(&two);
    // Picks the first two processors from the allowed set, since numbers 0 and 1 need not be in
    // it.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &before)) continue;
        CPU_SET(cpu, &two);
        ++taken;
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const int walkers = vb::walkWorkerCount({});
    // Restored before the result is checked, so that a failure cannot leave later tests pinned.
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(walkers, 2);
    vb::WalkOptions one;
    one.maxThreads = 1;
    EXPECT_EQ(vb::walkWorkerCount(one), 1);
}

TEST(TreeWalk, RootMustBeAFolder) {
    vb::test::FixtureRoot root;
    Collector c;
    EXPECT_FALSE(vb::walkTree(QFile::encodeName(root.file("/plain", 10)).toStdString(), c));
    EXPECT_FALSE(vb::walkTree(QFile::encodeName(root.host("/missing")).toStdString(), c));
    EXPECT_TRUE(c.seen.empty());
}

}  // namespace
