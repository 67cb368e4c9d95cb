// The junk path tables over a fixture root: every group's answer, the empty
// groups, running applications' caches, private logs and entries that would
// lead out of their folder.

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

#include "libcleaner/QxCacheFiles.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"

namespace {

using vb::test::FixtureRoot;

// The tables report paths with `tester` where their folder patterns have `%@` (see the prefix
// parts test), so this folder must name the same user or the expected keys stop matching.
const QString kHome = QStringLiteral("/Users/tester");

// Answers compared without the file system's listing order.
QxPathDict sorted(QxPathDict d) {
    // Sorts each list of entries and leaves the keys to the container. The sort is case sensitive,
    // so expected lists must be written with capitals first: "DiagnosticReports" before "app.log".
    for (auto it = d.begin(); it != d.end(); ++it) it->sort();
    return d;
}

// Turns an answer into text so that a mismatch prints whole. "nil" (no answer) stays distinct from
// a folder with an empty list, which prints as its key followed by []; callers of the tables meet
// both.
std::string show(const std::optional<QxPathDict>& d) {
    if (!d) return "nil";
    std::string s = "{";
    for (auto it = d->begin(); it != d->end(); ++it)
        s += "\n  " + it.key().toStdString() + ": [" + it.value().join(", ").toStdString() + "]";
    return s + "}";
}

vb::RunningApplication running(const QString& identifier, const QString& name) {
    vb::RunningApplication app;
    app.bundleIdentifier = identifier;
    app.localizedName = name;
    return app;
}

// A Mac with something for every group.
void buildFullMac(FixtureRoot& f) {
    // Each block feeds certain groups and adds entries that must not show up in them. The test
    // over every group spells out the outcome, so a file added here may need a change in its
    // expected lists.
    const QString lib = kHome + "/Library";
    f.file(lib + "/Logs/app.log", 10);
    f.file(lib + "/Logs/DiagnosticReports/x.crash", 10);
    // Group 1 lists /Library/Logs but leaves out DirectoryService, whose two files are group 14's
    // answer; only install.log remains for group 1.
    f.file("/Library/Logs/install.log", 10);
    f.file("/Library/Logs/DirectoryService/DirectoryService.server.log", 10);
    f.file("/Library/Logs/DirectoryService/DirectoryService.server.log.1", 10);

    // The one plain folder here that group 2 keeps; the three after it are dropped because of the
    // running applications the test supplies.
    f.file(lib + "/Caches/com.keep.me/Cache.db", 10);
    f.file(lib + "/Caches/com.maker.runner/Cache.db", 10);  // running, by identifier
    f.file(lib + "/Caches/maker/x", 10);                    // inside a running identifier
    f.file(lib + "/Caches/tarvo/x", 10);                    // a running application's name
    // A cache inside an application's container is reported by group 2 as a full path, since it
    // doesn't lie under ~/Library/Caches. The next container has no Caches folder and adds
    // nothing.
    f.file(lib + "/Containers/com.box.app/Data/Library/Caches/com.box.app/c.cache", 10);
    f.folder(lib + "/Containers/com.nocache.app/Data/Library");

    // Both font cache folders are left out of group 3's answer, which holds com.maker.installer
    // alone.
    f.file("/Library/Caches/com.apple.ATS/501/annex.db", 10);
    f.file("/Library/Caches/ATS/x", 10);
    f.file("/Library/Caches/com.maker.installer/p", 10);
    f.file(kHome + "/Pictures/iPhoto Library/iPod Photo Cache/F00/T1.ithmb", 10);

    // Rotated logs count twice: install.log.1 is in group 5, which gathers the numbered copies,
    // and in group 16 beside install.log. wifi.log is in no expected list, so a group that starts
    // to match too much is noticed.
    for (const char* name :
         {"system.log", "system.log.0.bz2", "kernel.log", "kernel.log.0.bz2", "install.log", "install.log.1",
          "daily.out", "weekly.out", "launchd-shutdown.log", "launchd-shutdown.log.1", "fsck_hfs.log", "ipfw.log",
          "mail.log", "secure.log", "windowserver.log", "windowserver_last.log", "wifi.log"})
        f.file(QStringLiteral("/private/var/log/") + name, 10);
    for (const char* name : {"access_log", "access_log.O", "error_log", "page_log"})
        f.file(QStringLiteral("/private/var/log/cups/") + name, 10);
    // Group 11 offers the whole folder instead of its files: its single entry is the empty string,
    // which fullPathForEntry joins to the folder itself.
    f.file("/private/var/log/DiagnosticMessages/2026.11.01.asl", 10);

    f.file(lib + "/Preferences/Macromedia/Flash Player/#SharedObjects/AB12/site/x.sol", 10);
    const QString chrome = lib + "/Application Support/Google/Chrome/Default";
    // Five of these names are split over groups 25, 26 and 27. Cookies is on disk but in no
    // answer, and groups 23 and 24 stay nil despite it.
    for (const char* name : {"Last Session", "Last Tabs", "History", "History-journal", "Archived History", "Cookies"})
        f.file(chrome + "/" + name, 10);
    // Cache is group 28's folder, so group 2 can't offer "Google" as a whole. It goes down to the
    // siblings instead and lists "Google/Chrome/Default/Media Cache" and "Google/SoftwareUpdate".
    f.file(lib + "/Caches/Google/Chrome/Default/Cache/f_000001", 10);
    f.file(lib + "/Caches/Google/Chrome/Default/Media Cache/m1", 10);
    f.file(lib + "/Caches/Google/SoftwareUpdate/u", 10);

    f.file(lib + "/Cookies/Cookies.binarycookies", 10);
    // Bookmarks.plist is user data that no group may list; the other five each belong to a group
    // between 30 and 35.
    for (const char* name :
         {"Downloads.plist", "Form Values", "LastSession.plist", "History.plist", "WebpageIcons.db", "Bookmarks.plist"})
        f.file(lib + "/Safari/" + name, 10);
    // The same split as for Chrome: History goes to group 33, so group 2 lists only
    // "Metadata/Safari/Bookmarks" from this tree.
    f.file(lib + "/Caches/Metadata/Safari/History/a.webhistory", 10);
    f.file(lib + "/Caches/Metadata/Safari/Bookmarks/b.webbookmark", 10);
    f.file(lib + "/ICons/WebpageIcons.db", 10);
    f.file(lib + "/Caches/com.apple.Safari/Cache.db", 10);
    // Webpage Previews has group 37 to itself, so group 36 answers with Cache.db only, and
    // com.apple.Safari doesn't appear in group 2 at all.
    f.file(lib + "/Caches/com.apple.Safari/Webpage Previews/a.png", 10);

    const QString profiles = lib + "/Application Support/FireFox/Profiles";
    f.file(profiles + "/ab12.default/cookies.sqlite", 10);
    f.file(profiles + "/ab12.default/downloads.sqlite", 10);
    f.file(profiles + "/ab12.default/formhistory.sqlite", 10);
    f.file(profiles + "/ab12.default/sessionstore.js", 10);
    // No group lists places.sqlite, and group 42 stays nil although the file exists.
    f.file(profiles + "/ab12.default/places.sqlite", 10);
    f.file(lib + "/Caches/Firefox/Profiles/ab12.default/Cache/_CACHE_MAP_", 10);

    f.file(lib + "/Opera/cookies4.dat", 10);
    // Must stay out of group 44, which lists cookies4.dat only.
    f.file(lib + "/Opera/cookies.txt", 10);
    // Groups 45 and 46 each name a single file: the full path of the file is both the key and the
    // only entry of the answer.
    f.file(lib + "/Opera/download.dat", 10);
    f.file(lib + "/Opera/global_history.dat", 10);
    f.file(lib + "/Opera/sessions/autosave.win", 10);
    f.file(lib + "/Caches/Opera/cache/g_0000/opr00001.tmp", 10);
}

// One group number with its answer; an empty optional means that the group must give no answer,
// which differs from a folder without entries.
struct GroupCase {
    int group;
    std::optional<QxPathDict> expected;
};

TEST(QxCacheFilesTest, EveryGroupAnswersAsTheTableSays) {
    FixtureRoot f;
    buildFullMac(f);
    QxCacheFiles tables;
    // Replaces the real list of running applications, so the result doesn't depend on what runs on
    // the machine. The first identifier drops com.maker.runner and maker; the name "Tarvo" drops
    // the tarvo folder.
    tables.setRunningApplicationsSource([] {
        return QList<vb::RunningApplication>{running("com.maker.runner", "Runner"), running("com.x.y", "Tarvo")};
    });
    // Needed before the groups over /private/var/log are asked: until this read they answer with
    // an empty list, as the test of missing folders shows.
    tables.initPrivateLogs();

    const QString lib = kHome + "/Library";
    const QString chrome = lib + "/Application Support/Google/Chrome/Default";
    const QString profile = lib + "/Application Support/FireFox/Profiles/ab12.default";
    // The slash at the end is part of the key these groups return, while the cups key has none.
    // Keys are compared as text, so the two forms can't be exchanged.
    const QString log = "/private/var/log/";
    const std::optional<QxPathDict> nil;
    // Runs through groups 0 to 51 without a gap and then tries 52 and -1, which lie outside the
    // table and must give nil instead of failing.
    const std::vector<GroupCase> cases = {
        {0, QxPathDict{{lib + "/Logs", {"DiagnosticReports", "app.log"}}}},
        // Folders that other groups list are theirs: the directory service's
        // logs, the browsers' caches (the folders around them are offered
        // without them), the Safari cache's previews.
        {1, QxPathDict{{"/Library/Logs", {"install.log"}}}},
        {2, QxPathDict{{lib + "/Caches",
                        {lib + "/Containers/com.box.app/Data/Library/Caches/com.box.app",
                         "Google/Chrome/Default/Media Cache", "Google/SoftwareUpdate", "Metadata/Safari/Bookmarks",
                         "com.keep.me"}}}},
        {3, QxPathDict{{"/Library/Caches", {"com.maker.installer"}}}},
        {4, QxPathDict{{kHome + "/Pictures/iPhoto Library/iPod Photo Cache", {"F00"}}}},
        {5, QxPathDict{{log, {"install.log.1", "kernel.log.0.bz2", "launchd-shutdown.log.1", "system.log.0.bz2"}}}},
        {6, QxPathDict{{log, {"daily.out", "weekly.out"}}}},
        {7, QxPathDict{{"/private/var/log/cups", {"access_log", "access_log.O"}}}},
        {8, QxPathDict{{"/private/var/log/cups", {"error_log"}}}},
        {9, QxPathDict{{"/private/var/log/cups", {"page_log"}}}},
        {10, nil},
        {11, QxPathDict{{"/private/var/log/DiagnosticMessages", {""}}}},
        {12, QxPathDict{{log, {"kernel.log", "kernel.log.0.bz2"}}}},
        {13, QxPathDict{{log, {"launchd-shutdown.log", "launchd-shutdown.log.1"}}}},
        {14, QxPathDict{{"/Library/Logs/DirectoryService",
                         {"DirectoryService.server.log", "DirectoryService.server.log.1"}}}},
        {15, QxPathDict{{log, {"fsck_hfs.log"}}}},
        {16, QxPathDict{{log, {"install.log", "install.log.1"}}}},
        {17, QxPathDict{{log, {"ipfw.log"}}}},
        {18, QxPathDict{{log, {"mail.log"}}}},
        {19, QxPathDict{{log, {"secure.log"}}}},
        {20, QxPathDict{{log, {"system.log", "system.log.0.bz2"}}}},
        {21, QxPathDict{{log, {"windowserver.log", "windowserver_last.log"}}}},
        {22, QxPathDict{{lib + "/Preferences/Macromedia/Flash Player/#SharedObjects", {"AB12"}}}},
        {23, nil},
        {24, nil},
        {25, QxPathDict{{chrome, {"Last Session"}}}},
        {26, QxPathDict{{chrome, {"Last Tabs"}}}},
        {27, QxPathDict{{chrome, {"Archived History", "History", "History-journal"}}}},
        {28, QxPathDict{{lib + "/Caches/Google/Chrome/Default/Cache", {"f_000001"}}}},
        {29, QxPathDict{{lib + "/Cookies", {"Cookies.binarycookies"}}}},
        {30, QxPathDict{{lib + "/Safari", {"Downloads.plist"}}}},
        {31, QxPathDict{{lib + "/Safari", {"Form Values"}}}},
        {32, QxPathDict{{lib + "/Safari", {"LastSession.plist"}}}},
        {33,
         QxPathDict{{lib + "/Caches/Metadata/Safari/History", {"a.webhistory"}}, {lib + "/Safari", {"History.plist"}}}},
        {34, nil},
        {35, QxPathDict{{lib + "/Safari", {"WebpageIcons.db"}}, {lib + "/ICons", {"WebpageIcons.db"}}}},
        {36, QxPathDict{{lib + "/Caches/com.apple.Safari", {"Cache.db"}}}},
        {37, QxPathDict{{lib + "/Caches/com.apple.Safari/Webpage Previews", {"a.png"}}}},
        {38, QxPathDict{{profile, {"cookies.sqlite"}}}},
        {39, QxPathDict{{profile, {"downloads.sqlite"}}}},
        {40, QxPathDict{{profile, {"formhistory.sqlite"}}}},
        {41, QxPathDict{{profile, {"sessionstore.js"}}}},
        {42, nil},
        {43, QxPathDict{{lib + "/Caches/Firefox", {"Profiles"}}}},
        {44, QxPathDict{{lib + "/Opera/", {"cookies4.dat"}}}},
        {45, QxPathDict{{lib + "/Opera/download.dat", {lib + "/Opera/download.dat"}}}},
        {46, QxPathDict{{lib + "/Opera/global_history.dat", {lib + "/Opera/global_history.dat"}}}},
        {47, QxPathDict{{lib + "/Caches/Opera/", {"cache"}}}},
        {48, QxPathDict{{lib + "/Opera/sessions/", {"autosave.win"}}}},
        {49, nil},
        {50, nil},
        {51, nil},
        {52, nil},
        {-1, nil},
    };
    for (const GroupCase& c : cases) {
        std::optional<QxPathDict> got = tables.cacheFiles(c.group);
        // Entries come in the file system's listing order, so they are sorted before the texts are
        // compared.
        if (got) got = sorted(*got);
        EXPECT_EQ(show(got), show(c.expected)) << "group " << c.group;
    }

    // History entries come before the archived ones.
    const QStringList history = tables.cacheFiles(27)->value(chrome);
    // Asked again and left unsorted, because here the order itself is checked. The size is
    // asserted first since last() may not be called on an empty list.
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history.last(), "Archived History");
}

