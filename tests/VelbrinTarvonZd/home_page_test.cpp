// The home page: its check-up states driven through the real coordinator by a
// scripted cleaner page and a scripted trojan page, the quick-set sheet on
// first use and with every category left out, the result and clean texts, the
// details links, the protection switches and pages' own operations.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTimeZone>

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxSecurity/QxSecurity.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxHome/QxHomeScanNotify.h"
#include "VelbrinTarvonZd/QxHome/QxHomeViewController.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxPage/QxPageHost.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuityHomeViewController.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuityViewController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "libcleaner/QxCleanerScanFlag.h"
#include "outside/QxUtility/QxSizeText.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "platform/web/fake_web_pane.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

// One identifier serves three lookups: the strings in local(), the main bundle set in SetUp and
// the domain of the test's defaults. Texts the page shows and texts the tests expect therefore
// come from the same string table.
const QString kApp = QStringLiteral("com.velbrin.tarvon");

// Adds no behaviour to the cleaner page it derives from. The tests play its part by calling the
// broker with its pointer, so progress and results arrive when a test says so and with the figures
// it chose.
class ScriptedCleaner : public QxCleanerViewController {
public:
    explicit ScriptedCleaner(vb::UserDefaults& defaults) : QxCleanerViewController(nullptr, defaults) {}
};

QString local(const char* key) { return vb::localString(QString::fromLatin1(key), kApp); }
// Fills the placeholders from left to right, one argument for each. With "%@ and %ld" and {"3 MB",
// "2"}, the first match at 0 is two characters long and gives "3 MB and %ld"; the next, at 9, is
// three long and gives "3 MB and 2". An argument that itself held a placeholder would be filled by
// the next one.
QString format(const char* key, const QStringList& args) {
    QString out = local(key);
    for (const QString& a : args) {
        const qsizetype at = out.indexOf(QRegularExpression(QStringLiteral("%(@|ld)")));
        out.replace(at, out.mid(at, 3) == "%ld" ? 3 : 2, a);
    }
    return out;
}

// A click as the button's cell would take it: toggles move to their next
// state, then the action goes out. A disabled button takes none.
bool press(vb::cells::Button* button) {
    if (!button->isEnabled()) return false;
    // The state has to move before the signal goes out, because a switch's action works from the
    // new state: pressing the firewall switch at 0 must ask the server for true. In the other
    // order the action would see the old value.
    button->buttonCell()->setNextState();
    emit button->clicked(button);
    return true;
}

