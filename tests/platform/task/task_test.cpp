// The task runner: argument vectors without a shell, the recorder, and the
// launchctl stand-in acting on the system root.

#include "platform/task/task.h"
#include "platform/task/launchctl.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"

namespace {

// The hostile-looking string is a single argument holding a separator, a command substitution and
// quotes. If a shell parsed it, either touch would create the marker file.
TEST(Task, RunsHostProgramsFromAnArgumentVector) {
    QTemporaryDir dir;
    const QString marker = dir.path() + "/ran";
    const QString tricky = "x; touch " + marker + " $(touch " + marker + ") 'q' \"d\"";
    const auto echo = vb::task::run("/bin/echo", {tricky, "two words"});
    ASSERT_TRUE(echo.ok());
    // echo joins its arguments with one space and adds a newline, so an exact match shows that
    // both arguments arrived whole, quotes included.
    EXPECT_EQ(echo->output, (tricky + " two words\n").toUtf8());
    EXPECT_FALSE(QFileInfo::exists(marker));

    // In this overload the first list element is the program. A nonzero exit is still an ok()
    // result; only succeeded() turns false.
    const auto failing = vb::task::run(QStringList{"sh", "-c", "echo oops >&2; exit 3"});
    ASSERT_TRUE(failing.ok());
    EXPECT_EQ(failing->exitCode, 3);
    EXPECT_FALSE(failing->succeeded());
    EXPECT_EQ(failing->errors, "oops\n");

    // Four runs that yield no outcome at all: an empty program name, a program that does not
    // exist, death by a signal, and a 5 s sleep cut off by a 100 ms limit.
    EXPECT_FALSE(vb::task::run("").ok());
    EXPECT_FALSE(vb::task::run("/no/such/program").ok());
    EXPECT_FALSE(vb::task::run(QStringList{"sh", "-c", "kill -SEGV $$"}).ok());
    EXPECT_FALSE(vb::task::run("sleep", {"5"}, std::chrono::milliseconds(100)).ok());
}

TEST(Task, RecorderSeesEveryRequestAndStandInsReplacePrograms) {
    vb::task::TaskRecorder recorder;
    int calls = 0;
    vb::task::setStandIn("frobnicate", [&](const QStringList& args) {
        ++calls;
        return vb::task::Outcome{int(args.size()), "done", {}};
    });
    EXPECT_TRUE(vb::task::hasStandIn("frobnicate"));
    const auto out = vb::task::run("frobnicate", {"a", "b"});
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->exitCode, 2);
    EXPECT_EQ(calls, 1);
    (void)vb::task::run("/bin/true");
    EXPECT_EQ(recorder.commands(), (QList<QStringList>{{"frobnicate", "a", "b"}, {"/bin/true"}}));
    vb::task::setStandIn("frobnicate", {});
    EXPECT_FALSE(vb::task::hasStandIn("frobnicate"));
    recorder.clear();
    EXPECT_TRUE(recorder.requests().isEmpty());
}

