// The stores that read a property list any program of the user can write and
// write it back: each refuses a small crafted file whose shared values would
// unfold into a huge one, before writing it out, and leaves the file as it was.

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

#include "QxMonitor/QxMonitor/FileMon/QxFileMonItem.h"
#include "QxMonitor/QxMonitor/FileMon/QxFileMonLogsOper.h"
#include "QxOptimizer/QxLaunch/QxLaunchItemStore.h"
#include "QxSecurity/Logs/QxScanLogsOper.h"
#include "QxSecurity/QxTorjan/QxQuarantineFileManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"
#include "QxToolBox/QxBoxStoreManager.h"
#include "outside/QxDaemon/QxAppAnalysisServer.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/rootpath.h"
#include "platform/launchservices/login_items.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/unfolding_plist.h"

namespace {

using vb::test::SharedPlist;

constexpr int kLevels = 14;             // 2^14 copies ...
constexpr int kRecords = 1 << kLevels;  // ... of a record ...
const QByteArray kLeaf(9000, 'x');      // ... holding this: about 150 MB written out
const QString kQuarantine = QStringLiteral("/Users/tester/Library/Application Support/Velbrin/trojan_Quarantine");
constexpr double kNow = 8.0e8;  // seconds since 2001: in 2026

QByteArray contents(const QString& host) {
    QFile f(host);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A dictionary of one key whose value is the doubling chain.
QByteArray chainUnder(const QList<QByteArray>& keys) {
    SharedPlist p;
    int value = p.doubling(p.string(kLeaf), kLevels);
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) value = p.dict({{p.string(*it), value}});
    return p.bytes(value);
}

// An array holding one record 2^14 times; `record` adds it to `p`.
QByteArray records(const std::function<int(SharedPlist&)>& record) {
    SharedPlist p;
    const int one = record(p);
    return p.bytes(p.array(QList<int>(kRecords, one)));
}

struct Store {
    const char* name;
    std::function<QString(vb::test::FixtureRoot&)> file;  // host path, after the root's preparation
    std::function<QByteArray()> crafted;
    std::function<void(vb::test::FixtureRoot&)> act;  // reads the file and writes it back
    bool keepsTheShape = true;  // false: the store drops it on reading, writing only its own values
};

TEST(StoresWriteBack, RefuseTheUnfoldingShapeAtOnceAndKeepTheirFile) {
    vb::test::ensureApp();
    const Store stores[] = {
        {"login items", [](auto&) { return vb::loginitems::loginItemsFile(); },
         [] {
             return chainUnder({"SessionItems", "CustomListItems"});
         },
         [](auto&) { EXPECT_FALSE(vb::loginitems::insertLast("/Applications/Tool.app")); }},
        {"toolbox store", [](auto& root) { return root.host("/Users/tester/Library/Preferences/toolbox.plist"); },
         [] { return chainUnder({"Tools"}); },
         [](auto& root) {
             QxBoxStoreManager(root.host("/Users/tester/Library/Preferences/toolbox.plist")).storeData("1", "Tool");
         }},
        {"scan log", [](auto& root) { return root.host("/Users/tester/scan.logs"); },
         [] {
             SharedPlist p;
             const int item = p.dict({{p.string("FilePath"), p.string(kLeaf)}, {p.string("OperType"), p.integer(0)}});
             const int node = p.dict({{p.string("ScanType"), p.integer(0)},
                                      {p.string("LogCreateTime"), p.date(kNow)},
                                      {p.string("ScanItems"), p.array(QList<int>(kRecords, item))}});
             return p.bytes(p.array({node}));
         },
         [](auto& root) {
             vb::UserDefaults defaults("com.velbrin.test.logs", root.host("/Users/tester/defaults.plist"));
             defaults.setInteger(365000, QxKey::LogsKeepDay);
             QxScanLogsOper logs(defaults, root.host("/Users/tester/scan.logs"));
             logs.scanEnd(QxScanLogsNode::kQuickScan);
         }},
        {"quarantine list",
         [](auto& root) {
             root.folder(kQuarantine);
             root.file("/Users/tester/Downloads/evil.bin", QByteArray("x"));
             return root.host(kQuarantine + "/info.list");
         },
         [] {
             return records([](SharedPlist& p) {
                 return p.dict({{p.string("filePath"), p.string((kQuarantine + "/old.bin").toLatin1())},
                                {p.string("trojanName"), p.string(kLeaf)}});
             });
         },
         [](auto& root) {
             QxQuarantineFileManager quarantine(kQuarantine, [] { return QStringLiteral("10:15:30 AM"); });
             QxTorjanResultItems hit;
             hit.setTorjanName("OSX/Test");
             hit.setPath("/Users/tester/Downloads/evil.bin");
             EXPECT_FALSE(quarantine.addQuarantineItem(hit));
             EXPECT_TRUE(QFile::exists(root.host("/Users/tester/Downloads/evil.bin"))) << "the file goes back";
         }},
        {"startup-item store",
         [](auto& root) {
             root.folder("/Applications/Tool.app");
             root.file(vb::root::macProductFolder() + "/LaunchStore/keyed", QByteArray());
             return root.host(QxLaunchItemStore::storeFilePath());
         },
         [] {
             return records([](SharedPlist& p) {
                 return p.dict({{p.string("LaunchPath"), p.string("/Applications/Tool.app")},
                                {p.string("Note"), p.string(kLeaf)}});
             });
         },
         [](auto&) {
             QxLaunchItemStore store;
             store.addRow({{kQxLaunchPathKey, "/Applications/Tool.app"}});
             EXPECT_FALSE(store.saveResult());
         }},
        {"file-monitor log", [](auto& root) { return root.host("/Users/tester/filemon.logs"); },
         [] {
             return records([](SharedPlist& p) {
                 return p.dict({{p.string("FilePath"), p.string(kLeaf)}, {p.string("LogCreateTime"), p.date(kNow)}});
             });
         },
         [](auto& root) {
             QxFileMonLogsOper logs(root.host("/Users/tester/filemon.logs"));
             QxFileMonItem item;
             item.dstPath = "/Users/tester/Downloads/new.zip";
             logs.addFileLogsMonItem(item, "OSX/Test");
         }},
        {"last-use store", [](auto&) { return QxAppAnalysisServer::storePath(); },
         [] { return chainUnder({"com.maker.mail"}); },
         [](auto&) {
             auto server = std::make_shared<QxAppAnalysisServer>(QStringList{});
             server->setRunningSource([] { return QStringList{"com.maker.notes"}; });
             server->sample();
             server->stop();
         },
         false},
        {"software settings", [](auto& root) { return root.host("/Users/tester/Library/Preferences/software.plist"); },
         [] { return chainUnder({"Settings"}); },
         [](auto& root) {
             QxConfigManager settings(root.host("/Users/tester/Library/Preferences/software.plist"));
             settings.setConfig("1", "Seen");
             EXPECT_FALSE(settings.savaConfigInfo());
         }},
    };
    for (const Store& store : stores) {
        SCOPED_TRACE(store.name);
        vb::test::FixtureRoot root;
        const QString host = store.file(root);
        const QByteArray crafted = store.crafted();
        ASSERT_LT(crafted.size(), 64 * 1024);
        root.file(vb::root::macPath(host), crafted);
        store.act(root);
        if (store.keepsTheShape) {
            EXPECT_EQ(contents(host), crafted) << "the file as it was";
        } else {
            EXPECT_LT(contents(host).size(), 4096) << "only the store's own values";
        }
    }
}

}  // namespace
