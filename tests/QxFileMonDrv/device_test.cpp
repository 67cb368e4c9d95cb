// The file-monitor device, through two doors: straight calls into the device
// and the device socket of the kernel host (a real Unix-domain connection).
// Each request code is pinned on both; the opener's death and a foreign uid
// are pinned on the door where they happen.

#include "platform/kernel/devserver.h"
#include "tests/QxFileMonDrv/filemon_fixture.h"
#include "tests/support/device_doors.h"
#include "tests/support/device_server_fixture.h"
#include "tests/support/wait.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

namespace vb::test {
namespace {

using namespace std::chrono_literals;

// Drives the device as its opener would: open it, switch a listener on, let a file event queue a
// record, fetch the record and answer it by its id. The events come from the fixture's close and
// write helpers, where a browser's close is held until the record is answered or the device lets
// go, and a write returns at once. The main suite runs over both doors, and two derived suites
// hold what only one door can show. The driver's state is global, so the fixture sets it up and
// takes it down around each test.
constexpr pid_t kOpener = 700;

class DeviceTest : public FileMonTest, public ::testing::WithParamInterface<Via> {
protected:
    // The listener is switched off after the base set-up, so that each test has to switch it on
    // through the device. The opener's process is added to the kernel before the doors start,
    // because the device is called in its name.
    void SetUp() override {
        FileMonTest::SetUp();
        qx_set_fileop_active(0);  // the opener switches it on
        kernel.addProcess(kOpener, 1, "/Applications/Velbrin.app/Contents/MacOS/VelbrinMonitor");
        ASSERT_EQ(doors.start(GetParam()), 0);
    }

    // Reverse order of the set-up: the doors go first, while the driver they call is still there.
    void TearDown() override {
        doors.stop();
        FileMonTest::TearDown();
    }

    // Gives a further door that is not open yet, for a second opener or for opening again after a
    // close.
    std::unique_ptr<Door> makeDoor() { return doors.makeDoor(); }

    int set(uint32_t code, int value) { return door->ioctl(code, &value); }

    // The record is cleared first, so a failed fetch cannot leave an earlier result to be mistaken
    // for a new one. The return value is 0 or an errno code.
    int fetch(qx_filerequest* out) {
        std::memset(out, 0, sizeof *out);
        return door->ioctl(QXFM_DEV_GET_REQUEST, out);
    }

    // Only the id and the new state are filled in; the rest of the record goes over as zeros.
    int answer(uint64_t id, uint32_t state) {
        qx_filerequest record{};
        record.id = id;
        record.state = state;
        return door->ioctl(QXFM_DEV_SET_ANSWER, &record);
    }

    // Starts a download whose closing is held, and returns once the callback has been entered. It
    // needs its own thread because the call blocks until it is released, and the path is captured
    // by value because that thread outlives the caller's string. The future's destructor waits for
    // the thread, so a test should answer or close before it ends. Meant for the first event of a
    // test, as the counter is only compared with zero.
    std::future<int> heldDownload(const std::string& path) {
        auto download = std::async(std::launch::async, [path] { return close("Opera", path); });
        EXPECT_TRUE(waitUntil([] { return g_stat.callbacks.load() > 0; }, 5s, "the download held"));
        return download;
    }

