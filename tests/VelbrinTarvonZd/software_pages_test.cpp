// The software centre's container page, the installed-software page and the
// uninstall window, with the real inventory over fixture roots (a scripted
// inventory where a case needs a state the fixture cannot make), and their
// pictures.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <set>
#include <thread>

#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDaemonConnection.h"
#include "QxSoftware/QxSoftCenter/Model/QxDiscountManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownFileManger.h"
#include "QxSoftware/QxSoftCenter/Model/QxLocalManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxUpdateManager.h"
#include "QxUICommon/QxController/QxKeptItemsView.h"
#include "VelbrinTarvonZd/QxSoftware/QxRecommendViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareDiscountViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareUninstallViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"
#include "VelbrinTarvonZd/QxSoftware/Uninstall/QxCleanAppWndController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxContainerView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareControls.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "platform/web/fake_web_pane.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"
#include "tests/support/wait.h"
#include "tools/samplemac/samplemac.h"

namespace {

using vb::test::FixtureRoot;
using Page = QxSoftwareUninstallViewController;
using Sheet = QxCleanAppWndController;

// One identifier serves as the main bundle's, as the domain of every UserDefaults here and as the
// second argument of vb::localString. The expected texts are looked up with it while the fixture
// has it set as the main bundle's, so a page and its test read the same table.
const QString kApp = QStringLiteral("com.velbrin.tarvon");

// The random UUID gives a service name that nothing else registers, so the inventory's connection
// finds no one at the other end. The static is built at the first call and outlives each manager
// that is handed its address.
QxDaemonConnection& noDaemon() {
    static QxDaemonConnection connection(QStringLiteral("com.velbrin.test.nodaemon.p") +
                                         QUuid::createUuid().toString(QUuid::Id128));
    return connection;
}

// An empty identifier is passed on as it stands; the NoId bundle of the window-for-a-path case
// depends on that.
QString appAt(FixtureRoot& root, const QString& macPath, const QString& identifier, const QString& name) {
    vb::test::AppBundleSpec spec;
    spec.identifier = identifier;
    spec.extraInfo.insert("CFBundleName", name);
    return root.appBundle(macPath, spec);
}

// An inventory that answers as told: no scans.
class ScriptedInventory : public QxLocalManager {
public:
    // The NoScans constructor keeps the base from scanning, while the filter, sort and search
    // settings are still the base's own. That is why a case can read filterFlag() or sortFlag()
    // from this class.
    ScriptedInventory() : QxLocalManager(NoScans{}) {}
    // A flag without an entry gives nullopt, while an entry with an empty list gives that empty
    // list, so a case can script both states. The stored order is returned untouched: filter, sort
    // and search do not change what a page gets from here.
    std::optional<QxSoftList> softsWithFlag(int flag) override {
        const auto it = lists.find(flag);
        if (it == lists.end()) return std::nullopt;
        return it->second;
    }
    bool loadingWithFlag(int flag) const override { return loading.count(flag) > 0; }
    // Notes the flag and starts nothing, so a case can check both how often the page asked and for
    // which kind.
    void refreshWithFlag(int flag) override { refreshed.push_back(flag); }
    // Keyed by the kind's flag: 2 for applications, 4 for plug-ins.
    std::map<int, QxSoftList> lists;
    std::set<int> loading;
    std::vector<int> refreshed;
};

// The updates page's side of a container: no updates, no downloads, kept in
// a folder of its own.
struct NoUpdates {
    struct Manager : QxUpdateManager {
        Manager() : QxUpdateManager(NoChecks{}) {}
    };
    // Declared first because the members below build their paths from it. It is also destroyed
    // last, after the stores that keep their files in it.
    QTemporaryDir dir;
    Manager updates;
    QxConfigManager store{dir.filePath("config.plist")};
    vb::UserDefaults defaults{kApp, dir.filePath("defaults.plist")};
    // Holds the addresses of store and defaults, so it has to stay below both of them.
    QxDownFileManger files{&store, &defaults, QxWebDataCache(dir.filePath("icons")), false};
};

// A negative daysUnused means that no last use is known: neither the time nor the inactive mark is
// set. Zero or more sets both, so 100.9 gives an inactive record, while 89 and exactly 90 give an
// active one.
QxUninstallSoftRef record(const QString& name, const QString& version, double daysUnused = -1) {
    auto soft = std::make_shared<QxUninstallSoft>();
    soft->setAppName(name);
    soft->setVersion(version);
    soft->setBundleID(QStringLiteral("com.maker.") + name.toLower());
    // The path follows from the name, "Beta" giving /Applications/Beta.app. The cases on opening
    // and revealing expect exactly these paths, though no such bundle is put on disk.
    soft->setBundlePath(QStringLiteral("/Applications/%1.app").arg(name));
    soft->setBundleSize(12 * 1024 * 1024);
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    icon.fill(QColor(80, 150, 210));
    soft->setIcon(icon);
    if (daysUnused >= 0) {
        // The product is cast to qint64 because milliseconds outgrow 32 bits after about 25 days:
        // 100 days are 8,640,000,000 ms. Fractions of a day are kept, which the text about unused
        // days needs for its rounding check.
        soft->setLatestTime(QDateTime::currentDateTimeUtc().addMSecs(-qint64(daysUnused * 86400 * 1000)));
        soft->setInactive(daysUnused > 90);
    }
    return soft;
}

// Sets the process-wide hooks before each case and clears them afterwards. A case makes its
// FixtureRoot first and plants its bundles, and only then calls inventory(), since the scans read
// what is there when they run.
class SoftwarePagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because widgets and pictures need a running QApplication.
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        // The recommendation and discount pages on scripted panes, over offers that never come.
        qxsoftware::setWebPaneFactory([this] {
            auto pane = std::make_unique<vb::web::FakeWebPane>();
            // The page that asked for the pane owns it. The list keeps a QPointer, which turns
            // null when the pane is deleted.
            panes << pane.get();
            return pane;
        });
        // The fetch function drops its handler uncalled, so a request for discounts stays
        // unanswered and no case depends on a network.
        discounts = std::make_unique<QxDiscountManager>([](const QString&, QxWebQuery::DiscountHandler) {});
    }
    void TearDown() override {
        // The factory captures this fixture, so it must be gone before the fixture is destroyed.
        qxsoftware::setWebPaneFactory({});
        vb::setMainBundleIdentifier({});
    }

    // The real inventory over the root, its scans ended.
    std::unique_ptr<QxLocalManager> inventory() {
        // The manager keeps a pointer to the shared connection and does not own it.
        auto manager = std::make_unique<QxLocalManager>(&noDaemon());
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one. A timeout is recorded as a failure and the case goes on with the manager as
        // it is.
        EXPECT_TRUE(vb::test::waitUntil([&] { return !manager->loadingWithFlag(0); }, "the scans' end"));
        // Handles what the scans left in the main thread's queue, so that a page built next does
        // not start with old events waiting.
        QCoreApplication::processEvents();
        return manager;
    }

    std::unique_ptr<QxDiscountManager> discounts;
    QList<QPointer<vb::web::FakeWebPane>> panes;
};

