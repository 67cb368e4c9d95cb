// The file-monitor log mirror and the logs facade: the archive from the
// monitor, updates handed to the main thread, delegates, and clearing.

#include "QxSecurity/Logs/QxSecurityLogsManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <memory>
#include <thread>

#include "outside/QxUtility/QxNetClient.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"

namespace {

using qxsecurity::QxFileMonLogsItem;
using qxsecurity::QxFileMonLogsOper;

// Tests the file-monitor reader against a fake monitor, then the facade that joins it to the scan
// log. The reader registers its receiver with the monitor, fetches an archived list, and later
// takes whole new lists through that receiver; each valid one replaces the old and is announced to
// the delegates. Updates made on the main thread apply at once, others wait until its queue runs.
// This helper builds such archives: entry i has path prefix + i and a time i seconds after a fixed
// start, and the first alone names a trojan.
QByteArray archiveOf(int count, const QString& prefix = "/Users/tester/Downloads/f") {
    QVariantList entries;
    for (int i = 0; i < count; ++i) {
        auto item = std::make_shared<QxFileMonLogsItem>();
        item->filePath = prefix + QString::number(i);
        item->processName = "Browser";
        item->processPath = "/Applications/Browser.app";
        item->trojanName = i == 0 ? "Mac.Trojan.A" : "";
        item->downLoadTime = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i, Qt::UTC);
        item->logTime = item->downLoadTime.addSecs(1);
        entries.append(vb::archivableValue(item));
    }
    return vb::archivedData(QVariant(entries));
}

// The monitor's server as the reader sees it.
struct FakeMonitor {
    QStringList calls;
    // Taken from the registration call, so a test can push updates to the reader the way the
    // monitor would.
    vb::DistantObjectRef receiver;
    QByteArray log;
    QxFileMonLogsOper::ServerCall call() {
        // The closure keeps a pointer to this fake, so the fake must outlive the reader; the tests
        // declare it first for that reason.
        return [this](const QString& selector, const QVariantList& args) {
            calls.append(selector);
            if (selector == "registerFileMonLogsDelegate:") receiver = vb::distantObjectFrom(args.value(0));
            // An empty log is answered with a null value and no error, which the reader must take
            // as an empty list.
            if (selector == "fileMonLogs")
                return vb::CallResult{log.isEmpty() ? QVariant() : QVariant(log), vb::CallError::None, {}};
            // Clears the fake's own log but sends nothing back; a test that wants the monitor's
            // answer has to pass it in itself.
            if (selector == "removeAllFileMonLogs") log.clear();
            return vb::CallResult{};
        };
    }
};

// onMain stays false once a single call has come from another thread, so a later good call cannot
// hide it.
struct Told : qxsecurity::QxFileMonLogsOperDelegate {
    int count = 0;
    bool onMain = true;
    void refreshFileMonLogsData() override {
        ++count;
        onMain = onMain && vb::dispatch::isMainThread();
    }
};

struct Page : QxSecurityLogsDelegate {
    QStringList calls;
    // -1 means not called yet, which keeps that apart from an empty list, reported as 0.
    qsizetype scanNodes = -1, entries = -1;
    void refreshScanLogs(const QList<QxScanLogsNodeRef>& nodes) override {
        calls.append("scan");
        scanNodes = nodes.size();
    }
    void refreshOnlineScanLogs(const QList<qxsecurity::QxFileMonLogsItemRef>& list) override {
        calls.append("online");
        entries = list.size();
    }
};

