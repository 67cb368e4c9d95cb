// The big and old file finder's pages over the real finder on a small Mac
// tree: the two-way switch on a manual clock, the criteria and their search,
// the result list's clicks and preview, the removal, and their pictures
// (tests/references/cleaner/findfiles and cleaner/switch).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "QxUICommon/QxController/QxBackgroundView.h"
#include "VelbrinTarvonZd/QxCleaner/Controller/QxSwitchoverView.h"
#include "VelbrinTarvonZd/QxCleaner/FindFiles/QxFindFilesViewController.h"
#include "VelbrinTarvonZd/QxCleaner/FindFiles/QxOversizeFileViewController.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;

const QString kApp = QStringLiteral("com.velbrin.tarvon");
QString local(const char* key) { return vb::localString(QString::fromLatin1(key), kApp); }

// Sends the click to the native window and not to the widget, so Qt finds the target by position
// as it would for a real mouse. The point is therefore mapped to the top widget, and the window
// must have been shown or it has no handle yet.
void clickAt(QWidget* widget, QPointF qtPoint) {
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, qtPoint.toPoint()));
}

QString picturesDir() {
    const QString dir = vb::test::picturesFolder();
    return dir;
}

// --- the two-way switch ---

class SwitchRecorder : public QxSwitchoverViewDelegate {
public:
    QImage switchoverImage(QxSwitchoverView*, std::uint64_t index) override {
        QImage image(148, 176, QImage::Format_ARGB32_Premultiplied);
        image.fill(index == 0 ? QColor(220, 40, 40) : QColor(40, 90, 220));
        return image;
    }
    void switchoverSeletedWillChange(QxSwitchoverView* view, std::uint64_t index) override {
        calls << QStringLiteral("will %1 animating=%2").arg(index).arg(view->isAnimating());
    }
    void switchoverSeletedDidChanged(QxSwitchoverView* view, std::uint64_t index) override {
        calls << QStringLiteral("did %1 animating=%2").arg(index).arg(view->isAnimating());
    }
    QStringList calls;
};

// Puts a 400 by 200 switch in a window under a manual clock, so an animation moves just as far as
// the test advances the time. The clock is declared before the scope that installs it because the
// scope is built from it.
class SwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        window = std::make_unique<vb::ui::Window>(QRectF(0, 0, 400, 200));
        view = new QxSwitchoverView(QRectF(0, 0, 400, 200), nullptr);
        window->setContentView(view);
        // The delegate is set before awakeFromNib so that the pictures can be asked for while the
        // view sets itself up.
        view->setDelegate(&recorder);
        view->awakeFromNib();
        window->orderFront();
    }
    // The picture's centre in the view's own (bottom-up) coordinates, and its size.
    static QPointF centre(const QxSwitchPicture* p) { return p->frame().center(); }
    // Frames are bottom-up while Qt's mouse points run top-down, so the centre goes through the
    // view's own conversion before the click.
    void clickOn(const QxSwitchPicture* p) { clickAt(view, view->qtPoint(centre(p))); }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};
    SwitchRecorder recorder;
    std::unique_ptr<vb::ui::Window> window;
    QxSwitchoverView* view = nullptr;
};

TEST_F(SwitchTest, TimingCurve) {
    const std::pair<float, float> cases[] = {
        {0.0f, 0.06f}, {0.5f, 0.536f}, {0.987f, 0.99962f}, {0.99f, 1.0f}, {1.0f, 1.0f}};
    for (auto [p, v] : cases) EXPECT_NEAR(QxSwitchoverView::valueForProgress(p), v, 1e-4) << p;
}

