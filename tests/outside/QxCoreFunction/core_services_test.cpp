// The core library's privileged services on a fixture root: removal in each
// mode with its per-path report, moves, ending processes, commands and
// property-list key removal.

#include "outside/QxCoreFunction/QxCoreFunction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "platform/dispatch/dispatch.h"
#include "platform/files/macho.h"
#include "platform/log/log.h"
#include "platform/system/process.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/mac_layout_plist.h"
#include "tests/support/own_processes.h"
#include "tests/support/printers.h"
#include "tests/support/wait.h"

namespace {

using State = QxCleanPathResult::State;

// Calls the shared core object on fixture roots and checks both its answers and what is left on
// disk. Paths are given to it as Mac paths, and the tests turn them into host paths to look at the
// result. Removals answer with a report per path and can also tell a delegate about each step,
// either during the call or, when threaded, through the main thread, which must process events for
// that. The other services answer with a result or a bool, and most tests pair a success with the
// cases that must be refused.
QxCoreFunction& core() { return *QxCoreFunction::shareCoreFuction(); }

// exists() follows links, so a dangling link needs the second question to count as present.
bool present(const QString& host) { return QFileInfo::exists(host) || QFileInfo(host).isSymLink(); }

// A path without a result fails the test here, so the Failed it then returns cannot pass unnoticed
// for a real refusal.
State stateOf(const QxCleanReport& report, const QString& path) {
    for (const QxCleanPathResult& r : report.results)
        if (r.path == path) return r.state;
    ADD_FAILURE() << "no result for " << path.toStdString();
    return State::Failed;
}

// A fixture with a file, a folder tree holding a link out of the root, a link,
// and a folder reached through a link that leaves the root.
struct Tree {
    vb::test::FixtureRoot root;
    // Holds the one file that no removal or move may touch.
    QTemporaryDir outside;  // a host folder that is not under the root
    QString outsideFile;

    Tree() {
        outsideFile = outside.path() + "/keep.txt";
        QFile f(outsideFile);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
        f.close();
        root.file("/Users/tester/junk.log", 10);
        root.file("/Users/tester/Caches/app/a.cache", 5);
        root.file("/Users/tester/Caches/app/sub/b.cache", 5);
        // Sits inside a folder that gets removed: a removal that followed it would delete the
        // outside file.
        root.symlink("/Users/tester/Caches/app/sub/out", outside.path());
        root.file("/Users/tester/target.txt", 3);
        // Relative, so it resolves only beside target.txt; moved elsewhere, the link dangles.
        root.symlink("/Users/tester/link.txt", "target.txt");
        root.symlink("/Users/tester/escape", outside.path());
    }
};

TEST(QxCoreFunctionRemoval, EachModeRemovesEachPathAndReportsIt) {
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        // Built anew for each mode, because the removal before it used up the files.
        Tree t;
        // Three paths that can be removed, one that is not there and two that must be refused.
        const QStringList paths = {"/Users/tester/junk.log", "/Users/tester/Caches/app",      "/Users/tester/link.txt",
                                   "/Users/tester/none.log", "/Users/tester/escape/keep.txt", "/"};
        const QxCleanReport report = core().startClean(paths, {}, nullptr, mode);
        // Each path gets a result, whether removed, missing or refused.
        ASSERT_EQ(report.results.size(), paths.size());
        EXPECT_EQ(report.removed(),
                  (QStringList{"/Users/tester/junk.log", "/Users/tester/Caches/app", "/Users/tester/link.txt"}));
        EXPECT_EQ(stateOf(report, "/Users/tester/none.log"), State::Missing);
        // A path through a link out of the root, and the root itself, are refused.
        EXPECT_EQ(report.failed(), (QStringList{"/Users/tester/escape/keep.txt", "/"}));
        EXPECT_FALSE(report.allRemoved());

        EXPECT_FALSE(present(t.root.host("/Users/tester/junk.log")));
        EXPECT_FALSE(present(t.root.host("/Users/tester/Caches/app")));
        EXPECT_FALSE(present(t.root.host("/Users/tester/link.txt")));
        // Links are removed as links: their targets stay, inside or outside the root.
        EXPECT_TRUE(QFileInfo::exists(t.root.host("/Users/tester/target.txt")));
        EXPECT_TRUE(QFileInfo::exists(t.outsideFile));
        EXPECT_TRUE(QFileInfo(t.root.root()).isDir());

        const QString trash = t.root.host("/Users/tester/.Trash");
        // Modes 0 and 1 move items to the user's Trash; 2 and 3 delete them, and then no Trash
        // folder is even made.
        if (mode <= 1) {
            EXPECT_TRUE(QFileInfo(trash + "/junk.log").isFile());
            EXPECT_TRUE(QFileInfo(trash + "/app/sub/b.cache").isFile());
            // Asks for the link itself, since its relative target does not exist in the Trash.
            EXPECT_TRUE(QFileInfo(trash + "/link.txt").isSymLink());
        } else {
            EXPECT_FALSE(QFileInfo::exists(trash));
        }
    }
}

