// The junk-scan start page and the cleaner home page, each with recording
// delegates: the start page's switches, display states, button places, result
// texts and requests; the home page's quick-clean button, its enabling and the
// last clean's summary under a fixed clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include <QLabel>
#include <QProgressBar>

#include "QxSecurity/QxSizeText.h"
#include "QxUICommon/MondoSwitch/MondoSwitch.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerMainController.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerPageBook.h"
#include "VelbrinTarvonZd/QxCleaner/QxClearHomeViewController.h"
#include "VelbrinTarvonZd/QxHome/QxHomeScanNotify.h"
#include "libcleaner/QxCleanerScanFlag.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/cells.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");
QString local(const char* key) { return vb::localString(QString::fromLatin1(key), kApp); }

// Renders into the test's picture folder and answers the file.
QString shoot(QWidget* widget, const QString& name) {
    // ADD_FAILURE is used because the ASSERT macros return without a value and do not compile in a
    // function that answers a string. After a failure the path is still answered, and the test
    // goes on to its next picture.
    const QString dir = vb::test::picturesFolder();
    const QString file = dir + "/cleaner-" + name + ".png";
    if (!vb::ui::renderWidget(widget, 1.0).save(file)) ADD_FAILURE() << "cannot write " << file.toStdString();
    return file;
}

// --- the start page ---

class RecordingSection : public QxCleanerScanDelegate, public QxCleanerMainControllerDelegate {
public:
    // Each call becomes one line, with the kinds as a decimal mask and the bool as 0 or 1: the
    // mask 0x12 asked for as a whole is recorded as "start 18 0".
    void startScanByType(int kinds, bool single) override {
        calls << QStringLiteral("start %1 %2").arg(kinds).arg(single);
    }
    void stopScanByType(int kinds, bool single) override {
        calls << QStringLiteral("stop %1 %2").arg(kinds).arg(single);
    }
    void removeResultByType(int kinds, bool single) override {
        calls << QStringLiteral("remove %1 %2").arg(kinds).arg(single);
    }
    // Answers no at once, so a page that made its removal wait for this sheet would never record a
    // "remove" line.
    void showRemoveFilesWnd(std::function<void(bool)> answer) override { answer(false); }
    void showResultView(int tab) override { calls << QStringLiteral("show %1").arg(tab); }
    // The text depends on the tab alone, tab 2 giving "24.5 MB" and tab 4 "48.5 MB", so a result
    // put in the wrong row is noticed. `asked` keeps the order of the requests.
    QString stringWithResult(int tab) override {
        asked << tab;
        return QStringLiteral("%1.5 MB").arg(tab * 12);
    }
    QStringList calls;
    QList<int> asked;
};

class StartPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
    }
    // The page as made after "QuickScanFlags" holds `stored` (invalid: absent).
    void make(const QVariant& stored = {}) {
        // Stored before the page is made, because the page sets its switches from this value. An
        // invalid QVariant stores nothing, but it does not clear what an earlier make() in the
        // same test has left.
        if (stored.isValid()) defaults.setObject(stored, QxKey::QuickScanFlags);
        page = std::make_unique<QxCleanerMainController>(defaults);
        page->setScanDelegate(&section);
        page->setMainControllerDelegate(&section);
        page->setUserActionSender([this] { ++userActions; });
    }
    void include(int kind, bool on) { page->switchOf(kind)->setOn(!on); }

    // The page is declared after the defaults and the section it refers to, so it is destroyed
    // before them.
    vb::test::FixtureRoot root;
    vb::UserDefaults defaults{kApp, root.host("~/Library/Preferences/" + kApp + ".plist")};
    RecordingSection section;
    std::unique_ptr<QxCleanerMainController> page;
    int userActions = 0;
};