// Holds one home page together with the coordinator, defaults, clock and notification center it
// works on. A test drives it from two sides: press() for the user and the broker for the pages. It
// then reads the page's controls, the stored settings and the recorded posts.
class HomePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        // The software centre's web pages on scripted panes: no browser engine here.
        qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        vb::setMainBundleIdentifier(kApp);
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.test.homepage"));
        vb::UserDefaults::standard().setBool(true, QxKey::QxTemperatureUnitHeaderViewShowed);
        // The plist path goes through the fixture root, so a test begins without stored settings.
        // The tests of the first check-up need this, since they assert that the quick scan flags
        // are absent.
        defaults = std::make_unique<vb::UserDefaults>(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
        guide = std::make_unique<QxNoviceIntroduct>(*defaults);
        header = std::make_unique<QxHeaderViewController>();
        cleaner = std::make_unique<ScriptedCleaner>(*defaults);
        makePage();
        // Observers are added after makePage(), so whatever the first page posts while it loads is
        // not in the record.
        for (const char* name : {"ReadlyStartScanNotify", "StartScanNotify", "StopScanNotify", "StartCleanNotify",
                                 "AllScanEnd", "ReloadIntrodutNotify", "WhetherToWarningHightSensorNotification",
                                 "WhetherToWarningStatChangeNotification", "kSecurityFileMonKextLoadNotify"})
            center.addObserver(this, name, nullptr, [this](const vb::Notification& n) {
                // Each post becomes "name:sender", with "-" for a sender that is none of the known
                // ones, and "=value" added when the user info has an "object" entry. A post
                // without a sender that carries true under that key reads "name:-=true". Senders
                // are told apart by pointer alone.
                QString who = "-";
                if (n.object == cleaner.get()) who = "cleaner";
                if (n.object == &trojan) who = "trojan";
                if (n.object == QxSecurity::classObject()) who = "QxSecurity";
                if (n.userInfo.contains("object")) who += "=" + n.userInfo.value("object").toString();
                posts << n.name + ":" + who;
            });
    }
    void TearDown() override {
        center.removeObserver(this);
        // The page goes while the center, header and defaults it was built with still exist. The
        // fixture's members are destroyed later, in reverse order of declaration.
        page.reset();
        vb::UserDefaults::setStandardDomain({});
    }

    void makePage() {
        // The old page is destroyed before the new one is built. A plain assignment would build
        // the new page first, and for a moment two pages would share the same center and header.
        page.reset();
        page = std::make_unique<QxHomeViewController>("QxHomeViewController", *defaults, header.get(), &center);
        page->setGuide(guide.get());
        page->setFireWallServer([this](bool on) {
            // The closures read the fixture's fields when the page calls them, not when they are
            // set. A test can therefore change serverAnswer or signatures halfway through and the
            // same page gets the new answer.
            serverAsked << on;
            return serverAnswer;
        });
        page->setUserActionReporter([this] { ++userActions; });
        page->setSignatureCheck([this] { return signatures; });
        page->loadView();
        // The order of these two calls matters to the tests: the cleaner is announced and started
        // before the trojan page, and the expected lists of posts are written in that order. A
        // second makePage() hands over the same two objects again.
        broker.updateOperObjs(cleaner.get());
        broker.updateOperObjs(&trojan);
    }
    // Needed before a press that should start a check-up. With no stored flags, or with 0, the
    // scan button opens the quick-set sheet instead and the state stays at the start.
    void setFlags(qint64 flags) { defaults->setInteger(flags, QxKey::QuickScanFlags); }
    // Taking the posts also empties the record, so a check sees just what was posted since the
    // last take. Exact comparisons of the list rely on this.
    QStringList takePosts() { return std::exchange(posts, {}); }
    // The sheet leaves on the next turn of the main queue.
    static void nextTurn() { QCoreApplication::processEvents(); }

    // A whole scan: the cleaner finds `junk` bytes, the trojan page `trojans`.
    void scan(qint64 junk, qint64 trojans) {
        // Expects the page in its start state and stored flags that include both participants. The
        // ASSERT macros return from this helper alone, so after a failure here the calling test
        // still goes on with its own checks.
        ASSERT_TRUE(press(page->scanAllButton()));
        ASSERT_EQ(page->cleanerStatEnum(), QxHomeViewController::ScanningState);
        broker.postProgressInfo(0.5f, QString(), cleaner.get());
        // The cleaner has to end first, because the coordinator runs the participants one after
        // the other. The trojan page's end then completes the check-up and brings the result.
        broker.scanEndInfo(junk, cleaner.get());
        broker.postProgressInfo(0.5f, "/Applications/Mail.app", &trojan);
        broker.scanEndInfo(trojans, &trojan);
    }

    vb::test::FixtureRoot root;
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    // Installed as the fixture is constructed, before SetUp builds the page, so animations move
    // only when a test advances the clock. It must be declared after the clock it wraps.
    vb::ScopedClock useClock{clock};
    std::unique_ptr<vb::UserDefaults> defaults;
    std::unique_ptr<QxNoviceIntroduct> guide;
    std::unique_ptr<QxHeaderViewController> header;
    vb::NotificationCenter center;
    // Built on the center above it, so the center must stay declared first. The broker and the
    // page share that center, and the tests' observers listen there too.
    QxUserOperManager broker{center};
    std::unique_ptr<ScriptedCleaner> cleaner;
    // A bare object is enough for the trojan page: the coordinator is given its pointer, and the
    // test reports progress and results in its name.
    QObject trojan;
    std::unique_ptr<QxHomeViewController> page;
    QList<bool> serverAsked;
    bool serverAnswer = true;
    bool signatures = true;  // a trojan signature database is active
    int userActions = 0;
    QStringList posts;
};

