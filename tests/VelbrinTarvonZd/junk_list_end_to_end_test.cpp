// The junk result list end to end over a generated sample Mac system, with the
// real cleaner engine and the core library's removal on its thread: a scan of
// logs and caches from its tab, one group unticked, the removal with the
// delete choice; then a cache folder excluded and the kind scanned again. And
// caches whose names are not valid UTF-8, shown and removed as themselves.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTreeView>

#include <functional>

#include "QxCleaner/QxCleanerManager.h"
#include "QxCleaner/QxExcludeManager.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerResultController.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerResultModel.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/preview_panel.h"
#include "platform/ui/window.h"
#include "platform/workspace/workspace.h"
#include "tests/support/byte_named_files.h"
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

// The section in a window over the root, its logs and caches tab shown, with
// the real engine and the core library's own removal.
struct LogsTab {
    explicit LogsTab(const vb::test::FixtureRoot& root)
        : defaults(kApp, root.host("~/Library/Preferences/" + kApp + ".plist")),
          broker(center),
          exclude(defaults, center),
          engine(exclude),
          section(defaults, services()),
          window(QRectF(0, 0, 760, 560)),
          list(*section.resultController()) {
        engine.libCleaner().cacheFiles().setRunningApplicationsSource([] { return QList<vb::RunningApplication>{}; });
        window.setContentView(section.view());
        window.orderFront();
        section.showLogsCacheView();
    }
    QxCleanerServices services() {
        QxCleanerServices out;  // the core library's own removal
        out.engine = &engine;
        out.broker = &broker;
        out.center = &center;
        out.exclude = &exclude;
        out.sendExperience = [](int, qint64) {};
        return out;
    }
    void scanFromTheTab() {
        list.scanToggle()->click();
        EXPECT_TRUE(vb::test::waitUntil([&] { return section.book().runThread() == 0; }, "the logs scan's end"));
    }
    // The removal of what is ticked, with the delete choice, to its end.
    void removeWithTheDeleteChoice() {
        list.removeButton()->click();
        ASSERT_NE(section.removeFilesSureWnd(), nullptr);
        section.selectSheetTag(2);
        section.sureRemove();
        ASSERT_TRUE(vb::test::waitUntil([&] { return !section.book().cleaning(); }, "the removal's end"));
    }

    vb::UserDefaults defaults;
    vb::NotificationCenter center;
    QxUserOperManager broker;
    QxExcludeManager exclude;
    QxCleanerManager engine;
    QxCleanerViewController section;
    vb::ui::Window window;
    QxCleanerResultController& list;
    // The list's model, made when the tab is first shown.
    QxCleanerResultModel& model() { return *list.model(); }
    // The row of the "User Caches" group's item shown as `name`, its group expanded.
    QModelIndex cacheRow(const QString& name) {
        for (int r = 0; r < model().rowCount(); ++r) {
            const QModelIndex group = model().index(r, 0);
            if (model().data(group).toString() != "User Caches") continue;
            list.outlineView()->expand(group);
            for (int c = 0; c < model().rowCount(group); ++c)
                if (model().data(model().index(c, 0, group)).toString() == name) return model().index(c, 0, group);
        }
        return {};
    }
};

