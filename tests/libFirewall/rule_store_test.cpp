// The rule store: a new file, rows of rules with and without conditions, the
// rule for all applications, rows of applications that are away, files of the
// earlier comma-key layout, the whole save's rollback and damaged files.
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "tests/libFirewall/rule_store_fixture.h"

namespace {

using namespace rulestore;

// Most tests follow one path. They write rules through a QxFirewallDao on a file in a temporary
// folder, let the store go out of scope, then open a second one, so whatever it offers must have
// come from the file. In between, rowsIn reads the same file past the store, which separates what
// was stored from what was loaded. The flag true on an add or update puts the row in the file
// during the call, while false is used where saveData is to do the writing. SQL run from outside
// supplies old layouts, odd rows and triggers that make writes fail.
class RuleStore : public StoreTest {};

TEST_F(RuleStore, ANewFileHoldsTheEmptyTable) {
    // The store folder replaces a plain file of its name.
    root_.file(QStringLiteral("~/Library/Application Support/Velbrin/FireWall"), 4);
    QxFirewallDao store;
    const QString file = vb::root::productFolder() + QStringLiteral("/FireWall/fwData.sql");
    EXPECT_EQ(QxFirewallDao::fireWallDataPath(), file);
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_TRUE(store.getAllFilterItem().isEmpty());
    // An empty list alone proves little, since rowsIn also returns one when its select cannot be
    // prepared. The flag tells the two apart, and because the select names child, it also shows
    // that the new table has that column.
    bool readable = false;
    EXPECT_TRUE(rowsIn(file, &readable).isEmpty());
    EXPECT_TRUE(readable);
    EXPECT_TRUE(store.saveData());
}

TEST_F(RuleStore, RowsOnlyForRulesWithConditionsAndPathsInTheirOwnColumns) {
    {
        // The block ends this store's life before the file is opened again, so the second store
        // below cannot lean on anything held in memory.
        QxFirewallDao store(dbPath());
        store.addFilterRule(rule(kAppA, kChild, {1, 2}), true);
        store.addFilterRule(rule(kAppB, {}, {}), true);  // no conditions: no row
        const QList<Row> rows = rowsIn(dbPath());
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].app, kAppA);
        EXPECT_EQ(rows[0].child, kChild);
        EXPECT_EQ(indexesOf(rows[0].conditions), (QList<int32_t>{1, 2}));
        // A whole save must neither double the row that is already there nor write one for the
        // rule of kAppB, which has no conditions.
        EXPECT_TRUE(store.saveData());
        EXPECT_EQ(rowsIn(dbPath()).size(), 1);
        // A present key is ignored, also in the file.
        store.addFilterRule(rule(kAppA, kChild, {7}), true);
        EXPECT_EQ(indexesOf(rowsIn(dbPath())[0].conditions), (QList<int32_t>{1, 2}));
    }
    // The stored paths are enciphered, not readable in the file.
    QFile file(dbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("/usr/bin/b"));

    QxFirewallDao again(dbPath());
    const auto rules = again.getAllFilterItem();
    // The dictionary joins both paths with a comma although the file holds them in two columns.
    // The missing kAppB key also shows that a rule without conditions does not outlive its store.
    ASSERT_EQ(rules.keys(), QStringList{kAppA + QStringLiteral(",") + kChild});
    const QxFilterItemRef loaded = rules.first();
    EXPECT_EQ(loaded->realPath(), kAppA);
    EXPECT_EQ(loaded->childPath(), kChild);
    EXPECT_EQ(loaded->displayName(), QStringLiteral("A (b)"));
    EXPECT_EQ(indexesOf(loaded->filterCondition()), (QList<int32_t>{1, 2}));

    // Removing the last condition of a stored rule leaves no row.
    loaded->setFilterCondition({});
    again.updateFilterRule(loaded, true);
    EXPECT_TRUE(rowsIn(dbPath()).isEmpty());
}

