// The new-user guide: the pictures made from the stored state, the click rule
// (64 points under the window's top, one group per press or release), the
// stored dismissals that are never shown again, and the reset by
// "VersionKey" 0.
#include <gtest/gtest.h>

#include <QTest>

#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/ui/window.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");

class GuideTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        defaults = std::make_unique<vb::UserDefaults>(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
        window = std::make_unique<vb::ui::Window>(QRectF(100, 100, 600, 400));
        window->show();
    }

    void store(const QVariantList& dismissed, qint64 version) {
        defaults->setObject(QVariantMap{{"VersionKey", version}, {"CurrentStat", dismissed}}, "IntroductName");
    }
    static QList<int> flags(const QxNoviceIntroduct& guide) {
        QList<int> out;
        for (const auto& item : guide.items()) out.append(item->itemFlags);
        return out;
    }
    QVariantList storedFlags() const {
        return defaults->dictionaryForKey("IntroductName").value("CurrentStat").toList();
    }
    // A left press or release at height y of the window (window coordinates, y up).
    vb::ui::Event click(double y, vb::ui::EventType type = vb::ui::LeftMouseDown) const {
        return vb::ui::Event(type, window.get(), QPointF(300, y));
    }
    vb::ui::View* host() const { return window->contentView(); }

    vb::test::FixtureRoot root;
    std::unique_ptr<vb::UserDefaults> defaults;
    std::unique_ptr<vb::ui::Window> window;
};

TEST_F(GuideTest, StoredStateChoosesThePictures) {
    {
        QxNoviceIntroduct fresh(*defaults);
        EXPECT_EQ(flags(fresh), (QList<int>{1, 2, 8, 6, 6, 7, 7}));
        // Each picture has its drawn size and sits where the table puts it.
        const auto& first = fresh.items().first();
        EXPECT_GT(first->itemView->frame().width(), 0);
        EXPECT_EQ(first->itemView->frame().topLeft(), QPointF(110, 140));
        EXPECT_EQ(first->itemView->autoresizingMask(), unsigned(vb::ui::ViewMinYMargin));
        EXPECT_FALSE(defaults->contains("IntroductName"));
    }
    store({1, 6}, 1);
    {
        QxNoviceIntroduct guide(*defaults);
        EXPECT_EQ(flags(guide), (QList<int>{2, 8, 7, 7}));
        EXPECT_EQ(guide.addViewWithFlags(6, host()), 0);
        EXPECT_EQ(guide.addViewWithFlags(7, host()), 2);
    }
    // A state stored below version 1 is dropped: every group shows again.
    store({1, 2, 6, 7, 8}, 0);
    QxNoviceIntroduct reset(*defaults);
    EXPECT_EQ(flags(reset), (QList<int>{1, 2, 8, 6, 6, 7, 7}));
    EXPECT_FALSE(defaults->contains("IntroductName"));
}

TEST_F(GuideTest, PressBelowTheTitleAreaDismissesForGood) {
    {
        QxNoviceIntroduct guide(*defaults);
        ASSERT_EQ(guide.addViewWithFlags(1, host()), 1);
        vb::ui::View* picture = guide.viewWithFlags(1).first();

        // Within the top 64 points (400 - 64 = 336 and above) nothing goes.
        guide.removeHelpView(click(336));
        guide.removeHelpView(click(390, vb::ui::LeftMouseUp));
        EXPECT_EQ(picture->parentWidget(), host());
        EXPECT_FALSE(defaults->contains("IntroductName"));

        // A press in another window leaves it too.
        vb::ui::Window other(QRectF(0, 0, 300, 300));
        guide.removeHelpView(vb::ui::Event(vb::ui::LeftMouseDown, &other, QPointF(10, 10)));
        EXPECT_EQ(picture->parentWidget(), host());

        guide.removeHelpView(click(335.5));
        EXPECT_EQ(picture->parentWidget(), nullptr);
        EXPECT_TRUE(guide.viewWithFlags(1).isEmpty());
        EXPECT_EQ(defaults->dictionaryForKey("IntroductName"),
                  (QVariantMap{{"VersionKey", 1}, {"CurrentStat", QVariantList{1}}}));
        // Added again, a dismissed group shows nothing.
        EXPECT_EQ(guide.addViewWithFlags(1, host()), 0);
    }
    // Nor in a later run.
    QxNoviceIntroduct later(*defaults);
    EXPECT_EQ(flags(later), (QList<int>{2, 8, 6, 6, 7, 7}));
    EXPECT_EQ(later.addViewWithFlags(1, host()), 0);
}

TEST_F(GuideTest, EachPressOrReleaseTakesOneGroup) {
    QxNoviceIntroduct guide(*defaults);
    guide.addViewWithFlags(6, host());
    guide.addViewWithFlags(1, host());
    ASSERT_EQ(guide.viewWithFlags(6).size(), 2);

    // The first listed group shown in the window goes first, whatever the order
    // of adding; the release takes both pictures of the next group.
    guide.removeHelpView(click(100));
    EXPECT_TRUE(guide.viewWithFlags(1).isEmpty());
    EXPECT_EQ(guide.viewWithFlags(6).size(), 2);
    for (vb::ui::View* picture : guide.viewWithFlags(6)) EXPECT_EQ(picture->parentWidget(), host());
    guide.removeHelpView(click(100, vb::ui::LeftMouseUp));
    EXPECT_TRUE(guide.viewWithFlags(6).isEmpty());
    EXPECT_EQ(storedFlags(), (QVariantList{1, 6}));

    // Groups never added are not dismissed by clicks, nor by a direct call.
    guide.removeHelpView(click(100));
    guide.removeViewWithFlags(7);
    EXPECT_EQ(guide.viewWithFlags(7).size(), 2);
    EXPECT_EQ(storedFlags(), (QVariantList{1, 6}));
}

TEST_F(GuideTest, RealMousePressReachesTheGuideAndStillReachesItsTarget) {
    QxNoviceIntroduct guide(*defaults);
    guide.addViewWithFlags(2, host());
    vb::ui::View* picture = guide.viewWithFlags(2).first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    int pressesSeen = 0;
    const auto monitor =
        vb::ui::EventMonitor::addLocalMonitorForEventsMatchingMask(vb::ui::LeftMouseDownMask, [&](vb::ui::Event* e) {
            ++pressesSeen;
            return e;
        });
    // Qt's y runs down: 300 from the top is 100 above the bottom.
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, QPoint(300, 300));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, QPoint(300, 300));
    vb::ui::EventMonitor::removeMonitor(monitor);
    EXPECT_EQ(pressesSeen, 1);
    EXPECT_EQ(picture->parentWidget(), nullptr);
    EXPECT_EQ(storedFlags(), (QVariantList{2}));
}

}  // namespace
