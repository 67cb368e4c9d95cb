// The header bar: the queue by level, which view comes next (timer walk and
// dismissal), views that leave once replaced, the pause while a sheet is open,
// the two one-time questions and the weather view. Time runs on a ManualClock.
#include "External/QxHeaderView/QxDialogHeaderView.h"
#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxHeaderViewController.h"
#include "External/QxHeaderView/QxImageHeaderView.h"
#include "External/QxHeaderView/QxLocatedConfirmHeaderView.h"
#include "External/QxHeaderView/QxProgressHeaderView.h"
#include "External/QxHeaderView/QxTemperatureUnitHeaderView.h"
#include "External/QxHeaderView/QxWeatherHeaderView.h"

#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/timer.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/window.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include "platform/defaults/keys.h"

namespace {

const QString kDomain = QStringLiteral("com.velbrin.test.headerbar");
const QString kUnitShowed = QxKey::QxTemperatureUnitHeaderViewShowed;
const QString kLocatedShowed = QxKey::QxLocatedConfirmHeaderViewShowed;
// Holds a bool in which true means Celsius. An absent key reads as false, so it counts as
// Fahrenheit.
const QString kCelsius = QxKey::tempSelectedType;

class HeaderBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        // Must come before a test creates a bar, because the bar reads its one-time flags from the
        // standard defaults while it is being constructed.
        vb::UserDefaults::setStandardDomain(kDomain);
    }
    void TearDown() override { vb::UserDefaults::setStandardDomain({}); }

    vb::UserDefaults& defaults() { return vb::UserDefaults::standard(); }
    // A bar whose unit question was answered long ago: only the logo shows.
    std::unique_ptr<QxHeaderViewController> quietBar() {
        // The flag has to be stored before the controller is made: the constructor already loads
        // the view and decides there whether to queue the unit question.
        defaults().setBool(true, kUnitShowed);
        return std::make_unique<QxHeaderViewController>();
    }
    // Makes a plain view for the queue. `level` is the sort key, lowest first; `repeat` 0 keeps
    // the view in the rotation, while 1 drops it once replaced; `duration` is in seconds. The
    // tests hand the raw pointer to a bar and do not delete it themselves.
    static QxHeaderView* view(qint64 level, qint64 repeat, double duration) {
        auto* v = new QxHeaderView();
        v->setLevel(level);
        v->setRepeat(repeat);
        v->setDuration(duration);
        return v;
    }
    static QList<qint64> levels(const QxHeaderViewController& bar) {
        QList<qint64> out;
        for (QxHeaderView* v : bar.viewArray()) out.append(v->level());
        return out;
    }
    // Long enough for a slide to finish; at 0.25 s one is still under way. The half second also
    // counts towards the duration of the view that is sliding in, so later advances in a test must
    // allow for it.
    void slideDone() { clock->advanceSeconds(0.5); }
    // Lets the bar delete the views that left it.
    static void drain() { QCoreApplication::processEvents(); }

    vb::test::FixtureRoot root;
    // Declared before `useClock`, which is built from it. Members are destroyed in reverse order,
    // so the scoped clock goes first and this pointer outlives it.
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};
};

TEST_F(HeaderBarTest, QueueStaysSortedByLevelAndQuietAddsLeaveTheDisplayAlone) {
    auto bar = quietBar();
    QxImageHeaderView* logo = bar->logoHeader();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(bar->currentHeaderView(), logo);
    EXPECT_EQ(logo->superview(), bar->view()) << "the first view is put in place without a slide";
    EXPECT_EQ(logo->frame(), QRectF(0, 0, 381, 45));

    // The levels arrive out of order on purpose, so the sorted result cannot come from simple
    // appending. Passing false queues a view without displaying it.
    for (qint64 level : {2, 0, 3, 1, -1}) bar->addHeaderView(view(level, 0, 5), false);
    // Six entries for five adds: the second 3 is the logo, which has level 3 and therefore sorts
    // behind the lower levels used in these tests.
    EXPECT_EQ(levels(*bar), (QList<qint64>{-1, 0, 1, 2, 3, 3}));
    EXPECT_EQ(bar->currentHeaderView(), logo);
    EXPECT_EQ(bar->showAnimation(), nullptr);
}