TEST(QxFileMonLogsOper, RegistersFetchesAndDecodesTheMonitorsArchive) {
    vb::test::ensureApp();
    FakeMonitor monitor;
    monitor.log = archiveOf(2);
    QxFileMonLogsOper reader(monitor.call());
    // Registration comes before the fetch, so a change made between the two still reaches the
    // reader as an update.
    EXPECT_EQ(monitor.calls, (QStringList{"registerFileMonLogsDelegate:", "fileMonLogs"}));
    ASSERT_EQ(monitor.receiver, reader.receiver());
    EXPECT_TRUE(reader.receiver()->conformsTo("QxFileMonLogsDelegate"));
    ASSERT_EQ(reader.logsFileCount(), 2);
    const auto first = reader.fileMonLogsArray()[0];
    EXPECT_EQ(first->filePath, "/Users/tester/Downloads/f0");
    EXPECT_EQ(first->processName, "Browser");
    EXPECT_EQ(first->processPath, "/Applications/Browser.app");
    EXPECT_EQ(first->trojanName, "Mac.Trojan.A");
    EXPECT_EQ(first->downLoadTime, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    EXPECT_EQ(first->logTime, QDateTime::fromSecsSinceEpoch(1'700'000'001, Qt::UTC));
    EXPECT_TRUE(reader.fileMonLogsArray()[1]->trojanName.isEmpty());

    // A late registration with the monitor registers the reader again.
    vb::NotificationCenter::defaultCenter().postNotificationName(kRegisterNetClientDidEnd);
    EXPECT_EQ(monitor.calls.last(), "registerFileMonLogsDelegate:");
    // Registering again does not fetch again: the list in hand stays until the monitor sends an
    // update.
    EXPECT_EQ(monitor.calls.count("fileMonLogs"), 1);
}

TEST(QxFileMonLogsOper, ValidUpdateReplacesTheListAndGarbageIsIgnored) {
    vb::test::ensureApp();
    FakeMonitor monitor;
    monitor.log = archiveOf(5);
    QxFileMonLogsOper reader(monitor.call());
    Told told;
    reader.setFileMonLogsDelegate(&told);
    EXPECT_EQ(told.count, 1);              // a list with entries is sent to the new delegate
    reader.setFileMonLogsDelegate(&told);  // held once, and nothing sent again
    EXPECT_EQ(told.count, 1);

    ASSERT_TRUE(monitor.receiver->call("refreshFileMonLogsData:", {archiveOf(3, "/n")}));
    // Three entries, not eight: an update is the whole list and is never appended to the five
    // already held.
    ASSERT_EQ(reader.logsFileCount(), 3);
    EXPECT_EQ(reader.fileMonLogsArray()[2]->filePath, "/n2");
    EXPECT_EQ(told.count, 2);

    // A well-formed archive whose one object has a class the reader does not expect.
    const QByteArray wrongClass = vb::archivedData(QVariant(QVariantList{QVariantMap{{"$class", "Other"}}}));
    // The inputs fail at different stages: no data, data that is no archive, an archive cut after
    // 40 bytes, the wrong class, and a readable property list that is not an archive. Each must
    // leave the list whole and the delegate untold, since taking any of them as an empty log would
    // wipe the entries.
    for (const QByteArray& garbage :
         {QByteArray(), QByteArray("not an archive"), archiveOf(3).left(40), wrongClass,
          vb::writePlist(QVariantList{"plain"}, vb::PlistFormat::Xml, vb::kOwnPlistBound)}) {
        reader.refreshFileMonLogsData(garbage);
        EXPECT_EQ(reader.logsFileCount(), 3);
    }
    EXPECT_EQ(told.count, 2);
}

TEST(QxFileMonLogsOper, UpdateFromAnotherThreadIsAppliedOnTheMainThread) {
    vb::test::ensureApp();
    FakeMonitor monitor;
    QxFileMonLogsOper reader(monitor.call());
    Told told;
    reader.setFileMonLogsDelegate(&told);
    EXPECT_EQ(told.count, 0);  // nothing to tell while the list is empty

    std::thread link([&] { reader.refreshFileMonLogsData(archiveOf(4)); });
    link.join();
    // The thread has finished, but the main thread has not run its queue since, so the update is
    // still waiting and neither the list nor the delegate has changed.
    EXPECT_EQ(reader.logsFileCount(), 0);
    EXPECT_EQ(told.count, 0);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return told.count == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(reader.logsFileCount(), 4);
    EXPECT_TRUE(told.onMain);
}

// An update on its way to the main thread while the logs page closes: the
// page (a QObject) is not called, as the facade's delegate or the reader's.
TEST(QxFileMonLogsOper, AnUpdateArrivingAfterThePageClosedDoesNotCallIt) {
    vb::test::ensureApp();
    vb::test::FixtureRoot root;
    vb::UserDefaults defaults("com.velbrin.tarvon", "");
    QxScanLogsOper scanLogs(defaults, root.host("~/Library/Application Support/Velbrin/Logs/qxScan.logs"));
    FakeMonitor monitor;
    QxFileMonLogsOper reader(monitor.call());
    QxSecurityLogsManager manager(scanLogs, reader);
    // Static because a local class cannot use the function's ordinary local variables, and because
    // the count must be readable after the page is gone.
    static int closedCalls = 0;
    struct ClosingPage : QObject, QxSecurityLogsDelegate, qxsecurity::QxFileMonLogsOperDelegate {
        void refreshScanLogs(const QList<QxScanLogsNodeRef>&) override { ++closedCalls; }
        void refreshOnlineScanLogs(const QList<qxsecurity::QxFileMonLogsItemRef>&) override { ++closedCalls; }
        void refreshFileMonLogsData() override { ++closedCalls; }
    };
    auto page = std::make_unique<ClosingPage>();
    manager.setSecurityLogsDelegate(page.get());
    reader.setFileMonLogsDelegate(page.get());
    Told staying;
    // Added beside the page, not in its place, so the same update is meant for both.
    reader.setFileMonLogsDelegate(&staying);
    // Setting the page as the facade's delegate already sent it the lists; those calls do not
    // count.
    closedCalls = 0;

    std::thread link([&] { reader.refreshFileMonLogsData(archiveOf(4)); });
    link.join();
    // The update is queued by now but not yet applied, so the page dies exactly between the two.
    page.reset();
    // The surviving delegate shows that the update was delivered. Without it, zero calls to the
    // page could just mean that nothing had arrived.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return staying.count == 1; }, std::chrono::seconds(10)))
        << "the update never reached the main thread";
    EXPECT_EQ(closedCalls, 0);
    // The scan side has to forget the page as well: this change goes through the facade, whose
    // delegate was the page.
    manager.scanEnd(QxScanLogsNode::kFullScan);
    EXPECT_EQ(closedCalls, 0);
}

TEST(QxFileMonLogsOper, ClearingEmptiesBothSidesAndTellsTheDelegates) {
    vb::test::ensureApp();
    FakeMonitor monitor;
    monitor.log = archiveOf(2);
    QxFileMonLogsOper reader(monitor.call());
    Told told;
    reader.setFileMonLogsDelegate(&told);
    told.count = 0;
    reader.removeAllLogs();
    EXPECT_EQ(monitor.calls.last(), "removeAllFileMonLogs");
    EXPECT_EQ(reader.logsFileCount(), 0);
    // The delegates hear of the clearing at once, without waiting for the monitor's answer.
    EXPECT_EQ(told.count, 1);
    // The monitor's answer: its saved empty log.
    reader.refreshFileMonLogsData(vb::archivedData(QVariant(QVariantList{})));
    EXPECT_EQ(reader.logsFileCount(), 0);
    EXPECT_EQ(told.count, 2);
}

TEST(QxSecurityLogsManager, SendsTheScanListThenTheFileMonitorListAndClearsEachAlone) {
    vb::test::ensureApp();
    vb::test::FixtureRoot root;
    vb::UserDefaults defaults("com.velbrin.tarvon", "");
    defaults.setInteger(60, QxKey::LogsKeepDay);
    QxScanLogsOper scanLogs(defaults, root.host("~/Library/Application Support/Velbrin/Logs/qxScan.logs"));
    FakeMonitor monitor;
    QxFileMonLogsOper fileMonLogs(monitor.call());
    QxSecurityLogsManager manager(scanLogs, fileMonLogs);

    Page page;
    manager.setSecurityLogsDelegate(&page);
    // The facade sends both lists to a new delegate even when they are empty, whereas the reader
    // tells its own new delegate nothing until it has entries.
    EXPECT_EQ(page.calls, (QStringList{"scan", "online"}));
    EXPECT_EQ(page.scanNodes, 0);
    EXPECT_EQ(page.entries, 0);

    page.calls.clear();
    manager.scanEnd(QxScanLogsNode::kFullScan);
    EXPECT_EQ(page.calls, QStringList{"scan"});
    EXPECT_EQ(page.scanNodes, 1);
    // Called on the main thread, so it is applied before returning and the next line needs no
    // wait.
    fileMonLogs.refreshFileMonLogsData(archiveOf(2));
    EXPECT_EQ(page.calls, (QStringList{"scan", "online"}));
    EXPECT_EQ(page.entries, 2);

    manager.removeAllFileMonLogs();
    EXPECT_EQ(page.entries, 0);
    EXPECT_EQ(scanLogs.scanLogsArray().size(), 1);
    // Refills the list cleared above, so that the last check can show that clearing the scan log
    // leaves these two entries alone.
    fileMonLogs.refreshFileMonLogsData(archiveOf(2));
    manager.removeAllScanLogs();
    EXPECT_EQ(page.scanNodes, 0);
    EXPECT_EQ(fileMonLogs.logsFileCount(), 2);
}

}  // namespace