TEST(QxCacheFilesTest, MissingFoldersGiveNothingOrEmptyLists) {
    // Nearly bare root. It pins which groups answer nil for missing things and which still return
    // their folder with an empty list.
    FixtureRoot f;
    // Safari history files exist, but not the metadata folder of group 33.
    f.file(kHome + "/Library/Safari/History.plist", 10);
    f.folder(kHome + "/Library/Opera");
    // With this file the Opera folder exists and isn't empty, yet group 44 has to be nil since no
    // cookies4.dat is there.
    f.file(kHome + "/Library/Opera/cookies.txt", 10);
    QxCacheFiles tables;
    tables.setRunningApplicationsSource([] { return QList<vb::RunningApplication>{}; });

    // Before the first read of the private logs, those groups are empty.
    EXPECT_FALSE(tables.privateLogs().has_value());
    // The folder is still the key here, with nothing listed under it. After the read privateLogs()
    // stays unset, because this root has no log folder to read.
    EXPECT_EQ(show(tables.cacheFiles(20)), show(QxPathDict{{"/private/var/log/", {}}}));
    tables.initPrivateLogs();
    EXPECT_FALSE(tables.privateLogs().has_value());

    // Group 33 has two folders and needs the metadata one: with History.plist present but that
    // folder missing, the whole answer is nil instead of half of it.
    for (int group : {0, 1, 2, 4, 11, 14, 22, 28, 29, 33, 36, 37, 38, 39, 40, 41, 43, 44, 45, 46, 47, 48})
        EXPECT_FALSE(tables.cacheFiles(group).has_value()) << "group " << group;
    const QString lib = kHome + "/Library";
    // These groups name their folders even when the folders don't exist. Group 35 does so for both
    // of its folders, so a caller can't take a key as proof that the folder is there.
    const std::vector<GroupCase> empty = {
        {3, QxPathDict{{"/Library/Caches", {}}}},
        {7, QxPathDict{{"/private/var/log/cups", {}}}},
        {25, QxPathDict{{lib + "/Application Support/Google/Chrome/Default", {}}}},
        {30, QxPathDict{{lib + "/Safari", {}}}},
        {35, QxPathDict{{lib + "/Safari", {}}, {lib + "/ICons", {}}}},
    };
    for (const GroupCase& c : empty) EXPECT_EQ(show(tables.cacheFiles(c.group)), show(c.expected)) << c.group;
}