TEST_F(SwitchTest, SwapsEndExactlyOnTheirTargets) {
    // At rest: index 0 large, in colour, centred; index 1 small, grey, 51.8 from the left.
    EXPECT_EQ(view->viewA()->frame(), QRectF(126, 12, 148, 176));
    EXPECT_FLOAT_EQ(view->viewA()->saturation(), 1);
    EXPECT_NEAR(view->viewB()->frame().width(), 103.6, 1e-9);
    EXPECT_NEAR(view->viewB()->frame().height(), 123.2, 1e-9);
    EXPECT_NEAR(centre(view->viewB()).x(), 51.8, 1e-9);
    EXPECT_NEAR(centre(view->viewB()).y(), 100, 1e-9);
    EXPECT_FLOAT_EQ(view->viewB()->saturation(), 0);

    clickOn(view->viewB());
    EXPECT_EQ(recorder.calls, QStringList{"will 1 animating=0"}) << "will-change comes before the animation";
    EXPECT_TRUE(view->isAnimating());
    // The selected index already names the new picture while the swap is still running, so it does
    // not tell whether the pictures have arrived.
    EXPECT_EQ(view->selectedIndex(), 1u);
    // Half a second in, the swap is still under way; the further 0.6 brings the total to 1.1
    // seconds, which is past its end.
    clock->advanceSeconds(0.5);
    clickOn(view->viewA());  // ignored while animating
    EXPECT_EQ(recorder.calls.size(), 1);
    clock->advanceSeconds(0.6);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(recorder.calls, (QStringList{"will 1 animating=0", "did 1 animating=0"}));
    // Exact equality is wanted for the large frame: the end position must be the target itself and
    // not the last step of a rounded interpolation.
    EXPECT_EQ(view->viewB()->frame(), QRectF(126, 12, 148, 176));
    EXPECT_FLOAT_EQ(view->viewB()->saturation(), 1);
    // The picture that was large now rests at the right edge, mirrored from the left one: its
    // centre is at 400 - 51.8 = 348.2.
    EXPECT_NEAR(centre(view->viewA()).x(), 400 - 51.8, 1e-9);
    EXPECT_NEAR(view->viewA()->frame().width(), 103.6, 1e-9);
    EXPECT_FLOAT_EQ(view->viewA()->saturation(), 0);

    clickOn(view->viewB());  // the chosen picture: nothing
    EXPECT_EQ(recorder.calls.size(), 2);
    // The swap back must restore the opening layout, with picture B at the left again and not
    // wherever the previous swap would have mirrored it.
    clickOn(view->viewA());
    clock->advanceSeconds(1.1);
    EXPECT_EQ(recorder.calls.last(), "did 0 animating=0");
    EXPECT_NEAR(centre(view->viewB()).x(), 51.8, 1e-9);
    EXPECT_EQ(view->viewA()->frame(), QRectF(126, 12, 148, 176));
}

TEST_F(SwitchTest, DisabledIgnoresClicks) {
    view->setEnabled(false);
    // The same click starts a swap in the test above, so here the disabled state alone accounts
    // for the silence.
    clickOn(view->viewB());
    EXPECT_FALSE(view->isAnimating());
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_EQ(view->selectedIndex(), 0u);
}

TEST(SwitchPicture, DesaturationKeepsLuminance) {
    QImage red(2, 1, QImage::Format_ARGB32_Premultiplied);
    // Worked through: 0.2126 * 200 + 0.7152 * 20 + 0.0722 * 20 = 42.52 + 14.304 + 1.444, about 58,
    // in all three channels. Saturation 0.5 lies midway between colour and grey, so red becomes
    // about (200 + 58) / 2 = 129. The tolerance of 1 covers rounding to whole channel values, and
    // saturation 1 must hand back the same pixels.
    red.fill(QColor(200, 20, 20));
    const QImage grey = qxSaturatedImage(red, 0);
    const QColor g = grey.pixelColor(0, 0);
    EXPECT_EQ(g.red(), g.green());
    EXPECT_EQ(g.green(), g.blue());
    EXPECT_NEAR(g.red(), 0.2126 * 200 + 0.7152 * 20 + 0.0722 * 20, 1);
    const QColor half = qxSaturatedImage(red, 0.5f).pixelColor(0, 0);
    EXPECT_NEAR(half.red(), (200 + g.red()) / 2.0, 1);
    EXPECT_EQ(qxSaturatedImage(red, 1), red);
}

// --- the finder's pages ---

class Delegate : public QxFindFilesViewDelegate {
public:
    void showRemoveFilesWnd(std::function<void(bool)> answer) override {
        calls << "sheet";
        answer(confirm);
    }
    void findFilesViewControllerShowMainHeader() override { calls << "main header"; }
    void findFilesViewControllerShowSizeHeader() override { calls << "size header"; }
    void findFilesViewControllerShowTimeHeader() override { calls << "time header"; }
    void setAnimationItem(int tab, bool run) override { calls << QStringLiteral("mark %1 %2").arg(tab).arg(run); }
    bool confirm = true;
    QStringList calls;
};

