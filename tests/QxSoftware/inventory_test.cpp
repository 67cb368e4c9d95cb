// The inventory: the walks of each kind, and the manager's lists, filters,
// sorts and notifications.
#include "QxSoftware/QxSoftCenter/Model/QxDaemonConnection.h"
#include "QxSoftware/QxSoftCenter/Model/QxInstallSoft.h"
#include "QxSoftware/QxSoftCenter/Model/QxLocalManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxScanner.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/host_names.h"
#include "platform/files/mac_paths.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QUuid>

#include <cstdio>

namespace {

using vb::test::FixtureRoot;

// Builds a bundle in the fixture from its Mac path and returns the path on the host, which later
// calls use to rename or link it. An empty name leaves the bundle as the fixture makes it.
QString app(FixtureRoot& root, const QString& macPath, const QString& identifier, const QString& name = {}) {
    vb::test::AppBundleSpec spec;
    spec.identifier = identifier;
    if (!name.isEmpty()) spec.extraInfo.insert("CFBundleName", name);
    const QString host = root.appBundle(macPath, spec);
    // The plist is written after the bundle because the executable's name comes from the host path
    // just returned: /Applications/Café.app gives "Café". The dictionary must hold every key a
    // named bundle needs.
    if (!name.isEmpty())
        root.plist(macPath + "/Contents/Info.plist",
                   QVariantMap{{"CFBundleIdentifier", identifier},
                               {"CFBundleName", name},
                               {"CFBundleExecutable", QFileInfo(host).completeBaseName()}});
    return host;
}

// Runs one scanner to its end; the records it found by identifier.
QMap<QString, QString> scanAll(const std::shared_ptr<QxScanner>& scanner) {
    // The handler writes to these locals by reference, so the function must not return while the
    // walk can still call it. The wait below covers that as long as it doesn't time out.
    bool done = false;
    QxSoftList found;
    scanner->scanWithHandler([&](const QxSoftList& list, bool finished) {
        // Each call replaces the list instead of adding to it, so the result is whatever the last
        // call carried: the scanner has to hand over all its finds so far, not just the new ones.
        found = list;
        done = done || finished;
    });
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has one to
    // return.
    EXPECT_TRUE(vb::test::waitUntil([&] { return done; }, "the walk's end"));
    QMap<QString, QString> byIdentifier;
    // Inserting a key again overwrites it, so if a scanner delivered two records with one
    // identifier, the later path would show here and the map's size would hide the pair.
    for (const auto& soft : found) byIdentifier.insert(soft->bundleID(), soft->bundlePath());
    return byIdentifier;
}

// A connection to a name nobody vends: no last-use dates.
QxDaemonConnection& noDaemon() {
    // Made on first use and shared by every test in the process, so it outlives the managers that
    // are given its address. The random part keeps the name from matching a real service on the
    // machine.
    static QxDaemonConnection connection(QStringLiteral("com.velbrin.test.nodaemon.n") +
                                         QUuid::createUuid().toString(QUuid::Id128));
    return connection;
}

TEST(QxScanner, FindsBundlesTwoLevelsDownAndLeavesOutWhatTheRulesSay) {
    vb::test::ensureApp();
    FixtureRoot root;
    // Depth is counted in folders below /Applications: Top.app has none above it, X.app one and
    // Y.app two, which is the last level found. Z.app has three.
    app(root, "/Applications/Top.app", "com.maker.top");
    app(root, "/Applications/Utilities/X.app", "com.maker.x");
    app(root, "/Applications/A/B/Y.app", "com.maker.y");
    app(root, "/Applications/A/B/C/Z.app", "com.maker.z");  // three levels down
    // Linked.app leads to an identifier that is found anyway, so the set of identifiers can't show
    // whether the link was followed. Linked2.app leads to one that lies outside the walked folder,
    // and its absence does show it.
    root.symlink("/Applications/Linked.app", root.host("/Applications/Top.app"));
    app(root, "/Users/tester/Elsewhere/Linked2.app", "com.maker.linked");
    root.symlink("/Applications/Linked2.app", root.host("/Users/tester/Elsewhere/Linked2.app"));
    // This bundle and the next sit where Top.app sits and are built the same way, so depth and
    // form can't be what leaves them out.
    app(root, "/Applications/Safari.app", "com.apple.Safari");
    app(root, "/Applications/Velbrin.app", "com.velbrin.tarvon");
    app(root, "/Applications/.Hidden.app", "com.maker.hidden");
    app(root, "/Applications/.cache/H.app", "com.maker.hiddenfolder");
    app(root, "/Applications/__MACOSX/M.app", "com.maker.macosx");
    // 255 + 1 + 255 + 1 + 8 = 520 characters. Each folder name stays within the 255 that common
    // file systems allow for one name, and two folders are within the depth limit, so only the
    // total length sets this bundle apart from Y.app.
    const QString longName = "/Applications/" + QString(255, 'a') + "/" + QString(255, 'b') + "/Long.app";
    app(root, longName, "com.maker.long");                                // a relative name of 520 characters
    app(root, "/Applications/Tool.bundle/Inner.app", "com.maker.inner");  // a package failing the test: never opened
    app(root, "/Applications/Copy/Top.app", "com.maker.top");             // the identifier again
    root.file("/Applications/Readme.app", 10);                            // a file, not a bundle
    // Were it delivered, the empty identifier would turn up as an extra key and the comparison of
    // sets would fail.
    app(root, "/Applications/NoId.app", "");

    const auto found = scanAll(std::make_shared<QxApplicationScanner>());
    // Comparing the whole set checks every exclusion above at once, whatever the order of the
    // walk. A new bundle in this test needs its identifier added here if it should be found.
    EXPECT_EQ(QSet<QString>(found.keyBegin(), found.keyEnd()),
              (QSet<QString>{"com.maker.top", "com.maker.x", "com.maker.y"}));
    // Copy/Top.app has the same identifier. If its record were delivered after this one, the map
    // would hold the path under Copy.
    EXPECT_EQ(found.value("com.maker.top"), "/Applications/Top.app") << "the first found stays";
}

// Names are bytes: an application so named, or in a folder so named, is found
// at its exact path.
TEST(QxScanner, FindsApplicationsByTheirNamesBytes) {
    vb::test::ensureApp();
    FixtureRoot root;
    const QByteArray folder = vb::encodeHostName(root.host("/Applications"));
    struct Renamed {
        QByteArray from, to;
    };
    std::vector<Renamed> renamed;
    // Renames in bytes, because the target names can't be written as ordinary text. A failed
    // ASSERT leaves only the lambda, before the pair is stored, so only renames that took place
    // are undone later.
    auto rename = [&](const QString& host, const QByteArray& to) {
        ASSERT_EQ(::rename(vb::encodeHostName(host).constData(), to.constData()), 0);
        renamed.push_back({to, vb::encodeHostName(host)});
    };
    // The name starts with the three bytes of a UTF-8 byte order mark and ends in 0xff, which is
    // never valid in UTF-8. A decoder that drops the mark or replaces the bad byte would lose the
    // exact path. In these literals a hex escape runs on through any hex digits, so the character
    // after it must not be one.
    rename(app(root, "/Applications/Odd.app", "com.maker.odd"), folder + "/\xef\xbb\xbfOdd\xff.app");
    app(root, "/Applications/Tools/Inner.app", "com.maker.inner");
    // The folder is renamed once the bundle is inside, so here the odd byte is in the middle of
    // the path: 0xe9 opens a three-byte UTF-8 sequence, but a slash follows it.
    rename(root.host("/Applications/Tools"), folder + "/Tools\xe9");
    const auto found = scanAll(std::make_shared<QxApplicationScanner>());
    // Undone last first, the order that still works if a renamed item lies inside a folder renamed
    // after it. This comes before the checks, so a failed check can't skip it.
    for (auto it = renamed.rbegin(); it != renamed.rend(); ++it) ::rename(it->from.constData(), it->to.constData());
    EXPECT_EQ(vb::encodeHostName(found.value("com.maker.odd")), "/Applications/\xef\xbb\xbfOdd\xff.app");
    EXPECT_EQ(vb::encodeHostName(found.value("com.maker.inner")), "/Applications/Tools\xe9/Inner.app");
}

TEST(QxScanner, EachKindWalksSystemThenUserFolders) {
    vb::test::ensureApp();
    FixtureRoot root;
    // The same identifier in the system and the user folder: the system path is expected below,
    // which holds only if that folder is walked first and a later duplicate is dropped.
    app(root, "/Library/Internet Plug-Ins/Flash.plugin", "com.maker.flash");
    app(root, "/Users/tester/Library/Internet Plug-Ins/Flash.plugin", "com.maker.flash");
    app(root, "/Users/tester/Library/Internet Plug-Ins/Java.webplugin", "com.maker.java");
    app(root, "/Library/Internet Plug-Ins/Viewer.bundle", "com.maker.viewer");
    app(root, "/Library/Internet Plug-Ins/Odd.app", "com.maker.oddplugin");  // a package of another kind
    app(root, "/Library/Widgets/Clock.wdgt", "com.maker.clock");
    app(root, "/Users/tester/Library/Screen Savers/Waves.saver", "com.maker.waves");
    app(root, "/Library/Screen Savers/Any.bundle", "com.maker.anysaver");
    app(root, "/Library/PreferencePanes/Tune.prefPane", "com.maker.tune");
    app(root, "/Users/tester/Library/PreferencePanes/Bad.plugin", "com.maker.badpane");

    const auto plugins = scanAll(std::make_shared<QxPluginScanner>());
    // Five packages lie in the two plug-in folders: the second Flash is a duplicate and Odd.app is
    // the wrong kind, which leaves three.
    EXPECT_EQ(plugins.size(), 3);
    EXPECT_EQ(plugins.value("com.maker.flash"), "/Library/Internet Plug-Ins/Flash.plugin") << "the system one";
    EXPECT_TRUE(plugins.contains("com.maker.java"));
    EXPECT_TRUE(plugins.contains("com.maker.viewer"));
    EXPECT_EQ(scanAll(std::make_shared<QxWidgetScanner>()).keys(), QStringList{"com.maker.clock"});
    // QMap returns its keys sorted, so this list says nothing about the order in which the two
    // folders were walked.
    EXPECT_EQ(scanAll(std::make_shared<QxScreensaverScanner>()).keys(),
              (QStringList{"com.maker.anysaver", "com.maker.waves"}));
    EXPECT_EQ(scanAll(std::make_shared<QxPreferencePaneScanner>()).keys(), QStringList{"com.maker.tune"});
}

// Every post of the inventory, in order.
struct Post {
    int kind;
    bool finished;
    // Without a value when the post carried no list at all, which is not the same as a post with
    // an empty list.
    std::optional<QxSoftList> list;
    bool onMain = true;
};
// Listens to one manager for as long as it lives. The callback holds its address, so it must not
// be copied or moved, and it belongs after the manager in a test, so that it is destroyed first.
class PostRecorder {
public:
    explicit PostRecorder(const QxLocalManager* manager) {
        vb::NotificationCenter::defaultCenter().addObserver(
            this, QxLocalManagerChangedNotification, manager, [this](const vb::Notification& n) {
                Post post{n.userInfo.value(QxLocalManagerFlagKey).toInt(),
                          n.userInfo.value(QxLocalManagerFinishKey).toBool(), std::nullopt};
                if (n.userInfo.contains(QxLocalManagerListKey))
                    post.list = n.userInfo.value(QxLocalManagerListKey).value<QxSoftList>();
                // Taken inside the callback, so it tells which thread the post was delivered on,
                // not which one reads it later.
                post.onMain = vb::dispatch::isMainThread();
                posts.append(post);
            });
    }
    ~PostRecorder() { vb::NotificationCenter::defaultCenter().removeObserver(this); }
    QList<Post> of(int kind) const {
        QList<Post> out;
        for (const Post& p : posts)
            if (p.kind == kind) out.append(p);
        return out;
    }
    QList<Post> posts;
};

// Each test gets its own fixture object and so its own root, which outlives the managers declared
// in the test's body.
class InventoryTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureApp(); }
    // Flag 0 asks about all kinds together. A timeout ends only this helper, since ASSERT returns
    // from the function it stands in; the test itself runs on.
    void waitIdle(QxLocalManager& manager) {
        ASSERT_TRUE(vb::test::waitUntil([&] { return !manager.loadingWithFlag(0); }, "every scan's end"));
    }
    // No list and an empty list both give no names, so tests that must tell them apart compare the
    // optional directly with QxSoftList{}.
    static QStringList names(const std::optional<QxSoftList>& list) {
        QStringList out;
        if (list)
            for (const auto& soft : *list) out << soft->appName();
        return out;
    }
    FixtureRoot root;
};