// Follows one check-up through all its stages on a single page, so each block depends on the state
// the previous one left. The posts are taken along the way to keep the later lists exact.
TEST_F(HomePageTest, StatesRunFromStartThroughScanResultAndCleanBack) {
    setFlags(0x46);
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::StartState);
    EXPECT_EQ(page->scanButtonImageName(), "startScan");
    EXPECT_EQ(page->scanView()->superview(), page->contetnView());
    EXPECT_EQ(page->progressTextField()->stringValue(), local("Home-1-2-2"));

    // 0 -> 1: the coordinator starts the first participant; the sweep turns.
    ASSERT_TRUE(press(page->scanAllButton()));
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::ScanningState);
    EXPECT_EQ(page->scanButtonImageName(), "cancelScan");
    EXPECT_FALSE(page->quickSetButton()->isEnabled());
    EXPECT_TRUE(page->animationView()->isScanAnimation());
    EXPECT_EQ(page->headerText()->stringValue(), local("Home-1-1-2"));
    ASSERT_NE(page->progressHeaderView(), nullptr);
    // Both participants are told to get ready before the first one starts. The trojan page has no
    // start notice yet, as its turn comes when the cleaner has ended.
    EXPECT_EQ(takePosts(), (QStringList{"ReadlyStartScanNotify:cleaner", "ReadlyStartScanNotify:trojan",
                                        "StartScanNotify:cleaner"}));
    broker.postProgressInfo(0.5f, QString(), cleaner.get());
    // The bar is shared between the two participants, so half of the first one's work is half of
    // 50, which makes 25.
    EXPECT_EQ(page->animationView()->progressView()->value(), 25u);
    EXPECT_EQ(page->progressTextField()->stringValue(), local("Home-50-13"));

    // 1 -> 2: junk and trojans found.
    broker.scanEndInfo(qint64(3 << 20), cleaner.get());
    broker.scanEndInfo(qint64(2), &trojan);
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::FoundState);
    EXPECT_EQ(page->scanButtonImageName(), "cleanScan");
    EXPECT_EQ(page->cleanView()->superview(), page->contetnView());
    EXPECT_EQ(page->scanView()->superview(), nullptr);
    EXPECT_EQ(page->animationView()->state(), QxCleanAnimationView::SomethingFound);
    EXPECT_FALSE(page->animationView()->isScanAnimation());
    EXPECT_FALSE(page->junckAlertView()->isHidden());
    EXPECT_EQ(page->progressTextField()->stringValue(), format("Home-1-2-6", {convertSizeByB(3 << 20), "2"}));
    EXPECT_EQ(page->headerText()->stringValue(), local("Home-1-1-3"));
    EXPECT_FALSE(page->viewCleanDetail()->isHidden());
    EXPECT_FALSE(page->viewSecurityDetail()->isHidden());

    // 2 -> cleaning: the location sheet stores the choice, every page cleans.
    defaults->setInteger(2, QxKey::SettingCleanupLocationFlag);
    ASSERT_TRUE(press(page->cleanButton()));
    EXPECT_TRUE(page->isRemoveSheetOpen());
    EXPECT_EQ(page->locationCell(2)->state(), 1);
    press(page->locationCell(1));
    // Drops the posts left from the end of the scan, so that the list compared below holds just
    // the clean notices.
    takePosts();
    page->sureRemove(nullptr);
    EXPECT_EQ(defaults->integerForKey(QxKey::SettingCleanupLocationFlag), 1);
    // Cleaning has no state value of its own: the page stays in FoundState and isUserClean() tells
    // the two apart. Code that looks at the state alone would take a running clean for a waiting
    // result.
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::FoundState);
    EXPECT_TRUE(page->isUserClean());
    EXPECT_TRUE(page->animationView()->isCleanAnimation());
    EXPECT_FALSE(page->cleanButton()->isEnabled());
    EXPECT_FALSE(page->backButton()->isEnabled());
    EXPECT_EQ(page->headerText()->stringValue(), local("Home-50-15"));
    // Unlike scanning, where the trojan page waits its turn, both pages get their clean notice at
    // once.
    EXPECT_EQ(takePosts(), (QStringList{"StartCleanNotify:cleaner", "StartCleanNotify:trojan"}));
    // While cleaning the caption stays fixed whatever the pages report.
    broker.postProgressInfo(0.5f, "/Users/demo/Library/Caches/x", cleaner.get());
    EXPECT_EQ(page->progressTextField()->stringValue(), local("Home-1-1-4"));

    // Cleaning ends: back to 0 with the clean's text, and the panel is told.
    broker.cleanEndInfo(qint64(3 << 20), cleaner.get());
    broker.cleanEndInfo(qint64(2), &trojan);
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::StartState);
    EXPECT_EQ(page->scanButtonImageName(), "startScan");
    EXPECT_EQ(page->scanView()->superview(), page->contetnView());
    EXPECT_TRUE(page->junckAlertView()->isHidden());
    EXPECT_EQ(page->progressHeaderView(), nullptr);
    // The text is two strings joined, the size first and the trojan count after it. Each has its
    // own key, so either can be left out when its figure is zero.
    EXPECT_EQ(page->progressTextField()->stringValue(),
              format("Home-1-2-4", {convertSizeByB(3 << 20)}) + format("Home-1-2-5", {"2"}));
    EXPECT_TRUE(takePosts().contains("ReloadIntrodutNotify:-"));
    EXPECT_TRUE(page->cleanButton()->isEnabled());
}

// Covers the ways back to the start other than a finished clean. They run on the same page one
// after another, so each must leave it fit for the next scan.
TEST_F(HomePageTest, StopNothingFoundReturnAndResetLeadToTheStart) {
    setFlags(0x46);
    // 1 -> 0 at once; the coordinator's later end with "stopped" leaves it there.
    ASSERT_TRUE(press(page->scanAllButton()));
    // The same button now cancels, so the second press stops the check-up without waiting for the
    // pages to answer.
    ASSERT_TRUE(press(page->scanAllButton()));
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::StartState);
    EXPECT_FALSE(page->animationView()->isScanAnimation());
    EXPECT_EQ(page->progressHeaderView(), nullptr);
    EXPECT_TRUE(takePosts().contains("StopScanNotify:cleaner"));
    // A page may still report after the stop. Its 10 bytes would count as junk in a running
    // check-up, but here they must not bring up a result.
    broker.scanEndInfo(qint64(10), cleaner.get());
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::StartState);

    // 1 -> 3 -> 0.
    scan(0, 0);
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::NothingFoundState);
    EXPECT_EQ(page->scanButtonImageName(), "returnScan");
    EXPECT_EQ(page->animationView()->state(), QxCleanAnimationView::NothingFound);
    EXPECT_EQ(page->progressTextField()->stringValue(), local("Home-1-2-3"));
    EXPECT_EQ(page->headerText()->stringValue(), local("Home-1-1-6"));
    EXPECT_TRUE(page->viewCleanDetail()->isHidden());
    // In this state the button acts as the return button: one press leads back to the start and
    // does not begin a new scan. A further press is needed for that.
    ASSERT_TRUE(press(page->scanAllButton()));
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::StartState);

    // 2 -> 0 by the return button, and by a page's reset.
    scan(100, 0);
    ASSERT_EQ(page->cleanerStatEnum(), QxHomeViewController::FoundState);
    ASSERT_TRUE(press(page->backButton()));
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::StartState);
    scan(100, 0);
    // The broker lets a page send the home page back without a button press. The scan view must
    // return to the content view just as it does with the return button.
    broker.resetHomeView();
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::StartState);
    EXPECT_EQ(page->scanView()->superview(), page->contetnView());
}

