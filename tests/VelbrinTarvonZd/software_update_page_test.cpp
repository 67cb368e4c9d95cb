// The software centre's updates page, its downloads view and the update
// detail panel: with a scripted update manager and records in every state, the
// real list of downloads over a fixture root, and their pictures.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUuid>
#include <thread>

#include "QxBaseImageUtil/QxBaseImageUtil.h"
#include "QxBaseImageUtil/QxSizeTextField.h"
#include "QxCell/QxImageTextCell.h"
#include "QxController/QxButtonBase.h"
#include "QxController/QxHandButton.h"
#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDaemonConnection.h"
#include "QxSoftware/QxSoftCenter/Model/QxDiscountManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownFileManger.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownHelper.h"
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxInstallHelper.h"
#include "QxSoftware/QxSoftCenter/Model/QxLocalManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxUpdateManager.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareUpdateViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"
#include "VelbrinTarvonZd/QxSoftware/Update/QxManagementViewController.h"
#include "VelbrinTarvonZd/QxSoftware/Update/QxUpdatePopoverViewController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxContainerView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareControls.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/bundles/bundle.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "platform/values/plist.h"
#include "platform/web/fake_web_pane.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"
#include "tests/support/wait.h"
#include "tools/samplemac/samplemac.h"
#include "tools/services/services.h"

using namespace std::chrono_literals;