    // Straight calls into the device, as the kernel's own callers make them, or its socket.
    DeviceDoors doors{QXFM_DEVICE_NAME, DeviceCalls{qxfm_dev_close, qxfm_dev_read, qxfm_dev_write, qxfm_dev_ioctl},
                      kern::DevCaller{kOpener, 501, false}, "qxfilemondev"};
    // A reference to the door held by doors, so assigning a new door here replaces it there too.
    // It must be declared after doors, which it binds to.
    std::unique_ptr<Door>& door = doors.door;
};

TEST_P(DeviceTest, OneOpenerAtATime) {
    ASSERT_EQ(door->open(), 0);
    auto second = makeDoor();
    EXPECT_EQ(second->open(), EBUSY);
    // A result of 0 here means that the unload was refused.
    EXPECT_EQ(QxFileMonDrv_unload(), 0) << "no unload while the device is open";
    char byte = 0;
    // Starts at 9 so that the 0 expected below proves the failed read wrote the count.
    size_t got = 9;
    EXPECT_EQ(door->write(&byte, 1), ENODEV);
    EXPECT_EQ(door->read(&byte, 1, &got), ENODEV);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(door->close(), 0);
    EXPECT_EQ(second->open(), 0) << "free again after the first opener closed";
    EXPECT_EQ(second->close(), 0);
    EXPECT_EQ(qxfm_dev_close({}), ENOENT) << "close while closed";
}

TEST_P(DeviceTest, RequestCodes) {
    EXPECT_EQ(QXFM_DEV_IGNORED_1, 0x80084601u);
    // The size sits in the upper half of the code: 0x848 is 2120 bytes, the whole record, whose
    // last field starts at 2116 and takes 4. A change of the record's size therefore changes this
    // code and the answer's code too.
    EXPECT_EQ(QXFM_DEV_GET_REQUEST, 0x4848460au);
    EXPECT_EQ(QXFM_DEV_SET_ANSWER, 0x8848460bu);
    EXPECT_EQ(QXFM_DEV_STOP, 0x20004614u);
    EXPECT_EQ(QXFM_DEV_SET_FILEOP_ACTIVE, 0x80044615u);
    EXPECT_EQ(QXFM_DEV_SET_VNODE_ACTIVE, 0x80044616u);
    EXPECT_EQ(QXFM_DEV_IGNORED_23, 0x80044617u);

    ASSERT_EQ(door->open(), 0);
    uint64_t ignored = 5;
    EXPECT_EQ(door->ioctl(QXFM_DEV_IGNORED_1, &ignored), 0);
    EXPECT_EQ(set(QXFM_DEV_IGNORED_23, 1), 0);
    EXPECT_EQ(g_stat.fileop_active.load() + g_stat.vnode_active.load(), 0) << "the ignored codes change nothing";
    EXPECT_EQ(set(QXFM_DEV_SET_FILEOP_ACTIVE, 1), 0);
    EXPECT_EQ(g_stat.fileop_active.load(), 1);
    EXPECT_EQ(set(QXFM_DEV_SET_VNODE_ACTIVE, 1), 0);
    EXPECT_EQ(g_stat.vnode_active.load(), 1);
    EXPECT_EQ(set(QXFM_DEV_SET_FILEOP_ACTIVE, 0), 0);
    EXPECT_EQ(g_stat.fileop_active.load(), 0);
    // Switched on again so that both listeners are on and the stop below has something to switch
    // off in each.
    EXPECT_EQ(set(QXFM_DEV_SET_FILEOP_ACTIVE, 1), 0);

    EXPECT_EQ(door->ioctl(QXFM_DEV_STOP, nullptr), 0);
    EXPECT_EQ(g_stat.fileop_active.load() + g_stat.vnode_active.load(), 0) << "stop: both off";
    qx_filerequest record;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(&record), ECANCELED) << "a fetch after stop that has to wait";
    // Well under the default wait of two seconds, so the fetch was refused at once and did not
    // sleep first.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    // Direction, group and size are right for a switch here, so the number alone causes the
    // refusal.
    for (uint32_t number : {2u, 12u, 24u, 40u}) EXPECT_EQ(set(QXFM_IOC(QXFM_IOC_IN, number, 4), 1), EINVAL) << number;
    // Swaps only the group byte, 'F' for 'N': 0x80044615 becomes 0x80044e15.
    EXPECT_EQ(set((QXFM_DEV_SET_FILEOP_ACTIVE & ~0xff00u) | ('N' << 8), 1), EINVAL) << "another group";
    EXPECT_EQ(door->close(), 0);
    ASSERT_EQ(door->open(), 0);
    // A short wait keeps the test quick. EAGAIN means that the wait ran out, where a cancel still
    // in force would give ECANCELED.
    qxfm_set_request_wait(50ms);
    EXPECT_EQ(fetch(&record), EAGAIN) << "reopening clears the cancel";
}

TEST_P(DeviceTest, RecordLayoutAsFetched) {
    ASSERT_EQ(door->open(), 0);
    ASSERT_EQ(set(QXFM_DEV_SET_FILEOP_ACTIVE, 1), 0);
    auto download = heldDownload("/Users/ann/Downloads/setup.dmg");
    uint8_t raw[QXFM_FILEREQUEST_SIZE];
    // Filled with a non-zero byte, so every zero found below was written by the fetch and is not
    // left over from the buffer.
    std::memset(raw, 0xee, sizeof raw);
    ASSERT_EQ(door->ioctl(QXFM_DEV_GET_REQUEST, raw), 0);
    // Copies the bytes out because a plain byte array has no promised alignment for a 32-bit read.
    const auto u32 = [&](size_t at) {
        uint32_t value;
        std::memcpy(&value, raw + at, 4);
        return value;
    };
    uint64_t id;
    std::memcpy(&id, raw + 16, 8);
    for (size_t at = 0; at < 16; ++at) EXPECT_EQ(raw[at], 0) << "link byte " << at;
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(u32(24), 1u) << "pending";
    EXPECT_EQ(u32(28), 2u) << "type";
    EXPECT_EQ(u32(32), 2u) << "action: close";
    EXPECT_EQ(u32(36), 0u) << "vtype";
    EXPECT_EQ(u32(40), uint32_t(kBrowser)) << "pid";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw + 44)), "Opera");
    for (size_t at = 44 + 5; at < 61; ++at) EXPECT_EQ(raw[at], 0) << "name byte " << at;
    // The fields follow from the offsets: 17 bytes of name from 44, 1024 of source path from 61,
    // 1024 of target path from 1085, which ends at 2109, then three bytes of padding up to 2112.
    for (size_t at = 61; at < 1085; ++at) ASSERT_EQ(raw[at], 0) << "empty source path, byte " << at;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw + 1085)), "/Users/ann/Downloads/setup.dmg");
    for (size_t at = 1085 + 30; at < 2112; ++at) ASSERT_EQ(raw[at], 0) << "path and padding byte " << at;
    // The copy is taken before the record is marked as delivered, so the first fetch shows 1 and
    // the repeated fetch below shows the delivered state.
    EXPECT_EQ(u32(2112), 1u) << "state as it stood when handed out";
    EXPECT_EQ(u32(2116), 0u) << "wait word";

    qx_filerequest again;
    ASSERT_EQ(fetch(&again), 0) << "fetched but not answered: handed out again";
    EXPECT_EQ(again.id, id);
    EXPECT_EQ(again.state, QXFM_STATE_DELIVERED);
    // Handing the record out, even twice, does not release the download; only an answer does.
    EXPECT_EQ(download.wait_for(0ms), std::future_status::timeout);

    EXPECT_EQ(answer(99, 12), 0) << "an unknown id is no error";
    EXPECT_EQ(pool().size(), 1u);
    EXPECT_EQ(pool()[0].state, QXFM_STATE_DELIVERED) << "and changes nothing";
    EXPECT_EQ(answer(id, 12), 0);
    ASSERT_EQ(download.wait_for(2s), std::future_status::ready);
    // The answered record stays in the pool with the state exactly as it was sent.
    EXPECT_EQ(pool()[0].state, 12u);
    qxfm_set_request_wait(50ms);
    EXPECT_EQ(fetch(&again), EAGAIN) << "an answered record is not handed out";
}

