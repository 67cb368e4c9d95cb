// The removal engine: files and clean-up lists of signature hits, family hits,
// which paths and processes a clean-up list may touch, and the reports.

#include "QxSecurity/QxTorjan/QxKillTorjans.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "QxSecurity/QxTorjan/AntiTrojan/QxAntiTrojan.h"
#include "platform/dispatch/dispatch.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"

namespace {

// exists() follows links and answers false for a dangling one, so links are asked for separately.
// A link that is still there counts as present whatever it points to.
bool present(const QString& host) { return QFileInfo::exists(host) || QFileInfo(host).isSymLink(); }

struct Report {
    QString path;
    float progress;
    bool success;
};

// Notes what the removal engine reports. The thread checks sit in the callbacks themselves, so a
// report delivered off the main thread fails the test that caused it.
class Recorder : public QxKillTorjansDelegate {
public:
    bool killTorjansProgress(const QxTorjanResultItemsRef& item, float progress, bool isSuccess) override {
        std::lock_guard lock(mutex);
        reports.push_back({item->path(), progress, isSuccess});
        EXPECT_TRUE(vb::dispatch::isMainThread());
        return false;
    }
    void killTorjansEnd() override {
        EXPECT_TRUE(vb::dispatch::isMainThread());
        // A counter and not a flag, so that a test can also check that the end came exactly once.
        ++ends;
    }
    // Returns false after 60 seconds without an end. It looks for one end or more, so a recorder
    // that has already seen one cannot be used to wait for a second run.
    bool waitForEnd() {
        return vb::dispatch::waitUntil([&] { return ends.load() > 0; }, std::chrono::seconds(60));
    }
    std::mutex mutex;
    std::vector<Report> reports;
    std::atomic<int> ends{0};
};

// A hit on a named record. Without a clean-up list the file at path is to be removed; with one,
// the entries of the list are carried out and the file itself stays.
QxTorjanResultItemsRef signatureHit(const QString& path, std::optional<QxKillList> cleanUp = std::nullopt) {
    auto record = std::make_shared<QxTorjanItem>();
    record->setName("OSX/Test");
    record->setKillArray(std::move(cleanUp));
    auto hit = std::make_shared<QxTorjanResultItems>();
    hit->setPath(path);
    hit->setTorjanItem(record);
    return hit;
}

// A family hit carries its name itself and has no record, so there is no clean-up list to follow.
QxTorjanResultItemsRef familyHit(const QString& path) {
    auto hit = std::make_shared<QxTorjanResultItems>();
    hit->setPath(path);
    hit->setTorjanName("OSX/DevilRobberV3.A");
    hit->setSpec(true);
    return hit;
}

// A running program of the given name (a copy of sleep), ended and reaped at the end.
struct Program {
    QTemporaryDir dir;
    pid_t pid = -1;
    explicit Program(const QString& name) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(QFile::copy("/bin/sleep", path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        // Encoded before the fork, so that the child has nothing left to prepare and goes straight
        // to exec.
        const QByteArray native = QFile::encodeName(path);
        pid = ::fork();
        // If exec fails, the child leaves through _exit, which keeps it from running the suite's
        // exit handlers and flushing its buffers a second time. The argument of 30 seconds bounds
        // the life of a program nobody ends.
        if (pid == 0) {
            ::execl(native.constData(), native.constData(), "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Wait until the kernel shows the new executable.
        for (int i = 0; i < 2000; ++i) {
            // Right after the fork the child still shows the test's own executable, and a search
            // by name would miss it. The loop allows 2000 steps of 5 ms, about 10 seconds, and
            // then goes on without reporting an error.
            QFileInfo exe(QString("/proc/%1/exe").arg(pid));
            if (exe.symLinkTarget().endsWith(name)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // True when it was ended by a signal.
    bool wasKilled() {
        int status = 0;
        for (int i = 0; i < 4000; ++i) {
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                // Once reaped, the number may be given to another process. Forgetting it keeps the
                // destructor from signalling a stranger.
                pid = -1;
                // An ordinary exit answers false, be it the sleep running out or the 127 of a
                // failed exec.
                return WIFSIGNALED(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    ~Program() {
        // The guard matters: kill() with -1 would signal every process this user may signal. The
        // body runs before the members are destroyed, so the program has ended before its folder
        // is deleted.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

TEST(QxKillTorjans, RemovesFilesAndCarriesOutCleanUpLists) {
    vb::test::FixtureRoot root;
    root.file("/Users/tester/Downloads/plain.bin", 4);
    root.file("/Users/tester/Downloads/flagged.bin", 4);
    root.file("/Users/tester/Library/Agent/payload", 4);
    root.file("/Users/tester/Library/Pixel_mator", 4);
    // The launch agent names the file above as its program. One family hit on that file is
    // expected to take both away.
    root.plist("/Users/tester/Library/LaunchAgents/com.apple.pixel.plist",
               vb::Dict{{"Program", "/Users/tester/Library/Pixel_mator"}});
    Program evil("evilproc");
    QxAntiTrojan anti;
    // Makes sure the planted files are recognised at all, so that their absence further down is
    // the work of the removal.
    ASSERT_FALSE(anti.scan({}, false).isEmpty());

    // No lister is given here, so the running evilproc has to be found by the killer's own means.
    QxKillTorjans killer({}, &anti);
    Recorder r;
    // One hit of each sort. The list of the second also holds an entry with an unknown verb and
    // one with too few parts; since its report must say success, such entries are passed over and
    // do not count as failures.
    const QList<QxTorjanResultItemsRef> hits = {
        signatureHit("/Users/tester/Downloads/plain.bin"),
        signatureHit("/Users/tester/Downloads/flagged.bin",
                     QxKillList{{"d", "/Users/tester/Library/Agent", "payload"}, {"k", "evilproc"}, {"x", "y"}, {"d"}}),
        familyHit("/Users/tester/Library/Pixel_mator"),
    };
    ASSERT_TRUE(killer.killTorjanItem(hits, &r));
    ASSERT_TRUE(r.waitForEnd());
    killer.waitForRemovals();

    EXPECT_FALSE(present(root.host("/Users/tester/Downloads/plain.bin")));
    // The clean-up list acts instead of removing the flagged file.
    EXPECT_TRUE(present(root.host("/Users/tester/Downloads/flagged.bin")));
    EXPECT_FALSE(present(root.host("/Users/tester/Library/Agent/payload")));
    EXPECT_TRUE(evil.wasKilled());
    // The family removal ran.
    EXPECT_FALSE(present(root.host("/Users/tester/Library/Pixel_mator")));
    EXPECT_FALSE(present(root.host("/Users/tester/Library/LaunchAgents/com.apple.pixel.plist")));

    std::lock_guard lock(r.mutex);
    ASSERT_EQ(r.reports.size(), 3u);
    EXPECT_EQ(r.reports[0].path, "/Users/tester/Downloads/plain.bin");
    EXPECT_EQ(r.reports[1].path, "/Users/tester/Downloads/flagged.bin");
    EXPECT_EQ(r.reports[2].path, "/Users/tester/Library/Pixel_mator");
    for (const Report& report : r.reports) {
        // The progress is the share of one hit and not a running total: three hits give three
        // reports of one third each.
        EXPECT_FLOAT_EQ(report.progress, 1.0f / 3);
        EXPECT_TRUE(report.success) << report.path.toStdString();
    }
    EXPECT_EQ(r.ends.load(), 1);
}

// A page closed while its removal runs hears nothing more of it (its reports
// wait on the main queue meanwhile); the removal itself is done.
TEST(QxKillTorjans, APageClosedDuringTheRemovalIsNeverCalled) {
    vb::test::FixtureRoot root;
    root.file("/Users/tester/Downloads/a", 4);
    // Static because the member functions of a local class cannot use the automatic variables of
    // the function around it.
    static std::atomic<int> closedCalls{0};
    // Also a QObject, so that its deletion can be noticed. A plain Recorder offers no such sign
    // and has to stay alive until the end is reported.
    struct ClosingPage : QObject, QxKillTorjansDelegate {
        bool killTorjansProgress(const QxTorjanResultItemsRef&, float, bool) override {
            ++closedCalls;
            return false;
        }
        void killTorjansEnd() override { ++closedCalls; }
    };
    struct StayingPage : QObject, Recorder {};
    QxAntiTrojan anti;
    QxKillTorjans killer({}, &anti);
    auto closing = std::make_unique<ClosingPage>();
    ASSERT_TRUE(killer.killTorjanItem({signatureHit("/Users/tester/Downloads/a")}, closing.get()));
    // Waits for the work and not for the reports, which are still queued when the page is deleted
    // on the next line. Letting the main queue run in between would deliver them to a living page
    // and prove nothing.
    killer.waitForRemovals();
    closing.reset();
    // A page that stays is told, after everything queued before.
    StayingPage staying;
    // There is no file b in the fixture; a report and an end are expected all the same. They queue
    // behind those of the first removal, so once this end has come, a call to the closed page
    // would have happened already and the count of zero is final.
    ASSERT_TRUE(killer.killTorjanItem({signatureHit("/Users/tester/Downloads/b")}, &staying));
    ASSERT_TRUE(staying.waitForEnd());
    EXPECT_EQ(closedCalls.load(), 0);
    EXPECT_FALSE(present(root.host("/Users/tester/Downloads/a")));
    std::lock_guard lock(staying.mutex);
    EXPECT_EQ(staying.reports.size(), 1u);
}

TEST(QxKillTorjans, CleanUpEntriesOutsideTheAllowedPlacesAreRefused) {
    QTemporaryDir outside;
    QFile keep(outside.filePath("keep"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // One clean-up entry that must be refused, with the file or link it would have destroyed.
    struct Case {
        const char* name;
        QStringList entry;
        QString victim;  // Mac path that must survive ("" when outside the root)
    };
    // The last two parts of an entry are folder and name, and it is the joined, resolved path that
    // counts. "/Users/tester/../other" begins like the home but means /Users/other, and "/Users"
    // with "tester" is the home itself. The link cases lie inside the home by their text and
    // elsewhere by their target.
    const Case cases[] = {
        {"system folder", {"d", "/System/Library", "Core"}, "/System/Library/Core"},
        {"climbing out of the home", {"d", "/Users/tester/../other", "file"}, "/Users/other/file"},
        {"the home itself", {"d", "/Users", "tester"}, "/Users/tester/Documents/notes"},
        {"the applications folder itself", {"d", "/", "Applications"}, "/Applications/Tool.app/Contents/Info.plist"},
        {"through a link inside the home", {"d", "/Users/tester/linked", "Core"}, "/System/Library/Core"},
        {"a link itself", {"d", "/Users/tester", "link-file"}, "/Users/tester/link-file"},
        {"through a link out of the root", {"d", "/Users/tester/out", "keep"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case, so that damage done by one cannot hide in the next.
        vb::test::FixtureRoot root;
        root.file("/System/Library/Core", 4);
        root.file("/Users/other/file", 4);
        root.file("/Users/tester/Documents/notes", 4);
        root.file("/Applications/Tool.app/Contents/Info.plist", 4);
        // Relative, so that it resolves within the fixture root: two steps up from /Users/tester,
        // then System/Library.
        root.symlink("/Users/tester/linked", "../../System/Library");
        root.symlink("/Users/tester/link-file", "Documents/notes");
        // This one leads to a real folder outside the fixture root, where only the keep file can
        // show damage.
        root.symlink("/Users/tester/out", outside.path());
        root.file("/Users/tester/Downloads/flagged", 4);
        QxAntiTrojan anti;
        QxKillTorjans killer({}, &anti);
        Recorder r;
        ASSERT_TRUE(killer.killTorjanItem({signatureHit("/Users/tester/Downloads/flagged", QxKillList{c.entry})}, &r));
        ASSERT_TRUE(r.waitForEnd());
        // The last case has no victim under the root; for it the check of the keep file below does
        // the work.
        if (!c.victim.isEmpty()) {
            EXPECT_TRUE(present(root.host(c.victim)));
        }
        EXPECT_TRUE(QFileInfo::exists(outside.filePath("keep")));
        // A refused list does not fall back to removing the flagged file itself.
        EXPECT_TRUE(present(root.host("/Users/tester/Downloads/flagged")));
        std::lock_guard lock(r.mutex);
        ASSERT_EQ(r.reports.size(), 1u);
        EXPECT_FALSE(r.reports[0].success);
    }
}

TEST(QxKillTorjans, EndsOnlyThisUsersProcessesAndNeverTheSuite) {
    vb::test::FixtureRoot root;
    Program own("evilproc"), foreign("evilproc"), suite("VelbrinMonitor");
    // The listing says the second one belongs to another user.
    const uid_t me = ::getuid();
    QxProcessLister lister = [&]() -> std::optional<QList<QxProcessEntry>> {
        // The last entry lists the test process itself under the wanted name. If the killer did
        // not leave out its own process, the whole test run would end here.
        return QList<QxProcessEntry>{{own.pid, "evilproc", me, {}},
                                     {foreign.pid, "evilproc", me + 1, {}},
                                     {suite.pid, "VelbrinMonitor", me, {}},
                                     {::getpid(), "evilproc", me, {}}};
    };
    QxAntiTrojan anti;
    QxKillTorjans killer(lister, &anti);
    Recorder r;
    // One hit for each outcome: a name with some processes ended and some left alone, a name that
    // may not be ended, and a name nobody bears.
    const QList<QxTorjanResultItemsRef> hits = {
        signatureHit("/Users/tester/a", QxKillList{{"k", "evilproc"}}),
        signatureHit("/Users/tester/b", QxKillList{{"k", "VelbrinMonitor"}}),
        signatureHit("/Users/tester/c", QxKillList{{"k", "not-running"}}),
    };
    ASSERT_TRUE(killer.killTorjanItem(hits, &r));
    ASSERT_TRUE(r.waitForEnd());
    EXPECT_TRUE(own.wasKilled());
    EXPECT_EQ(::kill(foreign.pid, 0), 0);
    EXPECT_EQ(::kill(suite.pid, 0), 0);
    std::lock_guard lock(r.mutex);
    ASSERT_EQ(r.reports.size(), 3u);
    EXPECT_FALSE(r.reports[0].success);  // one of its processes was left alone
    EXPECT_FALSE(r.reports[1].success);
    EXPECT_TRUE(r.reports[2].success);  // nothing of that name runs
}

TEST(QxKillTorjans, AFailingProcessListingStillRemovesAndEnds) {
    vb::test::FixtureRoot root;
    root.file("/Users/tester/a", 4);
    root.file("/Users/tester/Library/x", 4);
    QxAntiTrojan anti;
    // No value means the listing failed, which is not the same as an empty one. An empty listing
    // would show that evilproc does not run and count as success; here that stays unknown, so the
    // hit has to fail.
    QxKillTorjans killer([] { return std::nullopt; }, &anti);
    Recorder r;
    ASSERT_TRUE(killer.killTorjanItem(
        {signatureHit("/Users/tester/a"),
         signatureHit("/Users/tester/b", QxKillList{{"d", "/Users/tester/Library", "x"}, {"k", "evilproc"}})},
        &r));
    ASSERT_TRUE(r.waitForEnd());
    EXPECT_FALSE(present(root.host("/Users/tester/a")));
    // The file entry is carried out although the process entry of the same list fails; the failure
    // shows only in the report.
    EXPECT_FALSE(present(root.host("/Users/tester/Library/x")));
    std::lock_guard lock(r.mutex);
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_TRUE(r.reports[0].success);
    EXPECT_FALSE(r.reports[1].success);  // its process could not be looked for
}

TEST(QxKillTorjans, ReportsWhatReallyHappened) {
    vb::test::FixtureRoot root;
    QTemporaryDir outside;
    // Inside the home by its text, but its target lies outside the fixture root.
    root.symlink("/Users/tester/out", outside.path());
    QFile f(outside.filePath("victim"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QxAntiTrojan anti;
    QxKillTorjans killer({}, &anti);
    Recorder r;
    // Nothing to do but the family removal: the end still comes.
    ASSERT_TRUE(killer.killTorjanItem({}, &r));
    ASSERT_TRUE(r.waitForEnd());
    EXPECT_TRUE(r.reports.empty());
    // Without a delegate there is nobody to report to, and the call is turned down at once.
    EXPECT_FALSE(killer.killTorjanItem({}, nullptr));

    // A second recorder is needed because the first has its end already and would not wait again.
    Recorder failing;
    // A hit without a clean-up list, so it is the path of the hit itself that leads out through
    // the link and has to be refused.
    ASSERT_TRUE(killer.killTorjanItem({signatureHit("/Users/tester/out/victim")}, &failing));
    ASSERT_TRUE(failing.waitForEnd());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("victim")));
    std::lock_guard lock(failing.mutex);
    ASSERT_EQ(failing.reports.size(), 1u);
    EXPECT_FALSE(failing.reports[0].success);
}

}  // namespace