TEST_F(InventoryTest, ScansPostEachFindThenOneFinishAndRefreshRunsOneWalk) {
    for (int i = 0; i < 6; ++i)
        app(root, QStringLiteral("/Applications/App%1.app").arg(i), QStringLiteral("com.maker.a%1").arg(i));
    app(root, "/Library/Widgets/Clock.wdgt", "com.maker.clock");
    QxLocalManager manager(&noDaemon());
    PostRecorder recorder(&manager);
    // Nobody has asked for a scan yet: constructing the manager starts all five.
    EXPECT_TRUE(manager.loadingWithFlag(0));
    EXPECT_TRUE(manager.loadingWithFlag(2));
    // Each kind is one bit, and all five together give 62.
    EXPECT_EQ(manager.scanStatus(), 2 | 4 | 8 | 16 | 32);
    // Both calls come while the first walk of kind 2 is still running. They must not add a second
    // finished post, which the loop over the posts below would catch.
    manager.refreshWithFlag(2);
    manager.refreshWithFlag(2);
    manager.refreshWithFlag(3);  // no kind: nothing
    waitIdle(manager);
    EXPECT_FALSE(manager.loadingWithFlag(2));

    const QList<Post> apps = recorder.of(2);
    ASSERT_FALSE(apps.isEmpty());
    // The number of posts isn't fixed here, only that none but the last is marked finished.
    for (qsizetype i = 0; i + 1 < apps.size(); ++i) EXPECT_FALSE(apps[i].finished) << "post " << i;
    EXPECT_TRUE(apps.last().finished) << "one walk, one end";
    ASSERT_TRUE(apps.last().list);
    EXPECT_EQ(apps.last().list->size(), 6);
    ASSERT_EQ(recorder.of(8).size(), 2) << "the widget's find, then the end";
    EXPECT_FALSE(recorder.of(8)[0].finished);
    // A kind with nothing: one post, finished, with an empty list.
    ASSERT_EQ(recorder.of(16).size(), 1);
    EXPECT_TRUE(recorder.of(16)[0].finished);
    EXPECT_EQ(recorder.of(16)[0].list, QxSoftList{});
    // Flag 3 combines bits and names no kind. Flag 0 means all kinds when asking about loading,
    // but it has no list of its own.
    EXPECT_FALSE(manager.softsWithFlag(3).has_value());
    EXPECT_FALSE(manager.softsWithFlag(0).has_value());
}