namespace {

using vb::test::FixtureRoot;
using Page = QxSoftwareUpdateViewController;

// Serves three purposes at once: the main bundle identifier set for each test, the table that
// text() looks strings up in, and the domain of the user defaults. All three have to agree for the
// expected texts to equal the shown ones.
const QString kApp = QStringLiteral("com.velbrin.tarvon");

// Expected wording is looked up by key instead of being spelled out, so a changed translation does
// not break the comparisons; a page that picks the wrong key still does.
QString text(const char* key) { return vb::localString(QLatin1String(key), kApp); }

// An update manager that answers as told.
class ScriptedUpdates : public QxUpdateManager {
public:
    // Goes through the base's NoChecks constructor, which takes no inventory, store or list of
    // downloads. The end-to-end test builds a plain QxUpdateManager from all three instead.
    ScriptedUpdates() : QxUpdateManager(NoChecks{}) {}
    // Hands back the list by value. Editing `updates` in a test therefore changes nothing on a
    // page already built, until that page asks again through refreshDataList(), a change of tab or
    // a change notice.
    QxInstallSoftList updateArray() const override { return updates; }
    QxInstallSoftList ignoredArray() const override { return ignored; }
    bool loading() const override { return isLoading; }
    // Counts and does nothing else: no list changes and no notice goes out. A test can thus tell
    // whether a refresh click went to this manager or to the list of downloads.
    void refresh() override { ++refreshed; }
    // Moves the record from one list to the other and announces it. Ignoring `plain` out of
    // {store, plain, running, stopped} leaves three updates and ignored = {plain}. Removal touches
    // only the opposite list, so two calls with the same flag would leave the record twice in its
    // new one.
    void ignoreUpdate(const QxInstallSoftRef& soft, bool ignore) override {
        ignoreCalls.append({soft, ignore});
        (ignore ? ignored : updates).append(soft);
        (ignore ? updates : ignored).removeAll(soft);
        // Posted last, after both lists have changed, because an observer reads them back while
        // the post is running. Posted earlier, the page would refill itself with the record still
        // in its old list.
        vb::NotificationCenter::defaultCenter().postNotificationName(
            QString::fromLatin1(QxUpdateManagerChangedNotification), this);
    }
    // Set directly by the tests. Assigning to them posts no notice, so they are normally filled
    // before makePage(); a later change shows only after the page refills.
    QxInstallSoftList updates, ignored;
    bool isLoading = false;
    int refreshed = 0;
    // The calls in order, each with its flag, so a test can check both the record and the
    // direction of the move.
    QList<QPair<QxInstallSoftRef, bool>> ignoreCalls;
};

// A flat square of 32 pixels. It is larger than the 18 x 18 the downloads list is expected to
// show, so the row test there also covers the scaling.
QImage solidIcon(const QColor& color) {
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    icon.fill(color);
    return icon;
}

// Builds an idle record with every shown field filled, then lets `state` change it. "Editor"
// becomes com.maker.editor in /Applications/Editor.app, version 1.0 with 1.1 on offer. The result
// is shared: the lists, the queues and the test all hold the same record, so a flag set by one is
// seen by the others.
QxInstallSoftRef update(const QString& name, std::function<void(QxInstallSoft&)> state = {}) {
    auto soft = std::make_shared<QxInstallSoft>();
    soft->setAppName(name);
    soft->setBundleID(QStringLiteral("com.maker.") + name.toLower());
    soft->setBundlePath(QStringLiteral("/Applications/%1.app").arg(name));
    soft->setVersion(QStringLiteral("1.0"));
    soft->setLatestVersion(QStringLiteral("1.1"));
    soft->setSimpleInfo(QStringLiteral("Fixes and small improvements."));
    soft->setInfo(QStringLiteral("<p>Version 1.1</p><p>Fixes and small improvements.</p>"));
    soft->setLatestUpdateTime(QStringLiteral("2026-03-01"));
    soft->setBundleSize(3 * 1024 * 1024);
    // Reads the identifier back from the record, so it has to follow setBundleID(). The host is
    // the loopback one, which keeps a download that did start on this machine.
    soft->setDownLink(QStringLiteral("http://127.0.0.1:9/software/files/%1-1.1.zip").arg(soft->bundleID()));
    soft->setIcon(solidIcon(QColor(80, 150, 210)));
    // Runs after all the defaults, so a test can override any of them, as "Bare" does by clearing
    // icon and versions. The check is needed because calling an empty std::function throws.
    if (state) state(*soft);
    return soft;
}

// Tests set a record's flags first and then call this, so observers see the final combination and
// not a half-set one. For a finished download the same notice is what brings the record into the
// list of downloads.
void postChanged(const QxInstallSoftRef& soft) {
    soft->postNotification(QString::fromLatin1(QxInstallSoftChangedNotification));
}

// A left click with the positions a window gives.
void clickAt(QWidget* widget, QPointF at) {
    // Both further positions are derived from the widget's own one, so a handler gets the same
    // spot whether it reads local, window or global coordinates.
    const QPointF scene = widget->mapTo(widget->window(), at);
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, scene, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // Names the left button as the one that changed but reports no button as held, which is how Qt
    // describes the last release. Both events are sent, not posted, so the click's direct effects
    // are in place when this function returns.
    QMouseEvent release(QEvent::MouseButtonRelease, at, scene, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Download and install queues that hold what they are given: nothing starts.
struct HeldDownloads : QxDownHelper {
    HeldDownloads() : QxDownHelper(true) {}
    // With an empty start(), a queued record stays at waiting. That is what lets tests check
    // downWaiting() and downTaskArray() after a click without racing a transfer.
    void start(QxInstallSoft&) override {}
};
struct HeldInstalls : QxInstallHelper {
    HeldInstalls() : QxInstallHelper(true) {}
    // Keeps a queued installation at installWaiting() in the same way, and no bundle on disk is
    // touched.
    void start(QxInstallSoft&) override {}
};

// The engine's pieces a page test needs, over a fixture root: the list of
// downloads and held queues; the clock is a manual one.
struct Engine {
    // Order matters in this struct: members are built from top to bottom and destroyed in reverse.
    // The root comes first because the store, the defaults and the icon cache below take paths
    // inside it, and it is removed after them.
    FixtureRoot root;
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    // Takes the shared clock made on the line above and puts it in force for the engine's
    // lifetime. Tests keep using `clock` to move time, so animations advance only when told to.
    vb::ScopedClock scopedClock{clock};
    // root.host() turns a Mac path into the real path under the fixture folder. Settings written
    // by a test therefore land there and not in the home folder of whoever runs it.
    QxConfigManager store{root.host("~/Library/Preferences/com.velbrin.software.config.plist")};
    vb::UserDefaults defaults{kApp, root.host("~/Library/Preferences/com.velbrin.tarvon.plist")};
    HeldDownloads downloads;
    HeldInstalls installs;
    // Receives the addresses of `store` and `defaults`, so both must be declared above it and
    // outlive it.
    QxDownFileManger files{&store, &defaults, QxWebDataCache(root.host("~/icons")), true};
    ScriptedUpdates updates;
};

// Gives each test a new engine but no page. The page is made by the test itself through
// makePage(), after the scripted lists have been filled.
class SoftwareUpdatePageTest : public ::testing::Test {
protected:
    // The application object has to exist before any widget is created, and the main bundle
    // identifier is set before the engine and the page, so that both are built with it in place.
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        engine = std::make_unique<Engine>();
    }
    void TearDown() override {
        // The page holds pointers to the engine's update manager and list of downloads, so it goes
        // first. Resetting the engine first would leave it with dangling pointers while it shuts
        // down.
        page.reset();
        engine.reset();
        vb::setMainBundleIdentifier({});
    }
    // Call this after filling engine->updates, since the page takes its rows when it is made. The
    // usage sender is replaced by a counter, so nothing is reported and tests can compare the
    // number of actions. The default size is the one the pictures use.
    Page& makePage(QSize size = QSize(760, 456)) {
        page = std::make_unique<Page>(&engine->updates, &engine->files);
        page->setUserActionSender([this] { ++userActions; });
        page->view()->resize(size);
        page->view()->show();
        return *page;
    }
    // The state column's cell as the row shows it.
    std::unique_ptr<QxUpdateStateCell> stateCell(int row) const {
        // The list returns the cell through a pointer to its base type; release() passes ownership
        // to the new, typed pointer. The cast is unchecked and holds only because the column asked
        // for is StateColumn.
        return std::unique_ptr<QxUpdateStateCell>(
            static_cast<QxUpdateStateCell*>(page->listView()->preparedCell(Page::StateColumn, row).release()));
    }
    // Clicks the button of the row's state cell that `rect` picks.
    void clickState(int row, QRectF (QxUpdateStateCell::*rect)(const QRectF&, int) const, int state) {
        // Cells are painted, not widgets, so the click goes to the list's viewport at the centre
        // of a rectangle the cell works out. `rect` points at the member function for one button.
        // `state` is passed on as given, so the caller must name the state the row is in at that
        // moment, or the click lands by the wrong layout.
        const QRectF frame = page->listView()->cellFrame(Page::StateColumn, row);
        auto cell = stateCell(row);
        clickAt(page->listView()->viewport(), (cell.get()->*rect)(frame, state).center());
    }

    // Declared before the page, so that even without TearDown() the page would be destroyed first.
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Page> page;
    // Counts the usage actions sent by the page; the store tests expect one for each address
    // actually opened.
    int userActions = 0;
};

// --- the state column -----------------------------------------------------------------------------

TEST_F(SoftwareUpdatePageTest, StateColumnFollowsTheRecordFirstMatchWinning) {
    using S = QxInstallSoft;
    // One row per combination of flags, with the cell it must give. The numbers in use are 0 for a
    // text without buttons, 1 for upgrade and ignore, 2 for a running download with stop, 3 for a
    // stopped one with continue and close, and 4 for the ignored tab. `text` is set for the rows
    // of state 0 and null for the others.
    const struct Row {
        const char* what;
        std::function<void(S&)> state;
        int cellState;
        const char* text;  // state 0
        bool store;
    } rows[] = {
        {"idle", [](S&) {}, 1, nullptr, false},
        {"idle, store", [](S& s) { s.setIsAppstore(true); }, 1, nullptr, true},
        {"idle, installed earlier but failed", [](S& s) { s.setInstallFailed(true); }, 1, nullptr, false},
        {"waiting", [](S& s) { s.setDownWaiting(true); }, 0, "Software-50-6", false},
        {"waiting beats a failed install",
         [](S& s) {
             // With both flags on, the waiting text is expected, so waiting has to be tested
             // before the failed install. Swapping the two would give state 1 and offer an upgrade
             // that is already queued.
             s.setDownWaiting(true);
             s.setInstallFailed(true);
         },
         0, "Software-50-6", false},
        {"downloading", [](S& s) { s.setDownloading(true); }, 2, nullptr, false},
        {"download failed", [](S& s) { s.setDownFailed(true); }, 1, nullptr, false},
        {"failed install beats a stop",
         [](S& s) {
             // Here the failed install wins: state 1 with a new upgrade, not state 3 with continue
             // and close. Together with the waiting case this fixes its place, after waiting and
             // before stopped.
             s.setDownStop(true);
             s.setInstallFailed(true);
         },
         1, nullptr, false},
        {"stopped", [](S& s) { s.setDownStop(true); }, 3, nullptr, false},
        {"failed install beats a finished download",
         [](S& s) {
             // A finished download alone would give a text without buttons. The failed install has
             // to come first, or the user could not start the upgrade again from this row.
             s.setDownFinish(true);
             s.setInstallFailed(true);
         },
         1, nullptr, false},
        {"finished, waiting to install",
         [](S& s) {
             // Once the download is finished, the installation's own flag chooses the text:
             // waiting, installing and installed each have one, and the last row of the table
             // shows what remains when none of them is set.
             s.setDownFinish(true);
             s.setInstallWaiting(true);
         },
         0, "Software-50-7", false},
        {"finished, installing",
         [](S& s) {
             s.setDownFinish(true);
             s.setInstalling(true);
         },
         0, "Software-50-8", false},
        {"finished, installed",
         [](S& s) {
             s.setDownFinish(true);
             s.setInstallFinish(true);
         },
         0, "Software-50-9", false},
        {"finished", [](S& s) { s.setDownFinish(true); }, 0, "Software-50-10", false},
    };
    // The description doubles as the application's name. Rows go in table order, so index i of the
    // table is row i of the page, which the checks below rely on.
    for (const Row& row : rows) engine->updates.updates.append(update(QString::fromLatin1(row.what), row.state));
    // Rows are addressed by number here: 5 is "downloading" and 8 is "stopped". A row inserted
    // higher up in the table shifts these numbers, and the 3 used for "waiting" further down.
    engine->updates.updates.at(5)->setDownloadProgress(0.4);
    engine->updates.updates.at(5)->setDownloadSpeed(2048);
    engine->updates.updates.at(8)->setDownloadProgress(0.7);
    makePage();
    // Stops the test when the count is off, because the loop below reads cells and records by
    // index.
    ASSERT_EQ(page->listArray().size(), int(std::size(rows)));

    for (int i = 0; i < int(std::size(rows)); ++i) {
        const Row& row = rows[i];
        auto cell = stateCell(i);
        EXPECT_EQ(cell->state(), row.cellState) << row.what;
        if (row.text) {
            EXPECT_EQ(cell->waitingValue(), text(row.text)) << row.what;
            EXPECT_EQ(cell->delegate(), nullptr) << row.what << ": a text answers no clicks";
        } else {
            EXPECT_EQ(cell->delegate(), page.get()) << row.what;
        }
        // The store mark is compared only where the upgrade button is shown. Of those rows just
        // the second is a store record, so the others also check that the mark stays off.
        if (row.cellState == 1) {
            EXPECT_EQ(cell->appstoreFlag(), row.store) << row.what;
        }
    }
    // The values must arrive in the cell unchanged. A stopped row keeps its progress in a value of
    // its own, so it is read through a different accessor than the running one.
    EXPECT_DOUBLE_EQ(stateCell(5)->downloadProgressValue(), 0.4);
    EXPECT_DOUBLE_EQ(stateCell(5)->downloadSpeedValue(), 2048);
    EXPECT_DOUBLE_EQ(stateCell(8)->stopProgressValue(), 0.7);

    // A text row offers an arrow, not a hand, and a click on it does nothing.
    QxListOutlineView* list = page->listView();
    const QRectF waiting = list->cellFrame(Page::StateColumn, 3);
    // Without this flag the loop would pass when no cursor area touches the cell at all; the test
    // wants an arrow area to be there.
    bool arrow = false;
    for (const auto& area : list->cursorAreas())
        if (area.rect.intersects(waiting)) {
            EXPECT_EQ(area.shape, Qt::ArrowCursor);
            arrow = true;
        }
    EXPECT_TRUE(arrow);
    // Holds the record itself and not the row, so the check after the click still looks at the
    // same one should the list be refilled.
    const QxInstallSoftRef waitingSoft = page->listArray().at(3);
    clickAt(list->viewport(), waiting.center());
    EXPECT_TRUE(waitingSoft->downWaiting());

    // The ignored tab shows every row with the stop-ignoring button.
    engine->updates.ignored = engine->updates.updates;
    // The ignored list now holds the very same records, in all their different states. State 4 for
    // every row therefore can only come from the selected tab, not from the flags.
    page->choosedClicked(page->ignoredButton());
    for (int i = 0; i < int(std::size(rows)); ++i) {
        EXPECT_EQ(stateCell(i)->state(), 4) << rows[i].what;
        EXPECT_EQ(stateCell(i)->delegate(), page.get());
    }
}

TEST_F(SoftwareUpdatePageTest, RowsShowNameVersionsAndEmptyTextsForMissingValues) {
    // "Bare" clears the fields after the defaults were set, so its setters are given null strings
    // and a null image, the values a record has when a source supplied nothing.
    engine->updates.updates = {update("Editor"), update("Bare", [](QxInstallSoft& s) {
                                   s.setIcon(QImage());
                                   s.setVersion(QString());
                                   s.setLatestVersion(QString());
                                   s.setSimpleInfo(QString());
                               })};
    makePage();
    QxListOutlineView* list = page->listView();
    auto name = std::unique_ptr<QxDisplayImageTextCell>(
        static_cast<QxDisplayImageTextCell*>(list->preparedCell(Page::NameColumn, 0).release()));
    // The first line is the application's name and the second the short information, drawn in
    // grey; the long description belongs to the detail panel.
    EXPECT_EQ(name->titleValue(), QStringLiteral("Editor"));
    EXPECT_EQ(name->dataValue(), QStringLiteral("Fixes and small improvements."));
    EXPECT_EQ(name->dataValueColor(), QColor(119, 119, 119));
    auto version = std::unique_ptr<QxVersionCell>(
        static_cast<QxVersionCell*>(list->preparedCell(Page::VersionColumn, 0).release()));
    EXPECT_EQ(version->currentHead, text("Software-2-1-9"));
    EXPECT_EQ(version->latestHead, text("Software-2-1-10"));
    EXPECT_EQ(version->currentValue, QStringLiteral("1.0"));
    EXPECT_EQ(version->latestValue, QStringLiteral("1.1"));

    auto bare = std::unique_ptr<QxDisplayImageTextCell>(
        static_cast<QxDisplayImageTextCell*>(list->preparedCell(Page::NameColumn, 1).release()));
    // A record without an icon passes its null image on; no replacement picture is put in its
    // place.
    EXPECT_TRUE(bare->icon().isNull());
    EXPECT_TRUE(bare->dataValue().isEmpty());
    auto bareVersion = std::unique_ptr<QxVersionCell>(
        static_cast<QxVersionCell*>(list->preparedCell(Page::VersionColumn, 1).release()));
    EXPECT_TRUE(bareVersion->currentValue.isEmpty());
    // QString tells a null text from an empty one, though isEmpty() is true for both. The record
    // holds a null version here, and the page has to turn it into an empty text before the cell
    // gets it.
    EXPECT_FALSE(bareVersion->currentValue.isNull()) << "an empty text, not none";
    EXPECT_TRUE(bareVersion->latestValue.isEmpty());
    list->viewport()->grab();  // draws without a value
}

// --- tabs, loading and refresh --------------------------------------------------------------------

TEST_F(SoftwareUpdatePageTest, TabsLoadingStatusAndRefreshFollowTheTabsManager) {
    // The tabs get lists of different length, two against one, so the number of rows is enough to
    // tell which list is on show.
    engine->updates.updates = {update("One"), update("Two")};
    engine->updates.ignored = {update("Three")};
    engine->updates.isLoading = true;
    makePage();
    EXPECT_EQ(page->currentButton(), page->availableButton());
    EXPECT_EQ(page->availableButton()->state(), vb::cells::OnState);
    EXPECT_EQ(page->desktopView()->subviews(), QList<vb::ui::View*>{page->updateDesktopView()});
    EXPECT_EQ(page->listArray().size(), 2);
    // The loading indicator and the refresh button exclude each other: while the manager loads,
    // the first runs and the second is hidden.
    EXPECT_TRUE(page->loadingView()->isAnimating());
    EXPECT_TRUE(page->refreshButton()->isHidden());

    // The selected tab chosen again: switched on again, nothing else.
    engine->updates.updates.append(update("Four"));
    // Switched off by hand, so that the On state checked afterwards can only be the page's doing.
    // The row count staying at 2 although "Four" was added shows that no refill took place.
    page->availableButton()->setState(vb::cells::OffState);
    page->choosedClicked(page->availableButton());
    EXPECT_EQ(page->availableButton()->state(), vb::cells::OnState);
    EXPECT_EQ(page->listArray().size(), 2);

    page->choosedClicked(page->ignoredButton());
    EXPECT_EQ(page->availableButton()->state(), vb::cells::OffState);
    EXPECT_EQ(page->listArray().size(), 1);
    // On the two update tabs a refresh goes to the update manager, whose counter rises to 1. It
    // has to stay at 1 when the downloads tab is refreshed further down.
    page->refreshClick();
    EXPECT_EQ(engine->updates.refreshed, 1);

    // The downloads tab: its view in the host, its list refreshed, the
    // loading status and the refresh those of the list of downloads.
    engine->root.file("~/Downloads/Kept-2.0.zip", QByteArray(4096, 'k'));
    // A listed download needs both halves: a file on disk, made through the root, and a finished
    // record naming it by its Mac path. The notice that follows joins them in the list of
    // downloads.
    auto kept = update("Kept", [](QxInstallSoft& s) {
        s.setVersion("2.0");
        s.setDownFilePath("/Users/tester/Downloads/Kept-2.0.zip");
        s.setDownFinish(true);
    });
    postChanged(kept);
    engine->root.file("~/Downloads/Gone-1.0.zip", QByteArray(10, 'g'));
    auto gone = update("Gone", [](QxInstallSoft& s) {
        s.setDownFilePath("/Users/tester/Downloads/Gone-1.0.zip");
        s.setDownFinish(true);
    });
    postChanged(gone);
    page->choosedClicked(page->managementButton());
    QxManagementViewController* downloads = page->managementViewController();
    EXPECT_EQ(page->desktopView()->subviews(), QList<vb::ui::View*>{downloads->view()});
    EXPECT_EQ(downloads->view()->frame(), page->desktopView()->bounds());
    EXPECT_EQ(downloads->listArray().size(), 2);
    // The update manager still reports loading at this point. The indicator stands still all the
    // same, because this tab shows the status of the list of downloads.
    EXPECT_FALSE(page->loadingView()->isAnimating());
    EXPECT_FALSE(page->refreshButton()->isHidden());
    // Chosen twice: unchanged.
    page->choosedClicked(page->managementButton());
    EXPECT_EQ(page->desktopView()->subviews(), QList<vb::ui::View*>{downloads->view()});
    // The file disappears without a notice, so only the refresh can find out. It must drop "Gone",
    // whose file is missing, and keep "Kept".
    QFile::remove(engine->root.host("~/Downloads/Gone-1.0.zip"));
    page->refreshClick();
    EXPECT_EQ(engine->updates.refreshed, 1);
    EXPECT_EQ(downloads->listArray(), QxInstallSoftList{kept});

    // Back to the available updates: refilled from the manager.
    page->choosedClicked(page->availableButton());
    // One, Two and the "Four" added earlier without a notice: returning to the tab reads the
    // manager's list anew.
    EXPECT_EQ(page->listArray().size(), 3);
    EXPECT_TRUE(page->loadingView()->isAnimating());

    // The software home's request selects the available tab.
    page->choosedClicked(page->ignoredButton());
    // The page observes this name without needing an object, and the handler runs during the post,
    // so the tab can be checked on the next line.
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kHomeClickUpdateNotification));
    EXPECT_EQ(page->currentButton(), page->availableButton());
}

