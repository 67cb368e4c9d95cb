// The introduction panel: the explanation per page, the total cleaned as text
// and bar, the scan lines' day counts and their edges, the detected-file count,
// the links to the main window, and the language switch with its restart
// (against recording fakes).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include "VelbrinTarvonZd/QxHome/QxIntroductViewController.h"
#include "outside/QxUtility/QxSizeText.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

// Runs the panel against a preferences file under a fixture root, its own notification centre and
// a hand-driven clock, then reads back what the fields, buttons and bar show. Values the panel
// should find at the start are stored before make(); later ones are stored first and picked up
// when ReloadIntrodutNotify is posted or the clock reaches the timer. Links end in a recording
// delegate and the restart in a list of step names, so that their order can be compared as plain
// strings.
const QString kApp = QStringLiteral("com.velbrin.tarvon");

// Expected texts come from the same string table under the same bundle identifier as the panel's
// own, so a reworded translation does not break a test. SetUp has to set that identifier first.
QString local(const char* key) { return vb::localString(QString::fromLatin1(key), kApp); }

// Keeps the calls in one list in the order they came, so a comparison also catches an extra call
// or a swapped one.
class RecordingDelegate : public QxIntroductDelegate {
public:
    void startFullScanTrojan() override { calls << "full"; }
    void startQuickScan() override { calls << "quick"; }
    void showSecurityLogs() override { calls << "logs"; }
    void setFileMonStat(bool stat) override { calls << QStringLiteral("fileMon %1").arg(stat); }
    QStringList calls;
};

class IntroductPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        // The usage manager holds on to this store, so the store is made first; both exist before
        // make() so that a test can write preferences ahead of the panel.
        defaults = std::make_unique<vb::UserDefaults>(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
        usage = std::make_unique<QxUserActionManager>(*defaults, kApp, QStringLiteral("2.0"));
    }
    // Kept out of SetUp because the panel reads preferences as it comes up. A second call replaces
    // the panel with a fresh one over the same store, centre and delegate.
    void make() {
        panel = std::make_unique<QxIntroductViewController>(*defaults, &center);
        panel->setDelegate(&delegate);
        panel->setUsage(usage.get());
        // The lambda reads the member when it is called, so a test can change the disk size after
        // the panel has been made.
        panel->setDiskSizeReader([this] { return diskSize; });
        QxIntroductRestart restart;
        restart.closeConnection = [this] { steps << "closeConnection"; };
        // This step also notes the language list stored at that moment, which shows whether the
        // choice was written before the restart began.
        restart.minApplicationWillTerminate = [this] {
            steps << "minApplicationWillTerminate " + defaults->stringArrayForKey(QxKey::AppleLanguages).join(',');
        };
        restart.terminateMonitor = [this] { steps << "terminateMonitor"; };
        restart.relaunchApplication = [this] { steps << "relaunch"; };
        restart.terminateApplication = [this] { steps << "terminate"; };
        panel->setRestart(restart);
        panel->view();
    }
    // An entry as the main window makes it from its page table.
    QxTrackItemRef entry(const char* key, const char* picture, const QString& title) {
        auto item = std::make_shared<QxTrackItem>();
        item->title = title;
        item->introductionKey = QString::fromLatin1(key);
        item->introductionPicture = QString::fromLatin1(picture);
        return item;
    }
    // Stored as seconds since the epoch with the milliseconds as the fraction, the form in which
    // the panel expects a scan time.
    void scannedAt(const char* key, const QDateTime& when) {
        defaults->setDouble(double(when.toMSecsSinceEpoch()) / 1000.0, key);
    }
    QString shown(const QxHeaderTextField* field) const { return field->attributedStringValue().string(); }
    // The colour of the first character of `digits` in the field.
    static QColor colourOf(const QxHeaderTextField* field, const QString& digits) {
        // The digits must occur in the text: indexOf gives -1 otherwise. A character without a
        // colour of its own yields an invalid QColor, which equals neither of the expected
        // colours.
        const vb::ui::AttributedString s = field->attributedStringValue();
        return s.attributesAt(int(s.string().indexOf(digits))).foregroundColor.value_or(QColor());
    }

    // Members are destroyed from the last to the first: the panel goes before the delegate,
    // centre, usage manager and store it was given, and the root with the preferences file goes
    // last.
    vb::test::FixtureRoot root;
    // Now: 2026-06-15 00:01 local time.
    std::shared_ptr<vb::ManualClock> clock =
        std::make_shared<vb::ManualClock>(QDateTime(QDate(2026, 6, 15), QTime(0, 1)));
    // Must follow the clock it installs. While it lives, vb::now() gives the manual time, so day
    // counts do not depend on when the test runs.
    vb::ScopedClock useClock{clock};
    std::unique_ptr<vb::UserDefaults> defaults;
    std::unique_ptr<QxUserActionManager> usage;
    vb::NotificationCenter center;
    RecordingDelegate delegate;
    // 500 GiB, so that 100 GiB cleaned makes a share of exactly 0.2.
    quint64 diskSize = quint64(500) << 30;
    QStringList steps;
    std::unique_ptr<QxIntroductViewController> panel;
};