TEST_F(HomePageTest, ResultAndCleanTextsForTrojansOnlyJunkOnlyAndBoth) {
    setFlags(0x46);
    struct Row {
        qint64 junk, trojans;
        QString clean;
    };
    // Trojans alone have a text of their own, junk alone uses the size text, and both together
    // join the size text with a second count text. The count text for trojans alone is thus a
    // different key from the joined one.
    const std::vector<Row> rows = {
        {0, 3, format("Home-50-18", {"3"})},
        {5000, 0, format("Home-1-2-4", {convertSizeByB(5000)})},
        {5000, 3, format("Home-1-2-4", {convertSizeByB(5000)}) + format("Home-1-2-5", {"3"})},
    };
    // The rows share one page. Each round ends in the start state, which the next scan() needs for
    // its press.
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 bytes, %2 trojans").arg(row.junk).arg(row.trojans).toStdString());
        scan(row.junk, row.trojans);
        // Trojans alone still count as found; the size text is that of 0 bytes.
        EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::FoundState);
        EXPECT_EQ(page->progressTextField()->stringValue(),
                  format("Home-1-2-6", {convertSizeByB(quint64(row.junk)), QString::number(row.trojans)}));
        ASSERT_TRUE(press(page->cleanButton()));
        page->sureRemove(nullptr);
        broker.cleanEndInfo(row.junk, cleaner.get());
        // The trojan page reports no figure here, yet the expected text still counts 3. The number
        // shown after the clean must therefore come from what the scan found.
        broker.cleanEndInfo(QVariant(), &trojan);
        EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::StartState);
        EXPECT_EQ(page->progressTextField()->stringValue(), row.clean);
    }
}

// The main window as the home page sees it: what it was asked.
struct RecordingHost : QxPageHost {
    void setCurrentSelectedItem(int) override {}
    void setAnimationItem(int, bool) override {}
    void changeToCleaner() override {}
    void changeToSecurity() override {}
    void setFileMonStat(bool) override {}
    // Counts the requests instead of noting that one came, so a press that asked twice would fail
    // the test.
    void updateTrojanSignatures() override { ++updates; }
    int updates = 0;
};

// A check-up whose trojan part ran without a signature database gives no
// clean bill: the result names the missing signatures, the trojans' details
// link gives way to the update, which the main window is asked for. Trojans
// the built-in checks found are counted with the note and the update beside
// them, and with a database the texts are the usual.
TEST_F(HomePageTest, ACheckUpWithoutSignaturesNamesThemAndOffersTheUpdate) {
    setFlags(0x46);
    RecordingHost host;
    page->setHost(&host);
    // The page asks through the closure set in makePage(), so changing the field is enough and no
    // new page is needed.
    signatures = false;
    scan(0, 0);
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::NothingFoundState);
    EXPECT_EQ(page->progressTextField()->stringValue(), local("Home-1-2-3-no-signatures"));
    ASSERT_FALSE(page->updateSignaturesButton()->isHidden());
    press(page->updateSignaturesButton());
    EXPECT_EQ(host.updates, 1);
    // This press returns from the nothing-found result, and the update button must leave with it.
    // The scan below starts from a clean start state.
    ASSERT_TRUE(press(page->scanAllButton()));
    EXPECT_TRUE(page->updateSignaturesButton()->isHidden());

    scan(5000, 0);
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::FoundState);
    EXPECT_EQ(page->progressTextField()->stringValue(), format("Home-1-2-6-no-signatures", {convertSizeByB(5000)}));
    EXPECT_TRUE(page->viewSecurityDetail()->isHidden());
    EXPECT_FALSE(page->updateSignaturesButton()->isHidden());
    ASSERT_TRUE(press(page->backButton()));
    EXPECT_TRUE(page->updateSignaturesButton()->isHidden());

    // Threats the built-in checks found are counted, and the missing
    // signatures still said, with the update beside the threats' link.
    scan(5000, 2);
    EXPECT_EQ(page->progressTextField()->stringValue(),
              format("Home-1-2-6-built-in-only", {convertSizeByB(5000), "2"}));
    EXPECT_FALSE(page->viewSecurityDetail()->isHidden());
    EXPECT_FALSE(page->updateSignaturesButton()->isHidden());
    // With trojans found, both controls are visible at once, so the update must begin to the right
    // of the link's edge and not cover it.
    EXPECT_GT(page->updateSignaturesButton()->frame().left(), page->viewSecurityDetail()->frame().right());
    ASSERT_TRUE(press(page->backButton()));

    signatures = true;
    scan(5000, 2);
    EXPECT_EQ(page->progressTextField()->stringValue(), format("Home-1-2-6", {convertSizeByB(5000), "2"}));
    EXPECT_TRUE(page->updateSignaturesButton()->isHidden());
    ASSERT_TRUE(press(page->backButton()));
    scan(0, 0);
    EXPECT_EQ(page->progressTextField()->stringValue(), local("Home-1-2-3"));
    EXPECT_TRUE(page->updateSignaturesButton()->isHidden());
    // The host is a local object and ends with this function, while the page lives until TearDown.
    // Unhooking it keeps the page from holding a pointer to a destroyed host.
    page->setHost(nullptr);
}

