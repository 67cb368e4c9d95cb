// The startup-item manager: its three lists merged with the store, the
// filter, the history, switching with its refusals, and related applications.

#include "QxOptimizer/QxLaunch/QxLaunchManager.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

#include "tests/QxOptimizer/launch_fixture.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"

namespace {

using namespace launch_fixture;

// The tests lay out property lists, extensions, login items and store rows on a fixture root, then
// let a manager query them and switch items off and on. Queries end asynchronously: the manager
// calls the recorder, whose counters the fixture waits on before any list is read. Store rows are
// written before the manager is made, because its store is filled before any query runs. After a
// switch the tests compare three things that must agree: the item's own state, the rows in the
// store and the bytes of the files. Lists already fetched keep their old contents, so a new query
// comes before checking what is listed.
struct Recorder : QxLaunchManagerDelegate {
    int queryEnds = 0;
    int searchEnds = 0;
    void launchItemsQueryEnd() override { ++queryEnds; }
    void searchRelativeItemsEnd() override { ++searchEnds; }
};

// A fixture root, instant sleeps, and a manager's query run to its end.
struct ManagerTest : ::testing::Test {
    vb::test::FixtureRoot root;
    std::shared_ptr<DatedClock> clock = std::make_shared<DatedClock>(QDate(2026, 12, 15));
    // Members are built in order and destroyed in reverse, so the clock has to be declared before
    // the scope that installs it.
    vb::ScopedClock useClock{clock};
    Recorder recorder;

    ManagerTest() { vb::test::ensureApp(); }