TEST_F(InventoryTest, ARescanReplacesTheListFromItsFirstFind) {
    app(root, "/Applications/One.app", "com.maker.one");
    app(root, "/Applications/Two.app", "com.maker.two");
    QxLocalManager manager(&noDaemon());
    waitIdle(manager);
    const QxSoftList before = *manager.applicationArray();
    ASSERT_EQ(before.size(), 2);

    // One.app stays, Two.app goes and Three.app is new, so the final list shows a kept, a lost and
    // an added bundle.
    QDir(root.host("/Applications/Two.app")).removeRecursively();
    app(root, "/Applications/Three.app", "com.maker.three");
    PostRecorder recorder(&manager);
    manager.refreshWithFlag(2);
    ASSERT_TRUE(vb::test::waitUntil([&] { return !recorder.of(2).isEmpty(); }, "the rescan's first post"));
    const QxSoftList first = *manager.applicationArray();
    // The comparison is between references, not identifiers, so One.app must come back as a new
    // record. The earlier list keeps its records alive, so a new one can't happen to reuse an old
    // address.
    for (const auto& soft : first) EXPECT_FALSE(before.contains(soft)) << "no record of the earlier walk";
    waitIdle(manager);
    EXPECT_EQ(names(manager.softsWithFlag(2)), (QStringList{"One", "Three"}));
}

