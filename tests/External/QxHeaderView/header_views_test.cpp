// The header views: the weather texts and pictures, the unit pair, the dialog
// and its button, the progress view and the location question's tip.
#include "External/QxHeaderView/QxDialogHeaderView.h"
#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxLocatedConfirmHeaderView.h"
#include "External/QxHeaderView/QxProgressHeaderView.h"
#include "External/QxHeaderView/QxTemperatureUnitHeaderView.h"
#include "External/QxHeaderView/QxWeatherHeaderView.h"

#include "QxController/QxScoreView.h"
#include "platform/dispatch/clock.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/window.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

namespace {

// Builds the header views directly, feeds them through setters or simulated clicks, and reads the
// outcome back from their child fields, buttons and images. The fixture makes sure a GUI
// application exists and puts a manual clock in place, so spinners, fades and timers are stepped
// by hand instead of waited for. The tip tests extend that fixture with a host window, because the
// tip is a window of its own that gets attached to the one holding the question. Frames are
// compared as exact values, so a layout change in a view has to be repeated here.
const QString kC = QStringLiteral("\u00B0C");

// GoogleTest builds a new object of this class for each test, so clock time does not carry over
// from one test to the next.
class HeaderViewsTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureGuiApp(); }
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    // Has to stay below clock: members are built in the order they are declared, and this one is
    // initialised from it.
    vb::ScopedClock useClock{clock};
};

// --- weather --------------------------------------------------------------------------------------

TEST_F(HeaderViewsTest, NewWeatherViewIsEmptyAndAlreadyInCelsius) {
    QxWeatherHeaderView weather;
    EXPECT_EQ(weather.temperatureUnit(), 1);
    EXPECT_EQ(weather.unitName(), kC);
    // Sets the unit the view already has while it holds no values. That must not write a bare unit
    // sign or dashes into the fields, which the loop below checks.
    weather.setTemperatureUnit(1);
    for (QxHeaderTextField* f : {weather.cityField(), weather.temperatureField(), weather.temperatureRangeField()})
        EXPECT_TRUE(f->stringValue().isEmpty());
    EXPECT_TRUE(weather.bgView()->image().isNull()) << "no picture until a weather code comes";
    EXPECT_FALSE(weather.button()->isHidden()) << "the weather's info button always shows";

    weather.setCity(QStringLiteral("Lyon"));
    // The current temperature keeps its decimal, while the sides of the range are rounded to whole
    // degrees.
    weather.setTemperature(23.5);
    EXPECT_EQ(weather.cityField()->stringValue(), QStringLiteral("Lyon"));
    EXPECT_EQ(weather.temperatureField()->stringValue(), QStringLiteral("23.5") + kC);
}

TEST_F(HeaderViewsTest, RangeIsWrittenFromBothSidesWithDashesForASideWithoutValue) {
    // The sides are strings, and both "--" and "" count as no value. Numbers are rounded, not cut:
    // -3.6 gives -4 and 4.4 gives 4.
    const struct {
        QString min, max, range;
    } cases[] = {
        {"18", "25", "18\u00B0C~25\u00B0C"},   {"--", "25", "--~25\u00B0C"},  // never 0 for the missing side
        {"18", "--", "18\u00B0C~--"},          {"--", "--", "--~--"},
        {"-3.6", "4.4", "-4\u00B0C~4\u00B0C"}, {"18", "", "18\u00B0C~--"},
    };
    for (const auto& c : cases) {
        // Both orders are tried because the first setter writes the range while the other side is
        // still unset, and the second must then complete it to the same text.
        for (bool minFirst : {true, false}) {
            // A new view for each round, so that no side is left over from the round before.
            QxWeatherHeaderView weather;
            if (minFirst) {
                weather.setTemperatureMin(c.min);
                weather.setTemperatureMax(c.max);
            } else {
                weather.setTemperatureMax(c.max);
                weather.setTemperatureMin(c.min);
            }
            EXPECT_EQ(weather.temperatureRangeField()->stringValue(), c.range)
                << c.min.toStdString() << " / " << c.max.toStdString() << (minFirst ? " min first" : " max first");
            // The getters return the strings as they were given, such as "-3.6" or "", and not the
            // rounded or dashed text of the field.
            EXPECT_EQ(weather.temperatureMin(), c.min);
            EXPECT_EQ(weather.temperatureMax(), c.max);
        }
    }
}

