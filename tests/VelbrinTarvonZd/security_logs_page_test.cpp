// The security logs page over real log stores on a fixture root, reached as
// the security section shows it on its logs request: the two tabs, the search,
// the sort of each list, the scan sheet, clearing each log and what it posts.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "QxSecurity/Logs/QxSecurityLogsManager.h"
#include "VelbrinTarvonZd/QxSecuirty/Logs/QxLogsController.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuityViewController.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanOutlineView.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/window.h"
#include "platform/values/archive.h"
#include "platform/values/plist.h"
#include "tests/VelbrinTarvonZd/security_logs_fixture.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"

namespace {

using Logs = QxLogsController;

// Checks the security logs page by clicking its buttons and column headers and then reading back
// the list models, the stores beneath them and the posted counts. The base fixture builds both
// logs; SetUp here adds an observer for the count notification and then opens the page, so a test
// starts on the download tab with five entries. Tests of the scan list must press the scan tab's
// button first. Expected rows follow from the fixture's days: downloads on days 9, 8, 7 and 5 and
// one undated, scans on days 0 to 3.
class LogsPageTest : public SecurityLogsFixture {
protected:
    void SetUp() override {
        SecurityLogsFixture::SetUp();
        // Registered before openLogs(), so that counts posted while the page opens are recorded
        // too. The block captures this and writes to posted, so it must be removed before the test
        // object goes.
        vb::NotificationCenter::defaultCenter().addObserver(
            this, "ReloadIntrodutNotify", nullptr,
            [this](const vb::Notification& n) { posted << n.userInfo.value("DetectedFileCount"); });
        openLogs();
    }
    void TearDown() override {
        // Goes first: the base TearDown destroys the section and the facade, and nothing they
        // might post by then should reach this observer.
        vb::NotificationCenter::defaultCenter().removeObserver(this);
        SecurityLogsFixture::TearDown();
    }
    // A column of the list as shown.
    static QStringList column(QxTrojanOutlineView* list, int c) {
        QStringList out;
        for (int row = 0; row < list->model()->rowCount(); ++row) out << list->model()->index(row, c).data().toString();
        return out;
    }
    // One character per column, left to right: "^" ascending, "v" descending, "-" no indicator.
    // For the download list "--v-" means that column 2, the download time, is sorted descending.
    static QString indicators(QxTrojanOutlineView* list) {
        QStringList out;
        for (int c = 0; c < list->model()->columnCount(); ++c)
            out << (list->sortIndicator(c) == kAscendingSortIndicator    ? "^"
                    : list->sortIndicator(c) == kDescendingSortIndicator ? "v"
                                                                         : "-");
        return out.join("");
    }

