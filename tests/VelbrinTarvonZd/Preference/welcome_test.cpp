/*
 * Checks the address rule of the welcome window, the window's two appearances and its modal run,
 * and then the slide show's navigation. The welcome window takes its appearance from a stored flag
 * when constructed, so that test sets the flag before making each controller. The slide tests send
 * arrows, dots and simulated touches to one controller and read back its index, transition count
 * and dots. Slide views change as the index moves, so currentView() is asked for again after each
 * step.
 */
#include "VelbrinTarvonZd/QxHome/FeedBack/QxFeedBackWndController.h"
#include "VelbrinTarvonZd/QxHome/TarvonHelp/QxSlideViewController.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/ui/touch.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

TEST(WelcomeAddress, AcceptsLocalAtDomainWithALetterTopLevelDomain) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"ann@example.com", true},
        {"  ann@example.com \n", true},
        {"a.b+c_d%e-f@mail.co.uk", true},
        {"x@y.io", true},
        {"x@y.museum", true},
        {"x@y.c", false},
        {"x@y.c0m", false},
        {"x@y", false},
        {"@y.com", false},
        {"x y@y.com", false},
        {"x@y@z.com", false},
        {"", false},
        {"   ", false},
        {"x@y.com extra", false},
        {"x@exa mple.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(QxFeedBackWndController::isValidAddress(c.text), c.valid) << c.text;
}

// Unlike a store with registered values, this one starts with nothing set, so contains() tells
// whether the window itself wrote a key.
class WelcomeTest : public ::testing::Test {
protected:
    vb::test::FixtureRoot root;
    std::unique_ptr<vb::UserDefaults> defaults;
    void SetUp() override {
        vb::test::ensureGuiApp();
        defaults = std::make_unique<vb::UserDefaults>("com.velbrin.tarvon",
                                                      vb::UserDefaults::fileForDomain("com.velbrin.tarvon"));
    }
};

TEST_F(WelcomeTest, InstallFlagChoosesTheButtonsAndTheAddressIsTakenOnlyWhenValid) {
    defaults->setBool(true, "kQxFeedBackInstall");
    QxFeedBackWndController installed(defaults.get());
    EXPECT_FALSE(installed.startButton()->isHidden());
    EXPECT_TRUE(installed.startButton2()->isHidden());
    EXPECT_TRUE(installed.submitButton()->isHidden());
    EXPECT_TRUE(installed.inputMailTextField()->isHidden());

    defaults->setBool(false, "kQxFeedBackInstall");
    // A second controller is needed because the flag decides the appearance at construction; the
    // first one keeps its own text for the comparison below.
    QxFeedBackWndController welcome(defaults.get());
    EXPECT_TRUE(welcome.startButton()->isHidden());
    EXPECT_FALSE(welcome.startButton2()->isHidden());
    EXPECT_FALSE(welcome.submitButton()->isHidden());
    EXPECT_TRUE(welcome.inputMailTextField()->text().isEmpty());
    EXPECT_NE(welcome.showTextField()->text(), installed.showTextField()->text());

    // The domain has no dot, so the address is refused: an error text appears and nothing is
    // stored.
    welcome.inputMailTextField()->setText("nobody@nowhere");
    welcome.agreeAndSend();
    EXPECT_FALSE(welcome.emailErrorTextField()->text().isEmpty());
    EXPECT_FALSE(defaults->contains("kQxFeedBackInstallMail"));

    // The modal run ends when a valid address is taken.
    QTimer::singleShot(0, &welcome, [&] {
        welcome.inputMailTextField()->setText(" ann@example.com ");
        welcome.submitButton()->click();
    });
    // Blocks until the window closes, so the submission has to be queued beforehand; the timer
    // fires inside the modal run.
    welcome.startFeedBack();
    EXPECT_FALSE(welcome.isVisible());
    // The spaces typed around the address are removed before it is stored.
    EXPECT_EQ(defaults->stringForKey(QxKey::kQxFeedBackInstallMail), "ann@example.com");
    // boolForKey answers false for a missing key too, so contains() is what proves that false was
    // really written.
    EXPECT_TRUE(defaults->contains("kQxFeedBackInstallShowWnd"));
    EXPECT_FALSE(defaults->boolForKey("kQxFeedBackInstallShowWnd"));
}

class SlidesTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        slides.view()->show();
    }
    QxSlideViewController slides;

    // True only when the dot at index is checked and the others are not, so a stale second dot
    // fails as well.
    bool dotsShow(int index) const {
        for (int i = 0; i < slides.flagButtonArray().size(); ++i)
            if (slides.flagButtonArray()[i]->isChecked() != (i == index)) return false;
        return true;
    }
};