TEST_F(IntroductPanelTest, EachEntryShowsItsExplanationAndPicture) {
    make();
    panel->reloadIntroductView(entry("Security-firewall-info", "security", "Firewall"), false);
    EXPECT_EQ(panel->selectTextField()->stringValue(), "Firewall");
    EXPECT_EQ(panel->explanation(), local("Security-firewall-info"));
    EXPECT_EQ(panel->selectImageName(), "security");
    EXPECT_FALSE(panel->selectImageView()->image().isNull());
    // An entry without them: the title changes, the picture goes, the
    // explanation stays.
    panel->reloadIntroductView(entry("", "", "Elsewhere"), false);
    EXPECT_EQ(panel->selectTextField()->stringValue(), "Elsewhere");
    EXPECT_TRUE(panel->selectImageView()->image().isNull());
    EXPECT_EQ(panel->explanation(), local("Security-firewall-info"));
}

TEST_F(IntroductPanelTest, LongerExplanationPushesTheInformationDown) {
    make();
    panel->reloadIntroductView(entry("Right-1-7", "hardware", "Hardware"), false);  // a short one
    const qreal shortInfoY = panel->infoView()->frame().y();
    panel->reloadIntroductView(entry("Right-1-8", "optimizer", "Optimizer"), false);  // a longer one
    // The panel's y grows upwards, so a smaller y means further down.
    EXPECT_LT(panel->infoView()->frame().y(), shortInfoY);
    // The upper edge of the information meets the lower edge of the explanation, with neither gap
    // nor overlap.
    EXPECT_DOUBLE_EQ(panel->infoView()->frame().top() + panel->infoView()->frame().height(),
                     panel->introductView()->frame().y());
    // The explanation's upper edge stays 30 below the panel's top, so extra text can only grow it
    // downwards.
    EXPECT_DOUBLE_EQ(panel->introductView()->frame().bottom(), panel->view()->bounds().height() - 30);
}

TEST_F(IntroductPanelTest, TotalCleanedBarHasAOnePercentMinimum) {
    make();
    EXPECT_EQ(panel->totalCleanText()->stringValue(), convertSizeByB(0));
    EXPECT_EQ(panel->progressBar()->percentage(), 0.0f);
    struct Row {
        quint64 cleaned;
        float share;
    };
    // One byte of 500 GiB is far below one percent and is lifted to 0.01; 100 GiB gives 0.2
    // unchanged. The zero comes last, after a filled bar, to show that the minimum does not apply
    // to it and that the bar goes back.
    for (const Row& row : std::vector<Row>{{1, 0.01f}, {quint64(100) << 30, 0.2f}, {0, 0.0f}}) {
        defaults->setObject(row.cleaned, QxKey::LastCleanerSize);
        center.postNotificationName("ReloadIntrodutNotify");
        EXPECT_EQ(panel->totalCleanText()->stringValue(), convertSizeByB(row.cleaned));
        EXPECT_FLOAT_EQ(panel->progressBar()->percentage(), row.share) << row.cleaned;
    }
    // A disk whose size cannot be read leaves the bar alone; the text still follows.
    diskSize = 0;
    // A fresh panel has a bar no earlier size has touched. With a readable disk, 1 GiB of 500
    // would have been lifted to 0.01, so a bar still at 0 shows that it was left alone.
    make();
    defaults->setObject(quint64(1) << 30, QxKey::LastCleanerSize);
    center.postNotificationName("ReloadIntrodutNotify");
    EXPECT_EQ(panel->totalCleanText()->stringValue(), convertSizeByB(quint64(1) << 30));
    EXPECT_EQ(panel->progressBar()->percentage(), 0.0f);
}