TEST_F(HeaderViewsTest, SwitchingTheUnitRewritesOnlyTheUnitTexts) {
    QxWeatherHeaderView weather;
    weather.setTemperature(74.3);
    weather.setTemperatureMin(QStringLiteral("--"));
    weather.setTemperatureMax(QStringLiteral("80"));
    // A switch changes the sign and not the number: 74.3 stays 74.3 and is not converted. A value
    // must therefore be given in the unit it is to be shown in. The missing minimum stays "--"
    // without any unit.
    weather.setTemperatureUnit(2);
    EXPECT_EQ(weather.unitName(), QStringLiteral("\u00B0F"));
    EXPECT_EQ(weather.temperatureField()->stringValue(), QStringLiteral("74.3\u00B0F"));
    EXPECT_EQ(weather.temperatureRangeField()->stringValue(), QStringLiteral("--~80\u00B0F"));
    weather.setTemperatureUnit(7);  // any unit but 1 is Fahrenheit
    EXPECT_EQ(weather.temperatureField()->stringValue(), QStringLiteral("74.3\u00B0F"));
    weather.setTemperatureUnit(1);
    EXPECT_EQ(weather.temperatureRangeField()->stringValue(), QStringLiteral("--~80\u00B0C"));
}

TEST_F(HeaderViewsTest, LoadingSwapsTheTextsForTheSpinner) {
    QxWeatherHeaderView weather;
    // isHidden() is asked because the view is never put on screen here. It tells whether a field
    // itself was hidden, which a visibility check could not.
    EXPECT_TRUE(weather.loadingField()->isHidden());
    EXPECT_FALSE(weather.loadingView()->isAnimating());
    weather.startAnimation();
    EXPECT_TRUE(weather.cityField()->isHidden());
    EXPECT_TRUE(weather.temperatureField()->isHidden());
    EXPECT_TRUE(weather.temperatureRangeField()->isHidden());
    EXPECT_FALSE(weather.loadingField()->isHidden());
    EXPECT_TRUE(weather.loadingView()->isAnimating());
    // The phase is only checked for a change, so the spinner's speed is left open. A whole number
    // of turns in 0.25 seconds would fail, though, as both readings would then be equal.
    const double before = weather.loadingView()->phase();
    clock->advanceSeconds(0.25);
    EXPECT_NE(weather.loadingView()->phase(), before) << "the spinner turns on the animation clock";
    weather.stopAnimation();
    EXPECT_FALSE(weather.cityField()->isHidden());
    EXPECT_TRUE(weather.loadingField()->isHidden());
    EXPECT_FALSE(weather.loadingView()->isAnimating());
}

TEST_F(HeaderViewsTest, WeatherCodesMapToPictures) {
    // Several codes share a picture named after one of them: 15 uses 3, the codes 5, 6, 7 and 9
    // use 4, and 12 to 14 use 8. An empty name means there is no picture for that code.
    const struct {
        qint64 code;
        const char* name;
    } table[] = {{1, "1"},   {2, "2"},   {3, "3"},   {15, "3"}, {4, "4"},  {5, "4"},   {6, "4"},   {7, "4"},
                 {9, "4"},   {8, "8"},   {12, "8"},  {13, "8"}, {14, "8"}, {10, "10"}, {11, "11"}, {16, "16"},
                 {17, "17"}, {18, "18"}, {19, "19"}, {0, ""},   {20, ""},  {25, ""},   {-1, ""}};
    for (const auto& row : table)
        EXPECT_EQ(QxWeatherHeaderView::weatherPictureName(row.code), QString::fromLatin1(row.name)) << row.code;
}

TEST_F(HeaderViewsTest, CodesWithoutAPictureLeaveThePictureAsItWas) {
    QxWeatherHeaderView weather;
    weather.setWeatherType(3);
    // QImage compares by content, so the checks below ask for equal pixels and not for the same
    // object.
    const QImage three = weather.bgView()->image();
    ASSERT_FALSE(three.isNull());
    EXPECT_EQ(vb::ui::imagePointSize(three), QSizeF(381, 45)) << "resized to the view";

    // The code arrives as a QVariant and may be a number or text. QVariant converts "abc" to the
    // integer 0, which has no picture either.
    for (const QVariant& code : {QVariant(0), QVariant(20), QVariant(25), QVariant(QStringLiteral("abc"))}) {
        weather.setWeatherType(code);
        EXPECT_EQ(weather.bgView()->image(), three) << code.toString().toStdString();
    }
    // Moves away from picture 3 first. Otherwise the view would still show it, and the check on
    // "15" would pass even if that code were ignored.
    weather.setWeatherType(1);
    EXPECT_NE(weather.bgView()->image(), three);
    weather.setWeatherType(QStringLiteral("15"));
    EXPECT_EQ(weather.bgView()->image(), three) << "15 shows the picture of 3";
}

// --- the unit pair --------------------------------------------------------------------------------

