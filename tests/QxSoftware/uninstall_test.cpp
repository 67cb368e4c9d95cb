// The uninstaller: the leftover search over an example application ("Bar
// App", com.example.Bar), the removal's order of calls, the checks made just
// before removing, and the Dock's entry.
#include "QxSoftware/QxSoftCenter/Model/Uninstall/QxUninstallSoft.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/task/task.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>

namespace {

using vb::test::FixtureRoot;

// What a test expects of a path: listed and ticked for removal, listed but left to the user, or
// not in the list. The lookups below pass No as their default, so a missing path reads as No.
enum class Listed { Ticked, Unticked, No };

void bundle(FixtureRoot& root, const QString& macPath, const QString& identifier, const QString& name = {}) {
    vb::test::AppBundleSpec spec;
    spec.identifier = identifier;
    // The name key is written only when a name is given, so a test that does not care about it
    // leaves the plist without this extra entry.
    if (!name.isEmpty()) spec.extraInfo.insert("CFBundleName", name);
    root.appBundle(macPath, spec);
}

void launchItem(FixtureRoot& root, const QString& macPath, const QVariantMap& keys) {
    QVariantMap plist = keys;
    // Only the last suffix is cut, so com.example.Bar.agent.plist gets the label
    // com.example.Bar.agent. It is inserted last and would replace a Label passed in keys.
    plist.insert("Label", QFileInfo(macPath).completeBaseName());
    root.plist(macPath, plist);
}

// The application of the example, as the page would make its record.
std::shared_ptr<QxUninstallSoft> barApp(FixtureRoot& root) {
    // Two traits of this example decide many rows below: the name contains a blank, and the
    // identifier's last part, "Bar", has just three letters.
    bundle(root, "/Applications/Bar App.app", "com.example.Bar", "Bar App");
    return QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath("/Applications/Bar App.app"));
}

// Keyed by path for lookup, which loses the order of the search; tests that care about order go
// through the items themselves.
QMap<QString, Listed> listing(const QList<QxUnInstallItemRef>& items) {
    QMap<QString, Listed> out;
    for (const auto& item : items) out.insert(item->filePath(), item->isCheck() ? Listed::Ticked : Listed::Unticked);
    return out;
}

