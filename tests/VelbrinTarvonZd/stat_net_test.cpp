// The network page with fixture readings: speed and byte texts, averages and
// peaks, the history filling the graph once, the zoom slider's pieces and
// their inverse, the address answers, the boot-time reset of the flow
// settings, the location line, and a picture (tests/references/stat/net-page).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <cstring>

#include "VelbrinTarvonZd/QxStat/QxNetMonitorController.h"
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

// Looks a key up in the application's own strings, so the check of the location line rests on keys
// and not on the wording behind them.
QString local(const char* key) {
    return vb::localString(QString::fromLatin1(key), QStringLiteral("com.velbrin.tarvon"));
}

// Packs one sample as the raw memory of a QxNetSpeedSample, in the machine's own layout. That
// takes a struct that can be copied with memcpy, and a new field in it would change both the
// length of the bytes and what the braces fill.
QByteArray sampleBytes(float down, float up) {
    QxNetSpeedSample s{down, up};
    QByteArray bytes(sizeof s, '\0');
    std::memcpy(bytes.data(), &s, sizeof s);
    return bytes;
}

// A reading has no "NetSpeedArray"; tests that need a history add it. The byte counts lie on the
// edges between units: 1024000 is still written in KB, 1024001 already in MB. They are stored as
// qulonglong because 3 << 40 does not fit in 32 bits.
QVariantMap reading(float down, float up) {
    return {{"DownSpeed", down},
            {"UpSpeed", up},
            {"interfaceType", "Ethernet"},
            {"bytesRecv", QVariant::fromValue<qulonglong>(1024000)},
            {"bytesSend", QVariant::fromValue<qulonglong>(1024001)},
            {"DownFlowKey", QVariant::fromValue<qulonglong>(1048576000)},
            {"UpFlowKey", QVariant::fromValue<qulonglong>(3ull << 40)},
            {"netLocation", "Wired connection 1"},
            {"ipAddr", "192.168.1.20"}};
}

// Members go in reverse order of declaration, so the notification centre and the defaults outlive
// the page that was handed their addresses. The root stands before the defaults, whose initializer
// asks vb::root for the preferences path.
class StatNetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    }
    void SetUp() override { vb::setClock(clock); }
    // The page goes first, while the manual clock is still installed; only then is the clock taken
    // back, so that it does not stay set for the next test.
    void TearDown() override {
        page.reset();
        vb::setClock(nullptr);
    }
    // The defaults are handed over before loadView, so they are in place when the view is built.
    // The page listens on this fixture's own centre, which keeps its readings apart from those of
    // other pages.
    std::unique_ptr<QxNetMonitorController> makePage() {
        auto made = std::make_unique<QxNetMonitorController>(nullptr, false, &center);
        made->setDefaults(&defaults);
        made->loadView();
        return made;
    }
    // The reading travels in the user info under "object", with no sender. The notification name
    // has to match the page's letter for letter, so keep its spelling. Tests look at the page
    // straight after this call, so the page must handle the reading within it.
    void post(const QVariantMap& r) {
        center.postNotificationName(QStringLiteral("kNetWorkInfoNotifiaction"), nullptr,
                                    {{QStringLiteral("object"), r}});
    }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::test::FixtureRoot root;
    vb::NotificationCenter center;
    vb::UserDefaults defaults{QStringLiteral("com.velbrin.tarvon"), vb::root::preferencesFile("com.velbrin.tarvon")};
    std::unique_ptr<QxNetMonitorController> page;
};

TEST(StatNetTextsTest, SpeedsBytesAndTheZoomSlider) {
    // Speeds come in KB/s and turn to MB/s by a factor of 1000, but only above 1000: 1000 keeps
    // its unit, 1500 becomes 1.5 MB/s. Small values keep one decimal and 150 has none.
    const struct {
        float speed;
        const char* text;
    } speeds[] = {{1500, "1.5 MB/s"}, {150, "150 KB/s"}, {1000, "1000 KB/s"}, {99.5f, "99.5 KB/s"}, {0, "0.0 KB/s"}};
    for (const auto& c : speeds) EXPECT_EQ(QxNetMonitorController::speedText(c.speed), c.text);
    // Units grow by 1024, yet the change comes above 1000 of a unit: 1024000 / 1024 = 1000.0 stays
    // in KB, and one byte more gives 1024001 / 1048576 = 0.98, shown as 1.0MB. 1048576064 is the
    // next single-precision number after 1048576000, so this edge can be told apart in float as
    // well as in double.
    const struct {
        quint64 bytes;
        const char* text;
    } sizes[] = {{1024000, "1000.0KB"},
                 {1024001, "1.0MB"},
                 {1048576000, "1000.0MB"},
                 {1048576064, "1.0GB"},
                 {(1ull << 40) + (1ull << 39), "1.5TB"},
                 {3ull << 50, "3.0PB"}};
    for (const auto& c : sizes) EXPECT_EQ(QxNetMonitorController::getBytesSizeText(c.bytes), c.text) << c.bytes;
    // For a largest scale of 60 the points fit straight pieces: slider / 10 up to 30, and 3 per
    // step from 45 on, so 50 gives 15 + 5 * 3 = 30. Each row is checked in both directions.
    const struct { float slider, scale; } zoom[] = {{10, 1}, {30, 3}, {45, 15}, {60, 60}, {20, 2}, {50, 30}};
    for (const auto& c : zoom) {
        EXPECT_FLOAT_EQ(QxNetMonitorController::scaleForSlider(c.slider, 60), c.scale) << c.slider;
        EXPECT_FLOAT_EQ(QxNetMonitorController::sliderForScale(c.scale, 60), c.slider) << c.scale;
    }
}