TEST_F(StartPageTest, SwitchesFollowQuickScanFlagsAndScanTheIncludedKinds) {
    struct Case {
        const char* name;
        QVariant stored;
        int kinds;
    };
    // The stored number is masked with the kinds the page knows: 0x52 loses 0x40 and leaves 0x12,
    // and 0x1FF comes down to QxCleanerScanAll. An absent value gives four kinds, without browser
    // data, while a value that is no number, even text made of digits, gives none.
    const Case cases[] = {
        {"absent", QVariant(),
         QxCleanerScanLogsCaches | QxCleanerScanLanguages | QxCleanerScanBinaries | QxCleanerScanPreferences},
        {"logs and browser data, trojans ignored", QVariant(qint64(0x52)), 0x12},
        {"trojans only", QVariant(qint64(QxQuickScanTrojans)), 0},
        {"bits outside the kinds ignored", QVariant(qint64(0x1FF)), QxCleanerScanAll},
        {"no number", QVariant(QStringLiteral("62")), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults live on from case to case, so the old value is removed first; otherwise a
        // case that stores nothing would inherit it.
        defaults.removeObjectForKey(QxKey::QuickScanFlags);
        make(c.stored);
        EXPECT_EQ(page->currentScanFlags(), c.kinds);
        for (int kind : QxCleanerMainController::kKinds)
            EXPECT_EQ(page->switchOf(kind)->isOn(), bool(c.kinds & kind)) << "kind " << kind;

        // A text planted before the click shows whether the old results are emptied even when no
        // scan starts.
        page->resultTextOf(QxCleanerScanLogsCaches)->setText("old");
        section.calls.clear();
        userActions = 0;
        page->userScanAction();
        if (c.kinds == 0) {
            // Nothing to scan: the texts are emptied, nothing is asked or reported.
            EXPECT_TRUE(section.calls.isEmpty());
            EXPECT_EQ(userActions, 0);
            EXPECT_EQ(page->currentDisplayStat(), QxCleanerDisplayStart);
            EXPECT_TRUE(page->resultTextOf(QxCleanerScanLogsCaches)->text().isEmpty());
        } else {
            // One request carries the whole mask, with `single` as 0, and not one request for each
            // kind.
            EXPECT_EQ(section.calls, QStringList{QStringLiteral("start %1 0").arg(c.kinds)});
            EXPECT_EQ(userActions, 1);
            EXPECT_EQ(page->currentDisplayStat(), QxCleanerDisplayPageScan);
        }
    }
}

TEST_F(StartPageTest, CheckupStartResetsHandChangedSwitchesPageStartKeepsThem) {
    make(QVariant(qint64(QxCleanerScanLogsCaches | QxCleanerScanLanguages)));
    include(QxCleanerScanLogsCaches, false);
    include(QxCleanerScanPreferences, true);
    page->setCurrentDisplayStat(QxCleanerDisplayPageScan);
    EXPECT_EQ(page->currentScanFlags(), 0x24);
    // Entering the check-up's scan reads the stored flags into the switches again, so the expected
    // mask is the pair given to make() and not what was changed since.
    page->setCurrentDisplayStat(QxCleanerDisplayCheckupScan);
    EXPECT_EQ(page->currentScanFlags(), QxCleanerScanLogsCaches | QxCleanerScanLanguages);
}

TEST_F(StartPageTest, DisplayStatesShowTheirControlsAtTheirPlaces) {
    make();
    // Fixed widths make the expected places exact: a lone start button stands at (400 - 100) / 2 =
    // 150. In state 3 it stands at 100 and the remove button at 225, which leaves 25 between them.
    page->buttonsView()->setFrameSize(QSizeF(400, page->buttonsView()->frame().height()));
    for (vb::cells::Button* b : {page->startAllScanButton(), page->stopScanButton(), page->removeAllButton()})
        b->setFrameSize(QSizeF(100, b->frame().height()));
    // `emptied` tells whether entering the state clears the texts filled in state 3. Only the two
    // scanning states, 1 and 2, do so; the others leave the last results standing.
    struct Case {
        int stat;
        bool progress, start, stop, remove, switches, emptied;
        qreal startX, removeX;
    };
    // x < 0: not checked (hidden).
    const Case cases[] = {
        {0, false, true, false, false, true, false, 150, -1}, {1, true, false, true, false, false, true, -1, -1},
        {2, true, false, false, false, false, true, -1, -1},  {3, false, true, false, true, true, false, 100, 225},
        {4, true, false, false, false, false, false, -1, -1}, {5, false, true, false, false, true, false, 150, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stat);
        // Coming from state 3 each time keeps the cases independent: what is checked is the change
        // made by entering `c.stat`, not something the case before it left.
        page->setCurrentDisplayStat(QxCleanerDisplayScanEnd);  // a state with texts and the progress at half
        page->refreshProgress(0.5f);
        page->setCurrentDisplayStat(c.stat);
        EXPECT_EQ(page->currentDisplayStat(), c.stat);
        EXPECT_EQ(page->mainProgressIndicator()->isVisibleTo(page->view()), c.progress);
        // A scan has to begin with an empty bar, so the 0.5 set above must be gone. For the other
        // states nothing is checked about the value.
        if (c.stat == 1 || c.stat == 2) {
            EXPECT_EQ(page->progressValue(), 0.f);
        }
        EXPECT_EQ(page->startAllScanButton()->isVisibleTo(page->view()), c.start);
        EXPECT_EQ(page->stopScanButton()->isVisibleTo(page->view()), c.stop);
        EXPECT_EQ(page->removeAllButton()->isVisibleTo(page->view()), c.remove);
        for (int kind : QxCleanerMainController::kKinds) EXPECT_EQ(page->switchOf(kind)->enable(), c.switches);
        EXPECT_EQ(page->resultTextOf(QxCleanerScanLogsCaches)->text().isEmpty(), c.emptied);
        if (c.startX >= 0) {
            EXPECT_EQ(page->startAllScanButton()->frame().x(), c.startX);
        }
        if (c.removeX >= 0) {
            EXPECT_EQ(page->removeAllButton()->frame().x(), c.removeX);
        }
    }

    // 7 is stored and changes nothing shown; the texts then fill as in any state but 0.
    page->setCurrentDisplayStat(QxCleanerDisplayScanEnd);
    // Emptied by hand, so that the text checked at the end can only come from the reload and not
    // from the change of state.
    page->cleanerTextField();
    page->setCurrentDisplayStat(7);
    EXPECT_EQ(page->currentDisplayStat(), 7);
    EXPECT_TRUE(page->removeAllButton()->isVisibleTo(page->view()));
    EXPECT_EQ(page->removeAllButton()->frame().x(), 225);
    EXPECT_TRUE(page->resultTextOf(QxCleanerScanLogsCaches)->text().isEmpty());
    page->reloadResultTextField();
    // The logs are tab 2, so the recording section answers 2 * 12 = 24 followed by ".5 MB".
    EXPECT_EQ(page->resultTextOf(QxCleanerScanLogsCaches)->text(), "24.5 MB");
}

TEST_F(StartPageTest, ProgressFillsIncludedKindsTextsInOrderAndKeepsExcludedOnes) {
    make();  // browser data excluded
    page->setCurrentDisplayStat(QxCleanerDisplayPageScan);
    // Planted in the row of an excluded kind: a progress report must neither ask for its tab nor
    // write over its text.
    page->resultTextOf(QxCleanerScanBrowsers)->setText("earlier");
    page->refreshProgress(0.25f);
    EXPECT_FLOAT_EQ(page->progressValue(), 0.25f);
    // The order is the page's own and not that of the tab numbers: the binaries, tab 4, are asked
    // for before the languages, tab 3.
    EXPECT_EQ(section.asked, (QList<int>{2, 4, 3, 6}));  // logs, binaries, languages, leftovers
    EXPECT_EQ(page->resultTextOf(QxCleanerScanBinaries)->text(), "48.5 MB");
    EXPECT_EQ(page->resultTextOf(QxCleanerScanBrowsers)->text(), "earlier");
    // A value above 1 is held at 1, so a report that overshoots leaves the bar full.
    page->refreshProgress(1.7f);
    EXPECT_FLOAT_EQ(page->progressValue(), 1.f);

    include(QxCleanerScanBrowsers, true);
    section.asked.clear();
    page->reloadResultTextField();
    EXPECT_EQ(section.asked, (QList<int>{2, 4, 3, 5, 6}));
    page->setCurrentDisplayStat(QxCleanerDisplayStart);
    // In the start state a reload clears the rows instead of filling them from the delegate.
    page->reloadResultTextField();
    EXPECT_TRUE(page->resultTextOf(QxCleanerScanBrowsers)->text().isEmpty());
}

TEST_F(StartPageTest, ButtonsAskForTheIncludedKindsAndTheirResultTabs) {
    make();
    include(QxCleanerScanLanguages, false);
    page->stopScanButton()->performAction();
    page->removeAllButton()->performAction();
    for (int kind : {QxCleanerScanPreferences, QxCleanerScanBrowsers, QxCleanerScanBinaries, QxCleanerScanLanguages,
                     QxCleanerScanLogsCaches})
        page->resultButtonOf(kind)->performAction();
    // A null sender names no kind and leads to tab 2. This is the second "show 2" of the list; the
    // first comes from the logs button at the end of the loop.
    page->viewResultAction(nullptr);
    EXPECT_EQ(section.calls,
              (QStringList{"stop 42 0", "remove 42 0", "show 6", "show 5", "show 4", "show 3", "show 2", "show 2"}));
}

// --- the home page ---

class FixedClock : public vb::Clock {
public:
    // Wall time stands still at noon, so ages in days and the date of today come out the same on
    // each run. A test can still read `at` to build its own times.
    QDateTime now() const override { return at; }
    TimePoint monotonic() const override { return std::chrono::steady_clock::now(); }
    void sleepFor(Duration) override {}
    QDateTime at = QDateTime(QDate(2026, 12, 15), QTime(12, 0));

protected:
    // Timers are dropped instead of armed, so nothing waiting on this clock fires in the middle of
    // a test.
    void armTimer(const std::shared_ptr<vb::Timer>&) override {}
    void disarmTimer(const std::shared_ptr<vb::Timer>&) override {}
};

class RecordingHomeDelegate : public QxClearHomeViewDelegate {
public:
    int currentScanTypeFlags() override { return flags; }
    void quickScan() override { calls << "quickScan"; }
    void stopQuickCleaner() override { calls << "stopQuickCleaner"; }
    void quickCleaner() override { calls << "quickCleaner"; }
    void duplicateDetailAction() override { calls << "duplicate"; }
    void fileDetailAction() override { calls << "files"; }
    // Hands the calls over and empties the list in one step, so each check sees only what was
    // asked since the one before, and an unexpected extra call fails it.
    QStringList take() { return std::exchange(calls, {}); }
    int flags = QxCleanerScanLogsCaches | QxCleanerScanLanguages | QxCleanerScanBinaries | QxCleanerScanPreferences;
    QStringList calls;
};

class HomePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        page = std::make_unique<QxClearHomeViewController>(defaults);
        page->setDelegate(&delegate);
        page->setUserActionSender([this] { ++userActions; });
    }
    void click() { page->quickCleanButton()->performAction(); }
    QString result() const { return page->cleanResultTextField()->text(); }

    // The clock and its scope come first, so the fixed time is in force before the page is made
    // and until after it is destroyed. The page comes after the defaults and the delegate for the
    // same reason.
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
    vb::ScopedClock useClock{clock};
    vb::test::FixtureRoot root;
    vb::UserDefaults defaults{kApp, root.host("~/Library/Preferences/" + kApp + ".plist")};
    RecordingHomeDelegate delegate;
    std::unique_ptr<QxClearHomeViewController> page;
    int userActions = 0;
};