// Everything is planted before one single search, so the rows are also neighbours of one another:
// what one row plants must not make another path appear.
TEST(QxUninstallSoft, FindsLeftoversPassByPass) {
    vb::test::ensureApp();
    FixtureRoot root;
    const auto soft = barApp(root);
    ASSERT_NE(soft, nullptr);
    // These programs and the other bundle are named by launch items further down. They are planted
    // here so that a result of No comes from a rule of the search and not from a file that does
    // not exist.
    root.file("/usr/bin/true", 10);
    bundle(root, "/Applications/Other.app", "com.example.other");
    root.file("/usr/local/bin/bar-tool", 300);
    root.file("/usr/local/bin/barpro-tool", 300);

    struct Row {
        const char* what;
        QString path;
        Listed listed;
        std::function<void()> plant;
    };
    // The returned function runs after this call has ended, so it keeps its own copies of path and
    // size; only root is held by reference, as it outlives the rows.
    auto file = [&](const QString& path, qint64 size = 10) { return [&root, path, size] { root.file(path, size); }; };
    // The folder comes into being through the file placed in it, so it is never empty.
    auto folder = [&](const QString& path) { return [&root, path] { root.file(path + "/inside", 20); }; };
    // The first row plants nothing because barApp has already made the bundle. Among the rest, an
    // exact identifier or an installer with the exact name is ticked, while a looser match, such
    // as "Bar App Installer" or com.example.BarPro, is at most listed unticked. The tail "Bar"
    // alone finds nothing, and neither do bundles with a com.apple identifier, however well their
    // file names match.
    const QList<Row> rows{
        {"the bundle", "/Applications/Bar App.app", Listed::Ticked, [] {}},
        {"download named as the application", "~/Downloads/Bar App.dmg", Listed::Ticked,
         file("~/Downloads/Bar App.dmg")},
        {"folder containing the name", "~/Downloads/Bar App Installer", Listed::Unticked,
         folder("~/Downloads/Bar App Installer")},
        {"support folder of a three-letter tail", "~/Library/Application Support/Bar", Listed::No,
         folder("~/Library/Application Support/Bar")},
        {"log of the tail elsewhere", "~/Library/Logs/Bar.log", Listed::No, file("~/Library/Logs/Bar.log")},
        {"log of the name", "/Library/Logs/Bar App.log", Listed::Ticked, file("/Library/Logs/Bar App.log")},
        {"preferences", "~/Library/Preferences/com.example.Bar.plist", Listed::Ticked,
         file("~/Library/Preferences/com.example.Bar.plist")},
        {"caches", "~/Library/Caches/com.example.Bar", Listed::Ticked, folder("~/Library/Caches/com.example.Bar")},
        {"identifier inside another name", "~/Library/Preferences/x.com.example.bar.plist", Listed::Unticked,
         file("~/Library/Preferences/x.com.example.bar.plist")},
        {"another identifier beginning alike", "~/Library/Preferences/com.example.BarPro.plist", Listed::Unticked,
         file("~/Library/Preferences/com.example.BarPro.plist")},
        {"saved state", "~/Library/Saved Application State/com.example.Bar.savedState", Listed::Ticked,
         folder("~/Library/Saved Application State/com.example.Bar.savedState")},
        {"container", "~/Library/Containers/com.example.Bar", Listed::Ticked,
         folder("~/Library/Containers/com.example.Bar")},
        {"container of another identifier", "~/Library/Containers/com.example.Bar.agent", Listed::No,
         folder("~/Library/Containers/com.example.Bar.agent")},
        {"document folder of the name", "~/Documents/Bar App", Listed::Unticked, folder("~/Documents/Bar App")},
        {"document file of the name", "~/Documents/Bar App.txt", Listed::No, file("~/Documents/Bar App.txt")},
        {"document carrying the name", "~/Documents/Notes on Bar App.txt", Listed::No,
         file("~/Documents/Notes on Bar App.txt")},
        {"plug-in of the maker", "/Library/Internet Plug-Ins/BarWeb.plugin", Listed::Unticked,
         [&] { bundle(root, "/Library/Internet Plug-Ins/BarWeb.plugin", "com.example.barweb"); }},
        {"plug-in of another maker", "/Library/Internet Plug-Ins/Other.plugin", Listed::No,
         [&] { bundle(root, "/Library/Internet Plug-Ins/Other.plugin", "com.maker.other"); }},
        {"application whose name differs by a blank", "/Applications/BarApp.app", Listed::No,
         [&] { bundle(root, "/Applications/BarApp.app", "com.example.BarApp"); }},
        {"system bundle named alike", "~/Downloads/Bar App Tool.app", Listed::No,
         [&] { bundle(root, "~/Downloads/Bar App Tool.app", "com.apple.bartool"); }},
        {"system bundle named by the identifier", "/Library/Caches/com.example.Bar.app", Listed::No,
         [&] { bundle(root, "/Library/Caches/com.example.Bar.app", "com.apple.cachetool"); }},
        {"agent's tool outside the bundle", "/usr/local/bin/bar-tool", Listed::Ticked,
         [&] {
             // The program comes from the first entry of ProgramArguments here, since there is no
             // Program key; "--daemon" is an argument and must not be taken for a path.
             launchItem(root, "~/Library/LaunchAgents/com.example.Bar.agent.plist",
                        {{"ProgramArguments", QStringList{"/usr/local/bin/bar-tool", "--daemon"}}});
         }},
        {"agent's program inside the bundle", "/Applications/Bar App.app/Contents/MacOS/Bar App", Listed::No,
         [&] {
             // The program lies inside the bundle and goes with it, so a separate entry would name
             // the same file twice.
             launchItem(root, "/Library/LaunchAgents/com.example.Bar.inner.plist",
                        {{"Program", "/Applications/Bar App.app/Contents/MacOS/Bar App"}});
         }},
        {"agent's program in a system folder", "/usr/bin/true", Listed::No,
         [&] {
             launchItem(root, "/Library/LaunchDaemons/com.example.Bar.true.plist", {{"Program", "/usr/bin/true"}});
         }},
        {"agent's program inside another bundle", "/Applications/Other.app/Contents/MacOS/Other", Listed::No,
         [&] {
             // The launch item belongs to Bar, but its program is part of Other.app; listing it
             // would damage an application that stays.
             launchItem(root, "~/Library/LaunchAgents/com.example.Bar.other.plist",
                        {{"Program", "/Applications/Other.app/Contents/MacOS/Other"}});
         }},
        {"agent of another identifier beginning alike", "/usr/local/bin/barpro-tool", Listed::No,
         [&] {
             // "com.example.BarPro.agent" begins with the letters of "com.example.Bar", but no dot
             // follows them. Identifiers have to match by whole parts, or another product's tool
             // would be removed.
             launchItem(root, "~/Library/LaunchAgents/com.example.BarPro.agent.plist",
                        {{"Program", "/usr/local/bin/barpro-tool"}});
         }},
        {"agent's program climbing out", "/etc/passwd", Listed::No,
         [&] {
             // The text begins in /usr/local, where bar-tool is accepted, but four steps up from
             // two folders down lead out of it to /etc/passwd. Judging the path by its beginning,
             // before the dots are resolved, would accept it.
             launchItem(root, "~/Library/LaunchAgents/com.example.Bar.climb.plist",
                        {{"Program", "/usr/local/../../../../etc/passwd"}});
         }},
    };
    for (const Row& row : rows) row.plant();

    const QList<QxUnInstallItemRef> items = soft->scanSoftFile();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items.first()->filePath(), "/Applications/Bar App.app") << "the bundle comes first";
    EXPECT_GT(items.first()->fileSize(), 0u);
    const QMap<QString, Listed> found = listing(items);
    QStringList expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Dropping the "~" keeps the slash after it, so "~/Downloads/x" joins the home folder with
        // exactly one slash.
        const QString mac =
            QDir::cleanPath(row.path.startsWith('~') ? vb::root::macHome() + row.path.mid(1) : row.path);
        EXPECT_EQ(found.value(mac, Listed::No), row.listed) << mac.toStdString();
        if (row.listed != Listed::No) expected << mac;
    }
    // With every expected path confirmed above, equal counts mean there are no extras. This also
    // covers what has no row of its own, such as the launch item plists, which must not appear in
    // the list.
    EXPECT_EQ(found.size(), expected.size()) << "nothing else: " << found.keys().join(", ").toStdString();
    // The search both returns its list and stores it in the record, where uninstall() later takes
    // it from.
    EXPECT_EQ(soft->uninstallItems()->size(), items.size());

    // Sure items first, then the possible ones.
    bool unticked = false;
    for (const auto& item : items) {
        // Once an unticked item has been seen, no ticked one may follow.
        if (!item->isCheck()) unticked = true;
        EXPECT_FALSE(unticked && item->isCheck()) << item->filePath().toStdString();
    }
    // A record without a name keeps its earlier list.
    QxUninstallSoft nameless;
    // An empty list is not the same as no list: the optional holds a value here, and the search,
    // which gives up for lack of a name, must leave it in place rather than reset it.
    nameless.setUninstallItems(QList<QxUnInstallItemRef>{});
    EXPECT_TRUE(nameless.scanSoftFile().isEmpty());
    EXPECT_TRUE(nameless.uninstallItems().has_value());
}

