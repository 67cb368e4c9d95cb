// Startup items: what the five sources list, the store of switched-off items,
// and the file edits of a switch.

#include "QxOptimizer/QxLaunch/QxLaunchItemStore.h"
#include "QxOptimizer/QxLaunch/QxLaunchOper.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

#include <cstdio>

#include "platform/files/host_names.h"
#include "platform/launchservices/login_items.h"
#include "tests/QxOptimizer/launch_fixture.h"
#include "tests/support/printers.h"

namespace {

using namespace launch_fixture;

// Builds the smallest bundle description the login item tests need: only the identifier is set,
// and each other field keeps its default.
vb::test::AppBundleSpec app(const QString& identifier) {
    vb::test::AppBundleSpec spec;
    spec.identifier = identifier;
    return spec;
}

// Looks an item up by the path of its property list and returns the first match, or a null
// reference when nothing matches. Kernel extensions carry an empty preference path, so this lookup
// can't tell them apart; those tests compare launch paths instead.
QxLaunchItemRef find(const QList<QxLaunchItemRef>& items, const QString& preferencePath) {
    for (const QxLaunchItemRef& item : items)
        if (item->preferencePath() == preferencePath) return item;
    return nullptr;
}

// Builds one folder tree that mixes lists which must appear with near misses that must not, then
// compares the complete ordered result. Because the whole list is compared, a wrongly included
// file fails the test just as a missing one does.
TEST(QxLaunchOperListing, LaunchPropertyListsAreListedByTheirKeepAliveAndProgram) {
    vb::test::FixtureRoot root;
    const QVariantMap conditions{{"SuccessfulExit", false}};
    agent(root, kUserAgents + "/com.maker.true.plist", true, "/Applications/Maker.app/Contents/MacOS/a",
          "com.maker.true");
    // KeepAlive of false or zero counts as not starting at login, and so does a list without the
    // key (com.maker.absent below). A dictionary of conditions counts as starting, even though its
    // only entry here, SuccessfulExit, is false.
    agent(root, kUserAgents + "/com.maker.false.plist", false, "/Library/Maker/b", "com.maker.false");
    agent(root, kUserAgents + "/com.maker.zero.plist", qint64(0), "/Library/Maker/z", "com.maker.zero");
    agent(root, kUserAgents + "/com.maker.dict.plist", conditions, "/Library/Maker/c", "com.maker.dict");
    agent(root, kUserAgents + "/com.maker.absent.plist", QVariant(), "/Library/Maker/d", "com.maker.absent");
    // A list whose program is not on disk is left out, although its KeepAlive is true.
    agent(root, kUserAgents + "/com.maker.missing.plist", true, "/Library/Maker/gone", "com.maker.missing", false);
    // This entry has the same shape as com.maker.true and differs in its names, yet it must stay
    // out of the result. The com.velbrin.daemon list further down is the contrast: it is listed,
    // and marked as important.
    agent(root, kUserAgents + "/com.velbrin.tarvon.helper.plist", true, "/Library/Maker/own",
          "com.velbrin.tarvon.helper");
    // The suffix is matched with its case and only at the end of the name, so neither ".PLIST" nor
    // ".plist.bak" is taken for a launch list.
    agent(root, kUserAgents + "/com.maker.upper.PLIST", true, "/Library/Maker/u", "com.maker.upper");
    agent(root, kUserAgents + "/com.maker.bak.plist.bak", true, "/Library/Maker/k", "com.maker.bak");
    // The next list is written directly, so the program it names has to be created by hand;
    // without it the item would be dropped like com.maker.missing.
    root.file("/Library/Maker/p", 8);
    // An empty ProgramArguments array must not hide the program: the path is then taken from the
    // Program key.
    root.plist(kUserDaemons + "/com.maker.program.plist", QVariantMap{{"Label", "com.maker.program"},
                                                                      {"KeepAlive", true},
                                                                      {"ProgramArguments", QVariantList{}},
                                                                      {"Program", "/Library/Maker/p"}});
    // Content that doesn't parse as a property list is skipped, and the other lists of the same
    // folder are still returned.
    root.file(kUserDaemons + "/garbage.plist", QByteArray("not a list"));
    agent(root, "/System/Library/LaunchAgents/com.apple.sys.plist", true, "/System/Library/CoreServices/sys",
          "com.apple.sys");
    agent(root, "/Library/LaunchDaemons/com.maker.root.plist", true, "/Library/Maker/r", "com.maker.root", true,
          vb::PlistFormat::Binary);
    agent(root, "/Library/LaunchAgents/com.velbrin.daemon.plist", true, "/Library/Application Support/Velbrin/QxDaemon",
          "com.velbrin.daemon");

    QxLaunchOper oper;
    const QList<QxLaunchItemRef> items = oper.sysLoginItems();
    // The user's, then the system agents, then the global ones; by name within a folder.
    QStringList listed;
    // Keeps only the part after the last slash, so the comparison shows folder order and name
    // order together. For example, com.maker.dict comes before com.maker.true although it was
    // created later, while com.velbrin.daemon comes before com.maker.root because LaunchAgents is
    // read ahead of LaunchDaemons.
    for (const QxLaunchItemRef& item : items) listed << item->preferencePath().section('/', -1);
    EXPECT_EQ(listed, (QStringList{"com.maker.dict.plist", "com.maker.true.plist", "com.maker.program.plist",
                                   "com.apple.sys.plist", "com.velbrin.daemon.plist", "com.maker.root.plist"}));
    // One expected row per listed file. The type follows from the folder: 2 for the user's agents
    // and daemons, 16 for the system agents, 4 for the global agents and daemons.
    struct Expect {
        QString plist;
        QString program;
        QString label;
        std::int32_t type;
        bool important;
    };
    for (const Expect& e :
         {Expect{kUserAgents + "/com.maker.true.plist", "/Applications/Maker.app/Contents/MacOS/a", "com.maker.true", 2,
                 false},
          Expect{kUserDaemons + "/com.maker.program.plist", "/Library/Maker/p", "com.maker.program", 2, false},
          Expect{"/System/Library/LaunchAgents/com.apple.sys.plist", "/System/Library/CoreServices/sys",
                 "com.apple.sys", 16, false},
          Expect{"/Library/LaunchDaemons/com.maker.root.plist", "/Library/Maker/r", "com.maker.root", 4, false},
          Expect{"/Library/LaunchAgents/com.velbrin.daemon.plist", "/Library/Application Support/Velbrin/QxDaemon",
                 "com.velbrin.daemon", 4, true}}) {
        SCOPED_TRACE(e.plist.toStdString());
        const QxLaunchItemRef item = find(items, e.plist);
        // Stops the test before the null reference that find returns for an unlisted path would be
        // dereferenced.
        ASSERT_TRUE(item);
        EXPECT_EQ(item->launchPath(), e.program);
        EXPECT_EQ(item->bundleID(), e.label);
        EXPECT_EQ(item->launchType(), e.type);
        EXPECT_EQ(item->importItem(), e.important);
        EXPECT_TRUE(item->isLaunch());
        EXPECT_FALSE(item->isRemove());
    }
    // The loop above has already asserted that this item exists, so the result of find is not null
    // here. The expected name is the last component of the program's path, not the label.
    EXPECT_EQ(find(items, "/Library/LaunchAgents/com.velbrin.daemon.plist")->displayName(), "QxDaemon");
}

// A launch list named by bytes that are not valid UTF-8 (with a byte-order
// mark) is listed by them; the one whose name reads alike is another item.
TEST(QxLaunchOperListing, LaunchListsAreListedByTheirNamesBytes) {
    vb::test::FixtureRoot root;
    // Created under an ordinary name first, because a QString can't hold the invalid byte of the
    // final name; the rename below works on raw bytes instead.
    agent(root, kUserAgents + "/plain.plist", true, "/Library/Maker/a", "com.maker.odd");
    // U+FFFD is the character a lossy decoder puts in place of an invalid byte, so this valid name
    // looks like the damaged one when printed. If listing went through such a decoder, the two
    // could be confused.
    agent(root, kUserAgents + "/alike\uFFFD.plist", true, "/Library/Maker/b", "com.maker.alike");
    const QByteArray plain = vb::encodeHostName(root.host(kUserAgents + "/plain.plist"));
    // The literal is split after the byte-order mark on purpose. A hex escape takes every hex
    // digit that follows, so "\xbf" directly before "alike" would swallow the "a" and no longer be
    // one byte.
    const QByteArray odd = vb::encodeHostName(root.host(kUserAgents)) +
                           "/\xef\xbb\xbf"
                           "alike\xff.plist";
    ASSERT_EQ(::rename(plain.constData(), odd.constData()), 0);
    // Restores the ordinary name when the test ends, also when an assertion returns early. It is
    // declared after root and is therefore destroyed first, while the fixture's folder still
    // exists.
    struct PutBack {
        QByteArray from, to;
        ~PutBack() { ::rename(from.constData(), to.constData()); }
    } putBack{odd, plain};

    QxLaunchOper oper;
    const QList<QxLaunchItemRef> items = oper.sysLoginItems();
    const QxLaunchItemRef item = find(items, kUserAgents + "/" +
                                                 vb::decodeHostName("\xef\xbb\xbf"
                                                                    "alike\xff.plist"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->bundleID(), "com.maker.odd");
    // The path has to survive the round trip: encoding the listed path again must give the exact
    // bytes on disk, otherwise a later edit would open a different file or none.
    EXPECT_EQ(vb::encodeHostName(root.host(item->preferencePath())), odd);
    ASSERT_TRUE(find(items, kUserAgents + "/alike\uFFFD.plist"));
    EXPECT_EQ(find(items, kUserAgents + "/alike\uFFFD.plist")->bundleID(), "com.maker.alike");
}

// Covers the two sources that are not launch lists. Extensions are chosen by their
// OSBundleRequired value, login items by whether their target exists and whether it is one of the
// program's own.
TEST(QxLaunchOperListing, KernelExtensionsAndLoginItems) {
    vb::test::FixtureRoot root;
    kext(root, "RootDriver", "Root", "com.maker.driver.root");
    kext(root, "SafeDriver", "Safe Boot", "com.maker.driver.safe");
    // Only "Root" and "Safe Boot" qualify. "Local-Root" contains the word but is a different
    // value, and PlainDriver has no value at all.
    kext(root, "LocalDriver", "Local-Root", "com.maker.driver.local");
    kext(root, "PlainDriver", QVariant(), "com.maker.driver.plain");
    // The name contains ".kext" but doesn't end with it, so it must not be listed as an extension.
    root.file("/System/Library/Extensions/Stray.kext.txt", 4);

    QxLaunchOper oper;
    const QList<QxLaunchItemRef> kernel = oper.kernelLoginItems();
    EXPECT_EQ(launchPaths(kernel), (QStringList{"/System/Library/Extensions/RootDriver.kext",
                                                "/System/Library/Extensions/SafeDriver.kext"}));
    for (const QxLaunchItemRef& item : kernel) {
        EXPECT_EQ(item->launchType(), 8);
        // An extension has no launch list; its settings file is derived from the bundle path, as
        // the test of editable files below shows.
        EXPECT_TRUE(item->preferencePath().isEmpty());
        EXPECT_TRUE(item->bundleID().startsWith("com.maker.driver."));
    }

    root.appBundle("/Applications/Clock.app", app("com.maker.clock"));
    // The bundle is really created, so its absence from the result can't be put down to a missing
    // file. Gone.app below is the entry that is left out for that reason.
    root.appBundle("/Applications/Velbrin.app/Contents/Frameworks/VelbrinMonitor.app",
                   app("com.velbrin.tarvon.monitor"));
    root.file("/Users/tester/bin/notes.sh", 10);
    loginItems(root, {"/Applications/Clock.app", "/Applications/Velbrin.app/Contents/Frameworks/VelbrinMonitor.app",
                      "/Users/tester/bin/notes.sh", "/Applications/Gone.app"});
    const QList<QxLaunchItemRef> base = oper.baseLoginItems();
    ASSERT_EQ(launchPaths(base), (QStringList{"/Applications/Clock.app", "/Users/tester/bin/notes.sh"}));
    EXPECT_EQ(base[0]->bundleID(), "com.maker.clock");
    EXPECT_EQ(base[0]->displayName(), "Clock");
    // A plain script has no bundle to read an identifier from, and it is still listed, with a null
    // identifier.
    EXPECT_TRUE(base[1]->bundleID().isNull());
    EXPECT_EQ(base[1]->launchType(), 1);
}

// Runs each kind of switchable setting through off and on, and demands the same bytes at the end.
// That is stricter than equal content: the encoding, and the place of the key in the file, must
// come back too.
TEST(QxLaunchOperSwitching, OffThenOnRestoresTheRemovedValueExactly) {
    vb::test::FixtureRoot root;
    const QVariantMap conditions{{"SuccessfulExit", false}, {"PathState", QVariantMap{{"/var/run/x", true}}}};
    // The items are made by a function because each needs its file written first; the functions
    // capture root, oper and conditions by reference and run inside the loop, one case at a time.
    struct Case {
        const char* name;
        std::function<QxLaunchItemRef()> make;
        QString key;
        QVariant value;
    };
    QxLaunchOper oper;
    const std::vector<Case> cases = {
        {"KeepAlive dictionary",
         [&] {
             agent(root, "/Library/LaunchDaemons/com.maker.dict.plist", conditions, "/Library/Maker/d",
                   "com.maker.dict", true, vb::PlistFormat::Binary);
             // The type is assigned by hand after the load, since the loop below picks the update
             // method by it.
             auto item = oper.launchPathWithPList("/Library/LaunchDaemons/com.maker.dict.plist");
             if (item) item->setLaunchType(QxLaunchTypeRoot);
             return item;
         },
         "KeepAlive", conditions},
        {"KeepAlive true",
         [&] {
             agent(root, kUserAgents + "/com.maker.true.plist", true, "/Library/Maker/t", "com.maker.true");
             auto item = oper.launchPathWithPList(kUserAgents + "/com.maker.true.plist");
             if (item) item->setLaunchType(QxLaunchTypeUser);
             return item;
         },
         "KeepAlive", true},
        {"Safe Boot",
         [&] {
             // value(0) gives a null reference when the list is empty, which the assertion in the
             // loop catches. This is the only extension in the fixture, so index 0 is certain to
             // be it.
             kext(root, "SafeDriver", "Safe Boot", "com.maker.driver.safe");
             return oper.kernelLoginItems().value(0);
         },
         "OSBundleRequired", "Safe Boot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QxLaunchItemRef item = c.make();
        ASSERT_TRUE(item);
        const QString file = root.host(item->settingFile());
        // Taken before anything is switched, as the reference for the final comparison.
        const QByteArray before = bytesOf(file);
        const QVariantMap row = item->convertToDict();
        // The row made from the item must carry the value under LaunchParem before the key is
        // deleted, because afterwards the file no longer holds it.
        ASSERT_EQ(row.value("LaunchParem"), c.value);

        item->setIsLaunch(false);
        // The value is passed even when switching off. An update that has nothing to write back
        // later is refused, as the end of this test shows.
        const bool off = item->launchType() == QxLaunchTypeKernel ? oper.updateKernelLoginItem(*item, c.value)
                                                                  : oper.updatePListLoginItem(*item, c.value);
        ASSERT_TRUE(off);
        EXPECT_FALSE(vb::readPlistDict(file).contains(c.key));
        // "bplist" opens every binary property list. Comparing the two answers covers both
        // directions: a binary file stays binary and an XML file stays XML.
        EXPECT_EQ(bytesOf(file).startsWith("bplist"), before.startsWith("bplist"));
        // Switched off, the item leaves the system's lists.
        if (item->launchType() == QxLaunchTypeKernel)
            EXPECT_TRUE(oper.kernelLoginItems().isEmpty());
        else
            EXPECT_FALSE(oper.launchPathWithPList(item->preferencePath()));

        item->setIsLaunch(true);
        const bool on = item->launchType() == QxLaunchTypeKernel ? oper.updateKernelLoginItem(*item, c.value)
                                                                 : oper.updatePListLoginItem(*item, c.value);
        ASSERT_TRUE(on);
        EXPECT_EQ(bytesOf(file), before);
    }
    // Without a value to write back (nil, or a kind no key holds) nothing is edited.
    agent(root, kUserAgents + "/com.maker.keep.plist", true, "/Library/Maker/k", "com.maker.keep");
    // The bytes are compared afterwards, so a refused update may not even rewrite the file with
    // equal content.
    const QByteArray kept = bytesOf(root.host(kUserAgents + "/com.maker.keep.plist"));
    auto item = oper.launchPathWithPList(kUserAgents + "/com.maker.keep.plist");
    item->setLaunchType(QxLaunchTypeUser);
    item->setIsLaunch(false);
    EXPECT_FALSE(oper.updatePListLoginItem(*item, QVariant()));
    EXPECT_FALSE(oper.updatePListLoginItem(*item, QVariantList{true}));
    EXPECT_EQ(bytesOf(root.host(kUserAgents + "/com.maker.keep.plist")), kept);
}

// Sets up one valid file of each kind, and around them files that hold the right key but sit in
// the wrong place. They are refused for where they are, not for what they contain.
TEST(QxLaunchOperSwitching, OnlyLaunchListsOfTheFiveFoldersAndExtensionInfoListsAreEdited) {
    vb::test::FixtureRoot root;
    QxLaunchOper oper;
    root.plist("/Users/tester/Documents/com.maker.elsewhere.plist", QVariantMap{{"KeepAlive", true}});
    const QString real = root.plist("/Users/tester/Documents/real.plist", QVariantMap{{"KeepAlive", true}});
    // The link itself lies in an accepted folder, but its target is outside, so an edit through it
    // would change a document of the user.
    root.symlink("/Library/LaunchAgents/com.maker.link.plist", real);
    root.folder("/Users/tester/Documents/Sub");
    root.plist("/Users/tester/Documents/Sub/com.maker.sub.plist", QVariantMap{{"KeepAlive", true}});
    // Here the folder is the link rather than the file, which a check of the last path component
    // alone would miss.
    root.symlink("/Library/LaunchDaemons/Sub", root.host("/Users/tester/Documents/Sub"));
    // A real subfolder without any link is refused as well: only direct children of the launch
    // folders count.
    root.plist("/Library/LaunchAgents/Nested/com.maker.nested.plist", QVariantMap{{"KeepAlive", true}});
    agent(root, "/Library/LaunchAgents/com.maker.ok.plist", true, "/Library/Maker/ok", "com.maker.ok");
    kext(root, "Driver", "Root", "com.maker.driver");
    root.plist("/Library/Extensions/Other.kext/Contents/Info.plist", QVariantMap{{"OSBundleRequired", "Root"}});

    // Makes an item from just the three fields the decision is based on here, without loading
    // anything from disk.
    const auto editable = [](std::int32_t type, const QString& launchPath, const QString& preferencePath) {
        QxLaunchItem item;
        item.setLaunchType(type);
        item.setLaunchPath(launchPath);
        item.setPreferencePath(preferencePath);
        return QxLaunchOper::editableSettingFile(item);
    };
    EXPECT_EQ(editable(4, "/Library/Maker/ok", "/Library/LaunchAgents/com.maker.ok.plist"),
              "/Library/LaunchAgents/com.maker.ok.plist");
    // For an extension the answer is the bundle path with /Contents/Info.plist appended.
    EXPECT_EQ(editable(8, "/System/Library/Extensions/Driver.kext", {}),
              "/System/Library/Extensions/Driver.kext/Contents/Info.plist");
    // The path with dots begins with an accepted folder but resolves elsewhere: two steps up from
    // /Library/LaunchAgents is the root, which leads to /Users/tester/Documents/real.plist. The
    // final entry is in the right folder but doesn't exist.
    for (const QString& refused : {QString("/Users/tester/Documents/com.maker.elsewhere.plist"),
                                   QString("/Library/LaunchAgents/com.maker.link.plist"),
                                   QString("/Library/LaunchDaemons/Sub/com.maker.sub.plist"),
                                   QString("/Library/LaunchAgents/Nested/com.maker.nested.plist"),
                                   QString("/Library/LaunchAgents/../../Users/tester/Documents/real.plist"),
                                   QString("/Library/LaunchAgents/none.plist")})
        EXPECT_FALSE(editable(4, "/Library/Maker/ok", refused)) << refused.toStdString();
    // The same bundle layout and value under /Library/Extensions is refused; the accepted
    // extension lies in /System/Library/Extensions. A login item, type 1, has no settings file to
    // edit.
    EXPECT_FALSE(editable(8, "/Library/Extensions/Other.kext", {}));
    EXPECT_FALSE(editable(1, "/Applications/Clock.app", {}));

    // Repeats the link case through the update method itself, to show that it keeps to the same
    // rule and leaves the target's key in place.
    QxLaunchItem linked;
    linked.setLaunchType(QxLaunchTypeRoot);
    linked.setPreferencePath("/Library/LaunchAgents/com.maker.link.plist");
    linked.setIsLaunch(false);
    EXPECT_FALSE(oper.updatePListLoginItem(linked, true));
    EXPECT_TRUE(vb::readPlistDict(real).contains("KeepAlive"));
}

TEST(QxLaunchOperSwitching, SwitchingALoginItemOffRemovesEveryEntryOfItsPath) {
    vb::test::FixtureRoot root;
    root.appBundle("/Applications/Clock.app", app("com.maker.clock"));
    root.appBundle("/Applications/Notes.app", app("com.maker.notes"));
    // Clock is entered twice, around Notes, so removing only the first match would leave it
    // starting at login.
    loginItems(root, {"/Applications/Clock.app", "/Applications/Notes.app", "/Applications/Clock.app"});
    QxLaunchOper oper;
    QxLaunchItemRef clock = oper.baseLoginItems().value(0);
    ASSERT_TRUE(clock);
    clock->setIsLaunch(false);
    ASSERT_TRUE(oper.updateUserLoginItem(*clock));
    EXPECT_EQ(launchPaths(oper.baseLoginItems()), QStringList{"/Applications/Notes.app"});
    clock->setIsLaunch(true);
    ASSERT_TRUE(oper.updateUserLoginItem(*clock));
    // Switching on adds a single entry at the end, so the order changes from Clock, Notes, Clock
    // to Notes, Clock. Unlike the property list edits, this switch doesn't restore the earlier
    // state exactly.
    EXPECT_EQ(launchPaths(oper.baseLoginItems()), (QStringList{"/Applications/Notes.app", "/Applications/Clock.app"}));
}

// --- the store ------------------------------------------------------------------

QVariantMap row(const QString& launchPath, const QString& date, std::int32_t type = 4, const QVariant& parem = true,
                const QString& preferencePath = {}) {
    QVariantMap r{{"LaunchPath", launchPath}, {"LaunchType", qint64(type)}, {"OperaDate", date}};
    if (parem.isValid()) r.insert("LaunchParem", parem);
    if (!preferencePath.isEmpty()) r.insert("PreferencePath", preferencePath);
    return r;
}

// Reads the file from disk instead of asking the store, so a test can tell what was saved from
// what is only held in memory.
QVariant storeFile(vb::test::FixtureRoot& root) {
    return vb::readPlistFile(root.host(QxLaunchItemStore::storeFilePath())).value;
}

TEST(QxLaunchStore, ASecondSwitchOffKeepsTheFirstRowAndASwitchOnTakesItOut) {
    vb::test::FixtureRoot root;
    // The test keeps its own pointer to the clock, which lets it move the date while the clock is
    // in use.
    auto clock = std::make_shared<DatedClock>(QDate(2026, 5, 31));
    vb::ScopedClock useClock(clock);
    agent(root, "/Library/LaunchAgents/com.maker.a.plist", true, "/Library/Maker/a", "com.maker.a");
    QxLaunchOper oper;
    QxLaunchItemRef item = oper.launchPathWithPList("/Library/LaunchAgents/com.maker.a.plist");
    item->setLaunchType(QxLaunchTypeRoot);

    QxLaunchItemStore store;
    item->setIsLaunch(false);
    const auto first = store.updateLaunchItem(*item);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (QVariantMap{{"LaunchPath", "/Library/Maker/a"},
                                   {"BundleID", "com.maker.a"},
                                   {"LaunchType", qint64(4)},
                                   {"OperaDate", "2026-05-31"},
                                   {"PreferencePath", "/Library/LaunchAgents/com.maker.a.plist"},
                                   {"LaunchParem", true}}));
    // Both the date and the list change before the second switch off: KeepAlive turns from true
    // into a dictionary and the label is gone. The row must still say 2026-05-31 and true, or the
    // value first removed from the file would be lost for the switch on.
    clock->date = QDate(2026, 6, 2).startOfDay();
    root.plist("/Library/LaunchAgents/com.maker.a.plist",
               QVariantMap{{"KeepAlive", QVariantMap{{"Crashed", true}}}, {"Program", "/Library/Maker/a"}});
    EXPECT_EQ(store.updateLaunchItem(*item), first);
    ASSERT_TRUE(store.saveResult());
    // Exactly one row is saved, so the second switch off has not added another.
    EXPECT_EQ(storeFile(root), QVariantList{*first});

    // A new store reads the row back as a switched-off item.
    QxLaunchItemStore reread;
    const QList<QxLaunchItemRef> stored = reread.storeItems();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored[0]->isLaunch());
    EXPECT_EQ(stored[0]->operaDate(), "2026-05-31");
    EXPECT_EQ(stored[0]->preferencePath(), "/Library/LaunchAgents/com.maker.a.plist");
    EXPECT_EQ(stored[0]->bundleID(), "com.maker.a");

    item->setIsLaunch(true);
    // Switching on hands back the row it takes out, still with the original LaunchParem to
    // restore. The second call finds no row and answers nothing.
    EXPECT_EQ(reread.updateLaunchItem(*item), first);
    EXPECT_EQ(reread.updateLaunchItem(*item), std::nullopt);
    ASSERT_TRUE(reread.saveResult());
    EXPECT_EQ(storeFile(root), QVariantList{});  // an empty store is an empty array, not a missing file
}

TEST(QxLaunchStore, VanishedPathsStayForTheProcessButLeaveTheFile) {
    vb::test::FixtureRoot root;
    root.file("/Library/Maker/kept", 4);
    // Of the four entries only the first two are usable: a string is not a row, and the last
    // dictionary has no LaunchPath. Both are skipped without losing the valid rows beside them.
    root.plist(QxLaunchItemStore::storeFilePath(),
               QVariantList{row("/Library/Maker/gone", "2026-01-02"), row("/Library/Maker/kept", "2026-01-03"),
                            QVariant("not a row"), QVariantMap{{"LaunchType", 4}}});
    QxLaunchItemStore store;
    const QList<QxLaunchItemRef> items = store.storeItems();
    ASSERT_EQ(launchPaths(items), (QStringList{"/Library/Maker/gone", "/Library/Maker/kept"}));
    // The file of this row was never created, so the item is reported as removed but still listed.
    EXPECT_TRUE(items[0]->isRemove());
    EXPECT_FALSE(items[1]->isRemove());
    EXPECT_TRUE(items[1]->bundleID().isNull());

    // Switching on an item without a row answers nothing; the file is only pruned.
    QxLaunchItem other;
    other.setLaunchPath("/Library/Maker/other");
    EXPECT_EQ(store.updateLaunchItem(other), std::nullopt);
    ASSERT_TRUE(store.saveResult());
    EXPECT_EQ(storeFile(root), QVariantList{row("/Library/Maker/kept", "2026-01-03")});
    // Saving prunes the file alone. The store in memory still has both rows, including the
    // vanished one.
    EXPECT_EQ(store.storeItems().size(), 2);

    // A property list is a row of its own, even when another row (of no
    // list) starts the same program.
    QxLaunchItem twin;
    twin.setLaunchPath("/Library/Maker/kept");
    twin.setPreferencePath("/Library/LaunchAgents/com.maker.twin.plist");
    twin.setLaunchType(QxLaunchTypeRoot);
    twin.setIsLaunch(false);
    const auto made = store.updateLaunchItem(twin);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->value("PreferencePath"), "/Library/LaunchAgents/com.maker.twin.plist");
    // The three rows are the vanished one, the kept one and the twin. The twin shares its launch
    // path with the kept row, so matching by program alone would have returned that row instead of
    // making a new one.
    EXPECT_EQ(store.itemStoreArray().size(), 3);
    // A repeated switch off now finds the twin's own row by its property list and returns it
    // unchanged.
    EXPECT_EQ(store.updateLaunchItem(twin), made);
}

TEST(QxLaunchStore, TheStoreFolderReplacesAFileOfItsName) {
    vb::test::FixtureRoot root;
    // A plain file takes the place where the store needs a folder; with it in the way, nothing
    // could be saved below that path.
    root.file("/Users/tester/Library/Application Support/Velbrin/LaunchStore", QByteArray("stray"));
    QxLaunchItemStore store;
    // Checked right after construction, before any other call, so it is the constructor that puts
    // the folder in place.
    EXPECT_TRUE(QFileInfo(root.host("/Users/tester/Library/Application Support/Velbrin/LaunchStore")).isDir());
    EXPECT_TRUE(store.storeItems().isEmpty());
    EXPECT_TRUE(store.saveResult());
}

}  // namespace