TEST_F(RuleStore, TheRuleForAllApplicationsSurvivesLoadAndSave) {
    {
        QxFirewallDao store(dbPath());
        // This rule has no path at all. The spec alone marks it, and it is found later under the
        // fixed key "All Applications".
        auto all = QxFilterItem::initWithInfo({}, QxFilterItem::kSpecAllApplications);
        all->addCondition(condition(3));
        store.addFilterRule(all, true);
        store.addFilterRule(rule(kAppA, {}, {4}), true);
        EXPECT_TRUE(store.saveData());
    }
    // The first pass loads what the adding store wrote, the second what a store that had itself
    // loaded the rule wrote. A spec or key lost between loading and saving would only show in the
    // second.
    for (int pass = 0; pass < 2; ++pass) {
        QxFirewallDao store(dbPath());
        ASSERT_EQ(store.getAllFilterItem().size(), 2);
        const QxFilterItemRef all = store.getAllFilterItem().value(QStringLiteral("All Applications"));
        ASSERT_TRUE(all);
        EXPECT_EQ(all->spec(), QxFilterItem::kSpecAllApplications);
        EXPECT_TRUE(all->realPath().isEmpty());
        EXPECT_EQ(indexesOf(all->filterCondition()), (QList<int32_t>{3}));
        EXPECT_EQ(store.getAllFilterItem().value(kAppA)->spec(), QxFilterItem::kSpecApplication);
        EXPECT_TRUE(store.saveData());
    }
    // Removing it deletes its row only.
    QxFirewallDao store(dbPath());
    ASSERT_TRUE(store.removeFilterRule(store.getAllFilterItem().value(QStringLiteral("All Applications")), true));
    const QList<Row> rows = rowsIn(dbPath());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].app, kAppA);
}

TEST_F(RuleStore, RowsOfApplicationsThatAreAwayAreKept) {
    {
        QxFirewallDao store(dbPath());
        // Adding accepts a program that is not on disk and writes its row. Its absence counts at
        // loading, where only kAppA gets a key.
        store.addFilterRule(rule(kGone, {}, {9}), true);
        store.addFilterRule(rule(kAppA, {}, {1}), true);
    }
    {
        QxFirewallDao store(dbPath());
        EXPECT_EQ(store.getAllFilterItem().keys(), QStringList{kAppA});
        // The 9 comes from the condition in the row of kGone, so conditions of rows that yield no
        // rule are still read for their numbers.
        EXPECT_EQ(store.highestUnloadedIndex(), 9);
        EXPECT_TRUE(store.saveData());
        EXPECT_EQ(rowsIn(dbPath()).size(), 2);
    }
    // Back again (the volume mounted): loaded with its conditions.
    root_.appBundle(QStringLiteral("/Volumes/Away/Gone.app"));
    {
        QxFirewallDao store(dbPath());
        ASSERT_TRUE(store.getAllFilterItem().contains(kGone));
        EXPECT_EQ(indexesOf(store.getAllFilterItem().value(kGone)->filterCondition()), (QList<int32_t>{9}));
        EXPECT_EQ(store.unloadedRowCount(), 0);
    }
    // A rule written for the key while its application is away replaces the kept row.
    QDir(root_.host(QStringLiteral("/Volumes/Away"))).removeRecursively();
    // The row of kGone still holds condition 9 and is unloaded again, because its bundle was just
    // removed and the block above saved nothing.
    QxFirewallDao store(dbPath());
    store.updateFilterRule(rule(kGone, {}, {10}), false);
    EXPECT_TRUE(store.saveData());
    // Conditions are gathered from every row of kGone. If the save wrote the kept row beside the
    // new one, the list would hold 9 as well as 10.
    QList<int32_t> stored;
    for (const Row& row : rowsIn(dbPath()))
        if (row.app == kGone) stored += indexesOf(row.conditions);
    EXPECT_EQ(stored, QList<int32_t>{10});
}