// The order is a (1), b (2), logo (3), and the logo is on display first. One full round takes 5 +
// 2 + 3 = 10 seconds. The quiet adds do not restart the logo's 5 seconds, and each later duration
// runs from the moment its view is chosen, slide included.
TEST_F(HeaderBarTest, TimerWalksTheQueueInOrderAndWraps) {
    auto bar = quietBar();
    QxHeaderView* logo = bar->logoHeader();
    QxHeaderView* a = view(1, 0, 2);
    QxHeaderView* b = view(2, 0, 3);
    bar->addHeaderView(a, false);
    bar->addHeaderView(b, false);

    clock->advanceSeconds(4.9);
    EXPECT_EQ(bar->currentHeaderView(), logo) << "the logo keeps its 5 seconds";
    clock->advanceSeconds(0.1);
    EXPECT_EQ(bar->currentHeaderView(), a) << "after the last queued view the walk starts again at the first";
    clock->advanceSeconds(2);
    EXPECT_EQ(bar->currentHeaderView(), b);
    clock->advanceSeconds(3);
    EXPECT_EQ(bar->currentHeaderView(), logo);
    EXPECT_EQ(bar->viewArray().size(), 3) << "views of repeat 0 stay in the rotation";
}

TEST_F(HeaderBarTest, ANewViewSlidesDownOverTheOldOneWhichLeavesBelow) {
    auto bar = quietBar();
    QxHeaderView* logo = bar->logoHeader();
    QxHeaderView* a = view(1, 0, 5);
    // True displays the view at once instead of leaving it to the timer.
    bar->addHeaderView(a, true);
    ASSERT_NE(bar->showAnimation(), nullptr);
    // The y axis points up: with a strip 45 high, y = 45 lies just above it, and the outgoing view
    // leaves through negative y.
    EXPECT_EQ(a->frame(), QRectF(0, 45, 381, 45)) << "the slide starts just above the strip";

    clock->advanceSeconds(0.25);
    // Halfway through, just the bounds are checked, so the test does not depend on the curve the
    // slide follows.
    EXPECT_GT(a->frame().y(), 0);
    EXPECT_LT(a->frame().y(), 45);
    EXPECT_LT(logo->frame().y(), 0);
    slideDone();
    EXPECT_EQ(a->frame(), QRectF(0, 0, 381, 45));
    EXPECT_EQ(logo->superview(), nullptr);
    EXPECT_EQ(bar->currentHeaderView(), a);

    // A slide cut short by the next one ends where it was going.
    QxHeaderView* b = view(0, 0, 5);
    bar->replaceView(logo);
    clock->advanceSeconds(0.1);
    // Starting this slide 0.1 s into the previous one forces that one to its end state first: `a`
    // is detached and the logo sits at y = 0 before `b` begins to cover it. `b` was never queued;
    // replaceView displays it all the same.
    bar->replaceView(b);
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(logo->frame(), QRectF(0, 0, 381, 45));
    slideDone();
    EXPECT_EQ(logo->superview(), nullptr);
    EXPECT_EQ(b->frame(), QRectF(0, 0, 381, 45));
}

TEST_F(HeaderBarTest, DismissalFallsBackToTheFirstQueuedViewNotTheNext) {
    auto bar = quietBar();
    QxHeaderView* first = view(1, 0, 5);
    QxHeaderView* second = view(2, 0, 5);
    QxHeaderView* third = view(2, 0, 5);
    bar->addHeaderView(first, false);
    bar->addHeaderView(second, false);
    bar->addHeaderView(third, false);
    bar->replaceView(second);
    slideDone();

    // The queue is first (1), second and third (both 2), logo (3). The timer would go on to a view
    // behind `second`; a dismissal returns to the head of the queue, which is `first`.
    second->dismiss();
    EXPECT_EQ(bar->currentHeaderView(), first);
    EXPECT_FALSE(bar->viewArray().contains(second));

    // Removing without "immediately", or removing a view that is not queued,
    // leaves the display as it is.
    bar->removeHeaderView(first, false);
    EXPECT_EQ(bar->currentHeaderView(), first);
    // `second` already left the queue when it was dismissed, so this covers the removal of an
    // unqueued view even with "immediately" set.
    bar->removeHeaderView(second, true);
    EXPECT_EQ(bar->currentHeaderView(), first);
}

