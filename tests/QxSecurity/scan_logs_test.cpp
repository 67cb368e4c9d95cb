// The scan log: its file, pruning by age, the last-scan dates it raises at
// load, recording into the current scan, and the "Logs" folder.

#include "QxSecurity/Logs/QxScanLogsOper.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include "QxSecurity/Logs/QxLogsOperCommon.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"

namespace {

// Runs the scan log store against a real property list under a fixture root and checks both the
// store's memory and the file. Opening a store loads the file; scanEnd then adds a node that
// becomes the current scan, and hits and actions go into that node. Each change is saved at once
// and the delegate told whether the save worked. The tests read the file directly or open a second
// store on it, so a value that lives in memory alone does not pass.
const QString kLogMac = QStringLiteral("~/Library/Application Support/Velbrin/Logs/qxScan.logs");

// An empty recordName makes a family check's hit, with its own name and no record; otherwise the
// name comes from a record. The size is set after the path because setPath reads the size from
// disk and would replace it.
QxTorjanResultItemsRef hit(const QString& path, const QString& recordName, uint64_t size) {
    auto h = std::make_shared<QxTorjanResultItems>();
    h->setPath(path);
    if (recordName.isEmpty()) {
        h->setTorjanName(QStringLiteral("OSX/Flashback"));
        h->setSpec(true);
    } else {
        auto record = std::make_shared<QxTorjanItem>();
        record->setName(recordName);
        h->setTorjanItem(record);
    }
    h->setFileSize(size);
    return h;
}

// A missing or unreadable file gives an empty list here, just as a saved empty log does, so an
// empty result alone does not prove that a file was written.
QVariantList fileNodes(const vb::test::FixtureRoot& root) {
    return vb::readPlistFile(root.host(kLogMac)).value.toList();
}

// Keeps one entry per notice, so the list shows both how many saves were tried and how each ended.
struct Recorder : QxScanLogsOperDelegate {
    QList<bool> calls;
    void refreshScanLogsData(bool written) override { calls.append(written); }
};

struct ScanLogs : ::testing::Test {
    vb::test::FixtureRoot root;
    vb::UserDefaults defaults{"com.velbrin.tarvon", ""};
    ScanLogs() {
        root.folder("~/Library/Application Support/Velbrin/Logs");
        defaults.setInteger(60, QxKey::LogsKeepDay);
    }
    std::unique_ptr<QxScanLogsOper> open() { return std::make_unique<QxScanLogsOper>(defaults, root.host(kLogMac)); }
    // A node without a valid creation time gets no LogCreateTime key at all, while ScanTime falls
    // back to the creation time when no scan time is given. storedNode(1, {}, yesterday) is thus a
    // node with a recent scan but no known age.
    QVariantMap storedNode(int type, const QDateTime& created, const QDateTime& scanned = {}) {
        QVariantMap node{{"ScanType", qint64(type)}, {"ScanItems", QVariantList{}}};
        if (created.isValid()) node.insert("LogCreateTime", created);
        node.insert("ScanTime", scanned.isValid() ? scanned : created);
        return node;
    }
};

TEST_F(ScanLogs, FileHoldsEveryScanWithItsFilesAndActions) {
    auto store = open();
    Recorder recorder;
    store->setScanLogsOperDelegate(&recorder);
    store->scanEnd(QxScanLogsNode::kFullScan);
    QVariantList nodes = fileNodes(root);
    ASSERT_EQ(nodes.size(), 1);
    // A scan that found nothing is still saved, with an empty item list.
    EXPECT_EQ(nodes[0].toMap().value("ScanItems").toList().size(), 0);

    const auto a = hit("/Users/tester/a.dmg", "Mac.Trojan.A", 10);
    const auto b = hit("/Users/tester/b", "", 20);  // a family check's hit
    const auto c = hit("/Users/tester/c.app", "Mac.Trojan.C", 30);
    store->addScanLogsArray({a, b, c});
    store->addScanLogsItem(*a, QxScanLogsItem::kOperTrusted);
    ASSERT_EQ(fileNodes(root)[0].toMap().value("ScanItems").toList()[0].toMap().value("OperType"), 1);
    store->addScanLogsItem(*b, QxScanLogsItem::kOperRemoved);

    nodes = fileNodes(root);
    ASSERT_EQ(nodes.size(), 1);
    const QVariantMap node = nodes[0].toMap();
    EXPECT_EQ(node.keys(), (QStringList{"LogCreateTime", "ScanItems", "ScanTime", "ScanType"}));
    EXPECT_EQ(node.value("ScanType"), 1);
    EXPECT_EQ(node.value("ScanTime").metaType(), QMetaType::fromType<QDateTime>());
    const QVariantList items = node.value("ScanItems").toList();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].toMap(), (QVariantMap{{"FilePath", "/Users/tester/a.dmg"},
                                             {"FileSize", qint64(10)},
                                             {"OperType", qint64(1)},
                                             {"TrojanName", "Mac.Trojan.A"}}));
    EXPECT_EQ(items[1].toMap().value("TrojanName"), "OSX/Flashback");
    EXPECT_EQ(items[1].toMap().value("OperType"), 0);
    EXPECT_EQ(items[2].toMap().value("OperType"), 2);
    // One save per change: the new node, the list of hits as one, two actions.
    EXPECT_EQ(recorder.calls, QList<bool>(4, true));

    // Read back by a new store in the same form.
    auto reread = open();
    ASSERT_EQ(reread->scanLogsArray().size(), 1);
    // The second store saw nothing but the file, so an equal dictionary means that no key, type or
    // date was lost on the way out and back.
    EXPECT_EQ(reread->scanLogsArray()[0]->convertToDict(), node);
}

