// System tweaks: the defaults commands of each site and the program ended
// after them, the defaults stand-in, the login window's preferences file, and
// the login background in the system artwork file.

#include "QxOptimizer/QxPrefence/QxPrefenceManager.h"
#include "QxOptimizer/SArtFile/SArtFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"
#include "platform/system/version.h"
#include "platform/task/task.h"
#include "platform/values/plist.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/program_bundle.h"
#include "tests/support/qt_app.h"
#include "tests/support/unfolding_plist.h"
#include "tests/support/wait.h"

namespace {

// Checks QxPrefenceManager at three depths: the argument vectors it issues, the property lists
// that result under a fixture root, and the pictures inside an artwork file built here.
// PrefenceTest prepares the root, the temporary folder and the screen size; one fixture derived
// from it adds a manual clock and real probe processes, another a 10.8.5 system with artwork.
// TMPDIR and the screen size provider belong to the whole process, so the fixture sets them before
// a test body runs and resets them afterwards. Results are mostly read back from disk rather than
// taken from the manager's return values.
const QString kArtwork = SArtFile::sArtFilePath();
const QString kProduct = "/Users/tester/Library/Application Support/Velbrin";
const QString kLoginFile = "/Library/Preferences/com.apple.loginwindow.plist";

// The value is one element even when it holds a space, as in "/Users/tester/My Shots", so a
// command split at every space would not compare equal.
QStringList defaultsWrite(const QString& domain, const QString& key, const QString& flag, const QString& value) {
    return {"defaults", "write", domain, key, flag, value};
}

void systemVersion(vb::test::FixtureRoot& root, const QString& version) {
    root.plist("/System/Library/CoreServices/SystemVersion.plist",
               QVariantMap{{"ProductName", "Mac OS X"}, {"ProductVersion", version}});
}

// A file that cannot be opened gives the same empty array as an empty file, so a comparison with
// known content fails either way.
QByteArray bytesOf(const QString& hostPath) {
    QFile f(hostPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folder first, since saving an image does not create it:
// "/Users/tester/Pictures/A.png" gives "/Users/tester/Pictures". The Mac path is returned so that
// the call can stand inside a preferences dictionary.
QString picture(vb::test::FixtureRoot& root, const QString& macPath, QSize size) {
    root.folder(macPath.section('/', 0, -2));
    QImage image(size, QImage::Format_ARGB32);
    image.fill(0xff336699);
    image.save(root.host(macPath), "PNG");
    return macPath;
}

// Like the system's own: 273 entries of small bitmaps; the login background
// pairs at 267 (32 × 20, 64 × 40) and 272 (48 × 30, 96 × 60).
QByteArray artworkFile(std::uint64_t minor, std::uint64_t bugFix) {
    SArtFile art;
    // Callers pass the version they also write to the root's SystemVersion.plist, so the file and
    // the system agree.
    art.setOSVersion(10, minor, bugFix);
    art.setBuffer1(QByteArray::fromHex("00000001"));
    auto bitmap = [](QSize size) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(0xff204080);
        SFFileHeader file;
        // The entry states its size apart from the pixels, in 16 bits, so both are taken from the
        // same QSize.
        file.width = std::uint16_t(size.width());
        file.height = std::uint16_t(size.height());
        file.representation = SFImageRep::fromImage(image);
        return file;
    };
    SFHeader header;
    for (int i = 0; i < 273; ++i) {
        // Filler sizes run from 2 to 5 wide and 2 to 4 high; entry 5, for example, is 3 × 4. None
        // equals a login picture's size, so a read of the wrong entry shows.
        SFDescriptor entry{1, {bitmap(QSize(2 + i % 4, 2 + i % 3))}};
        if (i == 267) entry.files = {bitmap(QSize(32, 20)), bitmap(QSize(64, 40))};
        if (i == 272) entry.files = {bitmap(QSize(48, 30)), bitmap(QSize(96, 60))};
        header.entries.append(entry);
    }
    art.header() = header;
    return art.sartFileData().value_or(QByteArray());
}

// The sizes of an entry's pictures in the artwork file at a Mac path.
QList<QSize> entrySizes(vb::test::FixtureRoot& root, const QString& macPath, int entry, std::uint64_t minor = 8) {
    const auto art = SArtFile::fromFile(root.host(macPath), 10, minor, 0);
    QList<QSize> sizes;
    // Entry 272 needs at least 273 entries. A file that does not parse or is too short gives an
    // empty list, which matches none of the expected pairs.
    if (!art || !art->header() || art->header()->entries.size() <= entry) return sizes;
    for (const SFFileHeader& file : art->header()->entries.at(entry).files) sizes << QSize(file.width, file.height);
    return sizes;
}

// A fixture root with a private temporary folder, a fake 800 × 600 screen
// and no configured system version (the root's SystemVersion.plist counts).
struct PrefenceTest : ::testing::Test {
    QTemporaryDir temporary;
    // Read while the members are initialised, before the constructor body points TMPDIR at the
    // folder above.
    QByteArray oldTemporary = qgetenv("TMPDIR");
    vb::test::FixtureRoot root;

    PrefenceTest() {
        vb::test::ensureGuiApp();
        qunsetenv(vb::kSystemVersionVariable);
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        QxPrefenceManager::setScreenSizeProvider([] { return QSize(800, 600); });
    }
    // The body runs before the members are destroyed, so TMPDIR no longer names the temporary
    // folder when that folder is removed.
    ~PrefenceTest() override {
        QxPrefenceManager::setScreenSizeProvider({});
        qputenv("TMPDIR", oldTemporary);
    }
    // Hidden entries and folders count as well, so an empty list means that no such leftover
    // escapes the check.
    QStringList leftInTemporary() const {
        return QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

TEST_F(PrefenceTest, EachSiteWritesAndResetsItsOwnKeysAsArgumentVectors) {
    QxPrefenceManager manager;
    vb::task::TaskRecorder recorder;
    // The setting is key, flag and then the rest as the value, so the space in the path must not
    // start a further argument.
    manager.modifyProcessWithOptionType(QxOptionScreenCapture, QString("location -string /Users/tester/My Shots"));
    manager.modifyProcessWithOptionType(QxOptionDock, QString("no-glass -float 1.000000"));
    // A list gives one command for each setting, in the list's order.
    manager.modifyProcessWithOptionType(QxOptionFinder,
                                        QStringList{"ShowPathbar -bool yes", "PathBarRootAtHome -bool no"});
    EXPECT_EQ(
        recorder.commands(),
        (QList<QStringList>{defaultsWrite("com.apple.screencapture", "location", "-string", "/Users/tester/My Shots"),
                            defaultsWrite("com.apple.dock", "no-glass", "-float", "1.000000"),
                            defaultsWrite("com.apple.finder", "ShowPathbar", "-bool", "yes"),
                            defaultsWrite("com.apple.finder", "PathBarRootAtHome", "-bool", "no")}));

    // The login window has no domain; neither it nor a stray value runs anything.
    recorder.clear();
    manager.modifyProcessWithOptionType(QxOptionLoginWindow, QString("LoginwindowText -string Hello"));
    // Type 7 belongs to no site, and the number 42 below is neither a setting nor a list of
    // settings.
    manager.modifyProcessWithOptionType(7, QStringList{"autohide -bool yes"});
    manager.restoreOptionDefaults(QxOptionLoginWindow);
    manager.killProcessWithOptionType(QxOptionDock, QVariant(42));
    // One command does not start with defaults, the other is a write without flag and value. Both
    // are refused with false and leave nothing in the recorder.
    EXPECT_FALSE(manager.runCommand("rm -rf /"));
    EXPECT_FALSE(manager.runCommand("defaults write com.apple.dock autohide"));
    EXPECT_TRUE(recorder.commands().isEmpty());

    struct Reset {
        int type;
        QString domain;
        QStringList keys;
    };
    for (const Reset& r :
         {Reset{QxOptionDock,
                "com.apple.dock",
                {"minimize-128", "launchanim", "no-bouncing", "static-only", "showhidden", "autohide", "size-immutable",
                 "contents-immutable", "single-app", "no-glass", "mineffect", "orientation", "pinning"}},
          Reset{QxOptionFinder,
                "com.apple.finder",
                {"AppleShowAllFiles", "_FXShowPosixPathInTitle", "ProhibitEmptyTrash", "QuitMenuItem", "ShowPathbar",
                 "PathBarRootAtHome"}},
          Reset{QxOptionSafari, "com.apple.Safari", {"RecentHistoryMenuItemsLimit", "WebKitHistoryAgeInDaysLimit"}},
          Reset{QxOptionScreenCapture, "com.apple.screencapture", {"type", "location"}}}) {
        // Cleared for each site, so that the comparison sees this site's commands alone.
        recorder.clear();
        manager.restoreOptionDefaults(r.type);
        QList<QStringList> expected;
        // A reset is one delete per key in the order listed above. The lists are compared whole,
        // so a key that is missing, added or moved fails the test.
        for (const QString& key : r.keys) expected << QStringList{"defaults", "delete", r.domain, key};
        EXPECT_EQ(recorder.commands(), expected) << r.domain.toStdString();
    }
}

TEST_F(PrefenceTest, TheDefaultsStandInStoresTypedValuesThatTheSitesReadBack) {
    root.plist("/Users/tester/Library/Preferences/com.apple.dock.plist",
               QVariantMap{{"persistent-apps", QVariantList{"Mail"}}, {"autohide", false}}, vb::PlistFormat::Binary);
    QxPrefenceManager manager;
    manager.modifyProcessWithOptionType(
        QxOptionDock, QStringList{"autohide -bool yes", "no-bouncing -bool no", "no-glass -float 1.000000",
                                  "orientation -string left"});
    manager.modifyProcessWithOptionType(QxOptionSafari, QStringList{"RecentHistoryMenuItemsLimit -int 15"});
    manager.modifyProcessWithOptionType(QxOptionScreenCapture, QString("location -string /Users/tester/My Shots"));

    const QVariantMap dock = manager.loadSiteWithOptionType(QxOptionDock);
    EXPECT_EQ(dock.value("autohide"), QVariant(true));
    EXPECT_EQ(dock.value("no-bouncing"), QVariant(false));
    // The type is checked apart from the number because a stored text "1.000000" would convert to
    // 1.0 too.
    EXPECT_EQ(dock.value("no-glass").typeId(), QMetaType::Double);
    EXPECT_EQ(dock.value("no-glass").toDouble(), 1.0);
    EXPECT_EQ(dock.value("orientation"), QVariant("left"));
    EXPECT_EQ(manager.loadSiteWithOptionType(QxOptionSafari).value("RecentHistoryMenuItemsLimit"),
              QVariant(qint64(15)));
    // The file takes its name from the domain as spelled, with the capital S.
    EXPECT_TRUE(QFileInfo::exists(root.host("/Users/tester/Library/Preferences/com.apple.Safari.plist")));
    EXPECT_EQ(manager.loadSiteWithOptionType(QxOptionScreenCapture).value("location"),
              QVariant("/Users/tester/My Shots"));

    // A reset deletes the site's keys only: the Dock's own layout stays.
    manager.restoreOptionDefaults(QxOptionDock);
    // autohide was false before the write, yet it is gone now: a reset deletes a key and does not
    // bring back its earlier value.
    EXPECT_EQ(manager.loadSiteWithOptionType(QxOptionDock), (QVariantMap{{"persistent-apps", QVariantList{"Mail"}}}));

    // The tool refuses what it cannot read and changes nothing.
    for (const QStringList& bad :
         {QStringList{"write", "com.apple.dock", "autohide", "-bool", "maybe"},
          QStringList{"write", "com.apple.dock", "tilesize", "-int", "big"},
          QStringList{"write", "com.apple.dock", "tilesize", "-data", "00"},
          QStringList{"write", "../../etc/x", "k", "-string", "v"}, QStringList{"delete", "com.apple.dock", "absent"},
          QStringList{"launch", "com.apple.dock"}}) {
        // In turn: "maybe" is no boolean, "big" no number, -data is not taken, the domain climbs
        // out of the folder, the key to delete is not set, and the verb is unknown. The tool does
        // run each time, so there is an outcome, and the refusal is its exit code 1.
        const auto outcome = vb::task::run("defaults", bad);
        ASSERT_TRUE(outcome) << bad.join(' ').toStdString();
        EXPECT_EQ(outcome->exitCode, 1) << bad.join(' ').toStdString();
    }
    EXPECT_EQ(manager.loadSiteWithOptionType(QxOptionDock), (QVariantMap{{"persistent-apps", QVariantList{"Mail"}}}));

    // What cannot be read reads as empty.
    root.file("/Users/tester/Library/Preferences/com.apple.finder.plist", QByteArray("not a list"));
    EXPECT_TRUE(manager.loadSiteWithOptionType(QxOptionFinder).isEmpty());
    // An unknown type reads as empty too, as the unreadable Finder file does.
    EXPECT_TRUE(manager.loadSiteWithOptionType(9).isEmpty());
    root.plist(kLoginFile, QVariantMap{{"LoginwindowText", "Hello"}});
    // This site is read from the system-wide /Library/Preferences, not from the user's folder as
    // the others are.
    EXPECT_EQ(manager.loadSiteWithOptionType(QxOptionLoginWindow).value("LoginwindowText"), QVariant("Hello"));
}

// Fake running applications: the probe in fixture bundles, under this root.
struct RunningProgramsTest : PrefenceTest {
    // Time stands still until a test advances it, so the delay before a forced end can be checked
    // to the millisecond. It is declared before the scope that installs it, which needs it made.
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};

    // Starts the probe as the bundle's executable; with `quitLog`, a probe
    // that notes each request to quit there and keeps running.
    pid_t start(const QString& bundle, const QString& identifier, const QString& quitLog = {}) {
        vb::test::AppBundleSpec spec;
        spec.identifier = identifier;
        root.appBundle(bundle, spec);
        root.folder("/tmp");
        // The executable is named after the bundle: "/Applications/Dock.app" gives "Dock.app",
        // then "Dock", so the probe goes to Contents/MacOS/Dock.
        const QString executable = root.host(bundle + "/Contents/MacOS/" + bundle.section('/', -1).section('.', 0, 0));
        // QFile::copy does not overwrite, so an executable already in the bundle has to go first.
        QFile::remove(executable);
        EXPECT_TRUE(QFile::copy(QStringLiteral(QUIT_PROBE), executable));
        QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The probe is handed the host path of the log, the same one that quitRequests reads.
        const vb::LaunchResult launched = vb::workspace::launchApplicationAtMacPath(
            bundle, quitLog.isEmpty() ? QStringList{} : QStringList{root.host(quitLog)});
        EXPECT_TRUE(launched.ok()) << launched.error.toStdString();
        // Waits until the workspace knows the process; before that, a request to quit might find
        // no such application.
        EXPECT_TRUE(vb::test::eventually([&] { return isRunning(launched.pid); }));
        return launched.pid;
    }
    static bool isRunning(pid_t pid) { return vb::workspace::runningApplication(pid).has_value(); }
    // Counts one line for each request. A log that does not exist yet counts as 0.
    int quitRequests(const QString& quitLog) const { return int(bytesOf(root.host(quitLog)).count('\n')); }
};

TEST_F(RunningProgramsTest, TheSitesProgramIsAskedToQuitOnceAndEndedTwoSecondsLater) {
    // This Dock has a log and therefore stays alive when asked to quit, so only force can end it.
    // The Finder below has none and quits on request.
    const pid_t dock = start("/System/Library/CoreServices/Dock.app", "com.apple.dock", "/tmp/dock.log");
    const pid_t otherDock = start("/Applications/Dock.app", "com.maker.dock");
    const pid_t finder = start("/System/Library/CoreServices/Finder.app", "com.apple.finder");
    QxPrefenceManager manager;

    manager.restoreOptionDefaults(QxOptionDock);
    // The request reaches a real process in real time, so this waits although the manual clock has
    // not moved.
    ASSERT_TRUE(vb::test::waitUntil([&] { return quitRequests("/tmp/dock.log") == 1; }, "the Dock's quit request"));
    clock->advance(std::chrono::milliseconds(1999));
    // Gives a forced end that came too early the chance to run; without it the check at 1999 ms
    // would prove little.
    vb::dispatch::processEvents();
    EXPECT_TRUE(isRunning(dock));
    // 1999 + 1 = 2000 ms, the moment the forced end falls due.
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(vb::test::waitUntil([&] { return !isRunning(dock); }, "the Dock ended by force"));
    // Ending by force does not send a second request to quit.
    EXPECT_EQ(quitRequests("/tmp/dock.log"), 1);
    EXPECT_TRUE(isRunning(otherDock));  // named Dock, but another program

    // The login window's site ends nothing; an empty list still ends the Finder.
    manager.modifyProcessWithOptionType(QxOptionLoginWindow, QStringList{});
    EXPECT_TRUE(isRunning(finder));
    manager.modifyProcessWithOptionType(QxOptionFinder, QStringList{});
    // The clock has not moved since the request, so the Finder went because it was asked, not by
    // force.
    EXPECT_TRUE(vb::test::waitUntil([&] { return !isRunning(finder); }, "the Finder quitting"));
    // Lets the Finder's own two seconds run out after it has gone; the delayed step must not hit
    // another program.
    clock->advance(std::chrono::seconds(2));
    vb::dispatch::processEvents();
    EXPECT_TRUE(isRunning(otherDock));
}

TEST_F(PrefenceTest, TheLoginWindowsPreferencesAreTheOnlyFileWrittenAndNeverGoMissing) {
    const QString login = root.plist(kLoginFile, QVariantMap{{"PowerOffDisabled", true}}, vb::PlistFormat::Binary);
    const QString dock = root.plist("/Library/Preferences/com.apple.dock.plist", QVariantMap{{"a", 1}});
    // The link leads to the very file that may be written, but under another name. It is refused
    // all the same, and so is the path below that reaches the Dock's file through "..".
    root.symlink("/Library/Preferences/com.apple.link.plist", login);
    QxPrefenceManager manager;
    const QVariantMap next{{"LoginwindowText", "Welcome"}, {"PowerOffDisabled", false}};
    for (const QString& other :
         {QString("/Library/Preferences/com.apple.dock.plist"), QString("/Library/Preferences/com.apple.link.plist"),
          QString("/Library/Preferences/../Preferences/com.apple.dock.plist")}) {
        EXPECT_FALSE(manager.savePrefence(next, other)) << other.toStdString();
    }
    EXPECT_EQ(vb::readPlistDict(dock), (QVariantMap{{"a", 1}}));
    EXPECT_EQ(vb::readPlistDict(login), (QVariantMap{{"PowerOffDisabled", true}}));

    // A dictionary that is no property list leaves the file as it was.
    EXPECT_FALSE(manager.savePrefence(QVariantMap{{"Point", QVariant::fromValue(QPoint(1, 2))}}, kLoginFile));
    // The QPoint has no property list form, and the refusal must come before the old content is
    // touched.
    EXPECT_EQ(vb::readPlistDict(login), (QVariantMap{{"PowerOffDisabled", true}}));

    ASSERT_TRUE(manager.savePrefence(next, kLoginFile));
    EXPECT_EQ(vb::readPlistDict(login), next);

    // A few kilobytes whose shared objects would unfold into gigabytes: the
    // page's change is refused at once and the file left as it was.
    const QByteArray crafted = vb::test::unfoldingPlist("LoginHook");
    root.file(kLoginFile, crafted);
    // Reading the crafted file has to succeed and keep LoginHook; otherwise the save below would
    // have nothing large to refuse.
    QVariantMap read = manager.loadSiteWithOptionType(QxOptionLoginWindow);
    ASSERT_TRUE(read.contains("LoginHook"));
    read.insert("PowerOffDisabled", true);
    vb::LogCapture log;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(manager.savePrefence(read, kLoginFile));
    // Unbounded, such a save ran for over a minute; refused, it returns at once
    // (the deadline leaves room for a sanitizer on a busy machine).
    EXPECT_LT(clock.elapsed(), 10000);
    QFile after(login);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // Compared byte for byte, since reading the values back would miss a file rewritten with the
    // same content.
    EXPECT_EQ(after.readAll(), crafted);
    EXPECT_TRUE(log.contains("not written"));
    EXPECT_TRUE(QFileInfo(root.host("/Library/Preferences/com.apple.link.plist")).isSymLink());
    // The three are the login window's file, the Dock's file and the link. A fourth would be a
    // temporary file left by a save, hidden ones included.
    EXPECT_EQ(QDir(root.host("/Library/Preferences")).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(PrefenceTest, TheCurrentLoginBackgroundByVersion) {
    struct Case {
        QString version;
        // True where the picture comes from a plain file and the callback runs inside the call;
        // false where it is taken from the artwork file and arrives later.
        bool beforeReturning;
        QSize size;
    };
    // Each source has its own size, so the size tells which was used. 10.6.8 takes the
    // DesktopPicture (5 × 4), 10.7 to 10.7.3 the AppKit picture (6 × 3), 10.7.4 artwork entry 267
    // (32 × 20), and 10.8.5 and 10.10 entry 272 (48 × 30). 10.10 would land in the wrong group if
    // versions were compared as text.
    for (const Case& c : {Case{"10.6.8", true, QSize(5, 4)}, Case{"10.7", true, QSize(6, 3)},
                          Case{"10.7.3", true, QSize(6, 3)}, Case{"10.7.4", false, QSize(32, 20)},
                          Case{"10.8.5", false, QSize(48, 30)}, Case{"10.10", false, QSize(48, 30)}}) {
        SCOPED_TRACE(c.version.toStdString());
        systemVersion(root, c.version);
        root.plist(kLoginFile,
                   QVariantMap{{"DesktopPicture", picture(root, "/Library/Desktop Pictures/Dusk.png", QSize(5, 4))}});
        picture(root,
                "/System/Library/Frameworks/AppKit.framework/Versions/C/Resources/"
                "NSTexturedFullScreenBackgroundColor.png",
                QSize(6, 3));
        // Parsed for its numbers, so that "10.7" gives the artwork file minor version 7 and bug
        // fix 0.
        vb::SystemVersion parsed;
        ASSERT_TRUE(vb::parseSystemVersion(c.version, &parsed));
        root.file(kArtwork, artworkFile(std::uint64_t(parsed.minorVersion), std::uint64_t(parsed.bugFixVersion)));

        QxPrefenceManager manager;
        EXPECT_EQ(manager.curSysVersion(), c.version);
        int calls = 0;
        bool onMain = false;
        QImage image;
        manager.getLoginBackImage([&](const QImage& got) {
            ++calls;
            onMain = vb::dispatch::isMainThread();
            image = got;
        });
        // Checked before any waiting, as this is the only point where an immediate callback
        // differs from a later one.
        EXPECT_EQ(calls, c.beforeReturning ? 1 : 0);
        ASSERT_TRUE(vb::test::waitUntil([&] { return calls == 1; }, "the login background"));
        EXPECT_TRUE(onMain);
        EXPECT_EQ(image.size(), c.size);
        // Nothing may remain in TMPDIR once the picture has been delivered.
        EXPECT_TRUE(leftInTemporary().isEmpty()) << leftInTemporary().join(' ').toStdString();
    }
    // Nothing to read: a null picture, once.
    root.file(kArtwork, QByteArray("no artwork"));
    // The root still says 10.10 from the last case, so this manager goes to the artwork file that
    // was just spoiled.
    QxPrefenceManager manager;
    int calls = 0;
    // Starts as a real 1 × 1 picture, so a null image afterwards can only come from the callback.
    QImage image(1, 1, QImage::Format_ARGB32);
    manager.getLoginBackImage([&](const QImage& got) { ++calls, image = got; });
    ASSERT_TRUE(vb::test::waitUntil([&] { return calls == 1; }, "the login background"));
    EXPECT_TRUE(image.isNull());
}

TEST(QxPrefenceVersions, CompareNumericallyAndChooseTheLoginPictures) {
    // As text, "10.10" would sort before "10.8"; part by part, 10 is greater than 8. A missing
    // part counts as 0, so 10.7 is below 10.7.4 and 10.8 equals 10.8.0.
    EXPECT_GT(QxPrefenceManager::compareVersions("10.10", "10.8"), 0);
    EXPECT_GT(QxPrefenceManager::compareVersions("10.10", "10.7.4"), 0);
    EXPECT_LT(QxPrefenceManager::compareVersions("10.7", "10.7.4"), 0);
    EXPECT_EQ(QxPrefenceManager::compareVersions("10.8", "10.8.0"), 0);
    // The names join the artwork entry and the picture's place in it, counted from 1.
    EXPECT_EQ(QxPrefenceManager::loginPictureNames("10.7.5"), (QStringList{"267-1.png", "267-2.png"}));
    EXPECT_EQ(QxPrefenceManager::loginPictureNames("10.10"), (QStringList{"272-1.png", "272-2.png"}));
}

TEST_F(PrefenceTest, TheSystemVersionIsTheRootsUnlessConfigured) {
    EXPECT_EQ(vb::systemVersion(), (vb::SystemVersion{10, 7, 0}));
    systemVersion(root, "10.9.2");
    // The file was rewritten after the first reading in the same process, so the version must not
    // be remembered from then.
    EXPECT_EQ(vb::systemVersion(), (vb::SystemVersion{10, 9, 2}));
    EXPECT_EQ(QxPrefenceManager().curSysVersion(), "10.9.2");
    // The root still says 10.9.2 here, which shows that the configured version wins.
    qputenv(vb::kSystemVersionVariable, "10.7.4");
    EXPECT_EQ(vb::systemVersion(), (vb::SystemVersion{10, 7, 4}));
    qunsetenv(vb::kSystemVersionVariable);
}

TEST_F(PrefenceTest, PicturesLargerThanTheScreenAreStretchedToIt) {
    QxPrefenceManager manager;
    struct Case {
        QSize picture;
        QSize result;  // 0 × 0: no reduction (a null image)
    };
    // Reduction starts when either side exceeds the screen: 1000 × 300 is only too wide and 300 ×
    // 900 only too high, yet both become 800 × 600 without keeping their proportions. 800 × 600
    // itself fits, and the null image tells the caller to use the picture as it is.
    for (const Case& c : {Case{QSize(400, 500), QSize(0, 0)}, Case{QSize(800, 600), QSize(0, 0)},
                          Case{QSize(200, 590), QSize(0, 0)}, Case{QSize(1000, 300), QSize(800, 600)},
                          Case{QSize(1600, 1200), QSize(800, 600)}, Case{QSize(300, 900), QSize(800, 600)}}) {
        QImage image(c.picture, QImage::Format_ARGB32);
        image.fill(0xff00ff00);
        EXPECT_EQ(manager.reduceImageSize(image).size(), c.result) << c.picture.width() << "x" << c.picture.height();
    }
    // A default QSize is invalid (-1 × -1). With no known screen there is nothing to fit to, so
    // even 5000 × 5000 is not reduced.
    QxPrefenceManager::setScreenSizeProvider([] { return QSize(); });
    EXPECT_TRUE(manager.reduceImageSize(QImage(QSize(5000, 5000), QImage::Format_ARGB32)).isNull());
}

// A 10.8.5 system with the 273-entry artwork file.
struct BackgroundTest : PrefenceTest {
    QByteArray original;
    // The base constructor has finished by now, so the root is ready. Version 10.8.5 makes entry
    // 272 the one that changes, and the bytes are kept to compare with later.
    BackgroundTest() {
        systemVersion(root, "10.8.5");
        original = artworkFile(8, 5);
        root.file(kArtwork, original);
        root.folder(kProduct);
    }
    QByteArray systemFile() const { return bytesOf(root.host(kArtwork)); }
};

TEST_F(BackgroundTest, AChangeReplacesTheLoginPicturesAndKeepsTheOriginalOnce) {
    picture(root, "/Users/tester/Pictures/Wide.png", QSize(1600, 1000));
    root.folder(kProduct + "/SArtTemp/stale");  // a leftover of a change that stopped
    // Named like an extracted picture. Neither it nor the stale folder may get in the way of the
    // new change.
    root.file(kProduct + "/SArtTemp/9-1.png", 12);
    QxPrefenceManager manager;
    ASSERT_TRUE(manager.changeLoginBackImage("/Users/tester/Pictures/Wide.png", false));
    // 1600 × 1000 is larger than the screen, so both pictures of the entry become 800 × 600, while
    // the pair at 267 belongs to 10.7 and stays.
    EXPECT_EQ(entrySizes(root, kArtwork, 272), (QList<QSize>{QSize(800, 600), QSize(800, 600)}));
    EXPECT_EQ(entrySizes(root, kArtwork, 267), (QList<QSize>{QSize(32, 20), QSize(64, 40)}));
    EXPECT_EQ(bytesOf(root.host(kProduct + "/SArtFile.orig.bin")), original);
    EXPECT_FALSE(QFileInfo::exists(root.host(kProduct + "/SArtTemp")));
    EXPECT_TRUE(leftInTemporary().isEmpty()) << leftInTemporary().join(' ').toStdString();

    // The reset puts the default pictures in; the kept original stays the first one.
    ASSERT_TRUE(manager.changeLoginBackImage({}, true));
    EXPECT_EQ(entrySizes(root, kArtwork, 272), (QList<QSize>{QSize(1024, 640), QSize(2048, 1280)}));
    // The system file was already changed when the reset began, so a copy taken again at that
    // point would differ from these bytes.
    EXPECT_EQ(bytesOf(root.host(kProduct + "/SArtFile.orig.bin")), original);
    QStringList product = QDir(root.host(kProduct)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // The whole listing is compared: the built file and the kept original stay, the working folder
    // does not.
    EXPECT_EQ(product, (QStringList{"SArtFile.new.bin", "SArtFile.orig.bin"}));
}

TEST_F(BackgroundTest, AChangeThatCannotBeMadeLeavesTheSystemFileAsItWas) {
    picture(root, "/Users/tester/Pictures/Small.png", QSize(40, 30));
    // A folder with a picture's name: the path exists, but no image can be read from it.
    root.folder("/Users/tester/Pictures/Folder.png");
    QxPrefenceManager manager;
    EXPECT_FALSE(manager.changeLoginBackImage("/Users/tester/Pictures/Folder.png", false));
    EXPECT_FALSE(manager.changeLoginBackImage("/Users/tester/Pictures/None.png", false));

    struct Broken {
        QString first;
        QString second;
        QString logged;
    };
    const QString missing = root.host("/Users/tester/Pictures/None.png");
    const QString small = root.host("/Users/tester/Pictures/Small.png");
    // One picture is missing at a time, so the logged text shows which of the two replacements
    // stopped the change.
    for (const Broken& b : {Broken{missing, small, "replace new back image1 err"},
                            Broken{small, missing, "replace new back image2 err"}}) {
        vb::LogCapture log;
        manager.setDefaultPictures(b.first, b.second);
        EXPECT_FALSE(manager.changeLoginBackImage({}, true));
        EXPECT_TRUE(log.contains(b.logged)) << log.lines().join('\n').toStdString();
        // The working folder is removed after a failure as well.
        EXPECT_FALSE(QFileInfo::exists(root.host(kProduct + "/SArtTemp")));
    }
    // Covers all four failed attempts so far: the folder, the absent file and both broken pairs.
    EXPECT_EQ(systemFile(), original);

    // The system file is a link: the final replacement is refused.
    const QString elsewhere = root.file("/Library/Elsewhere/SArtFile.bin", original);
    QFile::remove(root.host(kArtwork));
    root.symlink(kArtwork, elsewhere);
    EXPECT_FALSE(manager.changeLoginBackImage("/Users/tester/Pictures/Small.png", false));
    EXPECT_TRUE(QFileInfo(root.host(kArtwork)).isSymLink());
    EXPECT_EQ(bytesOf(elsewhere), original);
    // The new artwork was complete before the replacement was refused, so it remains in the
    // product folder.
    EXPECT_TRUE(QFileInfo::exists(root.host(kProduct + "/SArtFile.new.bin")));

    // No artwork file at all.
    QFile::remove(root.host(kArtwork));
    EXPECT_FALSE(manager.changeLoginBackImage("/Users/tester/Pictures/Small.png", false));
}

TEST_F(BackgroundTest, TheProductFolderIsMadeAndTwoChangesRunOneAfterTheOther) {
    // The fixture made this folder; it is removed so that the changes have to make it themselves.
    QDir(root.host(kProduct)).removeRecursively();
    picture(root, "/Users/tester/Pictures/A.png", QSize(40, 30));
    picture(root, "/Users/tester/Pictures/B.png", QSize(50, 20));
    QxPrefenceManager manager;
    bool first = false;
    bool second = false;
    // Both threads share one manager. Each writes its own flag, and the flags are read only after
    // the joins.
    std::thread a([&] { first = manager.changeLoginBackImage("/Users/tester/Pictures/A.png", false); });
    std::thread b([&] { second = manager.changeLoginBackImage("/Users/tester/Pictures/B.png", false); });
    a.join();
    b.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    const QList<QSize> sizes = entrySizes(root, kArtwork, 272);
    // Either change may come last, but both pictures must be from the same one: a mix of 40 × 30
    // and 50 × 20 would mean that the two had overlapped. Both fit the screen and so keep their
    // size.
    EXPECT_TRUE(sizes == (QList<QSize>{QSize(40, 30), QSize(40, 30)}) ||
                sizes == (QList<QSize>{QSize(50, 20), QSize(50, 20)}));
    // The later change started from an already changed system file, and still the first bytes are
    // the ones kept.
    EXPECT_EQ(bytesOf(root.host(kProduct + "/SArtFile.orig.bin")), original);
}

}  // namespace