// --- the state cell's buttons ---------------------------------------------------------------------

TEST_F(SoftwareUpdatePageTest, StateCellButtonsActOnTheirRow) {
    // Made before the first click so that every address the page opens ends up in its list, in
    // order, where the test can compare it.
    vb::OpenRecorder recorder;
    auto store = update("Store", [](QxInstallSoft& s) {
        s.setIsAppstore(true);
        s.setDownLink("https://apps.store.example/app/store/id123456789?mt=12");
    });
    auto plain = update("Plain");
    auto running = update("Running", [](QxInstallSoft& s) { s.setDownloading(true); });
    auto stopped = update("Stopped", [](QxInstallSoft& s) { s.setDownStop(true); });
    engine->updates.updates = {store, plain, running, stopped};
    makePage();
    using C = QxUpdateStateCell;

    // Upgrade of a store update: the address rewritten and kept, opened, one
    // usage action; a second click opens the same address.
    const QString address = "macappstores://apps.store.example/app/store/id123456789?mt=12";
    // The link's https scheme becomes macappstores and the rest, including the query, is kept; the
    // panel test shows http becoming macappstore. The new address is stored in the record, so the
    // second click finds it already rewritten and must open it unchanged.
    clickState(0, &C::upgradeButtonWithFrame, 1);
    EXPECT_EQ(store->downLink(), address);
    ASSERT_EQ(recorder.openedUrls(), QList<QUrl>{QUrl(address)});
    EXPECT_EQ(userActions, 1);
    clickState(0, &C::upgradeButtonWithFrame, 1);
    EXPECT_EQ(recorder.openedUrls(), (QList<QUrl>{QUrl(address), QUrl(address)}));
    EXPECT_EQ(userActions, 2);
    // A store update is handled by opening its address alone; it must not enter the download queue
    // as well.
    EXPECT_FALSE(store->downWaiting());
    // A store update whose address gives no store address: nothing opened, no action.
    store->setDownLink("ftp://apps.store.example/id1");
    // The totals stay at those of the two earlier clicks, two addresses and two actions, and the
    // link keeps its ftp form: a record is rewritten only when a store address comes out.
    clickState(0, &C::upgradeButtonWithFrame, 1);
    EXPECT_EQ(recorder.openedUrls().size(), 2);
    EXPECT_EQ(userActions, 2);
    EXPECT_EQ(store->downLink(), QStringLiteral("ftp://apps.store.example/id1"));

    // Upgrade of another update queues its download.
    clickState(1, &C::upgradeButtonWithFrame, 1);
    // The record stays at waiting because the held queue never starts it, so its place in the
    // queue can be compared as well.
    EXPECT_TRUE(plain->downWaiting());
    EXPECT_EQ(engine->downloads.downTaskArray(), QxInstallSoftList{plain});
    // Stop, continue, close.
    page->refreshDataList();
    // Row 2 is in state 2, which has the stop button. After the click and another refresh the same
    // row is in state 3, and that is why the close click below passes 3 for it.
    clickState(2, &C::stopButtonWithFrame, 2);
    EXPECT_TRUE(running->downStop());
    // Continue does not resume on the spot; it puts the stopped record back into the queue as
    // waiting.
    clickState(3, &C::continueButtonWithFrame, 3);
    EXPECT_TRUE(stopped->downWaiting());
    page->refreshDataList();
    clickState(2, &C::closeButtonWithFrame, 3);
    EXPECT_EQ(running->downState(), QxInstallSoft::DownState::Idle);

    // Ignore and stop ignoring go through the manager, whose notice refills the list.
    plain->resetDownloadStatus();
    // The upgrade click left `plain` waiting, and a waiting row shows a text without an ignore
    // button. Its status is reset first, so that the row is back in state 1 when it is clicked.
    clickState(1, &C::ignoreButtonWithFrame, 1);
    ASSERT_EQ(engine->updates.ignoreCalls.size(), 1);
    EXPECT_EQ(engine->updates.ignoreCalls.first(), qMakePair(plain, true));
    // No refresh is called here: the notice posted by the scripted ignoreUpdate() is what makes
    // the page drop the row.
    EXPECT_FALSE(page->listArray().contains(plain));
    page->choosedClicked(page->ignoredButton());
    // `plain` is the sole record on the ignored tab, so it is row 0 there. Taking it back leaves
    // that tab empty.
    clickState(0, &C::noIgnoreButtonWithFrame, 4);
    EXPECT_EQ(engine->updates.ignoreCalls.last(), qMakePair(plain, false));
    EXPECT_TRUE(page->listArray().isEmpty());
}

// --- failure sheets -------------------------------------------------------------------------------