// A row part that looks for entries by a name prefix but names none lists no
// entries of its folder (the folder is still its answer); a second prefix
// still counts.
TEST(QxCacheFilesTest, PrefixPartsWithoutANameListNoEntries) {
    // Both folders hold a file that a careless match on an empty prefix would list, so an empty
    // result shows that the missing prefix was honoured.
    FixtureRoot f;
    const QString safari = kHome + "/Library/Safari";
    const QString profile = kHome + "/Library/Application Support/FireFox/Profiles/ab12.default";
    f.file(safari + "/History.plist", 10);
    f.file(profile + "/cookies.sqlite", 10);
    QxCacheFiles tables;
    using S = QxCacheFiles::Source;
    // The first two rows differ only in the last field: without it nothing is listed, with
    // "History" the part finds History.plist. The Firefox part carries no path, and its folder is
    // the profile found on disk, ab12.default.
    const struct {
        QxCacheFiles::Part part;
        QString folder;
        QStringList entries;
    } cases[] = {
        {{S::Prefix, "/Users/%@/Library/Safari"}, safari, {}},
        {{S::Prefix, "/Users/%@/Library/Safari", nullptr, "History"}, safari, {"History.plist"}},
        {{S::FirefoxPrefix}, profile, {}},
    };
    for (const auto& c : cases) {
        const QxCacheFiles::Answer a = tables.answer(c.part);
        // Stops the test before the answer is dereferenced; an empty optional has no folder or
        // entries to compare.
        ASSERT_TRUE(a.has_value()) << c.folder.toStdString();
        EXPECT_EQ(a->first, c.folder);
        EXPECT_EQ(a->second, c.entries) << c.folder.toStdString();
    }
}