// Names with control characters, and names that are not valid UTF-8 (escaped
// text keeping their bytes), are kept exactly.
TEST_F(ScanLogs, NamesWithControlCharactersAreKept) {
    auto store = open();
    Recorder recorder;
    store->setScanLogsOperDelegate(&recorder);
    store->scanEnd(QxScanLogsNode::kQuickScan);
    // The path holds U+0001, then the three bytes of a UTF-8 byte order mark, then 0xff, which
    // never occurs in UTF-8. Dropping the mark or replacing the bad byte would lead to a different
    // file. XML 1.0 cannot express U+0001 or U+001F, so such text cannot go into an XML property
    // list as it is.
    const auto odd = hit(QStringLiteral("/Users/tester/invoice\x01") + vb::decodeHostName("\xef\xbb\xbf\xff.pdf"),
                         QStringLiteral("Mac\x7f\x1f"), 1);
    store->addScanLogsArray({odd});
    store->addScanLogsItem(*odd, QxScanLogsItem::kOperRemoved);
    EXPECT_EQ(recorder.calls, QList<bool>(3, true));
    auto reread = open();
    ASSERT_EQ(reread->scanLogsArray().size(), 1);
    const QVariantList items = reread->scanLogsArray()[0]->convertToDict().value("ScanItems").toList();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].toMap().value("FilePath").toString(), odd->path());
    EXPECT_EQ(items[0].toMap().value("TrojanName").toString(), QStringLiteral("Mac\x7f\x1f"));
    EXPECT_EQ(items[0].toMap().value("OperType").toInt(), QxScanLogsItem::kOperRemoved);
}

TEST_F(ScanLogs, RecordingWithoutACurrentScanRecordsNothing) {
    auto store = open();
    // No scan has ended yet, so there is no current node; the action is dropped and no node is
    // made for it.
    store->addScanLogsItem(*hit("/Users/tester/x", "X", 1), QxScanLogsItem::kOperTrusted);
    EXPECT_TRUE(store->scanLogsArray().isEmpty());

    store->scanEnd(QxScanLogsNode::kQuickScan);
    const auto x = hit("/Users/tester/x", "X", 1);
    store->addScanLogsArray({x});
    store->removeAllLogs();
    EXPECT_EQ(fileNodes(root), QVariantList{});
    // Clearing also lets go of the current scan. If the store still held the old node, this action
    // would bring the cleared scan back into memory or the file.
    store->addScanLogsItem(*x, QxScanLogsItem::kOperTrusted);
    EXPECT_TRUE(store->scanLogsArray().isEmpty());
    EXPECT_EQ(fileNodes(root), QVariantList{});
}

TEST_F(ScanLogs, PrunesByCreationTimeAndKeepsTheCurrentScan) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    root.plist(kLogMac, QVariantList{storedNode(0, now.addDays(-61)), storedNode(0, now.addDays(-59)),
                                     storedNode(1, {}, now.addDays(-1))});
    struct Case {
        int keepDays;
        int kept;  // of the three stored nodes and the new current one
    } cases[] = {{60, 2}, {0, 1}};
    // With 60 days, the 61-day-old node goes, the 59-day-old one stays, and the node without a
    // creation time goes although its scan was yesterday; with the new scan that makes 2. With 0
    // days, all three stored nodes go and the current scan alone remains.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keepDays);
        defaults.setInteger(c.keepDays, QxKey::LogsKeepDay);
        auto store = open();
        // This adds the current scan and writes the file, which is what the checks below read. The
        // new node goes to the end of the list.
        store->scanEnd(QxScanLogsNode::kPathScan);
        const QVariantList nodes = fileNodes(root);
        ASSERT_EQ(nodes.size(), c.kept);
        EXPECT_EQ(nodes.last().toMap().value("ScanType"), 2);
        if (c.kept == 2) {
            // The stored date may lose its fraction of a second, so the two are compared with a
            // tolerance and not for equality.
            EXPECT_LT(qAbs(nodes[0].toMap().value("LogCreateTime").toDateTime().secsTo(now.addDays(-59))), 2);
        }
        // The store has rewritten the file without the pruned nodes, so the next case needs the
        // three nodes put back.
        root.plist(kLogMac, QVariantList{storedNode(0, now.addDays(-61)), storedNode(0, now.addDays(-59)),
                                         storedNode(1, {}, now.addDays(-1))});
    }
}