TEST_F(HeaderBarTest, AMessageLeavesTheQueueWhenReplacedAndIsThenDeleted) {
    // Without this flag showWeather would also queue the location question at level 1, and it
    // would take the place expected for the weather view here.
    defaults().setBool(true, kLocatedShowed);
    auto bar = quietBar();
    QPointer<QxWeatherHeaderView> weather = bar->showWeather(QStringLiteral("Lyon"));
    slideDone();
    ASSERT_EQ(bar->currentHeaderView(), weather.data());

    // A QPointer, because the bar deletes the message later in the test and a raw pointer could
    // not show that.
    QPointer<QxDialogHeaderView> message = bar->showDialog(QStringLiteral("Cleaning finished"), 5);
    slideDone();
    EXPECT_EQ(bar->currentHeaderView(), message.data());
    // The message has level 0 and the weather level 2; the logo is gone since showWeather took it
    // out.
    EXPECT_EQ(levels(*bar), (QList<qint64>{0, 2}));
    EXPECT_EQ(weather->superview(), nullptr);

    clock->advanceSeconds(4.4);  // 4.9 s since it came
    EXPECT_EQ(bar->currentHeaderView(), message.data());
    // 0.5 s of slide, 4.4 s and this 0.1 s add up to the message's 5 seconds.
    clock->advanceSeconds(0.1);
    EXPECT_EQ(bar->currentHeaderView(), weather.data()) << "the next view in level order after the message";
    EXPECT_EQ(levels(*bar), (QList<qint64>{2})) << "a repeat-1 view leaves the queue once replaced";
    slideDone();
    drain();
    EXPECT_TRUE(message.isNull()) << "a view that left the bar is deleted";
    EXPECT_FALSE(weather.isNull());

    // The weather view stays until something else comes.
    clock->advanceSeconds(3600);
    EXPECT_EQ(bar->currentHeaderView(), weather.data());
}

TEST_F(HeaderBarTest, AloneInTheQueueTheLogoStaysAndTheRotationStops) {
    auto bar = quietBar();
    QxHeaderView* logo = bar->logoHeader();
    // The timer fires after the logo's 5 seconds and finds no other view to go to, so it is not
    // started again.
    clock->advanceSeconds(5);
    EXPECT_EQ(bar->currentHeaderView(), logo);
    EXPECT_EQ(bar->showAnimation(), nullptr);
    EXPECT_FALSE(bar->timer()->isValid()) << "no new timer: nothing moves until a view is added at once";
    QxHeaderView* quiet = view(1, 0, 5);
    // The same quiet add that joins the rotation while the logo's timer is running has no effect
    // on the display here, because the timer has already stopped and a quiet add does not start
    // one.
    bar->addHeaderView(quiet, false);
    clock->advanceSeconds(60);
    EXPECT_EQ(bar->currentHeaderView(), logo);
}

TEST_F(HeaderBarTest, AnOpenSheetHoldsTheViewWhichGetsItsFullDurationAfterwards) {
    defaults().setBool(true, kLocatedShowed);
    auto bar = quietBar();
    vb::ui::Window window(QRectF(100, 100, 500, 200));
    // The bar's view has to be inside the window, since the bar reacts to a sheet on its own
    // window and ignores those on others.
    window.contentView()->addSubview(bar->view());
    window.orderFront();
    QxWeatherHeaderView* weather = bar->showWeather(QStringLiteral("Lyon"));
    slideDone();
    QxDialogHeaderView* message = bar->showDialog(QStringLiteral("Done"), 5);
    clock->advanceSeconds(3);

    // A sheet on another window changes nothing.
    vb::ui::Window other(QRectF(700, 100, 300, 200));
    vb::ui::Window otherSheet(QRectF(0, 0, 200, 80), vb::ui::BorderlessWindowMask);
    other.orderFront();
    other.beginSheet(&otherSheet);
    EXPECT_NE(bar->timer(), nullptr);
    other.endSheet(&otherSheet);

    vb::ui::Window sheet(QRectF(0, 0, 200, 80), vb::ui::BorderlessWindowMask);
    window.beginSheet(&sheet);
    // While the sheet is open there is no timer object at all, unlike a rotation that has run out,
    // which leaves an invalid one.
    EXPECT_EQ(bar->timer(), nullptr);
    clock->advanceSeconds(60);
    EXPECT_EQ(bar->currentHeaderView(), message);

    window.endSheet(&sheet);
    // The message had used 3 of its 5 seconds before the sheet. If the remainder were resumed it
    // would leave after 2 seconds; still being there at 4.9 shows that the count starts over.
    clock->advanceSeconds(4.9);
    EXPECT_EQ(bar->currentHeaderView(), message) << "the message gets its whole 5 seconds again";
    clock->advanceSeconds(0.1);
    EXPECT_EQ(bar->currentHeaderView(), weather);
}

TEST_F(HeaderBarTest, ProgressStaysUntilItsOwnerDismissesIt) {
    auto bar = quietBar();
    QPointer<QxProgressHeaderView> progress = bar->showProgress(QStringLiteral("Scanning"));
    EXPECT_EQ(progress->level(), 0);
    EXPECT_EQ(progress->duration(), kQxHeaderForever);
    slideDone();
    clock->advanceSeconds(3600);
    EXPECT_EQ(bar->currentHeaderView(), progress.data());
    // With no duration to run out, this call is what ends the progress view. The logo is the one
    // view left in the queue, so the bar returns to it.
    progress->dismiss();
    EXPECT_EQ(bar->currentHeaderView(), bar->logoHeader());
    slideDone();
    drain();
    EXPECT_TRUE(progress.isNull());
}

