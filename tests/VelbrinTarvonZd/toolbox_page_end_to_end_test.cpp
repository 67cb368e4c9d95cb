// The toolbox page in the running main window, reached from its sidebar entry,
// over the real toolbox engine on a generated sample Mac system with the
// web-services stand-in: the catalogue fills the grid; a tool downloads with
// progress, installs into "/Applications/VelbrinTools" and its tile turns
// installed; its icon starts it; a rating reaches the stand-in; a tool whose
// archive the stand-in damages ends in the failure sheet; uninstalling from
// the tool panel clears the tile.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLineEdit>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxController/QxButtonBase.h"
#include "QxController/QxScoreView.h"
#include "QxToolBox/QxBoxStoreManager.h"
#include "QxToolBox/QxToolManager.h"
#include "VelbrinTarvonZd/QxGame/QxGameHomeViewController.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "VelbrinTarvonZd/QxToolBox/QxToolBoxViewController.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/web/fake_web_pane.h"
#include "tests/QxToolBox/toolbox_fixture.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tools/samplemac/samplemac.h"
#include "tools/services/services.h"

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");
constexpr auto kDeadline = std::chrono::seconds(60);
constexpr int kToolBoxPage = 17;  // the sidebar's toolbox entry

// Returns false when the 60 s run out, so the callers assert on it and a step that hangs ends the
// test with its own message.
bool waitFor(const std::function<bool()>& done) { return vb::dispatch::waitUntil(done, kDeadline); }