TEST_F(InventoryTest, FiltersAndSorts) {
    app(root, "/Applications/Café.app", "com.maker.cafe", "Café");
    app(root, "/Applications/Store.app", "com.maker.store", "Store");
    // Serves two checks: the receipt passes filter 1, and its 5000 bytes put Store first when
    // sorting by size.
    root.file("/Applications/Store.app/Contents/_MASReceipt/receipt", 5000);
    app(root, "/Applications/zebra.app", "com.maker.zebra", "zebra");
    app(root, "/Applications/Apple Tree.app", "com.maker.tree", "Apple Tree");
    app(root, "/Library/Internet Plug-Ins/Cafe.plugin", "com.maker.cafeplugin", "Cafe Plug");
    QxLocalManager manager(&noDaemon());
    waitIdle(manager);

    EXPECT_EQ(names(manager.softsWithFlag(2)), (QStringList{"Apple Tree", "Café", "Store", "zebra"})) << "by name";
    manager.setSortFlag(1);
    EXPECT_EQ(names(manager.softsWithFlag(2)).first(), "Store") << "largest first";

    manager.setSortFlag(0);
    manager.setFilterFlag(1);
    EXPECT_EQ(names(manager.softsWithFlag(2)), QStringList{"Store"}) << "store receipts only";
    EXPECT_EQ(names(manager.softsWithFlag(4)), QStringList{"Cafe Plug"}) << "the receipt filter is for applications";
    manager.setFilterFlag(0);

    manager.setFilterString("cafe");
    EXPECT_EQ(names(manager.softsWithFlag(2)), QStringList{"Café"}) << "case and diacritics ignored";
    // The reverse of the search before: here the accent and capitals are in the search and the
    // name, "Cafe Plug", is plain, so both sides have to be folded.
    manager.setFilterString("CAFÉ");
    EXPECT_EQ(names(manager.softsWithFlag(4)), QStringList{"Cafe Plug"});
    manager.setFilterString("nothing");
    EXPECT_EQ(manager.softsWithFlag(2), QxSoftList{}) << "an empty list, not none";
    manager.setFilterString({});

    // Last use: undated first, then oldest. The records are the lists' own.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // value_or returns a list by value, which the loop keeps alive. Dereferencing a temporary
    // optional here instead would leave the loop on a destroyed list before C++23.
    for (const auto& soft : manager.applicationArray().value_or(QxSoftList{})) {
        if (soft->appName() == "zebra") soft->setLatestTime({});
        if (soft->appName() == "Store") soft->setLatestTime(now.addDays(-3));
        if (soft->appName() == "Café") soft->setLatestTime(now.addDays(-30));
        if (soft->appName() == "Apple Tree") soft->setLatestTime(now.addDays(-1));
    }
    // Set after the dates, so the order is worked out from them: zebra has none, then come 30, 3
    // and 1 days ago.
    manager.setSortFlag(2);
    EXPECT_EQ(names(manager.softsWithFlag(2)), (QStringList{"zebra", "Café", "Store", "Apple Tree"}));
    manager.setSortFlag(7);
    EXPECT_EQ(names(manager.softsWithFlag(2)).size(), 4) << "any other order keeps every record";
}