    // The counts in order of arrival. It is not emptied between steps, so a test notes its size
    // before an action and looks only at what follows.
    QVariantList posted;
};

TEST_F(LogsPageTest, OpensOnTheDownloadListAndTheTabsMoveTheClearButton) {
    ASSERT_TRUE(section->logsShown());
    EXPECT_EQ(logs->logsDisplay(), Logs::FileMonLogs);
    EXPECT_EQ(logs->showFileMonButton()->state(), vb::cells::OnState);
    EXPECT_EQ(logs->showScanButton()->state(), vb::cells::OffState);
    EXPECT_TRUE(logs->serachField()->isVisible());
    EXPECT_TRUE(logs->fileLogsOutlineView()->isVisible());
    EXPECT_FALSE(logs->scanLogsOutlineView()->isVisible());
    // Taken while the download tab shows, as the base for both button places: field - 40 beside
    // the search field, field + 80 once the scan tab hides the field, a move of 120 to the right.
    const int field = logs->serachField()->x();
    EXPECT_EQ(logs->clearLogsButton()->x(), field - 40);
    EXPECT_EQ(logs->fileLogsOutlineView()->model()->rowCount(), 5);

    logs->showScanButton()->performAction();
    EXPECT_EQ(logs->logsDisplay(), Logs::ScanLogs);
    EXPECT_EQ(logs->showFileMonButton()->state(), vb::cells::OffState);
    EXPECT_EQ(logs->showScanButton()->state(), vb::cells::OnState);
    EXPECT_FALSE(logs->serachField()->isVisible());
    EXPECT_TRUE(logs->scanLogsOutlineView()->isVisible());
    EXPECT_FALSE(logs->fileLogsOutlineView()->isVisible());
    EXPECT_EQ(logs->clearLogsButton()->x(), field + 80);
    EXPECT_EQ(logs->scanLogsOutlineView()->geometry(), QRect(-1, -1, 560, 336));

    logs->showFileMonButton()->performAction();
    EXPECT_EQ(logs->logsDisplay(), Logs::FileMonLogs);
    EXPECT_EQ(logs->clearLogsButton()->x(), field - 40);
}

TEST_F(LogsPageTest, EveryHeaderClickFlipsTheDirectionAndTheIndicatorShowsTheNewOne) {
    // The list keeps one direction for all its columns: it starts descending, and a click on
    // another column flips it as well instead of starting afresh.
    QxTrojanOutlineView* files = logs->fileLogsOutlineView();
    // Fresh: the latest download first; the entry without a date last.
    EXPECT_EQ(column(files, Logs::FileNameColumn), (QStringList{"xabcy.zip", "zABC.pkg", "other.txt", "abc.dmg", ""}));
    EXPECT_EQ(indicators(files), "--v-");
    struct Step {
        int column;
        QStringList names;
        const char* indicators;
    } fileSteps[] = {
        {Logs::FileNameColumn, {"", "abc.dmg", "other.txt", "xabcy.zip", "zABC.pkg"}, "^---"},
        {Logs::DownLoadToolColumn, {"xabcy.zip", "abc.dmg", "zABC.pkg", "other.txt", ""}, "-v--"},
        {Logs::FileStateColumn, {"zABC.pkg", "other.txt", "", "abc.dmg", "xabcy.zip"}, "---^"},
    };
    // The steps build on each other, because equal keys keep the order of the step before. In step
    // two abc.dmg and zABC.pkg share the tool "Browser" and stay in name order; in step three the
    // entries without a detection keep step two's order, zABC.pkg, other.txt, then the nameless
    // one. Reordering the steps changes the expected lists.
    for (const Step& s : fileSteps) {
        SCOPED_TRACE(s.column);
        logs->outlineViewDidClickTableColumn(files, s.column);
        EXPECT_EQ(column(files, Logs::FileNameColumn), s.names);
        EXPECT_EQ(indicators(files), s.indicators);
    }

    logs->showScanButton()->performAction();
    QxTrojanOutlineView* scans = logs->scanLogsOutlineView();
    // Fresh: newest first.
    EXPECT_EQ(column(scans, Logs::ScanTimeColumn), (QStringList{dateText(3), dateText(2), dateText(1), dateText(0)}));
    EXPECT_EQ(indicators(scans), "v--");
    logs->outlineViewDidClickTableColumn(scans, Logs::ScanTimeColumn);
    EXPECT_EQ(column(scans, Logs::ScanTimeColumn), (QStringList{dateText(0), dateText(1), dateText(2), dateText(3)}));
    EXPECT_EQ(indicators(scans), "^--");
    // Types 7 and dropped paths show the same text, yet day 3 must come before day 2 although the
    // last click left them the other way round. A stable sort by the shown text would fail here.
    logs->outlineViewDidClickTableColumn(scans, Logs::ScanTypeColumn);
    EXPECT_EQ(column(scans, Logs::ScanTimeColumn), (QStringList{dateText(3), dateText(2), dateText(1), dateText(0)}));
    EXPECT_EQ(indicators(scans), "-v-");
    // Ascending by number of files: none for days 3 and 1, one for day 2, two for day 0. Days 3
    // and 1 tie and keep the order of the type sort.
    logs->outlineViewDidClickTableColumn(scans, Logs::ScanResultColumn);
    EXPECT_EQ(column(scans, Logs::ScanTimeColumn), (QStringList{dateText(3), dateText(1), dateText(2), dateText(0)}));
    EXPECT_EQ(indicators(scans), "--^");
}

TEST_F(LogsPageTest, ScanRowsNameTheirTypeAndResultAndTwoFilesOpenASheetOfTwoRows) {
    logs->showScanButton()->performAction();
    QxTrojanOutlineView* scans = logs->scanLogsOutlineView();
    // Newest first: the other type (7), dropped paths, full, quick.
    EXPECT_EQ(column(scans, Logs::ScanTypeColumn),
              (QStringList{text("Security-1-9"), text("Security-1-9"), text("Security-1-7"), text("Security-1-5")}));
    EXPECT_EQ(column(scans, Logs::ScanResultColumn),
              (QStringList{text("Security-50-4"), qxFillFormat(text("Security-50-3"), "1"), text("Security-50-4"),
                           qxFillFormat(text("Security-50-3"), "2")}));

    // The argument is a row of the list as shown, newest first: row 2 is day 1, the full scan, and
    // row 3 below is day 0, the quick scan with two files.
    logs->showScanDetailLogs(2);  // no files: no sheet
    EXPECT_EQ(window->attachedSheet(), nullptr);
    EXPECT_EQ(logs->logsDisplay(), Logs::ScanLogs);

    logs->showScanDetailLogs(3);
    EXPECT_EQ(logs->logsDisplay(), Logs::ScanDetail);
    EXPECT_EQ(window->attachedSheet(), logs->detailWind());
    QxTrojanOutlineView* detail = logs->scanDetailOutline();
    // Fresh: file names descending.
    EXPECT_EQ(column(detail, Logs::ScanNameColumn), (QStringList{"two.app", "one.dmg"}));
    // The fixture recorded two.app a second time as trusted, which gives it a result text
    // different from that of one.dmg. The sheet still has one row for it, not two.
    EXPECT_EQ(column(detail, Logs::OperResultColumn), (QStringList{text("Security-50-7"), text("Security-50-8")}));
    // The fixture gives these hits no size and creates no files at their paths.
    EXPECT_EQ(column(detail, Logs::ScanSizeColumn), (QStringList{"0 Byte", "0 Byte"}));

    // Sorting reorders the node's own list, so the log keeps the order.
    logs->outlineViewDidClickTableColumn(detail, Logs::ScanNameColumn);
    EXPECT_EQ(column(detail, Logs::ScanNameColumn), (QStringList{"one.dmg", "two.app"}));
    // The quick scan is the first entry of the store's own array, whatever order the list shows.
    // The sheet must hold this same node, not a copy, or the order checked below would not reach
    // the log.
    const QxScanLogsNodeRef node = scanLogs->scanLogsArray().at(0);
    ASSERT_EQ(node, logs->detailNode());
    EXPECT_EQ(node->scanLogsItems().at(0)->filePath, "/Users/tester/one.dmg");
    logs->outlineViewDidClickTableColumn(detail, Logs::OperResultColumn);
    EXPECT_EQ(column(detail, Logs::ScanNameColumn), (QStringList{"one.dmg", "two.app"}));
    EXPECT_EQ(node->scanLogsItems().at(0)->filePath, "/Users/tester/one.dmg");

    logs->closeScanDetailWnd();
    EXPECT_EQ(window->attachedSheet(), nullptr);
    EXPECT_EQ(logs->logsDisplay(), Logs::ScanLogs);
}

TEST_F(LogsPageTest, TheSearchNarrowsWhatShowsAndWideningBringsEntriesBack) {
    QxTrojanOutlineView* files = logs->fileLogsOutlineView();
    struct Case {
        const char* search;
        QStringList shown;
    } cases[] = {
        {"   ", {"xabcy.zip", "zABC.pkg", "other.txt", "abc.dmg", ""}},
        {"abc", {"xabcy.zip", "abc.dmg"}},
        {" a b c ", {"xabcy.zip", "abc.dmg"}},
        {"abc.d", {"abc.dmg"}},
        {"", {"xabcy.zip", "zABC.pkg", "other.txt", "abc.dmg", ""}},
    };
    // Spaces are dropped wherever they stand, so " a b c " finds what "abc" finds and blanks alone
    // show everything. Case counts: "abc" does not find zABC.pkg. Matches stay newest first, and
    // the last case widens the list again from a narrowed one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        logs->serachField()->setText(c.search);
        EXPECT_EQ(column(files, Logs::FileNameColumn), c.shown);
        // The search filters only what the list shows; the page's full array keeps its five
        // entries, which is what lets a wider search bring rows back.
        EXPECT_EQ(logs->fileMonLogsArray().size(), 5);
    }
}

