// The monitor's link to the file-monitor device, against the real device
// socket of the file monitor (started in this process on a simulated process
// table) with downloads reported through the file-system scopes.

#include "QxFileMonDrv/filemon/qx_filemon.h"
#include "QxFileMonDrv/qx_filemon_device.h"
#include "QxFileMonDrv/qx_filemon_records.h"
#include "QxMonitor/QxMonitor/FileMon/QxFileMonComm.h"
#include "platform/files/host_names.h"
#include "platform/kernel/devserver.h"
#include "platform/kernel/kauth.h"
#include "platform/kernel/simulator.h"
#include "platform/log/log.h"
#include "tests/support/fixture_root.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace vb::test {
namespace {

using namespace std::chrono_literals;

// Two processes of the simulated table: one runs the bundle's main executable, the other a tool in
// the same MacOS folder. They differ in how the path of their application is found.
constexpr pid_t kSafari = 400;
constexpr pid_t kHelper = 401;

// Each test gets its own file-monitor start, its own device socket under the fixture root and a
// link that is built but not yet open. A test opens it with initFileMonitor, so the opening itself
// can be checked.
class FileMonCommTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.appBundle(QStringLiteral("/Applications/Safari.app"));
        root.file(QStringLiteral("/Applications/Safari.app/Contents/MacOS/helper"), 8);
        kernel.addProcess(kSafari, 1, "/Applications/Safari.app/Contents/MacOS/Safari");
        kernel.addProcess(kHelper, 1, "/Applications/Safari.app/Contents/MacOS/helper");
        // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs. For
        // that reason the link may still be null when it is reset there.
        ASSERT_EQ(QxFileMonDrv_start(), 0);
        devicePath = root.host(QStringLiteral("/dev/qxfilemondev"));
        ASSERT_EQ(server.serve(QXFM_DEVICE_NAME, devicePath.toStdString()), 0);
        link = std::make_unique<QxFileMonComm>(devicePath);
    }

    // Undoes SetUp backwards: the client goes first, then the socket, then the monitor behind it.
    // Success is 1 for the unload but 0 for the start.
    void TearDown() override {
        link.reset();
        server.stop();
        EXPECT_EQ(QxFileMonDrv_unload(), 1);
    }

    // A download by `pid` named `name`, held until answered.
    std::future<int> download(pid_t pid, const char* name, std::string from, std::string to) {
        // The lambda takes copies of both paths, because the call receives them as bare addresses
        // and runs after download has returned. For name just the pointer is copied, so pass a
        // literal. A future from std::async waits in its destructor, so a download left unanswered
        // would hang the test at the end of its scope.
        auto held = std::async(std::launch::async, [=] {
            return kern::kauthAuthorizeFileop({pid, 501, name}, kern::kFileopRename,
                                              reinterpret_cast<uintptr_t>(from.c_str()),
                                              reinterpret_cast<uintptr_t>(to.c_str()));
        });
        // The operation starts on another thread, so the test must not go on before a callback is
        // counted. It is an EXPECT because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(vb::test::waitUntil([] { return g_stat.callbacks.load() > 0; }, 5s, "the download held"));
        return held;
    }

    // Gives the state of the request with this id, or 0 when the pool has none. The list is walked
    // under the pool's lock and the state copied out, so no pointer into the pool is kept after
    // the unlock.
    static uint32_t poolState(uint64_t id) {
        uint32_t state = 0;
        g_stat.pool_lock->lock();
        qx_filerequest* request;
        TAILQ_FOREACH(request, &g_stat.pool, link) {
            if (request->id == id) state = request->state;
        }
        g_stat.pool_lock->unlock();
        return state;
    }

    // Members are destroyed from the bottom up, so the link and the server go before the simulated
    // kernel and the folder that holds the socket.
    FixtureRoot root;
    kern::SimulatedKernel kernel;
    kern::DeviceServer server{getuid()};
    QString devicePath;
    std::unique_ptr<QxFileMonComm> link;
};

TEST_F(FileMonCommTest, OpensOnceAndSwitchesTheListenerOn) {
    EXPECT_TRUE(link->initFileMonitor());
    EXPECT_EQ(g_stat.fileop_active.load(), 1);
    EXPECT_TRUE(link->initFileMonitor()) << "already open";
    // The second initFileMonitor on the same link succeeds without opening again: the count of
    // open handles stays at 1.
    EXPECT_EQ(qxfm::g_nopen_handles.load(), 1);

    QxFileMonComm other(devicePath);
    // Set up before the refused opening, so that its message is captured.
    LogCapture log;
    EXPECT_FALSE(other.initFileMonitor()) << "another opener holds the device";
    EXPECT_TRUE(log.contains(QStringLiteral("open filemon device fail")));

    // Switching the listener off and closing the device are separate steps. The first sets
    // fileop_active to 0, the second brings the open handles to 0. After that a fetch returns null
    // at once instead of waiting.
    link->setFileMonActive(0);
    EXPECT_EQ(g_stat.fileop_active.load(), 0);
    EXPECT_TRUE(link->releaseHandle());
    EXPECT_EQ(qxfm::g_nopen_handles.load(), 0);
    EXPECT_TRUE(link->releaseHandle()) << "nothing to release";
    EXPECT_EQ(link->getRequestFileMon(), nullptr) << "closed";
}

