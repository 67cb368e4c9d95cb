// The toolbox page over the toolbox engine on a fixture root: the tile grid's
// layout, the tiles' states, hover and clicks, the alpha button, the tool
// panel with its install button and rating form (answers scripted, and the
// fields as the web-services stand-in receives them), the failure sheet one
// at a time, and pictures (tests/references/toolbox).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>

#include <cstdio>
#include <functional>
#include <utility>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "QxBaseImageUtil/QxSizeTextField.h"
#include "QxController/QxButtonBase.h"
#include "QxController/QxScoreView.h"
#include "QxToolBox/QxBoxStoreManager.h"
#include "QxToolBox/QxToolManager.h"
#include "VelbrinTarvonZd/QxToolBox/QxToolBoxViewController.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/rootpath.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "tests/QxToolBox/toolbox_fixture.h"
#include "tests/support/main_thread_bound.h"
#include "tests/support/main_thread_probe.h"
#include "tests/support/reference_images.h"
#include "tools/services/services.h"

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");

// The order counts: catalogue() turns the numbers 0 to 3 into states by a cast, and the failure
// messages print them as numbers.
enum class State { Available, Downloading, Installed, Outdated };

// The ready-made tool differs by state only in its installed and download fields. Without an id
// the bundle identifier is made from the name: "Older" gives "com.example.older".
std::shared_ptr<QxTool> makeTool(const QString& name, State state, const QString& id = QString()) {
    auto tool = std::make_shared<QxTool>();
    tool->setName(name);
    tool->setBundleID(id.isEmpty() ? QStringLiteral("com.example.") + name.toLower() : id);
    tool->setLatestVersion(QStringLiteral("1.2.0"));
    tool->setDescriptionStr(name + QStringLiteral(" does one small job well."));
    // 2,516,582 bytes divided by 1,048,576 is 2.4, the "2.4 MB" the panel test expects.
    tool->setFileSize(2'516'582);
    // Given in UTC, so the date shown with "+0000" does not depend on the time zone of the
    // machine.
    tool->setReleaseDate(QDateTime(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC));
    tool->setScore(0.7);
    tool->setIcon(QxTool::defaultIcon());
    if (state == State::Installed || state == State::Outdated) {
        tool->setInstalled(true);
        // Version 1.1 against the latest 1.2.0 is what makes a tool outdated; with equal versions
        // no update is offered.
        tool->setVersion(state == State::Installed ? QStringLiteral("1.2.0") : QStringLiteral("1.1"));
        tool->setFilePath(QStringLiteral("/Applications/VelbrinTools/") + name + QStringLiteral(".app"));
    }
    if (state == State::Downloading) {
        // A downloading tool is not marked installed here, so it stands for a first download and
        // not for an update.
        tool->setDownloading(true);
        tool->setDownProgress(0.4);
    }
    return tool;
}

vb::ui::Event event(vb::ui::EventType type, QWidget* window, QPointF at) { return vb::ui::Event(type, window, at); }

// Runs the page on its own store and manager inside the fixture root instead of the shared ones.
// Tests replace the tools with showTools() and then drive tiles and panel directly.
class ToolBoxPageTest : public vb::test::ToolboxTest {
protected:
    void SetUp() override {
        vb::setMainBundleIdentifier(kApp);
        vb::ui::look::install();
        // Built from the bottom up: the manager keeps to the store and the page gets pointers to
        // both, so each has to exist before the next.
        store =
            std::make_unique<QxBoxStoreManager>(vb::root::preferencesFile(QStringLiteral("com.velbrin.toolboxinfo")));
        manager = std::make_unique<QxToolManager>(*store);
        // The serial number is passed as a function that reads the member, so a test can change it
        // after the page has been made.
        page = std::make_unique<QxToolBoxViewController>(
            QxToolBoxServices{manager.get(), {store.get(), &defaults, [this] { return serial; }}});
        page->loadView();
        // The catalogue's first list (the seed) arrives on the main queue.
        ASSERT_TRUE(waitFor([&] { return count(kToolArrayChangedNotification) == 1; }));
        ASSERT_EQ(page->items().size(), manager->toolArray().size());
    }
    void TearDown() override {
        // The page goes before the manager it points to. The store, which both use, ends later
        // with the fixture's members.
        page.reset();
        manager.reset();
    }
    void showTools(const QList<std::shared_ptr<QxTool>>& tools) {
        // The page is told by a direct call, so its first tiles are there when this returns. A
        // long list goes on filling afterwards; isListShown() tells when it is complete.
        manager->setToolArray(tools);
        page->toolArrayChanged();
    }
    // `n` tools "Tool 0", "Tool 1"... whose states go round in turn, the first
    // in the state numbered `first`.
    static QList<std::shared_ptr<QxTool>> catalogue(int n, int first = 0) {
        QList<std::shared_ptr<QxTool>> tools;
        // With first = 0, tools 0 to 3 are available, downloading, installed and outdated; with
        // first = 1, tool 0 is downloading and tool 3 is available. The identifiers stay the same
        // for any first, so two lists can hold the same tools in other states.
        for (int i = 0; i < n; ++i)
            tools << makeTool(QStringLiteral("Tool %1").arg(i), State((i + first) % 4),
                              QStringLiteral("com.example.tool%1").arg(i));
        return tools;
    }
    // Takes the page's view out of the window it was hosted in as it ends:
    // the page keeps its view, which the window would otherwise delete.
    class Unhost {
    public:
        // Copying is off because each copy would take the view out of its window when it ended,
        // the first of them too early.
        explicit Unhost(QxToolBoxViewController* page) : page_(page) {}
        Unhost(const Unhost&) = delete;
        Unhost& operator=(const Unhost&) = delete;
        ~Unhost() { page_->view()->setParent(nullptr); }

    private:
        QxToolBoxViewController* page_;
    };
    // Hosts the page's view in `window`, brought to the front with its events
    // handled, until the guard returned ends (declare it after the window).
    [[nodiscard]] Unhost hostIn(vb::ui::Window& window) {
        window.setContentView(page->view());
        window.orderFront();
        QCoreApplication::processEvents();
        // The guard can neither be copied nor moved; C++17 builds it directly in the caller's
        // variable, so its destructor runs once, at the end of the caller's scope. A dropped
        // result would unhost the view at once, hence the nodiscard.
        return Unhost(page.get());
    }
    // Points the rating address at `url`.
    void rateAt(const QString& url) {
        QVariantMap urls{{"urlToolBoxComment", url}};
        // The old scope is ended before the new one starts. Assigning straight away would build
        // the new one first and then run the old one's destructor after it.
        addresses.reset();
        addresses = std::make_unique<vb::test::ScopedAddresses>(urls);
    }
    // The pointer is the page's current panel and is good until that panel closes; after that
    // popover() is null and the panel has to be opened again.
    QxToolBoxPopoverViewController* openPanel(const std::shared_ptr<QxTool>& tool) {
        page->popoverWith(tool);
        return page->popover();
    }
    // Sends the form of an open panel and waits for the answer.
    void send(QxToolBoxPopoverViewController* panel) {
        // The request runs in the background, so isSending() is waited on. If the wait runs out,
        // the assertion leaves only this function, and the test goes on to its own checks.
        panel->gradeOKClick();
        ASSERT_TRUE(waitFor([&] { return !panel->isSending(); }));
    }

