// The file monitor fed by the host's fanotify (root only): a file written and
// closed by another process in a watched folder becomes a record naming that
// process, its next open waits until the record is answered, and a rename
// into the folder becomes a record with both paths.

#include "platform/kernel/fanotify.h"
#include "QxFileMonDrv/filemon/qx_filemon.h"
#include "QxFileMonDrv/qx_filemon_device.h"
#include "QxFileMonDrv/qx_filemon_records.h"
#include "drvcommon/hlpgeneral.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

namespace vb::test {
namespace {

using namespace std::chrono_literals;

// One byte from `fd` within `timeout`, or 0.
char readByte(int fd, std::chrono::milliseconds timeout) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, int(timeout.count())) != 1) return 0;
    char byte = 0;
    return ::read(fd, &byte, 1) == 1 ? byte : 0;
}

class FanotifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "fanotify needs root";
        folder = std::filesystem::temp_directory_path() / ("qxfanotify-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        char resolved[PATH_MAX];
        ASSERT_NE(::realpath(folder.c_str(), resolved), nullptr);
        folder = resolved;
        ASSERT_EQ(QxFileMonDrv_start(), 0);
        const int error = feed.start({folder.string()});
        if (error == EPERM) GTEST_SKIP() << "no fanotify here";
        ASSERT_EQ(error, 0) << std::strerror(error);
        ASSERT_EQ(qxfm_dev_open(caller), 0);
        int on = 1;
        ASSERT_EQ(qxfm_dev_ioctl(caller, QXFM_DEV_SET_FILEOP_ACTIVE, &on), 0);
        started = true;
    }

    void TearDown() override {
        if (!folder.empty()) {
            if (started) {
                qxfm_dev_close(caller);
                feed.stop();
                EXPECT_EQ(QxFileMonDrv_unload(), 1);
            } else {
                QxFileMonDrv_unload();
            }
            std::filesystem::remove_all(folder);
        }
    }

    // The next record, fetched as the monitor does (again on EAGAIN).
    bool fetch(qx_filerequest* record) {
        for (int tries = 0; tries < 5; ++tries) {
            std::memset(record, 0, sizeof *record);
            const int error = qxfm_dev_ioctl(caller, QXFM_DEV_GET_REQUEST, record);
            if (error == 0) return true;
            if (error != EAGAIN) return false;
        }
        return false;
    }

    // Runs `work` in a child process named `name`, which stays alive until
    // the next record was fetched: true when a record came (in `record`) and
    // the child's work succeeded; `pid` gets the child's pid.
    ::testing::AssertionResult fetchFromChild(const char* name, const std::function<bool()>& work,
                                              qx_filerequest* record, pid_t* pid) {
        int toChild[2];
        if (::pipe(toChild) != 0) return ::testing::AssertionFailure() << "no pipe";
        const pid_t child = fork();
        if (child < 0) return ::testing::AssertionFailure() << "no child";
        if (child == 0) {
            ::prctl(PR_SET_NAME, name, 0, 0, 0);
            if (!work()) _exit(1);
            char byte;  // alive until its record is read
            _exit(::read(toChild[0], &byte, 1) == 1 ? 0 : 1);
        }
        *pid = child;
        const bool fetched = fetch(record);
        const bool told = ::write(toChild[1], "x", 1) == 1;
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(toChild[0]);
        ::close(toChild[1]);
        if (!told || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return ::testing::AssertionFailure() << "the child's work failed";
        if (!fetched) return ::testing::AssertionFailure() << "no record";
        return ::testing::AssertionSuccess();
    }

    void answer(uint64_t id) {
        qx_filerequest record{};
        record.id = id;
        record.state = QXFM_STATE_ANSWERED | QXFM_STATE_ALLOWED;
        ASSERT_EQ(qxfm_dev_ioctl(caller, QXFM_DEV_SET_ANSWER, &record), 0);
    }

    std::filesystem::path folder;
    kern::FanotifyFeed feed;
    const kern::DevCaller caller{getpid(), 0, true};
    bool started = false;
};