// What a name alone may not take: the user's own folders named like the
// application, folders holding other applications, and short or common
// identifier tails. A leftover that is a link goes as the link.
TEST(QxUninstallSoft, LooseNamesNeverTickTheUsersOwn) {
    vb::test::ensureApp();
    FixtureRoot root;
    // The name is an everyday word likely to occur among the user's own files, while the
    // identifier ends in the unrelated "Scribe", so matches by name and matches by identifier can
    // be told apart.
    bundle(root, "/Applications/Notes.app", "com.thirdparty.Scribe", "Notes");
    const auto notes = QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath("/Applications/Notes.app"));
    ASSERT_NE(notes, nullptr);
    // A real folder outside the fixture root. A link will lead to it, and its file must survive
    // the removal.
    QTemporaryDir outside;
    ASSERT_TRUE(QFile(outside.filePath("precious")).open(QIODevice::WriteOnly));

    // On the desktop and in the downloads, an exact name is ticked only with an installer's or
    // archive's suffix (dmg, zip, pkg); folders and documents of that name are listed unticked. A
    // folder with an application inside is not listed at all, even when that application sits four
    // levels down or the folder's name begins with the identifier.
    const struct {
        const char* what;
        QString path;
        Listed listed;
        const char* plantedFile;  // under `path`; null: `path` is the file itself
    } rows[] = {
        {"a diary on the desktop", "~/Desktop/Notes", Listed::Unticked, "diary.txt"},
        {"a folder in the downloads", "~/Downloads/Notes", Listed::Unticked, "kept.pdf"},
        {"a folder in the documents", "~/Documents/Notes", Listed::Unticked, "essay.txt"},
        {"the installer in the downloads", "~/Downloads/Notes.dmg", Listed::Ticked, nullptr},
        {"the archive on the desktop", "~/Desktop/Notes.zip", Listed::Ticked, nullptr},
        {"the package in the downloads", "~/Downloads/Notes.pkg", Listed::Ticked, nullptr},
        {"a text on the desktop", "~/Desktop/Notes.txt", Listed::Unticked, nullptr},
        {"a document in the downloads", "~/Downloads/Notes.pdf", Listed::Unticked, nullptr},
        {"a letter in the downloads", "~/Downloads/Notes.docx", Listed::Unticked, nullptr},
        {"a folder of documents in /Applications", "/Applications/Notes", Listed::Unticked, "chapter1.txt"},
        {"the log", "~/Library/Logs/Notes.log", Listed::Ticked, nullptr},
        {"the support folder of the tail", "~/Library/Application Support/Scribe", Listed::Ticked, "settings"},
        {"a folder holding another application", "/Applications/Notes Suite", Listed::No,
         "Other.app/Contents/Info.plist"},
        {"an application deep in a folder", "~/Library/Application Support/Notes Extras", Listed::No,
         "a/b/c/Tool.app/Contents/Info.plist"},
        {"a cache named by the identifier", "~/Library/Caches/com.thirdparty.Scribe", Listed::Ticked, "cache.db"},
        {"a cache holding an application", "~/Library/com.thirdparty.Scribe.updates", Listed::No,
         "Notes 2.app/Contents/Info.plist"},
    };
    // A planted file name makes the row's path a folder holding that file; without one, the path
    // itself is the file.
    for (const auto& row : rows) root.file(row.plantedFile ? row.path + "/" + row.plantedFile : row.path, 10);
    // The support folder is a link leading out of the system root.
    const QString support = root.host("~/Library/Application Support/Notes");
    // Creating a link does not create the folders above it, so the parent has to exist first.
    QDir().mkpath(QFileInfo(support).path());
    ASSERT_TRUE(QFile::link(outside.path(), support));

    // This search also stores its list in notes, and the removal at the end of the test works from
    // it. What the loop below adds to the tree is therefore not part of that removal.
    const QMap<QString, Listed> found = listing(notes->scanSoftFile());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString mac = row.path.startsWith('~') ? vb::root::macHome() + row.path.mid(1) : row.path;
        EXPECT_EQ(found.value(mac, Listed::No), row.listed);
    }
    // Ticked although it is a link: what is listed is the link itself, not the folder it leads to.
    EXPECT_EQ(found.value("/Users/tester/Library/Application Support/Notes", Listed::No), Listed::Ticked);

    // A short or common last component of the identifier names nothing alone.
    for (const char* identifier : {"com.evil.app", "com.maker.Helper", "com.maker.Data", "com.maker.io"}) {
        SCOPED_TRACE(identifier);
        // Takes the part after the last dot, for example "app" from "com.evil.app".
        const QString tail = QString::fromLatin1(identifier).section('.', -1);
        root.file("~/Library/Application Support/" + tail + "/settings", 10);
        root.file("~/Documents/" + tail + "/letter.txt", 10);
        // The same bundle path is written anew for each identifier, while folders of earlier
        // rounds stay, so the search must ignore those as well.
        bundle(root, "/Applications/Tool.app", identifier, "Tool");
        const auto tool = QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath("/Applications/Tool.app"));
        const QMap<QString, Listed> listed = listing(tool->scanSoftFile());
        // Not even unticked entries are allowed: the bundle has to be the whole list.
        EXPECT_EQ(listed.keys(), QStringList{"/Applications/Tool.app"});
    }

    // The removal takes the link, never what it leads to; the unticked stay.
    notes->uninstall();
    // exists() follows a link and is false for a dangling one, so isSymLink() is asked too;
    // together they show that nothing is left at the path.
    EXPECT_FALSE(QFileInfo(support).exists() || QFileInfo(support).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("precious")));
    EXPECT_FALSE(QFileInfo::exists(root.host("~/Downloads/Notes.dmg")));
    EXPECT_FALSE(QFileInfo::exists(root.host("~/Desktop/Notes.zip")));
    // Both kinds of survivors are covered: entries that were listed but unticked, and the folder
    // that was never listed because it holds another application.
    for (const char* kept : {"~/Desktop/Notes/diary.txt", "~/Downloads/Notes/kept.pdf", "~/Documents/Notes/essay.txt",
                             "/Applications/Notes Suite/Other.app/Contents/Info.plist", "~/Desktop/Notes.txt",
                             "~/Downloads/Notes.pdf", "/Applications/Notes/chapter1.txt"})
        EXPECT_TRUE(QFileInfo::exists(root.host(kept))) << kept;
}