    // Starts a query and waits for its end. One recorder serves all queries of a test, so the wait
    // is for a count above the one seen at the start; waiting for a nonzero count would be met by
    // an earlier query. The ASSERT macros need a void function and leave only this helper when
    // they fail.
    void query(QxLaunchManager& manager, bool withSearch = false) {
        const int ends = recorder.queryEnds;
        // Taken before the start as well, since the search may end before the query does.
        const int searches = recorder.searchEnds;
        manager.startQueryLaunchItems(&recorder);
        ASSERT_TRUE(vb::test::waitUntil([&] { return recorder.queryEnds > ends; }, "the startup-item query"));
        if (withSearch) {
            ASSERT_TRUE(vb::test::waitUntil([&] { return recorder.searchEnds > searches; }, "the related search"));
        }
    }
    // Replaces the whole store file, so one call has to carry every row a test wants.
    void storeRows(const QVariantList& rows) { root.plist(QxLaunchItemStore::storeFilePath(), rows); }
};

// Builds a store row as the manager keeps it. Keys without a value are left out and not stored
// empty: an invalid parem gives no "LaunchParem", and an empty path or identifier gives no key.
// That lets a test write rows that lack the list they belong to.
QVariantMap row(const QString& launchPath, std::int32_t type, const QString& date = "2026-12-01",
                const QString& preferencePath = {}, const QVariant& parem = true, const QString& bundleID = {}) {
    QVariantMap r{{"LaunchPath", launchPath}, {"LaunchType", qint64(type)}, {"OperaDate", date}};
    if (parem.isValid()) r.insert("LaunchParem", parem);
    if (!preferencePath.isEmpty()) r.insert("PreferencePath", preferencePath);
    if (!bundleID.isEmpty()) r.insert("BundleID", bundleID);
    return r;
}

// Shortens items to their last path component and state, so "/Library/Maker/user" becomes "user
// on". The order is kept, which makes the comparisons check the order of the lists too.
QStringList states(const QList<QxLaunchItemRef>& items) {
    QStringList out;
    for (const QxLaunchItemRef& item : items)
        out << item->launchPath().section('/', -1) + (item->isLaunch() ? " on" : " off");
    return out;
}

TEST_F(ManagerTest, StoredItemsJoinTheirListsOnceAndTheFilterHidesAppleAndUnnamedItems) {
    // A bare script has no bundle identifier, which is what the filter later hides it for.
    root.file("/Users/tester/bin/notes.sh", 4);
    vb::test::AppBundleSpec clockApp;
    clockApp.identifier = "com.maker.clock";
    root.appBundle("/Applications/Clock.app", clockApp);
    loginItems(root, {"/Users/tester/bin/notes.sh", "/Applications/Clock.app"});
    agent(root, kUserAgents + "/com.maker.user.plist", true, "/Library/Maker/user", "com.maker.user");
    agent(root, "/System/Library/LaunchAgents/com.apple.sys.plist", true, "/System/Library/CoreServices/sys",
          "com.apple.sys");
    // An extension counts as switched on while it has "OSBundleRequired". OffDriver below lacks
    // the key, so only its store row can bring it into the list.
    kext(root, "Driver", "Root", "com.maker.driver");
    // Switched off earlier: a system agent and an extension (listed from the
    // store), a login item, an agent restored by other means (same property
    // list, now another program), an extension restored by other means, and
    // an item whose file is gone.
    agent(root, "/System/Library/LaunchAgents/com.maker.off.plist", QVariant(), "/System/Library/Maker/off",
          "com.maker.off");
    kext(root, "OffDriver", QVariant(), "com.maker.offdriver");
    root.file("/Applications/Old.app/Contents/MacOS/Old", 4);
    // The old program exists on disk, so its row is not dropped for a missing file. It is dropped
    // because its property list is listed again, now with another program.
    root.file("/Library/Maker/before", 4);
    // In these rows type 1 goes with a login item, 2 with a user agent, 4 with a daemon in
    // /Library, 8 with an extension and 16 with a system agent. The type decides which of the
    // three lists a stored item joins.
    storeRows({row("/System/Library/Maker/off", 16, "2026-12-01", "/System/Library/LaunchAgents/com.maker.off.plist",
                   true, "com.maker.off"),
               row("/System/Library/Extensions/OffDriver.kext", 8, "2026-12-01", {}, "Root", "com.maker.offdriver"),
               row("/Applications/Old.app", 1, "2026-12-01", {}, QVariant(), "com.maker.old"),
               row("/Library/Maker/before", 2, "2026-12-01", kUserAgents + "/com.maker.user.plist"),
               row("/System/Library/Extensions/Driver.kext", 8, "2026-12-01", {}, "Root"),
               row("/Library/Maker/vanished", 4, "2026-12-01", "/Library/LaunchDaemons/com.maker.vanished.plist")});

    QxLaunchManager manager;
    query(manager);
    // Items found on disk come first and stored ones follow. Of the six rows three are added, one
    // to each list; the other three must leave no trace and no duplicate.
    EXPECT_EQ(states(manager.baseLaunchItems(false)), (QStringList{"notes.sh on", "Clock.app on", "Old.app off"}));
    EXPECT_EQ(states(manager.sysLaunchItems(false)), (QStringList{"user on", "sys on", "off off"}));
    EXPECT_EQ(states(manager.kernelLaunchItems(false)), (QStringList{"Driver.kext on", "OffDriver.kext off"}));
    EXPECT_EQ(manager.sysLaunchItems(false).last()->launchType(), 16);
    EXPECT_EQ(manager.kernelLaunchItems(false).last()->launchType(), 8);

    // Old.app has no readable bundle on disk, but its row carries an identifier, so it stays while
    // notes.sh goes.
    EXPECT_EQ(states(manager.baseLaunchItems(true)), (QStringList{"Clock.app on", "Old.app off"}));
    // The filter goes by identifier and not by folder: "off" also lies under /System but is
    // labelled com.maker.off, so only com.apple.sys is hidden.
    EXPECT_EQ(states(manager.sysLaunchItems(true)), (QStringList{"user on", "off off"}));
    EXPECT_EQ(manager.kernelLaunchItems(true).size(), 2);
    EXPECT_TRUE(manager.isQueryCompleted());
}

TEST_F(ManagerTest, HistoryGroupsStoredItemsByDayNewestFirst) {
    // "gone" gets no file on purpose. The history still shows it, unlike the lists, which leave
    // out a stored item whose file has vanished.
    for (const char* name : {"a", "b", "c"}) root.file(QString("/Library/Maker/") + name, 4);
    storeRows({row("/Library/Maker/a", 4, "2026-03-01"), row("/Library/Maker/b", 4, "2026-03-02"),
               row("/Library/Maker/c", 4, "2026-03-01"), row("/Library/Maker/gone", 4, "2026-02-27")});
    QxLaunchManager manager;
    QStringList shown;
    // The history is one flat sequence in which a date entry heads the items of its day. Within a
    // day the store's order holds, so a comes before c although b was stored between them.
    for (const QxLaunchHistoryEntry& entry : manager.historyLaunchItems())
        shown << (entry.isDate() ? entry.date : entry.item->launchPath().section('/', -1));
    EXPECT_EQ(shown, (QStringList{"2026-03-02", "b", "2026-03-01", "a", "c", "2026-02-27", "gone"}));
}

TEST_F(ManagerTest, SwitchingEachKindOffAndOnLeavesTheFilesAsTheyWere) {
    // A dictionary and not a plain true, so that switching on has to bring back the stored value
    // and cannot just write a default.
    const QVariantMap conditions{{"SuccessfulExit", false}};
    const QString plist = "/Library/LaunchDaemons/com.maker.dict.plist";
    // The binary format matters here: the bytes can only match at the end if the list is written
    // back in the format it was read in.
    agent(root, plist, conditions, "/Library/Maker/d", "com.maker.dict", true, vb::PlistFormat::Binary);
    kext(root, "SafeDriver", "Safe Boot", "com.maker.safe");
    root.file("/Users/tester/bin/notes.sh", 4);
    loginItems(root, {"/Users/tester/bin/notes.sh", "/Users/tester/bin/notes.sh"});
    const QStringList files = {root.host(plist),
                               root.host("/System/Library/Extensions/SafeDriver.kext/Contents/Info.plist"),
                               root.host("/Users/tester/Library/Preferences/com.apple.loginitems.plist")};
    QList<QByteArray> before;
    for (const QString& f : files) before << bytesOf(f);

    QxLaunchManager manager;
    query(manager);
    const QList<QxLaunchItemRef> items =
        manager.baseLaunchItems(false) + manager.sysLaunchItems(false) + manager.kernelLaunchItems(false);
    // Two login entries, one daemon and one extension. The index-based steps below rely on this
    // number and on the login items coming first.
    ASSERT_EQ(items.size(), 4);  // the login item twice
    // The first entry is skipped because it is the same login item as the second. Switching one of
    // them removes both, which leaves three rows for four listed entries.
    for (const QxLaunchItemRef& item : items.mid(1)) ASSERT_TRUE(manager.setQueryLaunchItemStat(item, false));
    EXPECT_EQ(manager.launchItemStore().itemStoreArray().size(), 3);
    // Switched off, the items are listed from the store.
    query(manager);
    const QList<QxLaunchItemRef> off =
        manager.baseLaunchItems(false) + manager.sysLaunchItems(false) + manager.kernelLaunchItems(false);
    EXPECT_EQ(states(off), (QStringList{"notes.sh off", "d off", "SafeDriver.kext off"}));
    // The path of the property list comes from the row; without it the manager would not know
    // which file to write when switching on.
    EXPECT_EQ(off[1]->preferencePath(), plist);
    for (const QxLaunchItemRef& item : off) ASSERT_TRUE(manager.setQueryLaunchItemStat(item, true));
    EXPECT_TRUE(manager.launchItemStore().itemStoreArray().isEmpty());
    // With its last row gone the store file remains and holds an empty array.
    EXPECT_EQ(vb::readPlistFile(root.host(QxLaunchItemStore::storeFilePath())).value, QVariantList{});
    // The login item comes back once, at the end of the list.
    before[2] = bytesOf(files[2]);
    EXPECT_EQ(vb::readPlistDict(files[2]).value("SessionItems").toMap().value("CustomListItems").toList().size(), 1);
    // The login item file is left out of this comparison because it started with two equal entries
    // and ends with one.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(bytesOf(files[i]), before[i]) << files[i].toStdString();
}

// One helper started by two agents with their own arguments and settings.
TEST_F(ManagerTest, TwoListsStartingOneProgramAreSwitchedEachOnItsOwn) {
    const QString first =
        agent(root, "/Library/LaunchAgents/com.maker.first.plist", true, "/Library/Maker/helper", "com.maker.first");
    const QString second = root.plist("/Library/LaunchAgents/com.maker.second.plist",
                                      QVariantMap{{"Label", "com.maker.second"},
                                                  {"ProgramArguments", QVariantList{"/Library/Maker/helper", "--sync"}},
                                                  {"KeepAlive", QVariantMap{{"SuccessfulExit", false}}}},
                                      vb::PlistFormat::Binary);
    const QByteArray firstBytes = bytesOf(first), secondBytes = bytesOf(second);
    // Names items by property list, since both have the same program path and could not be told
    // apart by it. Sorting keeps the comparison independent of the listing order.
    const auto listed = [](const QList<QxLaunchItemRef>& items) {
        QStringList out;
        for (const QxLaunchItemRef& item : items)
            out << item->preferencePath().section('/', -1) + (item->isLaunch() ? " on" : " off");
        out.sort();
        return out;
    };

    QxLaunchManager manager;
    query(manager);
    ASSERT_EQ(listed(manager.sysLaunchItems(false)),
              (QStringList{"com.maker.first.plist on", "com.maker.second.plist on"}));
    // Switches one list at a time and queries again after each. After the first round one agent
    // comes from disk and the other from the store, and a match by program alone would hide one of
    // them.
    for (const char* name : {"com.maker.first.plist", "com.maker.second.plist"}) {
        SCOPED_TRACE(name);
        for (const QxLaunchItemRef& item : manager.sysLaunchItems(false))
            if (item->preferencePath().endsWith(name)) {
                ASSERT_TRUE(manager.setQueryLaunchItemStat(item, false));
            }
        query(manager);
        EXPECT_EQ(manager.sysLaunchItems(false).size(), 2) << "both listed";
    }
    EXPECT_EQ(listed(manager.sysLaunchItems(false)),
              (QStringList{"com.maker.first.plist off", "com.maker.second.plist off"}));
    ASSERT_EQ(manager.launchItemStore().itemStoreArray().size(), 2);
    // Rows are appended in the order of switching, so index 1 is the second agent. Its own
    // dictionary is kept and not the plain true of the first.
    EXPECT_EQ(manager.launchItemStore().itemStoreArray()[1].toMap().value("LaunchParem"),
              QVariant(QVariantMap{{"SuccessfulExit", false}}));

    for (const QxLaunchItemRef& item : manager.sysLaunchItems(false))
        ASSERT_TRUE(manager.setQueryLaunchItemStat(item, true));
    query(manager);
    EXPECT_EQ(listed(manager.sysLaunchItems(false)),
              (QStringList{"com.maker.first.plist on", "com.maker.second.plist on"}));
    EXPECT_TRUE(manager.launchItemStore().itemStoreArray().isEmpty());
    EXPECT_EQ(bytesOf(first), firstBytes);
    EXPECT_EQ(bytesOf(second), secondBytes);
}

// A store from when rows were matched by program alone: a row is tied to the
// list it names, or else to the one list of its program with its label that
// lacks "KeepAlive". Other lists of the program are no part of it, above all
// one that never had the key (an agent run once): it is not shown switched off
// and never gets the key.
TEST_F(ManagerTest, AStoreKeyedByProgramIsConvertedOnce) {
    const QString first = "/Library/LaunchAgents/com.maker.first.plist";
    const QString second = "/Library/LaunchAgents/com.maker.second.plist";
    const QString once = "/Library/LaunchAgents/com.maker.once.plist";
    const QString user = kUserAgents + "/com.maker.user.plist";
    const QString toolOnce = kUserAgents + "/com.maker.tool.once.plist";
    // Three lists start the same helper and none has "KeepAlive", so only the path named in the
    // row can tell which was switched off. The last two do not make the program file again.
    agent(root, first, QVariant(), "/Library/Maker/helper", "com.maker.first");
    agent(root, second, QVariant(), "/Library/Maker/helper", "com.maker.second", false);
    agent(root, once, QVariant(), "/Library/Maker/helper", "com.maker.once", false);
    agent(root, user, QVariant(), "/Library/Maker/user", "com.maker.user");
    agent(root, toolOnce, QVariant(), "/Library/Maker/tool", "com.maker.tool.once");
    // Lists of the program elsewhere, or still running, are no part of it.
    agent(root, "/Library/LaunchAgents/com.maker.user.plist", QVariant(), "/Library/Maker/user", "com.maker.user",
          false);
    agent(root, kUserAgents + "/com.maker.user.live.plist", true, "/Library/Maker/user", "com.maker.user", false);
    const QByteArray onceBytes = bytesOf(root.host(once)), toolOnceBytes = bytesOf(root.host(toolOnce));
    // Three kinds of old row: this one names its list, the next names none but has a label that
    // fits one list, and the third has a label that fits no list, since com.maker.tool is not
    // com.maker.tool.once.
    const QVariantMap old = row("/Library/Maker/helper", 4, "2026-11-02", first, QVariantMap{{"Crashed", true}});
    const QVariantMap oldUser = row("/Library/Maker/user", 2, "2026-11-03", {}, true, "com.maker.user");
    const QVariantMap oldTool = row("/Library/Maker/tool", 2, "2026-11-04", {}, true, "com.maker.tool");
    storeRows({old, oldUser, oldTool});

    QxLaunchManager manager;
    // The expected result differs from the input in one key: the middle row gains the path of its
    // list. The other two rows must come through unchanged.
    QVariantMap userRow = oldUser;
    userRow.insert("PreferencePath", user);
    const QVariantList converted{old, userRow, oldTool};
    // No query has run yet, so the conversion belongs to setting up the store. The next check
    // shows that it also reaches the file and not just memory.
    EXPECT_EQ(manager.launchItemStore().itemStoreArray(), converted);
    EXPECT_EQ(vb::readPlistFile(root.host(QxLaunchItemStore::storeFilePath())).value, QVariant(converted));
    query(manager);
    QStringList off;
    // Tied items are shown by their property list, the untied one by its program. The lists of
    // com.maker.second and com.maker.once must not appear, although they start the same helper as
    // the first row.
    for (const QxLaunchItemRef& item : manager.sysLaunchItems(false))
        if (!item->isLaunch()) off << (item->preferencePath().isEmpty() ? item->launchPath() : item->preferencePath());
    EXPECT_EQ(off, (QStringList{first, user, "/Library/Maker/tool"}));

    // Each tied row switches its own list on with the setting it kept; the
    // untied one has no list to write and writes none.
    for (const QxLaunchItemRef& item : manager.sysLaunchItems(false)) {
        if (item->isLaunch()) continue;
        SCOPED_TRACE(item->launchPath().toStdString());
        // Switching on succeeds exactly for the items that have a list to write to.
        EXPECT_EQ(manager.setQueryLaunchItemStat(item, true), !item->preferencePath().isEmpty());
    }
    EXPECT_EQ(vb::readPlistDict(root.host(first)).value("KeepAlive"), QVariant(QVariantMap{{"Crashed", true}}));
    EXPECT_EQ(vb::readPlistDict(root.host(user)).value("KeepAlive"), QVariant(true));
    EXPECT_FALSE(vb::readPlistDict(root.host(second)).contains("KeepAlive"));
    EXPECT_EQ(bytesOf(root.host(once)), onceBytes);
    EXPECT_EQ(bytesOf(root.host(toolOnce)), toolOnceBytes);
    // A switch that fails keeps its row, so the untied item is still recorded as off.
    EXPECT_EQ(manager.launchItemStore().itemStoreArray(), (QVariantList{oldTool}));

    // Once: a later list with the untied row's label gets no row.
    agent(root, kUserAgents + "/com.maker.tool.plist", QVariant(), "/Library/Maker/tool", "com.maker.tool");
    // The new list would fit the leftover row by program, label and missing key. A second manager
    // still leaves the row as it is, which shows that the conversion is not repeated.
    QxLaunchManager again;
    EXPECT_EQ(again.launchItemStore().itemStoreArray(), (QVariantList{oldTool}));
}

TEST_F(ManagerTest, EditsAreRefusedOutsideTheLaunchFoldersAndWhenTheyDoNotTake) {
    const QString outside = root.plist("/Users/tester/Documents/com.maker.x.plist", QVariantMap{{"Label", "x"}});
    const QString real = root.plist("/Users/tester/Documents/real.plist", QVariantMap{{"Label", "y"}});
    // The link lies in a permitted folder but leads to a document outside it, so checking the
    // folder of the given path alone would not be enough.
    root.symlink("/Library/LaunchAgents/com.maker.link.plist", real);
    root.file("/Library/Maker/x", 4);
    root.file("/Library/Maker/y", 4);
    root.file("/Library/Maker/z", 4);
    // This list is in a proper folder and is no link, so the array stored as its "KeepAlive" value
    // is the only ground for refusal.
    agent(root, "/Library/LaunchAgents/com.maker.bare.plist", QVariant(), "/Library/Maker/z", "com.maker.bare");
    const QVariantList rows = {
        row("/Library/Maker/x", 4, "2026-12-01", "/Users/tester/Documents/com.maker.x.plist"),
        row("/Library/Maker/y", 4, "2026-12-01", "/Library/LaunchAgents/com.maker.link.plist"),
        row("/Library/Maker/z", 4, "2026-12-01", "/Library/LaunchAgents/com.maker.bare.plist", QVariantList{true})};
    storeRows(rows);
    agent(root, "/Library/LaunchAgents/com.maker.live.plist", true, "/Library/Maker/live", "com.maker.live");

    QxLaunchManager manager;
    query(manager);
    const QList<QxLaunchItemRef> sys = manager.sysLaunchItems(false);
    ASSERT_EQ(states(sys), (QStringList{"live on", "x off", "y off", "z off"}));
    // Rows naming a file outside the folders or reached through a link, or
    // holding a value no key can take, switch nothing and stay.
    for (const QxLaunchItemRef& item : sys.mid(1)) EXPECT_FALSE(manager.setQueryLaunchItemStat(item, true));
    EXPECT_EQ(manager.launchItemStore().itemStoreArray(), rows);
    // The refusals have to come before any write: neither the outside file nor the target of the
    // link may have gained the key.
    EXPECT_FALSE(vb::readPlistDict(outside).contains("KeepAlive"));
    EXPECT_FALSE(vb::readPlistDict(real).contains("KeepAlive"));
    EXPECT_FALSE(sys[1]->isLaunch());

    // An item neither listed nor stored is not switched.
    auto stranger = std::make_shared<QxLaunchItem>();
    // The program is one that is listed, but the property list is not. An item must match by both,
    // otherwise this would pass as the live agent.
    stranger->setLaunchPath("/Library/Maker/live");
    stranger->setPreferencePath("/Library/LaunchAgents/com.maker.other.plist");
    stranger->setLaunchType(QxLaunchTypeRoot);
    // Written after the query, so the manager has not listed it. The file is complete and has the
    // key, which rules out a missing file or value as the reason for the refusal.
    agent(root, "/Library/LaunchAgents/com.maker.other.plist", true, "/Library/Maker/live", "com.maker.other");
    EXPECT_FALSE(manager.setQueryLaunchItemStat(stranger, false));
    EXPECT_TRUE(vb::readPlistDict(root.host("/Library/LaunchAgents/com.maker.other.plist")).contains("KeepAlive"));

    // A listed item whose "KeepAlive" went meanwhile has no value to keep.
    const QxLaunchItemRef live = sys[0];
    agent(root, "/Library/LaunchAgents/com.maker.live.plist", QVariant(), "/Library/Maker/live", "com.maker.live");
    // Without a value there would be nothing to restore later, so no row is made and the item
    // stays marked as on.
    EXPECT_FALSE(manager.setQueryLaunchItemStat(live, false));
    EXPECT_TRUE(live->isLaunch());
    EXPECT_EQ(manager.launchItemStore().itemStoreArray(), rows);
    // Switching on an item without a row answers NO.
    agent(root, "/Library/LaunchAgents/com.maker.live.plist", true, "/Library/Maker/live", "com.maker.live");
    EXPECT_FALSE(manager.setQueryLaunchItemStat(live, true));
}

// A binary list whose arrays share one another: it reads in a few hundred
// bytes, but written back it would unfold into hundreds of megabytes, so the
// core library refuses to rewrite it.
QByteArray unfoldingAgent(const QByteArray& program) {
    QList<QByteArray> objects;
    // Encodes a string as a binary property list does. Lengths up to 14 fit in the marker byte;
    // from 15 on the marker says that a separate length follows. "Label" takes the short form and
    // the 16 characters of "ProgramArguments" the long one.
    const auto ascii = [](const QByteArray& s) {
        return s.size() < 15 ? QByteArray(1, char(0x50 | s.size())) + s
                             : QByteArray("\x5f\x10", 2) + char(s.size()) + s;
    };
    // Every element refers to the same object, so an array of 15 costs 17 bytes in the file
    // however large that object is once unfolded.
    const auto array = [](int count, char ref) {
        return (count < 15 ? QByteArray(1, char(0xa0 | count)) : QByteArray("\xaf\x10", 2) + char(count)) +
               QByteArray(count, ref);
    };
    // The dictionary refers to keys 1 to 4 and values 5 to 8, so an object's place in this list is
    // its number and must not shift. "Bomb" leads to object 8, then through 10, 11, 12 and 13 to
    // the string at 14. That is five levels of 15, or 759375 copies of 600 bytes, about 456
    // megabytes.
    objects << QByteArray("\xd4\x01\x02\x03\x04\x05\x06\x07\x08", 9)  // 0: the dictionary
            << ascii("KeepAlive") << ascii("Label") << ascii("ProgramArguments") << ascii("Bomb")
            << QByteArray("\x09", 1)  // 5: true
            << ascii("com.maker.bomb") << array(1, 9) << array(15, 10) << ascii(program) << array(15, 11)
            << array(15, 12) << array(15, 13) << array(15, 14)
            << QByteArray("\x5f\x11\x02\x58", 4) + QByteArray(600, 'a');
    QByteArray out("bplist00");
    QList<int> offsets;
    // The offset is taken before the object is appended; the comma operator guarantees that order.
    for (const QByteArray& object : objects) offsets << int(out.size()), out.append(object);
    const int table = int(out.size());
    // Offsets are two bytes, high byte first, which is enough as long as the data stays below
    // 65536 bytes.
    for (int offset : offsets) out.append(char(offset >> 8)).append(char(offset & 0xff));
    // The trailer has 32 bytes: six of padding, the offset size 2, the reference size 1, then
    // three eight-byte numbers: the object count, the root object 0 and the start of the offset
    // table.
    out.append(QByteArray(6, '\0')).append('\x02').append('\x01');
    out.append(QByteArray(7, '\0')).append(char(offsets.size())).append(QByteArray(8, '\0'));
    out.append(QByteArray(6, '\0')).append(char(table >> 8)).append(char(table & 0xff));
    return out;
}

// A switch-off that does not take (the core library refuses to rewrite the
// bomb), and one whose row the store cannot write (a folder where its file
// goes: without the row the item could never be switched on again, so the
// switch is undone), leave the item on and its file as it was.
TEST_F(ManagerTest, ASwitchOffThatDoesNotTakeOrCannotBeStoredLeavesTheItemAsItWas) {
    root.file("/Library/Maker/bomb", 4);
    const QByteArray bomb = unfoldingAgent("/Library/Maker/bomb");
    // If the list could not be read, the item would not be listed at all and the test would prove
    // nothing about writing.
    ASSERT_TRUE(vb::readPlist(bomb).ok());
    const QString bombFile = root.file("/Library/LaunchAgents/com.maker.bomb.plist", bomb);
    const QString heldFile = agent(root, "/Library/LaunchDaemons/com.maker.held.plist", true, "/Library/Maker/held",
                                   "com.maker.held", true, vb::PlistFormat::Xml);
    const QByteArray held = bytesOf(heldFile);
    // A folder at the store's path lets reading and switching go on but makes writing the row
    // fail, which is the case the second agent tests.
    root.folder(QxLaunchItemStore::storeFilePath());
    QxLaunchManager manager;
    query(manager);
    QStringList listed = states(manager.sysLaunchItems(false));
    listed.sort();
    ASSERT_EQ(listed, (QStringList{"bomb on", "held on"}));
    // Each item fails at a different step: the bomb when its list is rewritten, the other when its
    // row is saved. To the caller both look the same, a false answer and an item still on.
    for (const QxLaunchItemRef& item : manager.sysLaunchItems(false)) {
        EXPECT_FALSE(manager.setQueryLaunchItemStat(item, false)) << item->launchPath().toStdString();
        EXPECT_TRUE(item->isLaunch()) << item->launchPath().toStdString();
    }
    // The row that could not be written must not linger in memory either, or a later save would
    // record an item as off that is running.
    EXPECT_TRUE(manager.launchItemStore().itemStoreArray().isEmpty());
    EXPECT_EQ(bytesOf(bombFile), bomb);
    // For this agent equal bytes mean more than an untouched file: the key had to be put back in
    // the same format after the failed save.
    EXPECT_EQ(bytesOf(heldFile), held);
}

TEST(QxLaunchRelated, IdentifierRules) {
    struct Case {
        const char* app;
        const char* item;
        bool related;
    };
    // Relation is tested by dropping the last component of one identifier and looking for the rest
    // at the start of the other. For com.maker.clock.agent.x it works only one way: com.maker is a
    // prefix of it, while com.maker.clock.agent is no prefix of com.maker.clock.
    for (const Case& c : {Case{"com.maker.clock", "com.maker.clock", true},
                          Case{"com.maker.clock", "com.maker.clockhelper", true},    // last component differs
                          Case{"com.maker.clock.helper", "com.maker.clock", true},   // item less its last is a prefix
                          Case{"com.maker.clock", "com.maker.clock.agent.x", true},  // and the other way
                          Case{"com.maker.clock", "com.other.clock", false},
                          Case{"com.maker", "com.maker", false},  // two components never
                          Case{"org.maker.clock", "com.maker.clock", false}, Case{"", "com.maker.clock", false}}) {
        EXPECT_EQ(QxLaunchManager::isRelated(c.app, c.item), c.related) << c.app << " / " << c.item;
    }
    const QHash<QString, QString> identifiers{{"/Applications/Clock.app", "com.maker.clock"},
                                              {"/Applications/Helper.app", "com.maker.helper"},
                                              {"/Applications/Other.app", "com.other.thing"}};
    // The search result repeats Clock.app and contains Gone.app, for which no identifier is known.
    const QStringList found = {"/Applications/Clock.app", "/Applications/Other.app", "/Applications/Clock.app",
                               "/Applications/Helper.app", "/Applications/Gone.app"};
    // Repeats are dropped with the first position kept, an application without an identifier is
    // passed over, and Other.app fails the prefix rule.
    EXPECT_EQ(QxLaunchManager::relatedApplications("com.maker.agent", "/Library/Maker/agent", found, identifiers),
              (QStringList{"/Applications/Clock.app", "/Applications/Helper.app"}));
    // Here the item is itself Clock.app, and an item is not listed as related to itself.
    EXPECT_EQ(QxLaunchManager::relatedApplications("com.maker.agent", "/Applications/Clock.app", found, identifiers),
              QStringList{"/Applications/Helper.app"});
    // Without an identifier there is nothing to compare, so the answer is empty and not every
    // application found.
    EXPECT_TRUE(QxLaunchManager::relatedApplications({}, "/Library/Maker/agent", found, identifiers).isEmpty());
}

TEST_F(ManagerTest, RelatedApplicationsArriveOnceTheSearchAndTheQueryHaveEnded) {
    // Two applications share com.maker with the agent, one of them in a subfolder. Short.app has
    // only two components and Other.app another maker, so both must be found but not related.
    for (const auto& [path, identifier] :
         {std::pair{"/Applications/Clock.app", "com.maker.clock"},
          std::pair{"/Applications/Tools/Timer.app", "com.maker.timer"},
          std::pair{"/Applications/Short.app", "com.maker"}, std::pair{"/Applications/Other.app", "com.other.app"}}) {
        vb::test::AppBundleSpec spec;
        spec.identifier = identifier;
        root.appBundle(path, spec);
    }
    agent(root, "/Library/LaunchAgents/com.maker.agent.plist", true, "/Library/Maker/agent", "com.maker.agent");
    agent(root, "/Library/LaunchAgents/org.none.agent.plist", true, "/Library/None/agent", "org.none.agent");

    QxLaunchManager manager;
    query(manager, true);
    EXPECT_TRUE(manager.isSearchCompleted());
    // This counts the applications found, related or not, so the search has to descend into the
    // Tools folder to reach 4.
    EXPECT_EQ(manager.totalApplications().size(), 4);
    const QList<QxLaunchItemRef> sys = manager.sysLaunchItems(false);
    ASSERT_EQ(sys.size(), 2);
    // Sorted before comparing, because the order in which the search finds applications is not
    // part of the check.
    QStringList related = sys[0]->relativeItems();
    related.sort();
    EXPECT_EQ(related, (QStringList{"/Applications/Clock.app", "/Applications/Tools/Timer.app"}));
    EXPECT_TRUE(sys[1]->relativeItems().isEmpty());
    EXPECT_EQ(manager.searchItems(*sys[0]).size(), 2);
    // One query gives one search callback; a second would tell the delegate twice that the results
    // are ready.
    EXPECT_EQ(recorder.searchEnds, 1);
}

}  // namespace