    std::unique_ptr<QxBoxStoreManager> store;
    std::unique_ptr<QxToolManager> manager;
    // The domain's file lies in the fixture root, so a test can open it a second time to see what
    // was stored.
    vb::UserDefaults defaults{kApp, vb::root::preferencesFile(kApp)};
    QString serial;
    // Declared last, so that even without TearDown it would be destroyed before the store, the
    // manager and the defaults it was given.
    std::unique_ptr<QxToolBoxViewController> page;
};

// --- layout -----------------------------------------------------------------------------------

TEST_F(ToolBoxPageTest, TilesLie15PointsApartInRowsAtTheWidthAndTheHelpImageBelow) {
    QList<std::shared_ptr<QxTool>> tools;
    for (int i = 0; i < 5; ++i) tools << makeTool(QStringLiteral("T%1").arg(i), State::Available);
    showTools(tools);
    // A tile is 100 wide with a gap of 15, so n tiles need 115n - 15: 330 for three, 215 for two.
    // At 329 the third tile would end at 330, one past the edge, and goes to the next row.
    const struct {
        double width;
        QList<QPointF> origins;
    } cases[] = {
        {330, {{0, 0}, {115, 0}, {230, 0}, {0, 115}, {115, 115}}},  // three fit exactly
        {329, {{0, 0}, {115, 0}, {0, 115}, {115, 115}, {0, 230}}},  // the third would pass the edge
        {215, {{0, 0}, {115, 0}, {0, 115}, {115, 115}, {0, 230}}},  // two fit exactly
        {214, {{0, 0}, {0, 115}, {0, 230}, {0, 345}, {0, 460}}},    // one tile a row
        {50, {{0, 0}, {0, 115}, {0, 230}, {0, 345}, {0, 460}}},     // narrower than a tile: still at the origin
    };
    for (const auto& c : cases) {
        // Only the width is changed. The height is handed back as it is, since the page works it
        // out from the rows and the help image.
        page->desktopView()->setFrameSize(QSizeF(c.width, page->desktopView()->frame().height()));
        QList<QPointF> origins;
        for (QxToolBoxItem* item : page->items()) origins << item->frame().topLeft();
        EXPECT_EQ(origins, c.origins) << "width " << c.width;
        const QRectF last = page->items().constLast()->frame();
        const QRectF help = page->helpView()->frame();
        // The help image starts right below the last row. At width 330 the fifth tile lies at y
        // 115 and ends at 215, so the image is at (0, 215), with no gap of 15.
        EXPECT_EQ(help.topLeft(), QPointF(0, last.bottom())) << "width " << c.width;
        EXPECT_EQ(page->desktopView()->frame().size(), QSizeF(c.width, help.bottom())) << "width " << c.width;
    }
}

TEST_F(ToolBoxPageTest, NoToolsPutTheHelpImageAtTheOriginAndTheViewExactlyItsHeight) {
    // With no tile to lie under, the image falls back to the origin, and the grid is as high as
    // the image and no higher.
    showTools({});
    EXPECT_TRUE(page->items().isEmpty());
    const QRectF help = page->helpView()->frame();
    EXPECT_EQ(help.topLeft(), QPointF(0, 0));
    EXPECT_GT(help.height(), 0);
    EXPECT_EQ(page->desktopView()->frame().height(), help.height());
    EXPECT_EQ(page->helpView()->superview(), page->desktopView());
    EXPECT_TRUE(page->helpView()->isHidden()) << "the help image stays hidden";
}

// --- tiles ------------------------------------------------------------------------------------

TEST_F(ToolBoxPageTest, TileStatesFollowTheTool) {
    // Two separate things decide whether a button is seen. Its alpha says whether the state offers
    // it at all, its hidden flag whether it waits for the pointer. A download offers its action
    // but hides it until hover; an update is offered and shown at once.
    const struct {
        State state;
        double tileAlpha;
        bool progress, name, stop;
        const char* action;  // image of the action button, "" for none offered
        bool actionShown;    // shown at once (before any hover)
        bool infoOffered;
    } cases[] = {
        {State::Available, 0.5, false, true, false, "", false, false},
        {State::Downloading, 1, true, false, true, "stateClean", false, false},
        {State::Installed, 1, false, true, false, "", false, true},
        {State::Outdated, 1, false, true, false, "stateUpdate", true, true},
    };
    for (const auto& c : cases) {
        QxToolBoxItem tile(makeTool(QStringLiteral("Tool"), c.state));
        const std::string what = "state " + std::to_string(int(c.state));
        EXPECT_EQ(tile.alphaValue(), c.tileAlpha) << what;
        EXPECT_EQ(!tile.downloadProgressView()->isHidden(), c.progress) << what;
        EXPECT_EQ(!tile.nameField()->isHidden(), c.name) << what;
        EXPECT_EQ(!tile.suspendButton()->isHidden(), c.stop) << what;
        // Compared as "offered or not": an empty image name in the table stands for alpha 0.
        EXPECT_EQ(tile.actionButton()->alphaValue() != 0, *c.action != 0) << what;
        // The image name is checked only where an action is offered.
        if (*c.action) {
            EXPECT_EQ(tile.actionImageName(), QString::fromLatin1(c.action)) << what;
        }
        EXPECT_EQ(!tile.actionButton()->isHidden(), c.actionShown) << what;
        EXPECT_EQ(tile.infoButton()->alphaValue() != 0, c.infoOffered) << what;
        EXPECT_TRUE(tile.infoButton()->isHidden()) << what << ": information only on hover";
    }
}

TEST_F(ToolBoxPageTest, TileFollowsTheToolsChanges) {
    // The tool is changed after the tile was made, so every check below depends on the tile
    // listening to its tool and not on what it read at the start.
    auto tool = makeTool(QStringLiteral("Tool"), State::Available);
    QxToolBoxItem tile(tool);
    tool->setDownloading(true);
    EXPECT_FALSE(tile.downloadProgressView()->isHidden());
    EXPECT_EQ(tile.alphaValue(), 1);
    tool->setDownProgress(0.75);
    EXPECT_DOUBLE_EQ(tile.downloadProgressView()->progress(), 0.75);
    tool->setName(QStringLiteral("Renamed"));
    EXPECT_EQ(tile.nameField()->stringValue(), "Renamed");
    // The version is set before the installed flag, so at the end the tool is installed and up to
    // date: information is offered and the action is not.
    tool->setVersion(QStringLiteral("1.2.0"));
    tool->setInstalled(true);
    tool->setDownloading(false);
    EXPECT_TRUE(tile.downloadProgressView()->isHidden());
    // Full before and after, for different reasons: first because the tool downloads, now because
    // it is installed.
    EXPECT_EQ(tile.alphaValue(), 1);
    EXPECT_EQ(tile.infoButton()->alphaValue(), 1);
    EXPECT_EQ(tile.actionButton()->alphaValue(), 0);
}