// --- the unit question -----------------------------------------------------------------------------

struct UnitCase {
    // Becomes the suffix of the generated test name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    std::optional<bool> stored;  // "tempSelectedType" before, none: absent
    // Runs opposite to the stored bool: index 0 goes with true and index 1 with false.
    quint64 chosen;              // 0 Celsius, 1 Fahrenheit
    std::optional<bool> posted;  // the unit both notices carry, none: no notice
};

// WithParamInterface adds the parameter without bringing in a second ::testing::Test base, which
// HeaderBarTest already has.
class UnitQuestionTest : public HeaderBarTest, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(UnitQuestionTest, AnswerIsStoredAndAnnouncedOnlyWhenTheUnitChanges) {
    const UnitCase& c = GetParam();
    // Stored before the bar exists, because the question takes its starting unit from the
    // defaults. With no stored value the key stays absent.
    if (c.stored) defaults().setBool(*c.stored, kCelsius);
    QStringList names;
    QList<QVariant> units;
    auto& center = vb::NotificationCenter::defaultCenter();
    auto record = [&](const vb::Notification& n) {
        names.append(n.name);
        units.append(n.userInfo.value(QString::fromLatin1(kQxNotificationObjectKey)));
    };
    auto t1 = center.observe(QString::fromLatin1(kQxTempUnitsChangedNotification), nullptr, record);
    auto t2 = center.observe(QString::fromLatin1(kQxTempChangedNotification), nullptr, record);

    QxHeaderViewController bar;
    QPointer<QxTemperatureUnitHeaderView> question = bar.unitHeader();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(bar.currentHeaderView(), question.data()) << "the question slides in over the logo at once";
    EXPECT_EQ(question->unitIdx(), c.stored.value_or(false) ? 0u : 1u) << "it starts at the stored unit";
    slideDone();

    question->setUnitIdx(c.chosen);
    question->button()->performAction();  // its OK button

    EXPECT_TRUE(defaults().boolForKey(kUnitShowed));
    EXPECT_EQ(bar.unitHeader(), nullptr);
    EXPECT_EQ(bar.currentHeaderView(), bar.logoHeader()) << "the bar falls back to the first queued view";
    if (c.posted) {
        // The order matters: the units notice is posted before the temperature notice, and both
        // carry the new value of the Celsius bool.
        EXPECT_EQ(names, (QStringList{QStringLiteral("TempUnitsChanged"), QStringLiteral("TempChangedNotification")}));
        EXPECT_EQ(units, (QList<QVariant>{*c.posted, *c.posted}));
        EXPECT_EQ(defaults().boolForKey(kCelsius), *c.posted);
    } else {
        EXPECT_TRUE(names.isEmpty());
        // Looks at the raw object, because boolForKey gives false both for an absent key and for a
        // stored false. Confirming Fahrenheit with nothing stored must leave the key absent.
        EXPECT_EQ(defaults().objectForKey(kCelsius).isValid(), c.stored.has_value()) << "the unit is not written";
    }

    // Answered once, never asked again, also when the view loads again.
    slideDone();
    drain();
    EXPECT_TRUE(question.isNull());
    QxImageHeaderView* oldLogo = bar.logoHeader();
    // Loading reads the "showed" flag again, so this would bring the question back if the answer
    // had not been stored.
    bar.loadView();
    EXPECT_EQ(bar.unitHeader(), nullptr);
    EXPECT_NE(bar.logoHeader(), oldLogo) << "a load makes a new logo";
    QxHeaderViewController later;
    EXPECT_EQ(later.unitHeader(), nullptr);
}

// Three stored states times two answers. An absent value counts as false, so choosing index 1 from
// absent changes nothing, while index 0 from absent changes the unit and posts true.
INSTANTIATE_TEST_SUITE_P(Answers, UnitQuestionTest,
                         ::testing::Values(UnitCase{"CelsiusKept", true, 0, std::nullopt},
                                           UnitCase{"FahrenheitKept", false, 1, std::nullopt},
                                           UnitCase{"AbsentCountsAsFahrenheit", std::nullopt, 1, std::nullopt},
                                           UnitCase{"ToFahrenheit", true, 1, false},
                                           UnitCase{"ToCelsius", false, 0, true},
                                           UnitCase{"FromAbsentToCelsius", std::nullopt, 0, true}),
                         [](const ::testing::TestParamInfo<UnitCase>& param) { return std::string(param.param.name); });

