// Sizes measured by the file manager addition caluactionSize.

#include "outside/QxCoreFunction/QxFileManager.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/fixture_root.h"

namespace {

// Builds small trees on a fixture root and compares the bytes measured for them with totals known
// beforehand. Paths go in as host paths. Where permission bits matter, the measuring runs in a
// child process without root's rights, which sends its number back through a pipe.
std::uint64_t sizeOf(const QString& hostPath) { return QxFileManager::defaultManager().caluactionSize(hostPath); }

// Runs fn with the permissions of an ordinary user: as root (where permission
// bits do not stop anything) in a child process that gave up root first.
std::optional<std::uint64_t> asOrdinaryUser(const std::function<std::uint64_t()>& fn) {
    if (::geteuid() != 0) return fn();
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The group goes first: once the user is no longer root, changing the group would be
        // refused.
        if (::setegid(65534) != 0 || ::seteuid(65534) != 0) ::_exit(2);
        const std::uint64_t value = fn();
        // The child leaves through _exit in every case, so it runs no destructors and cannot
        // remove the fixture its parent still uses.
        const bool written = ::write(fds[1], &value, sizeof value) == sizeof value;
        ::_exit(written ? 0 : 3);
    }
    ::close(fds[1]);
    std::uint64_t value = 0;
    // The parent has closed its own writing end, so a child that ends without writing gives end of
    // file here instead of a wait without end.
    const bool got = ::read(fds[0], &value, sizeof value) == sizeof value;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed child gives no value rather than 0, because 0 is a proper size.
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return value;
}

TEST(CaluactionSize, FilesAndTrees) {
    vb::test::FixtureRoot root;
    const QString file = root.file("/Library/Logs/a.log", 1234);
    const QString empty = root.file("/Library/Logs/empty.log", 0);
    root.file("/Library/Caches/app/one", 100);
    root.file("/Library/Caches/app/deep/er/two", 2000);
    root.file("/Library/Caches/app/.hidden", 7);
    root.folder("/Library/Caches/app/void/nothing");
    const QString emptyFolder = root.folder("/Library/Empty");

    struct Case {
        QString path;
        std::uint64_t bytes;
    } cases[] = {
        {file, 1234},
        {empty, 0},
        {root.host("/Library/Caches/app"), 2107},  // folders add nothing of their own
        {root.host("/Library/Caches"), 2107},
        {root.host("/Library/Caches/app/void"), 0},
        {emptyFolder, 0},
        {root.host("/Library/Missing"), 0},
        {QString(), 0},
        {root.host("/Library/Caches/app") + "/", 2107},
    };
    // The cache folder adds up to 100 + 2000 + 7 = 2107, hidden file included, and a slash at the
    // end changes nothing. A missing or empty path measures 0.
    for (const Case& c : cases) EXPECT_EQ(sizeOf(c.path), c.bytes) << c.path.toStdString();
}

TEST(CaluactionSize, SymlinksCountAsLinksAndAreNeverFollowed) {
    vb::test::FixtureRoot root;
    // 1048576 bytes, far more than any link text, so following a link by mistake would show at
    // once.
    const QString big = root.file("/Data/big.bin", 1 << 20);
    root.file("/Data/tree/inner", 500);
    const QString toFile = root.symlink("/Cache/link-to-file", big);  // target text length counts
    const QString toFolder = root.symlink("/Cache/link-to-tree", root.host("/Data"));
    const QString dangling = root.symlink("/Cache/dangling", "missing-target");

    // Counted in encoded bytes, as the file system stores the target, not in characters.
    EXPECT_EQ(sizeOf(toFile), std::uint64_t(QFile::encodeName(big).size()));
    EXPECT_EQ(sizeOf(toFolder), std::uint64_t(QFile::encodeName(root.host("/Data")).size()));
    EXPECT_EQ(sizeOf(dangling), strlen("missing-target"));
    EXPECT_EQ(sizeOf(root.host("/Cache")), sizeOf(toFile) + sizeOf(toFolder) + sizeOf(dangling));
}

TEST(CaluactionSize, UnreadableFoldersAreSkipped) {
    vb::test::FixtureRoot root;
    ::chmod(QFile::encodeName(root.root()).constData(), 0755);  // reachable for the ordinary user
    root.file("/Users/tester/Library/Caches/open/a", 300);
    root.file("/Users/tester/Library/Caches/closed/b", 4000);
    root.file("/Users/tester/Library/Caches/closed/sub/c", 5000);
    const QByteArray closed = QFile::encodeName(root.host("/Users/tester/Library/Caches/closed"));
    // Mode 0 takes away even the owner's right to list or enter the folder.
    ASSERT_EQ(::chmod(closed.constData(), 0), 0);

    const QString caches = root.host("/Users/tester/Library/Caches");
    const auto total = asOrdinaryUser([&] { return sizeOf(caches); });
    const auto inside = asOrdinaryUser([&] { return sizeOf(QFile::decodeName(closed)); });
    ::chmod(closed.constData(), 0755);  // lets the fixture clean up
    ASSERT_TRUE(total && inside);
    // Only open/a counts; the 4000 and 5000 bytes below the closed folder are left out without
    // failing the whole measurement.
    EXPECT_EQ(*total, 300u);
    // Asked for directly, the closed folder measures 0.
    EXPECT_EQ(*inside, 0u);
}

}  // namespace