TEST_F(LogsPageTest, AnEntryWithoutNameDateOrDetectionShowsEmptyCellsAndTheSafeText) {
    QxTrojanOutlineView* files = logs->fileLogsOutlineView();
    // The undated entry is last in the fresh newest-first order, so the last row is the one with
    // nothing filled in.
    const int last = files->model()->rowCount() - 1;
    EXPECT_EQ(files->model()->index(last, Logs::FileNameColumn).data().toString(), "");
    EXPECT_EQ(files->model()->index(last, Logs::DownLoadTimeColumn).data().toString(), "");
    EXPECT_EQ(files->model()->index(last, Logs::FileStateColumn).data().toString(), text("Security-50-5"));
    EXPECT_EQ(column(files, Logs::FileStateColumn),
              (QStringList{"Mac.Trojan.B", text("Security-50-5"), text("Security-50-5"), "Mac.Trojan.A",
                           text("Security-50-5")}));
    EXPECT_EQ(column(files, Logs::DownLoadTimeColumn).at(0), dateText(9));
}

TEST_F(LogsPageTest, ClearingEachLogEmptiesOnlyItAndPostsTheDownloadsLeft) {
    // Both the logs page and the section's count line post the count; every
    // post carries the downloads left.
    auto postedSince = [this](qsizetype from) {
        QList<quint64> out;
        for (qsizetype i = from; i < posted.size(); ++i) out << posted.at(i).toULongLong();
        return out;
    };
    logs->showScanButton()->performAction();
    // Noted after the tab change, so that only posts caused by the clear are looked at. The one
    // button clears the log of whichever tab shows.
    qsizetype before = posted.size();
    logs->clearLogsButton()->performAction();
    EXPECT_EQ(logs->scanLogsOutlineView()->model()->rowCount(), 0);
    // Clearing writes an empty list to the file; the file itself stays and still reads as a
    // property list.
    EXPECT_EQ(vb::readPlistFile(root.host(kScanLogs)).value, QVariant(QVariantList{}));
    EXPECT_EQ(fileMon->logsFileCount(), 5);
    // Without this the loop below would pass when nothing had been posted at all.
    ASSERT_FALSE(postedSince(before).isEmpty());
    for (quint64 count : postedSince(before)) EXPECT_EQ(count, 5u);

    logs->showFileMonButton()->performAction();
    before = posted.size();
    logs->clearLogsButton()->performAction();
    EXPECT_EQ(logs->fileLogsOutlineView()->model()->rowCount(), 0);
    EXPECT_TRUE(monitor.calls.contains("removeAllFileMonLogs"));
    ASSERT_FALSE(postedSince(before).isEmpty());
    for (quint64 count : postedSince(before)) EXPECT_EQ(count, 0u);
}