TEST_F(SlidesTest, ArrowsAndDotsWalkTheFourSlides) {
    ASSERT_EQ(slides.slideArray().size(), 4);
    EXPECT_TRUE(dotsShow(0));
    slides.previousView(nullptr);  // at the first slide: nothing
    EXPECT_EQ(slides.currentIndex(), 0);
    EXPECT_EQ(slides.transitionCount(), 0);

    slides.mouseEntered();
    // Tag 1 is the arrow back and tag 2 the one forward. Hovering reveals just those that lead
    // somewhere, so the first slide shows no arrow back.
    EXPECT_TRUE(slides.currentView()->arrowWithTag(1)->isHidden());
    EXPECT_FALSE(slides.currentView()->arrowWithTag(2)->isHidden());

    slides.flagButtonAction(slides.flagButtonArray()[0]);  // the dot of the slide shown
    EXPECT_EQ(slides.transitionCount(), 0);
    EXPECT_TRUE(dotsShow(0));

    slides.flagButtonAction(slides.flagButtonArray()[3]);  // jump to the last slide
    EXPECT_EQ(slides.currentIndex(), 3);
    // A jump over three slides is one transition, not three.
    EXPECT_EQ(slides.transitionCount(), 1);
    EXPECT_EQ(slides.transitionSubtype(), QxSlideViewController::FromRight);
    EXPECT_TRUE(dotsShow(3));
    EXPECT_TRUE(slides.currentView()->arrowWithTag(2)->isHidden());
    slides.nextView(nullptr);  // at the end: nothing
    EXPECT_EQ(slides.currentIndex(), 3);
    EXPECT_EQ(slides.transitionCount(), 1);

    slides.currentView()->arrowWithTag(1)->click();
    EXPECT_EQ(slides.currentIndex(), 2);
    // The subtype follows the direction: a higher index enters from the right, a lower one from
    // the left.
    EXPECT_EQ(slides.transitionSubtype(), QxSlideViewController::FromLeft);
    EXPECT_TRUE(dotsShow(2));
    slides.mouseEntered();
    EXPECT_FALSE(slides.currentView()->arrowWithTag(1)->isHidden());
    EXPECT_FALSE(slides.currentView()->arrowWithTag(2)->isHidden());
    slides.mouseExited();
    EXPECT_TRUE(slides.currentView()->arrowWithTag(1)->isHidden());
    EXPECT_TRUE(slides.currentView()->arrowWithTag(2)->isHidden());
}

TEST_F(SlidesTest, OneSlidePerTwoFingerSwipeBeyondFortyPoints) {
    vb::ui::TouchPad pad(slides.currentView());
    // The default pad is 100 mm wide (about 283 points): 0.1 is 28 points, 0.2 is 57.
    const auto ids = pad.begin({{0.5, 0.5}, {0.6, 0.5}});
    // Travel adds up from where the fingers started: this move makes 28 points, below 40, and the
    // next brings the total to 57 and turns the slide, although each step alone is only 28.
    pad.move({{ids[0], {0.4, 0.5}}, {ids[1], {0.5, 0.5}}});
    EXPECT_EQ(slides.currentIndex(), 0);
    pad.move({{ids[0], {0.3, 0.5}}, {ids[1], {0.4, 0.5}}});
    EXPECT_EQ(slides.currentIndex(), 1);
    pad.move({{ids[0], {0.1, 0.5}}, {ids[1], {0.2, 0.5}}});
    EXPECT_EQ(slides.currentIndex(), 1);  // the same sequence: no second slide
    pad.end({ids[0], ids[1]});

    // A fresh touch sequence may turn a slide again; moving right by 0.2 goes back from 1 to 0.
    vb::ui::TouchPad pad2(slides.currentView());
    const auto right = pad2.begin({{0.3, 0.5}, {0.4, 0.5}});
    pad2.move({{right[0], {0.5, 0.5}}, {right[1], {0.6, 0.5}}});
    EXPECT_EQ(slides.currentIndex(), 0);
    pad2.end({right[0], right[1]});

    vb::ui::TouchPad pad3(slides.currentView());
    const auto up = pad3.begin({{0.3, 0.3}, {0.4, 0.3}});
    pad3.move({{up[0], {0.3, 0.8}}, {up[1], {0.4, 0.8}}});  // vertical: no slide
    // Moves 0.3 to the left, about 85 points, which would lead to slide 1 in a horizontal swipe.
    // The sequence began vertically, so it stays ignored.
    pad3.move({{up[0], {0.0, 0.8}}, {up[1], {0.1, 0.8}}});
    EXPECT_EQ(slides.currentIndex(), 0);
}

}  // namespace