TEST_F(HomePageTest, QuickCleanButtonGoesThroughItsStates) {
    EXPECT_EQ(page->quickCleanTag(), 0);
    EXPECT_EQ(page->quickCleanFace(), "start");
    EXPECT_FALSE(page->cleanIndicator()->isVisibleTo(page->view()));

    click();  // 0 -> -1: the quick scan starts
    EXPECT_EQ(delegate.take(), QStringList{"quickScan"});
    EXPECT_EQ(page->quickCleanTag(), -1);
    EXPECT_EQ(page->quickCleanFace(), "stop");
    EXPECT_EQ(result(), local("Cleaner-2-7"));
    EXPECT_TRUE(page->cleanIndicator()->isVisibleTo(page->view()));
    EXPECT_TRUE(page->cleanIndicator()->isAnimating());
    // True while the page waits for the end of a scan it asked for itself. It stays true after a
    // stop, because that end is still to come and decides what the button offers next.
    EXPECT_TRUE(page->quickCleaner());

    click();  // -1 -> 0: stopped; the stopped scan's end still decides
    EXPECT_EQ(delegate.take(), QStringList{"stopQuickCleaner"});
    EXPECT_EQ(page->quickCleanTag(), 0);
    EXPECT_EQ(page->quickCleanFace(), "start");
    EXPECT_TRUE(page->quickCleaner());
    // The bytes found before the stop still count: with 4096 the button goes to tag 1 and offers
    // the removal instead of staying idle.
    page->scanEnd(4096);
    EXPECT_EQ(page->quickCleanTag(), 1);
    EXPECT_EQ(page->quickCleanFace(), "remove");
    EXPECT_FALSE(page->quickCleaner());
    EXPECT_FALSE(page->cleanIndicator()->isVisibleTo(page->view()));
    EXPECT_FALSE(page->cleanIndicator()->isAnimating());

    click();  // 1: the removal is asked for; face and tag stay until its end
    EXPECT_EQ(delegate.take(), QStringList{"quickCleaner"});
    EXPECT_EQ(page->quickCleanTag(), 1);
    page->cleanerEnd(QStringLiteral("4 KB of junk removed."));
    EXPECT_EQ(page->quickCleanTag(), 0);
    EXPECT_EQ(page->quickCleanFace(), "start");
    EXPECT_EQ(result(), "4 KB of junk removed.");
    // A null text leaves the last message standing; only a real text replaces it.
    page->cleanerEnd(nullptr);
    EXPECT_EQ(result(), "4 KB of junk removed.");
    // Three clicks make three reports: start, stop and remove. The ends of the scan and of the
    // clean are no user actions and add nothing.
    EXPECT_EQ(userActions, 3);

    click();  // a scan that finds nothing ends idle with the no-junk text
    page->scanEnd(0);
    EXPECT_EQ(page->quickCleanTag(), 0);
    EXPECT_EQ(page->quickCleanFace(), "start");
    EXPECT_EQ(result(), local("Cleaner-11-23"));
}