TEST(QxUninstallSoft, RelatedPluginsAndTheCutLaunchPrefixComeFromTheTables) {
    vb::test::ensureApp();
    FixtureRoot root;
    bundle(root, "/Applications/Player.app", "com.example.player", "Player");
    // All three plug-ins share the maker's prefix com.example. For Bar that was enough to list a
    // plug-in unticked; for this identifier two are ticked and the third is left out, although it
    // has the same prefix.
    bundle(root, "/Library/Internet Plug-Ins/PlayerWeb.plugin", "com.example.playerplugin");
    bundle(root, "~/Library/Internet Plug-Ins/Browser.plugin", "com.example.browserplugin");
    bundle(root, "/Library/Internet Plug-Ins/Stranger.plugin", "com.example.stranger");
    auto player = QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath("/Applications/Player.app"));
    const auto items = listing(player->scanSoftFile());
    EXPECT_EQ(items.value("/Library/Internet Plug-Ins/PlayerWeb.plugin", Listed::No), Listed::Ticked);
    EXPECT_EQ(items.value("/Users/tester/Library/Internet Plug-Ins/Browser.plugin", Listed::No), Listed::Ticked);
    EXPECT_FALSE(items.contains("/Library/Internet Plug-Ins/Stranger.plugin")) << "the table alone decides";

    // The launch item is called com.example.helper, which does not begin with the identifier
    // com.example.agent-. A plain prefix comparison would miss it, so finding its program depends
    // on the shortened prefix.
    bundle(root, "/Applications/Agent.app", "com.example.agent-", "Agent");
    root.file("/usr/local/bin/example-helper", 10);
    launchItem(root, "/Library/LaunchDaemons/com.example.helper.plist", {{"Program", "/usr/local/bin/example-helper"}});
    auto agent = QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath("/Applications/Agent.app"));
    EXPECT_EQ(listing(agent->scanSoftFile()).value("/usr/local/bin/example-helper", Listed::No), Listed::Ticked);
}