TEST_F(HomePageTest, FirstCheckUpOpensTheQuickSetSheetAndClosingStores110) {
    ASSERT_FALSE(defaults->contains(QxKey::QuickScanFlags));
    // Absent counts as everything but browser data.
    QList<qint64> tags;
    for (vb::cells::Button* b : page->categoryButtons()) tags << b->tag();
    // A tag of 0 means the category is in and -1 that it is left out. The default 110 is 2 + 4 + 8
    // + 32 + 64, five bits, which matches the five zeros here.
    EXPECT_EQ(tags, (QList<qint64>{0, 0, 0, -1, 0, 0}));

    ASSERT_TRUE(press(page->scanAllButton()));
    EXPECT_TRUE(page->isQuickSetOpen());
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::StartState);
    EXPECT_FALSE(page->quickSetHelpText()->isHidden());
    EXPECT_EQ(page->curQuickSetFlags(), QxQuickScanDefault);
    // The help picture fades in over 0.6 s.
    clock->advanceSeconds(0.3);
    EXPECT_GT(page->quickScanHelpView()->alphaValue(), 0.2);
    EXPECT_LT(page->quickScanHelpView()->alphaValue(), 0.8);
    clock->advanceSeconds(0.3);
    EXPECT_DOUBLE_EQ(page->quickScanHelpView()->alphaValue(), 1.0);
    EXPECT_TRUE(takePosts().isEmpty()) << "nothing starts before a choice";

    // Cancelling stores 110 and starts the check-up it stands for.
    page->cancelQuickSetWnd(nullptr);
    EXPECT_EQ(defaults->objectForKey(QxKey::QuickScanFlags).toLongLong(), QxQuickScanDefault);
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::ScanningState);
    EXPECT_TRUE(page->quickSetHelpText()->isHidden());
    EXPECT_EQ(page->quickScanHelpView()->alphaValue(), 0);
    EXPECT_EQ(takePosts(), (QStringList{"ReadlyStartScanNotify:cleaner", "ReadlyStartScanNotify:trojan",
                                        "StartScanNotify:cleaner"}));
    // The sheet closes on the main queue, after the check-up has already begun, so its absence can
    // be checked only once the events have run.
    nextTurn();
    EXPECT_FALSE(page->isQuickSetOpen());
}

TEST_F(HomePageTest, EveryCategoryLeftOutStoresZeroAndNeverStartsACheckUp) {
    ASSERT_TRUE(press(page->quickSetButton()));
    // Presses just the buttons that are in. Pressing them all would put the left-out browser
    // category back in, and the flags would not reach 0.
    for (vb::cells::Button* b : page->categoryButtons())
        if (b->tag() == 0) press(b);
    EXPECT_EQ(page->curQuickSetFlags(), 0);
    page->sureQuickSetWnd(nullptr);
    nextTurn();
    EXPECT_EQ(defaults->objectForKey(QxKey::QuickScanFlags).toLongLong(), 0);

    // Two rounds show that a stored 0 keeps opening the sheet. Confirming it unchanged neither
    // starts a check-up nor makes the next press start one.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(press(page->scanAllButton()));
        EXPECT_TRUE(page->isQuickSetOpen()) << "round " << round;
        page->sureQuickSetWnd(nullptr);
        nextTurn();
        EXPECT_FALSE(page->isQuickSetOpen());
        EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::StartState);
    }
    EXPECT_TRUE(takePosts().isEmpty());
    // Presses that only open the sheet report no user action.
    EXPECT_EQ(userActions, 0);

    // Putting one back in and confirming starts the check-up with it.
    ASSERT_TRUE(press(page->scanAllButton()));
    // The last button stands for the trojans, so the check-up has one participant. The cleaner
    // must get no notice at all, not even the one to get ready.
    press(page->categoryButtons().last());
    EXPECT_EQ(page->curQuickSetFlags(), QxQuickScanTrojans);
    page->sureQuickSetWnd(nullptr);
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::ScanningState);
    EXPECT_EQ(takePosts(), (QStringList{"ReadlyStartScanNotify:trojan", "StartScanNotify:trojan"}));
    // Counts the check-up that really started. The earlier presses, which ended at the sheet,
    // added nothing.
    EXPECT_EQ(userActions, 1);
    // Stopping is a press past the categories too; the log has a line for each.
    vb::LogCapture log;
    ASSERT_TRUE(press(page->scanAllButton()));
    EXPECT_EQ(page->cleanerStatEnum(), QxHomeViewController::StartState);
    EXPECT_EQ(userActions, 2);
    EXPECT_TRUE(log.contains("check-up stopped")) << log.lines().join('\n').toStdString();
}