TEST_F(RuleStore, FilesOfTheCommaKeyLayoutAreReadAndRewritten) {
    // The table has to exist before insertOldRow runs, since that helper opens the file without
    // creating it and fills exactly these three columns.
    runSql(dbPath(), "create table firewall (path varchar[200],condition blob,spec int)");
    insertOldRow(dbPath(), kAppA + QStringLiteral(",") + kChild, {condition(1), condition(2)}, 0);
    insertOldRow(dbPath(), kAppB, {condition(3)}, 0);
    insertOldRow(dbPath(), kGone + QStringLiteral(",") + kChild, {condition(5)}, 0);
    insertOldRow(dbPath(), QStringLiteral("All Applications"), {condition(6)}, 1);

    // Nothing in the loop calls saveData, so the second pass finds the new layout only if the
    // first store rewrote the file by itself.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "the earlier layout" : "after rewriting");
        QxFirewallDao store(dbPath());
        const auto rules = store.getAllFilterItem();
        EXPECT_EQ(rules.size(), 3);
        const QxFilterItemRef child = rules.value(kAppA + QStringLiteral(",") + kChild);
        ASSERT_TRUE(child);
        EXPECT_EQ(child->realPath(), kAppA);
        EXPECT_EQ(child->childPath(), kChild);
        EXPECT_EQ(indexesOf(child->filterCondition()), (QList<int32_t>{1, 2}));
        ASSERT_TRUE(rules.value(kAppB));
        EXPECT_TRUE(rules.value(kAppB)->childPath().isEmpty());
        ASSERT_TRUE(rules.value(QStringLiteral("All Applications")));
        // Of the four rows only that of kGone stays unloaded, and its condition is 5. The higher 6
        // belongs to the loaded rule for all applications and does not count.
        EXPECT_EQ(store.highestUnloadedIndex(), 5);
    }
    // Every row now has its paths in two columns, the away application's too.
    const QList<Row> rows = rowsIn(dbPath());
    ASSERT_EQ(rows.size(), 4);
    // A rule without a child has an empty child column, not a NULL one. isNull tells these apart,
    // so the rows of kAppB and "All Applications" pass with empty text.
    for (const Row& row : rows) EXPECT_FALSE(row.child.isNull()) << row.app.toStdString();
    EXPECT_TRUE(
        std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.app == kGone && r.child == kChild; }));
}

TEST_F(RuleStore, AFailedWholeSaveKeepsTheOldRows) {
    QxFirewallDao store(dbPath());
    auto a = rule(kAppA, {}, {1});
    store.addFilterRule(a, true);
    // The file refuses a second row from now on.
    runSql(dbPath(),
           "create trigger one_row before insert on firewall when (select count(*) from firewall) >= 1 "
           "begin select raise(abort, 'full'); end");
    // Both changes come after the trigger is in place: a second condition for kAppA and a second
    // rule that would need a row of its own.
    a->addCondition(condition(2));
    store.addFilterRule(rule(kAppB, {}, {3}), false);
    vb::LogCapture log;
    // The save has two rows to write, and the trigger refuses an insert while the table already
    // holds one. The rollback must bring back the old row with condition 1 alone, not the new pair
    // 1 and 2.
    EXPECT_FALSE(store.saveData());
    const QList<Row> rows = rowsIn(dbPath());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(indexesOf(rows[0].conditions), QList<int32_t>{1});
    // The dictionary keeps the change.
    EXPECT_EQ(store.getAllFilterItem().size(), 2);
}

TEST_F(RuleStore, DamagedFilesAreUsedInMemoryAndNeverWritten) {
    // The second case is 16 bytes of signature and 84 of filler, 100 together, which is the length
    // of SQLite's file header. The explicit 16 keeps the closing zero byte, at which a QByteArray
    // made from a plain C string would stop.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"not a database", QByteArray("not a database at all, just some text that is long enough").repeated(100)},
        {"a database header cut short", QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\x01')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dbPath());
        {
            QFile file(dbPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        vb::LogCapture log;
        QxFirewallDao store(dbPath());
        EXPECT_TRUE(store.getAllFilterItem().isEmpty());
        // The add asks for a write to the file, yet it may only reach the dictionary. The byte
        // comparison at the end would show any trace of it.
        store.addFilterRule(rule(kAppA, {}, {1}), true);
        EXPECT_EQ(store.getAllFilterItem().size(), 1);
        EXPECT_FALSE(store.saveData());
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.bytes);
    }
}

TEST_F(RuleStore, UnreadableRowsAreSkippedButKept) {
    {
        QxFirewallDao store(dbPath());
        store.addFilterRule(rule(kAppA, {}, {1}), true);
    }
    runSql(dbPath(),
           "insert into firewall values('bm90IGVuY2lwaGVyZWQ=', x'00', 0, ''); "
           "insert into firewall values(NULL, NULL, NULL, NULL);");
    vb::LogCapture log;
    QxFirewallDao store(dbPath());
    EXPECT_EQ(store.getAllFilterItem().keys(), QStringList{kAppA});
    EXPECT_TRUE(store.saveData());
    // The three rows are the one of kAppA and the two inserted by hand, so a save carries along
    // even rows that give no rule.
    EXPECT_EQ(rowsIn(dbPath()).size(), 3);
}

}  // namespace