TEST(QxCoreFunctionRemoval, TrashKeepsEarlierItemsOfTheSameName) {
    vb::test::FixtureRoot root;
    root.file("/Users/tester/.Trash/report.pdf", QByteArray("old"));
    root.file("/Users/tester/.Trash/report 2.pdf", QByteArray("older"));
    root.file("/Users/tester/Documents/report.pdf", QByteArray("new"));
    const QxCleanReport report = core().startClean({"/Users/tester/Documents/report.pdf"}, {}, nullptr, 1);
    EXPECT_TRUE(report.allRemoved());
    // "report.pdf" and "report 2.pdf" are taken, so the number goes up to 3 and stays before the
    // extension.
    QFile moved(root.host("/Users/tester/.Trash/report 3.pdf"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), "new");
    QFile old(root.host("/Users/tester/.Trash/report.pdf"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
}

TEST(QxCoreFunctionRemoval, ThinsExecutablesToTheSliceThisMachineRuns) {
    vb::test::FixtureRoot root;
    // The fill makes this slice recognisable when the thinned file is compared with it byte for
    // byte.
    const QByteArray x86_64 = vb::macho::imageBytes({.cpuType = vb::macho::kCpuTypeX86_64, .size = 4096, .fill = 'x'});
    const QByteArray ppc = vb::macho::imageBytes({.cpuType = vb::macho::kCpuTypePowerPC, .size = 8192});
    const QString fat = root.file("/Applications/Old.app/Contents/MacOS/Old",
                                  vb::macho::universalBytes(QList<vb::macho::SliceBytes>{
                                      {vb::macho::kCpuTypePowerPC, ppc}, {vb::macho::kCpuTypeX86_64, x86_64}}));
    // Thinning replaces the contents, so the execute bit is set here to see that it survives.
    QFile::setPermissions(fat, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString thin = root.file("/Applications/New.app/Contents/MacOS/New", x86_64);

    // The second list holds executables to thin, not paths to remove.
    const QxCleanReport report = core().startClean(
        {}, {"/Applications/Old.app/Contents/MacOS/Old", "/Applications/New.app/Contents/MacOS/New"}, nullptr, 3);
    EXPECT_EQ(report.removed(), QStringList{"/Applications/Old.app/Contents/MacOS/Old"});
    // An executable with a single architecture has nothing to take out; it is reported as Missing
    // and not as a failure.
    EXPECT_EQ(stateOf(report, "/Applications/New.app/Contents/MacOS/New"), State::Missing);
    QFile f(fat);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is now the bare slice, with no universal header in front.
    EXPECT_EQ(f.readAll(), x86_64);
    EXPECT_TRUE(QFileInfo(fat).isExecutable());
    EXPECT_EQ(QFileInfo(thin).size(), x86_64.size());
}

// Notes the steps, the end and the thread that told them. The mutex guards everything but the end
// count, which is atomic so that a waiting test can poll it without the lock.
struct RecordingDelegate : QxCleanDelegate {
    std::mutex mutex;
    std::vector<float> increments;
    // -1 never asks to stop.
    int stopAfter = -1;
    std::atomic<int> ends{0};
    QxCleanReport report;
    std::thread::id thread;

    bool cleanProgressRate(float increment) override {
        std::lock_guard lock(mutex);
        increments.push_back(increment);
        thread = std::this_thread::get_id();
        // The step just added is counted, so with stopAfter 1 the very first step already answers
        // stop.
        return stopAfter >= 0 && int(increments.size()) >= stopAfter;
    }
    void cleanEnd(const QxCleanReport& r) override {
        {
            std::lock_guard lock(mutex);
            report = r;
        }
        // Raised only after the report is stored: whoever sees the count go up can rely on the
        // report.
        ++ends;
    }
};

TEST(QxCoreFunctionRemoval, ThreadedRemovalReportsEachStepAndEndsOnce) {
    vb::test::FixtureRoot root;
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        root.file(QString("/Users/tester/f%1").arg(i), 1);
        paths << QString("/Users/tester/f%1").arg(i);
    }
    RecordingDelegate delegate;
    core().startCleanWithThread(paths, {}, &delegate, 3);
    // The reports are delivered on this thread, so it has to turn its event loop while waiting
    // instead of just sleeping.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return delegate.ends > 0; }, std::chrono::seconds(60)))
        << "the removal never ended";
    // One more turn lets a second end arrive if there were one; without it the count of 1 would
    // prove little.
    vb::dispatch::processEvents();
    ASSERT_EQ(delegate.ends, 1);
    std::lock_guard lock(delegate.mutex);
    // Four paths make four steps of 1/4, which a float holds exactly, so plain equality works.
    EXPECT_EQ(delegate.increments, std::vector<float>(4, 0.25f));
    EXPECT_EQ(delegate.thread, std::this_thread::get_id());  // told on the main thread
    EXPECT_EQ(delegate.report.removed(), paths);
}

// True once no thread of this process carries the name.
bool noThreadNamed(const QByteArray& name) {
    // The kernel lists each thread of this process as a folder here, with the thread's name and a
    // line end in its comm file.
    const QDir tasks("/proc/self/task");
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        // A thread that ended after the listing can no longer be opened and counts as gone.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) return false;
    }
    return true;
}

// The page closes while its threaded removal waits for the main thread: the
// removal goes on to the end and the closed page is never called.
TEST(QxCoreFunctionRemoval, APageClosedDuringAThreadedRemovalIsNotCalled) {
    vb::test::FixtureRoot root;
    const QStringList paths = {"/Users/tester/a", "/Users/tester/b"};
    for (const QString& p : paths) root.file(p, 1);
    // A removal thread of an earlier test may still be ending; waiting for it first makes sure
    // that the wait further down is about this test's thread.
    ASSERT_TRUE(vb::dispatch::waitUntil([] { return noThreadNamed("velbrin-clean"); }, std::chrono::seconds(60)));
    // Static, because a local class cannot use ordinary local variables, and because the count has
    // to outlive the page.
    static int closedCalls = 0;
    struct ClosingPage : QObject, QxCleanDelegate {
        bool cleanProgressRate(float) override {
            ++closedCalls;
            return true;
        }
        void cleanEnd(const QxCleanReport&) override { ++closedCalls; }
    };
    auto page = std::make_unique<ClosingPage>();
    core().startCleanWithThread(paths, {}, page.get(), 3);
    page.reset();  // before the main thread turns: every report is still to come
    ASSERT_TRUE(vb::dispatch::waitUntil([] { return noThreadNamed("velbrin-clean"); }, std::chrono::seconds(60)))
        << "the removal thread never ended";
    vb::dispatch::processEvents();  // the queued end
    EXPECT_EQ(closedCalls, 0);
    // Both files are gone, so the removal neither stopped nor hung for want of an answer.
    for (const QString& p : paths) EXPECT_FALSE(QFileInfo::exists(root.host(p))) << p.toStdString();
}

TEST(QxCoreFunctionRemoval, StopLeavesTheRestAlone) {
    vb::test::FixtureRoot root;
    const QStringList paths = {"/Users/tester/a", "/Users/tester/b", "/Users/tester/c"};
    for (const QString& p : paths) root.file(p, 1);
    RecordingDelegate delegate;
    // The first step answers stop, after "a" has been removed.
    delegate.stopAfter = 1;
    const QxCleanReport report = core().startClean(paths, {}, &delegate, 2);
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.removed(), QStringList{"/Users/tester/a"});
    // Paths not reached get no result at all, so they cannot be mistaken for failures.
    EXPECT_EQ(report.results.size(), 1);
    // A stopped removal still tells its end, and here before startClean returns, as no events are
    // processed in between.
    EXPECT_EQ(delegate.ends, 1);
    EXPECT_TRUE(QFileInfo::exists(root.host("/Users/tester/b")));
    EXPECT_TRUE(QFileInfo::exists(root.host("/Users/tester/c")));
}