TEST_F(HomePageTest, CancellingTheSheetPutsTheStoredCategoriesBack) {
    setFlags(QxCleanerScanLogsCaches | QxCleanerScanLanguages);
    // The page from SetUp was loaded without stored flags. Loading it again lets the buttons take
    // their tags from the setting just written.
    makePage();
    QList<qint64> tags;
    for (vb::cells::Button* b : page->categoryButtons()) tags << b->tag();
    EXPECT_EQ(tags, (QList<qint64>{0, 0, -1, -1, -1, -1}));
    ASSERT_TRUE(press(page->quickSetButton()));
    press(page->categoryButtons()[0]);
    press(page->categoryButtons()[5]);
    // One of the two stored bits goes out with button 0 and one comes in with button 5, so two
    // bits remain: 0x44 is 4 + 64. The change lives in the buttons until the sheet is confirmed.
    EXPECT_EQ(page->curQuickSetFlags(), 0x44);
    page->cancelQuickSetWnd(nullptr);
    nextTurn();
    EXPECT_EQ(defaults->integerForKey(QxKey::QuickScanFlags), QxCleanerScanLogsCaches | QxCleanerScanLanguages);
    tags.clear();
    for (vb::cells::Button* b : page->categoryButtons()) tags << b->tag();
    EXPECT_EQ(tags, (QList<qint64>{0, 0, -1, -1, -1, -1}));
}

TEST_F(HomePageTest, DetailsLinksSitUnderTheirFiguresAndTheHintIsShownUntilOneIsOpened) {
    setFlags(0x46);
    scan(123456789, 7);
    const QxHeaderTextField* text = page->progressTextField();
    const vb::ui::AttributedString shown = text->attributedStringValue();
    const QString size = convertSizeByB(123456789);
    // The figures are highlighted and underlined; the links are centred under them.
    const int sizeAt = int(shown.string().indexOf(size));
    const int countAt = int(shown.string().lastIndexOf("7"));
    EXPECT_EQ(shown.attributesAt(sizeAt).underline, std::optional<bool>(true));
    EXPECT_EQ(shown.attributesAt(countAt).underline, std::optional<bool>(true));
    EXPECT_FALSE(shown.attributesAt(0).underline.value_or(false));
    // Widths as drawn: the body font up to a figure, the figure one point larger.
    const QFont body = shown.attributesAt(0).font.value(), figure = shown.attributesAt(sizeAt).font.value();
    EXPECT_EQ(figure.pixelSize(), body.pixelSize() + 1);
    const QFontMetricsF bodyMetrics(body), figureMetrics(figure);
    // Rebuilds the figure's place from the text itself: the width of all that stands before it in
    // the body font, then half the figure's own width in the larger font. Measuring both in one
    // font would shift the middle.
    const qreal sizeStart = bodyMetrics.horizontalAdvance(shown.string().left(sizeAt));
    const qreal sizeMiddle = text->frame().x() + sizeStart + figureMetrics.horizontalAdvance(size) / 2;
    // Adds the size figure and the words between the two figures. If the size began at 10 with six
    // characters and the count stood at 20, the words between would be mid(16, 4).
    const qreal countStart =
        sizeStart + figureMetrics.horizontalAdvance(size) +
        bodyMetrics.horizontalAdvance(shown.string().mid(sizeAt + size.size(), countAt - sizeAt - size.size()));
    const qreal countMiddle = text->frame().x() + countStart + figureMetrics.horizontalAdvance("7") / 2;
    EXPECT_NEAR(page->viewCleanDetail()->frame().center().x(), sizeMiddle, 0.5);
    EXPECT_NEAR(page->viewSecurityDetail()->frame().center().x(), countMiddle, 0.5);
    EXPECT_GE(page->viewSecurityDetail()->frame().left(), page->viewCleanDetail()->frame().right());
    EXPECT_EQ(page->viewSecurityDetail()->frame().y(), page->viewCleanDetail()->frame().y());
    EXPECT_FALSE(page->clickDetailView()->isHidden());

    // No host is set in this test, yet opening a link must still hide the hint and store that it
    // was opened.
    page->viewDetailAction(page->viewSecurityDetail());
    EXPECT_TRUE(page->clickDetailView()->isHidden());
    EXPECT_TRUE(defaults->boolForKey(QxKey::ClickDetail));
    // Goes back to the start for a second scan, because the hint could otherwise be hidden just
    // for the result in which the link was opened.
    ASSERT_TRUE(press(page->backButton()));
    scan(10, 0);
    EXPECT_TRUE(page->clickDetailView()->isHidden()) << "once opened, the hint stays away";
}