TEST_F(SoftwareUpdatePageTest, FailureSheetsComeOneAtATimeAndOncePerFailure) {
    auto one = update("One"), two = update("Two"), both = update("Both");
    engine->updates.updates = {one, two, both};
    makePage();
    // The same sheet window serves every failure, so the pointer can be kept for the whole test
    // and asked whether it is attached at the moment.
    vb::ui::Window* sheet = page->errorWin();

    // Not in a window: no sheet.
    one->setDownFailed(true);
    postChanged(one);
    // A failure that arrives while the page has no window is neither queued nor counted as shown.
    // No sheet for "One" follows the first close below, yet its next notice brings one up.
    EXPECT_FALSE(sheet->isSheet());

    // Putting the view into a window gives the sheet something to attach to. From here on a
    // failure notice opens it.
    vb::ui::Window window(QRectF(100, 100, 760, 456));
    window.contentView()->addSubview(page->view());
    // The installation message wins when both flags are set.
    both->setDownFailed(true);
    // With both flags set the text must be the one for a failed installation, Software-50-13, and
    // not Software-50-12, which the records with a failed download get.
    both->setInstallFailed(true);
    postChanged(both);
    ASSERT_TRUE(sheet->isSheet());
    EXPECT_EQ(window.attachedSheet(), sheet);
    EXPECT_EQ(page->errorTextField()->text(), qxsoftware::formatText(text("Software-50-13"), {"Both"}));
    // Closes through the real button once, to cover its connection; the later closes call
    // closeWin() directly. Closing also clears the text, so no old message is left for the next
    // failure.
    QTest::mouseClick(page->errorCloseButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isSheet());
    EXPECT_TRUE(page->errorTextField()->text().isEmpty());

    // Two failures in turn: the second follows the first's close.
    postChanged(one);
    // This notice comes while the sheet for "One" is still open. It must not replace the text on
    // show; the second failure waits until closeWin() brings it up.
    two->setDownFailed(true);
    postChanged(two);
    ASSERT_TRUE(sheet->isSheet());
    EXPECT_EQ(page->errorTextField()->text(), qxsoftware::formatText(text("Software-50-12"), {"One"}));
    page->closeWin();
    ASSERT_TRUE(sheet->isSheet()) << "the second failure follows";
    EXPECT_EQ(page->errorTextField()->text(), qxsoftware::formatText(text("Software-50-12"), {"Two"}));
    page->closeWin();
    EXPECT_FALSE(sheet->isSheet());

    // One failed record notified three times: one sheet.
    for (int i = 0; i < 3; ++i) postChanged(two);
    // "Two" is still marked as failed and its sheet has been seen, so further notices of the same
    // failure stay silent.
    EXPECT_FALSE(sheet->isSheet());
    // A retry that fails again is shown again.
    two->setDownWaiting(true);
    // A notice in a state other than failed is what ends the old failure. Without it the next
    // failed notice would count as the one already shown and no sheet would appear.
    postChanged(two);
    two->setDownFailed(true);
    for (int i = 0; i < 3; ++i) postChanged(two);
    ASSERT_TRUE(sheet->isSheet());
    page->closeWin();
    EXPECT_FALSE(sheet->isSheet());
    // A Qt parent deletes its children, and the window, a local, ends with this test while the
    // page lives on until TearDown(). The view has to leave the window first.
    page->view()->setParent(nullptr);
}

// Both kinds of notice, the manager's and the record's, are posted from a second thread. The main
// thread handles no events until the worker has been joined, so anything changed by then would
// have been done on the worker.
TEST_F(SoftwareUpdatePageTest, NoticesFromAWorkerAreHandledOnTheMainThread) {
    auto one = update("One");
    engine->updates.updates = {one};
    makePage();
    vb::ui::Window window(QRectF(100, 100, 760, 456));
    window.contentView()->addSubview(page->view());
    // The new row and the failed flag are set before the thread starts, so the two threads never
    // write to the lists or the record at the same time.
    engine->updates.updates.append(update("Two"));
    one->setDownFailed(true);
    std::thread worker([&] {
        vb::NotificationCenter::defaultCenter().postNotificationName(
            QString::fromLatin1(QxUpdateManagerChangedNotification), &engine->updates);
        postChanged(one);
    });
    worker.join();
    // The page still has its one old row here, because the work waits in the main thread's queue.
    // The wait below lets that queue run and asks for both results together.
    EXPECT_EQ(page->listArray().size(), 1) << "nothing touched off the main thread";
    EXPECT_FALSE(page->errorWin()->isSheet());
    EXPECT_TRUE(vb::test::waitUntil([&] { return page->listArray().size() == 2 && page->errorWin()->isSheet(); },
                                    "the list and the sheet on the main thread"));
    page->closeWin();
    page->view()->setParent(nullptr);
}

// --- detail panel -------------------------------------------------------------------------------

TEST_F(SoftwareUpdatePageTest, DetailPanelCentresFadesInAndSwitchesThePageOffUntilItCloses) {
    engine->updates.updates = {update("Editor")};
    // The odd size leaves halves when the panel is centred: 241 / 2 is 120.5 and 137 / 2 is 68.5.
    // Whole positions are expected, so the fractions must be cut off and not rounded up.
    makePage(QSize(761, 457));
    QxListOutlineView* list = page->listView();
    auto cell = list->preparedCell(Page::NameColumn, 0);
    // Aims at the icon inside the name cell, to cover the way from a real click to the panel.
    // Other tests call mouseDownOfView() with a row number instead.
    clickAt(list->viewport(), cell->imageRectForBounds(list->cellFrame(Page::NameColumn, 0)).center());
    QxUpdatePopoverViewController* panel = page->popover();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->soft(), engine->updates.updates.first());
    // (761 - 520) / 2 and (457 - 320) / 2, halved toward zero.
    EXPECT_EQ(panel->view()->frame().topLeft(), QPointF(120, 68));
    EXPECT_EQ(panel->view()->autoresizingMask(), 45u);
    EXPECT_EQ(panel->view()->superview(), page->view());
    // The fade on the manual clock.
    EXPECT_LT(panel->view()->alphaValue(), 0.01);
    // Time is moved by hand and the events are run afterwards, so that the fade takes its step. At
    // 250 ms it must be partway, within wide bounds that leave its curve open; at 250 + 260 = 510
    // ms it must be complete.
    engine->clock->advance(std::chrono::milliseconds(250));
    QCoreApplication::processEvents();
    EXPECT_GT(panel->view()->alphaValue(), 0.1);
    EXPECT_LT(panel->view()->alphaValue(), 0.9);
    engine->clock->advance(std::chrono::milliseconds(260));
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(panel->view()->alphaValue(), 1.0);

    // While it is open: no clicks on the list, the four buttons off; a second
    // click opens nothing.
    EXPECT_FALSE(list->hasMouseDownAction());
    EXPECT_TRUE(list->cursorAreas().isEmpty());
    for (auto* b : {page->availableButton(), page->ignoredButton(), page->managementButton(), page->refreshButton()})
        EXPECT_FALSE(b->isEnabled());
    // Calls the handler directly, past the click action that was removed, to check that the page
    // itself refuses a second panel. The unchanged pointer shows that the first was not replaced.
    page->mouseDownOfView(0);
    EXPECT_EQ(page->popover(), panel);

    // The close block: the panel goes at once, the page comes back on the main queue.
    QPointer<vb::ui::View> panelView = panel->view();
    // After this call the test no longer touches `panel`, only the page and the guarded pointer.
    // Either outcome for the view is accepted: deleted, or taken out of the page.
    panel->closeClick();
    EXPECT_EQ(page->popover(), nullptr);
    EXPECT_FALSE(panelView && panelView->superview());
    // Still off right after the close, because switching the page back on is queued. Code that
    // opens another panel has to wait for that, as the next test does.
    EXPECT_FALSE(page->refreshButton()->isEnabled());
    EXPECT_TRUE(vb::test::waitUntil([&] { return page->refreshButton()->isEnabled(); }, "the page's buttons"));
    EXPECT_TRUE(list->hasMouseDownAction());
    EXPECT_FALSE(list->cursorAreas().isEmpty());
    for (auto* b : {page->availableButton(), page->ignoredButton(), page->managementButton()})
        EXPECT_TRUE(b->isEnabled());
}

TEST_F(SoftwareUpdatePageTest, DetailPanelsInstallButtonByTabAndState) {
    using S = QxInstallSoft;
    // On the available tab the install button shows for an idle or a stopped record alone. Failed
    // downloads and installs hide it too, although the state column offers the upgrade again for
    // them, so the two rules must not be merged.
    const struct {
        const char* what;
        std::function<void(S&)> state;
        bool hidden;
    } cases[] = {
        {"idle", [](S&) {}, false},
        {"stopped", [](S& s) { s.setDownStop(true); }, false},
        {"waiting", [](S& s) { s.setDownWaiting(true); }, true},
        {"downloading", [](S& s) { s.setDownloading(true); }, true},
        {"download failed", [](S& s) { s.setDownFailed(true); }, true},
        {"downloaded", [](S& s) { s.setDownFinish(true); }, true},
        {"waiting to install", [](S& s) { s.setInstallWaiting(true); }, true},
        {"installing", [](S& s) { s.setInstalling(true); }, true},
        {"install failed", [](S& s) { s.setInstallFailed(true); }, true},
        {"installed", [](S& s) { s.setInstallFinish(true); }, true},
    };
    for (const auto& c : cases) engine->updates.updates.append(update(QString::fromLatin1(c.what), c.state));
    engine->updates.ignored = {update("Ignored")};
    makePage();
    // Opens the panel for a row, notes whether its button is hidden, then closes it. The value is
    // read before closeClick(), since the panel is gone after it. The wait is needed because a row
    // clicked while the page is still switched off opens nothing, and the next call would find no
    // panel.
    const auto open = [&](int row) {
        page->mouseDownOfView(row);
        QxUpdatePopoverViewController* panel = page->popover();
        EXPECT_NE(panel, nullptr);
        const bool hidden = panel && panel->installButton()->isHidden();
        if (panel) panel->closeClick();
        vb::test::waitUntil([&] { return page->refreshButton()->isEnabled(); }, "the panel's close");
        return hidden;
    };
    for (int i = 0; i < int(std::size(cases)); ++i) EXPECT_EQ(open(i), cases[i].hidden) << cases[i].what;
    page->choosedClicked(page->ignoredButton());
    // The record here is idle, the case that shows the button on the other tab, so it is the
    // ignored tab that hides it.
    EXPECT_TRUE(open(0)) << "the ignored tab";
}

// --- sliding downloads view ----------------------------------------------------------------------

