// The big and old file finder in the main window over a generated sample Mac
// system: reached from the sidebar, a search for big files lists the sample's
// big files, two ticked ones are deleted from the disk through the section's
// confirmation sheet while the rest stay; an old-file search's ticked file
// goes to the Trash under the root.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QPushButton>

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxGame/QxGameHomeViewController.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/rootpath.h"
#include "platform/web/fake_web_pane.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"
#include "tools/samplemac/samplemac.h"

namespace {

using namespace std::chrono_literals;

const QString kApp = QStringLiteral("com.velbrin.tarvon");

// The Mac paths of the files in the user's home above `bytes`.
QStringList homeFilesAbove(const vb::test::FixtureRoot& root, qint64 bytes) {
    // Walks the disk itself, independent of the finder, so that the result can serve as the
    // expected list. Hidden files count, symbolic links do not, and the size test is strict: a
    // file of exactly `bytes` is left out. Host paths are turned back into Mac paths and sorted,
    // because directory order is not fixed.
    QStringList out;
    const QString home = root.host("/Users/tester");
    QDirIterator it(home, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        if (info.size() > bytes) out << vb::root::macPath(info.filePath());
    }
    out.sort();
    return out;
}

TEST(FindFilesEndToEnd, BigFilesDeletedAndAnOldFileTrashedFromTheMainWindow) {
    vb::test::ensureGuiApp();
    vb::setMainBundleIdentifier(kApp);
    // The pane factories and the standard defaults domain are process-wide, so they are set before
    // the main window is built and put back at the end of the test. With the fake panes in place
    // the pages need no real web view.
    QxGameHomeViewController::setPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
    qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
    vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.test.findfiles"));
    vb::UserDefaults::standard().setBool(true, QxKey::QxTemperatureUnitHeaderViewShowed);
    vb::test::FixtureRoot root;
    vb::samplemac::Options options;
    options.root = root.root();
    options.login = QStringLiteral("tester");
    ASSERT_TRUE(vb::samplemac::generate(options).ok());
    // Two files get ticked and deleted below, so the sample must bring at least two of its own.
    // The installer added next then guarantees a third that has to survive.
    ASSERT_GE(homeFilesAbove(root, 1024 * 1024).size(), 2) << "the sample holds big files";
    root.file("/Users/tester/Downloads/installer.dmg", 3 * 1024 * 1024);  // one more, to stay
    // Taken after the installer is written, so it is part of the expected list, and before any
    // removal, so it still names the files that go.
    const QStringList big = homeFilesAbove(root, 1024 * 1024);

    // These defaults live under the fixture root, apart from the standard domain set above. The
    // window and its helpers share them, which is why the setting stored by the Trash choice can
    // be read back from this object at the end.
    vb::UserDefaults defaults(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
    QxUserActionManager usage(defaults, kApp, QStringLiteral("2.0"));
    QxNoviceIntroduct guide(defaults);
    QxHeaderViewController header;
    // The window is given the addresses of the usage, guide and header objects, so they are
    // declared before it and outlive it.
    auto main = std::make_unique<QxMainWndController>(defaults, QStringLiteral("2.0"), &usage, &guide, &header);
    main->awakeFromNib();

    // The sidebar's file finder entry shows the finder in the cleaner section.
    QxTrackItemRef item = main->getItemByEnume(20);
    // The direct lookup may give nothing; then each top item is searched for a match below it.
    // Once an item is found the test on it keeps later rounds from replacing it.
    for (const QxTrackItemRef& top : main->itemArray())
        if (!item) item = QxMainWndController::trackItemWithEnum(20, top);
    ASSERT_NE(item, nullptr);
    // Selecting the row is what brings the page up, the same way a click in the sidebar would, so
    // the page's controller is asked for afterwards.
    main->trackOutlineView()->setSelectedRowByItem(item);
    auto* cleaner = dynamic_cast<QxCleanerViewController*>(main->controllerForPage(20));
    ASSERT_NE(cleaner, nullptr);
    QxFindFilesViewController* finder = cleaner->findFilesController();
    ASSERT_EQ(finder->view()->window(), main->frameView()->window()) << "the finder lies in the main window";
    EXPECT_EQ(finder->findFilePath(), "/Users/tester");

    // A search ends in stages: the finder stops searching, the page slides to the results, and the
    // list finishes its own work. Reading rows before the last stage could see a part-filled or
    // unsorted list. The result controller is checked in between, since a search without hits may
    // leave it null.
    const auto searchAndWait = [&] {
        finder->findFileButton()->click();
        ASSERT_TRUE(vb::test::waitUntil([&] { return !finder->isSearching(); }, 30s, "the search's end"));
        ASSERT_NE(finder->oversizeFileViewController(), nullptr) << "nothing found";
        ASSERT_TRUE(vb::test::waitUntil(
            [&] { return !finder->isSliding() && !finder->oversizeFileViewController()->list().isBusy(); }, 10s,
            "the result list"));
    };

    // Files above 1 MB: exactly the sample's big files, the header naming them.
    finder->comboxSize()->setEditText(QStringLiteral("1"));
    searchAndWait();
    QxOversizeFileViewController* list = finder->oversizeFileViewController();
    QStringList listed;
    for (const auto& row : list->list().rows()) listed << row->item->filePath();
    // The list shows files by size while the expected list is sorted by path, so both are brought
    // to path order before they are compared.
    listed.sort();
    EXPECT_EQ(listed, big);
    EXPECT_EQ(cleaner->headerTitle(), vb::localString(QStringLiteral("Cleaner-11-1"), kApp));

    // Tick two, remove with the delete choice.
    QxOversizeFileModel* model = list->model();
    // The paths are copied now because the rows leave the list once the files are removed.
    const QString first = list->list().rows()[0]->item->filePath();
    const QString second = list->list().rows()[1]->item->filePath();
    model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    list->cleanButton()->click();
    ASSERT_NE(cleaner->removeFilesSureWnd(), nullptr) << "the confirmation sheet";
    // Tag 2 is the delete choice and tag 1, used further down, the Trash. The tag has to be chosen
    // before sureRemove, which starts the removal; its end is awaited because it does not finish
    // within the call.
    cleaner->selectSheetTag(2);
    cleaner->sureRemove();
    ASSERT_TRUE(vb::test::waitUntil([&] { return !finder->isRemoving(); }, 30s, "the removal's end"));
    EXPECT_FALSE(QFileInfo::exists(root.host(first)));
    EXPECT_FALSE(QFileInfo::exists(root.host(second)));
    for (const QString& rest : big) {
        if (rest != first && rest != second) {
            EXPECT_TRUE(QFileInfo::exists(root.host(rest))) << rest.toStdString();
        }
    }
    // The list and the disk must agree on the loss: each is down by exactly the two ticked files.
    EXPECT_EQ(list->list().count(), big.size() - 2);
    EXPECT_EQ(homeFilesAbove(root, 1024 * 1024).size(), big.size() - 2);

    // Back, old files, one ticked file to the Trash.
    list->backButton()->click();
    ASSERT_TRUE(vb::test::waitUntil([&] { return !finder->isSliding(); }, 10s, "the slide back"));
    // Starting the switch's animation flips the finder to its other kind of search. The find type
    // turns to 1, old files, some time later, hence the wait before the age criteria are set.
    finder->switchoverView()->startAnimation();
    ASSERT_TRUE(vb::test::waitUntil([&] { return finder->findType() == 1; }, 10s, "the switch to old files"));
    // Index 1 is the unit of days, so the value 1 below asks for files unchanged for a day or
    // more. The unit is applied first and the value typed afterwards.
    finder->popupTime()->setCurrentIndex(1);
    finder->unitChanged();
    finder->comboxTime()->setEditText(QStringLiteral("1"));
    searchAndWait();
    EXPECT_EQ(cleaner->headerTitle(), vb::localString(QStringLiteral("Cleaner-11-17"), kApp));
    ASSERT_GT(list->list().count(), 0);
    // The earlier list pointer is still good here, as the finder keeps one result controller
    // across searches. The path is saved before the row goes, and its file name is what the Trash
    // is checked for.
    const QString old = list->list().rows()[0]->item->filePath();
    const QString name = QFileInfo(old).fileName();
    model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    list->cleanButton()->click();
    cleaner->selectSheetTag(1);
    cleaner->sureRemove();
    ASSERT_TRUE(vb::test::waitUntil([&] { return !finder->isRemoving(); }, 30s, "the removal's end"));
    EXPECT_FALSE(QFileInfo::exists(root.host(old)));
    EXPECT_TRUE(QFileInfo::exists(root.host("/Users/tester/.Trash/" + name))) << name.toStdString();
    // The choice made in the sheet is also written to the defaults, here as 1 for the Trash.
    EXPECT_EQ(defaults.integerForKey(QxKey::SettingCleanupLocationFlag), 1);

    // The window goes first, while the factories its pages may use are still set. Then the
    // process-wide settings are cleared so that later tests in the same program start without
    // them.
    main.reset();
    QxGameHomeViewController::setPaneFactory({});
    qxsoftware::setWebPaneFactory({});
    vb::UserDefaults::setStandardDomain({});
}

}  // namespace