TEST_F(HomePageTest, ProtectionSwitches) {
    // Firewall: a refused switch flips back and stores nothing.
    serverAnswer = false;
    ASSERT_EQ(page->fireWallButton()->state(), 0);
    // The press moves the switch to 1 and the server is asked for true. As it refuses, the page
    // has to set the switch back to 0 itself, without storing or announcing anything.
    press(page->fireWallButton());
    EXPECT_EQ(serverAsked, QList<bool>{true});
    EXPECT_EQ(page->fireWallButton()->state(), 0);
    EXPECT_FALSE(defaults->contains("kSecurityFileMonKextLoad"));
    EXPECT_TRUE(takePosts().isEmpty());
    // A switch the monitor took is stored and announced.
    serverAnswer = true;
    press(page->fireWallButton());
    EXPECT_EQ(page->fireWallButton()->state(), 1);
    EXPECT_TRUE(QxSecurity::fileMonKextLoad(*defaults));
    EXPECT_EQ(takePosts(), QStringList{"kSecurityFileMonKextLoadNotify:QxSecurity"});
    // The security engine's announcement of another state sets the switch.
    defaults->setBool(false, QxKey::kSecurityFileMonKextLoad);
    center.postNotificationName("kSecurityFileMonKextLoadNotify", QxSecurity::classObject());
    EXPECT_EQ(page->fireWallButton()->state(), 0);
    // The test's own post above was recorded as well and would spoil the exact list below.
    takePosts();

    // Temperature warnings: stored, then both notifications.
    press(page->monitorButton());
    EXPECT_TRUE(defaults->boolForKey(QxKey::WhetherToWarningHightSensorFlag));
    EXPECT_EQ(takePosts(), (QStringList{"WhetherToWarningHightSensorNotification:-=true",
                                        "WhetherToWarningStatChangeNotification:-"}));
    // Weather: stored.
    press(page->weatherButton());
    EXPECT_TRUE(defaults->boolForKey(QxKey::IsOpenWhetherFlag));
}

TEST_F(HomePageTest, DownloadSwitchGoesThroughTheSecurityPageWithTheNegation) {
    vb::test::ensureGuiApp();
    // The software centre's web pages on scripted panes: no browser engine here.
    qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
    QxUserActionManager usage(*defaults, kApp, QStringLiteral("2.0"));
    // The real main window works on the same defaults, guide and header as the page under test, so
    // a setting written by its security page is the one the home page reads.
    QxMainWndController main(*defaults, QStringLiteral("2.0"), &usage, guide.get(), header.get());
    main.awakeFromNib();
    page->setHost(&main);
    QxSecuityViewController* security = main.page<QxSecuityHomeViewController>()->trojanVC();
    // The monitor's server, scripted: what it was asked, and whether it takes it.
    QList<bool> asked;
    bool takes = true;
    // The security page has to post on the fixture's center, since that is where the home page
    // listens for changes of the monitor.
    security->setNotificationCenter(&center);
    security->setFileMonServer([&](bool on) {
        // Notes the request before answering, so a refused switch would be recorded too. The
        // answer is read from takes at the time of the call.
        asked << on;
        return takes;
    });

    // Switching on hands the security page NO, which its switch reads as on;
    // the monitor starts, and the switch and the header line show it.
    press(page->downloadButton());
    EXPECT_EQ(asked, QList<bool>{true});
    EXPECT_TRUE(security->fileMonSwitchIsOn());
    EXPECT_TRUE(defaults->boolForKey(QxKey::FileMonStart));
    EXPECT_EQ(page->downloadButton()->state(), 1);
    EXPECT_EQ(page->headerText()->stringValue(), local("Home-1-1-1"));
    EXPECT_TRUE(page->openAllButton()->isHidden());
    press(page->downloadButton());
    EXPECT_EQ(asked, (QList<bool>{true, false}));
    EXPECT_FALSE(security->fileMonSwitchIsOn());
    EXPECT_EQ(page->downloadButton()->state(), 0);
    EXPECT_EQ(page->headerText()->stringValue(), local("Home-1-1-5"));

    // A start the monitor refuses leaves the switch and the line at off.
    takes = false;
    press(page->downloadButton());
    EXPECT_FALSE(defaults->boolForKey(QxKey::FileMonStart));
    EXPECT_EQ(page->downloadButton()->state(), 0);
    EXPECT_EQ(page->headerText()->stringValue(), local("Home-1-1-5"));
    EXPECT_FALSE(page->openAllButton()->isHidden());

    // The open-all link switches the monitor on when it is off.
    takes = true;
    page->openAllSecurity(nullptr);
    EXPECT_TRUE(security->fileMonSwitchIsOn());
    EXPECT_EQ(page->downloadButton()->state(), 1);
    EXPECT_TRUE(page->openAllButton()->isHidden());
    // Puts the setting back to off and tells the page, so that the change during the scan below is
    // a real one from off to on.
    defaults->setBool(false, QxKey::FileMonStart);
    center.postNotificationName("OnlineDownScanChangeNotify");

    // While scanning, the switch follows the setting but the header line stays.
    setFlags(0x46);
    ASSERT_TRUE(press(page->scanAllButton()));
    defaults->setBool(true, QxKey::FileMonStart);
    center.postNotificationName("OnlineDownScanChangeNotify");
    EXPECT_EQ(page->downloadButton()->state(), 1);
    EXPECT_EQ(page->headerText()->stringValue(), local("Home-1-1-2"));

    // The details links ask the main window for the quick clean and the trojan page.
    page->viewDetailAction(page->viewCleanDetail());
    EXPECT_EQ(main.tarvonDisplayEnum(), 19);
    page->viewDetailAction(page->viewSecurityDetail());
    EXPECT_EQ(main.tarvonDisplayEnum(), 15);
    // The window ends with this function but the page does not, so the page must let go of it
    // first.
    page->setHost(nullptr);
}