TEST(QxUninstallSoft, PathRelationsUseWholeComponents) {
    // A folder counts as inside itself, and so does anything below it. "/Applications/BarX/tool"
    // shares its first letters with "/Applications/Bar" but not the whole component, so it is
    // outside, as is the shorter "/Applications/Ba".
    const QStringList folders{"/Applications/Bar", "/Users/tester/Library/Caches/x"};
    const struct {
        const char* path;
        bool inside;
    } cases[] = {
        {"/Applications/Bar", true}, {"/Applications/Bar/tool", true},           {"/Applications/BarX/tool", false},
        {"/Applications/Ba", false}, {"/Users/tester/Library/Caches/x/y", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(QxUninstallSoft::checkContaintPath(c.path, folders), c.inside);
    }
    // The relation has a direction: the tool is inside the folder, never the reverse. The ticks
    // are mixed to show that they play no part in it.
    const QxUnInstallItem outer("/Applications/Bar", true), inner("/Applications/Bar/tool", false),
        same("/Applications/Bar", false), alike("/Applications/BarX", true);
    EXPECT_TRUE(inner.isInside(outer));
    EXPECT_FALSE(outer.isInside(inner));
    EXPECT_FALSE(alike.isInside(outer));
    EXPECT_TRUE(outer == same) << "equal paths, whatever the tick";
    EXPECT_FALSE(outer == inner);
}

// Every call the removal makes, in order.
class Recorder : public QxSoftUninstallDelegate {
public:
    // Progress is kept as text so that it can stand in one list with the other events. Halves and
    // eighths are exact in a float, so they print as "0.5" or "0.125" without rounding digits.
    void uninstall(QxUninstallSoft*, float progress) override { events << QString::number(progress); }
    void uninstallFinish(QxUninstallSoft*) override { events << "finish"; }
    QStringList events;
};

// Delegate, notification and usage action write into the same recorder, which is what makes their
// order relative to one another visible. The root is declared first and therefore destroyed last,
// after the record that works on its files.
class RemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureApp();
        soft = barApp(root);
        soft->setUserActionSender([this] { recorder.events << "usage action"; });
        soft->setUninsallDelegate(&recorder);
        // Registered for this record only, with the fixture as the observer's key.
        vb::NotificationCenter::defaultCenter().addObserver(
            this, QxUninstallSoftFinishNotification, soft.get(),
            [this](const vb::Notification&) { recorder.events << "notification"; });
    }
    // The default center outlives the fixture and the callback captures this, so leaving the
    // observer registered would let a later notification reach a destroyed object.
    void TearDown() override { vb::NotificationCenter::defaultCenter().removeObserver(this); }

    FixtureRoot root;
    std::shared_ptr<QxUninstallSoft> soft;
    Recorder recorder;
};