TEST_F(FanotifyTest, WrittenFileBecomesARecordAndItsNextOpenWaitsForTheAnswer) {
    const std::string file = (folder / "setup.dmg").string();
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls after fork: the parent runs threads.
        ::prctl(PR_SET_NAME, "Opera", 0, 0, 0);
        int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, "payload", 7) != 7) _exit(1);
        ::close(fd);
        if (::write(toParent[1], "c", 1) != 1) _exit(1);
        fd = ::open(file.c_str(), O_RDONLY);  // held until the answer
        if (fd < 0 || ::write(toParent[1], "o", 1) != 1) _exit(1);
        ::close(fd);
        char byte;
        if (::read(toChild[0], &byte, 1) != 1) _exit(1);
        _exit(0);
    }
    ASSERT_EQ(readByte(toParent[0], 5000ms), 'c');
    qx_filerequest record;
    ASSERT_TRUE(fetch(&record));
    EXPECT_EQ(record.type, QXFM_TYPE_DOWNLOAD);
    EXPECT_EQ(record.action, 2) << "a close of a modified file";
    EXPECT_EQ(record.pid, child);
    EXPECT_STREQ(record.proc_name, "Opera");
    EXPECT_EQ(std::string(record.dst_path), file);
    char path[PATH_MAX];
    ASSERT_EQ(get_pid_exepath(record.pid, path, sizeof path), 0);
    EXPECT_EQ(std::filesystem::path(path), std::filesystem::read_symlink("/proc/self/exe"))
        << "the writer's executable";

    EXPECT_EQ(readByte(toParent[0], 300ms), 0) << "the next open is held";
    answer(record.id);
    EXPECT_EQ(readByte(toParent[0], 5000ms), 'o') << "released by the answer";
    ASSERT_EQ(::write(toChild[1], "x", 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
}

TEST_F(FanotifyTest, RenameIntoTheFolderCarriesBothPaths) {
    const std::string partial = (folder / "a.zip.crdownload").string();
    const std::string done = (folder / "a.zip").string();
    qx_filerequest record;
    pid_t child = 0;
    ASSERT_TRUE(fetchFromChild(
        "Google Chrome",
        [&] {
            const int fd = ::open(partial.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            const bool written = fd >= 0 && ::write(fd, "zip", 3) == 3;
            if (fd >= 0) ::close(fd);
            return written && ::rename(partial.c_str(), done.c_str()) == 0;
        },
        &record, &child));
    EXPECT_EQ(record.action, 3) << "a rename";
    EXPECT_EQ(record.pid, child);
    EXPECT_STREQ(record.proc_name, "Google Chrome");
    EXPECT_EQ(std::string(record.src_path), partial);
    EXPECT_EQ(std::string(record.dst_path), done);
    answer(record.id);
}

// The browser style that downloads into "<name>.download/" (a folder that is
// not watched) and moves the file out, removing that folder at once: the
// file that arrives is reported, with no old path (only the watched side is
// known).
TEST_F(FanotifyTest, AFileMovedInFromAnUnwatchedFolderIsReported) {
    const std::filesystem::path staging = folder / "a.zip.download";
    const std::string partial = (staging / "a.zip").string();
    const std::string done = (folder / "a.zip").string();
    qx_filerequest record;
    pid_t child = 0;
    ASSERT_TRUE(fetchFromChild(
        "Safari",
        [&] {
            if (::mkdir(staging.c_str(), 0755) != 0) return false;
            const int fd = ::open(partial.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            const bool written = fd >= 0 && ::write(fd, "zip", 3) == 3;
            if (fd >= 0) ::close(fd);
            return written && ::rename(partial.c_str(), done.c_str()) == 0 && ::rmdir(staging.c_str()) == 0;
        },
        &record, &child))
        << "no record of the file that arrived";
    EXPECT_EQ(record.action, 3) << "a rename";
    EXPECT_STREQ(record.proc_name, "Safari");
    EXPECT_EQ(std::string(record.dst_path), done);
    EXPECT_STREQ(record.src_path, "");
    answer(record.id);
}

}  // namespace
}  // namespace vb::test