TEST_F(HeaderViewsTest, UnitPairActsAsAChoiceOfOne) {
    // c and f are the expected states of the first and second button. Any index other than 0 is
    // stored as 1, so 5 reads back as 1.
    const struct {
        quint64 set, idx;
        int c, f;
    } cases[] = {{1, 1, 0, 1}, {0, 0, 1, 0}, {5, 1, 0, 1}};
    QxTemperatureUnitHeaderView question;
    EXPECT_EQ(question.unitIdx(), 0u);
    EXPECT_EQ(question.unitButton1()->state(), 1);
    EXPECT_EQ(question.unitButton2()->state(), 0);
    for (const auto& c : cases) {
        question.setUnitIdx(c.set);
        EXPECT_EQ(question.unitIdx(), c.idx) << c.set;
        EXPECT_EQ(question.unitButton1()->state(), c.c) << c.set;
        EXPECT_EQ(question.unitButton2()->state(), c.f) << c.set;
    }
    // Clicking the button that is already on keeps it on.
    question.unitButton2()->performAction();
    // The loop ended on index 1, so this click hit a button that was already on. A plain toggle
    // would have left both off.
    EXPECT_EQ(question.unitIdx(), 1u);
    question.unitButton1()->performAction();
    EXPECT_EQ(question.unitIdx(), 0u);
    EXPECT_EQ(question.unitButton1()->state(), 1);
    EXPECT_EQ(question.unitButton2()->state(), 0);
    EXPECT_EQ(question.dialogField()->frame(), QRectF(75, 10, 180, 20));
    // No target was added to this view, so its button stays hidden.
    EXPECT_TRUE(question.button()->isHidden());
}

// --- dialog and progress ----------------------------------------------------------------------------

TEST_F(HeaderViewsTest, DialogShowsItsTextAndItsButtonOnlyWithATarget) {
    QxDialogHeaderView plain(QStringLiteral("Cleaning finished"));
    EXPECT_EQ(plain.frame(), QRectF(0, 0, 381, 45));
    EXPECT_EQ(plain.dialogLogoView()->frame(), QRectF(22, 0, 45, 45));
    EXPECT_EQ(plain.dialogField()->stringValue(), QStringLiteral("Cleaning finished"));
    EXPECT_FALSE(plain.dialogField()->isAttributed());
    EXPECT_TRUE(plain.button()->isHidden());

    vb::ui::TextAttributes red;
    red.foregroundColor = Qt::red;
    // Attributed text has its own constructor. Its attributes must reach the field and not be
    // flattened to a plain string.
    QxDialogHeaderView styled(vb::ui::AttributedString(QStringLiteral("3 threats"), red));
    EXPECT_TRUE(styled.dialogField()->isAttributed());
    EXPECT_EQ(styled.dialogField()->attributedStringValue().attributesAt(0).foregroundColor, QColor(Qt::red));

    int clicks = 0;
    // Adding a target is what reveals the button. The handler runs inside performAction(), so the
    // count can be checked right after it.
    plain.addTarget(&plain, [&clicks](QObject*) { ++clicks; });
    EXPECT_FALSE(plain.button()->isHidden());
    plain.button()->performAction();
    EXPECT_EQ(clicks, 1);

    // A long text ends in an ellipsis inside its field.
    QxDialogHeaderView longer(QString(200, QLatin1Char('x')));
    // displayedString() is the text as drawn, cut to the width of the field. It stays under 200
    // characters even with the ellipsis counted.
    EXPECT_TRUE(longer.dialogField()->displayedString().endsWith(QStringLiteral("\u2026")));
    EXPECT_LT(longer.dialogField()->displayedString().size(), 200);
}

TEST_F(HeaderViewsTest, ProgressPassesItsValueToTheBar) {
    QxProgressHeaderView progress;
    EXPECT_EQ(progress.dialogField()->frame(), QRectF(0, 22, 381, 20));
    EXPECT_EQ(progress.progressView()->frame(), QRectF(10, 10, 361, 10));
    EXPECT_FALSE(progress.progressView()->bgImg().isNull());
    progress.setProgress(0.4);
    // Read from the header and from the bar, so that the header cannot merely remember a value it
    // never passed on.
    EXPECT_DOUBLE_EQ(progress.progress(), 0.4);
    EXPECT_DOUBLE_EQ(progress.progressView()->progress(), 0.4);
    progress.setTitle(QStringLiteral("Scanning caches"));
    EXPECT_EQ(progress.dialogField()->stringValue(), QStringLiteral("Scanning caches"));

    // Equal cache keys mean that both images share the same data, so a second view that loaded its
    // own equal copy would fail here.
    QxProgressHeaderView other;
    EXPECT_EQ(other.progressView()->bgImg().cacheKey(), progress.progressView()->bgImg().cacheKey())
        << "the bar's images are shared";
}