TEST_F(RemovalTest, RemovesTheTickedItemsAndReportsInOrder) {
    root.file("~/Library/Preferences/com.example.Bar.plist", 10);
    root.file("~/Library/Caches/com.example.Bar/cache.db", 10);
    root.file("~/Downloads/Bar App.dmg", 10);
    root.file("~/Library/Containers/com.example.Bar/Data/x", 10);
    root.file("~/Library/Saved Application State/com.example.Bar.savedState/window", 10);
    root.file("/Library/Logs/Bar App.log", 10);
    root.file("~/Library/Logs/Bar App.log", 10);
    root.file("~/Documents/Bar App/keep.txt", 10);  // unticked
    QTemporaryDir outside;
    ASSERT_TRUE(QFile(outside.filePath("precious")).open(QIODevice::WriteOnly));

    const auto items = soft->scanSoftFile();
    // Nine entries: the bundle, the preferences, the cache, the download, the container, the saved
    // state and two logs are ticked, and the folder in the documents is not.
    ASSERT_EQ(items.size(), 9);
    // Between the search and the removal a ticked folder becomes a link out of the root.
    const QString caches = root.host("~/Library/Caches/com.example.Bar");
    // The stored list still names this path as it was when searched. The removal has to look at
    // the path again and take away the link, instead of emptying the folder now behind it.
    ASSERT_TRUE(QDir(caches).removeRecursively());
    ASSERT_TRUE(QFile::link(outside.path(), caches));

    soft->uninstall();
    // Eight ticked items give steps of 1/8, reported up to 1; the unticked ninth does not count.
    // Only then follow the delegate's finish, the notification and the usage action, in this
    // order.
    EXPECT_EQ(recorder.events, (QStringList{"0.125", "0.25", "0.375", "0.5", "0.625", "0.75", "0.875", "1", "finish",
                                            "notification", "usage action"}));
    EXPECT_DOUBLE_EQ(soft->uninstallProgress(), 1.0);
    // The list is dropped once it has been used, so another uninstall() on the same record
    // searches afresh.
    EXPECT_FALSE(soft->uninstallItems().has_value());
    EXPECT_TRUE(soft->keptItems().isEmpty()) << "a link is removed as itself, so nothing was kept";
    for (const char* gone : {"/Applications/Bar App.app", "~/Library/Preferences/com.example.Bar.plist",
                             "~/Downloads/Bar App.dmg", "~/Library/Containers/com.example.Bar"})
        EXPECT_FALSE(QFileInfo::exists(root.host(gone))) << gone;
    EXPECT_FALSE(QFileInfo(caches).isSymLink()) << "the link itself went";
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("precious")));
    EXPECT_TRUE(QFileInfo::exists(root.host("~/Documents/Bar App/keep.txt"))) << "unticked";
}

