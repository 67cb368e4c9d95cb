// The exclude-list editor over an exclude manager of its own: drops and the
// panel add folders only, the remove link takes the chosen row off, and a
// change made anywhere (on any thread) shows at once.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>

#include <thread>

#include "QxCleaner/QxExcludeManager.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerExcludeViewController.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"

namespace {

// This id goes to three places that must agree: the main bundle id, the defaults object and the
// plist's file name, com.velbrin.tarvon.plist.
const QString kApp = QStringLiteral("com.velbrin.tarvon");

// The fixture is itself the editor's delegate, so a test can read the finished calls from a plain
// list. Each test gets its own root, defaults, centre and manager, and no exclude list carries
// over from one test to the next.
class ExcludeEditorTest : public ::testing::Test, public QxCleanerExcludeViewControllerDelegate {
protected:
    void SetUp() override {
        // The application object must exist before a widget is made, so this comes ahead of the
        // editor. The result of view() is dropped: the call is there for its effect on the editor
        // before the test body starts.
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        editor = std::make_unique<QxCleanerExcludeViewController>(&manager, &center);
        editor->setDelegate(this);
        editor->view();
    }
    void excludeDidFinished(QxCleanerExcludeViewController* e) override { finished << e; }

    // Takes Mac paths and turns each into a file URL for its place under the fixture root, the
    // form in which a file drop carries host paths.
    std::unique_ptr<QMimeData> drop(const QStringList& macPaths) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& p : macPaths) urls << QUrl::fromLocalFile(root.host(p));
        data->setUrls(urls);
        return data;
    }
    // Compares order as well as content, since QStringList equality goes element by element.
    // Polling is needed because the editor may take a change later than the manager does.
    bool waitForList(const QStringList& expected) {
        return vb::test::waitUntil([&] { return editor->excludeList() == expected; }, "the editor's list");
    }

    // The order of these members matters. The defaults need the root for their path, and the
    // manager is built on the defaults and the centre. Destruction runs the other way, so the
    // editor goes before the manager and centre whose addresses it was given.
    vb::test::FixtureRoot root;
    vb::UserDefaults defaults{kApp, root.host("~/Library/Preferences/" + kApp + ".plist")};
    vb::NotificationCenter center;
    QxExcludeManager manager{defaults, center};
    std::unique_ptr<QxCleanerExcludeViewController> editor;
    QList<QxCleanerExcludeViewController*> finished;
};

TEST_F(ExcludeEditorTest, DropsAddFoldersInsideTheRootOnly) {
    root.folder("/Users/tester/Projects");
    root.folder("/Users/tester/Music");
    root.file("/Users/tester/notes.txt", 10);
    root.symlink("/Users/tester/MusicLink", root.host("/Users/tester/Music"));
    QTemporaryDir outside;
    root.symlink("/Users/tester/OutLink", outside.path());
    QxCleanerExcludeListModel* model = editor->listModel();

    // One plain file and one link to a folder outside the root: neither can be taken, so both the
    // hover check and the drop itself must refuse.
    auto filesOnly = drop({"/Users/tester/notes.txt", "/Users/tester/OutLink"});
    EXPECT_FALSE(model->canDropMimeData(filesOnly.get(), Qt::CopyAction, -1, -1, {}));
    EXPECT_FALSE(model->dropMimeData(filesOnly.get(), Qt::CopyAction, -1, -1, {}));

    // One usable folder is enough for the drop to be accepted. Of the three entries Projects goes
    // in as it is, notes.txt is left out, and MusicLink goes in as the folder it points to,
    // /Users/tester/Music.
    auto mixed = drop({"/Users/tester/Projects", "/Users/tester/notes.txt", "/Users/tester/MusicLink"});
    EXPECT_TRUE(model->canDropMimeData(mixed.get(), Qt::CopyAction, -1, -1, {}));
    EXPECT_TRUE(model->dropMimeData(mixed.get(), Qt::CopyAction, -1, -1, {}));
    EXPECT_TRUE(waitForList({"/Users/tester/Projects", "/Users/tester/Music"}))
        << editor->excludeList().join(" ").toStdString();
    EXPECT_EQ(manager.excludePaths(), editor->excludeList());
    // The path is split over two columns: for /Users/tester/Projects the name column holds the
    // last part and the path column the parent folder.
    EXPECT_EQ(model->data(model->index(0, QxCleanerExcludeListModel::NameColumn)).toString(), "Projects");
    EXPECT_EQ(model->data(model->index(0, QxCleanerExcludeListModel::PathColumn)).toString(), "/Users/tester");
    EXPECT_EQ(model->data(model->index(0, QxCleanerExcludeListModel::OperateColumn)).toString(),
              vb::localString("Cleaner-60-1", kApp));
}