TEST(QxCoreFunctionMove, MovesOnlyWhenTheTargetIsFreeAndItsFolderExists) {
    Tree t;
    t.root.file("/Users/tester/taken.txt", 1);
    struct Case {
        const char* name;
        QString from, to;
        bool moved;
    };
    // The cases run in order on one tree and build on each other: the last one needs the
    // /Users/tester/app that the second one made.
    const Case cases[] = {
        {"file", "/Users/tester/junk.log", "/Users/tester/Caches/junk.log", true},
        {"folder", "/Users/tester/Caches/app", "/Users/tester/app", true},
        {"link as itself", "/Users/tester/link.txt", "/Users/tester/moved-link.txt", true},
        {"missing source", "/Users/tester/none", "/Users/tester/none2", false},
        {"target taken", "/Users/tester/target.txt", "/Users/tester/taken.txt", false},
        {"target folder missing", "/Users/tester/target.txt", "/Users/tester/gone/target.txt", false},
        {"out of the root", "/Users/tester/target.txt", "/Users/tester/escape/t.txt", false},
        {"into itself", "/Users/tester/app", "/Users/tester/app/inner", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Looked up before the move, since a missing source must not be expected to remain
        // afterwards.
        const bool fromThere = present(t.root.host(c.from));
        EXPECT_EQ(core().moveFileItem(c.from, c.to), c.moved);
        // After a refusal the target exists only where it was there before, which is the case of
        // the taken name.
        EXPECT_EQ(present(t.root.host(c.to)), c.moved || (QString(c.name) == "target taken"));
        EXPECT_EQ(present(t.root.host(c.from)), fromThere && !c.moved);
    }
    EXPECT_TRUE(QFileInfo(t.root.host("/Users/tester/moved-link.txt")).isSymLink());
    // Nothing reached the outside folder through the link.
    EXPECT_EQ(QDir(t.outside.path()).entryList(QDir::Files), QStringList{"keep.txt"});
}

TEST(QxCoreFunctionKill, EndsAChildAndRefusesGroupsAndItself) {
    // The child only waits for a signal, so nothing but the kill can end it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    EXPECT_TRUE(core().killProcessByID(child).ok());
    int status = 0;
    // Reaping matters for the last check: until its parent has waited for it, a dead child still
    // holds its process number.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    // For kill, 0 means the caller's own group and -1 every process it may signal, so neither may
    // get through, nor may the test's own number.
    for (std::int32_t pid : {0, -1, ::getpid()}) EXPECT_FALSE(core().killProcessByID(pid).ok()) << pid;
    EXPECT_FALSE(core().killProcessByID(child).ok());  // gone and reaped
}

// As on the Mac, where ending a process runs with the user's rights: run as
// root, the suite ends the processes of the user it serves (SUDO_UID) and
// those it started, and refuses another user's without signalling it.
TEST(QxCoreFunctionKill, RefusesAProcessOfAnotherUser) {
    // Skipped for ordinary users, who cannot start a process under another uid.
    if (::geteuid() != 0) GTEST_SKIP() << "starting a process of another uid needs root";
    constexpr uid_t kOther = 65534;
    // Carries the grandchild's process number back, as this process has no other way to learn it.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    // Another uid's process that this one did not start: its parent leaves
    // it to the system at once.
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        ::setsid();
        // Started by a parent that exits right away, so the process is no descendant of the test
        // when the kill is tried.
        const pid_t other = ::fork();
        if (other == 0) {
            // Group before user, as the right to change the group goes with root.
            if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(1);
            ::close(pipe[1]);
            ::pause();
            ::_exit(0);
        }
        // The result needs no check here: if the write fails, the read in the test comes up short
        // and fails there.
        [[maybe_unused]] const ssize_t n = ::write(pipe[1], &other, sizeof other);
        ::_exit(0);
    }
    ::close(pipe[1]);
    pid_t other = -1;
    ASSERT_EQ(::read(pipe[0], &other, sizeof other), ssize_t(sizeof other));
    ::close(pipe[0]);
    vb::test::ChildGuard guard(other);
    // Reaps the parent in between, so it is certain to be gone.
    ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
    // The process begins as root and changes its uid a moment later; asking too soon would test a
    // process of the same user.
    ASSERT_TRUE(vb::test::waitUntil([&] { return vb::process::ownerOf(other) == kOther; }, "the other uid"));

    const QByteArray sudo = qgetenv("SUDO_UID");
    const bool hadSudo = qEnvironmentVariableIsSet("SUDO_UID");
    // Set aside, because a suite started through sudo carries this variable, and it decides whose
    // processes may be ended.
    qunsetenv("SUDO_UID");
    const vb::Result<void> refused = core().killProcessByID(other);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, EPERM);
    // Signal 0 sends nothing and only asks whether the process is still there.
    EXPECT_EQ(::kill(other, 0), 0);  // not signalled

    // The user the run serves: theirs to end.
    qputenv("SUDO_UID", QByteArray::number(kOther));
    EXPECT_TRUE(core().killProcessByID(other).ok());
    // Puts the variable back as it was, also when it was unset, so later tests see the environment
    // they started with.
    if (hadSudo)
        qputenv("SUDO_UID", sudo);
    else
        qunsetenv("SUDO_UID");
    EXPECT_TRUE(guard.end());
}