TEST_P(DeviceTest, FetchInInsertionOrder) {
    ASSERT_EQ(door->open(), 0);
    ASSERT_EQ(set(QXFM_DEV_SET_VNODE_ACTIVE, 1), 0);
    // These writes run on the test's own thread and return without an answer, unlike a held
    // download, so two records can queue up.
    write("installer", "/Library/LaunchAgents/a.plist");
    write("installer", "/Library/LaunchDaemons/b.plist");
    qx_filerequest first, second;
    ASSERT_EQ(fetch(&first), 0);
    // The first record must be answered before the next fetch, which would otherwise hand out the
    // same one again.
    ASSERT_EQ(answer(first.id, 12), 0);
    ASSERT_EQ(fetch(&second), 0);
    EXPECT_STREQ(first.dst_path, "/Library/LaunchAgents/a.plist");
    EXPECT_STREQ(second.dst_path, "/Library/LaunchDaemons/b.plist");
    EXPECT_EQ(second.id, first.id + 1);
    EXPECT_EQ(first.type, QXFM_TYPE_VNODE);
}

TEST_P(DeviceTest, FetchWaitsOnceAndWakesOnInsert) {
    ASSERT_EQ(door->open(), 0);
    ASSERT_EQ(set(QXFM_DEV_SET_FILEOP_ACTIVE, 1), 0);
    qxfm_set_request_wait(150ms);
    qx_filerequest record;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(&record), EAGAIN);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms) << "after one wait";

    // Much longer than the two seconds allowed below, so a fetch that returns in time was woken by
    // the insert and not by its own timeout.
    qxfm_set_request_wait(10s);
    ASSERT_EQ(set(QXFM_DEV_SET_VNODE_ACTIVE, 1), 0);
    auto fetching = std::async(std::launch::async, [&] { return fetch(&record); });
    EXPECT_EQ(fetching.wait_for(100ms), std::future_status::timeout);
    start = std::chrono::steady_clock::now();
    write("installer", "/Library/LaunchAgents/x.plist");
    ASSERT_EQ(fetching.wait_for(2s), std::future_status::ready) << "at once on insert";
    EXPECT_EQ(fetching.get(), 0);
    // The record is filled on the other thread, so it is read only after get() has joined up with
    // it.
    EXPECT_STREQ(record.dst_path, "/Library/LaunchAgents/x.plist");
}