TEST(StatNetAddressTest, AnswersOfTheAddressService) {
    // An empty optional means the address is left as it is, an empty string that it is cleared. In
    // the second row the status follows the address, so the answer has to be read to its end
    // before the address counts. The last row holds a plain address and still gives none, because
    // of its DOCTYPE.
    const struct {
        const char* xml;
        std::optional<QString> address;
    } cases[] = {
        {"<r><status>0</status><ip>203.0.113.7</ip></r>", QString("203.0.113.7")},
        {"<r><ip>203.0.113.7</ip><status>1</status></r>", std::nullopt},  // leaves everything
        {"<r><status>0</status></r>", QString()},                         // no "ip": removed
        {"not xml at all <", QString()},
        {"<!DOCTYPE r [<!ENTITY x \"203.0.113.9\">]><r><ip>&x;</ip></r>", QString()},
        {"<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r><ip>1.2.3.4</ip></r>", QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(QxNetMonitorController::addressFromAnswer(c.xml), c.address) << c.xml;
    // The padding alone is as long as the limit, so the tags push the answer over it. The XML is
    // otherwise well formed and has an address, which leaves the length as the reason for the
    // empty result.
    EXPECT_EQ(QxNetMonitorController::addressFromAnswer(
                  "<r><ip>1.2.3.4</ip>" + QByteArray(QxNetMonitorController::kAddressAnswerLimit, ' ') + "</r>"),
              QString())
        << "an answer above 64 KiB";
}

TEST(StatNetFlowTest, ARestartZeroesTheFlowSettings) {
    vb::test::FixtureRoot root;
    vb::UserDefaults defaults{QStringLiteral("com.velbrin.tarvon"), vb::root::preferencesFile("com.velbrin.tarvon")};
    defaults.setObject(QVariant::fromValue<qulonglong>(5000), QxKey::OldRecivedFlow);
    defaults.setObject(QVariant::fromValue<qulonglong>(6000), QxKey::OldSendedFlow);
    defaults.setDouble(1000, QxKey::LastFlowDate);
    // The second argument is the boot time. A boot at 900 lies before the stored date of 1000 and
    // keeps the counters; one at 1001 lies after it and sets both to zero.
    QxNetMonitorController::resetFlowAfterRestart(defaults, 900);
    EXPECT_EQ(defaults.objectForKey(QxKey::OldRecivedFlow).toULongLong(), 5000u) << "booted before";
    QxNetMonitorController::resetFlowAfterRestart(defaults, 1001);
    EXPECT_EQ(defaults.objectForKey(QxKey::OldRecivedFlow).toULongLong(), 0u);
    EXPECT_EQ(defaults.objectForKey(QxKey::OldSendedFlow).toULongLong(), 0u);
}

TEST_F(StatNetTest, ReadingsShowSpeedsAveragesPeaksBytesAndTheLocationLine) {
    page = makePage();
    post(reading(1500, 150));
    post(reading(500, 50));
    // The current speed is that of the last reading, the peak that of the first. The averages take
    // both: (1500 + 500) / 2 = 1000 and (150 + 50) / 2 = 100, which still shows its decimal.
    EXPECT_EQ(page->downSpeedText()->text(), "500 KB/s");
    EXPECT_EQ(page->peakDownSpeedText()->text(), "1.5 MB/s");
    EXPECT_EQ(page->avgDownSpeedText()->text(), "1000 KB/s");
    EXPECT_EQ(page->avgUpSpeedText()->text(), "100.0 KB/s");
    EXPECT_EQ(page->peakUpSpeedText()->text(), "150 KB/s");
    EXPECT_EQ(page->downTotalText()->text(), "1000.0KB");
    EXPECT_EQ(page->upTotalText()->text(), "1.0MB");
    EXPECT_EQ(page->downFlowText()->text(), "1000.0MB");
    EXPECT_EQ(page->upFlowText()->text(), "3.0TB");
    EXPECT_EQ(page->netWorkInfoText()->text(),
              local("Stats-4-3-1") + ":Wired connection 1 " + local("Stats-4-3-2") + ":192.168.1.20");
    EXPECT_EQ(page->currentImageName(), "ethernetIcon");
    QVariantMap modem = reading(1, 1);
    modem["interfaceType"] = "Modem";
    post(modem);
    EXPECT_EQ(page->currentImageName(), "3GIcon");
    // A type other than the two before it gets the general icon, and the modem's does not stay
    // behind.
    modem["interfaceType"] = "PPP";
    post(modem);
    EXPECT_EQ(page->currentImageName(), "statNet");
}

TEST_F(StatNetTest, TheHistoryFillsTheGraphOnceWithoutTheReadingsOwnSpeeds) {
    page = makePage();
    QVariantMap first = reading(77, 7);
    QVariantList history;
    // Each sample's down speed is its own index, so a shift by even one place would show in the
    // checks below.
    for (int i = 0; i < 3600; ++i) history << sampleBytes(float(i), 1);
    history << QByteArray("short");  // not a sample: skipped
    first["NetSpeedArray"] = history;
    post(first);
    QxNetDataView* graph = page->netDataView();
    EXPECT_EQ(graph->netDataCount(), 3600);
    // The last place holds the end of the history and not the 77 and 7 that came in the same
    // reading.
    EXPECT_EQ(graph->sampleAt(3599), (QxNetSpeedSample{3599, 1}));
    post(reading(42, 4));
    // A reading without a history adds its own speeds at the end and moves the older samples down
    // one place.
    EXPECT_EQ(graph->sampleAt(3599), (QxNetSpeedSample{42, 4}));
    EXPECT_EQ(graph->sampleAt(3598), (QxNetSpeedSample{3599, 1}));
}

TEST_F(StatNetTest, AHistoryThatComesBeforeTheViewFillsTheGraphWhenItLoads) {
    // The monitor sends its history once, with the first reading after the
    // client registers, which happens before the page's view is loaded.
    page = std::make_unique<QxNetMonitorController>(nullptr, false, &center);
    // makePage is not used here because it would load the view at once.
    page->setDefaults(&defaults);
    QVariantMap first = reading(77, 7);
    first["NetSpeedArray"] = QVariantList{sampleBytes(5, 1), sampleBytes(6, 2)};
    post(first);
    post(reading(8, 3));  // no history: nothing to keep before the view
    page->loadView();
    QxNetDataView* graph = page->netDataView();
    // The count is one more than the two history samples, and the last place belongs to the newer
    // of them, not to the 8 and 3 of the later reading.
    EXPECT_EQ(graph->netDataCount(), 3);
    EXPECT_EQ(graph->sampleAt(2), (QxNetSpeedSample{6, 2}));
    EXPECT_EQ(page->loopCount(), 1u);
}

TEST_F(StatNetTest, TheSliderAndTheGraphsOwnZoomFollowEachOther) {
    page = makePage();
    page->scaleSlider()->setValue(45);
    EXPECT_FLOAT_EQ(page->netDataView()->scaleSize(), 15);
    // Stands in for the graph reporting its own zoom. The slider follows, but its move must not be
    // sent back to the graph, or the two would keep setting each other.
    page->scaleValueChange(1.0f);
    EXPECT_EQ(page->scaleSlider()->value(), 10) << "the inverse of the page's mapping";
    EXPECT_FLOAT_EQ(page->netDataView()->scaleSize(), 15) << "moving the slider back does not zoom again";
    page->scaleValueChange(60.0f);
    EXPECT_EQ(page->scaleSlider()->value(), 60);
}

TEST_F(StatNetTest, PicturesOfThePageMatchTheirReferences) {
    vb::ui::look::install();
    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    page = makePage();
    QVariantMap first = reading(320, 45);
    QVariantList history;
    // Smooth waves from fixed formulas, the same on every run: down stays between 10 and 110, up
    // between 2 and 18. The reading posted afterwards is far higher, so the picture also has a
    // peak.
    for (int i = 0; i < 1800; ++i)
        history << sampleBytes(float(60 + 50 * std::sin(i / 30.0)), float(10 + 8 * std::cos(i / 20.0)));
    first["NetSpeedArray"] = history;
    post(first);
    post(reading(1500, 150));
    clock->advanceSeconds(1);
    const QString file = dir + QStringLiteral("/net-page-reading.png");
    // Drawn at a scale of 1.0, so the size of the picture does not follow the screen's pixel
    // ratio.
    ASSERT_TRUE(vb::ui::renderWidget(page->view(), 1.0).save(file));
    EXPECT_TRUE(vb::test::matchReferences({file}, QStringLiteral("stat/net-page")));
}

}  // namespace