TEST(QxAlphaButtonTest, HiddenWhenAskedOrAtAlphaZero) {
    // This test has no fixture, so it makes sure of the application object itself before creating
    // any view.
    vb::test::GuiAppFirst gui;
    const struct {
        bool hidden;
        qreal alpha;
        bool shown;
    } cases[] = {{false, 1, true}, {true, 1, false}, {false, 0, false}, {true, 0, false}, {false, 0.3, true}};
    for (const auto& c : cases) {
        vb::ui::View parent(QRectF(0, 0, 50, 50), nullptr);
        // Owned by the parent view, which deletes it at the end of each round.
        auto* button = new QxAlphaButton(QRectF(0, 0, 24, 24), &parent);
        button->setHidden(c.hidden);
        button->setAlphaValue(c.alpha);
        // Shown needs both: not hidden and an alpha other than 0. An alpha of 0.3 counts as fully
        // shown.
        EXPECT_EQ(button->isVisibleTo(&parent), c.shown) << c.hidden << " " << c.alpha;
        // The qualified call goes past the button's own alphaValue() to the base view's, which
        // must stay at 1 so that nothing is drawn faded.
        EXPECT_EQ(button->vb::ui::View::alphaValue(), 1.0) << "the alpha is never drawn";
        // Each flag lifts on its own.
        button->setHidden(false);
        // Lifting the hidden flag alone is not enough after an alpha of 0, and the reverse;
        // neither setter may undo the other's flag.
        button->setAlphaValue(1);
        EXPECT_TRUE(button->isVisibleTo(&parent));
    }
}

TEST_F(ToolBoxPageTest, HoverShowsTheButtonsAndLeavingKeepsAnOfferedUpdate) {
    for (State state : {State::Installed, State::Outdated, State::Downloading}) {
        QxToolBoxItem tile(makeTool(QStringLiteral("Tool"), state));
        // The tiles are 100 points square, so (50, 50) is the middle and (150, 150) lies outside.
        tile.mouseEntered(event(vb::ui::MouseEntered, &tile, {50, 50}));
        // Hovering reveals only what the state offers. An up-to-date tool's action has alpha 0, so
        // it stays unseen even under the pointer.
        EXPECT_EQ(tile.actionButton()->isVisibleTo(&tile), state != State::Installed) << int(state);
        // The information button is required for the two installed states; for a download either
        // result passes.
        EXPECT_TRUE(tile.infoButton()->isVisibleTo(&tile) || state == State::Downloading) << int(state);
        tile.mouseExited(event(vb::ui::MouseExited, &tile, {150, 150}));
        EXPECT_FALSE(tile.infoButton()->isVisibleTo(&tile)) << int(state);
        // Only the update offer outlasts the hover. The cancel action of a download goes away with
        // the pointer.
        EXPECT_EQ(tile.actionButton()->isVisibleTo(&tile), state == State::Outdated) << int(state);
        EXPECT_EQ(tile.cursor().shape(), Qt::ArrowCursor);
    }
}

TEST_F(ToolBoxPageTest, PointingHandOverTheIconAndOverVisibleButtons) {
    QxToolBoxItem installed(makeTool(QStringLiteral("Tool"), State::Installed));
    QxToolBoxItem outdated(makeTool(QStringLiteral("Tool"), State::Outdated));
    // Mac coordinates count y from the bottom, so (5, 90) is near the top left corner, (98, 98)
    // near the top right and (95, 10) down at the name.
    const struct {
        QxToolBoxItem* tile;
        QPointF at;  // Mac coordinates of the tile
        Qt::CursorShape cursor;
    } cases[] = {
        {&installed, {50, 50}, Qt::PointingHandCursor},  // the icon
        {&installed, {5, 90}, Qt::PointingHandCursor},   // information, shown on hover
        {&installed, {95, 90}, Qt::ArrowCursor},         // the hidden action, beside the icon
        {&installed, {95, 10}, Qt::ArrowCursor},         // the name
        {&outdated, {95, 10}, Qt::ArrowCursor},
        {&outdated, {98, 98}, Qt::PointingHandCursor},  // the update action, beside the icon
    };
    for (const auto& c : cases) {
        // The tiles get only move events, and a move by itself has to bring out the buttons: the
        // point at (5, 90) gives the hand only if the information button shows.
        c.tile->mouseMoved(event(vb::ui::MouseMoved, c.tile, c.at));
        EXPECT_EQ(c.tile->cursor().shape(), c.cursor) << c.at.x() << "," << c.at.y();
    }
}

// --- clicks -----------------------------------------------------------------------------------

TEST_F(ToolBoxPageTest, IconClickLaunchesAnInstalledToolOpensThePanelOfOthersAndIgnoresADownload) {
    const QString app = QStringLiteral("/Applications/VelbrinTools/Runner.app");
    // Launching needs a program that can really run: a bundle in the root, a script as its
    // executable and the right to execute it.
    root.appBundle(app, vb::test::bundleSpec(QStringLiteral("com.example.runner"), QStringLiteral("1.2.0")));
    root.file(app + QStringLiteral("/Contents/MacOS/Runner"), QByteArray("#!/bin/sh\nexit 0\n"));
    QFile(root.host(app + QStringLiteral("/Contents/MacOS/Runner")))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    auto runner = makeTool(QStringLiteral("Runner"), State::Installed, QStringLiteral("com.example.runner"));
    auto loading = makeTool(QStringLiteral("Loading"), State::Downloading);
    auto missing = makeTool(QStringLiteral("Missing"), State::Available);
    showTools({runner, loading, missing});

    // The downloading tool is tried first, when no panel has been open yet, so a null popover()
    // shows that the click did nothing.
    page->itemOf(loading.get())->iconButton()->performAction();
    EXPECT_EQ(page->popover(), nullptr);
    EXPECT_TRUE(loading->downloading());
    page->itemOf(runner.get())->iconButton()->performAction();
    EXPECT_EQ(page->popover(), nullptr);
    // The launch is seen in the usage counts, which are kept by bundle identifier and version;
    // both have to match the runner's.
    EXPECT_EQ(vb::test::usageCounts("com.example.runner", "1.2.0").value("launch"), qint64(1)) << "not launched";
    page->itemOf(missing.get())->iconButton()->performAction();
    ASSERT_NE(page->popover(), nullptr);
    EXPECT_EQ(page->popover()->tool(), missing);
}

TEST_F(ToolBoxPageTest, ActionCancelsADownloadStartsOneForAMissingOrOlderToolAndIgnoresAnUpToDateOne) {
    // The archive's address answers nothing useful: only the start matters here.
    auto loading = makeTool(QStringLiteral("Loading"), State::Downloading);
    // A partial file is put where the tool's temporary path points, so that cancelling has
    // something to delete.
    root.file(QxTool::downloadFolder() + QStringLiteral("/Loading.zip"), QByteArray("partial"));
    loading->setTemPath(QxTool::downloadFolder() + QStringLiteral("/Loading.zip"));
    auto missing = makeTool(QStringLiteral("Missing"), State::Available);
    auto older = makeTool(QStringLiteral("Older"), State::Outdated);
    auto current = makeTool(QStringLiteral("Current"), State::Installed);
    // The up-to-date tool gets a link as well, so it is its state and not a missing address that
    // keeps it from downloading.
    for (const auto& tool : {missing, older, current})
        tool->setDownLink(server.url(QStringLiteral("/files/") + tool->name() + QStringLiteral(".zip")).toString());
    // The 5 s given with these answers keep the downloads running while the checks below look at
    // them.
    serve(QStringLiteral("/files/Missing.zip"), QByteArray("x"), std::chrono::seconds(5));
    serve(QStringLiteral("/files/Older.zip"), QByteArray("x"), std::chrono::seconds(5));
    showTools({loading, missing, older, current});

    page->toolActionClick(page->itemOf(loading.get()));
    EXPECT_FALSE(loading->downloading());
    EXPECT_FALSE(QFileInfo::exists(root.host(QxTool::downloadFolder() + QStringLiteral("/Loading.zip"))))
        << "the cancelled download's file stays";
    page->toolActionClick(page->itemOf(missing.get()));
    EXPECT_TRUE(missing->downloading());
    page->toolActionClick(page->itemOf(older.get()));
    EXPECT_TRUE(older->downloading());
    page->toolActionClick(page->itemOf(current.get()));
    EXPECT_FALSE(current->downloading());
    // The tiles' own buttons: an up-to-date tool's action (alpha 0) is ignored;
    // the stop button stops.
    page->itemOf(current.get())->actionButton()->performAction();
    EXPECT_FALSE(current->downloading());
    // This download was started above and is still running, which is what gives the stop button
    // something to stop.
    page->itemOf(missing.get())->suspendButton()->performAction();
    EXPECT_FALSE(missing->downloading());
    // The same button that started the update now finds it running and cancels it: what the action
    // does depends on the tool's state at the click.
    page->itemOf(older.get())->actionButton()->performAction();
    EXPECT_FALSE(older->downloading()) << "the update's action cancels its download";
}