TEST_F(HomePageTest, ClickWithNoKindChosenChangesNothing) {
    // The kinds are asked from the delegate at the click. With 0 there is no scan whose end could
    // bring the button back, so neither the tag nor the text may move.
    delegate.flags = 0;
    click();
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_EQ(userActions, 0);
    EXPECT_EQ(page->quickCleanTag(), 0);
    EXPECT_TRUE(result().isEmpty());
    // Without a delegate there is nobody to ask for the kinds, and the click ends as it does with
    // none chosen.
    page->setDelegate(nullptr);
    click();
    EXPECT_EQ(userActions, 0);
}

TEST_F(HomePageTest, ButtonIsEnabledOnlyWhenItCanAct) {
    for (int stat : {2, 4}) {
        // State 3 enables the button first, so a disabled button afterwards is the work of `stat`.
        // A progress report must not enable it again.
        page->setCurrentDisplayStat(3);
        page->setCurrentDisplayStat(stat);
        EXPECT_FALSE(page->quickCleanButton()->isEnabled()) << stat;
        page->refreshProgress(0.5f);
        EXPECT_FALSE(page->quickCleanButton()->isEnabled()) << stat;
    }
    for (int stat : {3, 5}) {
        // The reverse of the loop above: the button starts disabled by state 4, so it must be
        // `stat` that enables it.
        page->setCurrentDisplayStat(4);
        page->setCurrentDisplayStat(stat);
        EXPECT_TRUE(page->quickCleanButton()->isEnabled()) << stat;
    }
    click();  // the page's own quick scan: stays enabled so that it can be stopped
    page->setCurrentDisplayStat(1);
    page->refreshProgress(0.3f);
    EXPECT_TRUE(page->quickCleanButton()->isEnabled());
}