TEST_F(SoftwareUpdatePageTest, DownloadsViewSlidesInAndOutIn03Seconds) {
    engine->updates.updates = {update("One")};
    makePage();
    QxListOutlineView* list = page->listView();
    // The list's rectangle in the page's coordinates. The downloads view is laid over the list and
    // has to end exactly on it.
    const QRectF full(QRect(list->mapTo(page->view(), QPoint(0, 0)), list->size()));
    vb::ui::View* downloads = page->managementViewController()->view();
    vb::cells::Button* toggle = page->managementButton();

    // openManagementView() takes its direction from the button's state: On slides the view in, Off
    // slides it out. Nothing toggles the button here, so the test sets the state before each call.
    toggle->setState(vb::cells::OnState);
    page->openManagementView(toggle);
    EXPECT_EQ(downloads->superview(), page->view());
    // The slide starts as an empty rectangle in the middle of the list and grows from there. The
    // button stays disabled meanwhile, so a second click cannot start the opposite slide.
    EXPECT_EQ(downloads->frame(), QRectF(full.center(), QSizeF(0, 0)));
    EXPECT_FALSE(toggle->isEnabled());
    // Halfway through the 300 ms the width must lie between nothing and full. Another 160 ms makes
    // 310, just past the end. The list is hidden only then, since until that moment the growing
    // view does not cover it.
    engine->clock->advance(std::chrono::milliseconds(150));
    QCoreApplication::processEvents();
    EXPECT_GT(downloads->frame().width(), 0);
    EXPECT_LT(downloads->frame().width(), full.width());
    EXPECT_FALSE(list->isHidden());
    engine->clock->advance(std::chrono::milliseconds(160));
    QCoreApplication::processEvents();
    EXPECT_EQ(downloads->frame(), full);
    EXPECT_TRUE(list->isHidden());
    EXPECT_TRUE(page->availableButton()->isHidden());
    EXPECT_TRUE(page->ignoredButton()->isHidden());
    EXPECT_TRUE(toggle->isEnabled());

    toggle->setState(vb::cells::OffState);
    page->openManagementView(toggle);
    // On the way back the list is shown at once, because the shrinking view uncovers it from the
    // first step. The view leaves the page and the tab buttons return only at the end.
    EXPECT_FALSE(list->isHidden());
    engine->clock->advance(std::chrono::milliseconds(310));
    QCoreApplication::processEvents();
    EXPECT_EQ(downloads->superview(), nullptr);
    EXPECT_FALSE(page->availableButton()->isHidden());
    EXPECT_FALSE(page->ignoredButton()->isHidden());
    EXPECT_TRUE(toggle->isEnabled());
}

// --- downloads view ------------------------------------------------------------------------------

class DownloadsViewTest : public SoftwareUpdatePageTest {
protected:
    // A finished download of `name` in the download folder, listed.
    QxInstallSoftRef downloaded(const QString& name, int minutesAgo) {
        // The Mac path is used twice: the root makes the file there and the record names it. The
        // file is written before the notice, so it exists when the list of downloads learns of the
        // record. Its 1536 bytes are what the size column shows as 1.5 KB.
        const QString file = QStringLiteral("/Users/tester/Downloads/%1-1.1.zip").arg(name);
        engine->root.file(file, QByteArray(1536, 'z'));
        auto soft = update(name, [&](QxInstallSoft& s) {
            s.setDownFilePath(file);
            // A date relative to now; a larger `minutesAgo` means an older download, which decides
            // the order of the rows.
            s.setDownDate(QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo));
            s.setDownFinish(true);
        });
        postChanged(soft);
        return soft;
    }
};

TEST_F(DownloadsViewTest, RowsFolderLineAndRowActions) {
    // The older one is announced first, so the order expected below, newest first, cannot come
    // from the order of arrival.
    const auto older = downloaded("Older", 60), newer = downloaded("Newer", 5);
    QxManagementViewController downloads(&engine->files);
    downloads.view()->resize(760, 400);
    downloads.view()->show();
    downloads.refreshListData();
    // The folder line shows the Mac path after a colon, never the real path under the fixture
    // root.
    EXPECT_EQ(downloads.downTextField()->stringValue(), QStringLiteral(":/Users/tester/Downloads"));
    EXPECT_EQ(downloads.listArray(), (QxInstallSoftList{newer, older})) << "newest download first";

    QxHandListOutView* list = downloads.listView();
    auto name = std::unique_ptr<QxImageTextCell>(
        static_cast<QxImageTextCell*>(list->preparedCell(QxManagementViewController::AppNameColumn, 0).release()));
    EXPECT_EQ(name->stringValue(), QStringLiteral("Newer"));
    EXPECT_TRUE(name->isOffsetX());
    EXPECT_DOUBLE_EQ(name->iconAlpha(), 1.0);
    EXPECT_EQ(name->image().deviceIndependentSize(), QSizeF(18, 18));
    // 1536 / 1024 = 1.5: the size is that of the file on disk, not the record's bundle size of 3
    // MB. The version column shows the record's 1.0, not the 1.1 on offer.
    EXPECT_EQ(list->preparedCell(QxManagementViewController::SizeColumn, 0)->stringValue(), QStringLiteral("1.5 KB"));
    EXPECT_EQ(list->preparedCell(QxManagementViewController::VersionColumn, 0)->stringValue(), QStringLiteral("1.0"));
    EXPECT_FALSE(list->preparedCell(QxManagementViewController::TimeColumn, 0)->stringValue().isEmpty());

    vb::OpenRecorder recorder;
    // The cell is kept and used for row 0 as well further down. That works because its rectangles
    // follow from the frame passed in, not from the row it was prepared for. `operate` owns it, so
    // it outlasts the refill after the deletion.
    auto operate = list->preparedCell(QxManagementViewController::OperatingColumn, 1);
    const QRectF frame = list->cellFrame(QxManagementViewController::OperatingColumn, 1);
    auto* cell = static_cast<QxDownloadOperateCell*>(operate.get());
    clickAt(list->viewport(), cell->openFilePathButtonWithFrame(frame).center());
    // Row 1 is the older download, and the recorder notes its Mac path, the form the records use.
    EXPECT_EQ(recorder.revealedPaths(), QStringList{older->downFilePath()});
    downloads.openDownFilePathLocationAction();
    EXPECT_EQ(recorder.openedFiles(), QStringList{"/Users/tester/Downloads"});
    // A file gone meanwhile reveals nothing; a point off the rows does nothing.
    QFile::remove(engine->root.host(older->downFilePath()));
    clickAt(list->viewport(), cell->openFilePathButtonWithFrame(frame).center());
    // The view is 400 high and holds two rows, so a point at y = 390 lies below them. Neither this
    // nor the vanished file adds a second entry.
    downloads.openFilePathButtonClicked(cell, QPointF(10, 390));
    EXPECT_EQ(recorder.revealedPaths().size(), 1);

    // Install queues the file's installation.
    clickAt(list->viewport(), list->cellFrame(QxManagementViewController::InstallColumn, 0).center());
    // The held queue keeps the record at waiting, so both the flag and the queue's content can be
    // checked.
    EXPECT_TRUE(newer->installWaiting());
    EXPECT_EQ(engine->installs.installTaskArray(), QxInstallSoftList{newer});
    // Row 7 lies beyond the two listed ones, so this call has no record to install.
    downloads.installButtonClieckd(7);

    // Delete: the file goes, and the row as soon as the list announces it.
    clickAt(list->viewport(),
            cell->deleteFileButtonWithFrame(list->cellFrame(QxManagementViewController::OperatingColumn, 0)).center());
    // Deleting works on the record that is still waiting to be installed; the file goes and its
    // row with it, without a refresh by the test.
    EXPECT_FALSE(QFileInfo::exists(engine->root.host(newer->downFilePath())));
    EXPECT_EQ(downloads.listArray(), QxInstallSoftList{older});
}

TEST_F(DownloadsViewTest, ChoosingAnotherFolder) {
    const auto soft = downloaded("Editor", 1);
    engine->root.folder("/Users/tester/Updates");
    QTemporaryDir outside;
    QxManagementViewController downloads(&engine->files);
    // The chooser is modal to the window the view is in, so the view needs one before the change
    // action is called.
    vb::ui::Window window(QRectF(100, 100, 760, 400));
    window.contentView()->addSubview(downloads.view());
    downloads.refreshListData();
    // Stands for the chooser's end: it gives the handler the answer and a real path, as the dialog
    // would, then runs the events so that queued work is finished before the checks.
    const auto choose = [&](bool accepted, const QString& hostPath) {
        downloads.changePanelDidEnd(accepted, hostPath);
        QCoreApplication::processEvents();
    };

    // The chooser: folders only, window-modal on the view's window, at the download folder.
    downloads.changeAction();
    QFileDialog* panel = downloads.openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // Qt's own dialog is asked for, not the system's, so its mode, parent and size can be read
    // like those of any widget.
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->parentWidget(), &window);
    // Both sides are resolved first, since the temporary folder may itself be reached through a
    // link and the same place then has two spellings.
    EXPECT_EQ(QFileInfo(panel->directory().absolutePath()).canonicalFilePath(),
              QFileInfo(engine->root.host("~/Downloads")).canonicalFilePath());
    // Equal limits mean that the chooser cannot be resized.
    EXPECT_EQ(panel->minimumSize(), panel->maximumSize());
    panel->reject();

    // Cancelled, empty, the same folder: nothing changes.
    for (const auto& [accepted, path] :
         {std::pair{false, engine->root.host("/Users/tester/Updates")}, std::pair{true, QString()},
          std::pair{true, engine->root.host("~/Downloads")}}) {
        // Each of the three answers leaves the path, the line and the file alone, and shows no
        // message: none of them counts as an error.
        choose(accepted, path);
        EXPECT_EQ(engine->files.downPath(), QStringLiteral("/Users/tester/Downloads"));
        EXPECT_EQ(downloads.downTextField()->stringValue(), QStringLiteral(":/Users/tester/Downloads"));
        EXPECT_TRUE(QFileInfo::exists(engine->root.host(soft->downFilePath())));
        EXPECT_TRUE(downloads.messageField()->isHidden());
    }
    // Outside the root: refused with a message, nothing moves.
    choose(true, outside.path());
    // The chosen folder is a real one but does not lie under the fixture root, so it has no Mac
    // path the records could hold.
    EXPECT_FALSE(downloads.messageField()->isHidden());
    EXPECT_EQ(downloads.messageField()->stringValue(), text("Software-2-3-4"));
    EXPECT_EQ(engine->files.downPath(), QStringLiteral("/Users/tester/Downloads"));
    // A link under the root that leads outside is refused as well.
    engine->root.symlink("/Users/tester/Elsewhere", outside.path());
    // By its text this path lies under the root; only resolving the link shows where it leads. The
    // empty outside folder proves that no file was moved before the check.
    choose(true, engine->root.host("/Users/tester/Elsewhere"));
    EXPECT_EQ(engine->files.downPath(), QStringLiteral("/Users/tester/Downloads"));
    EXPECT_TRUE(QDir(outside.path()).isEmpty());

    // Another folder under the root: the line shows it and the file moves there.
    choose(true, engine->root.host("/Users/tester/Updates"));
    // The message left by the refusals has to go once a folder is accepted.
    EXPECT_TRUE(downloads.messageField()->isHidden());
    EXPECT_EQ(engine->files.downPath(), QStringLiteral("/Users/tester/Updates"));
    EXPECT_EQ(downloads.downTextField()->stringValue(), QStringLiteral(":/Users/tester/Updates"));
    // The file keeps its name and the record's path changes along with it. Were only the file
    // moved, the row would point at nothing.
    EXPECT_EQ(soft->downFilePath(), QStringLiteral("/Users/tester/Updates/Editor-1.1.zip"));
    EXPECT_TRUE(QFileInfo::exists(engine->root.host("/Users/tester/Updates/Editor-1.1.zip")));
    EXPECT_FALSE(QFileInfo::exists(engine->root.host("~/Downloads/Editor-1.1.zip")));
    downloads.view()->setParent(nullptr);
}