TEST(QxCacheFilesTest, FontCacheFileOfTheOldNameStaysWhenItIsNoFolder) {
    FixtureRoot f;
    // The old name is a plain file here, while the full Mac has it as a folder. Only the folder
    // form is left out, so this ATS is listed and com.apple.ATS, a folder, is not.
    f.file("/Library/Caches/ATS", 10);
    f.folder("/Library/Caches/com.apple.ATS");
    QxCacheFiles tables;
    EXPECT_EQ(tables.systemCacheFiles(), QStringList{"ATS"});
}

TEST(QxCacheFilesTest, SandboxCachesBesideTheTemporaryFolder) {
    FixtureRoot f;
    const QString box = kHome + "/Library/Containers/com.box.app";
    f.file(box + "/Data/Library/Caches/com.box.app/x", 10);
    // The per-user cache folder C is the neighbour of the temporary folder T, so the tables can
    // reach it from TMPDIR. The application's folder in it counts because com.box.app also has a
    // container cache.
    f.file("/private/var/folders/zz/abc/C/com.box.app/y", 10);
    f.file("/private/var/folders/zz/abc/C/com.other.app/y", 10);  // no container cache: not looked at
    f.folder("/private/var/folders/zz/abc/T");
    const QByteArray oldTemp = qgetenv("TMPDIR");
    // TMPDIR needs the real path on the host, so the fixture path is mapped first. The answer
    // still comes back in the fixture's form, starting with /private.
    qputenv("TMPDIR", QFile::encodeName(f.host("/private/var/folders/zz/abc/T")));
    QxCacheFiles tables;
    const QStringList got = tables.sandBoxCacheFiles();
    // The variable belongs to the whole process, so it is put back as soon as the answer is taken;
    // later tests would otherwise see a folder of this fixture.
    qputenv("TMPDIR", oldTemp);
    EXPECT_EQ(got,
              (QStringList{box + "/Data/Library/Caches/com.box.app", "/private/var/folders/zz/abc/C/com.box.app"}));
}