// Runs the finder's real search over five small files, while thumbnails, reveal and removal are
// supplied by the fixture. The real clock is in use here, so the helpers poll for the end of each
// step and do not advance time.
class FinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        const QDateTime now = QDateTime::currentDateTime();
        // Sizes and ages are chosen so that the two searches give different orders. Above 1 MB
        // there are holiday (3 MB), thesis (2 MB) and song (1.5 MB). Unchanged for 60 days there
        // are thesis (400 days), notes (200) and song (95). The dates count back from now, so the
        // ages hold on whatever day the tests run.
        root.file(home + "Movies/holiday.mov", 3 * mb, now.addDays(-3));
        root.file(home + "Documents/thesis.pdf", 2 * mb, now.addDays(-400));
        root.file(home + "Documents/notes.txt", 10 * 1024, now.addDays(-200));
        root.file(home + "Music/song.mp3", 1536 * 1024, now.addDays(-95));
        root.file(home + "Pictures/small.png", 2048, now.addDays(-1));
        QxFindFilesViewController::Services services;
        services.sendUserAction = [this] { ++userActions; };
        // An empty image stands for a file without a thumbnail and makes the preview fall back to
        // the icon.
        services.list.thumbnail = [](const QString&, const QSize&) { return QImage(); };
        services.list.reveal = [this](const QString& path) { revealed << path; };
        services.removeFiles = [this](const QList<QByteArray>& paths, const QList<vb::removal::Identity>& found,
                                      int mode, std::function<void(QxCleanReport)> done) {
            removals << QStringLiteral("mode %1").arg(mode);
            // Each file goes with the identity the search found it by.
            for (qsizetype i = 0; i < paths.size(); ++i)
                foundAsSeen << (i < found.size() && vb::removal::identityOf(paths[i]) == found[i]);
            QxCleanReport report;
            for (const QByteArray& p : paths) {
                QxCleanPathResult r;
                r.path = QString::fromUtf8(p);
                // Names in `failing` are reported as failed and stay on disk. Otherwise the file
                // is really deleted, and a delete that does not succeed is reported as missing,
                // which is what a file removed beforehand gives.
                if (failing.contains(QFileInfo(r.path).fileName())) {
                    r.state = QxCleanPathResult::State::Failed;
                } else {
                    r.state =
                        QFile::remove(r.path) ? QxCleanPathResult::State::Removed : QxCleanPathResult::State::Missing;
                }
                report.results << r;
            }
            // The report is held back until the test calls pendingDone. That leaves a stretch in
            // which the page believes the removal is still running, so its disabled buttons can be
            // checked. Both values are captured by copy because they outlive this call.
            pendingDone = [done, report] { done(report); };
        };
        finder = std::make_unique<QxFindFilesViewController>(defaults, services, nullptr);
        finder->setDelegate(&delegate);
        window = std::make_unique<vb::ui::Window>(QRectF(0, 0, 600, 368));
        window->setContentView(finder->view());
        window->orderFront();
    }
    void TearDown() override {
        // The finder is dropped here and not left to member destruction. The members declared
        // after it, such as removals and pendingDone, would be destroyed first, while the finder's
        // services still refer to them.
        finder.reset();
        window.reset();
    }
    // Clicks the find button and waits for the search, the slide and the list in turn. It suits
    // failing searches too: there may be no result controller then, and the list's wait is
    // skipped.
    void search() {
        ASSERT_TRUE(finder->findFileButton()->isVisible());
        finder->findFileButton()->click();
        ASSERT_TRUE(vb::test::waitUntil([&] { return !finder->isSearching(); }, 20s, "the search's end"));
        ASSERT_TRUE(vb::test::waitUntil([&] { return !finder->isSliding(); }, 5s, "the slide's end"));
        if (finder->oversizeFileViewController()) {
            ASSERT_TRUE(vb::test::waitUntil([&] { return !finder->oversizeFileViewController()->list().isBusy(); }, 5s,
                                            "the list"));
        }
    }
    // Needs a result controller, so a search with hits must have run before this is called.
    QStringList shownNames() {
        QStringList out;
        for (const auto& row : finder->oversizeFileViewController()->list().rows()) out << row->name;
        return out;
    }
    void chooseOldFiles() {
        // The call flips to the other panel whichever is in view, so it must start from the big
        // files; from the old files it would go back.
        finder->switchoverView()->startAnimation();
        ASSERT_TRUE(vb::test::waitUntil([&] { return finder->findType() == 1; }, 5s, "the switch to old files"));
    }

    const qint64 mb = 1024 * 1024;
    const QString home = QStringLiteral("/Users/tester/");
    vb::test::FixtureRoot root;
    vb::UserDefaults defaults{kApp, root.host("~/Library/Preferences/" + kApp + ".plist")};
    Delegate delegate;
    std::unique_ptr<vb::ui::Window> window;
    std::unique_ptr<QxFindFilesViewController> finder;
    int userActions = 0;
    QStringList revealed, removals, failing;
    QList<bool> foundAsSeen;
    std::function<void()> pendingDone;
};