// Each delivery of a scan sorts only its new finds into the order kept from
// the one before: every list posted must still be the stable sort by name of
// the whole stored list (among equal names the newer find first), also with a
// search set, and again after a removal.
TEST_F(InventoryTest, EachDeliveryIsTheWholeListInNameOrder) {
    // Nine names over four rounds make 36 applications. The first three rounds use each name three
    // times and the last calls all nine "same", so many records tie and the order among equals
    // matters. The counter keeps paths and identifiers unique.
    const QStringList letters = {"kilo", "alpha", "mike", "echo", "bravo", "juliet", "delta", "hotel", "charlie"};
    int made = 0;
    for (int round = 0; round < 4; ++round)
        for (const QString& name : letters) {
            ++made;
            app(root, QStringLiteral("/Applications/%1 %2.app").arg(name).arg(made),
                QStringLiteral("com.maker.app%1").arg(made), round == 3 ? QStringLiteral("same") : name);
        }
    QxLocalManager manager(&noDaemon());
    int checked = 0;
    // Works out the right answer afresh from the stored list, whose order decides ties because the
    // sort is stable. The search is a plain case-sensitive contains, which agrees with the
    // manager's only while the names and the search are unaccented lower case.
    const auto expected = [&manager] {
        QxSoftList stored = manager.applicationArray().value_or(QxSoftList{});
        std::stable_sort(stored.begin(), stored.end(),
                         [](const auto& a, const auto& b) { return a->appName() < b->appName(); });
        const QString filter = manager.filterString();
        QxSoftList out;
        for (const auto& soft : stored)
            if (filter.isEmpty() || soft->appName().contains(filter)) out << soft;
        return out;
    };
    vb::NotificationCenter::defaultCenter().addObserver(
        this, QxLocalManagerChangedNotification, &manager, [&](const vb::Notification& n) {
            if (n.userInfo.value(QxLocalManagerFlagKey).toInt() != 2) return;
            ++checked;
            // Checked inside the callback, so the stored list must already include the new finds
            // when the post goes out.
            EXPECT_EQ(n.userInfo.value(QxLocalManagerListKey).value<QxSoftList>(), expected()) << "post " << checked;
        });
    // Set before any waiting, so the scan's deliveries are filtered: six of the nine names contain
    // "e", and so does "same", which makes 27 of the 36 in the end.
    manager.setFilterString("e");  // kept order under a search too
    waitIdle(manager);
    manager.setFilterString({});
    EXPECT_EQ(*manager.softsWithFlag(2), expected());
    EXPECT_EQ(manager.softsWithFlag(2)->size(), made);
    // Without this the test could pass with the observer hardly called and almost nothing
    // compared.
    EXPECT_GE(checked, 2);

    // A removal takes a record out of the middle: the order stays whole.
    const QxUninstallSoftRef gone = manager.softsWithFlag(2)->at(made / 2);
    // A fresh record with nothing but the identifier, as the manager has to match on that and not
    // on the object. Identifiers are unique here, so exactly one of the 36 goes.
    QxUninstallSoft removed;
    removed.setBundleID(gone->bundleID());
    removed.postNotification(QxUninstallSoftFinishNotification);
    EXPECT_EQ(manager.softsWithFlag(2)->size(), made - 1);
    EXPECT_EQ(*manager.softsWithFlag(2), expected());
    // The callback refers to locals of this test, so it has to be removed before they go.
    vb::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(InventoryTest, ApplicationsUnusedForMoreThanNinetyDaysAreInactive) {
    // A fixed time makes the day counts exact however long the test runs. The scoped clock is
    // declared before the manager and so stays in place until the manager is gone.
    auto clock = std::make_shared<vb::ManualClock>(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC));
    vb::ScopedClock scoped(clock);
    app(root, "/Applications/Old.app", "com.maker.old");
    app(root, "/Applications/Recent.app", "com.maker.recent");
    app(root, "/Applications/Undated.app", "com.maker.undated");
    app(root, "/Library/Widgets/OldWidget.wdgt", "com.maker.oldwidget");
    QxLocalManager manager(&noDaemon());
    waitIdle(manager);
    for (const int kind : {2, 8})
        for (const auto& soft : manager.arrayWithFlag(kind).value_or(QxSoftList{})) {
            // 91 and 89 days lie one day to either side of the limit. The widget gets the same age
            // as Old, so only its kind can explain a different answer.
            if (soft->appName() == "Old" || soft->appName() == "OldWidget")
                soft->setLatestTime(clock->now().addDays(-91));
            if (soft->appName() == "Recent") soft->setLatestTime(clock->now().addDays(-89));
            if (soft->appName() == "Undated") soft->setLatestTime({});
        }
    QMap<QString, bool> inactive;
    for (const auto& soft : manager.softsWithFlag(2).value_or(QxSoftList{}))
        inactive.insert(soft->appName(), soft->inactive());
    EXPECT_EQ(inactive, (QMap<QString, bool>{{"Old", true}, {"Recent", false}, {"Undated", false}}));
    EXPECT_FALSE(manager.softsWithFlag(8)->first()->inactive()) << "applications only";
    // No rescan and no new date follow, only the clock moves: 89 + 2 = 91, so the answer has to
    // come from the current time and not from the scan.
    clock->advance(std::chrono::hours(24 * 2));
    for (const auto& soft : manager.softsWithFlag(2).value_or(QxSoftList{})) {
        if (soft->appName() == "Recent") {
            EXPECT_TRUE(soft->inactive()) << "91 days now";
        }
    }
}