// A leftover named by bytes that are not valid UTF-8 is found and removed by
// them; the file whose name reads alike stays, and a folder so named that
// holds an application is no leftover.
TEST_F(RemovalTest, LeftoversNamedByBytesAreFoundAndRemovedExactly) {
    root.folder("~/Library/Logs");
    root.folder("~/Library/Application Support");
    const QByteArray logs = vb::encodeHostName(root.host("~/Library/Logs"));
    // The byte 0xFF cannot occur in UTF-8, so the name is built as bytes. The second name holds
    // the proper encoding of U+FFFD, the replacement character: a lossy decoding of the first name
    // would yield exactly the second, and the wrong file would be removed.
    const QByteArray odd = logs + "/Bar App\xff.log";
    const QByteArray alike = logs + "/Bar App\xef\xbf\xbd.log";
    // The helper takes its path as a QString, so the folder is planted under an ordinary name and
    // then renamed by bytes.
    bundle(root, "~/Library/Application Support/Tools/Inner.app", "com.example.inner");
    const QByteArray tools = vb::encodeHostName(root.host("~/Library/Application Support/Tools"));
    const QByteArray oddTools = vb::encodeHostName(root.host("~/Library/Application Support")) + "/Bar App\xe9";
    ASSERT_EQ(::rename(tools.constData(), oddTools.constData()), 0);
    // A destructor does this so that it also happens when a failed ASSERT leaves the test early.
    // It runs before the fixture's root is destroyed, which then finds ordinary names again;
    // unlinking a file already removed just fails without effect.
    struct Cleanup {
        QList<QByteArray> files;
        QByteArray from, to;
        ~Cleanup() {
            for (const QByteArray& f : files) ::unlink(f.constData());
            ::rename(from.constData(), to.constData());
        }
    } cleanup{{odd, alike}, oddTools, tools};
    for (const QByteArray& path : {odd, alike}) {
        FILE* f = std::fopen(path.constData(), "wb");
        ASSERT_TRUE(f);
        std::fputs("log", f);
        std::fclose(f);
    }

    const auto items = soft->scanSoftFile();
    QxUnInstallItemRef oddItem;
    QStringList paths;
    for (const auto& item : items) {
        paths << item->filePath();
        // Encoding the item's path must give back the exact bytes on disk; this round trip is how
        // the odd file is told from its look-alike.
        if (vb::encodeHostName(root.host(item->filePath())) == odd) oddItem = item;
        // Everything is unticked first, the bundle included, so the removal below concerns the one
        // item ticked again afterwards.
        item->setCheckValue(false);
    }
    ASSERT_TRUE(oddItem) << paths.join(' ').toStdString();
    EXPECT_EQ(oddItem->fileSize(), 3u);
    // The title shows the undecodable byte as the visible text \xFF, which keeps the two logs
    // distinguishable for the user.
    EXPECT_EQ(oddItem->fileTitle(), "Bar App\\xFF.log");
    EXPECT_TRUE(paths.contains(vb::root::macHome() + "/Library/Logs/Bar App\uFFFD.log")) << "the look-alike";
    for (const QString& path : paths) EXPECT_FALSE(path.contains("/Application Support/Bar App")) << path.toStdString();
    oddItem->setCheckValue(true);
    soft->uninstall();
    // The files are checked through lstat with the raw bytes, since a lossy conversion of the name
    // could end up asking about the other file.
    struct stat st {};
    EXPECT_NE(::lstat(odd.constData(), &st), 0) << "removed";
    EXPECT_EQ(::lstat(alike.constData(), &st), 0) << "the look-alike stays";
}