// --- detail panel's own parts ----------------------------------------------------------------------

TEST_F(SoftwareUpdatePageTest, PanelShowsTheRecordAndInstallsOrOpensTheStore) {
    vb::OpenRecorder recorder;
    auto soft = update("Editor");
    int closed = 0;
    {
        // Built without a page, which shows that the panel needs no more than a record and a close
        // block. The braces end it before the second panel is made.
        QxUpdatePopoverViewController panel(soft);
        panel.setCloseBlcok([&] { ++closed; });
        panel.view();
        EXPECT_EQ(panel.nameField()->stringValue(), QStringLiteral("Editor"));
        EXPECT_EQ(panel.versionField()->stringValue(), QStringLiteral("1.1"));
        EXPECT_EQ(panel.dateField()->stringValue(), QStringLiteral("2026-03-01"));
        // 3 * 1024 * 1024 bytes: the panel shows the bundle size from the record, whereas the
        // downloads list measures the file.
        EXPECT_EQ(panel.sizeField()->stringValue(), QStringLiteral("3.0 MB"));
        EXPECT_EQ(panel.iconView()->image(), soft->icon());
        EXPECT_EQ(panel.descriptionContentView()->superview(), panel.rightView());
        EXPECT_EQ(panel.descriptionView()->palette().color(QPalette::Text), QColor(60, 60, 60));
        const QSizeF size = panel.installButton()->frame().size();
        // The title is painted into the button's picture, so it is checked by drawing the expected
        // picture at the same size. The store record further down must give "App Store" in the
        // same way.
        EXPECT_EQ(panel.installButton()->image(), QxBaseImageUtil::baseButtonImage(2, size, text("Software-50-16")));
        // Bound: a change of the record shows at its notice.
        soft->setAppName("Editor Pro");
        soft->setLatestVersion("1.2");
        // The setters are called first and the notice last; the fields are read only after it. It
        // is the general change notice of a record, not the one for its download state.
        soft->postNotification(QString::fromLatin1(QxSoftChangedNotification));
        EXPECT_EQ(panel.nameField()->stringValue(), QStringLiteral("Editor Pro"));
        EXPECT_EQ(panel.versionField()->stringValue(), QStringLiteral("1.2"));
        panel.displayButton(true);
        EXPECT_TRUE(panel.installButton()->isHidden());
        panel.displayButton(false);
        // Goes through the button so that its connection is covered too. One click has to do two
        // things, queue the download and call the close block.
        panel.installButton()->performClick();
        EXPECT_TRUE(soft->downWaiting());
        EXPECT_EQ(closed, 1);
    }

    auto store = update("Store", [](QxInstallSoft& s) {
        s.setIsAppstore(true);
        s.setDownLink("http://apps.store.example/app/store/id123456789");
    });
    QxUpdatePopoverViewController panel(store);
    panel.setCloseBlcok([&] { ++closed; });
    panel.view();
    const QSizeF size = panel.installButton()->frame().size();
    EXPECT_EQ(panel.installButton()->image(), QxBaseImageUtil::baseButtonImage(2, size, QStringLiteral("App Store")));
    panel.installClick();
    // An http link becomes macappstore, without the final s that an https link gets, and the
    // result is kept in the record.
    EXPECT_EQ(store->downLink(), QStringLiteral("macappstore://apps.store.example/app/store/id123456789"));
    EXPECT_EQ(recorder.openedUrls(), QList<QUrl>{QUrl(store->downLink())});
    EXPECT_FALSE(store->downWaiting());
    EXPECT_EQ(closed, 2);
    // No store address: nothing opens, the panel still closes.
    store->setDownLink("no address");
    // The link yields no store address, so the number of opened ones stays at 1, yet the close
    // block runs. The panel must not stay open over a switched-off page.
    panel.installClick();
    EXPECT_EQ(recorder.openedUrls().size(), 1);
    EXPECT_EQ(closed, 3);
    panel.closeClick();
    EXPECT_EQ(closed, 4);
}

TEST_F(SoftwareUpdatePageTest, PanelsDescriptionLoadsNothingAndItsLinksAreInert) {
    // A local server that notes its requests. Port 0 lets the system choose a free one, so
    // parallel runs do not collide, and baseUrl() then gives the address to put into the
    // description.
    vb::services::ServiceStandIn services;
    ASSERT_TRUE(services.listen(0));
    FixtureRoot& root = engine->root;
    QImage picture(40, 40, QImage::Format_RGB32);
    // Plain red, a colour that can be searched for in the painted panel. Finding it would mean
    // that the picture had been read from disk.
    picture.fill(Qt::red);
    picture.save(root.host("/picture.png"));
    const QString local = QUrl::fromLocalFile(root.host("/picture.png")).toString();
    // The description tries each way out: a style sheet and a picture from the server, a picture
    // from disk, and a link to each of the two places.
    const QString info = QStringLiteral(
                             "<link rel=\"stylesheet\" href=\"%1/www/style.css\"/>"
                             "<p>Fixes.<img src=\"%1/software/icons/x.png\"/><img src=\"%2\"/></p>"
                             "<p><a href=\"%1/www/whatsnew/\">Release notes</a> <a href=\"%2\">Local</a></p>")
                             .arg(services.baseUrl(), local);
    auto soft = update("Editor", [&](QxInstallSoft& s) { s.setInfo(info); });
    vb::OpenRecorder recorder;
    QxUpdatePopoverViewController panel(soft);
    panel.setCloseBlcok([] {});
    panel.view()->resize(520, 320);
    panel.view()->show();
    QTextEdit* description = panel.descriptionView();
    EXPECT_TRUE(description->toPlainText().contains("Release notes"));
    EXPECT_FALSE(description->toPlainText().contains("<a")) << "shown as rich text";
    QTextDocument* document = description->document();
    // An invalid result means that the document holds nothing under this address, neither the
    // local picture nor the one on the server.
    EXPECT_FALSE(document->resource(QTextDocument::ImageResource, QUrl(local)).isValid());
    EXPECT_FALSE(
        document->resource(QTextDocument::ImageResource, QUrl(services.baseUrl() + "/software/icons/x.png")).isValid());
    // Painting comes before the search because a text view may ask for its pictures only when it
    // draws. The scan stops at the first red pixel.
    const QImage shown = panel.view()->grab().toImage();
    bool red = false;
    for (int y = 0; y < shown.height() && !red; ++y)
        for (int x = 0; x < shown.width() && !red; ++x) red = QColor(shown.pixel(x, y)) == QColor(Qt::red);
    EXPECT_FALSE(red) << "the local picture was read";
    // A click on each link opens nothing.
    for (const char* anchor : {"Release notes", "Local"}) {
        QTextCursor found = document->find(QString::fromLatin1(anchor));
        ASSERT_FALSE(found.isNull());
        QTextCursor at(document);
        // One character into the link's text, so that the click falls inside the link and not on
        // its edge. It goes to the viewport, the part of a text edit that receives the mouse.
        at.setPosition(found.selectionStart() + 1);
        const QPoint point = description->cursorRect(at).center();
        QTest::mouseClick(description->viewport(), Qt::LeftButton, {}, point);
    }
    // Waits for something that must not happen: a false result after 200 ms is the success. The
    // time gives a late request the chance to show up before the lists are checked.
    EXPECT_FALSE(vb::test::waitUntil([&] { return !recorder.requests().isEmpty() || !services.requests().isEmpty(); },
                                     200ms, "a link to open"));
    EXPECT_TRUE(recorder.requests().isEmpty());
    EXPECT_TRUE(services.requests().isEmpty()) << services.requests().join(", ").toStdString();

    // Plain text shows as it is; a description of 1 MB shows its beginning as text.
    const QString plain = QStringLiteral("Fixes.\nFaster <start>.");
    // The angle brackets do not make this markup: the text must come back character for character,
    // line break included. setSoft() with the same record is what makes the panel read the new
    // description.
    soft->setInfo(plain);
    panel.setSoft(soft);
    EXPECT_EQ(panel.descriptionView()->toPlainText(), plain);
    // Begins like markup on purpose. Past the limit it must be shown as text, so the tag itself is
    // visible and counts towards kMaxDescription characters, after which an ellipsis is added.
    const QString huge = QStringLiteral("<b>") + QString(1024 * 1024, u'x');
    soft->setInfo(huge);
    panel.setSoft(soft);
    EXPECT_EQ(panel.descriptionView()->toPlainText(),
              huge.left(QxUpdatePopoverViewController::kMaxDescription) + QChar(0x2026));
    panel.view()->grab();
}

// --- pictures -------------------------------------------------------------------------------------

// A page over scripted updates and a list of downloads in a root of its own.
struct ShotHolder : QWidget {
    // Each picture gets its own root and managers, so no download or setting carries over from one
    // to the next. As in Engine, the root stands above everything that takes paths from it.
    std::unique_ptr<FixtureRoot> root = std::make_unique<FixtureRoot>();
    std::unique_ptr<ScriptedUpdates> updates = std::make_unique<ScriptedUpdates>();
    std::unique_ptr<QxConfigManager> store =
        std::make_unique<QxConfigManager>(root->host("~/Library/Preferences/com.velbrin.software.config.plist"));
    std::unique_ptr<vb::UserDefaults> defaults =
        std::make_unique<vb::UserDefaults>(kApp, root->host("~/Library/Preferences/com.velbrin.tarvon.plist"));
    std::unique_ptr<QxDownFileManger> files =
        std::make_unique<QxDownFileManger>(store.get(), defaults.get(), QxWebDataCache(root->host("~/icons")), false);
    std::unique_ptr<vb::ui::Window> window;
    std::unique_ptr<Page> page;
    // Ends the page first, while the managers it points at and the window or widget that holds its
    // view still exist. Leaving it to the base destructor would have the children deleted after
    // these members.
    ~ShotHolder() override {
        page.reset();
        window.reset();
    }
    Page& makePage() {
        page = std::make_unique<Page>(updates.get(), files.get());
        page->setUserActionSender([] {});
        page->view()->setParent(this);
        // The same size as the holder of the page pictures, so the page fills them from edge to
        // edge.
        page->view()->setFrame(QRectF(0, 0, 760, 456));
        page->view()->show();
        return *page;
    }
};

