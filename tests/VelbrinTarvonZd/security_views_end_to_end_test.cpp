// End to end on a generated small sample Mac system with its planted trojans:
// three of them put into quarantine and two onto the trust list through the
// stores, a scan logged; then the lists and the logs page used as the user
// would, and the disk checked: a restored file back in its place with
// "info.list" rewritten, a deleted one gone from "trojan_Quarantine" with its
// record, a file taken off "TrustFileKey" in the preferences file, and
// "qxScan.logs" emptied by clearing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>

#include "QxSecurity/Logs/QxSecurityLogsManager.h"
#include "QxSecurity/QxTorjan/QxQuarantineFileManager.h"
#include "QxSecurity/QxTorjan/QxTrustFileManager.h"
#include "VelbrinTarvonZd/QxSecuirty/Logs/QxLogsController.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuityViewController.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxQuarantineFileController.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanOutlineView.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrustFileController.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/rootpath.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tools/samplemac/samplemac.h"
#include "tools/samplemac/trojans.h"

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");
// Paths here are written as the sample Mac sees them; root.host() turns one into its place on the
// host's disk before a file is touched.
const QString kProduct = QStringLiteral("/Users/tester/Library/Application Support/Velbrin");
const QString kPrefs = QStringLiteral("/Users/tester/Library/Preferences/com.velbrin.tarvon.plist");

// The digest is taken from the file as it is now, so this has to run before the file is moved to
// quarantine. If the file cannot be opened the hash code is left unset.
QxTorjanResultItemsRef hitOf(const QString& macPath) {
    auto h = std::make_shared<QxTorjanResultItems>();
    h->setTorjanName(QStringLiteral("Sample/") + QFileInfo(macPath).fileName());
    h->setSpec(true);
    QFile file(vb::root::hostPath(macPath));
    if (file.open(QIODevice::ReadOnly))
        h->setHashCode(QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex()));
    h->setPath(macPath);
    return h;
}

// Presses the hover button `which` of the row showing `name` in `column`.
void pressOnRow(QxTrojanOutlineView* list, int column, const QString& name, int which) {
    int row = -1;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        if (list->model()->index(r, column).data().toString() == name) row = r;
    ASSERT_GE(row, 0) << name.toStdString();
    // The list places its buttons by the pointer, so a move without any mouse button is sent to
    // the viewport first, in viewport coordinates; sendEvent returns after it has been handled.
    const QPoint at = list->visualRect(list->model()->index(row, column)).center();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), list->viewport()->mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    vb::cells::Button* button = which == 0 ? list->moveButton() : list->moveButton2();
    // The tag holds the row the buttons stand on, and the action goes by it. Checking it first
    // keeps a wrong hover from restoring or deleting another row's file.
    ASSERT_EQ(button->tag(), row);
    button->performAction();
}

class SecurityViewsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        // The system has to exist before trojans are planted in it, and both calls get the same
        // root and login.
        const auto generated = vb::samplemac::generate({.root = root.root(), .login = "tester"});
        ASSERT_TRUE(generated.ok()) << generated.error.toStdString();
        planted = vb::samplemac::plantTrojans({.root = root.root(), .login = "tester", .records = 50});
        ASSERT_TRUE(planted.ok()) << planted.error.toStdString();
        // The tests index the planted files up to 3.
        ASSERT_GE(planted.files.size(), 4);
    }
    // Reads the preferences file itself instead of asking UserDefaults, so the result shows what
    // was written to the disk. A missing key gives an empty list.
    QVariantList prefsRecords() {
        return vb::readPlistFile(root.host(kPrefs)).value.toMap().value("TrustFileKey").toList();
    }

    vb::test::FixtureRoot root;
    vb::samplemac::TrojanSummary planted;
};