TEST_F(InventoryTest, ARemovalPostsOncePerKindThatLostRecordsAndAnInstallRaisesTheVersion) {
    app(root, "/Applications/Shared.app", "com.maker.shared");
    app(root, "/Applications/Other.app", "com.maker.other");
    app(root, "/Library/Internet Plug-Ins/Shared.plugin", "com.maker.shared");
    app(root, "/Library/Widgets/Clock.wdgt", "com.maker.clock");
    QxLocalManager manager(&noDaemon());
    waitIdle(manager);
    PostRecorder recorder(&manager);

    QxUninstallSoft removed;  // another record of the same software
    removed.setBundleID("com.maker.shared");
    removed.postNotification(QxUninstallSoftFinishNotification);
    // Checked with no wait: for a removal posted on the main thread, the lists have changed and
    // the posts have gone out by the time the call returns. The widget's kind lost nothing and
    // posts nothing.
    ASSERT_EQ(recorder.posts.size(), 2);
    EXPECT_EQ(recorder.posts[0].kind, 2);
    EXPECT_EQ(recorder.posts[1].kind, 4);
    EXPECT_EQ(names(recorder.posts[0].list), QStringList{"Other"});
    EXPECT_EQ(manager.softsWithFlag(4), QxSoftList{});
    vb::NotificationCenter::defaultCenter().postNotificationName(QxUninstallSoftFinishNotification, nullptr);
    EXPECT_EQ(recorder.posts.size(), 2) << "nothing without a record";

    QxInstallSoft update;
    update.setBundleID("com.maker.other");
    update.setLatestVersion("9.1");
    QList<const void*> changed;
    // The list's address serves as the observer's key, and with no object given it hears changes
    // of any record.
    vb::NotificationCenter::defaultCenter().addObserver(&changed, QxSoftChangedNotification, nullptr,
                                                        [&](const vb::Notification& n) { changed.append(n.object); });
    update.postNotification(QxInstallSoftChangedNotification);
    const auto other = manager.applicationArray()->first();
    EXPECT_EQ(other->version(), "1.0") << "not finished yet";
    update.setInstallFinish(true);
    update.postNotification(QxInstallSoftChangedNotification);
    EXPECT_EQ(other->version(), "9.1");
    EXPECT_EQ(manager.loadingWithFlag(0), 0) << "no rescan";
    // Notifications carry the object as a void pointer, and a base class can lie at another
    // address than the whole object. The cast to QxSoft comes first so that both sides are the
    // same address. One entry also means the unfinished update announced nothing.
    EXPECT_EQ(changed, QList<const void*>{static_cast<const QxSoft*>(other.get())});
    vb::NotificationCenter::defaultCenter().removeObserver(&changed);
}