// A left click with the positions a window gives (QTest's clicks give the
// widget's own position as the scene position).
void clickAt(QWidget* widget, QPointF at) {
    // The handlers get three positions for the same point: in the widget, in its window and on the
    // screen. For a viewport inside a window the first two differ by the viewport's offset.
    const QPointF scene = widget->mapTo(widget->window(), at);
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, scene, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once and takes no ownership. The events can therefore live on the
    // stack, and the click's effects are there when clickAt returns.
    QApplication::sendEvent(widget, &press);
    // The button that caused the event is the left one, but the set of buttons still held is
    // empty, as it is after a real release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, scene, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Keeps the list's order, so a comparison with the result checks the sorting as well as the
// content.
QStringList names(const QxSoftList& list) {
    QStringList out;
    for (const auto& soft : list) out << soft->appName();
    return out;
}

// --- container ---------------------------------------------------------------------------------------

TEST_F(SoftwarePagesTest, ContainerHeaderAndOneSubPageAtATime) {
    // The root and the defaults are declared before the container and so outlive it; the container
    // keeps the address of the defaults in g_defaultSet.
    FixtureRoot root;
    auto manager = inventory();
    vb::UserDefaults defaults(kApp, root.host("~/Library/Preferences/test.plist"));
    NoUpdates none;
    // A container of an earlier case has gone and left no defaults behind.
    ASSERT_EQ(g_defaultSet(), nullptr);
    QxSoftwareViewController container(nullptr, &defaults, nullptr, manager.get(), discounts.get(), &none.updates,
                                       &none.files);
    // The first container sets g_defaultSet; a second one changes nothing.
    EXPECT_EQ(g_defaultSet(), &defaults);
    {
        // The inner scope ends the second container before its own defaults. The check stands
        // inside the scope, while both containers are alive.
        vb::UserDefaults other(kApp, root.host("~/Library/Preferences/other.plist"));
        QxSoftwareViewController second(nullptr, &other, nullptr, manager.get(), discounts.get(), &none.updates,
                                        &none.files);
        EXPECT_EQ(g_defaultSet(), &defaults);
    }
    // Calling view() loads the page, and the load does the first switch that the checks below
    // depend on.
    container.view()->resize(760, 520);
    // The first switch (at load) loaded all four sub-pages; the recommendations
    // and discounts are slots 0 and 3, and the recommendation page is loading.
    EXPECT_TRUE(container.homeVC()->isViewLoaded());
    EXPECT_TRUE(container.uninstallVC()->isViewLoaded());
    EXPECT_TRUE(container.discountVC()->isViewLoaded());
    EXPECT_EQ(container.subPageView(0), container.homeVC()->view());
    EXPECT_EQ(container.subPageView(3), container.discountVC()->view());
    EXPECT_EQ(&container.discountVC()->discountManager(), discounts.get());
    // An ASSERT, since the next line dereferences the pane.
    ASSERT_TRUE(container.homeVC()->webView());
    // The cast holds because the factory set in SetUp makes nothing but FakeWebPane. Exactly one
    // load means that building the other sub-pages did not load the recommendations again.
    EXPECT_EQ(static_cast<vb::web::FakeWebPane*>(container.homeVC()->webView())->loads().size(), 1);
    // The status doubles as the slot number of the sub-page. Statuses 0 and 3 share an icon, so
    // the title and the info text have to tell them apart.
    const struct {
        qint64 status;
        const char* icon;
        const char* title;
        const char* info;
    } rows[] = {
        {0, "softwareIcon", "Software-1-1", "Software-1-2"},
        {1, "upgateIcon", "Software-2-1-1", "Software-2-1-2"},
        {2, "unInstallIcon", "Software-3-1-1", "Software-3-1-2"},
        {3, "softwareIcon", "Software-4-1-1", "Software-4-1-2"},
    };
    for (const auto& row : rows) {
        container.setWorkStatus(row.status);
        EXPECT_EQ(container.workStatus(), row.status);
        EXPECT_EQ(container.headerIconName(), QLatin1String(row.icon));
        EXPECT_FALSE(container.iconImageView()->image().isNull());
        // A lookup that fails on both sides would pass this comparison, so the next line also
        // rules out the bare key.
        EXPECT_EQ(container.titleFieldView()->stringValue(), vb::localString(QLatin1String(row.title), kApp));
        EXPECT_NE(container.titleFieldView()->stringValue(), QLatin1String(row.title)) << "a text behind the key";
        EXPECT_EQ(container.infoFieldView()->stringValue(), vb::localString(QLatin1String(row.info), kApp));
        const auto shown = container.desktopView()->subviews();
        // Has to hold before first() is called. It also shows that the previous sub-page was taken
        // out and not just covered.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.first(), container.subPageView(int(row.status)));
        // The sub-page is laid out to fill the content area from its origin, whatever size it had
        // before.
        EXPECT_EQ(shown.first()->frame(), container.desktopView()->bounds());
    }
    // Another number clears the header and the content area.
    container.setWorkStatus(7);
    EXPECT_TRUE(container.iconImageView()->image().isNull());
    EXPECT_TRUE(container.titleFieldView()->stringValue().isEmpty());
    EXPECT_TRUE(container.infoFieldView()->stringValue().isEmpty());
    EXPECT_TRUE(container.desktopView()->subviews().isEmpty());

    // A hidden sub-page keeps its state.
    container.setWorkStatus(2);
    // The text goes to the field of the page and from there to the inventory as its search string.
    container.uninstallVC()->searchField()->setText(QStringLiteral("zz"));
    container.uninstallVC()->buttonClicked(container.uninstallVC()->kindButton(8));
    // Goes away and comes back. The text and the kind read below would be lost if a switch built
    // the sub-page anew.
    container.setWorkStatus(0);
    container.setWorkStatus(2);
    EXPECT_EQ(container.uninstallVC()->searchField()->text(), QStringLiteral("zz"));
    EXPECT_EQ(container.uninstallVC()->currentLocalFlag(), 8);
    // The search string lives in the inventory and not in the page, so it is emptied there.
    manager->setFilterString({});
}

// --- installed-software page ---------------------------------------------------------------------

TEST_F(SoftwarePagesTest, InstalledPageStartsWithApplicationsByNameAndSwitchesKinds) {
    FixtureRoot root;
    // The bundles are planted out of alphabetical order, so the sorted list expected below has to
    // come from the inventory's sort.
    appAt(root, "/Applications/Zeta.app", "com.maker.zeta", "Zeta");
    appAt(root, "/Applications/Alpha.app", "com.maker.alpha", "Alpha");
    appAt(root, "/Applications/Mid.app", "com.maker.mid", "Mid");
    // This receipt is what sets Mid apart as a store application: with the store filter on, it is
    // the one name left in the list.
    root.file("/Applications/Mid.app/Contents/_MASReceipt/receipt", 100);
    vb::test::AppBundleSpec plugin;
    plugin.identifier = "com.maker.flash";
    plugin.extraInfo.insert("CFBundleName", "Flash");
    root.appBundle("/Library/Internet Plug-Ins/Flash.plugin", plugin);
    auto manager = inventory();
    Page page(manager.get());
    page.view()->resize(760, 456);

    // A fresh page shows kind 2, applications, without any click.
    EXPECT_EQ(page.currentLocalFlag(), 2);
    EXPECT_EQ(names(page.listArray()), (QStringList{"Alpha", "Mid", "Zeta"}));
    EXPECT_EQ(page.kindButtonImageName(page.appButton()), QStringLiteral("appBtn_enter"));
    EXPECT_FALSE(page.localAllAppButton()->isHidden());
    // A disabled sort button marks the order in use; there is no separate mark. The button is
    // enabled again when another order is chosen.
    EXPECT_FALSE(page.localSortDefault()->isEnabled()) << "the chosen sort button is disabled";
    EXPECT_EQ(manager->sortFlag(), 0);

    // Applications come last because the page starts with them. Each click in the loop is then a
    // real change of kind, and the loop ends where it began.
    const struct {
        int flag;
        const char* image;
        const char* tip;
    } kinds[] = {{QxSoftKindPlugin, "plug_enter", "Software-3-1-10"},
                 {QxSoftKindWidget, "widge_enter", "Software-3-1-11"},
                 {QxSoftKindScreenSaver, "screen_enter", "Software-3-1-12"},
                 {QxSoftKindPreferencePane, "pref_enter", "Software-3-1-13"},
                 {QxSoftKindApplication, "appBtn_enter", "Software-3-1-9"}};
    for (const auto& kind : kinds) {
        vb::cells::Button* button = page.kindButton(kind.flag);
        page.buttonClicked(button);
        EXPECT_EQ(page.currentLocalFlag(), kind.flag);
        EXPECT_EQ(page.kindButtonImageName(button), QLatin1String(kind.image));
        EXPECT_EQ(page.selectedKindButton(), button);
        EXPECT_EQ(button->toolTip(), vb::localString(QLatin1String(kind.tip), kApp));
        // The buttons for all and for store applications make sense for kind 2 alone, so they have
        // to be hidden for the other four kinds and come back with the last row.
        EXPECT_EQ(page.localAllAppButton()->isHidden(), kind.flag != 2) << kind.flag;
        EXPECT_EQ(page.localMacStoreAppButton()->isHidden(), kind.flag != 2) << kind.flag;
        // Just one kind button may carry its "_enter" picture. Without this check, a click that
        // lit the new button and left the old one lit would pass.
        for (int other : {QxSoftKindApplication, QxSoftKindPlugin, QxSoftKindWidget, QxSoftKindScreenSaver,
                          QxSoftKindPreferencePane}) {
            if (other != kind.flag) {
                EXPECT_FALSE(page.kindButtonImageName(page.kindButton(other)).endsWith("_enter"));
            }
        }
    }
    // Flag 4 is the plug-in kind, and Flash is the one plug-in under this root.
    page.buttonClicked(page.kindButton(4));
    EXPECT_EQ(names(page.listArray()), QStringList{"Flash"});
    // Back to applications, since the filter buttons used next are hidden for the other kinds.
    page.buttonClicked(page.appButton());

    // Filter, sort and search live in the shared inventory.
    page.choosedClicked(page.localMacStoreAppButton());
    // Filter flag 1 means store applications and 0 means all of them.
    EXPECT_EQ(manager->filterFlag(), 1);
    EXPECT_EQ(names(page.listArray()), QStringList{"Mid"});
    page.choosedClicked(page.localAllAppButton());
    EXPECT_EQ(manager->filterFlag(), 0);
    // Sort flag 1 is the order by size; the page started with 0, the order by name.
    page.sortAction(page.localSortSize());
    EXPECT_EQ(manager->sortFlag(), 1);
    EXPECT_FALSE(page.localSortSize()->isEnabled());
    EXPECT_TRUE(page.localSortDefault()->isEnabled());
    // Upper case on purpose: "ALP" has to find "Alpha". The field hands its text on at each
    // change, so no Return key is needed.
    page.searchField()->setText(QStringLiteral("ALP"));
    EXPECT_EQ(manager->filterString(), QStringLiteral("ALP"));
    EXPECT_EQ(names(page.listArray()), QStringList{"Alpha"});
    page.searchField()->clear();
    // Just the number is checked, as the list is now ordered by size and no longer by name.
    EXPECT_EQ(page.listArray().size(), 3);
}

// The scripted inventory gives exact ages and load states, which the fixture's bundles cannot. The
// case goes through the cells, the load status and the sleepy request in turn, on the same page.
TEST_F(SoftwarePagesTest, RowsLoadStatusAndTheSleepyRequest) {
    ScriptedInventory inventory;
    // One record past the 90-day limit, one just below it and without a version, and one whose
    // name is far wider than the page and whose last use is unknown.
    inventory.lists[2] = {record("Unused", "2.0", 100.9), record("Recent", "", 89), record(QString(600, u'N'), "1")};
    inventory.lists[4] = {record("Plugin", "1")};
    Page page(&inventory);
    page.view()->resize(760, 456);
    ASSERT_EQ(page.listArray().size(), 3);

    // preparedCell hands over a cell of the base type. The pointer is released and wrapped again
    // as the derived type, so the cell still has one owner.
    const auto nameCell = [&](int row) {
        return std::unique_ptr<QxDisplayImageTextCell>(
            static_cast<QxDisplayImageTextCell*>(page.listView()->preparedCell(Page::NameColumn, row).release()));
    };
    auto unused = nameCell(0);
    EXPECT_EQ(unused->titleValue(), QStringLiteral("Unused    2.0"));
    EXPECT_TRUE(unused->inactiveFlag());
    // Whole days are cut and not rounded: 100.9 days read as 100, not 101.
    EXPECT_EQ(unused->dataValue1(), QStringLiteral("Not used for 100 days"));
    EXPECT_FALSE(unused->inactiveImage().isNull());
    const QModelIndex tip0 = page.listView()->model()->index(0, Page::NameColumn);
    // The tip comes from the model, not from the cell, so the same text is checked on both ways.
    EXPECT_EQ(tip0.data(Qt::ToolTipRole).toString(), QStringLiteral("Not used for 100 days"));
    auto recent = nameCell(1);
    EXPECT_EQ(recent->titleValue(), QStringLiteral("Recent    ")) << "a missing version: the name and four blanks";
    EXPECT_FALSE(recent->inactiveFlag());
    EXPECT_TRUE(recent->dataValue1().isNull());
    // An active record gives an invalid variant and not an empty string, so Qt has no tip to show.
    EXPECT_FALSE(page.listView()->model()->index(1, 0).data(Qt::ToolTipRole).isValid());
    // Images are compared by content. Row 2 has no known last use and must look like the recently
    // used row 1, not like the unused row 0.
    const auto buttonImage = [&](int row) { return page.listView()->preparedCell(Page::ButtonColumn, row)->image(); };
    EXPECT_NE(buttonImage(0), buttonImage(1)) << "the not-launched button for the unused application";
    EXPECT_EQ(buttonImage(1), buttonImage(2));

    // The load status follows only the kind on show.
    inventory.loading = {4};
    // The inventory sends no notice when the script changes its loading set, so the page has to be
    // told to read it again.
    page.refreshLoadStatus();
    EXPECT_FALSE(page.loadingView()->isAnimating());
    EXPECT_TRUE(page.refreshButton()->isEnabled());
    inventory.loading = {2};
    page.refreshLoadStatus();
    EXPECT_TRUE(page.loadingView()->isAnimating());
    // While the kind on show is loading, the refresh and the filter buttons are off, so that no
    // second scan or change of filter starts in the middle.
    EXPECT_FALSE(page.refreshButton()->isEnabled());
    EXPECT_FALSE(page.localAllAppButton()->isEnabled());
    inventory.loading.clear();
    page.refreshAction();
    // Exactly one call with the flag of the kind on show. The list would also hold any refresh
    // that the page had asked for by itself since it was made.
    EXPECT_EQ(inventory.refreshed, std::vector<int>{2});

    // The sleepy request from another kind, a store filter and a search set:
    // all applications by last use, the search kept.
    page.buttonClicked(page.kindButton(4));
    // The click sets the filter although another kind is shown, so the sleepy request has
    // something to undo.
    page.choosedClicked(page.localMacStoreAppButton());
    page.searchField()->setText(QStringLiteral("e"));
    // Posted on the main thread, where the page acts on it at once; the checks below need no wait.
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kHomeClickSleepyNotification));
    EXPECT_EQ(page.currentLocalFlag(), 2);
    EXPECT_EQ(inventory.filterFlag(), 0);
    // Sort flag 2 is the order by last use.
    EXPECT_EQ(inventory.sortFlag(), 2);
    EXPECT_EQ(inventory.filterString(), QStringLiteral("e"));
    EXPECT_FALSE(page.localSortTime()->isEnabled());
}