// A program of the host itself (outside the system root, named by its host
// path as the process facts give it) keeps its rule across a restart, and a
// refused write is answered as such.
TEST_F(RuleStore, ProgramsWhosePathsDifferInOneByteThatIsNotUtf8KeepRulesOfTheirOwn) {
    // Two host programs whose names differ in one byte that is not UTF-8.
    QTemporaryDir programs;
    // A lone 0xe9 or 0xe8 is not valid UTF-8, and a plain decoding would turn both into the same
    // replacement character. The two programs would then share one key, so the decoded names must
    // differ before the rest means anything.
    QStringList paths;
    for (const char* last : {"\xe9", "\xe8"}) {
        const QByteArray bytes = QFile::encodeName(programs.path()) + "/sync" + last;
        // The files must really exist, since a row whose program is not found would stay unloaded.
        const int fd = ::open(bytes.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0755);
        ASSERT_GE(fd, 0);
        ::close(fd);
        paths.append(vb::decodeHostName(bytes));
    }
    ASSERT_NE(paths[0], paths[1]);
    {
        QxFirewallDao store(dbPath());
        for (int i = 0; i < 2; ++i) {
            auto r = rule(paths[i], {}, {10 + i});
            // The path now travels two ways, enciphered in the path column and archived inside the
            // condition, and both must keep the odd byte.
            r->filterCondition().first()->setSelfPath(paths[i]);
            EXPECT_TRUE(store.addFilterRule(r, true));
        }
    }
    QxFirewallDao store(dbPath());
    EXPECT_EQ(store.unloadedRowCount(), 0) << "both programs are found on disk";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto loaded = store.getAllFilterItem().value(paths[i]);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(indexesOf(loaded->filterCondition()), QList<int32_t>{10 + i});
        EXPECT_EQ(vb::encodeHostName(loaded->filterCondition().first()->selfPath()), vb::encodeHostName(paths[i]))
            << "the condition's own path keeps its bytes";
    }
}

TEST_F(RuleStore, RulesForHostProgramsSurviveARestart) {
    // The running test program is a host file that is sure to exist. The next check makes certain
    // that it lies outside the fixture's root.
    const QString host = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    ASSERT_FALSE(host.startsWith(root_.host(QStringLiteral("/"))));
    {
        QxFirewallDao store(dbPath());
        EXPECT_TRUE(store.addFilterRule(rule(host, {}, {5}), true));
    }
    QxFirewallDao store(dbPath());
    ASSERT_TRUE(store.getAllFilterItem().contains(host));
    EXPECT_EQ(indexesOf(store.getAllFilterItem().value(host)->filterCondition()), QList<int32_t>{5});
    EXPECT_EQ(store.unloadedRowCount(), 0);

    // Inserts and updates are both refused, so the two calls below must fail whichever statement
    // the store uses.
    runSql(dbPath(), "create trigger no_insert before insert on firewall begin select raise(abort, 'full'); end");
    runSql(dbPath(), "create trigger no_update before update on firewall begin select raise(abort, 'full'); end");
    vb::LogCapture log;
    EXPECT_FALSE(store.addFilterRule(rule(kAppB, {}, {6}), true));
    EXPECT_FALSE(store.updateFilterRule(rule(host, {}, {7}), true));
}
