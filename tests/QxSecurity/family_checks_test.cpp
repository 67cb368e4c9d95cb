// The built-in family checks over fixture roots: the nine launch-agent
// families, FlashBack, progress and stop, what a removal runs and edits, and
// which paths named by outside files it refuses to remove.

#include "QxSecurity/QxTorjan/AntiTrojan/QxAntiTrojan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/files/host_names.h"
#include "platform/task/launchctl.h"
#include "platform/task/task.h"
#include "platform/values/plist.h"
#include "tests/support/byte_named_files.h"
#include "tests/support/fixture_root.h"
#include "tests/support/instant_clock.h"
#include "tests/support/printers.h"

namespace {

// The user's home in the fixture roots; "~" in a launch item is expected to stand for it.
const QString kHome = "/Users/tester";
// The command a removal is expected to run when something was found, as one argument vector.
const QStringList kUnsetenv = {"launchctl", "unsetenv", "DYLD_INSERT_LIBRARIES"};

// QFileInfo::exists follows links, so a link whose target is gone would look removed. The second
// test counts such a link as still there.
bool present(const QString& host) { return QFileInfo::exists(host) || QFileInfo(host).isSymLink(); }

// A file that cannot be opened gives the same empty result as an empty one, so compare with
// contents that are not empty.
QByteArray contents(const QString& host) {
    QFile f(host);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One launch item put into an empty root, and what the scan should make of it. The expected list
// names the launch item first and then the program, the order the test relies on when it splits
// the list.
struct AgentCase {
    const char* name;
    QString family;
    QString launchItem;    // Mac path of the launch item
    vb::Dict item;         // its contents
    QString programFile;   // Mac path of a program file to create ("" for none)
    QStringList expected;  // the family's finding; empty for none
};

TEST(QxAgentTrojan, FindsEachFamilyByItsProgramTest) {
    const QString agents = kHome + "/Library/LaunchAgents/";
    // Near misses sit beside the matches. "AudioServerX" is not "AudioServer", so that family
    // compares the whole path, while "Pixel_mator" matches and "Pixel" does not. Olyx.B and Olyx.C
    // use the same launch item and differ only in the program. A program that is not on disk still
    // leaves the launch item as a finding, but an item without a usable program gives none.
    const AgentCase cases[] = {
        {"Olyx.A",
         "OSX/Olyx.A",
         agents + "www.google.com.tstart.plist",
         {{"Program", "/Library/Application Support/google/startp"}},
         "/Library/Application Support/google/startp",
         {agents + "www.google.com.tstart.plist", "/Library/Application Support/google/startp"}},
        {"Olyx.B equal",
         "OSX/Olyx.B",
         agents + "com.apple.DockActions.plist",
         {{"Program", "/Library/Audio/Plug-Ins/AudioServer"}},
         "/Library/Audio/Plug-Ins/AudioServer",
         {agents + "com.apple.DockActions.plist", "/Library/Audio/Plug-Ins/AudioServer"}},
        {"Olyx.B one character more",
         "OSX/Olyx.B",
         agents + "com.apple.DockActions.plist",
         {{"Program", "/Library/Audio/Plug-Ins/AudioServerX"}},
         "/Library/Audio/Plug-Ins/AudioServerX",
         {}},
        {"Olyx.C through ProgramArguments",
         "OSX/Olyx.C",
         agents + "com.apple.DockActions.plist",
         {{"ProgramArguments", vb::Array{"/Applications/Automator.app/Contents/MacOS/DockLight", "-x"}}},
         "/Applications/Automator.app/Contents/MacOS/DockLight",
         {agents + "com.apple.DockActions.plist", "/Applications/Automator.app/Contents/MacOS/DockLight"}},
        {"Sabpab.A with ~",
         "OSX/Sabpab.A",
         agents + "com.apple.PubSabAgent.plist",
         {{"Program", "~/Library/Preferences/com.apple.PubSabAgent.pfile"}},
         kHome + "/Library/Preferences/com.apple.PubSabAgent.pfile",
         {agents + "com.apple.PubSabAgent.plist", kHome + "/Library/Preferences/com.apple.PubSabAgent.pfile"}},
        {"MacKontrol.A without its program file",
         "OSX/MacKontrol.A",
         agents + "com.apple.FolderActionsxl.plist",
         {{"Program", "/Library/launched"}},
         "",
         {agents + "com.apple.FolderActionsxl.plist"}},
        {"Tsunami.A",
         "OSX/Tsunami.A",
         "/System/Library/LaunchDaemons/com.apple.logind.plist",
         {{"ProgramArguments", vb::Array{"/usr/sbin/logind"}}},
         "/usr/sbin/logind",
         {"/System/Library/LaunchDaemons/com.apple.logind.plist", "/usr/sbin/logind"}},
        {"DevilRobber.A inside its folder",
         "OSX/DevilRobber.A",
         agents + "com.apple.legion.plist",
         {{"Program", "~/Library/mdsa1331/miner"}},
         kHome + "/Library/mdsa1331/miner",
         {agents + "com.apple.legion.plist", kHome + "/Library/mdsa1331/miner"}},
        {"DevilRobberV3.A by prefix",
         "OSX/DevilRobberV3.A",
         agents + "com.apple.pixel.plist",
         {{"Program", kHome + "/Library/Pixel_mator"}},
         kHome + "/Library/Pixel_mator",
         {agents + "com.apple.pixel.plist", kHome + "/Library/Pixel_mator"}},
        {"DevilRobberV3.A other program",
         "OSX/DevilRobberV3.A",
         agents + "com.apple.pixel.plist",
         {{"Program", kHome + "/Library/Pixel"}},
         kHome + "/Library/Pixel",
         {}},
        {"Imuler.A",
         "OSX/Imuler.A",
         kHome + "/library/LaunchAgents/checkvir.plist",
         {{"Program", "~/library/LaunchAgents/checkvir"}},
         kHome + "/library/LaunchAgents/checkvir",
         {kHome + "/library/LaunchAgents/checkvir.plist", kHome + "/library/LaunchAgents/checkvir"}},
        {"no program at all",
         "OSX/Imuler.A",
         kHome + "/library/LaunchAgents/checkvir.plist",
         {{"ProgramArguments", vb::Array{}}},
         "",
         {}},
        {"program not text",
         "OSX/Imuler.A",
         kHome + "/library/LaunchAgents/checkvir.plist",
         {{"Program", qint64(7)}},
         "",
         {}},
    };
    for (const AgentCase& c : cases) {
        SCOPED_TRACE(c.name);
        vb::test::FixtureRoot root;
        root.plist(c.launchItem, c.item);
        // Without a program file the finding holds the launch item alone.
        if (!c.programFile.isEmpty()) root.file(c.programFile, 8);
        QxAgentTrojan check;
        const QxFamilyFindings found = check.scan({});
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(found.isEmpty()) << found.firstKey().toStdString();
            // A launch item with the right name is not kept for removal either when its program
            // does not match.
            EXPECT_TRUE(check.serviceFiles().isEmpty());
            continue;
        }
        // All the families look at the same root, so this also shows that no other family claims
        // the item.
        EXPECT_EQ(found.keys(), QStringList{c.family});
        EXPECT_EQ(found.value(c.family), c.expected);
        EXPECT_EQ(check.serviceFiles(), QStringList{c.launchItem});
        // Dropping the first element leaves the program, or an empty list when the program file is
        // not there.
        EXPECT_EQ(check.binFiles(), c.expected.mid(1));
        EXPECT_TRUE(check.refusedFiles().isEmpty());
    }
}

TEST(QxAgentTrojan, RemovalUnsetsTheVariableAndRemovesItemAndProgramOnly) {
    vb::test::FixtureRoot root;
    const QString item = kHome + "/Library/LaunchAgents/com.apple.legion.plist";
    // A name full of shell characters is one argument and one file.
    const QString program = kHome + "/Library/mdsa1331; rm -rf ~ $(touch x)`y`";
    root.plist(item, vb::Dict{{"Program", program}});
    root.file(program, 4);
    // Shares the start of the program's name, so a removal that worked by prefix or pattern would
    // take it too.
    root.file(kHome + "/Library/mdsa1331-neighbour", 4);
    QxAgentTrojan check;
    ASSERT_EQ(check.scan({}).value("OSX/DevilRobber.A"), (QStringList{item, program}));

    // Has to exist before remove() runs, as it collects the commands started from then on.
    vb::task::TaskRecorder recorder;
    const QxCleanReport report = check.remove();
    // The launch item is removed without being unloaded first; the odd program name does not reach
    // any command.
    EXPECT_EQ(recorder.commands(), QList<QStringList>{kUnsetenv});
    EXPECT_EQ(report.removed(), (QStringList{item, program}));
    EXPECT_FALSE(present(root.host(item)));
    EXPECT_FALSE(present(root.host(program)));
    EXPECT_TRUE(present(root.host(kHome + "/Library/mdsa1331-neighbour")));
    // The folder that held the removed files stays.
    EXPECT_TRUE(present(root.host(kHome + "/Library")));
}

// A launch item is written by someone else, so the path in it may lead anywhere. The finding still
// shows where it leads, but only the launch item is removed.
TEST(QxAgentTrojan, ProgramsLeadingOutOfTheirFolderAreShownButNeverRemoved) {
    // A real folder outside the fixture root, the target of the link that leaves it.
    QTemporaryDir outside;
    QFile precious(outside.path() + "/precious");
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.close();
    struct Case {
        const char* name;
        QString program;  // as the launch item names it
        QString shown;    // as the finding shows it
    };
    // The first climbs four steps from /Users/tester/Library/mdsa1331 to the top and ends at
    // /etc/passwd, although the mdsa1331 folder does not exist here. The second is shown by where
    // its folder link leads. The last one's final part is a link, and it is shown by its own path,
    // not its target's.
    const Case cases[] = {
        {"climbing with ..", "~/Library/mdsa1331/../../../../etc/passwd", "/etc/passwd"},
        {"through a link to another folder", "~/Library/mdsa1331dir/notes.txt", kHome + "/Documents/notes.txt"},
        {"through a link out of the root", "~/Library/mdsa1331out/precious", "~/Library/mdsa1331out/precious"},
        {"a link itself", "~/Library/mdsa1331.lnk", kHome + "/Library/mdsa1331.lnk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vb::test::FixtureRoot root;
        const QString item = kHome + "/Library/LaunchAgents/com.apple.legion.plist";
        root.plist(item, vb::Dict{{"Program", c.program}});
        root.file("/etc/passwd", QByteArray("root"));
        root.file(kHome + "/Documents/notes.txt", QByteArray("notes"));
        // A relative target stays within the fixture root, where an absolute one would be looked
        // up from the top of the host's file system. The next link uses an absolute path for just
        // that effect.
        root.symlink(kHome + "/Library/mdsa1331dir", "../Documents");
        root.symlink(kHome + "/Library/mdsa1331out", outside.path());
        root.symlink(kHome + "/Library/mdsa1331.lnk", "../Documents/notes.txt");

        QxAgentTrojan check;
        const QxFamilyFindings found = check.scan({});
        const QStringList finding = found.value("OSX/DevilRobber.A");
        // The escape out of the root cannot be resolved: it is shown as named.
        const QString shown = c.shown.startsWith("~") ? kHome + c.shown.mid(1) : c.shown;
        if (QString(c.name) == "through a link out of the root") {
            EXPECT_EQ(finding, QStringList{item});  // nothing there under the root
        } else {
            EXPECT_EQ(finding, (QStringList{item, shown}));
            // The path is part of the finding but also marked as refused, which is how removal
            // knows to leave it.
            EXPECT_EQ(check.refusedFiles(), QStringList{shown});
        }

        vb::task::TaskRecorder recorder;
        const QxCleanReport report = check.remove();
        EXPECT_EQ(report.removed(), QStringList{item});
        EXPECT_EQ(recorder.commands(), QList<QStringList>{kUnsetenv});
        // Contents are compared, since a file that was emptied or replaced would still exist.
        EXPECT_EQ(contents(root.host("/etc/passwd")), "root");
        EXPECT_EQ(contents(root.host(kHome + "/Documents/notes.txt")), "notes");
        // The link stays as well, not only the file it points to.
        EXPECT_TRUE(QFileInfo(root.host(kHome + "/Library/mdsa1331.lnk")).isSymLink());
        EXPECT_TRUE(QFileInfo::exists(outside.path() + "/precious"));
    }
}

// A FlashBack infection of every kind the check knows.
struct FlashBackRoot {
    // Must outlive the checks that run on it. The paths below are Mac paths; root.host() turns
    // them into places on the host.
    vb::test::FixtureRoot root;
    QString safariInfo, firefoxInfo, environment, daemon, oddAgent;
    QByteArray safariInfoBefore;

    // A null string leaves /etc/launchd.conf out, while an empty one still writes an empty file.
    explicit FlashBackRoot(const QString& launchdConf) {
        vb::test::AppBundleSpec safari;
        safari.extraInfo = {{"LSEnvironment", vb::Dict{{"DYLD_INSERT_LIBRARIES", "~/Library/.lib.dylib"}}}};
        root.appBundle("/Applications/Safari.app", safari);
        safariInfo = "/Applications/Safari.app/Contents/Info.plist";
        // Taken while the list is untouched, to be compared later with the backup that removal
        // writes.
        safariInfoBefore = contents(root.host(safariInfo));
        root.file(kHome + "/Library/.lib.dylib", 4);
        // No executable: not a verified application.
        firefoxInfo = "/Applications/Firefox.app/Contents/Info.plist";
        root.plist(firefoxInfo,
                   vb::Dict{{"CFBundleExecutable", "firefox"},
                            {"LSEnvironment", vb::Dict{{"DYLD_INSERT_LIBRARIES", "/usr/lib/libsys.dylib"}}}});
        // Exists, but lies outside the user's home, so it can be shown and not removed.
        root.file("/usr/lib/libsys.dylib", 4);
        environment = kHome + "/.MacOSX/environment.plist";
        // LANG is there to show that the edit takes out one variable and not the file. The library
        // is the one Safari's list names as well, and the removal report counts it once.
        root.plist(environment, vb::Dict{{"DYLD_INSERT_LIBRARIES", kHome + "/Library/.lib.dylib"}, {"LANG", "en"}});
        daemon = "/Library/LaunchDaemons/com.apple.update.plist";
        root.plist(daemon, vb::Dict{{"ProgramArguments", vb::Array{kHome + "/.jupdate", "-d"}}});
        root.file(kHome + "/.jupdate", 4);
        // A launch item whose name has a semicolon, a space and a command substitution in it; it
        // must reach launchctl as a single argument.
        oddAgent = kHome + "/Library/LaunchAgents/a;b $(c).plist";
        root.plist(oddAgent, vb::Dict{{"Program", "/Library/Caches/.x"}});
        root.file("/Library/Caches/.x", 4);
        // Three items that must not be found: a program whose name does not start with a dot, an
        // empty program, and a file that is not a property list.
        root.plist("/Library/LaunchAgents/com.example.visible.plist", vb::Dict{{"Program", kHome + "/visible"}});
        root.plist("/Library/LaunchAgents/com.example.empty.plist", vb::Dict{{"Program", ""}});
        root.file("/Library/LaunchAgents/garbage.plist", QByteArray("garbage"));
        if (!launchdConf.isNull()) root.file("/etc/launchd.conf", launchdConf.toUtf8());
        root.file("/var/folders/zz/abc/C/com.apple.LaunchServices-034501.csstore", 4);
        // Writing a file below this name makes the .csstore itself a folder, so removal has to
        // take a whole tree here and a single file above.
        root.file("/var/folders/zz/abc/C/com.apple.LaunchServices-025501.csstore/inner", 4);
        // Has the extension but not the name, so it must stay.
        root.file("/var/folders/zz/abc/C/other.csstore", 4);
        // Deeper than any fixed limit; and a link to a folder, not walked into.
        root.file(kDeepCache, 4);
        root.file("/Users/tester/Elsewhere/com.apple.LaunchServices-034501.csstore", 4);
        root.symlink("/var/folders/zz/linked", "/Users/tester/Elsewhere");
    }
    // Forty folders deep. Static, so that a test can name the path without a fixture at hand.
    static inline const QString kDeepCache =
        "/var/folders/" + QString("d/").repeated(40) + "com.apple.LaunchServices-034501.csstore";
};

TEST(QxFlashBack, FindsInjectedLibrariesHiddenProgramsAndTheLaunchConfiguration) {
    FlashBackRoot f("setenv DYLD_INSERT_LIBRARIES /Users/tester/.conf.dylib\n");
    // An agent whose name is not valid UTF-8 is read by its bytes.
    vb::test::ByteNamedFiles odd(vb::encodeHostName(f.root.host(kHome + "/Library/LaunchAgents")));
    odd.write("caf\xe9.plist",
              vb::writePlist(vb::Dict{{"Program", kHome + "/.hidden"}}, vb::PlistFormat::Xml, vb::kOwnPlistBound));
    f.root.file(kHome + "/.hidden", 4);
    // The text form in which the check reports the name, decoded the same way.
    const QString oddName = kHome + "/Library/LaunchAgents/" + vb::decodeHostName("caf\xe9.plist");
    QxFlashBack check;
    const QxFamilyFindings found = check.scan({});
    ASSERT_EQ(found.keys(), QStringList{"OSX/Flashback"});
    // The browsers' lists come before the environment file, in this order. The other lists are
    // compared as sets, because the order in which a folder lists its files is not fixed.
    EXPECT_EQ(check.plistFiles(), (QStringList{f.safariInfo, f.firefoxInfo, f.environment}));
    // The launch configuration counts among the files to remove. The programs of the visible,
    // empty and unreadable items are missing from the set.
    EXPECT_EQ(QSet<QString>(check.binFiles().begin(), check.binFiles().end()),
              (QSet<QString>{kHome + "/Library/.lib.dylib", "/usr/lib/libsys.dylib", kHome + "/.jupdate",
                             "/Library/Caches/.x", "/etc/launchd.conf", kHome + "/.hidden"}));
    EXPECT_EQ(QSet<QString>(check.serviceFiles().begin(), check.serviceFiles().end()),
              (QSet<QString>{f.daemon, f.oddAgent, oddName}));
    // The finding joins the three lists in this order and includes the paths that will be refused.
    EXPECT_EQ(found.value("OSX/Flashback"), check.plistFiles() + check.binFiles() + check.serviceFiles());
    // Named outside the user's home: shown, never removed.
    EXPECT_EQ(QSet<QString>(check.refusedFiles().begin(), check.refusedFiles().end()),
              (QSet<QString>{"/usr/lib/libsys.dylib", "/Library/Caches/.x"}));
}

TEST(QxFlashBack, LaunchConfigurationCountsOnlyWithoutSystemLibraries) {
    struct Case {
        const char* name;
        QString conf;
        bool finding;
    };
    // A library under /usr/lib is taken as the system's own, and a line that sets another variable
    // does not count.
    const Case cases[] = {
        {"injecting", "setenv DYLD_INSERT_LIBRARIES /Users/tester/.a.dylib\n", true},
        {"system library", "setenv DYLD_INSERT_LIBRARIES /usr/lib/libgmalloc.dylib\n", false},
        {"other variable", "setenv PATH /bin\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vb::test::FixtureRoot root;
        root.file("/etc/launchd.conf", c.conf.toUtf8());
        QxFlashBack check;
        const QxFamilyFindings found = check.scan({});
        // The library named in the first case does not exist in this root, so the finding rests on
        // the text of the configuration alone and does not list the library.
        EXPECT_EQ(found.value("OSX/Flashback"), c.finding ? QStringList{"/etc/launchd.conf"} : QStringList{});
    }
}

TEST(QxFlashBack, RemovalRunsItsCommandsEditsTheListsAndRemovesOnlyWhatItMay) {
    FlashBackRoot f("setenv DYLD_INSERT_LIBRARIES /Users/tester/.conf.dylib\n");
    QxFlashBack check;
    (void)check.scan({});
    // The record of unloaded items is shared by the whole process, so it is cleared for the check
    // of the unloaded items below to see this removal only.
    vb::task::resetLaunchctl();
    vb::task::TaskRecorder recorder;
    const QxCleanReport report = check.remove();

    // Commands: one argument vector each, the odd name as one argument.
    QList<QStringList> expected = {kUnsetenv};
    // Each launch item is unloaded by its full path, in the order of serviceFiles(), after the
    // variable has been unset.
    for (const QString& item : check.serviceFiles()) expected.append({"launchctl", "unload", item});
    EXPECT_EQ(recorder.commands(), expected);
    EXPECT_TRUE(vb::task::launchctlUnloadedItems().contains(f.oddAgent));

    // The verified browser's list is edited after a backup of it was written.
    const vb::Dict safari = vb::readPlistDict(f.root.host(f.safariInfo));
    EXPECT_FALSE(safari.contains("LSEnvironment"));
    EXPECT_TRUE(safari.contains("CFBundleExecutable"));
    // The backup has the bytes from before the edit, so the browser's list can be put back
    // exactly.
    EXPECT_EQ(contents(f.root.host(f.safariInfo) + ".backup"), f.safariInfoBefore);
    // The unverified one is left as it was, without a backup.
    EXPECT_TRUE(vb::readPlistDict(f.root.host(f.firefoxInfo)).contains("LSEnvironment"));
    EXPECT_FALSE(present(f.root.host(f.firefoxInfo) + ".backup"));
    // The environment file loses the variable only.
    EXPECT_EQ(vb::readPlistDict(f.root.host(f.environment)), (vb::Dict{{"LANG", "en"}}));

    const QStringList removed = report.removed();
    // Both cache files and the deep one, the two launch items, the two programs in the user's
    // home, and the launch configuration.
    for (const QString& path :
         {QString("/var/folders/zz/abc/C/com.apple.LaunchServices-034501.csstore"),
          QString("/var/folders/zz/abc/C/com.apple.LaunchServices-025501.csstore"), FlashBackRoot::kDeepCache, f.daemon,
          f.oddAgent, kHome + "/Library/.lib.dylib", kHome + "/.jupdate", QString("/etc/launchd.conf")}) {
        EXPECT_TRUE(removed.contains(path)) << path.toStdString();
        EXPECT_FALSE(present(f.root.host(path))) << path.toStdString();
    }
    // With the eight paths checked above this makes the report exact: nothing else was removed.
    EXPECT_EQ(removed.size(), 8);
    // Has a matching name, but is reached from /var/folders only through a link, which the search
    // does not follow.
    EXPECT_TRUE(present(f.root.host("/Users/tester/Elsewhere/com.apple.LaunchServices-034501.csstore")));
    // A refused path is not reported as a failure.
    EXPECT_TRUE(report.failed().isEmpty());
    // The two edited lists must still exist, beside the refused files and the cache with another
    // name.
    for (const QString& kept : {QString("/usr/lib/libsys.dylib"), QString("/Library/Caches/.x"),
                                QString("/var/folders/zz/abc/C/other.csstore"), f.safariInfo, f.environment})
        EXPECT_TRUE(present(f.root.host(kept))) << kept.toStdString();
}

// Scanning reports a browser reached through a link, but removal must not write through it, since
// the file it would change lies in another place than its path says.
TEST(QxFlashBack, ABrowserListInALinkedBundleIsNotEdited) {
    vb::test::FixtureRoot root;
    vb::test::AppBundleSpec spec;
    spec.extraInfo = {{"LSEnvironment", vb::Dict{{"DYLD_INSERT_LIBRARIES", "~/.x.dylib"}}}};
    root.appBundle("/Users/tester/Elsewhere/Safari.app", spec);
    // Relative to /Applications, so the link resolves inside the fixture root.
    root.symlink("/Applications/Safari.app", "../Users/tester/Elsewhere/Safari.app");
    QxFlashBack check;
    ASSERT_FALSE(check.scan({}).isEmpty());
    (void)check.remove();
    EXPECT_TRUE(vb::readPlistDict(root.host("/Users/tester/Elsewhere/Safari.app/Contents/Info.plist"))
                    .contains("LSEnvironment"));
    // Not even the backup may be written into the linked bundle.
    EXPECT_FALSE(present(root.host("/Users/tester/Elsewhere/Safari.app/Contents/Info.plist.backup")));
}

struct Report {
    QString name;
    float progress;
};

TEST(QxAntiTrojan, ReportsProgressOverBothChecksWithPausesOnTheClock) {
    vb::test::FixtureRoot root;
    auto clock = std::make_shared<vb::test::InstantClock>();
    // Takes the place of the clock until the end of the test; pauses are recorded there instead of
    // waited for.
    vb::ScopedClock scoped(clock);
    QxAntiTrojan anti;
    std::vector<Report> reports;
    const QxFamilyFindings found = anti.scan(
        [&](const QString& name, float progress) {
            reports.push_back({name, progress});
            // Returning false lets the scan go on; true asks it to stop.
            return false;
        },
        true);
    EXPECT_TRUE(found.isEmpty());
    const QList<QxAgentTrojan::Definition>& defs = anti.antiAgentTrojan().agentTrojanDefs();
    ASSERT_EQ(defs.size(), 9);
    // One report before each of the nine families, one at the end of that check, and two from the
    // second check.
    ASSERT_EQ(reports.size(), 12u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(reports[i].name, defs[i].family);
        // The nine families share the first half of the range: the fourth, with i = 3, is reported
        // at 0.5 × 3 / 9, about 0.167.
        EXPECT_FLOAT_EQ(reports[i].progress, 0.5f * float(i) / 9.0f);
    }
    EXPECT_EQ(reports[9].name, "OSX/Imuler.A");
    EXPECT_FLOAT_EQ(reports[9].progress, 0.5f);
    EXPECT_EQ(reports[10].name, "OSX/Flashback");
    // The second check starts where the first one ended, so progress never steps back.
    EXPECT_FLOAT_EQ(reports[10].progress, 0.5f);
    EXPECT_EQ(reports[11].name, "OSX/Flashback");
    EXPECT_FLOAT_EQ(reports[11].progress, 1.0f);

    const auto sleeps = clock->sleeps();
    // One pause for each report.
    ASSERT_EQ(sleeps.size(), 12u);
    for (const auto& d : sleeps) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        // The length of a pause may vary, so only its range of 0 to 1 second and its step of a
        // tenth are fixed.
        EXPECT_TRUE(ms >= 0 && ms <= 1000 && ms % 100 == 0) << ms;
    }
    // Without pauses, no sleep.
    (void)anti.scan({}, false);
    // The count is still that of the first scan.
    EXPECT_EQ(clock->sleeps().size(), 12u);
}

TEST(QxAntiTrojan, AStopTakesEffectBetweenTheChecks) {
    FlashBackRoot f("setenv DYLD_INSERT_LIBRARIES /Users/tester/.conf.dylib\n");
    // Gives the first check something to find, so that the test can tell findings kept after a
    // stop from none at all.
    f.root.plist(kHome + "/Library/LaunchAgents/com.apple.pixel.plist",
                 vb::Dict{{"Program", kHome + "/Library/Pixel_mator"}});
    QxAntiTrojan anti;
    int calls = 0;
    const QxFamilyFindings found = anti.scan(
        [&](const QString&, float) {
            ++calls;
            return true;
        },
        false);
    // The callback asks to stop from its first call on, yet the first check runs to its end.
    EXPECT_EQ(calls, 10);  // all nine families and the end of the first check
    EXPECT_EQ(found.keys(), QStringList{"OSX/DevilRobberV3.A"});
    // The root holds a full infection for the second check, so an empty list means that it did not
    // run.
    EXPECT_TRUE(anti.antiFlashback().binFiles().isEmpty());
}

TEST(QxAntiTrojan, EachScanReplacesTheFindingsAndRemovalActsOnTheLastOnly) {
    FlashBackRoot f("setenv DYLD_INSERT_LIBRARIES /Users/tester/.conf.dylib\n");
    const QString item = kHome + "/Library/LaunchAgents/com.apple.pixel.plist";
    f.root.plist(item, vb::Dict{{"Program", kHome + "/Library/Pixel_mator"}});
    f.root.file(kHome + "/Library/Pixel_mator", 4);
    QxAntiTrojan anti;
    // The keys come back sorted by name.
    EXPECT_EQ(anti.scan({}, false).keys(), (QStringList{"OSX/DevilRobberV3.A", "OSX/Flashback"}));

    // The user cleans up by hand, then scans again: nothing is left to remove.
    QDir(f.root.root()).removeRecursively();
    vb::test::FixtureRoot clean;
    EXPECT_TRUE(anti.scan({}, false).isEmpty());
    EXPECT_TRUE(anti.antiAgentTrojan().serviceFiles().isEmpty());
    EXPECT_TRUE(anti.antiFlashback().plistFiles().isEmpty());
    vb::task::TaskRecorder recorder;
    const QxCleanReport report = anti.remove();
    // The findings of the first scan are gone, not merely without files to act on.
    EXPECT_TRUE(report.results.isEmpty());
    // With nothing found, the variable is not unset either.
    EXPECT_TRUE(recorder.commands().isEmpty());
}

}  // namespace
