// The monitor's platform pieces: screen facts and the menu-bar strip, the
// drag-image effect on the manual clock, the scripted drag session and the
// full-screen watch.
#include "platform/dispatch/clock.h"
#include "platform/ui/drag_image.h"
#include "platform/ui/fullscreen_watch.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <memory>
#include <vector>

namespace {

using namespace vb::ui;

// Checks screen geometry, the drag image, drag sessions and the full-screen watch without needing
// a real drag or another program. Screen facts are computed from given rectangles or replaced for
// a scope, the drag image runs on a manual clock, the session is moved by direct calls, and the
// watch reads from a fake source. The drag image is one shared object, so its tests must each
// leave it hidden. Screen positions here have y growing upwards from the bottom of the screen.
TEST(ScreenFacts, VisibleFrameAndStripWithAndWithoutATopPanel) {
    struct Case {
        const char* name;
        QRectF geometry, available;  // Qt coordinates
        QRectF visible, strip;       // Mac coordinates
    };
    const std::vector<Case> cases = {
        // A top panel of 28 pixels: the panel is the menu bar.
        {"top panel", {0, 0, 1440, 900}, {0, 28, 1440, 872}, {0, 0, 1440, 872}, {0, 871, 1440, 24}},
        // Top and bottom panels.
        {"both panels", {0, 0, 1440, 900}, {0, 28, 1440, 832}, {0, 40, 1440, 832}, {0, 871, 1440, 24}},
        // Nothing reserved (the bare virtual display): the top 22 points.
        {"no panel", {0, 0, 1024, 768}, {0, 0, 1024, 768}, {0, 0, 1024, 746}, {0, 745, 1024, 24}},
        // A bottom panel only: the strip is still the screen's top band.
        {"bottom panel", {0, 0, 1024, 768}, {0, 0, 1024, 730}, {0, 38, 1024, 708}, {0, 745, 1024, 24}},
    };
    for (const auto& c : cases) {
        // y is the space below the available area: with both panels 900 - (28 + 832) = 40. If
        // nothing is reserved at the top, the bar's 22 points are taken off the height: 768 - 22 =
        // 746, or 730 - 22 = 708 above a bottom panel.
        const QRectF v = screen::visibleFrameFor(c.geometry, c.available, 22);
        EXPECT_EQ(v, c.visible) << c.name;
        // The strip starts one point below the top of the visible frame and is two points higher
        // than the bar: 872 - 1 = 871, and 22 + 2 = 24.
        EXPECT_EQ(screen::menuBarStrip({v, 22}), c.strip) << c.name;
    }
    // Without a screen the bar's thickness must not be subtracted, or the height would come out as
    // -22.
    EXPECT_EQ(screen::visibleFrameFor({}, {}, 22), QRectF(0, 0, 0, 0)) << "no screen";
}

TEST(ScreenFacts, ReplacedFactsNestAndComeBack) {
    vb::test::ensureGuiApp();
    // Read before anything is replaced, to compare with once both scopes have closed.
    const QRectF before = screen::visibleFrame();
    {
        screen::ScopedFacts outer({{0, 0, 1440, 878}, 22});
        EXPECT_EQ(screen::menuBarStrip(), QRectF(0, 877, 1440, 24));
        {
            // Replaces the outer facts until the block ends. The strip follows both values: y is
            // 500 - 1 = 499 and the height 30 + 2 = 32.
            screen::ScopedFacts inner({{0, 0, 800, 500}, 30});
            EXPECT_EQ(screen::statusBarThickness(), 30);
            EXPECT_EQ(screen::menuBarStrip(), QRectF(0, 499, 800, 32));
        }
        // Closing the inner scope brings back the outer facts, not the real screen's.
        EXPECT_EQ(screen::visibleFrame(), QRectF(0, 0, 1440, 878));
    }
    EXPECT_EQ(screen::visibleFrame(), before);
    EXPECT_EQ(screen::statusBarThickness(), 22);
}

// Puts the shared drag image on a manual clock. The two pictures differ in size and colour: a
// small one for inside the strip and a larger one for outside.
class DragEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        inside = QImage(29, 22, QImage::Format_ARGB32_Premultiplied);
        inside.fill(Qt::red);
        outside = QImage(120, 40, QImage::Format_ARGB32_Premultiplied);
        outside.fill(Qt::blue);
    }
    void TearDown() override {
        // Leave the shared effect hidden for the next test.
        clock->advanceSeconds(2);
    }
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    // Stays installed through TearDown, which still needs the clock to play out a fade that is
    // under way.
    vb::ScopedClock use{clock};
    DragImageEffect& effect = DragImageEffect::shared();
    QRectF strip{0, 745, 1024, 24};
    QImage inside, outside;
};