TEST_F(RemovalTest, WithoutAListTheRemovalSearchesFirst) {
    root.file("~/Library/Preferences/com.example.Bar.plist", 10);
    root.file("~/Library/Preferences/com.example.BarPro.plist", 10);
    // No search has been made, so the record has no list and uninstall() must make one. It finds
    // two ticked items, the bundle and the preferences, hence the steps 0.5 and 1; the BarPro file
    // is unticked and stays.
    soft->uninstall();
    EXPECT_EQ(recorder.events, (QStringList{"0.5", "1", "finish", "notification", "usage action"}));
    EXPECT_FALSE(QFileInfo::exists(root.host("~/Library/Preferences/com.example.Bar.plist")));
    EXPECT_TRUE(QFileInfo::exists(root.host("~/Library/Preferences/com.example.BarPro.plist")));
}

// The Dock's database: a table of applications by identifier.
void dockDatabase(FixtureRoot& root, const QString& macPath, const QStringList& identifiers) {
    const QString host = root.host(macPath);
    // SQLite creates a missing database file but not the folders above it.
    QDir().mkpath(QFileInfo(host).path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(host).constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "create table apps (item_id integer primary key, title text, bundleid text)", nullptr, nullptr,
                 nullptr);
    for (const QString& identifier : identifiers) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "insert into apps (title, bundleid) values ('x', ?1)", -1, &s, nullptr);
        const QByteArray text = identifier.toUtf8();
        // Binding passes the identifier as a value, so quotes in it are stored as they are.
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
        sqlite3_bind_text(s, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
}

QStringList dockRows(FixtureRoot& root, const QString& macPath) {
    sqlite3* db = nullptr;
    QStringList rows;
    // Opening read-only keeps this check from creating a database where there is none; a failed
    // open simply gives an empty list.
    if (sqlite3_open_v2(QFile::encodeName(root.host(macPath)).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "select bundleid from apps order by item_id", -1, &s, nullptr);
        // The statement stays null if it could not be prepared, for instance without the table,
        // and then no rows are read.
        while (s && sqlite3_step(s) == SQLITE_ROW)
            rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
    }
    // Reached after a failed open as well, because SQLite usually hands out a handle even then and
    // it has to be closed; closing null does nothing.
    sqlite3_close(db);
    return rows;
}

TEST_F(RemovalTest, TheDockLosesTheEntryAndRestartsOnlyAfterADeletion) {
    const QString dock = "~/Library/Application Support/Dock/";
    // Pasted into the text of an SQL condition, the quotes would end the string and add "or
    // '1'='1'", which holds for every row. The two other entries survive only if the identifier is
    // handled as a value.
    const QString quoted = "com.example.Bar' or '1'='1";
    dockDatabase(root, dock + "old.db", {quoted});
    // Both databases contain the entry, and the modification time decides between them: this one
    // is three days old, so desktop.db is the newest and the only one to change.
    root.setModified(dock + "old.db", QDateTime::currentDateTimeUtc().addDays(-3));
    dockDatabase(root, dock + "desktop.db", {"com.example.keep", quoted, "com.example.other"});
    // Changes the identifier in the record alone, so that it matches the planted rows; the bundle
    // on disk keeps its own.
    soft->setBundleID(quoted);

    const struct {
        const char* what;
        QStringList rowsAfter;
        bool restarted;
    } steps[] = {
        {"the entry deleted", {"com.example.keep", "com.example.other"}, true},
        {"nothing left to delete", {"com.example.keep", "com.example.other"}, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // A new recorder for each step, in place before the removal starts, so that a restart from
        // the first step cannot be taken for one in the second.
        vb::task::TaskRecorder tasks;
        soft->uninstall();
        EXPECT_EQ(dockRows(root, dock + "desktop.db"), step.rowsAfter);
        // The restart depends on a row really having been deleted. The second round finds the same
        // database without the entry and must leave the Dock running.
        EXPECT_EQ(tasks.commands().contains(QStringList{"/usr/bin/killall", "Dock"}), step.restarted);
    }
    EXPECT_EQ(dockRows(root, dock + "old.db"), QStringList{quoted}) << "only the newest database";

    QDir(root.host(dock)).removeRecursively();
    vb::task::TaskRecorder tasks;
    soft->uninstall();
    // The whole command list has to be empty, so the removal may run no other command here either.
    EXPECT_TRUE(tasks.commands().isEmpty()) << "no database, no restart";
}

}  // namespace