TEST(ToolBoxPageEndToEnd, DownloadInstallLaunchRateFailAndUninstallOnTheSampleSystem) {
    vb::test::ensureGuiApp();
    vb::setMainBundleIdentifier(kApp);
    vb::test::FixtureRoot root;
    // The sample system has to be in the root before the main window is made, since one of its
    // tools is expected to show as installed.
    ASSERT_TRUE(vb::samplemac::generate({.root = root.root(), .login = "tester"}).ok());
    vb::services::StandInOptions options;
    options.damagedTools = {QStringLiteral("VelbrinFile")};
    vb::services::ServiceStandIn services(options);
    ASSERT_TRUE(services.listen());
    vb::test::ScopedAddresses addresses(services.settings());
    QxTool::setExperienceSender([](int) {});

    // The main window as the program makes it, showing the toolbox entry.
    QxGameHomeViewController::setPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
    qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
    vb::UserDefaults::setStandardDomain(kApp);
    vb::UserDefaults& defaults = vb::UserDefaults::forDomain(kApp);
    QxUserActionManager usage(defaults, kApp, QStringLiteral("2.0"));
    QxNoviceIntroduct guide(defaults);
    QxHeaderViewController header;
    // The window gets pointers to the usage manager, the guide and the header, which are locals
    // declared before it and so outlive it.
    auto main = std::make_unique<QxMainWndController>(defaults, QStringLiteral("2.0"), &usage, &guide, &header);
    main->awakeFromNib();
    // The page is chosen before the display view is set up and the window shown, so the toolbox is
    // the page the window opens with.
    main->setTarvonDisplayEnum(kToolBoxPage);
    main->initDisplayFrameView();
    main->showWindow();
    auto* page = qobject_cast<QxToolBoxViewController*>(main->controllerForPage(kToolBoxPage));
    ASSERT_NE(page, nullptr) << "the sidebar's toolbox entry shows no toolbox page";
    ASSERT_TRUE(page->isViewInWindow());

    // The seed at once, then the stand-in's catalogue (asked now rather than in 15 s).
    ASSERT_TRUE(waitFor([&] { return page->items().size() == 3; })) << "the seed did not fill the grid";
    QxToolManager* manager = QxToolManager::sharedManager();
    manager->checkConfVersion();
    ASSERT_TRUE(waitFor([&] { return QxBoxStoreManager::sharedManager()->dataFromKey("ConfVersion") == "3"; }))
        << "the catalogue did not arrive";
    // Looks the tile up by its tool's name and gives null when there is none, which the callers
    // check. It reads the current items, so it is used after the catalogue has arrived.
    auto tileNamed = [&](const QString& name) -> QxToolBoxItem* {
        for (QxToolBoxItem* item : page->items())
            if (item->tool()->name() == name) return item;
        return nullptr;
    };
    ASSERT_EQ(page->items().size(), 3);
    for (QxToolBoxItem* item : page->items()) EXPECT_TRUE(item->tool()->downLink().contains("/tools/files/"));
    QxToolBoxItem* rest = tileNamed("VelbrinRest");
    ASSERT_NE(rest, nullptr);
    EXPECT_TRUE(rest->tool()->installed()) << "the sample's tool";
    EXPECT_TRUE(rest->actionButton()->isVisibleTo(rest)) << "its update is offered";
    EXPECT_EQ(rest->actionImageName(), "stateUpdate");

    // Download and install from the tile's action, with progress.
    QxToolBoxItem* document = tileNamed("VelbrinDocument");
    ASSERT_NE(document, nullptr);
    // Kept as a shared pointer, so the checks can ask the tool itself through download, install
    // and uninstall.
    const std::shared_ptr<QxTool> tool = document->tool();
    EXPECT_EQ(document->alphaValue(), 0.5);
    QList<double> progress;
    // The page is the connection's context, so the connection ends with the page at main.reset(),
    // while the captured locals still exist.
    QObject::connect(tool.get(), &QxTool::propertyChanged, page, [&](const QString& key) {
        // The value is read from the tile's progress view and not from the tool, which checks that
        // the tile has followed the change.
        if (key == "downProgress") progress << document->downloadProgressView()->progress();
    });
    page->toolActionClick(document);
    EXPECT_TRUE(tool->downloading());
    EXPECT_FALSE(document->downloadProgressView()->isHidden());
    EXPECT_FALSE(document->suspendButton()->isHidden());
    // The download flag falls on success and on failure alike, so the check of installed() after
    // it tells the two apart.
    ASSERT_TRUE(waitFor([&] { return !tool->downloading(); }));
    ASSERT_TRUE(tool->installed());
    EXPECT_FALSE(progress.isEmpty());
    // The check for an empty list above does not end the test, and constLast() must not be called
    // on an empty list; hence the 0 in that case.
    EXPECT_DOUBLE_EQ(progress.isEmpty() ? 0 : progress.constLast(), 1.0);
    EXPECT_EQ(tool->filePath(), "/Applications/VelbrinTools/VelbrinDocument.app");
    EXPECT_TRUE(QFileInfo::exists(root.host("/Applications/VelbrinTools/VelbrinDocument.app/Contents/Info.plist")));
    EXPECT_EQ(document->alphaValue(), 1.0);
    EXPECT_TRUE(document->downloadProgressView()->isHidden());
    EXPECT_EQ(document->infoButton()->alphaValue(), 1.0);
    EXPECT_EQ(document->actionButton()->alphaValue(), 0.0) << "up to date: no action";

    // Its icon starts it.
    document->iconButton()->performAction();
    EXPECT_EQ(page->popover(), nullptr);
    EXPECT_EQ(vb::test::usageCounts("com.velbrin.toolbox.document", "1.2.0").value("launch"), qint64(1));

    // A rating through the information button's panel.
    document->mouseEntered(vb::ui::Event(vb::ui::MouseEntered, document->window(), {}));
    document->infoButton()->performAction();
    QxToolBoxPopoverViewController* panel = page->popover();
    ASSERT_NE(panel, nullptr);
    panel->scoreButton()->performClick();
    panel->emailField()->setText("tester@example.org");
    panel->gradeOKButton()->performClick();
    ASSERT_TRUE(waitFor([&] { return !panel->isSending(); }));
    ASSERT_EQ(services.toolComments().size(), 1);
    EXPECT_EQ(services.toolComments().at(0).value("bundle"), "com.velbrin.toolbox.document");
    // The score was not touched, and an untouched score counts as full: "10".
    EXPECT_EQ(services.toolComments().at(0).value("score"), "10");
    EXPECT_EQ(panel->gradeResultField()->stringValue(), "Thank you for your rating.");
    panel->closeButton()->performClick();
    EXPECT_EQ(page->popover(), nullptr);

    // The damaged archive ends in the sheet.
    QxToolBoxItem* file = tileNamed("VelbrinFile");
    ASSERT_NE(file, nullptr);
    // For a tool that is not installed the icon opens the panel instead of starting anything.
    file->iconButton()->performAction();
    ASSERT_NE(page->popover(), nullptr);
    EXPECT_EQ(page->popover()->installButton()->title(), "Install");
    page->popover()->installButton()->performClick();
    EXPECT_EQ(page->popover(), nullptr);
    // The panel closes as soon as the download starts; the failure comes later, so it is waited
    // for.
    ASSERT_TRUE(waitFor([&] { return page->warningWindow()->isSheet(); })) << "no failure sheet";
    EXPECT_EQ(page->infoTextField()->text(),
              "\nVelbrinFile could not be downloaded. Check the network connection and try again.");
    EXPECT_FALSE(file->tool()->installed());
    EXPECT_FALSE(QFileInfo::exists(root.host("/Applications/VelbrinTools/VelbrinFile.app")));
    page->okButton()->click();
    EXPECT_FALSE(page->warningWindow()->isSheet());

    // Uninstalling from the panel clears the tile.
    document->infoButton()->performAction();
    ASSERT_NE(page->popover(), nullptr);
    EXPECT_EQ(page->popover()->installButton()->title(), "Uninstall");
    page->popover()->installButton()->performClick();
    // Checked without a wait: uninstalling is done by the time the click returns.
    EXPECT_FALSE(tool->installed());
    EXPECT_FALSE(QFileInfo::exists(root.host("/Applications/VelbrinTools/VelbrinDocument.app")));
    EXPECT_EQ(document->alphaValue(), 0.5);
    EXPECT_EQ(document->infoButton()->alphaValue(), 0.0);

    // The window goes first, while its usage manager, guide and header are alive and the factories
    // still stand. Then the process-wide settings are cleared for the tests that follow.
    main.reset();
    QxGameHomeViewController::setPaneFactory({});
    qxsoftware::setWebPaneFactory({});
    vb::UserDefaults::setStandardDomain({});
    QxTool::setExperienceSender(nullptr);
}

}  // namespace