// --- the location question's tip --------------------------------------------------------------------

class LocatedTipTest : public HeaderViewsTest {
protected:
    void SetUp() override {
        HeaderViewsTest::SetUp();  // the application object comes before any widget
        // The origin is away from zero, so a mix-up of window and screen coordinates shows in the
        // tip's frame.
        host = std::make_unique<vb::ui::Window>(QRectF(200, 300, 500, 200));
        question = new QxLocatedConfirmHeaderView(QStringLiteral("Lyon"));
        host->contentView()->addSubview(question);
        question->setFrameOrigin(QPointF(50, 100));
        host->orderFront();
    }
    // Calls the handler directly instead of moving a pointer. The point (60, 110) lies inside the
    // bar, whose corner is at (50, 100) in the window.
    void hover() { question->mouseEntered(vb::ui::Event(vb::ui::MouseEntered, host.get(), QPointF(60, 110))); }
    vb::ui::Window* tip() { return question->tipsWindow(); }

    std::unique_ptr<vb::ui::Window> host;
    QxLocatedConfirmHeaderView* question = nullptr;  // the window's
};

TEST_F(LocatedTipTest, HoverShowsTheTipUnderTheBarForThreeSecondsThenFadesIt) {
    EXPECT_EQ(question->dialogField()->stringValue(), QStringLiteral("Is Lyon your location?"));
    hover();
    ASSERT_TRUE(tip()->isVisible());
    EXPECT_EQ(tip()->parentWindow(), host.get());
    const QRectF w = host->frame();
    // The tip is 371 wide and starts 5 in, which centres it on a bar of 381. The y axis points up,
    // so subracting the tip's height of 20 puts its top edge on the bar's bottom edge.
    EXPECT_EQ(tip()->frame(), QRectF(w.x() + 50 + 5, w.y() + 100 - 20, 371, 20)) << "centred under the bar";
    EXPECT_DOUBLE_EQ(tip()->alphaValue(), 0.0);
    clock->advanceSeconds(1.25);
    EXPECT_DOUBLE_EQ(tip()->alphaValue(), 1.0);

    // The time still counts from the first hover: 1.25 + 1.75 = 3 seconds. Had this hover
    // restarted it, the fade would begin only at 4.25 and the next check would fail.
    hover();  // a visible tip is left alone
    clock->advanceSeconds(1.75);
    // The fade state is static, so it belongs to the class and not to one question.
    EXPECT_TRUE(QxLocatedConfirmHeaderView::isTipFadingOut());
    clock->advanceSeconds(1.25);
    EXPECT_FALSE(tip()->isVisible());
    EXPECT_EQ(tip()->parentWindow(), nullptr);
    EXPECT_FALSE(QxLocatedConfirmHeaderView::isTipFadingOut());
}

TEST_F(LocatedTipTest, SheetsKeepTheTipAway) {
    vb::ui::Window sheet(QRectF(0, 0, 200, 80), vb::ui::BorderlessWindowMask);
    host->beginSheet(&sheet);
    hover();
    EXPECT_FALSE(tip()->isVisible()) << "no tip while a sheet is open";
    host->endSheet(&sheet);

    hover();
    ASSERT_TRUE(tip()->isVisible());
    vb::ui::Window other(QRectF(0, 0, 300, 200));
    vb::ui::Window otherSheet(QRectF(0, 0, 100, 50), vb::ui::BorderlessWindowMask);
    other.orderFront();
    other.beginSheet(&otherSheet);  // on any window
    // The clock has not moved since the sheet opened, so the tip goes at once and without a fade.
    EXPECT_FALSE(tip()->isVisible());
    EXPECT_EQ(tip()->parentWindow(), nullptr);
    other.endSheet(&otherSheet);
    clock->advanceSeconds(5);  // the pending timer finds nothing to fade
    EXPECT_FALSE(QxLocatedConfirmHeaderView::isTipFadingOut());
}

TEST_F(LocatedTipTest, SettingPostsItsNotice) {
    int posted = 0;
    // Only notices with a null object are counted, so one that named the view as its sender would
    // leave the count at 0.
    auto token = vb::NotificationCenter::defaultCenter().observe(
        QString::fromLatin1(kLocatedConfirmSettingNotification), nullptr,
        [&posted](const vb::Notification& n) { posted += n.object == nullptr; });
    question->settingButton()->performAction();
    EXPECT_EQ(posted, 1);
}

}  // namespace