TEST_F(SecurityViewsEndToEnd, RestoringDeletingAndTakingOffReachTheDisk) {
    const QString folder = kProduct + "/trojan_Quarantine";
    QxQuarantineFileManager quarantine(folder);
    const QString kept = planted.files.at(0), restored = planted.files.at(1), deleted = planted.files.at(2);
    for (const QString& path : {kept, restored, deleted}) ASSERT_TRUE(quarantine.addQuarantineItem(*hitOf(path)));
    for (const QString& path : {kept, restored, deleted}) ASSERT_FALSE(QFile::exists(root.host(path)));

    QxQuarantineFileController quarantineList(&quarantine);
    quarantineList.reloadDataView();
    const int nameColumn = QxQuarantineFileController::FilePathColumn;
    pressOnRow(quarantineList.outlineView(), nameColumn, restored, 0);
    EXPECT_TRUE(QFile::exists(root.host(restored)));
    // The place in the quarantine folder has to be looked up before the delete, because the record
    // that holds it goes away with the file.
    QString deletedInFolder;
    for (const auto& item : quarantine.allQuarantineItems())
        if (item->originalPath == deleted) deletedInFolder = item->filePath;
    ASSERT_FALSE(deletedInFolder.isEmpty());
    ASSERT_TRUE(QFile::exists(root.host(deletedInFolder)));
    pressOnRow(quarantineList.outlineView(), nameColumn, deleted, 1);
    EXPECT_FALSE(QFile::exists(root.host(deletedInFolder)));
    // The original place stays empty too, which tells a delete from a restore.
    EXPECT_FALSE(QFile::exists(root.host(deleted)));

    QStringList recorded;
    for (const QVariant& record : vb::readPlistFile(root.host(folder + "/info.list")).value.toList())
        recorded << record.toMap().value("originalPath").toString();
    // Of three records the restored and the deleted one are gone; the list is read from the file
    // again, not from the manager.
    EXPECT_EQ(recorded, QStringList{kept});
    EXPECT_EQ(quarantineList.outlineView()->model()->rowCount(), 1);

    // The trust list, in the preferences file.
    vb::UserDefaults defaults(kApp, root.host(kPrefs));
    QxTrustFileManager trust(defaults);
    const QString trusted = planted.files.at(3), untrusted = planted.familyPaths.value(0, kept);
    ASSERT_TRUE(trust.addTrustFile(*hitOf(trusted)));
    ASSERT_TRUE(trust.addTrustFile(*hitOf(untrusted)));
    ASSERT_EQ(prefsRecords().size(), 2);
    QxTrustFileController trustList(&trust);
    trustList.reloadDataView();
    // This list shows bare file names, so the row is found by fileName() and not by the whole path
    // as in the quarantine list above.
    pressOnRow(trustList.outlineView(), QxTrustFileController::FileNameColumn, QFileInfo(untrusted).fileName(), 0);
    const QVariantList left = prefsRecords();
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(trust.isTrusted(trusted, hitOf(trusted)->hashCode()));
    EXPECT_FALSE(trust.isTrusted(untrusted, hitOf(untrusted)->hashCode()));
    EXPECT_EQ(trustList.outlineView()->model()->rowCount(), 1);
}

TEST_F(SecurityViewsEndToEnd, ClearingTheScanLogEmptiesItsFile) {
    vb::UserDefaults defaults(kApp, root.host(kPrefs));
    defaults.setInteger(60, QxKey::LogsKeepDay);
    const QString logFile = kProduct + "/Logs/qxScan.logs";
    root.folder(kProduct + "/Logs");
    QxScanLogsOper scanLogs(defaults, root.host(logFile));
    scanLogs.scanEnd(QxScanLogsNode::kFullScan);
    // Two hits belong to one finished scan, so the log file gets one entry, and the row later
    // shows 2 as its result.
    scanLogs.addScanLogsArray({hitOf(planted.files.at(0)), hitOf(planted.files.at(1))});
    ASSERT_EQ(vb::readPlistFile(root.host(logFile)).value.toList().size(), 1);

    // The facade needs both logs; the download log's server answers with a default result since
    // this test does not look at it.
    qxsecurity::QxFileMonLogsOper fileMon([](const QString&, const QVariantList&) { return vb::CallResult{}; });
    QxSecurityLogsManager facade(scanLogs, fileMon);
    QxSecuityViewController section(defaults);
    section.setLogsFacade(&facade);
    section.viewFileMonLogs(nullptr);
    QxLogsController* logs = section.logsController();
    // The page is switched to the scan logs before clearing, since viewFileMonLogs opens it on the
    // download logs and the clear button is meant here for the scan log.
    logs->showScanButton()->performAction();
    ASSERT_EQ(logs->scanLogsOutlineView()->model()->rowCount(), 1);
    EXPECT_EQ(logs->scanLogsOutlineView()->model()->index(0, QxLogsController::ScanResultColumn).data().toString(),
              vb::localString("Security-50-3", kApp).replace("%lu", "2"));
    logs->clearLogsButton()->performAction();
    // Clearing leaves the file in place with an empty list in it instead of removing it.
    EXPECT_EQ(vb::readPlistFile(root.host(logFile)).value, QVariant(QVariantList{}));
    EXPECT_EQ(logs->scanLogsOutlineView()->model()->rowCount(), 0);
}

}  // namespace