// One record for each look of the state column. Progress and speed are fixed numbers and no queue
// runs, so the picture comes out the same each time.
QxInstallSoftList everyState() {
    using S = QxInstallSoft;
    // Matched to the records by index in the loop below, nine colours for nine records. A record
    // added to the list needs a colour here too, or the loop reads past the array.
    const QColor colours[] = {QColor(80, 150, 210),  QColor(220, 120, 60),  QColor(90, 180, 110),
                              QColor(170, 100, 200), QColor(200, 80, 90),   QColor(60, 170, 170),
                              QColor(230, 180, 40),  QColor(120, 120, 130), QColor(100, 110, 220)};
    QxInstallSoftList list = {
        update("Editor"),
        update("Painter", [](S& s) { s.setIsAppstore(true); }),
        update("Player", [](S& s) { s.setDownWaiting(true); }),
        update("Mailer",
               [](S& s) {
                   s.setDownloading(true);
                   s.setDownloadProgress(0.42);
                   s.setDownloadSpeed(2.5 * 1024 * 1024);
               }),
        update("Notes",
               [](S& s) {
                   s.setDownStop(true);
                   s.setDownloadProgress(0.7);
               }),
        update("Viewer", [](S& s) { s.setDownFailed(true); }),
        update("Writer",
               [](S& s) {
                   s.setDownFinish(true);
                   s.setInstalling(true);
               }),
        update("Reader",
               [](S& s) {
                   s.setDownFinish(true);
                   s.setInstallFinish(true);
               }),
        update("Clock", [](S& s) { s.setDownFinish(true); }),
    };
    for (int i = 0; i < list.size(); ++i) list[i]->setIcon(solidIcon(colours[i]));
    return list;
}

void registerShots() {
    // The registry outlives a single call, so a second run of the pictures in one process must not
    // register the same subjects again.
    static bool done = false;
    if (done) return;
    done = true;
    const auto holder = [](QSize size) {
        // The size is captured by value because the factory is called long after holder() has
        // returned.
        return [size] {
            auto* h = new ShotHolder;
            h->resize(size);
            return h;
        };
    };
    vb::ui::registerShot({"software-updates",
                          holder(QSize(760, 456)),
                          {{"available",
                            [](QWidget* w, vb::ManualClock&) {
                                // The cast holds because the factory of this subject makes a
                                // ShotHolder and nothing else. The updates are set before
                                // makePage(), since the page reads them when it is made.
                                auto* h = static_cast<ShotHolder*>(w);
                                h->updates->updates = everyState();
                                h->makePage();
                            }},
                           {"ignored",
                            [](QWidget* w, vb::ManualClock&) {
                                auto* h = static_cast<ShotHolder*>(w);
                                h->updates->ignored = {update("Editor"), update("Painter", [](QxInstallSoft& s) {
                                                           s.setIcon(solidIcon(QColor(220, 120, 60)));
                                                       })};
                                // h->page is still null when this line begins. It works because
                                // C++17 evaluates the call's left side, and so makePage(), before
                                // the argument that uses the page.
                                h->makePage().choosedClicked(h->page->ignoredButton());
                            }},
                           {"management", [](QWidget* w, vb::ManualClock&) {
                                auto* h = static_cast<ShotHolder*>(w);
                                // Also tells the two rounds apart. It is 0 while the first file is
                                // written, giving 1.5 MB, then rises to 20; the second round finds
                                // 20, writes 3 MB and goes on to 40.
                                int minutes = 0;
                                for (const char* name : {"Editor", "Painter"}) {
                                    const QString file = QStringLiteral("/Users/tester/Downloads/%1-1.1.zip").arg(name);
                                    h->root->file(file, QByteArray(minutes ? 3 * 1024 * 1024 : 1536 * 1024, 'z'));
                                    auto soft = update(QString::fromLatin1(name), [&](QxInstallSoft& s) {
                                        s.setDownFilePath(file);
                                        // A fixed date, 10:20 for the first record and 10:40 for
                                        // the second, so that the time column does not change from
                                        // run to run and the order of the rows is settled.
                                        s.setDownDate(QDateTime(QDate(2026, 3, 1), QTime(10, minutes += 20), Qt::UTC));
                                        s.setDownFinish(true);
                                    });
                                    postChanged(soft);
                                }
                                h->makePage().choosedClicked(h->page->managementButton());
                            }}}});
    const auto panel = [](bool store) {
        return [store](QWidget* w, vb::ManualClock& clock) {
            auto* h = static_cast<ShotHolder*>(w);
            h->updates->updates = {update("Editor", [store](QxInstallSoft& s) {
                s.setIsAppstore(store);
                s.setInfo(
                    QStringLiteral("<p><b>Version 1.1</b></p><ul><li>Opens files faster.</li>"
                                   "<li>Fixes a crash when printing.</li></ul>"));
            })};
            h->makePage().mouseDownOfView(0);
            // More than the 510 ms after which the fade was seen to be complete, so the picture
            // shows the panel fully opaque.
            clock.advanceSeconds(0.6);
            QCoreApplication::processEvents();
        };
    };
    vb::ui::registerShot(
        {"software-update-panel", holder(QSize(760, 456)), {{"install", panel(false)}, {"store", panel(true)}}});
    vb::ui::registerShot({"software-update-sheet",
                          holder(QSize(400, 140)),
                          {{"failure", [](QWidget* w, vb::ManualClock&) {
                                auto* h = static_cast<ShotHolder*>(w);
                                auto soft = update("Editor", [](QxInstallSoft& s) { s.setDownFailed(true); });
                                h->updates->updates = {soft};
                                // A failure notice brings up no sheet unless the page is in a
                                // window, so one is made for this picture although it does not
                                // appear in it.
                                h->window = std::make_unique<vb::ui::Window>(QRectF(0, 0, 760, 456));
                                Page& page = h->makePage();
                                h->window->contentView()->addSubview(page.view());
                                postChanged(soft);
                                // The sheet, laid into the picture.
                                vb::ui::Window* sheet = page.errorWin();
                                // The sheet is a window of its own and would not be painted with
                                // the holder. Made its child and given its full 400 x 140, it
                                // becomes the whole picture.
                                sheet->setParent(h);
                                sheet->setGeometry(0, 0, 400, 140);
                                sheet->show();
                            }}}});
}

TEST_F(SoftwareUpdatePageTest, PicturesMatchTheirReferences) {
    engine.reset();  // the pictures make their own
    registerShots();
    const QString dir = vb::test::picturesFolder();
    QStringList errors;
    QStringList files;
    for (const char* subject : {"software-updates", "software-update-panel", "software-update-sheet"})
        files += vb::ui::writeShots(dir, QString::fromLatin1(subject), 1.0, &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
    // Three pictures of the tabs, two of the panel and one of the sheet. A shot that was skipped
    // without an error would show up here.
    EXPECT_EQ(files.size(), 6);
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("software/updates")));
}

// --- end to end on the sample system ---------------------------------------------------------------

QxDaemonConnection& noDaemon() {
    // The random part makes the name one that no running service can have registered, so the
    // inventory has to do its work without a daemon. The object is static because its address is
    // handed out.
    static QxDaemonConnection connection(QStringLiteral("com.velbrin.test.nodaemon.w") +
                                         QUuid::createUuid().toString(QUuid::Id128));
    return connection;
}

// An application counts as offered when the first byte of its identifier's MD5 is even: 0x3a would
// be, 0x3b not. This has to match the server's own choice, since the expected set of updates is
// built from it.
bool offered(const QString& identifier) {
    return quint8(QCryptographicHash::hash(identifier.toUtf8(), QCryptographicHash::Md5)[0]) % 2 == 0;
}