TEST_P(DeviceTest, CloseEndsTheFetchSwitchesOffAndReleasesHeldDownloads) {
    ASSERT_EQ(door->open(), 0);
    ASSERT_EQ(set(QXFM_DEV_SET_FILEOP_ACTIVE, 1), 0);
    ASSERT_EQ(set(QXFM_DEV_SET_VNODE_ACTIVE, 1), 0);
    qxfm_set_request_wait(10s);
    auto fetching = std::async(std::launch::async, [&] {
        qx_filerequest next;
        return fetch(&next);
    });
    // The close must find the fetch already asleep; without this wait it could come first, and the
    // test would not show that a sleeper is woken.
    EXPECT_TRUE(waitUntil([] { return kern::sleepers(&qxfm::g_request_channel) > 0; }, 5s, "the fetch asleep"));
    EXPECT_EQ(door->close(), 0);
    ASSERT_EQ(fetching.wait_for(2s), std::future_status::ready);
    const int ended = fetching.get();
    // Through the socket the answer may race the end of the connection.
    EXPECT_TRUE(ended == ECANCELED || (GetParam() == Via::Socket && ended == EIO)) << ended;
    EXPECT_EQ(g_stat.fileop_active.load() + g_stat.vnode_active.load(), 0);

    // The second half starts with a fresh door, to show that a new opener can switch on and hold
    // downloads after the cancelled fetch.
    door = makeDoor();
    ASSERT_EQ(door->open(), 0);
    ASSERT_EQ(set(QXFM_DEV_SET_FILEOP_ACTIVE, 1), 0);
    auto download = heldDownload("/Users/ann/Downloads/a.dmg");
    qx_filerequest record;
    // Fetched but left unanswered, so the close is the only thing that can let the download go.
    ASSERT_EQ(fetch(&record), 0);
    EXPECT_EQ(download.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(door->close(), 0);
    ASSERT_EQ(download.wait_for(2s), std::future_status::ready) << "released at once, not after 30 s";
    EXPECT_EQ(g_stat.fileop_active.load(), 0);
}

TEST_P(DeviceTest, DefaultFetchWaitIsTwoSeconds) {
    ASSERT_EQ(door->open(), 0);
    qx_filerequest record;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(&record), EAGAIN);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower limit leaves 100 ms for timer tolerance, and the upper one allows for a slow
    // machine while still ruling out a second full wait.
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 4s);
}