// Widgets may be touched on the main thread alone, while the inventory can post its notices from a
// worker. The page has to pass such a notice on to its own thread before it reloads.
TEST_F(SoftwarePagesTest, NoticesFromAWorkerAreHandledOnTheMainThread) {
    ScriptedInventory inventory;
    inventory.lists[2] = {record("One", "1")};
    Page page(&inventory);
    // Loads the view, so the page has read its one record before the list grows.
    page.view();
    // Changed before the worker starts, so the two threads do not touch the scripted list at the
    // same time.
    inventory.lists[2] = {record("One", "1"), record("Two", "1")};
    std::thread worker([&] {
        vb::NotificationCenter::defaultCenter().postNotificationName(
            QString::fromLatin1(QxLocalManagerChangedNotification), &inventory);
    });
    // After the join the notice has been posted in full, but the main event loop has not run yet.
    // A page that reloaded directly on the worker would already show two rows here.
    worker.join();
    EXPECT_EQ(page.listArray().size(), 1) << "nothing touched off the main thread";
    EXPECT_TRUE(vb::test::waitUntil([&] { return page.listArray().size() == 2; }, "the reload on the main thread"));
}

// A scan's deliveries: each carries its kind's whole list. Rows that only
// came or only went are inserted or removed in place, so the selected record
// stays selected and the rest of the list stays where it was; a list in
// another order is shown whole, the selected record still selected; another
// kind's delivery leaves the list.
TEST_F(SoftwarePagesTest, DeliveriesInsertAndRemoveRowsInPlace) {
    ScriptedInventory inventory;
    // One record for each name for the whole case. A row that stays in a delivery is then carried
    // by the same object, as it is when a scan delivers its list again.
    std::map<QString, QxUninstallSoftRef> made;
    const auto list = [&](const QStringList& named) {
        QxSoftList out;
        for (const QString& name : named) {
            // The index operator adds an empty reference for a new name, and the next line fills
            // it through the reference.
            auto& soft = made[name];
            if (!soft) soft = record(name, "1");
            out << soft;
        }
        return out;
    };
    inventory.lists[2] = list({"Bravo", "Delta"});
    Page page(&inventory);
    page.view()->resize(760, 456);
    page.view()->show();
    QxListOutlineView* view = page.listView();
    // These count signals, not rows: one signal covers a run of neighbouring rows.
    int resets = 0, inserted = 0, removed = 0;
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(view->model(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(view->model(), &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    // The list travels in the notice itself. The scripted inventory still holds just Bravo and
    // Delta, so a page that asked it again would show the wrong rows.
    const auto deliver = [&](int kind, const QxSoftList& carried) {
        vb::NotificationCenter::defaultCenter().postNotificationName(
            QString::fromLatin1(QxLocalManagerChangedNotification), &inventory,
            {{QString::fromLatin1(QxLocalManagerFlagKey), kind},
             {QString::fromLatin1(QxLocalManagerFinishKey), false},
             {QString::fromLatin1(QxLocalManagerListKey), QVariant::fromValue(carried)}});
    };
    // Gives an empty string unless exactly one row is selected. The name is looked up in the
    // page's list by the model's row number, so the two also have to agree with each other.
    const auto selected = [&] {
        const QModelIndexList rows = view->selectionModel()->selectedRows();
        return rows.size() == 1 ? page.listArray().at(rows.first().row())->appName() : QString();
    };
    // Row 1 is Delta, which is part of each applications list below and so can stay selected
    // throughout.
    view->selectionModel()->select(view->model()->index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_EQ(selected(), QStringLiteral("Delta"));

    struct Step {
        const char* what;
        int kind;
        QStringList carried;
        QStringList shown;
        int resets, inserted, removed;
    };
    // Each step starts from the rows the previous one left. From Bravo and Delta the first inserts
    // three runs: Alpha, then Charlie, then Echo with Foxtrot. The fourth removes two: Alpha with
    // Bravo, then Echo. A changed order cannot be shown by inserting and removing alone in this
    // count, so the last step expects one reset.
    const Step steps[] = {
        {"rows before, between and after",
         2,
         {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"},
         {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"},
         0,
         3,
         0},
        {"the same list again",
         2,
         {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"},
         {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"},
         0,
         0,
         0},
        {"another kind's list", 4, {"Kilo"}, {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"}, 0, 0, 0},
        {"two runs removed", 2, {"Charlie", "Delta", "Foxtrot"}, {"Charlie", "Delta", "Foxtrot"}, 0, 0, 2},
        {"another order", 2, {"Foxtrot", "Delta", "Charlie"}, {"Foxtrot", "Delta", "Charlie"}, 1, 0, 0},
    };
    for (const Step& step : steps) {
        // Cleared before each delivery, so that the counts belong to this step alone.
        resets = inserted = removed = 0;
        deliver(step.kind, list(step.carried));
        EXPECT_EQ(names(page.listArray()), step.shown) << step.what;
        EXPECT_EQ(view->model()->rowCount(), step.shown.size()) << step.what;
        EXPECT_EQ(resets, step.resets) << step.what;
        EXPECT_EQ(inserted, step.inserted) << step.what;
        EXPECT_EQ(removed, step.removed) << step.what;
        // The row number changes while the record does not: Delta is at row 3 after the first step
        // and at row 1 after the removal.
        EXPECT_EQ(selected(), QStringLiteral("Delta")) << step.what;
    }
    // Every row draws its own record after the changes.
    for (int row = 0; row < page.listArray().size(); ++row) {
        // The cell is prepared anew for each row. A cell filled from an outdated row number would
        // carry another record's name.
        auto cell = view->preparedCell(Page::NameColumn, row);
        EXPECT_TRUE(static_cast<QxDisplayImageTextCell*>(cell.get())
                        ->titleValue()
                        .startsWith(page.listArray().at(row)->appName()));
    }
}

// The clicks go to the real viewport, at places taken from the cells' own geometry. The view is
// shown first so that the rows are laid out.
TEST_F(SoftwarePagesTest, OpenRevealAndTheClickedRowsUninstallButton) {
    ScriptedInventory inventory;
    inventory.lists[2] = {record("Alpha", "1"), record("Beta", "1"), record("Gamma", "1")};
    Page page(&inventory);
    page.view()->resize(760, 456);
    page.view()->show();
    // Notes the files opened and the paths revealed while it lives, which lets the case check them
    // by path.
    vb::OpenRecorder recorder;

    // A click on a row's icon opens the bundle; the title only selects.
    QxListOutlineView* list = page.listView();
    const QRectF frame = list->cellFrame(Page::NameColumn, 1);
    auto cell = list->preparedCell(Page::NameColumn, 1);
    // The cell itself says where its title and its icon are drawn within the row's frame, so the
    // case holds no pixel positions of its own.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      static_cast<QxDisplayImageTextCell*>(cell.get())->titleRectForBounds(frame).center().toPoint());
    EXPECT_TRUE(recorder.openedFiles().isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell->imageRectForBounds(frame).center().toPoint());
    EXPECT_EQ(recorder.openedFiles(), QStringList{"/Applications/Beta.app"});
    // Stands for the row under the pointer, which the launch and reveal actions use. It is
    // independent of the selection.
    page.setClickedRow(2);
    page.launchClicked();
    page.revealClicked();
    EXPECT_EQ(recorder.openedFiles().last(), QStringLiteral("/Applications/Gamma.app"));
    EXPECT_EQ(recorder.revealedPaths(), QStringList{"/Applications/Gamma.app"});
    // A row of -1 means that no row was clicked; the launch then does nothing and the count stays
    // at two, Beta and Gamma.
    page.setClickedRow(-1);
    page.launchClicked();
    EXPECT_EQ(recorder.openedFiles().size(), 2);

    // Row 0 selected, the button of row 2 clicked: the sheet is for row 2.
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QRectF button = list->cellFrame(Page::ButtonColumn, 2);
    // The button sits in a column of its own. The record has to come from the row that was
    // clicked, not from the selected row 0.
    clickAt(list->viewport(), button.center());
    // An ASSERT, since the next line reads the record's name through this reference.
    ASSERT_NE(page.unInstallWndController()->soft(), nullptr);
    EXPECT_EQ(page.unInstallWndController()->soft()->appName(), QStringLiteral("Gamma"));
    page.unInstallWndController()->closeWnd();
}

// Requests by path are turned down without a message or a change of state unless they name a
// readable bundle with an identifier, the monitor is not paused and the sheet is free. Each check
// below breaks one of these conditions.
TEST_F(SoftwarePagesTest, ShowUninstallWindowForAPath) {
    FixtureRoot root;
    appAt(root, "/Applications/Editor.app", "com.maker.editor", "Editor");
    appAt(root, "/Applications/NoId.app", "", "NoId");
    root.folder("/Applications/Folder");
    // The property list is cut off in the middle of a tag, so the bundle is there but its
    // description cannot be read.
    root.file("/Applications/Broken.app/Contents/Info.plist", QByteArray("<plist><dict><key>CFBund"));
    ScriptedInventory inventory;
    Page page(&inventory);
    page.view();
    bool installing = false;
    // The function reads the variable by reference, so the case pauses and resumes the monitor by
    // changing the variable.
    page.setPausedMonitor([&] { return installing; });
    Sheet* sheet = page.unInstallWndController();
    // In turn: no path, a folder that is no bundle, a bundle without an identifier, one with a
    // broken property list, one that is missing, and a path that is no application at all.
    for (const char* path : {"", "/Applications/Folder", "/Applications/NoId.app", "/Applications/Broken.app",
                             "/Applications/Missing.app", "/Users/tester/file.txt"}) {
        page.showUninstallWnd(QString::fromLatin1(path));
        // Loaded is the state of a fresh sheet. Finding it again after each path shows that no
        // search was started, not even a short one.
        EXPECT_EQ(sheet->state(), Sheet::Loaded) << path;
        EXPECT_EQ(sheet->soft(), nullptr) << path;
    }
    // The path is valid this time, so the pause is the one reason to turn it down. The same path
    // is accepted as soon as the variable changes.
    installing = true;
    page.showUninstallWnd(QStringLiteral("/Applications/Editor.app"));
    EXPECT_EQ(sheet->state(), Sheet::Loaded);
    installing = false;
    page.showUninstallWnd(QStringLiteral("/Applications/Editor.app"));
    // The call returns while the search is still to end; the list is there when the state becomes
    // Listed.
    EXPECT_EQ(sheet->state(), Sheet::Searching);
    EXPECT_TRUE(sheet->window()->isWindowVisible());
    EXPECT_TRUE(vb::test::waitUntil([&] { return sheet->state() == Sheet::Listed; }, "the search's end"));
    // A second request while the sheet is up is ignored.
    appAt(root, "/Applications/Other.app", "com.maker.other", "Other");
    // Taking up the second path would replace the record while the user is looking at the
    // leftovers of the first.
    page.showUninstallWnd(QStringLiteral("/Applications/Other.app"));
    EXPECT_EQ(sheet->soft()->appName(), QStringLiteral("Editor"));
    EXPECT_EQ(sheet->state(), Sheet::Listed);
    sheet->closeWnd();
    EXPECT_EQ(sheet->state(), Sheet::Closed);
    EXPECT_FALSE(sheet->window()->isWindowVisible());
}

// --- uninstall window ------------------------------------------------------------------------------

TEST_F(SoftwarePagesTest, SizeTextsAndResultLine) {
    // The unit changes at 1000 but the division is by 1024. So 999 stays in bytes, 1000 becomes
    // 1000 / 1024 = 0.98 and shows as 1.0 KB, and 12 * 1024 * 1024 gives exactly 12.0 MB.
    const struct {
        quint64 bytes;
        const char* text;
    } sizes[] = {{0, "0 Byte"},
                 {999, "999 Byte"},
                 {1000, "1.0 KB"},
                 {1536, "1.5 KB"},
                 {12 * 1024 * 1024, "12.0 MB"},
                 {5ull * 1024 * 1024 * 1024, "5.0 GB"},
                 {4ull * 1024 * 1024 * 1024 + 512ull * 1024 * 1024, "4.5 GB"}};
    for (const auto& s : sizes) EXPECT_EQ(qxsoftware::stringFromFileSize(s.bytes), QLatin1String(s.text)) << s.bytes;

    FixtureRoot root;
    // An application is installed, so the zero found below shows that a nameless record matches
    // nothing, and not that the disk is empty.
    appAt(root, "/Applications/Editor.app", "com.maker.editor", "Editor");
    Sheet sheet;
    EXPECT_EQ(sheet.state(), Sheet::Loaded);
    EXPECT_TRUE(sheet.closeButton()->isHidden());
    EXPECT_TRUE(sheet.cleanerIndicator()->isHidden());
    // A record without a name finds nothing: 0 items, "0 Byte".
    sheet.setSoft(std::make_shared<QxUninstallSoft>());
    sheet.startScan();
    // Read before the event loop runs again, so the end of the search cannot have been taken in
    // yet.
    EXPECT_EQ(sheet.state(), Sheet::Searching);
    EXPECT_TRUE(sheet.progressIndicator()->isAnimating());
    EXPECT_TRUE(vb::test::waitUntil([&] { return sheet.state() == Sheet::Listed; }, "the search's end"));
    EXPECT_EQ(sheet.searchResultText(), QStringLiteral("0 items found, 0 Byte in all"));
    EXPECT_FALSE(sheet.closeButton()->isHidden());
    EXPECT_TRUE(sheet.cleanerIndicator()->isHidden());
    EXPECT_FALSE(sheet.progressIndicator()->isAnimating());
}

// Follows one sheet through its whole life: two overlapping searches, ticks, the removal and the
// close. Each part starts from the state the one before left.
TEST_F(SoftwarePagesTest, TicksRemovalAndTheDroppedLateResult) {
    FixtureRoot root;
    appAt(root, "/Applications/Editor.app", "com.maker.editor", "Editor");
    // Two leftovers carry the identifier and one, the support folder, carries just the name. With
    // the bundle itself they make up what the search can find.
    root.file("/Users/tester/Library/Caches/com.maker.editor/cache.db", 2048);
    root.file("/Users/tester/Library/Preferences/com.maker.editor.plist", 100);
    root.file("/Users/tester/Library/Application Support/Editor/data.db", 5000);
    appAt(root, "/Applications/Other.app", "com.maker.other", "Other");
    Sheet sheet;
    // A dropped result changes nothing that can be seen in the sheet. Its log line is the one sign
    // that it came and was ignored.
    vb::LogCapture log(true);
    // Two searches in a row: only the last one's result is listed.
    sheet.setSoft(QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath("/Applications/Other.app")));
    // The second startScan follows without a wait, so the first search may still be running when
    // the record changes.
    sheet.startScan();
    sheet.setSoft(QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath("/Applications/Editor.app")));
    sheet.startScan();
    ASSERT_TRUE(vb::test::waitUntil([&] { return sheet.state() == Sheet::Listed; }, "the search's end"));
    // The earlier search's result, before or after the later one's, is dropped.
    ASSERT_TRUE(vb::test::waitUntil([&] { return log.contains("an earlier leftover search ended"); },
                                    "the earlier search's result to be dropped"));
    for (const auto& item : sheet.unInstallPathArray()) EXPECT_FALSE(item->filePath().contains("Other"));
    ASSERT_GE(sheet.unInstallPathArray().size(), 3);
    // The bundle leads the list and its leftovers follow.
    EXPECT_EQ(sheet.unInstallPathArray().first()->filePath(), QStringLiteral("/Applications/Editor.app"));

    // One click on a tick box changes that tick once.
    sheet.window()->resize(520, 400);
    sheet.window()->show();
    QxListOutlineView* list = sheet.appOutlineView();
    int cacheRow = -1;
    for (int i = 0; i < sheet.unInstallPathArray().size(); ++i)
        if (sheet.unInstallPathArray().at(i)->filePath().contains("Caches")) cacheRow = i;
    ASSERT_GE(cacheRow, 0);
    // A shared reference to the item in the sheet's list, so a tick changed by a click can be read
    // from here.
    const QxUnInstallItemRef cache = sheet.unInstallPathArray().at(cacheRow);
    // A right click on a row offers to show that item in the file manager.
    {
        vb::OpenRecorder opened;
        // The signal is emitted directly, with a position inside the viewport, in place of a real
        // right click.
        emit list->customContextMenuRequested(list->cellFrame(1, cacheRow).center().toPoint());
        ASSERT_TRUE(sheet.rowMenu()->isVisible());
        ASSERT_EQ(sheet.rowMenu()->actions().size(), 1);
        EXPECT_EQ(sheet.rowMenu()->actions().first()->text(), "Show in Finder");
        sheet.rowMenu()->actions().first()->trigger();
        // An open popup would take the next click for itself, so it is hidden before the tick box
        // is tried.
        sheet.rowMenu()->hide();
        EXPECT_EQ(opened.revealedPaths(), QStringList{cache->filePath()});
    }
    // Whether the search ticks this item is not assumed; the click just has to flip it. A click
    // handled twice would leave it unchanged and fail the check.
    const bool before = cache->isCheck();
    clickAt(list->viewport(), list->cellFrame(0, cacheRow).center());
    EXPECT_EQ(cache->isCheck(), !before);
    // Leaves the item unticked from either start, because the removal below has to spare it.
    if (cache->isCheck()) clickAt(list->viewport(), list->cellFrame(0, cacheRow).center());
    ASSERT_FALSE(cache->isCheck());

    // The removal: the bar's values in order, on the main thread; the close after the end.
    QList<double> values;
    QList<bool> onMain;
    // Connected without a context object, the function runs directly in the thread that emits. The
    // current thread inside it therefore tells where the sheet reports its progress.
    QObject::connect(&sheet, &Sheet::progressShown, [&](double v) {
        values << v;
        onMain << (QThread::currentThread() == qApp->thread());
    });
    bool ended = false;
    // Connected before the removal starts, so its end cannot be missed.
    QObject::connect(&sheet, &Sheet::removalEnded, [&] { ended = true; });
    sheet.unInstall();
    EXPECT_EQ(sheet.state(), Sheet::Removing);
    EXPECT_FALSE(sheet.cleanerIndicator()->isHidden());
    // Both buttons are off while files are being removed, so the user can neither close the sheet
    // under the worker nor start a second removal.
    EXPECT_FALSE(sheet.closeButton()->isEnabled());
    EXPECT_FALSE(sheet.unInstallButton()->isEnabled());
    ASSERT_TRUE(vb::test::waitUntil([&] { return ended; }, "the removal's end"));
    EXPECT_EQ(sheet.state(), Sheet::Closed);
    EXPECT_TRUE(sheet.closeButton()->isEnabled());
    EXPECT_FALSE(values.isEmpty());
    // Equal values in a row are allowed; a bar that goes back is not.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_FALSE(onMain.contains(false));
    EXPECT_FALSE(QFileInfo::exists(root.host("/Applications/Editor.app")));
    EXPECT_TRUE(QFileInfo::exists(root.host("/Users/tester/Library/Caches/com.maker.editor/cache.db")))
        << "the unticked item stays";
    // Other was the record of the first search, whose late result was dropped. Its bundle has to
    // survive the removal made for Editor.
    EXPECT_TRUE(QFileInfo::exists(root.host("/Applications/Other.app")));
}

// A removal that keeps an item leaves the window open on what it kept, each
// item with why, until the user closes it.
TEST_F(SoftwarePagesTest, TheWindowShowsWhatTheRemovalKept) {
    FixtureRoot root;
    appAt(root, "/Applications/Editor.app", "com.maker.editor", "Editor");
    root.file("/Users/tester/Library/Caches/com.maker.editor/cache.db", 2048);
    Sheet sheet;
    sheet.setSoft(QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath("/Applications/Editor.app")));
    sheet.startScan();
    ASSERT_TRUE(vb::test::waitUntil([&] { return sheet.state() == Sheet::Listed; }, "the search's end"));
    QString cache;
    // The item has to be ticked, since an unticked one would not be tried and so could not be
    // reported as kept.
    for (const auto& item : sheet.unInstallPathArray())
        if (item->filePath().contains("Caches") && item->isCheck()) cache = item->filePath();
    ASSERT_FALSE(cache.isEmpty());
    // A folder above the cache becomes a link between the search and the removal.
    ASSERT_TRUE(QDir().rename(root.host("/Users/tester/Library/Caches"), root.host("/Users/tester/Library/Moved")));
    // The listed path still leads to the same file, but now through a link. Removing by that path
    // would delete something in a place the user was not shown.
    root.symlink("/Users/tester/Library/Caches", root.host("/Users/tester/Library/Moved"));
    // The checks on visibility need a shown window: a child of a hidden one counts as not visible.
    sheet.window()->show();
    bool ended = false;
    QObject::connect(&sheet, &Sheet::removalEnded, [&] { ended = true; });
    sheet.unInstall();
    ASSERT_TRUE(vb::test::waitUntil([&] { return ended; }, "the removal's end"));

    EXPECT_EQ(sheet.state(), Sheet::ShowingKept);
    // One entry with the path as it was listed and the reason. The bundle was removed and so does
    // not appear.
    EXPECT_EQ(sheet.keptItemsView()->keptItems(), (QList<QxKeptItem>{{cache, "a folder above it became a link"}}));
    EXPECT_TRUE(sheet.keptItemsView()->isVisible());
    EXPECT_FALSE(sheet.appOutlineView()->isVisible());
    EXPECT_FALSE(sheet.unInstallButton()->isVisible());
    EXPECT_TRUE(sheet.closeButton()->isVisible() && sheet.closeButton()->isEnabled());
    // An item that is kept does not stop the removal: the bundle went all the same.
    EXPECT_FALSE(QFileInfo::exists(root.host("/Applications/Editor.app")));
    EXPECT_TRUE(QFileInfo::exists(root.host("/Users/tester/Library/Moved/com.maker.editor/cache.db")));
    // The position is in the button's own coordinates, so its centre is half its width and half
    // its height.
    clickAt(sheet.closeButton(), QPointF(sheet.closeButton()->width() / 2.0, sheet.closeButton()->height() / 2.0));
    EXPECT_EQ(sheet.state(), Sheet::Closed);
    EXPECT_FALSE(sheet.keptItemsView()->isVisible());
}

// --- end to end on the sample system ---------------------------------------------------------------

TEST_F(SoftwarePagesTest, EndToEndOnTheSampleSystem) {
    FixtureRoot root;
    vb::samplemac::Options options{.root = root.root(), .login = "tester"};
    options.leftovers = true;
    const vb::samplemac::Summary planted = vb::samplemac::generate(options);
    ASSERT_TRUE(planted.ok()) << planted.error.toStdString();
    // Two are needed, as the case takes the first key for the removal from the row and the last
    // key for the one through the monitor.
    ASSERT_EQ(planted.leftovers.size(), 2);
    // A folder beside the root reached through a link among the leftovers.
    QTemporaryDir beside;
    // Opening for writing creates the empty file, and the temporary object closes it at the end of
    // the statement.
    QFile(beside.filePath("keep.txt")).open(QIODevice::WriteOnly);
    const QString firstApp = planted.leftovers.keys().first();
    const QString identifier = planted.leftovers.value(firstApp).identifier;
    // The link's name starts with the identifier, which puts it within reach of the search, while
    // its target lies outside the root. The removal may take the link but must not follow it;
    // keep.txt is checked for that at the end.
    root.symlink("/Users/tester/Library/Application Support/" + identifier + ".link", beside.path());

    // Made after the planting, so the scans find the complete sample system.
    auto manager = inventory();
    vb::UserDefaults defaults(kApp, root.host("~/Library/Preferences/test.plist"));
    NoUpdates none;
    QxSoftwareViewController container(nullptr, &defaults, nullptr, manager.get(), discounts.get(), &none.updates,
                                       &none.files);
    container.view()->resize(760, 520);
    container.setWorkStatus(2);
    Page* page = container.uninstallVC();
    // Each kind lists exactly the planted bundles.
    for (const int flag :
         {QxSoftKindApplication, QxSoftKindPlugin, QxSoftKindWidget, QxSoftKindScreenSaver, QxSoftKindPreferencePane}) {
        page->buttonClicked(page->kindButton(flag));
        QStringList listed;
        for (const auto& soft : page->listArray()) listed << soft->bundlePath();
        // The page orders by name and the sample in its own way, so both lists are sorted and just
        // their content is compared.
        QStringList expected = planted.software.value(flag);
        listed.sort();
        expected.sort();
        EXPECT_EQ(listed, expected) << flag;
    }
    page->buttonClicked(page->appButton());
    Sheet* sheet = page->unInstallWndController();

    // From its row.
    int row = -1;
    for (int i = 0; i < page->listArray().size(); ++i)
        if (page->listArray().at(i)->bundlePath() == firstApp) row = i;
    ASSERT_GE(row, 0);
    // Does what the button in the row does, for a given row: it gives the sheet that record and
    // starts the search.
    page->cellButtonAction(row);
    ASSERT_TRUE(vb::test::waitUntil([&] { return sheet->state() == Sheet::Listed; }, "the first search"));
    // No tick is touched before this, so the search's own ticks decide what goes. The checks on
    // sure and possible leftovers below rest on that.
    sheet->unInstall();
    ASSERT_TRUE(vb::test::waitUntil([&] { return sheet->state() == Sheet::Closed; }, "the first removal"));
    // Then another through the monitor's request (type 2).
    const QString secondApp = planted.leftovers.keys().last();
    // The sheet is used again. It has to be Closed by now, because a request that comes while it
    // is up is ignored, and the wait for Listed would then be met by the old state.
    container.showMonitorView(2, secondApp);
    ASSERT_TRUE(vb::test::waitUntil([&] { return sheet->state() == Sheet::Listed; }, "the second search"));
    sheet->unInstall();
    ASSERT_TRUE(vb::test::waitUntil([&] { return sheet->state() == Sheet::Closed; }, "the second removal"));

    for (const QString& app : {firstApp, secondApp}) {
        const auto& left = planted.leftovers.value(app);
        // Leftovers that surely belong to the application are ticked by the search and have to be
        // gone. The merely possible ones are listed for the user to decide on and have to be still
        // there.
        for (const QString& path : left.sure) EXPECT_FALSE(QFileInfo::exists(root.host(path))) << path.toStdString();
        for (const QString& path : left.possible) EXPECT_TRUE(QFileInfo::exists(root.host(path))) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(beside.filePath("keep.txt")));
    // Each other planted application has to survive both removals.
    for (const QString& other : planted.software.value(2)) {
        if (other != firstApp && other != secondApp) {
            EXPECT_TRUE(QFileInfo::exists(root.host(other))) << other.toStdString();
        }
    }
    // The rows left the list.
    ASSERT_TRUE(vb::test::waitUntil(
        [&] {
            // The list is read again at each try, as it changes when the inventory's notices are
            // handled here on the main thread.
            QCoreApplication::processEvents();
            for (const auto& soft : page->listArray())
                if (soft->bundlePath() == firstApp || soft->bundlePath() == secondApp) return false;
            return true;
        },
        "the rows' removal"));
}

// --- pictures ---------------------------------------------------------------------------------------

struct ShotHolder : QWidget {
    // The inventory, the discounts and the updates are declared before the pages that point to
    // them. Members are destroyed in reverse order, so the pages go first.
    std::unique_ptr<ScriptedInventory> inventory = std::make_unique<ScriptedInventory>();
    std::unique_ptr<QxDiscountManager> discounts =
        std::make_unique<QxDiscountManager>([](const QString&, QxWebQuery::DiscountHandler) {});
    std::unique_ptr<NoUpdates> none = std::make_unique<NoUpdates>();
    std::unique_ptr<QxSoftwareViewController> container;
    std::unique_ptr<Page> page;
};

// The shots are registered once for the process, however often this is called. The functions run
// later, when the pictures are written, so what they capture is captured by value.
void registerShots() {
    static bool done = false;
    if (done) return;
    done = true;
    // Static, so the functions without captures can use it, and not deleted, so it outlives each
    // container. Over /dev/null it starts empty and keeps nothing from one picture to the next.
    static vb::UserDefaults* defaults = new vb::UserDefaults(kApp, QStringLiteral("/dev/null"));
    vb::ui::registerShot(
        {"software-container",
         [] {
             auto* holder = new ShotHolder;
             holder->resize(760, 520);
             holder->container = std::make_unique<QxSoftwareViewController>(
                 nullptr, defaults, nullptr, holder->inventory.get(), holder->discounts.get(), &holder->none->updates,
                 &holder->none->files);
             // Makes the container's view a child of the widget that is pictured; otherwise it
             // would not be part of the picture.
             holder->container->view()->setParent(holder);
             holder->container->view()->setFrame(QRectF(0, 0, 760, 520));
             return holder;
         },
         {{"recommend", [](QWidget* w, vb::ManualClock&) { static_cast<ShotHolder*>(w)->container->setWorkStatus(0); }},
          {"updates", [](QWidget* w, vb::ManualClock&) { static_cast<ShotHolder*>(w)->container->setWorkStatus(1); }},
          {"installed", [](QWidget* w, vb::ManualClock&) { static_cast<ShotHolder*>(w)->container->setWorkStatus(2); }},
          {"discounts",
           [](QWidget* w, vb::ManualClock&) { static_cast<ShotHolder*>(w)->container->setWorkStatus(3); }}}});
    // Makes a step from a script and a kind. The script fills the inventory before the page
    // exists, so the page starts with the wanted state and no notice has to be posted.
    const auto pageWith = [](std::function<void(ScriptedInventory&)> script, int kind = 2) {
        return [script, kind](QWidget* w, vb::ManualClock&) {
            auto* holder = static_cast<ShotHolder*>(w);
            script(*holder->inventory);
            holder->page = std::make_unique<Page>(holder->inventory.get());
            // The page draws with the pictures drawn ahead, off the main thread.
            vb::test::waitUntil([&] { return holder->page->picturesPrepared(); }, "the page's pictures");
            holder->page->view()->setParent(holder);
            holder->page->view()->setFrame(QRectF(0, 0, 760, 456));
            holder->page->view()->show();
            // Clicked even for kind 2, where the page already is, so that each picture is reached
            // in the same way.
            holder->page->buttonClicked(holder->page->kindButton(kind));
        };
    };
    vb::ui::registerShot(
        {"software-installed",
         [] {
             auto* holder = new ShotHolder;
             holder->resize(760, 456);
             return holder;
         },
         {{"loading", pageWith([](ScriptedInventory& i) { i.loading = {2}; })},
          {"applications", pageWith([](ScriptedInventory& i) {
               // 120.5 days puts Painter past the limit of 90, so this picture shows the unused
               // look between two ordinary rows. Player has no version.
               i.lists[2] = {record("Editor", "2.1", 10), record("Painter", "1.0", 120.5), record("Player", "", 3)};
           })},
          {"plugins", pageWith(
                          [](ScriptedInventory& i) {
                              // The step ends with kind 4 chosen. The applications are filled too,
                              // so the page has rows to leave behind when it switches.
                              i.lists[4] = {record("Flash", "11.2")};
                              i.lists[2] = {record("Editor", "2.1")};
                          },
                          4)},
          {"empty", pageWith([](ScriptedInventory& i) { i.lists[2] = {}; })}}});
    const auto sheetWith = [](bool withApp) {
        return [withApp](QWidget* w, vb::ManualClock&) {
            // The sheet was made as a child of the pictured widget, which is how a step gets hold
            // of it.
            auto* sheet = w->findChild<Sheet*>();
            // Lives as long as this step. The wait at the end makes sure that the search no longer
            // needs the files when the root goes.
            FixtureRoot root;
            if (withApp) {
                appAt(root, "/Applications/Editor.app", "com.maker.editor", "Editor");
                root.file("/Users/tester/Library/Caches/com.maker.editor/cache.db", 2048);
                root.file("/Users/tester/Library/Preferences/com.maker.editor.plist", 100);
                sheet->setSoft(QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath("/Applications/Editor.app")));
            } else {
                // A record without a name finds nothing, which gives the picture of an empty
                // result.
                sheet->setSoft(std::make_shared<QxUninstallSoft>());
            }
            sheet->startScan();
            vb::test::waitUntil([&] { return sheet->state() == Sheet::Listed; }, "the search's end");
        };
    };
    // The search or the removal held on its worker until the picture is taken
    // (the sheet's holder lets it go before the sheet joins it).
    struct SheetHolder : QWidget {
        // Shared, because the worker may still read the flag while the holder is being destroyed.
        std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
        // This body runs before QWidget's destructor deletes the children, and the sheet is one of
        // them. Set any later, the flag would leave the sheet waiting for a worker that is itself
        // waiting for the flag.
        ~SheetHolder() override { released->store(true); }
        std::function<void()> hold() const {
            // The worker keeps a copy of the pointer and not the holder's address. The wait ends
            // when the flag is set, or at its own time limit.
            return [gone = released] { vb::test::waitUntil([&] { return gone->load(); }, "the picture"); };
        }
    };
    const auto held = [](bool removing) {
        return [removing](QWidget* w, vb::ManualClock&) {
            auto* sheet = w->findChild<Sheet*>();
            const auto hold = static_cast<SheetHolder*>(w)->hold();
            FixtureRoot root;
            appAt(root, "/Applications/Editor.app", "com.maker.editor", "Editor");
            root.file("/Users/tester/Library/Caches/com.maker.editor/cache.db", 2048);
            // For the removal picture the search is left empty and has to end as usual, since the
            // sheet must be Listed before anything can be removed. For the search picture the
            // scripted search holds and then finds nothing.
            sheet->setEngine(removing ? Sheet::Search{} : Sheet::Search([hold](const QxUninstallSoftRef&) {
                                 hold();
                                 return QList<QxUnInstallItemRef>{};
                             }),
                             [hold](const QxUninstallSoftRef&) { hold(); });
            sheet->setSoft(QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath("/Applications/Editor.app")));
            sheet->startScan();
            if (!removing) return;  // the search goes on
            vb::test::waitUntil([&] { return sheet->state() == Sheet::Listed; }, "the search's end");
            sheet->unInstall();
            // The held removal reports no progress of its own, so the value is given here: the bar
            // stands at 0.4 in each run.
            sheet->uninstall(nullptr, 0.4f);  // the removal's progress, as its worker reports it
        };
    };
    vb::ui::registerShot({"software-sheet",
                          [] {
                              auto* holder = new SheetHolder;
                              auto* sheet = new Sheet(holder);
                              holder->resize(520, 400);
                              // The window becomes part of the holder, so it is drawn in the
                              // holder's picture and not as a window of its own.
                              sheet->window()->setParent(holder);
                              sheet->window()->setGeometry(0, 0, 520, 400);
                              sheet->window()->show();
                              return holder;
                          },
                          {{"listed", sheetWith(true)},
                           {"empty", sheetWith(false)},
                           {"searching", held(false)},
                           {"removing", held(true)},
                           {"kept", [](QWidget* w, vb::ManualClock&) {
                                // The removal's end with two items kept, as
                                // the record reports them.
                                auto* sheet = w->findChild<Sheet*>();
                                FixtureRoot root;
                                appAt(root, "/Applications/Editor.app", "com.maker.editor", "Editor");
                                // The scripted removal touches no file. It fills in a report and
                                // hands it to the record, so the picture does not depend on what
                                // the disk allows.
                                sheet->setEngine({},
                                                 [](const QxUninstallSoftRef& soft) {
                                                     // Three results, one removed and two failed: the
                                                     // failed ones are the two items the window lists
                                                     // with their reasons.
                                                     QxCleanReport report;
                                                     report.results
                                        << QxCleanPathResult{"/Applications/Editor.app",
                                                             QxCleanPathResult::State::Removed, {}}
                                        << QxCleanPathResult{"/Users/tester/Library/Caches/com.maker.editor",
                                                             QxCleanPathResult::State::Failed, "Permission denied"}
                                        << QxCleanPathResult{"/Users/tester/Library/Preferences/com.maker.editor.plist",
                                                             QxCleanPathResult::State::Failed,
                                                             "another file stands at its name now"};
                                                     soft->cleanEnd(report);
                                                 });
                                sheet->setSoft(QxUninstallSoft::softWithBundle(
                                    vb::Bundle::fromMacPath("/Applications/Editor.app")));
                                sheet->startScan();
                                vb::test::waitUntil([&] { return sheet->state() == Sheet::Listed; },
                                                    "the search's end");
                                sheet->unInstall();
                                // With two items kept the removal ends in ShowingKept and not in
                                // Closed, so this is the state to wait for.
                                vb::test::waitUntil([&] { return sheet->state() == Sheet::ShowingKept; },
                                                    "the kept items");
                            }}}});
}

// Writes the pictures of the three groups and compares them with the stored ones. Problems in
// writing are gathered in one list and reported together.
TEST_F(SoftwarePagesTest, PicturesMatchTheirReferences) {
    registerShots();
    const QString dir = vb::test::picturesFolder();
    QStringList errors;
    QStringList files = vb::ui::writeShots(dir, QStringLiteral("software-container"), 1.0, &errors);
    files += vb::ui::writeShots(dir, QStringLiteral("software-installed"), 1.0, &errors);
    files += vb::ui::writeShots(dir, QStringLiteral("software-sheet"), 1.0, &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
    // Four pictures of the container, four of the installed page and five of the sheet: 4 + 4 + 5
    // = 13. A step added to a group has to be counted here too.
    EXPECT_EQ(files.size(), 13);
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("software/pages")));
}

}  // namespace