TEST(QxCoreFunctionCommand, RunsTheArgumentVectorWithoutAShell) {
    QTemporaryDir dir;
    const QString marker = dir.path() + "/ran";
    // Every shell character stays inside its argument.
    const QString tricky = "a;touch " + marker + ";$(touch " + marker + ")`touch " + marker + "`";
    const auto outcome = core().systemCommand({"/bin/echo", tricky});
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->exitCode, 0);
    // echo gives back the whole text as one argument, with a line end added.
    EXPECT_EQ(outcome->output, (tricky + "\n").toUtf8());
    EXPECT_FALSE(QFileInfo::exists(marker));

    // No program at all and a program that cannot be started are errors of the call.
    EXPECT_FALSE(core().systemCommand({}).ok());
    EXPECT_FALSE(core().systemCommand({"/nonexistent/program"}).ok());
    const auto failing = core().systemCommand({"/bin/false"});
    // A program that ran and failed is no error of the call; its failure is in the exit code
    // alone.
    ASSERT_TRUE(failing.ok());
    EXPECT_NE(failing->exitCode, 0);
}

// A list another program wrote keeps its text: switched off and on again, a
// launch agent in the Mac's own layout reads back byte for byte, and in
// between only the key's lines are gone. A list whose layout cannot be kept is
// written anew, and the log says so.
TEST(QxCoreFunctionPlist, AKeyEditKeepsTheLayoutOfAListItDidNotWrite) {
    vb::test::FixtureRoot root;
    const QByteArray& mac = vb::test::kMacLayoutAgent;
    const QString path = "/Library/LaunchAgents/com.maker.agent.plist";
    const QString host = root.file(path, mac);
    // Reads the file again at every use, since each edit changes it; an unreadable file gives no
    // bytes and fails the comparison.
    const auto bytes = [&] {
        QFile f(host);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ASSERT_TRUE(core().fixPlistFile(path, "KeepAlive").ok());
    // Works on a copy, as replace() changes the array it is called on and the constant is needed
    // again below.
    EXPECT_EQ(bytes(), QByteArray(mac).replace(vb::test::kMacLayoutKeepAliveLines, ""));
    ASSERT_TRUE(core().modifyPlistFileByDic(path, "KeepAlive", {{"SuccessfulExit", false}}).ok());
    // The key must return to its old place in its old form, not just with its old value.
    EXPECT_EQ(bytes(), mac);

    // The label's text comes from an entity that the document declares itself, so the file cannot
    // be edited while keeping its text.
    const QByteArray declaring =
        "<!DOCTYPE plist [<!ENTITY maker \"Maker\">]>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>KeepAlive</key>\n\t<true/>\n\t<key>Label</key>\n\t<string>&maker;</string>\n"
        "</dict>\n</plist>\n";
    root.file(path, declaring);
    // Has to exist before the edit in order to catch its message.
    vb::LogCapture log;
    ASSERT_TRUE(core().fixPlistFile(path, "KeepAlive").ok());
    // The entity is written out as its text, so no meaning is lost along with the layout.
    EXPECT_EQ(vb::readPlist(bytes()).value, QVariant(vb::Dict{{"Label", "Maker"}}));
    EXPECT_TRUE(log.contains("its layout is not kept (a document type with declarations of its own)"))
        << log.lines().join('\n').toStdString();
}

TEST(QxCoreFunctionPlist, RemovesOneTopLevelKeyKeepingTheFormat) {
    vb::test::FixtureRoot root;
    const vb::Dict dict{{"LSEnvironment", vb::Dict{{"DYLD_INSERT_LIBRARIES", "/x.dylib"}}},
                        {"CFBundleExecutable", "Safari"}};
    for (vb::PlistFormat format : {vb::PlistFormat::Xml, vb::PlistFormat::Binary}) {
        const QString host = root.plist("/Applications/Safari.app/Contents/Info.plist", dict, format);
        ASSERT_TRUE(core().fixPlistFile("/Applications/Safari.app/Contents/Info.plist", "LSEnvironment").ok());
        QFile f(host);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Binary lists begin with these letters, so the file shows which format it was written
        // back in.
        EXPECT_EQ(bytes.startsWith("bplist"), format == vb::PlistFormat::Binary);
        EXPECT_EQ(vb::readPlist(bytes).value.toMap(), (vb::Dict{{"CFBundleExecutable", "Safari"}}));
        // A key that is not there changes nothing and is no failure.
        EXPECT_TRUE(core().fixPlistFile("/Applications/Safari.app/Contents/Info.plist", "LSEnvironment").ok());
    }

    // A small Info.plist whose arrays share one another and a long string:
    // removing the key would write back hundreds of megabytes, so it is
    // refused and the file stays as it was.
    QByteArray bomb("bplist00");
    // Each object's position is noted just before the object is appended; the table at the end of
    // the file needs them.
    QList<int> offsets;
    // Makes an array of fifteen references to one and the same object, given by its number. Five
    // such arrays are chained down to a string of 600 letters, so writing it all out would take 15
    // x 15 x 15 x 15 x 15 = 759375 copies, about 455 million bytes, from a file of little more
    // than 700.
    const auto array = [](char next) { return QByteArray("\xaf\x10\x0f", 3) + QByteArray(15, next); };
    for (const QByteArray& object : {QByteArray("\xd2\x01\x02\x03\x04", 5),
                                     QByteArray("\x54"
                                                "Bomb"),
                                     QByteArray("\x5dLSEnvironment"), array(5), QByteArray("\x51x"), array(6), array(7),
                                     array(8), array(9), QByteArray("\x5f\x11\x02\x58", 4) + QByteArray(600, 'a')})
        offsets << int(bomb.size()), bomb.append(object);
    const int table = int(bomb.size());
    // Two bytes per position, the high one first.
    for (int offset : offsets) bomb.append(char(offset >> 8)).append(char(offset & 0xff));
    bomb.append(QByteArray(6, '\0')).append('\x02').append('\x01');
    bomb.append(QByteArray(7, '\0')).append(char(offsets.size())).append(QByteArray(8, '\0'));
    bomb.append(QByteArray(6, '\0')).append(char(table >> 8)).append(char(table & 0xff));
    const QString bombed = root.file("/Applications/Bomb.app/Contents/Info.plist", bomb);
    // Reading succeeds, so the refusal below comes from the size of what would be written and not
    // from a damaged file.
    ASSERT_TRUE(vb::readPlist(bomb).ok());
    const auto refused = core().fixPlistFile("/Applications/Bomb.app/Contents/Info.plist", "LSEnvironment");
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().text().contains("larger than")) << refused.error().text().toStdString();
    QFile unchanged(bombed);
    ASSERT_TRUE(unchanged.open(QIODevice::ReadOnly));
    EXPECT_EQ(unchanged.readAll(), bomb);

    // One file for each refusal: a list that is no dictionary, text that is no list, a path with
    // no file and a link.
    root.plist("/Users/tester/list.plist", vb::Array{"a"});
    root.file("/Users/tester/garbage.plist", QByteArray("not a plist"));
    const QString target = root.plist("/Users/tester/real.plist", dict);
    root.symlink("/Users/tester/link.plist", target);
    for (const char* path : {"/Users/tester/list.plist", "/Users/tester/garbage.plist", "/Users/tester/none.plist",
                             "/Users/tester/link.plist"})
        EXPECT_FALSE(core().fixPlistFile(path, "LSEnvironment").ok()) << path;
    // The link was refused, not followed: the file it points to still has the key.
    EXPECT_TRUE(vb::readPlistDict(target).contains("LSEnvironment"));
}

}  // namespace