INSTANTIATE_TEST_SUITE_P(Doors, DeviceTest, kBothDoors, viaName);

// An opener tracked by its pid that died: the next open switches the
// listeners off, cancels the wait and lets held downloads go.
class DeviceDirectTest : public DeviceTest {};

TEST_P(DeviceDirectTest, DeadOpenerFoundAtTheNextOpen) {
    ASSERT_EQ(door->open(), 0);
    ASSERT_EQ(set(QXFM_DEV_SET_FILEOP_ACTIVE, 1), 0);
    auto download = heldDownload("/Users/ann/Downloads/a.dmg");
    // Removes the process without closing its door, which leaves the device open in the name of a
    // dead pid.
    kernel.removeProcess(kOpener);
    // This attempt sets off the clean-up but is still refused, since the first door has not been
    // closed.
    auto other = doors.directDoor();
    EXPECT_EQ(other->open(), EBUSY) << "the descriptor is still open";
    ASSERT_EQ(download.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(g_stat.fileop_active.load(), 0);
    qx_filerequest record;
    EXPECT_EQ(fetch(&record), ECANCELED);
}

INSTANTIATE_TEST_SUITE_P(Direct, DeviceDirectTest, ::testing::Values(Via::Direct));

// A suite of its own, because a test of the base suite would run on both doors. Deriving brings in
// the fixture but not the base suite's tests.
class DeviceSocketTest : public DeviceTest {};

TEST_P(DeviceSocketTest, SocketIsTheOwnersAlone) {
    // The shared check lives in DeviceDoors; it is handed this driver's open count so that it can
    // see whether an open got through.
    doors.expectSocketIsTheOwnersAlone([] { return qxfm::g_nopen_handles.load(); });
}

TEST_P(DeviceSocketTest, OpenerDeathClosesTheDevice) {
    // Open, switch the download listener on, wait for a request, then it is killed.
    qx_set_fileop_active(0);
    // The fetch comes last because it blocks: with no file event it keeps the child inside the
    // device until it is killed.
    const auto child = doors.forkOpener({{uint32_t(kern::DevOp::Open), 1, 0, 0},
                                         {uint32_t(kern::DevOp::Ioctl), 2, QXFM_DEV_SET_FILEOP_ACTIVE, 4, 1},
                                         {uint32_t(kern::DevOp::Ioctl), 3, QXFM_DEV_GET_REQUEST, 0}},
                                        true);
    ASSERT_TRUE(child->started());
    // Far longer than the two seconds allowed after the kill, so the fetch can only end in time
    // because its opener died.
    qxfm_set_request_wait(30s);
    waitFor([] { return g_stat.fileop_active.load() != 0; }, 5s);
    // The wait above does not fail the test by itself; this assertion does, and it stops before
    // the later steps lose their meaning.
    ASSERT_EQ(g_stat.fileop_active.load(), 1) << "the child switched the listener on";
    EXPECT_EQ(qxfm::g_user_pid.load(), child->pid()) << "the opener's pid from its credentials";
    waitFor([] { return qxfm::g_nioctls.load() != 0; }, 5s);
    ASSERT_EQ(qxfm::g_nioctls.load(), 1) << "the child waits for a request";
    child->kill();
    // Waits for both counts, as the handle's release and the end of the sleeping fetch are
    // separate events.
    waitFor([] { return qxfm::g_nopen_handles.load() == 0 && qxfm::g_nioctls.load() == 0; }, 2s);
    EXPECT_EQ(qxfm::g_nopen_handles.load(), 0) << "closed for the dead opener";
    EXPECT_EQ(qxfm::g_nioctls.load(), 0) << "its fetch ended";
    EXPECT_EQ(g_stat.fileop_active.load(), 0);
    EXPECT_EQ(door->open(), 0) << "free for the next opener";
}

INSTANTIATE_TEST_SUITE_P(Socket, DeviceSocketTest, ::testing::Values(Via::Socket));

}  // namespace
}  // namespace vb::test