TEST_F(DragEffectTest, FadesInFollowsThePointerAndCrossFadesAtTheEdgeBothWays) {
    // The pointer starts in the strip, whose y runs from 745 to 769. The last argument is the
    // slide-back setting.
    effect.start(strip, {500, 757}, {0, 0}, inside, outside, false);
    ASSERT_TRUE(effect.isShown());
    EXPECT_TRUE(effect.pointerInside());
    EXPECT_EQ(effect.insideShare(), 1);
    EXPECT_NEAR(effect.opacity(), 0, 0.01);
    // Half of the 0.125 s fade-in.
    clock->advanceSeconds(0.0625);
    EXPECT_NEAR(effect.opacity(), 0.5, 0.1);
    clock->advanceSeconds(0.0625);
    EXPECT_DOUBLE_EQ(effect.opacity(), 1);
    // The window holds both pictures around the pointer.
    EXPECT_EQ(effect.window()->frame(), QRectF(440, 737, 120, 40));

    // The centre moves at once, while the pictures change over 0.2 s: the inside share is about a
    // half after 0.1 s and 0 after another 0.1 s.
    effect.moveTo({300, 500});  // out of the strip
    EXPECT_EQ(effect.centre(), QPointF(300, 500));
    EXPECT_FALSE(effect.pointerInside());
    clock->advanceSeconds(0.1);
    EXPECT_NEAR(effect.insideShare(), 0.5, 0.1);
    clock->advanceSeconds(0.1);
    EXPECT_EQ(effect.insideShare(), 0);

    effect.moveTo({310, 520});  // still outside: no cross-fade
    clock->advanceSeconds(0.05);
    EXPECT_EQ(effect.insideShare(), 0);

    // y = 750 lies within the strip again, so the change runs the other way and ends with the
    // inside picture alone.
    effect.moveTo({320, 750});  // back inside
    clock->advanceSeconds(0.2);
    EXPECT_EQ(effect.insideShare(), 1);
    EXPECT_EQ(effect.centre(), QPointF(320, 750));
}

TEST_F(DragEffectTest, SlidesBackOnlyWithSlideBackOnAndNoOperationThenFades) {
    struct Case {
        bool slideBack;
        unsigned operation;
        bool slides;
    };
    // Of these three cases only the first slides: slide-back must be on and the drag must have
    // ended with no operation.
    for (const Case c :
         {Case{true, DragOperationNone, true}, Case{false, DragOperationNone, false}, Case{true, 1u, false}}) {
        effect.start(strip, {500, 757}, {0, 0}, inside, outside, c.slideBack);
        // Lets the fade-in finish, so that the opacity checked during the slide is a settled 1.
        clock->advanceSeconds(0.125);
        effect.moveTo({200, 300});
        effect.end(c.operation);
        EXPECT_EQ(effect.isSlidingBack(), c.slides) << c.slideBack << " " << c.operation;
        if (c.slides) {
            EXPECT_DOUBLE_EQ(effect.opacity(), 1);  // no fade while sliding
            // The slide back to the starting point takes 0.15 s. The image is still fully shown at
            // its end, and only then does the fade-out begin.
            clock->advanceSeconds(0.15);
            EXPECT_EQ(effect.centre(), QPointF(500, 757));
            EXPECT_FALSE(effect.isSlidingBack());
        } else {
            clock->advanceSeconds(0.01);
            EXPECT_EQ(effect.centre(), QPointF(200, 300));
        }
        EXPECT_TRUE(effect.isShown());
        // The length of the fade-out. After a slide the image is gone 0.15 + 0.125 = 0.275 s after
        // the end of the drag, without one after 0.125 s.
        clock->advanceSeconds(0.125);
        EXPECT_FALSE(effect.isShown()) << "faded out";
    }
}

