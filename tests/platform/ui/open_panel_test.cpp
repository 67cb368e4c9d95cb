// The open panel driven through the file dialog's own widgets, and the file
// names of drops: Mac paths, never a place outside the system root.
#include "platform/ui/open_panel.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>
#include <optional>

namespace {

using vb::ui::OpenPanel;

// Each test starts from a new fixture tree, an outside folder and a shown window. open() attaches
// the panel as a sheet, type() and select() work the dialog's child widgets, and the completion
// handler copies the outcome into answer and chosen, which the tests read.
class OpenPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        root.file("~/Documents/a.txt", QByteArray("a"));
        root.file("~/Documents/b.txt", QByteArray("b"));
        root.folder("~/Music");
        root.folder("~/Movies");
        root.file("~/notes.txt", QByteArray("n"));
        ASSERT_TRUE(outside.isValid());
        // The temporary QFile creates an empty file and closes it at the end of the statement.
        QFile(outside.filePath("elsewhere.txt")).open(QIODevice::WriteOnly);
        // The link's own path lies under the root while its target does not, so comparing path
        // text alone would accept it.
        root.symlink("~/Escape", outside.path());
        window = std::make_unique<vb::ui::Window>(QRectF(100, 100, 800, 600));
        window->orderFront();
    }
    void TearDown() override {
        // A panel left open is rejected here, while window, answer and chosen still exist, because
        // the handler writes to them through this. The QPointer is null once the panel has deleted
        // itself.
        if (panel && panel->isVisible()) panel->dialog()->reject();
    }

    // Opens a self-deleting panel as a sheet on the main window.
    void open(bool files, bool folders, bool several, const QString& prompt = {}) {
        panel = OpenPanel::openPanel();
        panel->setCanChooseFiles(files);
        panel->setCanChooseDirectories(folders);
        panel->setAllowsMultipleSelection(several);
        panel->setCanCreateDirectories(false);
        panel->setPrompt(prompt);
        // The paths are copied inside the handler because the panel may be gone by the time a test
        // wants them.
        panel->beginSheetModalForWindow(window.get(), [this](int result) {
            answer = result;
            chosen = panel->paths();
        });
    }
    // fileNameEdit, buttonBox, listView and newFolderButton are object names inside Qt's own
    // dialog, so these lookups need the non-native one.
    QLineEdit* nameField() const { return panel->dialog()->findChild<QLineEdit*>("fileNameEdit"); }
    QPushButton* chooseButton() const {
        auto* box = panel->dialog()->findChild<QDialogButtonBox*>("buttonBox");
        return box ? box->button(QDialogButtonBox::Open) : nullptr;
    }
    // The ASSERT macros leave this helper, not the calling test, so callers check answer
    // afterwards. The button must be enabled because click() on a disabled button does nothing,
    // which would look like a refusal.
    void type(const QString& text) {
        ASSERT_NE(nameField(), nullptr);
        nameField()->setText(text);
        ASSERT_NE(chooseButton(), nullptr);
        ASSERT_TRUE(chooseButton()->isEnabled()) << text.toStdString();
        chooseButton()->click();
    }
    // Selects entries of the folder shown by their names, as clicks in the list would.
    void select(const QStringList& names) {
        auto* model = panel->dialog()->findChild<QFileSystemModel*>();
        auto* list = panel->dialog()->findChild<QListView*>("listView");
        ASSERT_TRUE(model && list);
        const QString folder = panel->dialog()->directory().absolutePath();
        // QFileSystemModel reads folders in the background, and an entry it does not know yet
        // gives an invalid index with row -1. Selecting before the entries arrive would select
        // nothing.
        ASSERT_TRUE(vb::test::waitUntil(
            [&] {
                for (const QString& n : names)
                    if (model->index(folder + u'/' + n).row() < 0 || model->rowCount(list->rootIndex()) == 0)
                        return false;
                return true;
            },
            "the folder's entries in the list"));
        // Whatever was selected before must not join the answer.
        list->clearSelection();
        for (const QString& n : names) {
            const QModelIndex index = model->index(folder + u'/' + n);
            ASSERT_TRUE(index.isValid()) << n.toStdString();
            // Select adds to the current selection, so several names accumulate, and Rows extends
            // each one over all the model's columns.
            list->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Selects them, presses the choose button and answers the chosen paths, sorted.
    QStringList chooseSelected(const QStringList& names) {
        select(names);
        chooseButton()->click();
        // The marker equals no expected path, so a cancelled or unanswered panel shows up as a
        // readable mismatch. An empty optional also compares unequal to OK.
        if (answer != vb::ui::ModalResponseOK) return {"(no OK)"};
        QStringList sorted = chosen;
        // Sorting makes the result independent of the order of selection: Music and Movies come
        // back as Movies, Music.
        sorted.sort();
        return sorted;
    }

    vb::test::FixtureRoot root;
    QTemporaryDir outside;
    std::unique_ptr<vb::ui::Window> window;
    QPointer<OpenPanel> panel;  // the panel deletes itself once it has answered
    // Empty until the handler runs, which tells a panel still open from any response code. It
    // keeps its value until reset.
    std::optional<int> answer;
    QStringList chosen;
};

TEST_F(OpenPanelTest, SeveralFoldersAnswerTheirMacPathsFromASheetThatStartsInTheHome) {
    open(false, true, true, "Add");
    EXPECT_EQ(window->attachedSheet(), panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->dialog()->testOption(QFileDialog::DontUseNativeDialog));
    // open() sets no folder, so the home is the panel's own starting place.
    EXPECT_EQ(panel->dialog()->directory().absolutePath(), root.host("~"));
    EXPECT_EQ(chooseButton()->text(), "Add");
    auto* newFolder = panel->dialog()->findChild<QToolButton*>("newFolderButton");
    ASSERT_NE(newFolder, nullptr);
    // This follows from setCanCreateDirectories(false) in open().
    EXPECT_FALSE(newFolder->isEnabled());

    EXPECT_EQ(chooseSelected({"Music", "Movies"}), (QStringList{"/Users/tester/Movies", "/Users/tester/Music"}));
    EXPECT_EQ(window->attachedSheet(), nullptr);
}

TEST_F(OpenPanelTest, FilesAndFoldersAnswerOneItemOfEitherKind) {
    open(true, true, false);
    type("Music");  // chosen, not stepped into
    ASSERT_EQ(answer, vb::ui::ModalResponseOK);
    EXPECT_EQ(chosen, QStringList{"/Users/tester/Music"});

    // Without the reset, the first panel's OK would satisfy the next assertion even if the second
    // panel did not answer.
    answer.reset();
    open(true, true, false);
    type(root.host("~/Documents/a.txt"));
    ASSERT_EQ(answer, vb::ui::ModalResponseOK);
    EXPECT_EQ(chosen, QStringList{"/Users/tester/Documents/a.txt"});
}

TEST_F(OpenPanelTest, FilesOnlyStepIntoAFolderAndChooseSeveralFiles) {
    open(true, false, true);
    type("Documents");
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(panel->dialog()->directory().absolutePath(), root.host("~/Documents"));
    // select() resolves names against the dialog's current folder, which is Documents since the
    // step above.
    EXPECT_EQ(chooseSelected({"a.txt", "b.txt"}),
              (QStringList{"/Users/tester/Documents/a.txt", "/Users/tester/Documents/b.txt"}));
}

TEST_F(OpenPanelTest, AFolderOutsideTheRootIsRefusedWithAHintAndThePanelStaysOpen) {
    open(false, true, false);
    // Two ways out are tried on one panel: a path plainly outside, and a link under the root that
    // leads there.
    for (const QString& place : {outside.path(), root.host("~/Escape")}) {
        SCOPED_TRACE(place.toStdString());
        type(place);
        EXPECT_FALSE(answer.has_value());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(window->attachedSheet(), panel);
        EXPECT_TRUE(panel->hintLabel()->isVisibleTo(panel->dialog()));
        EXPECT_TRUE(panel->hintLabel()->text().contains("outside")) << panel->hintLabel()->text().toStdString();
        EXPECT_FALSE(panel->hintLabel()->text().contains('\n'));
    }
    // An allowed folder is still accepted after two refusals, and the hint is hidden again.
    type(root.host("~/Music"));
    ASSERT_EQ(answer, vb::ui::ModalResponseOK);
    EXPECT_EQ(chosen, QStringList{"/Users/tester/Music"});
    EXPECT_FALSE(panel->hintLabel()->isVisibleTo(panel->dialog()));
}

TEST_F(OpenPanelTest, CancelAnswersNothing) {
    open(true, true, true);
    // With Music selected, an empty chosen shows that cancelling drops the selection, not that
    // there was none.
    select({"Music"});
    auto* box = panel->dialog()->findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(box, nullptr);
    box->button(QDialogButtonBox::Cancel)->click();
    ASSERT_EQ(answer, vb::ui::ModalResponseCancel);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(window->attachedSheet(), nullptr);
}

TEST(DropTest, LocalItemsUnderTheRootBecomeMacPathsInDropOrder) {
    vb::test::ensureGuiApp();
    vb::test::FixtureRoot root;
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    QFile(outside.filePath("x.txt")).open(QIODevice::WriteOnly);
    root.file("~/Desktop/report.pdf", QByteArray("%PDF"));
    root.folder("/Applications/Tools.app");
    root.symlink("~/Desktop/way out", outside.filePath("x.txt"));
    root.symlink("~/Desktop/shortcut", root.host("~/Desktop/report.pdf"));

    struct Case {
        QUrl url;
        QString macPath;  // empty: left out
    };
    // Four of the eight URLs survive. The outside file, the web address, the missing file and the
    // link leading out are dropped; the inner link keeps its own name instead of its target's, and
    // the path with .. is normalised, so report.pdf appears twice.
    const Case cases[] = {
        {QUrl::fromLocalFile(root.host("~/Desktop/report.pdf")), "/Users/tester/Desktop/report.pdf"},
        {QUrl::fromLocalFile(outside.filePath("x.txt")), {}},
        {QUrl("https://example.com/report.pdf"), {}},
        {QUrl::fromLocalFile(root.host("~/Desktop/missing.txt")), {}},
        {QUrl::fromLocalFile(root.host("~/Desktop/way out")), {}},
        {QUrl::fromLocalFile(root.host("/Applications/Tools.app")), "/Applications/Tools.app"},
        {QUrl::fromLocalFile(root.host("~/Desktop/shortcut")), "/Users/tester/Desktop/shortcut"},
        {QUrl::fromLocalFile(root.host("~/Desktop/../Desktop/report.pdf")), "/Users/tester/Desktop/report.pdf"},
    };
    QList<QUrl> urls;
    QStringList expected;
    // URLs and expected paths grow in the same loop, so comparing the lists also checks the order.
    for (const Case& c : cases) {
        urls << c.url;
        if (!c.macPath.isEmpty()) expected << c.macPath;
    }
    QMimeData data;
    data.setUrls(urls);
    EXPECT_EQ(vb::ui::macPathsFromDrop(&data), expected);
    EXPECT_TRUE(vb::ui::macPathsFromDrop(nullptr).isEmpty());
    QMimeData text;
    // A path carried as plain text does not count as a dropped file, even though that file exists.
    text.setText(root.host("~/Desktop/report.pdf"));
    EXPECT_TRUE(vb::ui::macPathsFromDrop(&text).isEmpty());
}

}  // namespace
