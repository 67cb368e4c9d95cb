// The file-operation listener's download patterns, its hold of a download
// until the answer, and the launch-folder (vnode) listener, driven through the
// kauth scopes as the file system would report operations.

#include "tests/QxFileMonDrv/filemon_fixture.h"
#include "tests/support/wait.h"

#include <atomic>
#include <future>
#include <thread>

namespace vb::test {
namespace {

using namespace std::chrono_literals;

// Holds no state of its own: the fixture starts the module with the file-operation listener on and
// the launch-folder listener untouched. An operation that is to be held blocks the thread that
// reports it, so a test that must answer or release it reports it through std::async. Tests that
// want a record without a hold set the wait time to zero first.
class ListenerTest : public FileMonTest {};

// The table pairs near misses, since process names match by different rules: one row shows that
// case counts, one that a longer name fails, another that a longer name passes. Paths count as
// well: moving x.download/x out to x is recorded, but renaming x.download/x.part to x.download/x
// is not, as the file stays in the same staging folder.
TEST_F(ListenerTest, DownloadPatterns) {
    qx_set_fileop_waittime(0ms);  // no hold: only the records count here
    enum Op { Rename, Close, CloseUnmodified };
    struct Case {
        const char* process;
        Op op;
        const char* from;  // renames: the old path; closes: unused
        const char* to;    // the new path, or the closed file
        bool recorded;
    } cases[] = {
        {"Thunder", Rename, "/Users/ann/Downloads/a.zip.td", "/Users/ann/Downloads/a.zip", true},
        {"Thunder", Rename, "/Users/ann/Downloads/a.zip", "/Users/ann/Downloads/b.zip", false},
        {"Google Chrome", Rename, "/Users/ann/Downloads/a.crdownload", "/Users/ann/Downloads/a", true},
        {"Google Chrome", Rename, ".crdownload", "/Users/ann/Downloads/a", false},  // only the suffix
        {"Google Chrome H", Rename, "/Users/ann/Downloads/a.crdownload", "/Users/ann/Downloads/a", false},
        {"Google Chrome", Close, nullptr, "/Users/ann/Downloads/a", false},
        {"firefox", Rename, "/Users/ann/Downloads/a.zip.part", "/Users/ann/Downloads/a.zip", true},
        {"Firefox", Rename, "/Users/ann/Downloads/a.zip.part", "/Users/ann/Downloads/a.zip", false},
        {"Mail", Close, nullptr, "/Users/ann/Downloads/Mail Downloads/bill.pdf", true},
        {"Mail", CloseUnmodified, nullptr, "/Users/ann/Downloads/Mail Downloads/bill.pdf", false},
        {"Mail", Close, nullptr, "/Users/ann/Library/Mail/V2/msg.emlx", false},
        {"Mail", Close, nullptr, "/private/var/folders/xy/T/bill.pdf", false},
        {"Mail", Close, nullptr, "/Users/ann/Saved/com.apple.mail.savedState/data", false},
        {"Mail", Rename, "/Users/ann/a.td", "/Users/ann/a", false},
        {"Opera", Close, nullptr, "/Users/ann/Downloads/setup.dmg", true},
        {"Opera", Close, nullptr, "/Users/ann/Saved/com.apple.mail.savedState/data", true},
        {"Opera", Close, nullptr, "/Users/ann/Library/Caches/x", false},
        {"Opera", Close, nullptr, "/Users/Library/x", true},  // no user name: not a user's Library
        {"Safari", Rename, "/Users/ann/Downloads/x.download/x", "/Users/ann/Downloads/x", true},
        {"Safari", Rename, "/Users/ann/Downloads/x.download/x.part", "/Users/ann/Downloads/x.download/x", false},
        {"Safari", Rename, "/Users/ann/Downloads/a.download/x", "/Users/ann/Downloads/b.download/x", true},
        {"Safari", Rename, "/Users/ann/Downloads/x", "/Users/ann/Library/Safari/x", false},
        {"Safari", Rename, "/Users/ann/Downloads/x", "/private/var/folders/xy/x", false},
        {"SafariForWebKit", Rename, "/Users/ann/a", "/Users/ann/b", true},
        {"MobileSafari", Rename, "/Users/ann/a", "/Users/ann/b", false},
    };
    // Records stay in the pool from one row to the next, so each row is judged by how much the
    // pool grew, not by its size.
    for (const Case& c : cases) {
        const std::string label = std::string(c.process) + " " + c.to;
        const auto before = pool().size();
        // An unmodified close passes flags of 0, so the missing modified flag is what separates it
        // from the recorded close of the same path.
        const int result = c.op == Rename ? rename(c.process, c.from, c.to)
                                          : close(c.process, c.to, c.op == Close ? kern::kFileopCloseModified : 0);
        // Checked for recorded and ignored rows alike: the listener observes and leaves the
        // decision to others.
        EXPECT_EQ(result, kern::kKauthResultDefer) << label;
        // This has to stop the test on a mismatch, because the code below dereferences last(),
        // which would be empty or would give an older row's record.
        ASSERT_EQ(pool().size(), before + (c.recorded ? 1 : 0)) << label;
        if (!c.recorded) continue;
        const qx_filerequest record = *last();
        EXPECT_EQ(record.type, QXFM_TYPE_DOWNLOAD) << label;
        EXPECT_EQ(record.action, c.op == Rename ? kern::kFileopRename : kern::kFileopClose) << label;
        EXPECT_EQ(record.pid, kBrowser) << label;
        EXPECT_STREQ(record.proc_name, c.process) << label;
        // A close has a single path, which goes into dst_path, so src_path must be an empty string
        // there.
        EXPECT_STREQ(record.src_path, c.op == Rename ? c.from : "") << label;
        EXPECT_STREQ(record.dst_path, c.to) << label;
        // Downloads leave vtype at 0; the launch-folder listener is the one that fills it in.
        EXPECT_EQ(record.vtype, 0) << label;
    }

    // The rename below is a row recorded above while the listener was on, so an unchanged pool can
    // be put down to the switch.
    qx_set_fileop_active(0);
    const auto before = pool().size();
    rename("Google Chrome", "/Users/ann/Downloads/a.crdownload", "/Users/ann/Downloads/a");
    close("Mail", "/Users/ann/Downloads/bill.pdf");
    EXPECT_EQ(pool().size(), before) << "nothing while the download listener is off";
}

// The folder is 21 + 1100 = 1121 characters, so the cut at 1023 falls inside the run of d's and
// both stored paths lose their file names. The rename is still recorded, which shows that the
// .crdownload suffix is looked for in the full path and not in the shortened copy.
TEST_F(ListenerTest, LongPathsAreTruncated) {
    qx_set_fileop_waittime(0ms);
    const std::string folder = "/Users/ann/Downloads/" + std::string(1100, 'd');
    rename("Google Chrome", folder + "/a.crdownload", folder + "/a");
    ASSERT_TRUE(last());
    EXPECT_EQ(std::string(last()->dst_path), (folder + "/a").substr(0, 1023));
    EXPECT_EQ(std::string(last()->src_path), (folder + "/a.crdownload").substr(0, 1023));
}

// Sets no wait time, so the one in force must outlast both the fetch and the 200 ms check; a
// shorter one would end the hold before the answer.
TEST_F(ListenerTest, HoldEndsOnTheAnswer) {
    auto download = std::async(
        std::launch::async, [] { return rename("firefox", "/Users/ann/Downloads/a.part", "/Users/ann/Downloads/a"); });
    qx_filerequest fetched{};
    // Polled because the other thread may not have added its record yet. If it never comes,
    // fetched stays zeroed and the path check below ends the test.
    EXPECT_TRUE(vb::test::waitUntil([&] { return get_one_file_request(&fetched) == 0; }, 5s, "the rename's request"));
    ASSERT_STREQ(fetched.dst_path, "/Users/ann/Downloads/a");
    EXPECT_EQ(download.wait_for(200ms), std::future_status::timeout) << "held until answered";

    // The id is what ties an answer to its record, so only the id and the state are filled in.
    qx_filerequest answer{};
    answer.id = fetched.id;
    answer.state = QXFM_STATE_ANSWERED | QXFM_STATE_ALLOWED;
    ASSERT_EQ(set_file_req_answer(&answer), 0);
    ASSERT_EQ(download.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(download.get(), kern::kKauthResultDefer) << "an answer never denies";
    ASSERT_TRUE(last());
    EXPECT_EQ(last()->state, 12u);
    // The cleared mark matters beyond this test: a full pool makes room by dropping records that
    // are no longer pending.
    EXPECT_EQ(last()->pending, 0u) << "no longer waited for";
}

// Covers the order in which the answer arrives before anyone sleeps. A wait that slept without
// first looking at the state would miss that wakeup and last the full 30 seconds, which the
// one-second limit would catch.
TEST_F(ListenerTest, AnswerBeforeTheWaitEndsItAtOnce) {
    qx_set_fileop_waittime(30s);
    qx_filerequest* request = qx_alloc_file_req();
    ASSERT_NE(request, nullptr);
    // From here the pool owns the record, so the test does not free it and keeps the pointer just
    // for the wait.
    ASSERT_EQ(insert_file_req(request), 0);
    qx_filerequest answer{};
    answer.id = request->id;
    answer.state = QXFM_STATE_ANSWERED;
    ASSERT_EQ(set_file_req_answer(&answer), 0);
    const auto start = std::chrono::steady_clock::now();
    // The epoch is read right before the call and nothing releases in between, so an early return
    // has to come from the stored answer.
    qx_wait_for_answer(request, g_stat.release_epoch.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(request->pending, 0u);
}

TEST_F(ListenerTest, UnansweredDownloadTimesOutAloneAndTheListenerStaysOn) {
    qx_set_fileop_waittime(150ms);
    const auto start = std::chrono::steady_clock::now();
    // Called on the test's own thread, since the 150 ms limit ends the hold without help from
    // another one.
    EXPECT_EQ(rename("Google Chrome", "/Users/ann/Downloads/a.crdownload", "/Users/ann/Downloads/a"),
              kern::kKauthResultDefer);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms) << "held for the wait time";
    EXPECT_EQ(g_stat.fileop_active.load(), 1) << "the listener stays on";
    ASSERT_TRUE(last());
    EXPECT_EQ(last()->pending, 0u);
    // The record is still in the pool, as last() has just shown, so the -1 comes from its cleared
    // pending mark and not from an empty pool.
    qx_filerequest fetched{};
    EXPECT_EQ(get_one_file_request(&fetched), -1) << "a download no longer held is not handed out";

    // Without this the close below would be held for 150 ms too, as nobody answers it.
    qx_set_fileop_waittime(0ms);
    close("Opera", "/Users/ann/Downloads/b.dmg");
    EXPECT_STREQ(last()->dst_path, "/Users/ann/Downloads/b.dmg") << "the next download is still recorded";
}

TEST_F(ListenerTest, ReleaseLetsEveryHeldDownloadGo) {
    std::vector<std::future<int>> downloads;
    // The name is captured by value because the loop variable changes while the threads run; the
    // literals it points to outlive them.
    for (const char* name : {"a", "b"})
        downloads.push_back(std::async(std::launch::async,
                                       [name] { return close("Opera", std::string("/Users/ann/Downloads/") + name); }));
    // Releasing before both downloads are inside the listener could miss the later one, which
    // would then be held until its own wait ran out.
    EXPECT_TRUE(vb::test::waitUntil([] { return g_stat.callbacks.load() == 2; }, 5s, "both downloads held"));
    qx_release_held_requests();
    for (auto& download : downloads) ASSERT_EQ(download.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(g_stat.fileop_active.load(), 1) << "only the device's close switches it off";
}

// Three threads take part: one is held in the close, this one blocks in the unregistration, and
// the third answers once it sees the unregistration asleep on g_stat.callbacks. Answering earlier
// would let the download finish first and prove nothing about the waiting.
TEST_F(ListenerTest, UnregistrationWaitsForAHeldDownload) {
    auto download = std::async(std::launch::async, [] { return close("Opera", "/Users/ann/Downloads/a.dmg"); });
    ASSERT_TRUE(vb::test::waitUntil([] { return g_stat.callbacks.load() == 1; }, 5s, "the download held"));
    std::atomic<bool> answered{false};
    auto answering = std::async(std::launch::async, [&answered] {
        EXPECT_TRUE(vb::test::waitUntil([] { return kern::sleepers(&g_stat.callbacks) > 0; }, 5s,
                                        "the unregistration to wait for the held download"));
        qx_filerequest answer{};
        // Ids start at 0 in a freshly started module, so the single download here has id 0.
        answer.id = 0;
        answer.state = QXFM_STATE_ANSWERED;
        // Set before the answer is given, because the answer may let the unregistration return at
        // once and the check on the main thread must then already see true.
        answered = true;
        set_file_req_answer(&answer);
    });
    EXPECT_EQ(qx_unregister_listener(), 0);
    EXPECT_TRUE(answered) << "returned only after the held download was answered";
    EXPECT_EQ(download.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(kern::kauthListeners(kern::kKauthScopeFileop), 0);
    // Waits for the helper to finish with the module before the listeners are registered again for
    // TearDown.
    answering.get();
    ASSERT_EQ(qx_register_listener(), 0);
}

TEST_F(ListenerTest, FailedRegistrationUndoesItself) {
    ASSERT_EQ(qx_unregister_listener(), 0);
    for (int after : {0, 1}) {  // the vnode scope fails, or the file-operation scope after it
        // The second argument is the number of registrations let through first. With 1 the vnode
        // scope is already registered when the file-operation scope fails, so it has to be taken
        // back.
        kern::kauthFailNextListen(1, after);
        EXPECT_EQ(qx_register_listener(), -1) << after;
        EXPECT_EQ(kern::kauthListeners(kern::kKauthScopeVnode), 0) << after;
        EXPECT_EQ(kern::kauthListeners(kern::kKauthScopeFileop), 0) << after;
        // While the lock is null the fixture's pool() and last() must not be called, as they lock
        // it without checking.
        EXPECT_EQ(g_stat.pool_lock, nullptr) << after;
        EXPECT_EQ(g_stat.registered, 0) << after;
    }
    // Shows that the failed attempts do not block a later one, and gives TearDown a registered
    // module to unload.
    ASSERT_EQ(qx_register_listener(), 0);
}

TEST_F(ListenerTest, LaunchFolderWrites) {
    // The executable's name differs from the reported short name "installer", so the proc_name
    // check below can tell which of the two was stored.
    kernel.addProcess(500, 1, "/usr/local/bin/installer-helper-tool");
    qx_set_vnode_active(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(write("installer", "/Library/LaunchAgents/com.example.agent.plist",
                    kern::kVnodeWriteData | kern::kVnodeAppendData, 500),
              kern::kKauthResultDefer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "not held";
    // Two action bits in one call make one record that carries both, not one record per bit.
    ASSERT_EQ(pool().size(), 1u);
    const qx_filerequest record = *last();
    EXPECT_EQ(record.type, QXFM_TYPE_VNODE);
    EXPECT_EQ(record.action, int(kern::kVnodeWriteData | kern::kVnodeAppendData));
    EXPECT_EQ(record.vtype, kern::kVreg);
    EXPECT_EQ(record.pid, 500);
    EXPECT_STREQ(record.proc_name, "installer") << "the acting process's own short name";
    EXPECT_STREQ(record.dst_path, "/Library/LaunchAgents/com.example.agent.plist");
    // Still set because the record has not been handed out; until then a full pool may not drop
    // it.
    EXPECT_EQ(record.pending, 1u);

    // Each row breaks one condition: the access bit marks a mere query even beside a write bit,
    // reading changes nothing, the folder must stand at the start of the path, and a path shorter
    // than the folder's name does not match.
    struct Case {
        const char* path;
        uint32_t action;
    } ignored[] = {
        {"/Library/LaunchAgents/com.example.agent.plist", kern::kVnodeAccess | kern::kVnodeWriteData},
        {"/Library/LaunchAgents/com.example.agent.plist", kern::kVnodeReadData},
        {"/Users/ann/Library/LaunchAgents/x.plist", kern::kVnodeWriteData},
        {"/Library/Launch", kern::kVnodeWriteData},
    };
    for (const Case& c : ignored) write("installer", c.path, c.action, 500);
    EXPECT_EQ(pool().size(), 1u);
    for (const char* folder : {"/Library/LaunchDaemons/a", "/System/Library/LaunchDaemons/b",
                               "/System/Library/LaunchAgents/c", "/Library/LaunchAgentsX/d"})
        write("installer", folder, kern::kVnodeWriteData, 500);
    // One record from the first write plus four from the loop. LaunchAgentsX counts because no
    // slash is required after the folder's name.
    EXPECT_EQ(pool().size(), 5u) << "the four folders, by plain prefix";

    qx_set_vnode_active(0);
    write("installer", "/Library/LaunchAgents/e", kern::kVnodeWriteData, 500);
    EXPECT_EQ(pool().size(), 5u);
}

// The same bit reads differently by vnode type: kVnodeWriteData prints as WRITE_DATA for a file
// and as ADD_FILE for a folder. An empty mask still gives the braces and the newline.
TEST_F(ListenerTest, ActionNames) {
    struct Case {
        uint32_t action;
        int vtype;
        const char* text;
    } cases[] = {
        {kern::kVnodeWriteData | kern::kVnodeAppendData, kern::kVreg, "{ WRITE_DATA APPEND_DATA }\n"},
        {kern::kVnodeWriteData | kern::kVnodeAppendData | kern::kVnodeDeleteChild, kern::kVdir,
         "{ ADD_FILE ADD_SUBDIRECTORY DELETE_CHILD }\n"},
        {kern::kVnodeReadData | kern::kVnodeDelete | kern::kVnodeAccess | kern::kVnodeNoImmutable, kern::kVreg,
         "{ READ_DATA DELETE ACCESS NOIMMUTABLE }\n"},
        {0, kern::kVreg, "{ }\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(qx_action_print(c.action, c.vtype), c.text);
}

TEST_F(ListenerTest, PoolOf1001AndItsPurge) {
    std::vector<qx_filerequest*> held;
    for (int i = 0; i < QX_FILE_REQUESTS_MAX; ++i) {
        held.push_back(qx_alloc_file_req());
        ASSERT_EQ(insert_file_req(held.back()), 0);
    }
    // A refused insert leaves the record with its caller, which is why extra can be offered again
    // further down.
    qx_filerequest* extra = qx_alloc_file_req();
    EXPECT_EQ(insert_file_req(extra), -1) << "full of records still waited for";
    // Raised so that a hold would show: if the refused download were held anyway, the close would
    // take 30 seconds.
    qx_set_fileop_waittime(30s);
    const auto start = std::chrono::steady_clock::now();
    close("Opera", "/Users/ann/Downloads/lost.dmg");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "an unrecorded download is not held";
    // Counts the full pool, the extra record the test still owns and 4 other blocks under the tag;
    // a leaked record of the lost download would make it one more.
    EXPECT_EQ(g_filemon_tag->blocks(), size_t(QX_FILE_REQUESTS_MAX + 1 + 4)) << "its record was freed";

    g_stat.pool_lock->lock();
    // Picks indexes 0, 7, 14 up to 63, so the purge must search past the head of the pool. The
    // lock is needed because pending belongs to records already in the pool.
    for (int i = 0; i < 10; ++i) held[size_t(i) * 7]->pending = 0;
    g_stat.pool_lock->unlock();
    EXPECT_EQ(insert_file_req(extra), 0);
    // One insert drops all ten finished records, not just the one it needs: with a limit of 1001
    // that leaves 1001 - 10 + 1 = 992. The ten pointers in held are not used after this.
    EXPECT_EQ(file_req_count(), uint32_t(QX_FILE_REQUESTS_MAX - 10 + 1));
    EXPECT_EQ(extra->id, uint64_t(QX_FILE_REQUESTS_MAX)) << "ids keep counting";
}

// Nobody waits on launch-folder records, so being handed out is what lets them go. Otherwise a
// full pool would refuse new ones for good.
TEST_F(ListenerTest, DeliveredLaunchFolderRecordsMakeRoom) {
    qx_set_vnode_active(1);
    for (int i = 0; i < QX_FILE_REQUESTS_MAX; ++i) write("installer", "/Library/LaunchAgents/a.plist");
    ASSERT_EQ(file_req_count(), uint32_t(QX_FILE_REQUESTS_MAX));
    write("installer", "/Library/LaunchAgents/b.plist");
    EXPECT_EQ(file_req_count(), uint32_t(QX_FILE_REQUESTS_MAX)) << "none handed out yet: none can go";

    qx_filerequest fetched{};
    ASSERT_EQ(get_one_file_request(&fetched), 0);
    // The first fetch and these 600 hand out 601 records, ids 0 to 600. The last one is fetched
    // but not answered.
    for (int i = 0; i < 600; ++i) {
        qx_filerequest answer{};
        answer.id = fetched.id;
        answer.state = QXFM_STATE_ANSWERED | QXFM_STATE_ALLOWED;
        ASSERT_EQ(set_file_req_answer(&answer), 0);
        ASSERT_EQ(get_one_file_request(&fetched), 0);
    }
    EXPECT_EQ(fetched.id, 600u) << "handed out in order";
    write("installer", "/Library/LaunchAgents/c.plist");
    // The unanswered id 600 is among the 601 dropped, so delivery alone is enough. With a limit of
    // 1001 that leaves 1001 - 601 + 1 = 401.
    EXPECT_EQ(file_req_count(), uint32_t(QX_FILE_REQUESTS_MAX - 601 + 1)) << "the delivered ones were purged";
    EXPECT_STREQ(last()->dst_path, "/Library/LaunchAgents/c.plist");
}

}  // namespace
}  // namespace vb::test