namespace {

TEST(QxCoreFunctionPlist, SetsAKeyToEachKindOfValueKeepingTheFormat) {
    vb::test::FixtureRoot root;
    const QString path = "/Library/LaunchDaemons/com.maker.helper.plist";
    const vb::Dict keepAlive{{"SuccessfulExit", false}, {"PathState", vb::Dict{{"/tmp/x", true}}}};
    struct Case {
        const char* name;
        // A callable, because the kinds of value go through three different setters.
        std::function<vb::Result<void>()> set;
        QVariant expected;
    };
    const std::vector<Case> cases = {
        {"dictionary", [&] { return core().modifyPlistFileByDic(path, "KeepAlive", keepAlive); }, keepAlive},
        {"boolean", [&] { return core().modifyPlistFileByNumber(path, "KeepAlive", true); }, true},
        {"integer", [&] { return core().modifyPlistFileByNumber(path, "KeepAlive", qint64(7)); }, qint64(7)},
        {"string", [&] { return core().modifyPlistFileByString(path, "KeepAlive", "Safe Boot"); }, "Safe Boot"},
    };
    for (vb::PlistFormat format : {vb::PlistFormat::Xml, vb::PlistFormat::Binary}) {
        // The file is written anew for each case, so a value left by the case before cannot pass
        // for this one's.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const QString host = root.plist(path, vb::Dict{{"Label", "com.maker.helper"}}, format);
            ASSERT_TRUE(c.set().ok());
            QFile f(host);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            EXPECT_EQ(bytes.startsWith("bplist"), format == vb::PlistFormat::Binary);
            const QVariantMap read = vb::readPlist(bytes).value.toMap();
            EXPECT_EQ(read.value("KeepAlive"), c.expected);
            // Needed besides the comparison above, as QVariant treats numbers of different types
            // as equal when their values are; a boolean must not come back as an integer.
            EXPECT_EQ(read.value("KeepAlive").typeId(), c.expected.typeId());
            // The keys that were not named stay.
            EXPECT_EQ(read.value("Label"), "com.maker.helper");
        }
    }
    // A string is no number; links and files that are no dictionary are refused.
    EXPECT_FALSE(core().modifyPlistFileByNumber(path, "KeepAlive", QString("1")).ok());
    // An empty dictionary behind the link, so that any key found there later would show the link
    // was followed.
    const QString target = root.plist("/Users/tester/real.plist", vb::Dict{});
    root.symlink("/Library/LaunchDaemons/link.plist", target);
    root.plist("/Library/LaunchDaemons/list.plist", vb::Array{"a"});
    for (const char* p : {"/Library/LaunchDaemons/link.plist", "/Library/LaunchDaemons/list.plist",
                          "/Library/LaunchDaemons/none.plist"})
        EXPECT_FALSE(core().modifyPlistFileByString(p, "KeepAlive", "x").ok()) << p;
    EXPECT_TRUE(vb::readPlistDict(target).isEmpty());
}