TEST_F(ExcludeEditorTest, AddingAListedFolderRedrawsTheSameList) {
    root.folder("/Users/tester/Projects");
    editor->addNewFilePath({QStringLiteral("/Users/tester/Projects")});
    ASSERT_TRUE(waitForList({"/Users/tester/Projects"}));
    // The count is read before the second add. The list will look the same afterwards, so a higher
    // count is the one sign that the editor handled the repeated folder.
    const int redraws = editor->reloadCount();
    editor->addNewFilePath({QStringLiteral("/Users/tester/Projects")});
    EXPECT_TRUE(vb::test::waitUntil([&] { return editor->reloadCount() > redraws; }, "a redraw"));
    EXPECT_EQ(editor->excludeList(), QStringList{"/Users/tester/Projects"});
}

TEST_F(ExcludeEditorTest, RemoveTakesTheChosenRowOffAndNothingWithoutOne) {
    // Neither folder is made on disk, so this also relies on the manager taking paths that do not
    // exist.
    manager.addNewFilePath({QStringLiteral("/Users/tester/A"), QStringLiteral("/Users/tester/B")});
    ASSERT_TRUE(waitForList({"/Users/tester/A", "/Users/tester/B"}));
    // With no row selected the click must leave both entries in place.
    editor->cancelExclusionClick();
    EXPECT_EQ(manager.excludePaths().size(), 2);
    // Row 1 is B, as the list keeps the order of adding, so A must be what remains.
    editor->listView()->selectionModel()->select(editor->listModel()->index(1, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    editor->cancelExclusionClick();
    EXPECT_EQ(manager.excludePaths(), QStringList{"/Users/tester/A"});
    EXPECT_TRUE(waitForList({"/Users/tester/A"}));
    // A second defaults object on the same plist reads the list back, which checks the stored
    // value and not just the manager's own answer.
    EXPECT_EQ(vb::UserDefaults(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"))
                  .objectForKey(kQxCleanerExcludeListKey)
                  .toStringList(),
              QStringList{"/Users/tester/A"});
}

// Another page's change, posted off the main thread, is taken on the main thread.
TEST_F(ExcludeEditorTest, ChangesMadeElsewhereShowAtOnce) {
    manager.addNewFilePath({QStringLiteral("/Users/tester/A")});
    EXPECT_TRUE(waitForList({"/Users/tester/A"}));
    // The post has fully returned once the thread is joined, yet the redraw is still expected
    // after the count is read below. A redraw done on the poster's thread would already be in that
    // count and the wait would time out.
    std::thread poster([&] { center.postNotificationName(kQxExcludePathDidChangeNotification, &manager); });
    poster.join();
    const int redraws = editor->reloadCount();
    EXPECT_TRUE(vb::test::waitUntil([&] { return editor->reloadCount() > redraws; }, "the redraw on the main thread"));
}

TEST_F(ExcludeEditorTest, FinishedTellsTheHomePage) {
    editor->finishedButton()->click();
    // The click runs its handlers before it returns, so no wait is needed. The list must hold this
    // editor exactly once.
    EXPECT_EQ(finished, QList<QxCleanerExcludeViewController*>{editor.get()});
}

}  // namespace