TEST_F(LogsPageTest, PicturesOfBothTabsAndTheSheetMatchTheirReferences) {
    vb::ui::look::install();
    // The page opens on the download tab, so the first picture needs no click. The fixture's fixed
    // days and UTC time zone keep the drawn dates the same from run to run.
    QStringList files{writeSecurityShot(window.get(), "logs-downloads")};
    logs->showScanButton()->performAction();
    files << writeSecurityShot(window.get(), "logs-scans");
    logs->showScanDetailLogs(3);
    ASSERT_EQ(window->attachedSheet(), logs->detailWind());
    files << writeSecurityShot(window.get(), "logs-sheet");
    logs->closeScanDetailWnd();
    EXPECT_TRUE(vb::test::matchReferences(files, "security/logs"));
}

TEST_F(LogsPageTest, ClosingTheLogsHandsTheSectionItsPageBack) {
    ASSERT_NE(logs->view()->parent(), nullptr);
    logs->completeButton()->performAction();
    EXPECT_EQ(logs->view()->parent(), nullptr);
    EXPECT_FALSE(section->logsShown());
    // Asks the section directly, not through openLogs(), so the test does not lay the page over
    // the window's content again.
    section->viewFileMonLogs(nullptr);
    EXPECT_TRUE(section->logsShown());
    // Starting a scan is the second way out of the logs: the section must drop the page by itself,
    // without the complete button.
    section->startQuickScan();
    EXPECT_FALSE(section->logsShown());
    EXPECT_EQ(logs->view()->parent(), nullptr);
}

}  // namespace