TEST_F(IntroductPanelTest, DaysCountCalendarDays) {
    const QDateTime now = vb::now();
    // Only two minutes apart, yet midnight lies between them, so it counts as one day; whole
    // 24-hour spans would give 0.
    EXPECT_EQ(QxIntroductViewController::daysBetweenDate(now.addSecs(-120), now), 1) << "23:59 to 00:01";
    EXPECT_EQ(QxIntroductViewController::daysBetweenDate(now.addSecs(-30), now), 0);
    // Six days and one minute back is 00:00 on 9 June. Midnight belongs to the day it opens, so
    // the count is 6 and not 7.
    EXPECT_EQ(QxIntroductViewController::daysBetweenDate(now.addDays(-6).addSecs(-60), now), 6);
}

TEST_F(IntroductPanelTest, ScanLinesTurnRedAndOfferTheirLinkAtTheirLimit) {
    const QDateTime now = vb::now();
    const QColor blue(85, 160, 200), red(181, 78, 78);
    struct Row {
        const char* key;
        QDateTime when;
        QString text;
        bool linkShown;
        QColor colour;
        // The full scan part's y, which drops from 15 to 0 while the quick scan link is shown; -1
        // leaves it unchecked.
        qreal fullScanY;
    };
    const QString never = local("Home-50-8");
    // The quick scan's limit is 7 days and the full scan's 30, each tried one day below and on the
    // limit. A time in the future gets the same text as a scan of today. One panel takes the rows
    // in order, so the one-day row after the seven-day row also shows that red and the link are
    // taken back.
    const std::vector<Row> rows = {
        {"LastQuickScanTime", now.addDays(-6), local("Right-1-11").replace("%ld", "6"), false, blue, 15},
        {"LastQuickScanTime", now.addDays(-7), local("Right-1-11").replace("%ld", "7"), true, red, 0},
        {"LastQuickScanTime", now.addSecs(-120), local("Right-1-11").replace("%ld", "1"), false, blue, 15},
        {"LastQuickScanTime", now.addDays(2), local("Home-50-10"), false, blue, 15},
        {"LastScanTroajnTime", now.addDays(-29), local("Right-1-12").replace("%ld", "29"), false, blue, -1},
        {"LastScanTroajnTime", now.addDays(-30), local("Right-1-12").replace("%ld", "30"), true, red, -1},
        {"LastScanTroajnTime", now.addSecs(-30), local("Home-50-9"), false, blue, -1},
    };
    make();
    // With no time stored the line says so in its own words, and the quick scan link is offered at
    // once.
    EXPECT_EQ(shown(panel->lastQuickScanDayText()), never);
    EXPECT_FALSE(panel->quickScanButton()->isHidden());
    EXPECT_EQ(shown(panel->lastScanDayText()), local("Home-50-7"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        scannedAt(row.key, row.when);
        center.postNotificationName("ReloadIntrodutNotify");
        const bool quick = QByteArray(row.key) == "LastQuickScanTime";
        const QxHeaderTextField* field = quick ? panel->lastQuickScanDayText() : panel->lastScanDayText();
        const vb::cells::Button* link = quick ? panel->quickScanButton() : panel->scanTrojanButton();
        EXPECT_EQ(shown(field), row.text);
        EXPECT_EQ(link->isHidden(), !row.linkShown);
        const QString digits = row.text.contains(QRegularExpression("\\d"))
                                   ? QRegularExpression("\\d+").match(row.text).captured()
                                   : QString();
        // A text for today may hold no number, and then there is no digit whose colour could be
        // checked.
        if (!digits.isEmpty()) {
            EXPECT_EQ(colourOf(field, digits), row.colour);
        }
        if (row.fullScanY >= 0) {
            EXPECT_EQ(panel->fullScanView()->frame().y(), row.fullScanY);
        }
    }
}

TEST_F(IntroductPanelTest, HourlyTimerRedrawsTheScanLines) {
    scannedAt("LastQuickScanTime", vb::now().addSecs(-30));
    make();
    EXPECT_EQ(shown(panel->lastQuickScanDayText()), local("Home-50-10"));
    // No notification is posted, so only the timer can have redrawn the line. The clock lands on
    // 00:01 of the next day, which makes the count 1.
    clock->advance(std::chrono::hours(24));
    EXPECT_EQ(shown(panel->lastQuickScanDayText()), local("Right-1-11").replace("%ld", "1"));
}

TEST_F(IntroductPanelTest, DetectedCountAndLinks) {
    make();
    EXPECT_EQ(panel->detectedCountText()->stringValue(), "");
    center.postNotificationName("ReloadIntrodutNotify", nullptr, {{"DetectedFileCount", 12u}});
    EXPECT_EQ(panel->detectedCountText()->stringValue(), "12");
    center.postNotificationName("ReloadIntrodutNotify");
    EXPECT_EQ(panel->detectedCountText()->stringValue(), "12") << "kept without a count";

    panel->showSecurityLogs(nullptr);
    panel->startScanTrojan(nullptr);
    panel->startQuickScan(nullptr);
    // The list holds these three and nothing else, so the notifications before them reached no
    // link.
    EXPECT_EQ(delegate.calls, (QStringList{"logs", "full", "quick"}));
}

TEST_F(IntroductPanelTest, LanguageSwitchStoresTheChoiceFirstAndRestarts) {
    defaults->setObject(QStringList{"fr", "en"}, QxKey::AppleLanguages);
    make();
    // The first entry of the stored list decides: "fr" has tag 2. The "en" behind it plays no
    // part.
    EXPECT_EQ(panel->lastLanguageTag(), 2);
    EXPECT_EQ(panel->languagePopUpButton()->currentIndex(), 2);
    EXPECT_EQ(panel->languageFlag(), "fr");

    // The language in use: nothing happens.
    panel->changeLanguageAction(2);
    EXPECT_FALSE(panel->isRelaunchSheetOpen());

    // Another one, then cancel: the previous flag and selection come back.
    panel->languagePopUpButton()->setCurrentIndex(5);
    panel->changeLanguageAction(5);
    EXPECT_TRUE(panel->isRelaunchSheetOpen());
    // The flag already follows the pick while the sheet is open, which is why cancelling has to
    // put it back.
    EXPECT_EQ(panel->languageFlag(), "ko");
    panel->cancelChangeLanguage(nullptr);
    EXPECT_FALSE(panel->isRelaunchSheetOpen());
    EXPECT_EQ(panel->languageFlag(), "fr");
    EXPECT_EQ(panel->languagePopUpButton()->currentIndex(), 2);
    EXPECT_TRUE(steps.isEmpty());

    // Confirmed: the list is stored before the restart's steps, in their order.
    panel->languagePopUpButton()->setCurrentIndex(5);
    panel->changeLanguageAction(5);
    panel->sureChangeLanguage(nullptr);
    // The chosen language moves to the front and the others keep their order. The earlier list of
    // two entries is replaced, not merged.
    EXPECT_EQ(defaults->stringArrayForKey(QxKey::AppleLanguages),
              (QStringList{"ko", "en", "ja", "fr", "es", "zh-Hans"}));
    EXPECT_EQ(steps, (QStringList{"closeConnection", "minApplicationWillTerminate ko,en,ja,fr,es,zh-Hans",
                                  "terminateMonitor", "relaunch", "terminate"}));
}

TEST_F(IntroductPanelTest, UnknownLanguageSelectsNothing) {
    defaults->setObject(QStringList{"de"}, QxKey::AppleLanguages);
    make();
    // "de" is not among the offered languages. The selection is then -1 and not the first entry,
    // and a cancel has to return to that same empty state.
    EXPECT_EQ(panel->languagePopUpButton()->currentIndex(), -1);
    EXPECT_EQ(panel->lastLanguageTag(), -1);
    panel->languagePopUpButton()->setCurrentIndex(0);
    panel->changeLanguageAction(0);
    panel->cancelChangeLanguage(nullptr);
    EXPECT_EQ(panel->languagePopUpButton()->currentIndex(), -1);
}

// A picture of the panel with summaries, compared with tests/references/introduct.
TEST_F(IntroductPanelTest, PictureMatchesItsReference) {
    // The look and the language are settled before make(), so the panel is built with them and the
    // picture does not vary with the machine's settings.
    vb::ui::look::install();
    defaults->setObject(QStringList{"en"}, QxKey::AppleLanguages);
    // 25 of 500 GiB fills the bar to 0.05. The quick scan at 3 days stays below its limit, the
    // full scan at 45 is past it, so one picture holds both kinds of line.
    defaults->setObject(quint64(25) << 30, QxKey::LastCleanerSize);
    scannedAt("LastQuickScanTime", vb::now().addDays(-3));
    scannedAt("LastScanTroajnTime", vb::now().addDays(-45));
    make();
    center.postNotificationName("ReloadIntrodutNotify", nullptr, {{"DetectedFileCount", 4u}});
    panel->reloadIntroductView(entry("Right-1-1", "home", "Home"), false);
    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    const QString file = dir + "/introduct-home.png";
    panel->view()->setBackgroundColor(QColor(218, 224, 231));
    ASSERT_TRUE(vb::ui::renderWidget(panel->view(), 1.0).save(file));
    EXPECT_TRUE(vb::test::matchReferences({file}, QStringLiteral("introduct")));
}

}  // namespace