TEST_F(ScanLogs, LoadRaisesTheLastScanDatesAFullScanCountingAsQuick) {
    const QDateTime full = QDateTime::fromSecsSinceEpoch(2'000'000'000, Qt::UTC);
    // The quick scan is three days older than the full one, so the quick date must come from the
    // full scan. The path scan is the newest of all, five days later, and must move neither date.
    const QDateTime quick = full.addDays(-3);
    const QDateTime dragged = full.addDays(5);
    defaults.setDouble(double(full.addDays(-10).toSecsSinceEpoch()), QxKey::LastScanTroajnTime);
    defaults.setDouble(double(full.addDays(-20).toSecsSinceEpoch()), QxKey::LastQuickScanTime);
    root.plist(kLogMac,
               QVariantList{storedNode(1, full, full), storedNode(0, quick, quick), storedNode(2, dragged, dragged)});
    // The store is destroyed at once: loading by itself has to raise the dates, with no scan or
    // save.
    open();
    EXPECT_EQ(defaults.doubleForKey(QxKey::LastScanTroajnTime), double(full.toSecsSinceEpoch()));
    EXPECT_EQ(defaults.doubleForKey(QxKey::LastQuickScanTime), double(full.toSecsSinceEpoch()));

    // An empty log leaves both keys as they are.
    vb::UserDefaults fresh("com.velbrin.tarvon", "");
    fresh.setDouble(5, QxKey::LastQuickScanTime);
    root.plist(kLogMac, QVariantList{});
    QxScanLogsOper empty(fresh, root.host(kLogMac));
    // The key must stay absent, not be written as 0.
    EXPECT_FALSE(fresh.contains("LastScanTroajnTime"));
    EXPECT_EQ(fresh.doubleForKey(QxKey::LastQuickScanTime), 5);
}

TEST_F(ScanLogs, DamagedFileStartsEmptyAndFailedWriteIsReported) {
    root.file(kLogMac, QByteArray("<plist><array><dict><key>ScanType"));
    auto store = open();
    EXPECT_TRUE(store->scanLogsArray().isEmpty());

    // A folder in the file's place: the write fails, the delegate hears so and
    // the change stays in memory.
    QFile::remove(root.host(kLogMac));
    // Making a folder inside puts a folder that is not empty at the log's own path, and a file can
    // neither be opened for writing there nor renamed over it.
    root.folder(kLogMac + "/in-the-way");
    Recorder recorder;
    store->setScanLogsOperDelegate(&recorder);
    store->scanEnd(QxScanLogsNode::kQuickScan);
    // The delegate is told of a failed save too, with false, so a call by itself does not mean
    // that the log is on disk.
    EXPECT_EQ(recorder.calls, QList<bool>{false});
    EXPECT_EQ(store->scanLogsArray().size(), 1);
}

TEST_F(ScanLogs, LogsFolderReplacesAFileOfThatName) {
    const QString logs = root.host("~/Library/Application Support/Velbrin/Logs");
    QDir(logs).removeRecursively();
    root.file("~/Library/Application Support/Velbrin/Logs", 3);
    QxLogsOperCommon::creatLogsFilePath();
    EXPECT_TRUE(QFileInfo(logs).isDir());

    // A link to a folder is the logs folder; a link to a file goes, its file stays.
    const QString elsewhere = root.folder("/Users/tester/Elsewhere");
    const QString target = root.file("/Users/tester/target", 3);
    struct Case {
        const char* name;
        QString linkTo;
        bool linkStays;
    };
    for (const Case& c : {Case{"to a folder", elsewhere, true}, Case{"to a file", target, false}}) {
        SCOPED_TRACE(c.name);
        // Both removals are needed: the first deletes a real folder, left by the call above, and
        // the second deletes a link, left by the row before.
        QDir(logs).removeRecursively();
        QFile::remove(logs);
        ASSERT_TRUE(QFile::link(c.linkTo, logs));
        QxLogsOperCommon::creatLogsFilePath();
        // isDir() follows links and holds in both rows, so isSymLink() is what tells a kept link
        // from a new folder in its place.
        EXPECT_EQ(QFileInfo(logs).isSymLink(), c.linkStays);
        EXPECT_TRUE(QFileInfo(logs).isDir());
        EXPECT_TRUE(QFileInfo::exists(c.linkTo));
    }
    QFile::remove(logs);

    // A missing product folder is made, but not its missing parents.
    QDir(root.host("~/Library")).removeRecursively();
    QxLogsOperCommon::creatLogsFilePath();
    EXPECT_FALSE(QFileInfo::exists(logs));
}

}  // namespace