TEST(QxCacheFilesTest, RunningApplicationsCachesAreComparedIgnoringCase) {
    FixtureRoot f;
    // Three names to drop and two to keep. "Maker" goes because com.maker.runner contains it;
    // com.maker.runner.helper stays because the containment is tested in that direction only.
    // "Tarvo Helper" stays because a name has to match in full.
    for (const char* name : {"COM.MAKER.RUNNER", "Maker", "TARVO", "com.maker.runner.helper", "Tarvo Helper"})
        f.folder(kHome + "/Library/Caches/" + name);
    QxCacheFiles tables;
    tables.setRunningApplicationsSource(
        [] { return QList<vb::RunningApplication>{running("com.maker.runner", "tarvo")}; });
    QStringList got = tables.userCacheFiles();
    got.sort();
    // Names inside the identifier, or equal to the name, are dropped; longer ones stay.
    EXPECT_EQ(got, (QStringList{"Tarvo Helper", "com.maker.runner.helper"}));
}

TEST(QxCacheFilesTest, EntriesNeverLeadOutOfTheirFolder) {
    FixtureRoot f;
    // A real folder of the host beyond the fixture root, used as the target of links that must be
    // refused.
    QTemporaryDir outside;
    const QString caches = kHome + "/Library/Caches";
    f.file(caches + "/com.keep.me/x", 10);
    // Links are not refused as such: this one ends inside Caches, so it is listed and paths
    // through it are accepted.
    f.symlink(caches + "/inner", "com.keep.me");
    f.symlink(caches + "/out", outside.path());
    f.symlink(caches + "/up", "..");
    // The target doesn't exist, so the refusal has to come from where the link points and not from
    // what is found there.
    f.symlink(caches + "/dangling-out", outside.path() + "/none");
    // Two links that point at each other never reach a target; resolving them has to end, and the
    // entry is refused.
    f.symlink(caches + "/loop1", "loop2");
    f.symlink(caches + "/loop2", "loop1");
    f.symlink(kHome + "/Library/Logs", "Caches");  // a base folder that is itself a link
    f.file(kHome + "/Library/Opera/sessions/a.win", 10);
    f.symlink(kHome + "/Library/Opera/download.dat", outside.path() + "/download.dat");
    // Creates the link's target, so that group 45 is nil because the link leaves its folder and
    // not because it dangles.
    QFile(outside.path() + "/download.dat").open(QIODevice::WriteOnly);

    QxCacheFiles tables;
    tables.setRunningApplicationsSource([] { return QList<vb::RunningApplication>{}; });
    QStringList got = tables.userCacheFiles();
    got.sort();
    EXPECT_EQ(got, (QStringList{"com.keep.me", "inner"}));
    EXPECT_FALSE(tables.cacheFiles(45).has_value());

    struct Case {
        QString base, entry, expected;
    };
    // An empty expected path means refused. An absolute entry is taken as it stands, which the
    // container caches of group 2 rely on. A missing entry still gets a path.
    // "com.keep.me/../../Preferences" climbs from com.keep.me to Caches and on to Library, so it
    // is refused. Accepted paths keep the spelling of the link, as in "inner/x", and a base that
    // is a link itself is allowed.
    const std::vector<Case> cases = {
        {caches, "com.keep.me", caches + "/com.keep.me"},
        {caches + "/", "com.keep.me", caches + "/com.keep.me"},
        {caches, "", caches},
        {caches, "/Users/tester/Library/Opera/sessions/a.win", "/Users/tester/Library/Opera/sessions/a.win"},
        {caches, "inner", caches + "/inner"},
        {caches, "inner/x", caches + "/inner/x"},
        {caches, "missing", caches + "/missing"},
        {caches, "..", ""},
        {caches, "../Preferences", ""},
        {caches, "com.keep.me/../../Preferences", ""},
        {caches, "out", ""},
        {caches, "out/anything", ""},
        {caches, "up", ""},
        {caches, "dangling-out", ""},
        {caches, "loop1", ""},
        {kHome + "/Library/Logs", "com.keep.me", kHome + "/Library/Logs/com.keep.me"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QxCacheFiles::fullPathForEntry(c.base, c.entry), c.expected)
            << c.base.toStdString() << " + " << c.entry.toStdString();
}

TEST(QxCacheFilesTest, GroupTableRows) {
    for (int g = 0; g < QxCacheFiles::kGroupCount; ++g) {
        const QxCacheGroupInfo* info = QxCacheFiles::groupInfo(g);
        // Number 10 is a hole in the table: it has no row, and cacheFiles gives nil for it. Code
        // that walks the groups must expect a null row inside the range.
        if (g == 10) {
            EXPECT_EQ(info, nullptr);
            continue;
        }
        ASSERT_NE(info, nullptr) << g;
        EXPECT_EQ(info->group, g);
        // Kinds go by ranges: 0 to 21 are logs and caches, 22 to 48 browsers, 49 to 51
        // preferences. A group moved across a border needs its kind changed as well.
        const int kind = g <= 21 ? QxCleanerScanLogsCaches : g <= 48 ? QxCleanerScanBrowsers : QxCleanerScanPreferences;
        EXPECT_EQ(info->kind, kind) << g;
    }
    EXPECT_EQ(QxCacheFiles::groupInfo(-1), nullptr);
    EXPECT_EQ(QxCacheFiles::groupInfo(52), nullptr);

    struct Row {
        int group;
        const char* key;
        int checked;
        const char* image;
    };
    // A sample of rows, with the texts exactly as the table spells them, "firfox" included. The
    // three rows with -1 for checked (23, 34 and 42) are groups that answer nil on the full Mac.
    const std::vector<Row> rows = {
        {0, "Cleaner-3-5", 1, "userLogs"},   {1, "Cleaner-3-8", 0, "sysLogs"},    {3, "Cleaner-3-9", 0, "sysLogs"},
        {4, "Cleaner-3-6", 1, "userCaches"}, {23, "Cleaner-50-12", -1, "chrome"}, {34, "Cleaner-50-4", -1, "safari"},
        {38, "Cleaner-5-3", 1, "firfox"},    {42, "Cleaner-50-3", -1, "firfox"},  {48, "Cleaner-50-13", 1, "opera"},
        {49, "Cleaner-50-14", 1, "broken"},  {50, "Cleaner-50-15", 0, "broken"},  {51, "Cleaner-50-16", 0, "app"},
    };
    for (const Row& r : rows) {
        const QxCacheGroupInfo* info = QxCacheFiles::groupInfo(r.group);
        // Compares the characters; a plain comparison of the two pointers would depend on where
        // the literals are stored.
        EXPECT_STREQ(info->key, r.key) << r.group;
        EXPECT_EQ(info->checked, r.checked) << r.group;
        EXPECT_STREQ(info->image, r.image) << r.group;
    }
}

// Each row's group is named by one display string; groups that share a string
// share its key (the string holds that key's text), and every string names a group.
TEST(QxCacheFilesTest, GroupNamesFollowTheRows) {
    // Holds each display name once, with the key of the first group that used it; later groups
    // with the same name are checked against that key.
    std::vector<std::pair<QxCleanerDisplayName, std::string>> keyOfName;
    // Goes one step past both ends, so -1 and the count itself are covered: where there is no row
    // there must be no name either, and the same holds for group 10.
    for (int g = -1; g <= QxCacheFiles::kGroupCount; ++g) {
        const QxCacheGroupInfo* info = QxCacheFiles::groupInfo(g);
        const QxCleanerDisplayName name = QxCacheFiles::groupName(g);
        ASSERT_EQ(name != nullptr, info != nullptr) << g;
        if (!info) continue;
        const auto known =
            std::find_if(keyOfName.begin(), keyOfName.end(), [&](const auto& k) { return k.first == name; });
        if (known == keyOfName.end())
            keyOfName.emplace_back(name, info->key);
        else
            EXPECT_EQ(known->second, info->key) << g;
    }
    // Dividing the sizes gives the number of strings as long as the struct holds nothing but
    // QString members. A string added without a group that uses it makes the counts differ.
    EXPECT_EQ(keyOfName.size(), sizeof(QxCleanerDisplayStrings) / sizeof(QString));
}

}  // namespace