TEST(SoftwareUpdatePageEndToEnd, OffersDownloadsInstallsOpensTheStoreAndReportsACutDownloadOnce) {
    vb::test::ensureGuiApp();
    vb::setMainBundleIdentifier(kApp);
    FixtureRoot root;
    const vb::samplemac::Summary planted = vb::samplemac::generate({.root = root.root(), .login = "tester"});
    ASSERT_TRUE(planted.ok()) << planted.error.toStdString();

    // The applications the stand-in offers an update for: one to download,
    // one whose archive it cuts, one it offers through the store.
    QString toDownload, toCut, inStore;
    QSet<QString> expected;
    // Sorts the planted applications into roles. Every offered one belongs to the expected set; a
    // store one can only fill `inStore`, while of the rest the first is to be downloaded and the
    // second to be cut off. Applications without an identifier are passed over.
    for (const QString& path : planted.software.value(QxSoftKindApplication)) {
        const QString id = vb::Bundle::fromMacPath(path).bundleIdentifier();
        if (id.isEmpty() || !offered(id)) continue;
        expected.insert(id);
        if (vb::services::ServiceStandIn::offersStoreLink(id)) {
            if (inStore.isEmpty()) inStore = id;
        } else if (toDownload.isEmpty()) {
            toDownload = id;
        } else if (toCut.isEmpty()) {
            toCut = id;
        }
    }
    // The steps below need one application for each role. An empty identifier would make the later
    // row lookups fail with a far less telling message.
    ASSERT_FALSE(toDownload.isEmpty());
    ASSERT_FALSE(toCut.isEmpty());
    ASSERT_FALSE(inStore.isEmpty()) << "the sample has no application the stand-in offers through the store";

    vb::services::StandInOptions options;
    options.storeLinks = true;
    options.cutUpdates = {toCut};
    vb::services::ServiceStandIn services(options);
    ASSERT_TRUE(services.listen(0));
    // Kept for the end of the test: the variable and the shared manager belong to the whole
    // process, and later tests must not be sent to this server.
    const QByteArray previousSettings = qgetenv(QxGlobalManager::SettingsEnvironment);
    qputenv(QxGlobalManager::SettingsEnvironment,
            QFile::encodeName(root.plist("/service-addresses.plist", services.settings())));
    // The shared manager may have read its addresses already, so setting the variable is not
    // enough; it has to read them again before anything asks for a service.
    QxGlobalManager::sharedManager()->reload();
    QxInstallSoft::setUsageSender([] {});

    {
        // The inner block ends all managers and the page before the settings are put back, so none
        // of them can ask for an address halfway through the change.
        QxConfigManager store(root.host("~/Library/Preferences/com.velbrin.software.config.plist"));
        vb::UserDefaults defaults(kApp, root.host("~/Library/Preferences/com.velbrin.tarvon.plist"));
        // The real queues this time: what is clicked below is downloaded and installed within the
        // fixture root.
        QxDownHelper downloads(true);
        QxInstallHelper installs(true);
        QxDownFileManger files(&store, &defaults, QxWebDataCache(root.host("~/icons")), true);
        QxLocalManager inventory(&noDaemon());
        QxUpdateManager updates(&inventory, &store, &files);
        // The recommendation and discount pages beside it on scripted panes, over offers that never come.
        qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        // A shared_ptr calls its deleter even when it holds a null pointer, which makes this a
        // guard that removes the factory whenever the block is left, also by a failed ASSERT.
        const std::shared_ptr<void> factoryBack(nullptr, [](void*) { qxsoftware::setWebPaneFactory({}); });
        QxDiscountManager discounts([](const QString&, QxWebQuery::DiscountHandler) {});
        QxSoftwareViewController container(nullptr, &defaults, nullptr, &inventory, &discounts, &updates, &files);
        vb::ui::Window window(QRectF(100, 100, 760, 520));
        window.contentView()->addSubview(container.view());
        container.view()->setFrame(QRectF(0, 0, 760, 520));
        window.show();
        container.setWorkStatus(1);
        Page* page = container.updateVC();
        int userActions = 0;
        page->setUserActionSender([&] { ++userActions; });
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !inventory.loadingWithFlag(0); }, 60s));
        // Starts the check for updates by hand when none are listed and the flag is not set, so
        // the test does not depend on when the timer would fire.
        if (page->listArray().isEmpty() && !updates.updateFlag()) updates.timerMethod();
        // Both conditions are needed: the list may already have rows while the manager is still
        // loading, and the comparison below wants the full set.
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !page->listArray().isEmpty() && !updates.loading(); }, 60s))
            << "no updates listed";

        // The offered updates are listed.
        QSet<QString> listed;
        for (const QxInstallSoftRef& soft : page->listArray()) listed.insert(soft->bundleID());
        // Compared as sets, because the order of the rows is not the point here. A failure shows
        // either an offer that got lost or one that was never made.
        EXPECT_EQ(listed, expected);
        // Looks the row up anew each time, since an installed update leaves the list and the rows
        // after it move up. It gives -1 for an update no longer listed.
        const auto rowOf = [&](const QString& id) {
            for (int i = 0; i < page->listArray().size(); ++i)
                if (page->listArray().at(i)->bundleID() == id) return i;
            return -1;
        };
        QxListOutlineView* list = page->listView();
        const auto click = [&](const QString& id, QRectF (QxUpdateStateCell::*rect)(const QRectF&, int) const,
                               int state) {
            const int row = rowOf(id);
            ASSERT_GE(row, 0) << id.toStdString();
            // The sample may list more rows than fit. The row is scrolled into view before its
            // frame is read, because scrolling changes the coordinates the click uses.
            list->scrollTo(list->model()->index(row, 0));
            const QRectF frame = list->cellFrame(Page::StateColumn, row);
            auto cell = list->preparedCell(Page::StateColumn, row);
            clickAt(list->viewport(), (static_cast<QxUpdateStateCell*>(cell.get())->*rect)(frame, state).center());
        };
        const auto cellState = [&](const QString& id) {
            const int row = rowOf(id);
            return row < 0 ? -1
                           : static_cast<QxUpdateStateCell*>(list->preparedCell(Page::StateColumn, row).get())->state();
        };

        // A store update opens its store address.
        vb::OpenRecorder recorder;
        const QxInstallSoftRef storeSoft = page->listArray().at(rowOf(inStore));
        EXPECT_TRUE(storeSoft->isAppstore());
        click(inStore, &QxUpdateStateCell::upgradeButtonWithFrame, 1);
        ASSERT_EQ(recorder.openedUrls().size(), 1);
        EXPECT_TRUE(recorder.openedUrls().first().toString().startsWith("macappstore://apps.store.example/"))
            << recorder.openedUrls().first().toString().toStdString();
        // Exactly one usage action for one opened address, as with the scripted manager.
        EXPECT_EQ(userActions, 1);

        // One downloads with its bar, installs and leaves the list; its download stays.
        const QxInstallSoftRef soft = page->listArray().at(rowOf(toDownload));
        QList<int> whileDownloading;  // the row's state at each notice of the running download
        // Looks at the row at the moment of each notice, since a fast download could be over
        // before the test next gets to check. The record is converted to its QxSoft base for the
        // comparison with the notice's object.
        vb::ObserverToken watch = vb::NotificationCenter::defaultCenter().observe(
            QString::fromLatin1(QxInstallSoftChangedNotification), nullptr, [&](const vb::Notification& n) {
                if (n.object == static_cast<const QxSoft*>(soft.get()) && soft->downloading())
                    whileDownloading << cellState(toDownload);
            });
        click(toDownload, &QxUpdateStateCell::upgradeButtonWithFrame, 1);
        // The row disappears only after both the download and the installation are through, so
        // this one condition covers the whole chain. On a timeout the message tells how far it
        // got.
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return rowOf(toDownload) < 0; }, 120s))
            << "the update never left the list: download state " << int(soft->downState()) << ", install state "
            << int(soft->installState()) << ", " << soft->downLink().toStdString() << " "
            << (soft->downError() ? soft->downError()->text().toStdString() : std::string());
        EXPECT_TRUE(soft->installFinish());
        // Reads the version from the bundle on disk. It equals the record's only if the new bundle
        // really is in place and the record has taken over its version.
        EXPECT_EQ(vb::readPlistDict(root.host(soft->bundlePath() + "/Contents/Info.plist"))
                      .value("CFBundleShortVersionString"),
                  soft->version());
        // Has to be checked first: with no entries, the comparison on the next line would set one
        // empty list against another and pass.
        EXPECT_FALSE(whileDownloading.isEmpty());
        EXPECT_EQ(whileDownloading, QList<int>(whileDownloading.size(), 2)) << "the bar while it downloads";
        EXPECT_FALSE(page->errorWin()->isSheet());

        // A download the stand-in cuts half-way: one failure sheet, the upgrade offered again.
        const QxInstallSoftRef cut = page->listArray().at(rowOf(toCut));
        click(toCut, &QxUpdateStateCell::upgradeButtonWithFrame, 1);
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return page->errorWin()->isSheet(); }, 60s)) << "no failure sheet";
        EXPECT_TRUE(cut->downFailed());
        EXPECT_EQ(page->errorTextField()->text(), qxsoftware::formatText(text("Software-50-12"), {cut->appName()}));
        // State 1 again: a failed download goes back to the upgrade button, so the user can retry
        // from the same row.
        EXPECT_EQ(cellState(toCut), 1);
        page->closeWin();
        // The condition never becomes true, so this always lasts the full 2.5 seconds while events
        // keep running. A queue that reported the same failure again would open a second sheet in
        // that time.
        vb::dispatch::waitUntil([] { return false; }, 2500ms);  // the download queue's next pass
        EXPECT_FALSE(page->errorWin()->isSheet()) << "one sheet for the failure";

        // The downloads tab lists the download; moving the folder moves the file,
        // deleting the row deletes it.
        page->choosedClicked(page->managementButton());
        QxManagementViewController* management = page->managementViewController();
        // One row, not two: the download that was cut off must not appear among the finished ones.
        ASSERT_EQ(management->listArray().size(), 1);
        EXPECT_EQ(management->listArray().first()->bundleID(), toDownload);
        // Taken before the folder changes. The name stays the same during the move, so it can be
        // looked for in both the new and the old place.
        const QString fileName = QFileInfo(soft->downFilePath()).fileName();
        root.folder("/Users/tester/Updates");
        management->changePanelDidEnd(true, root.host("/Users/tester/Updates"));
        QCoreApplication::processEvents();
        EXPECT_EQ(management->downTextField()->stringValue(), QStringLiteral(":/Users/tester/Updates"));
        EXPECT_TRUE(QFileInfo::exists(root.host("/Users/tester/Updates/" + fileName)));
        EXPECT_FALSE(QFileInfo::exists(root.host("~/Downloads/" + fileName)));
        QxHandListOutView* downloadsList = management->listView();
        auto operate = downloadsList->preparedCell(QxManagementViewController::OperatingColumn, 0);
        clickAt(downloadsList->viewport(), static_cast<QxDownloadOperateCell*>(operate.get())
                                               ->deleteFileButtonWithFrame(downloadsList->cellFrame(
                                                   QxManagementViewController::OperatingColumn, 0))
                                               .center());
        EXPECT_FALSE(QFileInfo::exists(root.host("/Users/tester/Updates/" + fileName)));
        EXPECT_TRUE(management->listArray().isEmpty());
        // The window was declared after the container and is destroyed before it. With the view
        // still inside, it would delete a view the container goes on using.
        container.view()->setParent(nullptr);
    }

    QxInstallSoft::setUsageSender({});
    qputenv(QxGlobalManager::SettingsEnvironment, previousSettings);
    // Reads the addresses once more after the variable is put back; otherwise the shared manager
    // would keep those of a server that ends with this test.
    QxGlobalManager::sharedManager()->reload();
    vb::setMainBundleIdentifier({});
}

}  // namespace