TEST(Task, StandardInputAndWorkingFolderReachTheProgram) {
    QTemporaryDir dir;
    // The length is explicit because the text holds a NUL: 9 bytes, the NUL and 5 more make 15.
    // Without it the array would end at "pass word".
    const QByteArray secret("pass word\0after", 15);
    vb::task::TaskRecorder recorder;

    // A host program: cat echoes what it was given, pwd names its folder.
    const auto cat = vb::task::run(vb::task::Request{"cat", {}, secret, {}, {}});
    ASSERT_TRUE(cat.ok());
    EXPECT_EQ(cat->output, secret);
    const auto pwd = vb::task::run(vb::task::Request{"pwd", {}, {}, dir.path(), {}});
    ASSERT_TRUE(pwd.ok());
    // pwd may print the resolved path, so the expected value is made canonical in case the
    // temporary folder lies behind a link.
    EXPECT_EQ(pwd->output, QFileInfo(dir.path()).canonicalFilePath().toUtf8() + "\n");
    // Without input a reader sees end of file at once instead of waiting.
    const auto empty = vb::task::run("cat", {}, std::chrono::seconds(5));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->output.isEmpty());

    // A stand-in gets the same request.
    vb::task::Request seen;
    // Unlike setStandIn, whose function gets only the arguments, this form passes the whole
    // request, including input and working folder.
    vb::task::setToolStandIn("reader", [&](const vb::task::Request& request) {
        seen = request;
        return vb::task::Outcome{};
    });
    ASSERT_TRUE(vb::task::run(vb::task::Request{"reader", {"-x"}, secret, "/Users", {}}).ok());
    vb::task::setToolStandIn("reader", {});
    EXPECT_EQ(seen.arguments, QStringList{"-x"});
    EXPECT_EQ(seen.input, secret);
    EXPECT_EQ(seen.workingDirectory, "/Users");

    ASSERT_EQ(recorder.requests().size(), 4);
    EXPECT_EQ(recorder.requests()[0].input, secret);
    EXPECT_EQ(recorder.requests()[1].workingDirectory, dir.path());
    EXPECT_EQ(recorder.requests()[3].input, secret);
}

TEST(Launchctl, KeepsTheSessionEnvironmentAndUnloadsItemsUnderTheRoot) {
    vb::test::FixtureRoot root;
    vb::task::resetLaunchctl();
    ASSERT_TRUE(vb::task::hasStandIn("launchctl"));
    ASSERT_TRUE(vb::task::hasStandIn("/bin/launchctl"));

    // The variable is set through the bare name and removed through the full path, so both must
    // share one environment. Reading an unset name exits 1, while unsetting one that was never set
    // still exits 0.
    EXPECT_EQ(vb::task::run("launchctl", {"setenv", "DYLD_INSERT_LIBRARIES", "/Users/tester/.x.dylib"})->exitCode, 0);
    EXPECT_EQ(vb::task::run("launchctl", {"getenv", "DYLD_INSERT_LIBRARIES"})->output, "/Users/tester/.x.dylib\n");
    EXPECT_EQ(vb::task::run("/bin/launchctl", {"unsetenv", "DYLD_INSERT_LIBRARIES"})->exitCode, 0);
    EXPECT_EQ(vb::task::run("launchctl", {"getenv", "DYLD_INSERT_LIBRARIES"})->exitCode, 1);
    EXPECT_EQ(vb::task::run("launchctl", {"unsetenv", "NEVER_SET"})->exitCode, 0);

    // A launch item is read under the root, whatever characters its name has.
    const QString odd = "/Library/LaunchAgents/a;b $(c).plist";
    root.plist(odd, vb::Dict{{"Label", "x"}});
    root.file("/Library/LaunchAgents/broken.plist", QByteArray("nope"));
    EXPECT_EQ(vb::task::run("launchctl", {"unload", odd})->exitCode, 0);
    EXPECT_EQ(vb::task::run("launchctl", {"unload", "/Library/LaunchAgents/broken.plist"})->exitCode, 1);
    EXPECT_EQ(vb::task::run("launchctl", {"unload", "/Library/LaunchAgents/none.plist"})->exitCode, 1);
    // Only the item whose unload exited 0 is listed, under the path as it was given; the
    // unreadable and the absent one leave no trace.
    EXPECT_EQ(vb::task::launchctlUnloadedItems(), QStringList{odd});

    // In turn: no subcommand, one that is not accepted, a name missing for unsetenv, and a value
    // missing for setenv.
    for (const QStringList& bad : QList<QStringList>{{}, {"bootstrap"}, {"unsetenv"}, {"setenv", "A"}})
        EXPECT_EQ(vb::task::run("launchctl", bad)->exitCode, 1) << bad.join(' ').toStdString();
}

}  // namespace