// The uninstaller posts its end on the removal's worker, and its record is
// gone once the post returns: the list changes later, on the main thread.
TEST_F(InventoryTest, ARemovalPostedOnAWorkerChangesTheListOnTheMainThreadOnly) {
    app(root, "/Applications/Shared.app", "com.maker.shared");
    app(root, "/Applications/Other.app", "com.maker.other");
    QxLocalManager manager(&noDaemon());
    waitIdle(manager);
    PostRecorder recorder(&manager);

    // The record lives on the worker's stack and is destroyed when the lambda ends, so whatever
    // the later change needs must be taken from it during the post.
    auto worker = vb::dispatch::startThread("removal", [] {
        QxUninstallSoft removed;
        removed.setBundleID("com.maker.shared");
        removed.postNotification(QxUninstallSoftFinishNotification);
    });
    // Joining first makes sure the record is gone before the main thread gets to the change. Up to
    // the wait below the main thread does nothing else, so the old list of two is still expected.
    ASSERT_TRUE(worker.joinFor(std::chrono::seconds(10)));
    EXPECT_TRUE(recorder.posts.isEmpty()) << "nothing changed on the worker";
    EXPECT_EQ(manager.applicationArray()->size(), 2);

    ASSERT_TRUE(vb::test::waitUntil([&] { return !recorder.posts.isEmpty(); }, "the change on main"));
    // One post only, as the removed identifier belongs to a single kind here.
    ASSERT_EQ(recorder.posts.size(), 1);
    EXPECT_TRUE(recorder.posts[0].onMain);
    EXPECT_EQ(names(recorder.posts[0].list), QStringList{"Other"});
    EXPECT_EQ(names(manager.applicationArray()), QStringList{"Other"});
}

}  // namespace
