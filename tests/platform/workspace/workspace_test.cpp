/*
 * Checks launching, listing, ending and indexing applications, and the handing on of open
 * requests, mostly inside a fixture tree that stands for the Mac file system. The process tests
 * put a waiting program in a bundle, launch it, poll until it is listed and then end it, since it
 * does not stop by itself. Open requests are checked in two ways: through a recorder that takes
 * them in place of the desktop, and through a fake opener script found by way of PATH.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

#include "platform/bundles/locale.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/workspace/workspace.h"
#include "tests/support/byte_named_files.h"
#include "tests/support/fixture_root.h"

namespace {

namespace ws = vb::workspace;
using vb::test::AppBundleSpec;
using vb::test::FixtureRoot;

// Puts the probe program in as the bundle's executable.
void installProbe(const QString& hostExecutable) {
    // QFile::copy does not overwrite, so the executable the fixture wrote has to go first.
    QFile::remove(hostExecutable);
    ASSERT_TRUE(QFile::copy(QStringLiteral(WORKSPACE_PROBE), hostExecutable));
    QFile::setPermissions(hostExecutable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Polls a condition about a real process (no clock can stand in for the kernel).
template <typename F>
bool eventually(F condition) {
    // After each sleep the condition is tested before the deadline is looked at, so a change
    // during the last sleep still counts.
    QDeadlineTimer deadline(5000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(5);
    }
    return true;
}

std::optional<vb::RunningApplication> findRunning(pid_t pid) {
    for (const auto& app : ws::runningApplications())
        if (app.pid == pid) return app;
    return std::nullopt;
}

class WorkspaceTest : public ::testing::Test {
protected:
    // Writes English as the only preferred language and then reloads, in that order, so that
    // localized names do not depend on the machine's settings. The tree is a member, so each test
    // starts with a fresh one.
    void SetUp() override {
        root.plist("~/Library/Preferences/.GlobalPreferences.plist",
                   QVariantMap{{"AppleLanguages", QVariantList{"en"}}});
        vb::reloadPreferredLanguages();
    }
    FixtureRoot root;
};

TEST_F(WorkspaceTest, LaunchedBundleIsARunningApplication) {
    AppBundleSpec spec;
    spec.identifier = "com.velbrin.test.probe";
    spec.executable = "Probe";
    // The display name differs from the names of the bundle and its executable, so the
    // localizedName check below shows which of them was used.
    spec.extraInfo = {{"CFBundleDisplayName", "Probe Tool"}};
    root.appBundle("/Applications/Utilities/Probe.app", spec);
    installProbe(root.host("/Applications/Utilities/Probe.app/Contents/MacOS/Probe"));

    const vb::LaunchResult launched = ws::launchApplicationAtMacPath("/Applications/Utilities/Probe.app");
    ASSERT_TRUE(launched.ok()) << launched.error.toStdString();

    std::optional<vb::RunningApplication> app;
    // The condition assigns app on every poll, so after success it holds the entry that was found.
    ASSERT_TRUE(eventually([&] { return (app = findRunning(launched.pid)).has_value(); }));
    EXPECT_EQ(app->bundleIdentifier, "com.velbrin.test.probe");
    EXPECT_EQ(app->bundlePath(), "/Applications/Utilities/Probe.app");  // under the root: a Mac path
    EXPECT_EQ(app->bundle.space(), vb::Bundle::Space::Mac);
    EXPECT_EQ(app->localizedName, "Probe Tool");
    EXPECT_EQ(app->executablePath, root.host("/Applications/Utilities/Probe.app/Contents/MacOS/Probe"));
    EXPECT_TRUE(ws::runningApplication(launched.pid).has_value());

    const auto byId = ws::runningApplicationsWithBundleIdentifier("COM.velbrin.test.PROBE");
    ASSERT_EQ(byId.size(), 1);
    EXPECT_EQ(byId.first().pid, launched.pid);

    EXPECT_TRUE(ws::terminate(launched.pid));
    // The signal only asks the process to end, hence a second poll until it is no longer listed.
    EXPECT_TRUE(eventually([&] { return !ws::runningApplication(launched.pid).has_value(); }));
}

TEST_F(WorkspaceTest, ApplicationsOutsideTheRootAreHostBundles) {
    QTemporaryDir elsewhere;
    AppBundleSpec spec;
    spec.identifier = "com.velbrin.test.elsewhere";
    // Written through a second fixture path, then moved out of the root.
    const QString inRoot = root.appBundle("/tmp/Away.app", spec);
    const QString away = elsewhere.path() + "/Away.app";
    // The rename takes the whole bundle out of the fixture tree, so it is reported by its host
    // path and not by a Mac path. The probe goes in afterwards, at the new place.
    ASSERT_TRUE(QDir().rename(inRoot, away));
    installProbe(away + "/Contents/MacOS/Away");

    const vb::LaunchResult launched = ws::launchApplication(vb::Bundle::fromHostPath(away), {"--an", "argument"});
    ASSERT_TRUE(launched.ok()) << launched.error.toStdString();
    std::optional<vb::RunningApplication> app;
    ASSERT_TRUE(eventually([&] { return (app = ws::runningApplication(launched.pid)).has_value(); }));
    EXPECT_EQ(app->bundle.space(), vb::Bundle::Space::Host);
    EXPECT_EQ(app->bundlePath(), away);
    EXPECT_EQ(app->bundleIdentifier, "com.velbrin.test.elsewhere");
    EXPECT_TRUE(ws::forceTerminate(launched.pid));
}

TEST_F(WorkspaceTest, FailedLaunchesAreReported) {
    AppBundleSpec spec;
    spec.identifier = "com.velbrin.test.broken";
    root.appBundle("/Applications/NotElf.app", spec);  // executable bit, but 16 zero bytes
    root.appBundle("/Applications/NoExecBit.app", spec);
    QFile::setPermissions(root.host("/Applications/NoExecBit.app/Contents/MacOS/NoExecBit"), QFile::ReadOwner);
    root.plist("/Applications/NoKey.app/Contents/Info.plist", QVariantMap{{"CFBundleIdentifier", "x"}});

    for (const char* path : {"/Applications/NotElf.app", "/Applications/NoExecBit.app", "/Applications/NoKey.app",
                             "/Applications/Missing.app"}) {
        // The four cases are a file the kernel cannot run, one without the execute bit, a bundle
        // whose Info.plist names no executable, and a bundle that does not exist. Each has to give
        // pid -1 and a message as well as a false ok().
        const vb::LaunchResult r = ws::launchApplicationAtMacPath(path);
        EXPECT_FALSE(r.ok()) << path;
        EXPECT_EQ(r.pid, -1);
        EXPECT_FALSE(r.error.isEmpty()) << path;
    }
    EXPECT_FALSE(ws::launchProgram(root.host("/no/such/program")).ok());
    EXPECT_FALSE(ws::launchProgram({}).ok());

    const vb::LaunchResult program = ws::launchProgram(QStringLiteral(WORKSPACE_PROBE), {"x"});
    ASSERT_TRUE(program.ok());
    EXPECT_FALSE(ws::runningApplication(program.pid).has_value());  // not in an application bundle
    EXPECT_TRUE(ws::forceTerminate(program.pid));
}

TEST(Workspace, NeverSignalsProcessGroups) {
    // To kill(), 0 means the caller's own process group, -1 every process it may signal and -2
    // process group 2, so these values have to be refused before a signal is sent.
    for (pid_t pid : {0, -1, -2}) {
        EXPECT_FALSE(ws::terminate(pid));
        EXPECT_FALSE(ws::forceTerminate(pid));
    }
}

TEST(Workspace, OpenRequestsGoToTheRecorder) {
    vb::OpenRecorder outer;
    {
        // Made with false, the recorder still notes the request but answers that nothing took it,
        // so openUrl returns false and the failure is logged.
        vb::OpenRecorder inner(false);
        vb::LogCapture log;
        EXPECT_FALSE(ws::openUrl(QUrl("https://example.com/help")));
        EXPECT_EQ(inner.openedUrls(), QList<QUrl>{QUrl("https://example.com/help")});
        // A request nothing took is logged.
        EXPECT_TRUE(log.contains("cannot open https://example.com/help")) << log.lines().join('\n').toStdString();
    }
    EXPECT_EQ(ws::openHandler(), &outer);  // the inner recorder restored the outer one
    EXPECT_TRUE(ws::openUrl(QUrl("mailto:someone@example.com")));
    EXPECT_TRUE(ws::openFile("/Users/tester/Documents/a.txt", "/Applications/TextEdit.app"));
    EXPECT_TRUE(ws::revealPath("/Users/tester/Downloads/b.zip"));

    // Only the requests made after the inner recorder ended are here; the earlier one went to the
    // inner recorder alone. They are kept in order of arrival, so index 1 below is the openFile
    // call.
    ASSERT_EQ(outer.requests().size(), 3);
    EXPECT_EQ(outer.openedUrls(), QList<QUrl>{QUrl("mailto:someone@example.com")});
    EXPECT_EQ(outer.openedFiles(), QStringList{"/Users/tester/Documents/a.txt"});
    EXPECT_EQ(outer.requests().at(1).application, "/Applications/TextEdit.app");
    EXPECT_EQ(outer.revealedPaths(), QStringList{"/Users/tester/Downloads/b.zip"});
    outer.clear();
    EXPECT_TRUE(outer.requests().isEmpty());
}

TEST(Workspace, StoreAddressesOpenAsTheirWebPages) {
    const struct {
        const char* given;
        const char* opened;
    } cases[] = {
        {"macappstore://h/app/x/id1?mt=12", "http://h/app/x/id1?mt=12"},
        {"macappstores://h/httpd/id1", "https://h/httpd/id1"},
        {"MacAppStores://h/a", "https://h/a"},
        {"https://h/a", "https://h/a"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
    };
    // Only the scheme changes, macappstore to http and macappstores to https, in whichever case it
    // is written. Host, path and query stay, so ?mt=12 in the first row survives. Other schemes
    // pass through unchanged.
    for (const auto& c : cases) EXPECT_EQ(ws::desktopUrlFor(QUrl(c.given)), QUrl(c.opened)) << c.given;
    // The recorder keeps what the page asked for.
    vb::OpenRecorder recorder;
    EXPECT_TRUE(ws::openUrl(QUrl("macappstores://h/a")));
    EXPECT_EQ(recorder.openedUrls(), QList<QUrl>{QUrl("macappstores://h/a")});
}

// The desktop's opener is handed the file itself: a name that is not valid
// UTF-8 as a file URL of its bytes (a path argument would name the file spelt
// with U+FFFD beside it), and nothing is started for a file that is not there.
TEST_F(WorkspaceTest, TheDesktopOpenerIsGivenTheFileByItsBytes) {
    const QString bin = root.folder("/tmp-bin");
    const QString opened = root.host("/tmp-bin/opened");
    QFile script(bin + "/xdg-open");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The fake opener appends its first argument as one line, so openers running at the same time
    // add to the file and do not replace each other's lines.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$VB_OPENED\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The script's folder goes first, so a lookup of xdg-open finds it before an installed one.
    // Keep fatal assertions out of the stretch from here to the point where PATH is put back, or
    // later tests would inherit the fake opener.
    qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
    qputenv("VB_OPENED", QFile::encodeName(opened));

    root.folder("/Library/Caches");
    vb::test::ByteNamedFiles files(QFile::encodeName(root.host("/Library/Caches")));
    // A lone 0xE9 byte is not valid UTF-8. The second name holds the valid encoding of U+FFFD,
    // which is what a lossy decoding of the first would give, so a mix-up would reach a file that
    // exists. The third has the bad byte in its folder's name.
    files.write("caf\xe9.txt", "a");
    files.write("caf\xef\xbf\xbd.txt", "b");
    files.write("d\xe9/x.txt", "c");
    const QString caches = QStringLiteral("/Library/Caches/");
    const QString hostCaches = root.host(caches) + u'/';
    const auto escaped = [](const char* bytes) { return vb::decodeHostName(bytes); };
    // Paths with undecodable bytes are handed over as file URLs, ordinary ones as plain paths.
    // Revealing hands over the containing folder: a URL for the third row, whose folder has the
    // bad byte, but a plain path for the fourth, where only the file's own name has it.
    const struct {
        bool reveal;
        QString macPath, handed;  // handed: what the opener gets, "" for nothing
    } cases[] = {
        {false, caches + escaped("caf\xe9.txt"), vb::hostFileUrl(hostCaches + escaped("caf\xe9.txt")).toString()},
        {false, caches + "caf\uFFFD.txt", hostCaches + "caf\uFFFD.txt"},
        {true, caches + escaped("d\xe9/x.txt"), vb::hostFileUrl(hostCaches + escaped("d\xe9")).toString()},
        {true, caches + escaped("caf\xe9.txt"), root.host("/Library/Caches")},
        {false, caches + escaped("gone\xe9.txt"), ""},
        {true, caches + escaped("gone\xe9.txt"), ""},
    };
    QStringList expected;
    for (const auto& c : cases) {
        const bool ok = c.reveal ? ws::revealPath(c.macPath) : ws::openFile(c.macPath);
        EXPECT_EQ(ok, !c.handed.isEmpty()) << c.macPath.toStdString();
        if (!c.handed.isEmpty()) expected << c.handed;
    }
    QStringList got;
    // The openers write in their own time, so the file is read anew on each poll; while it does
    // not exist it counts as no lines.
    EXPECT_TRUE(eventually([&] {
        QFile out(opened);
        got = out.open(QIODevice::ReadOnly) ? QString::fromUtf8(out.readAll()).split('\n', Qt::SkipEmptyParts)
                                            : QStringList();
        return got.size() >= expected.size();
    }));
    qputenv("PATH", oldPath);
    qunsetenv("VB_OPENED");
    // Detached: the order of arrival is the scheduler's.
    got.sort();
    expected.sort();
    EXPECT_EQ(got.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

TEST_F(WorkspaceTest, IndexesTheInstalledApplications) {
    auto app = [&](const QString& path, const QString& id) {
        AppBundleSpec spec;
        spec.identifier = id;
        root.appBundle(path, spec);
    };
    app("/Applications/Alpha.app", "com.example.alpha");
    app("/Applications/Utilities/Beta.app", "com.example.beta");
    app("/Applications/Suite.app", "com.example.suite");
    app("/Applications/Suite.app/Contents/Frameworks/Inner.app", "com.example.inner");  // inside a bundle
    app("/Applications/Kit.bundle/Hidden.app", "com.example.hidden");                   // inside a package
    app("/Library/Elsewhere.app", "com.example.elsewhere");                             // not in /Applications
    // A link in /Applications to a bundle outside it: neither the link nor its target may show up
    // in the index.
    root.symlink("/Applications/Link.app", root.host("/Library/Elsewhere.app"));
    // Names that are not valid UTF-8, of the application and of a folder above it.
    app("/Applications/Cafe.app", "com.example.cafe");
    app("/Applications/Tools/Inner.app", "com.example.tools");
    struct PutBack {  // the fixture's clean-up reaches names by their text only
        std::vector<std::pair<QByteArray, QByteArray>> moved;
        // putBack is a local of the test body, so this runs before the fixture's root is
        // destroyed, and also when an ASSERT leaves early. Each pair holds the original name and
        // then the new one, so the rename goes from second to first.
        ~PutBack() {
            for (const auto& [from, to] : moved) ::rename(to.constData(), from.constData());
        }
    } putBack;
    const QByteArray apps = vb::encodeHostName(root.host("/Applications"));
    for (const auto& [from, to] : {std::pair{"/Cafe.app", "/Caf\xe9.app"}, std::pair{"/Tools", "/Tools\xff"}}) {
        // Noted before the rename, so a folder already moved is put back even if the assertion
        // below fails for a later one.
        putBack.moved.emplace_back(apps + from, apps + to);
        ASSERT_EQ(::rename((apps + from).constData(), (apps + to).constData()), 0);
    }

    QStringList paths;
    for (const auto& a : ws::installedApplications()) paths << a.path + "=" + a.identifier;
    // Compared as a list, so the order counts: it goes by path and not by creation, as Beta was
    // made second and stands last. The application under Tools has to be found although a folder
    // above it has an undecodable name.
    EXPECT_EQ(paths, (QStringList{"/Applications/Alpha.app=com.example.alpha",
                                  "/Applications/" + vb::decodeHostName("Caf\xe9.app") + "=com.example.cafe",
                                  "/Applications/Suite.app=com.example.suite",
                                  "/Applications/Tools" + vb::decodeHostName("\xff") + "/Inner.app=com.example.tools",
                                  "/Applications/Utilities/Beta.app=com.example.beta"}));
    EXPECT_TRUE(ws::hasApplicationWithBundleIdentifier("com.example.beta"));
    EXPECT_TRUE(ws::hasApplicationWithBundleIdentifier("COM.EXAMPLE.ALPHA"));
    EXPECT_EQ(ws::pathForApplicationWithBundleIdentifier("com.example.beta"), "/Applications/Utilities/Beta.app");
    // Besides the applications left out of the index, this tries a mere prefix of the identifiers:
    // only a whole identifier may match.
    for (const char* id : {"com.example.inner", "com.example.hidden", "com.example.elsewhere", "com.example", ""})
        EXPECT_FALSE(ws::hasApplicationWithBundleIdentifier(id)) << id;

    // Read afresh: a removed application is gone at once.
    QDir(root.host("/Applications/Utilities/Beta.app")).removeRecursively();
    EXPECT_FALSE(ws::hasApplicationWithBundleIdentifier("com.example.beta"));
}

}  // namespace