TEST_F(FinderTest, CriteriaAtStartAndAcrossUnitChanges) {
    EXPECT_EQ(finder->findFilePath(), "/Users/tester");
    EXPECT_EQ(finder->pathField()->text(), "/Users/tester");
    EXPECT_TRUE(finder->sizePanelShown());
    // The combo boxes are editable: the count is of the preset values, while the current text may
    // be a typed number that is not among them.
    EXPECT_EQ(finder->comboxSize()->count(), 5);
    EXPECT_EQ(finder->comboxSize()->currentText(), "10");
    EXPECT_EQ(finder->comboxTime()->currentText(), "1");
    EXPECT_EQ(finder->popupTime()->itemText(0), local("Cleaner-10-6"));
    EXPECT_EQ(finder->titleSize()->text(), local("Cleaner-10-10"));
    EXPECT_EQ(finder->subTitleSize()->text(), "Files larger than 10MB.");

    // The subtitle follows the typing at once, without a change of unit or a search.
    finder->comboxSize()->setEditText("7");
    EXPECT_EQ(finder->subTitleSize()->text(), "Files larger than 7MB.");
    finder->popupSize()->setCurrentIndex(1);
    // The index is set from code, so the test calls the unit handler itself. The presets change to
    // those of gigabytes, starting at 1, but the typed 7 is kept and the subtitle turns from 7MB
    // to 7GB.
    finder->unitChanged();
    EXPECT_EQ(finder->comboxSize()->currentText(), "7") << "the typed value stays";
    EXPECT_EQ(finder->comboxSize()->itemText(0), "1");
    EXPECT_EQ(finder->subTitleSize()->text(), "Files larger than 7GB.");
    // The empty text is the exception to keeping what was typed: with nothing to keep, the days
    // unit puts in its first preset, 5.
    finder->comboxTime()->setEditText("");
    finder->popupTime()->setCurrentIndex(1);
    finder->unitChanged();
    EXPECT_EQ(finder->comboxTime()->currentText(), "5") << "an empty combo gets the unit's first value";
    EXPECT_EQ(finder->subTitleTime()->text(), "Files not changed for 5 days or more.");
}