TEST(QxCoreFunctionCopy, CopiesOnlyOntoTheSystemFilesItReplaces) {
    vb::test::FixtureRoot root;
    const QString artwork = "/System/Library/PrivateFrameworks/CoreUI.framework/Versions/A/Resources/SArtFile.bin";
    const QString artworkHost = root.file(artwork, QByteArray("old artwork"));
    // An uneven set of rights, unlikely to arise by default, so that finding it again shows that
    // the copy kept it.
    QFile::setPermissions(artworkHost, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    root.file("/Users/tester/new.bin", QByteArray("new artwork"));
    const QString loginPrefs = "/Library/Preferences/com.apple.loginwindow.plist";
    root.folder("/Library/Preferences");
    // The marker keeps a missing file apart from an empty one.
    const auto contents = [](const QString& host) {
        QFile f(host);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };

    ASSERT_TRUE(core().copyFileItem("/Users/tester/new.bin", artwork));
    EXPECT_EQ(contents(artworkHost), "new artwork");
    // The User bits stand for the rights of whoever runs the test; as the owner, they have the
    // same reading and writing rights.
    EXPECT_EQ(QFileInfo(artworkHost).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                        QFileDevice::ReadOther);
    // A destination that did not exist yet is made.
    ASSERT_TRUE(core().copyFileItem("/Users/tester/new.bin", loginPrefs));
    EXPECT_EQ(contents(root.host(loginPrefs)), "new artwork");
    // No temporary file is left beside the destinations.
    EXPECT_EQ(QDir(QFileInfo(artworkHost).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"SArtFile.bin"});

    // Any other destination is refused, also one whose folder is a link
    // leading elsewhere (the path names a system file, the file is not one).
    const QString other = root.file("/Library/Preferences/com.apple.dock.plist", QByteArray("dock"));
    // In the same folder as the destination accepted above, so it is the exact file that counts
    // and not its folder.
    EXPECT_FALSE(core().copyFileItem("/Users/tester/new.bin", "/Library/Preferences/com.apple.dock.plist"));
    EXPECT_EQ(contents(other), "dock");
    root.folder("/Users/tester/elsewhere");
    root.symlink("/System/Library/Frameworks/AppKit.framework/Versions/C/Resources",
                 root.host("/Users/tester/elsewhere"));
    EXPECT_FALSE(core().copyFileItem(
        "/Users/tester/new.bin",
        "/System/Library/Frameworks/AppKit.framework/Versions/C/Resources/NSTexturedFullScreenBackgroundColor.png"));
    EXPECT_TRUE(QDir(root.host("/Users/tester/elsewhere")).isEmpty());
    // A source that is a link, a folder or missing is not copied.
    root.symlink("/Users/tester/link.bin", root.host("/Users/tester/new.bin"));
    root.folder("/Users/tester/folder");
    for (const char* source : {"/Users/tester/link.bin", "/Users/tester/folder", "/Users/tester/none.bin"})
        EXPECT_FALSE(core().copyFileItem(source, artwork)) << source;
    // None of the refused sources may have emptied or replaced the artwork on the way.
    EXPECT_EQ(contents(artworkHost), "new artwork");
}

TEST(QxCoreFunctionSort, SortsByNameProcessorAndMemoryStablyBothWays) {
    const auto process = [](qint32 pid, const char* name, float cpu, std::uint32_t memory) {
        auto p = std::make_shared<QxProcessInfoData>();
        p->pid = pid;
        p->pName = name;
        p->cpuUsage = cpu;
        p->resident_size = memory;
        return p;
    };
    // Pairs that tie on each key, in pid order, so stability shows.
    const QList<QxProcessInfoDataRef> list = {process(1, "mail", 0.5f, 300), process(2, "Dock", 0.1f, 100),
                                              process(3, "dock", 0.5f, 200), process(4, "Finder", 0.2f, 100)};
    struct Case {
        int order;
        bool ascending;
        QList<qint32> pids;
    };
    // By name, ignoring case, 2 and 3 tie and come before 4 and 1. Descending gives 1, 4, 2, 3:
    // the groups turn round but the tied pair stays 2, 3, so a descending sort is not the
    // ascending one reversed. Order 2 goes by processor and order 4 by memory. For order 3 the
    // expected result equals the order given.
    for (const Case& c : {Case{1, true, {2, 3, 4, 1}}, Case{1, false, {1, 4, 2, 3}}, Case{2, true, {2, 4, 1, 3}},
                          Case{2, false, {1, 3, 4, 2}}, Case{4, true, {2, 4, 3, 1}}, Case{4, false, {1, 3, 2, 4}},
                          Case{3, true, {1, 2, 3, 4}}}) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << (c.ascending ? " ascending" : " descending"));
        // Sorting works in place, so every case starts from a copy in the original order;
        // otherwise ties would depend on the case before.
        QList<QxProcessInfoDataRef> sorted = list;
        QxCoreFunction::sortProcess(sorted, c.order, c.ascending);
        QList<qint32> pids;
        for (const auto& p : sorted) pids << p->pid;
        EXPECT_EQ(pids, c.pids);
    }
}

}  // namespace