TEST(JunkListEndToEnd, UntickedGroupStaysOnDiskAndAnExcludedFolderIsNotOfferedAgain) {
    vb::test::ensureGuiApp();
    vb::setMainBundleIdentifier(kApp);
    vb::test::FixtureRoot root;
    vb::samplemac::Options options;
    options.root = root.root();
    options.login = QStringLiteral("tester");
    ASSERT_TRUE(vb::samplemac::generate(options).ok());

    LogsTab page(root);
    QxCleanerResultController& list = page.list;
    QxCleanerResultModel& model = page.model();
    QxExcludeManager& exclude = page.exclude;
    QxCleanerManager& engine = page.engine;
    const auto scanFromTheTab = [&] { page.scanFromTheTab(); };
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

    ASSERT_NO_FATAL_FAILURE(page.removeWithTheDeleteChoice());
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

// Names that are not valid UTF-8: the scan finds such a cache, the list shows
// it with its stray byte marked, and the removal takes exactly that file, not
// the one whose name differs only in that byte nor the one really named with
// U+FFFD (both read alike with U+FFFD).
TEST(JunkListEndToEnd, ACacheNamedWithInvalidUtf8IsShownAndRemovedAsItself) {
    vb::test::ensureGuiApp();
    vb::setMainBundleIdentifier(kApp);
    vb::test::FixtureRoot root;
    root.folder("~/Library/Caches");
    vb::test::ByteNamedFiles files(QFile::encodeName(root.host("~/Library/Caches")));
    files.write("caf\xe9.cache/data", QByteArray(100, 'a'));  // the one to remove
    files.write("caf\xe8.cache", QByteArray(200, 'b'));
    files.write("caf\xef\xbf\xbd.cache", QByteArray(300, 'c'));
    LogsTab page(root);
    page.scanFromTheTab();

    QModelIndex group;
    for (int r = 0; r < page.model().rowCount(); ++r)
        if (page.model().data(page.model().index(r, 0)).toString() == "User Caches") group = page.model().index(r, 0);
    ASSERT_TRUE(group.isValid());
    page.list.outlineView()->expand(group);
    QMap<QString, std::uint64_t> shown;  // name as the list shows it -> size
    for (int r = 0; r < page.model().rowCount(group); ++r) {
        const QModelIndex row = page.model().index(r, 0, group);
        const QString name = page.model().data(row).toString();
        shown.insert(name, page.model().itemAt(row)->fileSize());
        if (name != "caf\\xE9.cache")
            page.model().setData(row.siblingAtColumn(QxCleanerResultController::CheckColumn), Qt::Unchecked,
                                 Qt::CheckStateRole);
    }
    EXPECT_EQ(shown,
              (QMap<QString, std::uint64_t>{
                  {"caf\\xE9.cache", 100}, {"caf\\xE8.cache", 200}, {QString("caf") + QChar(0xfffd) + ".cache", 300}}));

    ASSERT_NO_FATAL_FAILURE(page.removeWithTheDeleteChoice());
    const auto exists = [](const QByteArray& path) {
        struct stat st;
        return ::lstat(path.constData(), &st) == 0;
    };
    EXPECT_FALSE(exists(files.path("caf\xe9.cache")));
    EXPECT_TRUE(exists(files.path("caf\xe8.cache")));
    EXPECT_TRUE(exists(files.path("caf\xef\xbf\xbd.cache")));
    // The core library's report names the file as it was handed over: counted.
    EXPECT_EQ(page.defaults.objectForKey(QxKey::LastCleanerSize1).toLongLong(), 100);
}

// The row actions on such a cache act on its bytes: reveal and open hand the
// workspace its exact path, the preview reads that file, and the exclude list
// keeps it (stored as the file URL of its bytes) so that the next scan, also
// after a restart, leaves out that cache and still offers the one whose name
// reads alike with U+FFFD.
TEST(JunkListEndToEnd, RowActionsOnACacheNamedWithInvalidUtf8ActOnItsBytes) {
    vb::test::ensureGuiApp();
    vb::setMainBundleIdentifier(kApp);
    vb::test::FixtureRoot root;
    root.folder("~/Library/Caches");
    vb::test::ByteNamedFiles files(QFile::encodeName(root.host("~/Library/Caches")));
    files.write("caf\xe9.cache/data", QByteArray(100, 'a'));
    files.write("caf\xef\xbf\xbd.cache", QByteArray(300, 'c'));
    const QByteArray target = files.path("caf\xe9.cache");
    const QString alike = QString("caf") + QChar(0xfffd) + ".cache";
    LogsTab page(root);
    page.scanFromTheTab();
    vb::OpenRecorder recorder;
    const auto bytesOf = [](const QString& macPath) { return vb::encodeHostName(vb::root::hostPath(macPath)); };

    const struct {
        const char* action;
        std::function<void(QxCleanerResultController&)> run;
        std::function<QStringList()> acted;  // the Mac paths it acted on
    } cases[] = {
        {"reveal", &QxCleanerResultController::realInFinder, [&] { return recorder.revealedPaths(); }},
        {"open", &QxCleanerResultController::openAction, [&] { return recorder.openedFiles(); }},
        {"preview", &QxCleanerResultController::quickLook,
         [&] {
             QStringList paths;
             for (const QxCleanQuicklookCell& cell : page.list.quicklookArray())
                 paths << vb::root::macPath(vb::hostPathOfFileUrl(cell.previewItemURL()));
             return paths;
         }},
        {"exclude", &QxCleanerResultController::addToExcludeAction, [&] { return page.exclude.excludePaths(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const QModelIndex row = page.cacheRow("caf\\xE9.cache");
        ASSERT_TRUE(row.isValid());
        page.list.outlineView()->selectionModel()->select(
            row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        page.list.setClickedRow(row);
        c.run(page.list);
        const QStringList acted = c.acted();
        ASSERT_EQ(acted.size(), 1);
        EXPECT_EQ(bytesOf(acted.first()), target);
    }
    // The preview panel read the cache itself: a folder of 100 bytes.
    vb::ui::PreviewPanel* panel = vb::ui::sharedPreviewPanel();
    EXPECT_TRUE(vb::test::waitUntil([&] { return !panel->isLoading(); }, "the preview"));
    EXPECT_EQ(panel->nameText(), "caf\\xE9.cache");
    EXPECT_EQ(panel->kindText(), "Folder");
    EXPECT_EQ(panel->sizeText(), "100 bytes");
    panel->setDataSource(nullptr);
    panel->orderOut();

    // Excluded: gone from its group at once, and stored so that a manager
    // reading the defaults again covers the same file only.
    EXPECT_FALSE(page.cacheRow("caf\\xE9.cache").isValid());
    const QStringList stored = page.defaults.stringArrayForKey(kQxCleanerExcludeListKey);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored.first().startsWith("file:///") && stored.first().endsWith("caf%E9.cache"))
        << stored.first().toStdString();
    vb::UserDefaults reread(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
    vb::NotificationCenter center;
    QxExcludeManager again(reread, center);
    EXPECT_EQ(again.excludePaths(), page.exclude.excludePaths());
    page.scanFromTheTab();
    EXPECT_FALSE(page.cacheRow("caf\\xE9.cache").isValid());
    EXPECT_TRUE(page.cacheRow(alike).isValid());
}

}  // namespace