TEST_F(FinderTest, SearchingDisablesTheCriteriaAndListsBigFilesLargestFirst) {
    finder->comboxSize()->setEditText("1");
    // Calls logged while the page was set up are dropped so that the exact sequence of this one
    // search can be compared.
    delegate.calls.clear();
    finder->findFileButton()->click();
    // These checks follow the click with no wait between, so the page must lock its criteria
    // within the click itself, before the background search can report anything.
    EXPECT_TRUE(finder->isSearching());
    EXPECT_FALSE(finder->findFileButton()->isVisible()) << "the normal bar is away while searching";
    EXPECT_FALSE(finder->comboxSize()->isEnabled());
    EXPECT_FALSE(finder->popupTime()->isEnabled());
    EXPECT_FALSE(finder->switchoverView()->enabled());
    EXPECT_EQ(finder->findHelper().filePaths(), QStringList{"/Users/tester"});
    // Typed 1 with the megabyte unit becomes 1048576 bytes. The age limit is 0 in a search by
    // size, just as the size limit is 0 in a search by age.
    EXPECT_EQ(finder->findHelper().minSize(), std::uint64_t(mb));
    EXPECT_EQ(finder->findHelper().latestTime(), 0);
    ASSERT_TRUE(vb::test::waitUntil([&] { return !finder->isSearching(); }, 20s, "the search's end"));
    EXPECT_TRUE(finder->comboxSize()->isEnabled());
    EXPECT_TRUE(finder->switchoverView()->enabled());
    EXPECT_EQ(userActions, 1);
    // The mark starts before the search, the header changes when there are results, and the mark
    // stops last.
    EXPECT_EQ(delegate.calls, (QStringList{"mark 8 1", "size header", "mark 8 0"}));
    ASSERT_TRUE(vb::test::waitUntil([&] { return !finder->isSliding(); }, 5s, "the slide"));
    ASSERT_TRUE(
        vb::test::waitUntil([&] { return !finder->oversizeFileViewController()->list().isBusy(); }, 5s, "the list"));
    EXPECT_TRUE(finder->resultsShown());
    // The criteria view is taken out of the page once the slide ends, not merely covered by the
    // results.
    EXPECT_EQ(finder->workView()->superview(), nullptr) << "the criteria leave after the slide";
    EXPECT_EQ(shownNames(), (QStringList{"holiday.mov", "thesis.pdf", "song.mp3"}));

    QxOversizeFileViewController* list = finder->oversizeFileViewController();
    EXPECT_EQ(list->headlineText(), "Big files found:3");
    EXPECT_FALSE(list->listView()->isColumnHidden(QxOversizeFileModel::SizeColumn));
    EXPECT_TRUE(list->listView()->isColumnHidden(QxOversizeFileModel::AgeColumn));
    EXPECT_EQ(list->listView()->header()->sortIndicatorSection(), int(QxOversizeFileModel::SizeColumn));
    EXPECT_EQ(list->listView()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Sizes are shown in units of 1024, so 3 * 1024 * 1024 bytes read as 3.0 MB.
    EXPECT_EQ(list->model()->data(list->model()->index(0, 2), Qt::DisplayRole).toString(), "3.0 MB");
    EXPECT_EQ(list->kindTextField(QxKindVideos)->text(), "1");
    // The bar shows the kind's share of the number of files, not of their bytes: one video among
    // three files is 1/3, whereas by size it would be 3 of 6.5 MB, about 0.46.
    EXPECT_NEAR(list->kindProgressBar(QxKindVideos)->percentage(), 1.0 / 3, 1e-6);

    // The size header: smallest first, ascending; again: largest first.
    list->listView()->header()->sectionClicked(QxOversizeFileModel::SizeColumn);
    // Sorting finishes after the click has returned, so the rows are read once the list is no
    // longer busy.
    ASSERT_TRUE(vb::test::waitUntil([&] { return !list->list().isBusy(); }, 5s, "the sort"));
    EXPECT_EQ(shownNames(), (QStringList{"song.mp3", "thesis.pdf", "holiday.mov"}));
    EXPECT_EQ(list->listView()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    list->listView()->header()->sectionClicked(QxOversizeFileModel::SizeColumn);
    ASSERT_TRUE(vb::test::waitUntil([&] { return !list->list().isBusy(); }, 5s, "the sort"));
    EXPECT_EQ(shownNames().first(), "holiday.mov");
    EXPECT_EQ(list->listView()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(FinderTest, FailuresShowTheTitleOfThePanelInViewWithoutSliding) {
    struct Case {
        bool old;
        const char* value;
        int unit;
    };
    // Three size values that are no usable number, then one that is valid but too large: 500 with
    // the gigabyte unit matches no file here. For ages, half a day is refused, though a fraction
    // is accepted as a size elsewhere in these tests.
    const Case cases[] = {
        {false, "abc", 0}, {false, "-5", 0}, {false, "", 0}, {false, "500", 1},  // the last finds nothing
        {true, "0.5", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The switch flips on each call, so it is used just once, when the old files are not yet
        // in view.
        if (c.old && finder->findType() != 1) chooseOldFiles();
        QComboBox* combo = c.old ? finder->comboxTime() : finder->comboxSize();
        QComboBox* popup = c.old ? finder->popupTime() : finder->popupSize();
        // The unit goes in before the value. In the other order the empty case would be lost,
        // because a change of unit fills an empty box with its first preset.
        popup->setCurrentIndex(c.unit);
        finder->unitChanged();
        combo->setEditText(c.value);
        search();
        QLabel* title = c.old ? finder->titleTime() : finder->titleSize();
        EXPECT_EQ(title->text(), local("Cleaner-10-12"));
        EXPECT_FALSE(finder->resultsShown());
        // A list controller need not exist after a failure; if there is one, it must be empty.
        if (QxOversizeFileViewController* list = finder->oversizeFileViewController()) {
            EXPECT_EQ(list->list().count(), 0) << "no rows listed";
        }
        EXPECT_TRUE(finder->findFileButton()->isVisible());
    }
    // The next title set-up restores the title.
    finder->valueChanged();
    EXPECT_EQ(finder->titleTime()->text(), local("Cleaner-10-3"));
}

TEST_F(FinderTest, OldFilesOldestFirstAndASecondSearchReusesTheList) {
    chooseOldFiles();
    EXPECT_FALSE(finder->sizePanelShown());
    finder->popupTime()->setCurrentIndex(0);
    finder->comboxTime()->setEditText("2");
    search();
    EXPECT_EQ(finder->findHelper().minSize(), 0u);
    // A month counts as 30 days, 2592000 seconds, so 2 months are 5184000 seconds. The files of
    // 95, 200 and 400 days pass that limit of 60 days, while those of 1 and 3 days do not.
    EXPECT_DOUBLE_EQ(finder->findHelper().latestTime(), 2 * 2592000.0);
    EXPECT_EQ(shownNames(), (QStringList{"thesis.pdf", "notes.txt", "song.mp3"}));
    QxOversizeFileViewController* list = finder->oversizeFileViewController();
    EXPECT_TRUE(list->listView()->isColumnHidden(QxOversizeFileModel::SizeColumn));
    EXPECT_FALSE(list->listView()->isColumnHidden(QxOversizeFileModel::AgeColumn));
    EXPECT_EQ(list->headlineText(), "Old files found:3");
    EXPECT_TRUE(delegate.calls.contains("time header"));

    list->backButton()->click();
    EXPECT_TRUE(delegate.calls.contains("main header"));
    ASSERT_TRUE(vb::test::waitUntil([&] { return !finder->isSliding(); }, 5s, "the slide back"));
    // After the slide back the list's view is out of the page, but its controller lives on for the
    // next search.
    EXPECT_EQ(list->view()->superview(), nullptr);
    // Twelve months come to 360 days, which leaves the 400-day thesis alone. The unit is still
    // months from the first search. The single row also shows that the reused list drops the rows
    // it held before.
    finder->comboxTime()->setEditText("12");
    search();
    EXPECT_EQ(finder->oversizeFileViewController(), list) << "the list is made once";
    EXPECT_EQ(shownNames(), (QStringList{"thesis.pdf"}));
    EXPECT_EQ(finder->workView()->superview(), nullptr);
}

TEST_F(FinderTest, ListClicksTicksFilterAndPreview) {
    // A fraction of a megabyte is allowed: 0.001 MB is about 1049 bytes, so even the 2048-byte
    // picture is above the limit and all five files are listed.
    finder->comboxSize()->setEditText("0.001");
    search();
    QxOversizeFileViewController* list = finder->oversizeFileViewController();
    ASSERT_EQ(shownNames(), (QStringList{"holiday.mov", "thesis.pdf", "song.mp3", "notes.txt", "small.png"}));
    // No row has been selected by the test yet; the list previews its first row by itself.
    ASSERT_TRUE(vb::test::waitUntil([&] { return !list->isPreviewing(); }, 5s, "the first preview"));
    EXPECT_EQ(list->previewPath(), home + "Movies/holiday.mov");
    EXPECT_FALSE(list->previewImage().isNull()) << "no thumbnail: the icon";

    // A burst of selections previews the last one.
    for (int row = 1; row < 5; ++row) list->selectRow(row);
    ASSERT_TRUE(
        vb::test::waitUntil([&] { return !list->isPreviewing() && list->previewPath() == home + "Pictures/small.png"; },
                            5s, "the preview of the last selection"));

    // Ticks and the check-all box.
    QxOversizeFileModel* model = list->model();
    // The box follows the rows: five of five ticked gives checked, and clearing one gives the
    // partial state.
    for (int row = 0; row < 5; ++row) model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(list->selectAllButton()->checkState(), Qt::Checked);
    model->setData(model->index(2, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(list->selectAllButton()->checkState(), Qt::PartiallyChecked);
    list->selectAllButton()->click();  // mixed: on
    EXPECT_EQ(list->selectAllButton()->checkState(), Qt::Checked);
    list->selectAllButton()->click();
    EXPECT_EQ(list->selectAllButton()->checkState(), Qt::Unchecked);
    EXPECT_FALSE(list->list().anyTicked());

    // The filter keeps the arrival order; a miss empties the list and keeps the counts.
    list->searchField()->setText("s");
    ASSERT_TRUE(vb::test::waitUntil([&] { return !list->list().isBusy(); }, 5s, "the filter"));
    EXPECT_EQ(list->headlineText(), QStringLiteral("Big files found:%1").arg(list->list().count()));
    for (const QString& name : shownNames()) EXPECT_TRUE(name.contains('s')) << name.toStdString();
    list->searchField()->setText("zzz");
    ASSERT_TRUE(vb::test::waitUntil([&] { return !list->list().isBusy(); }, 5s, "the filter"));
    EXPECT_EQ(list->list().count(), 0);
    EXPECT_EQ(list->headlineText(), "Big files found:0");
    // The count per kind still covers the whole search result, so small.png is counted although no
    // row matches zzz.
    EXPECT_EQ(list->kindTextField(QxKindImages)->text(), "1");

    list->searchField()->clear();
    ASSERT_TRUE(vb::test::waitUntil([&] { return !list->list().isBusy(); }, 5s, "the filter"));
    list->realInFinder(0);
    EXPECT_EQ(revealed.size(), 1);
    // The kind button moves files of its kind to the front; song.mp3 is the one music file, so it
    // must come first although two files are larger.
    list->kindButton(QxKindMusic)->click();
    ASSERT_TRUE(vb::test::waitUntil([&] { return !list->list().isBusy(); }, 5s, "the kind sort"));
    EXPECT_EQ(shownNames().first(), "song.mp3");
}

TEST_F(FinderTest, RemovalOfTheTickedFiles) {
    finder->comboxSize()->setEditText("1");
    search();
    QxOversizeFileViewController* list = finder->oversizeFileViewController();
    QxOversizeFileModel* model = list->model();
    ASSERT_EQ(shownNames(), (QStringList{"holiday.mov", "thesis.pdf", "song.mp3"}));

    // Nothing ticked: the remove button asks nothing.
    list->cleanButton()->click();
    EXPECT_FALSE(delegate.calls.contains("sheet"));

    model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    // Cancel removes nothing.
    delegate.confirm = false;
    // The delegate answers no within this click. The ticks stay as they were, which is why the
    // next click needs no new ones.
    list->cleanButton()->click();
    EXPECT_TRUE(removals.isEmpty());
    EXPECT_EQ(list->list().count(), 3);

    // Setting 1 passes mode 0; the removal runs off the page, its buttons off meanwhile.
    delegate.confirm = true;
    defaults.setInteger(1, QxKey::SettingCleanupLocationFlag);
    // One of the two ticked files is made to fail, so a single removal covers both outcomes:
    // holiday.mov leaves the list and the disk, and thesis.pdf stays in both.
    failing << "thesis.pdf";
    list->cleanButton()->click();
    EXPECT_EQ(removals, QStringList{"mode 0"});
    EXPECT_EQ(foundAsSeen, QList<bool>({true, true}));
    EXPECT_FALSE(list->cleanButton()->isEnabled());
    EXPECT_FALSE(list->backButton()->isEnabled());
    ASSERT_TRUE(pendingDone);
    // The stored callback is taken out before it runs, leaving pendingDone empty, so the next
    // removal must store a new one of its own.
    std::exchange(pendingDone, {})();
    EXPECT_TRUE(list->cleanButton()->isEnabled());
    EXPECT_EQ(shownNames(), (QStringList{"thesis.pdf", "song.mp3"}));
    EXPECT_TRUE(list->list().rows()[0]->item->isSelected()) << "the failed file stays ticked";
    // Unlike the filter, a removal lowers the count per kind, as the file has left the full
    // result.
    EXPECT_EQ(list->kindTextField(QxKindVideos)->text(), "0");
    EXPECT_EQ(list->headlineText(), "Big files found:2");
    EXPECT_FALSE(QFileInfo::exists(root.host(home + "Movies/holiday.mov")));

    // Setting 2 passes mode 2; a file already gone is reported missing and leaves.
    defaults.setInteger(2, QxKey::SettingCleanupLocationFlag);
    failing.clear();
    // Row 1 is now song.mp3, and row 0, thesis.pdf, is still ticked from its failure. This removal
    // therefore takes both, and with `failing` cleared the thesis goes as well.
    model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    // The song is deleted behind the list's back. Its removal then comes back as missing, and that
    // must clear the row just as a successful delete does.
    QFile::remove(root.host(home + "Music/song.mp3"));
    list->cleanButton()->click();
    EXPECT_EQ(removals.last(), "mode 2");
    std::exchange(pendingDone, {})();
    EXPECT_TRUE(shownNames().isEmpty());
    // Both removed names contain an s, so a new filter would bring them back if they had been
    // taken from the visible rows alone.
    list->searchField()->setText("s");
    ASSERT_TRUE(vb::test::waitUntil([&] { return !list->list().isBusy(); }, 5s, "the filter"));
    EXPECT_TRUE(shownNames().isEmpty()) << "the full list lost them too";
}

// --- pictures ---

TEST_F(FinderTest, Pictures) {
    const QString dir = picturesDir();
    QStringList files;
    // Draws the widget at scale 1, so the picture's size does not depend on the screen, and saves
    // it under a fixed prefix. The file is noted for the comparison made once at the end, after
    // the whole sequence of states has been taken.
    auto shoot = [&](const QString& name, QWidget* widget) {
        const QString file = dir + "/findfiles-" + name + ".png";
        ASSERT_TRUE(vb::ui::renderWidget(widget, 1.0).save(file)) << file.toStdString();
        files << file;
    };
    QWidget* page = finder->view();
    shoot("size", page);
    finder->comboxSize()->setEditText("abc");
    search();
    shoot("size-failed", page);
    chooseOldFiles();
    // Called before the shot so that it shows the normal title and not one left by the failed
    // search.
    finder->valueChanged();
    shoot("age", page);
    finder->comboxTime()->setEditText("2");
    {
        // The search's look while it runs, its spinner frozen on a manual
        // clock; a search without a folder ends after the finder's least time.
        auto clock = std::make_shared<vb::ManualClock>();
        vb::ScopedClock useClock(clock);
        finder->setFindFilePath(QString());
        finder->findFileButton()->click();
        shoot("searching", page);
        ASSERT_TRUE(vb::test::waitUntil(
            [&] {
                // Nothing else moves this clock, so without the step in each poll the search would
                // never reach its least time and the wait would run out.
                clock->advanceSeconds(0.25);  // the finder's least time on the same clock
                return !finder->isSearching();
            },
            20s, "the failed search's end"));
    }
    // The empty folder served the failed search alone. The real one is put back, and the 2 typed
    // earlier is still in the box for this search.
    finder->setFindFilePath(QStringLiteral("/Users/tester"));
    search();
    ASSERT_TRUE(vb::test::waitUntil([&] { return !finder->isSliding(); }, 5s, "the slide"));
    QxOversizeFileViewController* list = finder->oversizeFileViewController();
    ASSERT_TRUE(vb::test::waitUntil([&] { return !list->list().isBusy() && !list->isPreviewing(); }, 5s, "the list"));
    // The files were dated back from today in SetUp, so the model's `now` is set to the present
    // too before the list is drawn.
    list->model()->now = QDateTime::currentDateTime();
    list->model()->setData(list->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    shoot("old-list", page);
    list->backButton()->click();
    ASSERT_TRUE(vb::test::waitUntil([&] { return !finder->isSliding(); }, 5s, "the slide back"));
    // The second call flips the panel back to big files. The search after it fills the same list
    // controller, so `list` can be used again.
    finder->switchoverView()->startAnimation();
    ASSERT_TRUE(vb::test::waitUntil([&] { return finder->findType() == 0; }, 5s, "the switch to big files"));
    finder->comboxSize()->setEditText("1");
    search();
    list->selectRow(0);
    // The preview arrives after the selection, and a shot taken earlier could show a pane that is
    // not yet filled.
    ASSERT_TRUE(vb::test::waitUntil([&] { return !list->isPreviewing(); }, 5s, "the preview"));
    shoot("big-list", page);

    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("cleaner/findfiles")));
}

// On the manual clock the swap stands still between shots, so the middle picture, 0.5 seconds in,
// is the same on each run. A further 0.6 seconds carries it past the end for the last one.
TEST_F(SwitchTest, Pictures) {
    const QString dir = picturesDir();
    QStringList files;
    auto shoot = [&](const QString& name) {
        const QString file = dir + "/switch-" + name + ".png";
        ASSERT_TRUE(vb::ui::renderWidget(view, 1.0).save(file));
        files << file;
    };
    shoot("index0");
    clickOn(view->viewB());
    clock->advanceSeconds(0.5);
    shoot("midswap");
    clock->advanceSeconds(0.6);
    shoot("index1");
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("cleaner/switch")));
}

}  // namespace