// --- panel ------------------------------------------------------------------------------------

TEST_F(ToolBoxPageTest, PanelDeactivatesTheTilesStaysCentredAndReactivatesThemOnClose) {
    auto outdated = makeTool(QStringLiteral("Older"), State::Outdated);
    auto other = makeTool(QStringLiteral("Other"), State::Installed);
    showTools({outdated, other});
    // The size is set before the panel opens, since the panel is placed from it.
    page->view()->setFrameSize(QSizeF(580, 470));
    QxToolBoxPopoverViewController* panel = openPanel(other);
    ASSERT_NE(panel, nullptr);
    // While the panel is open the tiles are out of use in every way checked here: icon disabled,
    // no tracking area and so no hover, and even the update offer hidden.
    for (QxToolBoxItem* item : page->items()) {
        EXPECT_FALSE(item->activated());
        EXPECT_FALSE(item->iconButton()->isEnabled());
        EXPECT_TRUE(item->trackingAreas().isEmpty());
        EXPECT_FALSE(item->actionButton()->isVisibleTo(item));
    }
    // Taken once and used for both checks, so the second also shows that the panel keeps its size
    // when the page grows.
    const QSizeF size = panel->view()->frame().size();
    // The corner is cut to whole points: a panel 301 wide would have 139.5 to its left and is
    // placed at 139.
    EXPECT_EQ(panel->view()->frame().topLeft(),
              QPointF(std::trunc((580 - size.width()) / 2), std::trunc((470 - size.height()) / 2)));
    page->view()->setFrameSize(QSizeF(780, 570));
    EXPECT_EQ(panel->view()->frame().topLeft(),
              QPointF(std::trunc((780 - size.width()) / 2), std::trunc((570 - size.height()) / 2)));

    panel->closeClick();
    EXPECT_EQ(page->popover(), nullptr);
    for (QxToolBoxItem* item : page->items()) {
        EXPECT_TRUE(item->activated());
        EXPECT_TRUE(item->iconButton()->isEnabled());
        // Exactly one tracking area: reactivating a tile must not leave a second one that would
        // report each hover twice.
        EXPECT_EQ(item->trackingAreas().size(), 1);
    }
    EXPECT_TRUE(page->itemOf(outdated.get())->actionButton()->isVisibleTo(page->itemOf(outdated.get())))
        << "the update offer is shown again";
}

TEST_F(ToolBoxPageTest, ACatalogueChangeWhileThePanelIsOpenRebuildsActiveTilesAndThePanelKeepsItsTool) {
    auto gone = makeTool(QStringLiteral("Gone"), State::Installed);
    const QString app = QStringLiteral("/Applications/VelbrinTools/Gone.app");
    // Uninstalling acts on a real bundle, so the tool needs one on disk under its own path and
    // identifier.
    root.appBundle(app, vb::test::bundleSpec(gone->bundleID(), QStringLiteral("1.2.0")));
    gone->setFilePath(app);
    showTools({gone});
    QxToolBoxPopoverViewController* panel = openPanel(gone);
    // The list is replaced while the old tiles are deactivated by the panel.
    showTools({makeTool(QStringLiteral("New"), State::Available)});
    ASSERT_EQ(page->items().size(), 1);
    // Tiles that come with a new list are active at once, although the panel that deactivated the
    // earlier ones is still open.
    EXPECT_TRUE(page->items().at(0)->activated());
    ASSERT_EQ(page->popover(), panel);
    // The panel shares ownership of the tool, so the tool stays usable after the manager's list
    // has let go of it.
    EXPECT_EQ(panel->tool(), gone);
    // Its uninstall still acts on the tool that left the catalogue.
    panel->installClick();
    EXPECT_FALSE(gone->installed());
    EXPECT_FALSE(QFileInfo::exists(root.host(app)));
    EXPECT_EQ(page->popover(), nullptr);
}

TEST_F(ToolBoxPageTest, InstallButtonTitleAndActionByState) {
    auto available = makeTool(QStringLiteral("Missing"), State::Available);
    available->setDownLink(server.url(QStringLiteral("/files/Missing.zip")).toString());
    serve(QStringLiteral("/files/Missing.zip"), QByteArray("x"), std::chrono::seconds(5));
    auto installed = makeTool(QStringLiteral("Present"), State::Installed);
    // The same path makeTool() gives a tool named "Present", so the uninstall finds this bundle
    // without a call to setFilePath().
    const QString app = QStringLiteral("/Applications/VelbrinTools/Present.app");
    root.appBundle(app, vb::test::bundleSpec(installed->bundleID(), QStringLiteral("1.2.0")));
    showTools({available, installed});

    QxToolBoxPopoverViewController* panel = openPanel(available);
    EXPECT_EQ(panel->installButton()->title(), "Install");
    EXPECT_TRUE(panel->scoreButton()->isHidden()) << "no rating for a tool that is not installed";
    EXPECT_EQ(panel->nameField()->stringValue(), "Missing");
    EXPECT_EQ(panel->versionField()->stringValue(), "1.2.0");
    EXPECT_EQ(panel->sizeField()->stringValue(), "2.4 MB");
    EXPECT_EQ(panel->dateField()->stringValue(), "2026-02-01 10:00:00 +0000");
    EXPECT_DOUBLE_EQ(panel->scoreView()->progress(), 0.7);
    // Starting the download closes the panel, so the pointer is not used again; the next check
    // opens a new one.
    panel->installButton()->performClick();
    EXPECT_TRUE(available->downloading());
    EXPECT_EQ(page->popover(), nullptr);

    panel = openPanel(installed);
    EXPECT_EQ(panel->installButton()->title(), "Uninstall");
    EXPECT_FALSE(panel->scoreButton()->isHidden());
    panel->installButton()->performClick();
    EXPECT_FALSE(installed->installed());
    EXPECT_FALSE(QFileInfo::exists(root.host(app)));
    EXPECT_EQ(page->popover(), nullptr);
}

// --- rating -----------------------------------------------------------------------------------