TEST_F(HomePageTest, SummaryTellsWhenTheLastCleanWasAndWarnsAfterAWeek) {
    const double now = double(clock->at.toSecsSinceEpoch());
    const QString today = QLocale(QStringLiteral("en")).toString(clock->at.date(), QLocale::LongFormat);
    struct Case {
        const char* name;
        QVariant time;  // invalid: absent
        bool warning;
        QString explanation;
    };
    const QString never = local("Cleaner-50-28");
    const QString safe = local("Cleaner-9-4");
    const auto days = [](int n) { return local("Cleaner-9-2").replace(QStringLiteral("%d"), QString::number(n)); };
    // The limit is 7 * 86400 = 604800 seconds. 6 days and 23 hours are 601200, which gives no
    // warning, while exactly 604800 warns. Days are cut and not rounded, so 10.9 reads 10. A time
    // in the future counts as recent. Zero, text and NaN read like an absent value: never cleaned.
    const Case cases[] = {
        {"absent", QVariant(), true, never},
        {"zero", QVariant(0.0), true, never},
        {"no number", QVariant(QStringLiteral("yesterday")), true, never},
        {"not finite", QVariant(std::nan("")), true, never},
        {"6 days 23 hours", QVariant(now - 6 * 86400 - 23 * 3600), false, safe},
        {"exactly 7 days", QVariant(now - 7 * 86400), true, days(7)},
        {"10.9 days", QVariant(now - 10.9 * 86400), true, days(10)},
        {"today", QVariant(now - 60), false, safe},
        {"in the future", QVariant(now + 3 * 86400), false, safe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.time.isValid())
            defaults.setObject(c.time, QxKey::LastCleanerTime);
        else
            defaults.removeObjectForKey(QxKey::LastCleanerTime);
        // The page takes the stored time in when it is reloaded, so the call has to follow each
        // change of the defaults.
        page->reloadDisplay();
        EXPECT_EQ(page->showsWarning(), c.warning);
        EXPECT_EQ(page->waringTitleTextField()->text(), local(c.warning ? "Cleaner-9-1" : "Cleaner-9-3"));
        EXPECT_EQ(page->waringExplainTextField()->text(), c.explanation);
        if (c.explanation == never) {
            EXPECT_EQ(page->lastCleaningTimeTextField()->text(), "N/A");
        }
    }
    // One minute before the fixed noon falls on the same date, so the expected text can be made
    // from the clock itself.
    defaults.setObject(QVariant(now - 60), QxKey::LastCleanerTime);
    page->reloadDisplay();
    EXPECT_EQ(page->lastCleaningTimeTextField()->text(), today);

    // The size removed by the last clean; missing or no number reads 0 bytes.
    EXPECT_EQ(page->lastCleanedTextField()->text(), stringFromFileSize(0));
    defaults.setObject(QVariant(qint64(1536)), QxKey::LastCleanerSize1);
    page->reloadDisplay();
    EXPECT_EQ(page->lastCleanedTextField()->text(), stringFromFileSize(1536));
    defaults.setObject(QVariant(QStringLiteral("lots")), QxKey::LastCleanerSize1);
    page->reloadDisplay();
    EXPECT_EQ(page->lastCleanedTextField()->text(), stringFromFileSize(0));
}