TEST_F(HomePageTest, APagesOwnOperationDisablesTheFourButtonsUntilItEnds) {
    // The scan button is in the list although the page is at its start: while a page is busy with
    // its own operation, no new check-up may begin. All four must also come back once it ends.
    const QList<vb::cells::Button*> buttons = {page->scanAllButton(), page->cleanButton(), page->backButton(),
                                               page->quickSetButton()};
    broker.startUserOper(cleaner.get());
    for (vb::cells::Button* b : buttons) EXPECT_FALSE(b->isEnabled());
    EXPECT_FALSE(press(page->scanAllButton()));
    broker.userOperEnd(cleaner.get());
    for (vb::cells::Button* b : buttons) EXPECT_TRUE(b->isEnabled());
}

TEST_F(HomePageTest, LastCleanLineTellsSizeAndDate) {
    const QDateTime when(QDate(2026, 3, 9), QTime(12, 0));
    defaults->setDouble(double(when.toSecsSinceEpoch()), QxKey::LastCleanerTime);
    // The cast comes before the shift because 5 << 30 is 5368709120, which does not fit in 32
    // bits.
    defaults->setObject(quint64(5) << 30, QxKey::LastCleanerSize);
    // The page loaded before these values were stored, so it needs this notice to read them again.
    center.postNotificationName("RefreshLastCleanerInfo");
    const vb::ui::AttributedString line = page->progressTextField()->attributedStringValue();
    EXPECT_EQ(line.string(), format("Home-1-2-1", {convertSizeByB(quint64(5) << 30), "03.09"}));
    const int dateAt = int(line.string().indexOf("03.09"));
    // The date carries the highlight colour and the last character the plain text colour, which
    // shows that the highlight ends with the figure and does not run on to the end of the line.
    EXPECT_EQ(line.attributesAt(dateAt).foregroundColor, QColor(138, 190, 223));
    EXPECT_EQ(line.attributesAt(int(line.string().size()) - 1).foregroundColor, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
}

// Pictures of the page in each state, compared with tests/references/home.
TEST_F(HomePageTest, PicturesOfEachStateMatchTheirReferences) {
    // Comes before makePage(), so the page in the pictures is built with the look already
    // installed. The settings are stored before it too, and no refresh notice is needed.
    vb::ui::look::install();
    // Noon UTC is still 9 March in zones from twelve hours behind to just under twelve ahead,
    // which keeps the pictured date the same on machines set to those zones.
    defaults->setDouble(double(QDateTime(QDate(2026, 3, 9), QTime(12, 0), Qt::UTC).toSecsSinceEpoch()),
                        "LastCleanerTime");
    defaults->setObject(quint64(1536) << 20, QxKey::LastCleanerSize);
    defaults->setBool(true, QxKey::IsOpenWhetherFlag);
    setFlags(0x46);
    makePage();
    vb::ui::View* view = page->view();
    view->resize(view->size());

    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    // Renders at scale 1.0, so the size of the picture does not follow the screen. A failed save
    // leaves just the lambda, and that file is not added to the list for comparison.
    auto shoot = [&](const QString& state) {
        const QString file = dir + "/home-" + state + ".png";
        ASSERT_TRUE(vb::ui::renderWidget(view, 1.0).save(file)) << file.toStdString();
        files << file;
    };

    shoot("idle");
    ASSERT_TRUE(press(page->scanAllButton()));
    broker.postProgressInfo(0.84f, QString(), cleaner.get());
    // The sweep stands where exactly half a second of the manual clock puts it, so the moving
    // parts look the same in each run.
    clock->advanceSeconds(0.5);
    shoot("scanning");
    broker.scanEndInfo(qint64(123456789), cleaner.get());
    broker.scanEndInfo(qint64(3), &trojan);
    shoot("result");
    ASSERT_TRUE(press(page->cleanButton()));
    page->sureRemove(nullptr);
    broker.postProgressInfo(0.5f, QString(), cleaner.get());
    clock->advanceSeconds(0.5);
    shoot("cleaning");
    broker.cleanEndInfo(qint64(123456789), cleaner.get());
    broker.cleanEndInfo(QVariant(), &trojan);
    shoot("cleaned");
    scan(0, 0);
    shoot("nothing");
    // The page still shows the nothing-found result, so it has to return to the start before
    // scan() can press the button for a new check-up.
    ASSERT_TRUE(press(page->scanAllButton()));
    signatures = false;
    scan(123456789, 0);
    shoot("result-no-signatures");

    // Compared at the end and not one by one, so all the pictures are already on disk when one of
    // them differs.
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("home")));
}

}  // namespace