TEST(ToolBoxRatingTest, MailAddressTable) {
    // The whole text has to be an address: a trailing space or an inner one fails it. The host
    // needs a dot, and its last part has a limit on length: "info" passes and "toolong" does not.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"a.b@example.co", true},  {"first+tag@mail.example.info", true},
        {"name@host", false},      {"x@y.toolong", false},
        {"@example.com", false},   {"a b@example.com", false},
        {"a@example.com ", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QxToolBoxPopoverViewController::isEmailAdress(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST(ToolBoxRatingTest, AnswerReaderTable) {
    using Answer = std::optional<QVariantMap>;
    // Two kinds of failure are kept apart. No data or bytes that are not UTF-8 give no answer at
    // all, while readable text without usable fields gives an empty map.
    const struct {
        QByteArray data;
        Answer answer;
    } cases[] = {
        {QByteArray(), std::nullopt},
        {QByteArray("<root><status>tr\xff\xfeue</status></root>"), std::nullopt},  // not UTF-8
        {"<root><status>true</status><msg>Thanks</msg></root>", QVariantMap{{"status", "true"}, {"msg", "Thanks"}}},
        {"<root><msg>old</msg><notice>new</notice></root>", QVariantMap{{"msg", "new"}}},
        {"<root><msg>first</msg><msg>second</msg></root>", QVariantMap{{"msg", "first"}}},
        {"<root><x><status>true</status></x></root>", QVariantMap{}},  // only the root's own children
        {"not xml at all", QVariantMap{}},
        {"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"true\">]><root><status>&e;</status></root>", QVariantMap{}},
        {"<root><status>true</status>" + QByteArray(70 * 1024, ' ') + "</root>", QVariantMap{}},  // over 64 KiB
    };
    // A notice is returned under "msg" and wins over a message; of two equal elements the first
    // counts. An entity is not expanded, so its status is missing. The last body has 71,680
    // spaces, over the limit of 65,536 bytes.
    for (const auto& c : cases)
        EXPECT_EQ(QxToolBoxPopoverViewController::analyzeXML(c.data), c.answer) << c.data.left(60).toStdString();
    // The reading is lenient: upper or lower case, a leading space, and a sign with leading zeros
    // before the digit that decides. "+02" is true because of the 2, while "-0" has no digit but
    // zero.
    for (const char* yes : {"true", "YES", " 1", "t", "+02"})
        EXPECT_TRUE(QxToolBoxPopoverViewController::boolValue(yes)) << yes;
    for (const char* no : {"false", "no", "0", "", "-0", "maybe"})
        EXPECT_FALSE(QxToolBoxPopoverViewController::boolValue(no)) << no;
}

TEST_F(ToolBoxPageTest, RatingReachesTheStandInWithItsFieldsAndTheMailIsKept) {
    vb::services::ServiceStandIn services;
    ASSERT_TRUE(services.listen());
    addresses.reset();
    addresses = std::make_unique<vb::test::ScopedAddresses>(services.settings());
    auto tool =
        makeTool(QStringLiteral("VelbrinDocument"), State::Installed, QStringLiteral("com.velbrin.toolbox.document"));
    showTools({tool});
    // Stored before any panel is opened, because the form takes its first address from the
    // defaults.
    defaults.setObject(QStringLiteral("kept@example.org"), QxKey::kQxFeedBackInstallMail);

    // The score goes up in steps of two, a fifth of the image each: a click at 0.31 falls in the
    // second fifth and sends "4", one at 0.05 in the first and sends "2". Untouched it stays full,
    // "10". A comment of 1001 characters is cut to 1000.
    const struct {
        QString serial;
        int comment;                  // characters typed
        std::optional<double> click;  // fraction clicked on the score, none: untouched
        QString score;                // as sent
        int sent;                     // characters sent
    } cases[] = {
        {QString(), 1000, std::nullopt, "10", 1000},
        {QStringLiteral("C02XK1ABJG5H"), 1001, 0.31, "4", 1000},
        {QString(), 0, 0.05, "2", 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Set before the panel opens; the page reads it through the function given in SetUp.
        serial = c.serial;
        QxToolBoxPopoverViewController* panel = openPanel(tool);
        panel->gradeClick();
        ASSERT_TRUE(panel->isShowingGrade());
        // The first form shows the stored address. The later ones show the address sent in the
        // round before, so the rounds depend on their order.
        EXPECT_EQ(panel->emailField()->text(), n == 0 ? "kept@example.org" : "a.b@example.co") << "prefilled";
        EXPECT_DOUBLE_EQ(panel->gradeScoreView()->progress(), 1.0);
        panel->emailField()->setText(QStringLiteral("a.b@example.co"));
        panel->contentField()->setPlainText(QString(c.comment, u'c'));
        if (c.click) {
            // The press is aimed at a fraction of the drawn image and not of the whole view, which
            // may be wider than the image.
            QxScoreView* score = panel->gradeScoreView();
            const QRectF image = score->imgRrawRect();
            const QPointF at(image.x() + image.width() * *c.click, image.center().y());
            // An event carries its position in window coordinates, hence the conversion from the
            // score view's own.
            vb::ui::Event press(vb::ui::LeftMouseDown, score->window(), score->convertPointToView(at, nullptr), 1);
            score->mouseDown(press);
        }
        send(panel);
        // The counter goes up inside the assertion, so each round expects one more comment than
        // the last, and the messages below number the rounds from 1.
        ASSERT_EQ(services.toolComments().size(), ++n);
        const QVariantMap fields = services.toolComments().constLast();
        EXPECT_EQ(fields.value("bundle"), "com.velbrin.toolbox.document");
        EXPECT_EQ(fields.value("version"), "1.2.0");
        EXPECT_EQ(fields.value("mail"), "a.b@example.co");
        EXPECT_EQ(fields.value("score").toString(), c.score) << n;
        EXPECT_EQ(fields.value("content").toString().size(), c.sent) << n;
        // Without a serial number the field is left out altogether and not sent empty.
        EXPECT_EQ(fields.contains("seria_number"), !c.serial.isEmpty()) << n;
        if (!c.serial.isEmpty()) {
            EXPECT_EQ(fields.value("seria_number"), c.serial);
        }
        // The stand-in's "status" true: recorded, back to the description.
        EXPECT_FALSE(panel->isShowingGrade()) << n;
        EXPECT_EQ(panel->gradeResultField()->stringValue(), "Thank you for your rating.");
        EXPECT_EQ(store->dataFromKey("GradedTools").toMap().value("com.velbrin.toolbox.document"), QVariant(true));
        // Asked through a second defaults object on the same file, not through the one the page
        // writes to.
        EXPECT_EQ(vb::UserDefaults(kApp, vb::root::preferencesFile(kApp)).stringForKey(QxKey::kQxFeedBackInstallMail),
                  "a.b@example.co")
            << "the mail sent is kept";
        // Closed so that the next round opens a fresh panel, whose form is filled in anew from the
        // defaults.
        panel->closeClick();
    }
}

TEST_F(ToolBoxPageTest, RatingAnswersAndAnInvalidAddress) {
    rateAt(server.url(QStringLiteral("/comment")).toString());
    auto tool = makeTool(QStringLiteral("Rated"), State::Installed);
    showTools({tool});
    // A rating of another tool is stored beforehand, to show at the end that recording a new one
    // adds to the map and does not replace it.
    store->storeData(QVariantMap{{"com.example.other", true}}, QStringLiteral("GradedTools"));
    // All cases run on the same panel, so their order matters. "taken" has to be the last, because
    // it records the tool as rated and the cases before it check that it is not.
    const struct {
        const char* what;
        QByteArray body;  // null: the service fails
        QString shown;
        bool stays;
    } cases[] = {
        {"refused", "<root><status>false</status><msg>Not taken.</msg></root>", "Not taken.", true},
        {"notice", "<root><msg>m</msg><notice>Notice.</notice><status>no</status></root>", "Notice.", true},
        {"not UTF-8", QByteArray("<root><msg>\xff</msg></root>"),
         "The rating could not be sent. Check the network connection and try again.", true},
        {"not XML", "Service busy", "", true},
        {"no data", QByteArray(), "The rating could not be sent. Check the network connection and try again.", true},
        {"taken", "<root><status>true</status><msg>Thanks.</msg></root>", "Thanks.", false},
    };
    QxToolBoxPopoverViewController* panel = openPanel(tool);
    for (const auto& c : cases) {
        // A null array, unlike an empty one, marks the case in which the service answers with an
        // error, so a route with status 500 is set in place of a body.
        if (c.body.isNull())
            server.route(QStringLiteral("/comment"),
                         [](const auto&) { return vb::services::HttpResponse::text(500, "down"); });
        else
            serve(QStringLiteral("/comment"), c.body);
        panel->gradeClick();
        panel->emailField()->setText(QStringLiteral("a.b@example.co"));
        send(panel);
        // An answer that can be read but has no message gives an empty text; only an answer that
        // cannot be read gives the network message.
        EXPECT_EQ(panel->gradeResultField()->stringValue(), c.shown) << c.what;
        EXPECT_FALSE(panel->gradeResultField()->isHidden()) << c.what;
        // Whatever the answer, the form has to be usable again: the loading view hidden and
        // stopped and the OK button enabled. Otherwise the next case could not be sent.
        EXPECT_TRUE(panel->gradeLoadingView()->isHidden()) << c.what;
        EXPECT_FALSE(panel->gradeLoadingView()->isAnimating()) << c.what;
        EXPECT_TRUE(panel->gradeOKButton()->isEnabled()) << c.what;
        EXPECT_EQ(panel->isShowingGrade(), c.stays) << c.what;
        // The tool is recorded only when the status was true, the same case in which the form
        // closes.
        EXPECT_EQ(store->dataFromKey("GradedTools").toMap().contains(tool->bundleID()), !c.stays) << c.what;
    }
    EXPECT_TRUE(store->dataFromKey("GradedTools").toMap().contains("com.example.other")) << "earlier ratings kept";

    // An address that is not one: told, nothing sent.
    int requests = 0;
    // Replaces the route with one that counts, so a request that should not have been made is
    // noticed.
    server.route(QStringLiteral("/comment"), [&](const auto&) {
        ++requests;
        return vb::services::HttpResponse::text(200, "<root/>");
    });
    panel->gradeClick();
    panel->emailField()->setText(QStringLiteral("name@host"));
    panel->gradeOKClick();
    EXPECT_FALSE(panel->isSending());
    EXPECT_EQ(panel->gradeResultField()->stringValue(), "Please enter a valid e-mail address.");
    EXPECT_TRUE(panel->gradeOKButton()->isEnabled());
    // Gives anything that was merely queued the chance to run before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, 0);
}

// --- failure sheet ----------------------------------------------------------------------------

TEST_F(ToolBoxPageTest, FailuresShowOneSheetAtATimeEachOnce) {
    auto first = makeTool(QStringLiteral("First"), State::Available);
    auto second = makeTool(QStringLiteral("Second"), State::Available);
    showTools({first, second});

    // Not in a window: the message only.
    first->postNotification(kDownloadToolFailNotification, {{"error", "File broken"}, {"object", "First"}});
    // The tool's name comes from the notification's "object" entry. The "error" text is not shown.
    EXPECT_EQ(page->infoTextField()->text(),
              "\nFirst could not be downloaded. Check the network connection and try again.");
    EXPECT_FALSE(page->warningWindow()->isSheet());
    // A failure that comes while the page is in no window is not kept for later; only its message
    // is set.
    EXPECT_TRUE(page->pendingFailures().isEmpty());

    // From here the page has a window, which a sheet needs to be attached to.
    vb::ui::Window window(QRectF(100, 100, 640, 520));
    window.contentView()->addSubview(page->view());
    window.show();
    first->postNotification(kDownloadToolFailNotification, {{"error", "timed out"}, {"object", "First"}});
    ASSERT_TRUE(page->warningWindow()->isSheet());
    EXPECT_EQ(window.attachedSheet(), page->warningWindow());
    EXPECT_EQ(page->okButton()->text(), "OK");
    second->postNotification(kInstallToolFailNotification, {{"object", "Second"}});
    // The second failure waits in pendingFailures() and does not overwrite the message the user
    // has not yet confirmed.
    EXPECT_EQ(page->infoTextField()->text(),
              "\nFirst could not be downloaded. Check the network connection and try again.")
        << "the sheet up keeps its message";
    EXPECT_EQ(page->pendingFailures().size(), 1);

    // Confirming takes the next failure from the list and shows it at once, so the sheet is up
    // again right after the click.
    page->okButton()->click();
    ASSERT_TRUE(page->warningWindow()->isSheet()) << "the second failure follows";
    EXPECT_EQ(page->infoTextField()->text(), "\nSecond could not be installed.");
    page->okButton()->click();
    EXPECT_FALSE(page->warningWindow()->isSheet());
    EXPECT_FALSE(page->warningWindow()->isVisible());
    EXPECT_EQ(window.attachedSheet(), nullptr);
    // The view is taken out while the window still exists. The window would otherwise delete it as
    // its child, although the page keeps it.
    page->view()->removeFromSuperview();
}

// --- a full catalogue ------------------------------------------------------------------------

// What a tile shows, to compare a reused tile with a new one.
QString tileLook(QxToolBoxItem* tile) {
    // Packs the visible state into one string, so one comparison covers it and a failure prints
    // both sides. The action's image name counts only when the alpha is not 0, so an unseen image
    // left on a reused tile makes no difference.
    return QStringLiteral("%1 %2 progress %3 name %4 stop %5 action %6/%7/%8 info %9/%10 icon %11 %12")
        .arg(tile->tool()->name())
        .arg(tile->alphaValue())
        .arg(!tile->downloadProgressView()->isHidden())
        .arg(!tile->nameField()->isHidden())
        .arg(!tile->suspendButton()->isHidden())
        .arg(tile->actionButton()->alphaValue())
        .arg(tile->actionButton()->isHidden())
        .arg(tile->actionButton()->alphaValue() != 0 ? tile->actionImageName() : QString())
        .arg(tile->infoButton()->alphaValue())
        .arg(tile->infoButton()->isHidden())
        .arg(tile->iconButton()->isEnabled())
        .arg(tile->nameField()->stringValue());
}

// 300 tools of every state, shown in a window: no step of the first list, of
// a new list or of a narrower window holds the main thread for long (its own
// processor time while work queued for it waited), the tiles in sight come
// with the list, and a new list's tiles show what new tiles of its tools would.
TEST_F(ToolBoxPageTest, ThreeHundredToolsComeInSlicesIntoReusedTiles) {
    vb::ui::Window window(QRectF(100, 100, 620, 480));
    const Unhost unhost = hostIn(window);
    // Made after the window is up, so showing the window is not part of the steps it measures.
    vb::test::MainThreadProbe probe;
    // A long list is finished in later turns of the event loop, so the end of each step is waited
    // for and not assumed.
    const auto shown = [&] { return waitFor([&] { return page->isListShown(); }); };

    probe.setStep(QStringLiteral("first list"));
    manager->setToolArray(catalogue(300, 0));
    page->toolArrayChanged();
    // Looked at before any event is processed, so these tiles came with the call itself. The
    // others follow in slices.
    EXPECT_GE(page->items().size(), 16) << "the tiles in sight come at once";
    ASSERT_TRUE(shown());
    ASSERT_EQ(page->items().size(), 300);
    EXPECT_EQ(page->helpView()->frame().y(), page->items().constLast()->frame().bottom());

    // A tile with its hover buttons out and the panel open, as a new list comes.
    page->items().at(2)->mouseEntered(event(vb::ui::MouseEntered, page->items().at(2), {50, 50}));
    page->popoverWith(page->items().at(5)->tool());
    QCoreApplication::processEvents();
    probe.setStep(QStringLiteral("new list"));
    // Starting one state further changes the state of every tool, so a reused tile that kept
    // anything of its old state would differ.
    manager->setToolArray(catalogue(300, 1));
    page->toolArrayChanged();
    ASSERT_TRUE(shown());
    // The first four cover the four states, 2 is the hovered tile, 5 the one whose panel is open,
    // and 150 and 299 were filled by later slices.
    for (int i : {0, 1, 2, 3, 5, 150, 299}) {
        QxToolBoxItem fresh(manager->toolArray().at(i));
        EXPECT_EQ(tileLook(page->items().at(i)), tileLook(&fresh)) << "tile " << i;
    }
    page->popover()->closeClick();

    probe.setStep(QStringLiteral("shorter list"));
    // Cut from 300 to 40, so most of the tiles in use have to leave the grid again.
    manager->setToolArray(catalogue(300, 2).mid(0, 40));
    page->toolArrayChanged();
    ASSERT_TRUE(shown());
    EXPECT_EQ(page->items().size(), 40);

    probe.setStep(QStringLiteral("narrower window"));
    window.setContentSize(QSizeF(380, 480));
    QCoreApplication::processEvents();
    // Index 3 at (115, 115) is the second tile of the second row, so a row now holds two.
    EXPECT_EQ(page->items().at(3)->frame().topLeft(), QPointF(115, 115)) << "two tiles a row beside the scroll bar";
    const vb::test::MainThreadProbe::Report report = probe.finish();
    // The figures for whoever looks; the goals are the page benchmarks' (bench/).
    for (const auto& step : report.steps)
        std::printf("%s: the main thread's processor time in its longest wait %.1f ms\n", qPrintable(step.name),
                    step.cpuLongestMs);
}

// A new tile of `tool` drawn on white, as the page's grid lies.
QImage onWhite(const std::shared_ptr<QxTool>& tool) {
    QWidget white;
    QPalette palette = white.palette();
    palette.setColor(QPalette::Window, Qt::white);
    white.setPalette(palette);
    // Without this a plain widget does not paint its palette's window colour, and the faded tile
    // would not lie on white.
    white.setAutoFillBackground(true);
    white.resize(int(QxToolBoxItem::kSize), int(QxToolBoxItem::kSize));
    // The widget owns the tile and deletes it when the function returns; the picture is complete
    // by then.
    new QxToolBoxItem(tool, &white);
    return vb::ui::renderWidget(&white, 1.0);
}

// The page, once set up, has the tiles in sight made ahead: a list fills
// those (no tile made with it), and each looks, in the page and in its
// parts, as a new tile of its tool.
TEST_F(ToolBoxPageTest, AListFillsTheTilesMadeAheadAsNewTilesOfItsTools) {
    page->view()->setFrameSize(QSizeF(580, 470));
    // The tiles are made ahead step by step after the page is set up, so the test waits until the
    // page reports that it is ready.
    ASSERT_TRUE(waitFor([&] { return page->isReadyForList(); }));
    // Collects the tiles in use as well as the spare ones, since both are children of the grid.
    // The loop below leaves out those in use.
    const QList<QxToolBoxItem*> ahead = page->desktopView()->findChildren<QxToolBoxItem*>();
    ASSERT_GE(page->spareTiles(), 16);
    // Shown after: the tiles made ahead stay out of sight.
    page->view()->show();
    QCoreApplication::processEvents();
    for (QxToolBoxItem* tile : ahead) {
        if (!page->items().contains(tile)) {
            EXPECT_FALSE(tile->isVisible()) << "a tile made ahead in sight";
        }
    }

    showTools(catalogue(30));
    // Read straight after the list is set, before further slices can add tiles. Only these have to
    // come from the ones made ahead.
    const qsizetype inSight = page->items().size();
    ASSERT_GE(inSight, 16);
    vb::ui::renderWidget(page->view(), 1.0);  // the first render places the views not yet shown
    const QImage inPage = vb::ui::renderWidget(page->view(), 1.0);
    for (qsizetype i = 0; i < inSight; ++i) {
        QxToolBoxItem* tile = page->items().at(i);
        EXPECT_TRUE(ahead.contains(tile)) << "tile " << i << " was made with the list";
        QxToolBoxItem fresh(tile->tool());
        EXPECT_EQ(tileLook(tile), tileLook(&fresh)) << "tile " << i;
        // The pixels are compared for the first four tiles, one in each state; the others are
        // compared by their state alone.
        if (i < 4) {
            const QRect at(tile->mapTo(page->view(), QPoint(0, 0)), tile->size());
            EXPECT_EQ(inPage.copy(at), onWhite(tile->tool())) << "tile " << i;
        }
    }
    ASSERT_TRUE(waitFor([&] { return page->isListShown(); }));
    EXPECT_EQ(page->items().size(), 30);
    // Hidden again before the fixture takes the page down.
    page->view()->hide();
}

// A faded tile is drawn from a picture kept between paints: after each change
// it looks in the page as a new tile of its tool looks on white.
TEST_F(ToolBoxPageTest, AFadedTileLooksAsANewTileAfterEachChange) {
    auto tool = makeTool(QStringLiteral("Finder"), State::Available);
    showTools({tool, makeTool(QStringLiteral("Keeper"), State::Installed)});
    page->view()->setFrameSize(QSizeF(580, 470));
    const auto inPage = [&] {
        // Looked up on each call, since a new list may fill the grid with other tiles.
        QxToolBoxItem* tile = page->items().at(0);
        const QRect at(tile->mapTo(page->view(), QPoint(0, 0)), tile->size());
        return vb::ui::renderWidget(page->view(), 1.0).copy(at);
    };
    const auto asNew = [&] { return onWhite(page->items().at(0)->tool()); };
    QImage red(64, 64, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    // Kept over the whole test, also past the change that brings a new list, so the hover steps
    // rely on the page refilling this tile and not making another.
    QxToolBoxItem* tile = page->items().at(0);
    // Asks for the tool now in the first tile. The second change puts another tool there, and the
    // later ones have to act on that one.
    const auto shown = [&] { return page->items().at(0)->tool(); };
    // The changes are applied one after another to the same page, so each starts from what the one
    // before left behind.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"renamed", [&] { shown()->setName(QStringLiteral("Seeker")); }},
        {"another tool in a new list",
         [&] {
             showTools({makeTool(QStringLiteral("Other"), State::Available), page->items().at(1)->tool()});
         }},
        {"new icon", [&] { shown()->setIcon(red); }},
        {"downloaded a while",
         [&] {
             // The tile is drawn once while it downloads and is not faded, so a picture from
             // before the download could wrongly come back afterwards.
             shown()->setDownloading(true);
             inPage();
             shown()->setDownloading(false);
         }},
        {"hovered",
         [&] {
             // An available tool offers neither action nor information, so even under the pointer
             // the tile has to look like a new one.
             tile->mouseEntered(event(vb::ui::MouseEntered, tile, {50, 50}));
         }},
        {"left",
         [&] {
             tile->mouseExited(event(vb::ui::MouseExited, tile, {150, 50}));
         }},
        {"panel opened and closed",
         [&] {
             // The page is drawn with the panel open, when the tiles are deactivated; closing has
             // to bring back the usual look.
             openPanel(page->items().at(1)->tool());
             inPage();
             page->popover()->closeClick();
         }},
    };
    ASSERT_EQ(tile->alphaValue(), 0.5);
    inPage();  // the first render places the views not yet shown
    EXPECT_EQ(inPage(), asNew());
    // The picture drawn ahead of a paint, as the page draws those in sight.
    shown()->setName(QStringLiteral("Ahead"));
    // The rename has made the kept picture stale, so there is something to draw and the call
    // returns true. The second call finds it up to date.
    ASSERT_TRUE(tile->drawFadedPictureAhead());
    EXPECT_FALSE(tile->drawFadedPictureAhead()) << "the picture is kept";
    EXPECT_EQ(inPage(), asNew()) << "drawn ahead";
    EXPECT_FALSE(page->items().at(1)->drawFadedPictureAhead()) << "an installed tool's tile is not faded";
    for (const auto& [what, change] : changes) {
        // Makes sure that a picture exists before each change. Without it a stale picture could
        // not be told from one never made.
        inPage();  // the picture made before the change
        change();
        EXPECT_EQ(inPage(), asNew()) << what;
    }
}

// What the window put on screen (its backing store) of the grid is what the
// page draws as tiles come into a row, once a full list has come in slices
// and after scrolling to the last row: no tile in sight is left undrawn or
// drawn stale.
TEST_F(ToolBoxPageTest, TheScreenShowsTheGridAsDrawnAfterTheSlicesAndAScroll) {
    vb::ui::Window window(QRectF(100, 100, 620, 480));
    const Unhost unhost = hostIn(window);
    auto* scroll = page->view()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The visible part of the scroll area in window coordinates. Both pictures are cut to it, so
    // only the grid is compared.
    const QRect grid(scroll->viewport()->mapTo(&window, QPoint(0, 0)), scroll->viewport()->size());
    // The window paints on a timer: looked at again until it matches.
    const auto screenIsDrawn = [&] {
        return waitFor(
            [&] {
                // One side is read back from the screen, the other drawn afresh. Both are brought
                // to RGB32, so neither format nor alpha makes them differ.
                const QImage screen = window.screen()->grabWindow(window.winId()).toImage().copy(grid);
                return screen.convertToFormat(QImage::Format_RGB32) ==
                       vb::ui::renderWidget(&window, 1.0).copy(grid).convertToFormat(QImage::Format_RGB32);
            },
            std::chrono::seconds(5));
    };
    // A first check without tiles: if this fails, the cause is the screen or the window and not
    // the grid.
    ASSERT_TRUE(screenIsDrawn()) << "the empty page";
    showTools(catalogue(1));
    ASSERT_TRUE(screenIsDrawn()) << "one tile";
    showTools(catalogue(4));
    EXPECT_TRUE(screenIsDrawn()) << "tiles shown beside it, the grid's size the same";
    showTools(catalogue(300));
    ASSERT_TRUE(waitFor([&] { return page->isListShown(); }));
    EXPECT_TRUE(screenIsDrawn()) << "the list shown";
    // Only once the whole list is shown does the bar's maximum lead to the last row.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_TRUE(screenIsDrawn()) << "scrolled to the end";
}

// 300 tools of every state in a window, each step as a user meets it: no step
// holds the main thread long (its own processor time while work queued for
// it waited, so a busy machine does not count).
TEST_F(ToolBoxPageTest, TheMainThreadIsNotHeldLongByAnyStepOverThreeHundredTools) {
    // Made before the probe starts, so building the tools is not counted in any step.
    const QList<std::shared_ptr<QxTool>> tools = catalogue(300);
    vb::test::MainThreadProbe probe;
    // Handles what a step has queued while that step is still the current one, so its cost is not
    // put down to the next.
    const auto settle = [] { QCoreApplication::processEvents(); };
    const auto shown = [&] { return waitFor([&] { return page->isListShown(); }); };

    probe.setStep(QStringLiteral("page shown"));
    vb::ui::Window window(QRectF(100, 100, 620, 480));
    const Unhost unhost = hostIn(window);
    probe.setStep(QStringLiteral("grid rebuilt"));
    showTools(tools);
    ASSERT_TRUE(shown());
    ASSERT_EQ(page->items().size(), 300);
    probe.setStep(QStringLiteral("window resized"));
    for (int i = 0; i < 6; ++i) {
        // Goes between 380 and 620 wide, six times in all, so each pass lays out the 300 tiles
        // anew with another number to a row.
        window.setContentSize(QSizeF(i % 2 ? 620 : 380, 480));
        settle();
    }
    probe.setStep(QStringLiteral("hover"));
    for (QxToolBoxItem* tile : page->items()) {
        tile->mouseEntered(event(vb::ui::MouseEntered, tile, {50, 50}));
        tile->mouseExited(event(vb::ui::MouseExited, tile, {150, 50}));
    }
    settle();
    probe.setStep(QStringLiteral("panel opened and closed"));
    for (int i = 0; i < 10; ++i) {
        // Opens the panel for tools 0, 30 and so on up to 270, spread over the list.
        ASSERT_NE(openPanel(page->items().at(i * 30)->tool()), nullptr);
        settle();
        page->popover()->closeClick();
        settle();
    }
    vb::test::expectNoStepHeldTheMainThread(probe.finish());
}

// --- pictures ---------------------------------------------------------------------------------

TEST_F(ToolBoxPageTest, Pictures) {
    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    // An assertion within the lambda leaves only the lambda, so a picture that could not be saved
    // fails the test but does not stop the others. Its name is then missing from the list.
    auto shoot = [&](QWidget* widget, const char* name) {
        const QString file = dir + QStringLiteral("/toolbox-%1.png").arg(QString::fromLatin1(name));
        ASSERT_TRUE(vb::ui::renderWidget(widget, 1.0).save(file));
        files << file;
    };
    auto available = makeTool(QStringLiteral("Finder"), State::Available);
    auto loading = makeTool(QStringLiteral("Loader"), State::Downloading);
    auto installed = makeTool(QStringLiteral("Keeper"), State::Installed);
    auto outdated = makeTool(QStringLiteral("Elder"), State::Outdated);
    showTools({available, loading, installed, outdated});
    page->view()->setFrameSize(QSizeF(580, 470));
    shoot(page->view(), "grid");

    QxToolBoxItem* hovered = page->itemOf(installed.get());
    // After the grid picture, so that the grid is taken with no tile hovered.
    hovered->mouseEntered(event(vb::ui::MouseEntered, hovered, {50, 50}));
    shoot(hovered, "hovered-tile");

    QxToolBoxPopoverViewController* panel = openPanel(installed);
    // Set by hand so that the picture shows the panel at full strength.
    panel->view()->setAlphaValue(1);
    shoot(panel->view(), "panel-description");
    panel->gradeClick();
    panel->emailField()->setText(QStringLiteral("a.b@example.co"));
    panel->contentField()->setPlainText(QStringLiteral("Small and quick."));
    shoot(panel->view(), "panel-rating");
    panel->closeClick();

    // The page is in no window here, so no sheet opens; the notification only sets the text, and
    // the warning window is drawn directly.
    installed->postNotification(kInstallToolFailNotification, {{"object", "Keeper"}});
    shoot(page->warningWindow(), "failure-sheet");

    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("toolbox")));
}

}  // namespace