TEST_F(FileMonCommTest, FetchesItemsAndAnswersThem) {
    ASSERT_TRUE(link->initFileMonitor());
    // The rename is reported with the unfinished file inside its .download folder as source and
    // the finished file as target. They come back as srcPath and dstPath.
    auto safari = download(kSafari, "Safari", "/Users/tester/Downloads/x.download/x", "/Users/tester/Downloads/x");
    const QxFileMonItemRef item = link->getRequestFileMon();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->pid, kSafari);
    EXPECT_EQ(item->type, 2);
    EXPECT_EQ(item->action, 3);
    EXPECT_EQ(item->srcPath, QStringLiteral("/Users/tester/Downloads/x.download/x"));
    EXPECT_EQ(item->dstPath, QStringLiteral("/Users/tester/Downloads/x"));
    EXPECT_EQ(item->processName, QStringLiteral("Safari"));
    EXPECT_EQ(item->appPath, QStringLiteral("/Applications/Safari.app")) << "the bundle of its main executable";
    // A fetched item starts out allowed, so sending it back unchanged lets the download go on. To
    // refuse, the caller must clear allow first, as is done with the second item.
    EXPECT_TRUE(item->allow);
    EXPECT_TRUE(item->createTime.isValid());
    EXPECT_EQ(item->description(), QStringLiteral("app:Safari path:/Users/tester/Downloads/x"));
    link->updateRequest(*item);
    // A ready future shows that updateRequest has released the held operation. The state left in
    // the pool tells the two answers apart: 12 after allow, 4 after a refusal.
    ASSERT_EQ(safari.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(poolState(item->index), 12u);

    // Reported under the name "Safari" as well, so the different appPath can come only from the
    // executable of the pid, not from the process name.
    auto helper = download(kHelper, "Safari", "/Users/tester/a.part", "/Users/tester/a");
    const QxFileMonItemRef second = link->getRequestFileMon();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->index, item->index + 1);
    EXPECT_EQ(second->appPath, QStringLiteral("/Applications/Safari.app/Contents/MacOS/helper"))
        << "a helper tool keeps its own path";
    second->allow = false;
    link->updateRequest(*second);
    ASSERT_EQ(helper.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(poolState(second->index), 4u);
}

// Converts a record filled in by hand, without opening the device. Pid 999 is not in the simulated
// table, which leaves appPath null rather than empty text.
TEST_F(FileMonCommTest, RecordFieldsAsText) {
    qx_filerequest record{};
    record.id = 7;
    record.pid = 999;  // no such process
    std::strcpy(record.proc_name, "Mail");
    std::strcpy(record.dst_path, "/Users/tester/caf\xc3\xa9.pdf");
    // The byte 0xff cannot occur in UTF-8. The path is therefore compared after encodeHostName has
    // turned it back into bytes, while the valid name above is compared as text.
    std::strcpy(record.src_path, "/Users/tester/bad\xff");
    const QxFileMonItemRef item = QxFileMonComm::convertFileMonItem(record);
    EXPECT_EQ(item->index, 7u);
    EXPECT_EQ(item->dstPath, QStringLiteral("/Users/tester/caf\u00e9.pdf"));
    EXPECT_EQ(vb::encodeHostName(item->srcPath), "/Users/tester/bad\xff") << "not UTF-8: its bytes kept";
    EXPECT_TRUE(item->appPath.isNull()) << "a process whose path cannot be found";
    // SetUp plants Safari.app but no Missing.app, so this path is returned whole although it has
    // the shape of a bundle. The path of curl has no bundle in it and is returned whole too.
    EXPECT_EQ(QxFileMonComm::getAppPath(QStringLiteral("/Applications/Missing.app/Contents/MacOS/Missing")),
              QStringLiteral("/Applications/Missing.app/Contents/MacOS/Missing"));
    EXPECT_EQ(QxFileMonComm::getAppPath(QStringLiteral("/usr/bin/curl")), QStringLiteral("/usr/bin/curl"));
}

TEST_F(FileMonCommTest, ReleaseEndsAWaitingFetch) {
    ASSERT_TRUE(link->initFileMonitor());
    auto fetching = std::async(std::launch::async, [&] { return link->getRequestFileMon(); });
    // Without this wait the release could come before the fetch. The fetch would then return null
    // just because the link is closed, and nothing would be shown about waking a waiting one.
    EXPECT_TRUE(vb::test::waitUntil([] { return qxfm::g_nioctls.load() > 0; }, 5s, "the fetch in the device"));
    // No download was reported, so the fetch has to be still waiting after 100 ms.
    EXPECT_EQ(fetching.wait_for(100ms), std::future_status::timeout);
    EXPECT_TRUE(link->releaseHandle());
    // Three seconds is the limit for the release to reach the waiting thread. The woken fetch
    // gives null, the same result as a fetch on a closed link.
    ASSERT_EQ(fetching.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(fetching.get(), nullptr);
    EXPECT_EQ(qxfm::g_nopen_handles.load(), 0);
}

}  // namespace
}  // namespace vb::test