TEST_F(HomePageTest, EntriesAndTheExcludeEditor) {
    page->duplicateButton()->performAction();
    page->fileFinderButton()->performAction();
    EXPECT_EQ(delegate.take(), (QStringList{"duplicate", "files"}));

    // No editor: the exclude button does nothing.
    const int before = int(page->view()->subviews().size());
    page->excludeButton()->performAction();
    EXPECT_EQ(page->view()->subviews().size(), before);

    auto* editor = new vb::ui::View(QRectF(0, 0, 10, 10), nullptr);
    page->setExcludeEditor([editor] { return editor; });
    // A size other than the editor's own 10 by 10 shows that the page stretches the editor over
    // its whole bounds.
    page->view()->setFrameSize(QSizeF(700, 450));
    page->excludeButton()->performAction();
    EXPECT_EQ(editor->superview(), page->view());
    EXPECT_EQ(editor->frame(), page->view()->bounds());
    // The editor is taken out of the page but not destroyed: its superview is read afterwards, and
    // the test deletes it itself.
    page->excludeDidFinished(editor);
    EXPECT_EQ(editor->superview(), nullptr);
    delete editor;
}

// Pictures of the start page in states 0 to 4 and of the home page never
// cleaned, cleaned today, scanning, with junk found and disabled, compared
// with tests/references/cleaner/start and cleaner/home.
TEST_F(StartPageTest, PicturesOfEachStateMatchTheirReferences) {
    vb::ui::look::install();
    make();
    QStringList files;
    files << shoot(page->view(), "start-0");
    page->setCurrentDisplayStat(QxCleanerDisplayPageScan);
    // The progress follows the state and not the other way round, since entering a scanning state
    // puts the bar back to 0 and empties the texts.
    page->refreshProgress(0.4f);
    files << shoot(page->view(), "start-1");
    page->setCurrentDisplayStat(QxCleanerDisplayCheckupScan);
    page->refreshProgress(0.7f);
    files << shoot(page->view(), "start-2");
    page->setCurrentDisplayStat(QxCleanerDisplayScanEnd);
    files << shoot(page->view(), "start-3");
    page->setCurrentDisplayStat(QxCleanerDisplayCleaning);
    page->refreshProgress(0.5f);
    files << shoot(page->view(), "start-4");
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("cleaner/start")));
}

TEST_F(HomePageTest, PicturesOfEachStateMatchTheirReferences) {
    vb::ui::look::install();
    QStringList files;
    files << shoot(page->view(), "home-never");
    // One hour before the fixed noon is still today. The size stored with it, 734003200 bytes, is
    // 700 * 1048576.
    defaults.setObject(QVariant(double(clock->at.toSecsSinceEpoch() - 3600)), QxKey::LastCleanerTime);
    defaults.setObject(QVariant(qint64(734003200)), QxKey::LastCleanerSize1);
    page->reloadDisplay();
    files << shoot(page->view(), "home-today");
    click();
    page->cleanIndicator()->stopAnimation();  // a still picture
    files << shoot(page->view(), "home-scanning");
    // 52428800 bytes are 50 * 1048576, which agrees with the text the test writes into the field
    // next.
    page->scanEnd(52428800);
    page->cleanResultTextField()->setText(QStringLiteral("50 MB of junk found."));
    files << shoot(page->view(), "home-found");
    // Cleaning is one of the states that disable the button, here while it still wears the face
    // for junk found.
    page->setCurrentDisplayStat(QxCleanerDisplayCleaning);
    files << shoot(page->view(), "home-disabled");
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("cleaner/home")));
}

}  // namespace