TEST_F(DragEffectTest, TurningSlideBackOffDuringTheDragEndsWithAFadeInPlace) {
    effect.start(strip, {500, 757}, {0, 0}, inside, outside, true);
    effect.moveTo({100, 100});
    // The setting that counts is the one in force when the drag ends, not the one given at the
    // start.
    effect.setSlideBack(false);
    effect.end(DragOperationNone);
    EXPECT_FALSE(effect.isSlidingBack());
    clock->advanceSeconds(0.2);
    EXPECT_FALSE(effect.isShown());
    EXPECT_EQ(effect.centre(), QPointF(100, 100));
}

// Writes down each report with a letter for its kind, so that order, number and positions can be
// compared in one go.
struct Recorder : DraggingSource {
    std::vector<std::pair<char, QPointF>> calls;
    // A starting value other than the expected one, so the check for DragOperationNone shows that
    // the end was really reported.
    unsigned lastOperation = 99;
    void draggedImageBeganAt(QPointF p) override { calls.push_back({'b', p}); }
    void draggedImageMovedTo(QPointF p) override { calls.push_back({'m', p}); }
    void draggedImageEndedAt(QPointF p, unsigned op) override {
        calls.push_back({'e', p});
        lastOperation = op;
    }
};

TEST(DragSession, ReportsBeganMovedAndEndedWithNoOperationAndEndsQuietlyWithoutItsOwner) {
    vb::test::ensureGuiApp();
    Recorder source;
    // The beginning is reported from within this call. No owner is given, so nothing but the
    // release ends this session.
    auto* session = DragSession::begin(&source, {10, 10}, nullptr);
    EXPECT_EQ(DragSession::current(), session);
    session->moveTo({20, 15});
    session->moveTo({20, 15});  // no change, no report
    // The release point differs from the last move, yet it is reported as the end only, without a
    // move before it.
    session->release({30, 40});
    EXPECT_EQ(DragSession::current(), nullptr);
    const std::vector<std::pair<char, QPointF>> expected = {{'b', {10, 10}}, {'m', {20, 15}}, {'e', {30, 40}}};
    EXPECT_EQ(source.calls, expected);
    EXPECT_EQ(source.lastOperation, DragOperationNone);

    Recorder orphan;
    auto owner = std::make_unique<QObject>();
    auto* second = DragSession::begin(&orphan, {1, 1}, owner.get());
    // With its owner gone, the session must take one more call without reporting to the source.
    // Neither a move nor an end is recorded.
    owner.reset();
    second->moveTo({5, 5});
    EXPECT_EQ(DragSession::current(), nullptr);
    EXPECT_EQ(orphan.calls.size(), 1u) << "only the beginning";
}

TEST(FullScreenWatch, DropsBackOnlyForAnotherProgramsFullScreenWindow) {
    vb::test::ensureGuiApp();
    auto fake = std::make_unique<FakeFullScreenSource>();
    // Kept before the fake is moved into the watch, which owns it from then on. The pointer is
    // good for as long as the watch lives.
    auto* source = fake.get();
    FullScreenWatch watch(std::move(fake));
    std::vector<bool> reports;
    QObject::connect(&watch, &FullScreenWatch::otherFullScreenChanged, [&](bool other) { reports.push_back(other); });
    struct Step {
        std::optional<ActiveWindowFacts> active;
        bool other;
    };
    // A full-screen window with this process id is the program's own and must not count as
    // another's.
    const std::int64_t self = ::getpid();
    // The answers are true, false, false, false, true, which gives three reports, as the repeated
    // false is not sent again. A process id of 0 differs from our own and so counts as another
    // program.
    for (const Step& s : {Step{ActiveWindowFacts{4242, true}, true}, Step{std::nullopt, false},
                          Step{ActiveWindowFacts{self, true}, false}, Step{ActiveWindowFacts{4242, false}, false},
                          Step{ActiveWindowFacts{0, true}, true}}) {
        source->setActive(s.active);
        EXPECT_EQ(watch.otherFullScreen(), s.other);
    }
    // Reported on changes only.
    EXPECT_EQ(reports, (std::vector<bool>{true, false, true}));
}

}  // namespace