TEST_F(HeaderBarTest, LoadingAgainWhileTheQuestionWaitsAsksItOnce) {
    QxHeaderViewController bar;
    QxTemperatureUnitHeaderView* first = bar.unitHeader();
    ASSERT_NE(first, nullptr);
    bar.showProgress(QStringLiteral("Scanning"));  // the question waits in the queue under the progress
    // Puts the question in the queue quietly, so that the load finds an old one there while the
    // progress is on display.
    bar.addHeaderView(first, false);
    bar.loadView();
    QxTemperatureUnitHeaderView* again = bar.unitHeader();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(bar.currentHeaderView(), again);
    QList<QxHeaderView*> questions;
    for (QxHeaderView* v : bar.viewArray())
        if (qobject_cast<QxTemperatureUnitHeaderView*>(v)) questions.append(v);
    // Comparing the whole list checks both that a single question is queued and that it is the new
    // object.
    EXPECT_EQ(questions, QList<QxHeaderView*>{again}) << "the waiting question gives way to the new one";

    again->button()->performAction();
    // Checks the type instead of a pointer, since the load replaced the logo object. The progress
    // view, at level 0, would come before the logo if it were still queued.
    EXPECT_NE(qobject_cast<QxImageHeaderView*>(bar.currentHeaderView()), nullptr) << "back to a logo";
}

// --- weather and the location question ---------------------------------------------------------------

TEST_F(HeaderBarTest, WeatherReplacesTheLogoAndASecondCallMakesNothingNew) {
    auto bar = quietBar();
    QPointer<QxImageHeaderView> logo = bar->logoHeader();
    QxWeatherHeaderView* weather = bar->showWeather(QStringLiteral("Lyon"));
    ASSERT_NE(weather, nullptr);
    EXPECT_EQ(bar->logoHeader(), nullptr);
    EXPECT_EQ(levels(*bar), (QList<qint64>{1, 2})) << "the location question and the weather, not the logo";
    QxLocatedConfirmHeaderView* located = bar->locatedHeader();
    ASSERT_NE(located, nullptr);
    // Taking out the displayed logo makes the bar fall back to the head of the queue: the location
    // question at level 1, ahead of the weather at level 2.
    EXPECT_EQ(bar->currentHeaderView(), located) << "the logo was on display: the bar slides to the first queued";
    EXPECT_EQ(weather->repeat(), 0);
    EXPECT_EQ(weather->duration(), kQxHeaderForever);

    // A different city still returns the existing view and queues no second question.
    EXPECT_EQ(bar->showWeather(QStringLiteral("Paris")), weather);
    EXPECT_EQ(bar->locatedHeader(), located);
    EXPECT_EQ(bar->viewArray().size(), 2);

    // Closing the weather window confirms the location; the bar moves on.
    slideDone();
    vb::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(kWeatherLocatedReturnNotification));
    EXPECT_TRUE(defaults().boolForKey(kLocatedShowed));
    EXPECT_EQ(bar->locatedHeader(), nullptr);
    EXPECT_EQ(bar->currentHeaderView(), weather);
    slideDone();
    drain();
    EXPECT_TRUE(logo.isNull());
}

TEST_F(HeaderBarTest, TheWeatherWindowClosingConfirmsALocationNeverShown) {
    // Here the unit question, not the logo, is on display when showWeather runs. Removing the logo
    // therefore moves nothing, and the location question is queued without being seen.
    defaults().setBool(false, kUnitShowed);
    QxHeaderViewController bar;  // the unit question is on display
    bar.showWeather(QStringLiteral("Lyon"));
    QxLocatedConfirmHeaderView* located = bar.locatedHeader();
    ASSERT_NE(located, nullptr);
    ASSERT_NE(bar.currentHeaderView(), located);

    // Called directly instead of through the notification. It stores the flag and removes the
    // question even though it was never displayed.
    bar.locatedConfirmReturn();
    EXPECT_TRUE(defaults().boolForKey(kLocatedShowed));
    EXPECT_FALSE(bar.viewArray().contains(located));
    EXPECT_EQ(bar.currentHeaderView(), bar.unitHeader()) << "a question that was not displayed leaves quietly";

    // A later bar asks no more.
    QxHeaderViewController later;
    // This bar also starts with a unit question, as that flag is still false; what counts is that
    // the stored location flag keeps the other question from being created.
    later.showWeather(QStringLiteral("Lyon"));
    EXPECT_EQ(later.locatedHeader(), nullptr);
}

}  // namespace
