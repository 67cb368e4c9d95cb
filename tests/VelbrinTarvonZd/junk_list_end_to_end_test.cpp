// The junk result list end to end over a generated sample Mac system, with the
// real cleaner engine and the core library's removal on its thread: a scan of
// logs and caches from its tab, one group unticked, the removal with the
// delete choice; then a cache folder excluded and the kind scanned again.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPushButton>
#include <QTreeView>

#include "QxCleaner/QxCleanerManager.h"
#include "QxCleaner/QxExcludeManager.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerResultController.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerResultModel.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/window.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"
#include "tools/samplemac/samplemac.h"

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");

QStringList filesOf(const QxLogCachesItem& group) {
    QStringList out;
    for (const QxCleanDataItemPtr& item : group.realSubItems()) out << item->filePath();
    return out;
}

TEST(JunkListEndToEnd, UntickedGroupStaysOnDiskAndAnExcludedFolderIsNotOfferedAgain) {
    vb::test::ensureGuiApp();
    vb::setMainBundleIdentifier(kApp);
    vb::test::FixtureRoot root;
    vb::samplemac::Options options;
    options.root = root.root();
    options.login = QStringLiteral("tester");
    ASSERT_TRUE(vb::samplemac::generate(options).ok());

    vb::UserDefaults defaults(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
    vb::NotificationCenter center;
    QxUserOperManager broker(center);
    QxExcludeManager exclude(defaults, center);
    QxCleanerManager engine(exclude);
    engine.libCleaner().cacheFiles().setRunningApplicationsSource([] { return QList<vb::RunningApplication>{}; });
    QxCleanerServices services;  // the core library's own removal
    services.engine = &engine;
    services.broker = &broker;
    services.center = &center;
    services.exclude = &exclude;
    services.sendExperience = [](int, qint64) {};
    QxCleanerViewController section(defaults, services);
    vb::ui::Window window(QRectF(0, 0, 760, 560));
    window.setContentView(section.view());
    window.orderFront();
    QxCleanerResultController& list = *section.resultController();
    section.showLogsCacheView();
    QxCleanerResultModel& model = *list.model();

    const auto scanFromTheTab = [&] {
        list.scanToggle()->click();
        EXPECT_TRUE(vb::test::waitUntil([&] { return section.book().runThread() == 0; }, "the logs scan's end"));
    };
    scanFromTheTab();
    ASSERT_GE(model.rowCount(), 2) << "the sample has several log and cache groups";

    // Untick the first group that holds files; keep the others ticked.
    QxLogCachesItem* kept = nullptr;
    QStringList keptFiles, removed;
    for (int r = 0; r < model.rowCount(); ++r) {
        auto* group = dynamic_cast<QxLogCachesItem*>(model.itemAt(model.index(r, 0)));
        ASSERT_NE(group, nullptr);
        if (!kept && group->realItemCount() > 0) {
            kept = group;
            keptFiles = filesOf(*group);
            model.setData(model.index(r, QxCleanerResultController::CheckColumn), Qt::Unchecked, Qt::CheckStateRole);
            EXPECT_EQ(group->checkStat(), 0);
        } else if (group->checkStat() == 1) {
            removed << filesOf(*group);
        }
    }
    ASSERT_NE(kept, nullptr);
    ASSERT_FALSE(removed.isEmpty());

    list.removeButton()->click();
    ASSERT_NE(section.removeFilesSureWnd(), nullptr);
    section.selectSheetTag(2);
    section.sureRemove();
    ASSERT_TRUE(vb::test::waitUntil([&] { return !section.book().cleaning(); }, "the removal's end"));
    for (const QString& path : keptFiles)
        EXPECT_TRUE(QFileInfo::exists(vb::root::hostPath(path))) << path.toStdString();
    for (const QString& path : removed) EXPECT_FALSE(QFileInfo::exists(vb::root::hostPath(path))) << path.toStdString();
    EXPECT_EQ(list.displayStat(QxCleanerShowLogsCache), QxCleanerDisplayCleanEnd);
    EXPECT_TRUE(list.removeButton()->isEnabled());

    // Exclude one of the kept group's folders from its row, then scan again.
    const QModelIndex keptRow = model.indexOfChild(kept);
    ASSERT_TRUE(keptRow.isValid());
    list.outlineView()->expand(keptRow);
    ASSERT_GT(model.rowCount(keptRow), 0);
    const QModelIndex folderRow = model.index(0, 0, keptRow);
    const QString folder = static_cast<QxCleanDataItem*>(model.itemAt(folderRow))->filePath();
    list.setClickedRow(folderRow);
    list.addToExcludeAction();
    EXPECT_EQ(exclude.excludePaths(), QStringList{folder});

    scanFromTheTab();
    ASSERT_GT(model.rowCount(), 0);
    for (const QxLogCachesItemPtr& group : engine.logsCacheArray())
        for (const QString& path : filesOf(*group))
            EXPECT_FALSE(path == folder || path.startsWith(folder + u'/')) << path.toStdString() << " is offered";
    EXPECT_TRUE(QFileInfo::exists(vb::root::hostPath(folder)));
}

}  // namespace
