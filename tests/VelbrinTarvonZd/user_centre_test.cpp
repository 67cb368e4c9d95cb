// The user centre: the grouping of the experience list, the share texts, the
// badges' tool tips, the window's place and level, and the account record
// that brings these to the main application.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTreeView>

#include "VelbrinTarvonZd/QxHome/UserSystem/QxAvatarView.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserCenterCells.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserCenterViewController.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/archive.h"
#include "tests/support/qt_app.h"

namespace {

// Looks the key up under the application's own bundle identifier, so the expectations compare with
// whatever localized text the table holds instead of a fixed wording.
QString text(const char* key) {
    return vb::localString(QString::fromLatin1(key), QStringLiteral("com.velbrin.tarvon"));
}

// The arguments are type, count and points in that order: entry(10, 12, 30) is action type 10,
// done 12 times, worth 30 points in all.
std::shared_ptr<QxExperienceInfo> entry(qint64 type, qint64 count, quint64 points) {
    return QxExperienceInfo::experienceWithType(type, count, points);
}

// Builds a fresh user on each call, so a test may change its copy freely. The entries' points add
// up to 67 while experience is 200; a share computed from the list's own sum would therefore show
// up as a wrong number.
std::shared_ptr<QxUserInfo> sampleUser() {
    auto user = std::make_shared<QxUserInfo>();
    user->nickName = "ada";
    user->avatarType = 1;
    user->avatarName = "avatar4";
    user->level = 7;
    user->upgradeEx = 80;
    user->experience = 200;
    user->ranking = 42;
    user->badgeList = {"guardBadge", "loveBadge"};
    // Types 21, 22 and 23 stand at indexes 1, 3 and 5, between the others, so the grouping has to
    // collect them from the whole list.
    user->experienceInfoList = {entry(10, 12, 30), entry(21, 1, 5), entry(14, 3, 15),
                                entry(22, 1, 7),   entry(31, 1, 1), entry(23, 2, 9)};
    return user;
}

class UserCentreTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget exists, and the fixture's controller
    // creates widgets.
    static void SetUpTestSuite() {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    }
    void SetUp() override {
        // No monitor: the client has no current user.
        client = QxUserSystemClient::create(
            [](const QString&, const QVariantList&) {
                // Each call the client makes ends in this error, so the controller finds no user
                // to fall back on when it is given none.
                return vb::CallResult{{}, vb::CallError::PeerGone, {}};
            },
            center);
        centre = std::make_unique<QxUserCenterViewController>(client.get());
    }
    // Members are destroyed in reverse order: the controller, which got a raw client pointer, goes
    // first, then the client, then the centre the client was created with.
    vb::NotificationCenter center;
    std::shared_ptr<QxUserSystemClient> client;
    std::unique_ptr<QxUserCenterViewController> centre;
};

// Other types keep their order; 21, 22 and 23 become one row at the end that carries type 21, with
// 5 + 7 + 9 = 21 points and 1 + 1 + 2 = 4 actions.
TEST_F(UserCentreTest, ToolActionsMakeOneLastRowSummingPointsAndCounts) {
    const auto user = sampleUser();
    const auto rows = QxUserCenterViewController::classification(user->experienceInfoList);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->type, 10);
    EXPECT_EQ(rows[1]->type, 14);
    EXPECT_EQ(rows[2]->type, 31);
    EXPECT_EQ(rows[3]->type, 21);
    EXPECT_EQ(rows[3]->experience, 21u);
    EXPECT_EQ(rows[3]->count, 4);
    // The entries are shared pointers. Summing into the first one in place would change the user,
    // and the next reload would add 7 and 9 again, giving 37.
    EXPECT_EQ(user->experienceInfoList[1]->experience, 5u) << "the user's own entry is left alone";
    // Without a tool action no summary row is added.
    EXPECT_TRUE(QxUserCenterViewController::classification({entry(10, 1, 3)}).size() == 1);

    centre->reloadViewData(user);
    QAbstractItemModel* model = centre->listView()->model();
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->index(3, 0).data().toString(), text("UserSystem-6-13"));
    // Column 0 holds the action's name, column 1 the share and column 2 the points.
    EXPECT_EQ(model->index(3, 2).data().toString(), "21");
    for (qint64 type : {21, 22, 23}) EXPECT_EQ(QxUserCenterViewController::actionName(type), text("UserSystem-6-13"));
    EXPECT_TRUE(QxUserCenterViewController::actionName(99).isEmpty());
}

TEST_F(UserCentreTest, SharesShowOneDecimalFromATenthOnAndTwoBelow) {
    struct Case {
        quint64 points;
        qint64 total;
        const char* text;
    };
    // 20 of 200 is exactly a tenth and already gets one decimal, while 15 of 200 is 0.075 and gets
    // two. A total of zero or below gives a share of 0 and is not divided by.
    const Case cases[] = {{30, 200, "15.0%"}, {15, 200, "7.50%"}, {1, 200, "0.50%"},
                          {20, 200, "10.0%"}, {5, 0, "0.00%"},    {5, -10, "0.00%"}};
    for (const Case& c : cases)
        EXPECT_EQ(QxUserSystenProgressCell::percentageText(QxUserCenterViewController::percentage(c.points, c.total)),
                  c.text)
            << c.points << "/" << c.total;

    // The list's share cells get their row's share, 0 for a user without points.
    auto user = sampleUser();
    centre->reloadViewData(user);
    // The cast is unchecked, so column 1 must keep a CellDelegate. The cell it prepares carries
    // the values of the row asked for: here type 10, with 30 of 200 points.
    auto* cells = static_cast<vb::cells::CellDelegate*>(centre->listView()->itemDelegateForColumn(1));
    auto cell = cells->preparedCell(centre->listView()->model()->index(0, 1));
    EXPECT_DOUBLE_EQ(static_cast<QxUserSystenProgressCell*>(cell.get())->percentage(), 0.15);
    user->experience = 0;
    centre->reloadViewData(user);
    // The cell is fetched again after the reload, as the earlier one was prepared with the old
    // share.
    cell = cells->preparedCell(centre->listView()->model()->index(0, 1));
    EXPECT_EQ(static_cast<QxUserSystenProgressCell*>(cell.get())->percentage(), 0.0);
}

TEST_F(UserCentreTest, TheBarFillsWhatTheTextLeavesByTheShare) {
    const QSizeF cap(4, 10), middle(1, 10);
    // The text ends at x = 42 and the bar starts 10 further on, at 52. The pieces are 10 high in a
    // cell of 24, hence y = 7. The middle starts at 55 and the right cap at 124, each one unit
    // inside the piece before it.
    const QList<QRectF> bar =
        QxUserSystenProgressCell::barRects({0, 0, 200, 24}, {2, 5, 40, 14}, 0.5, cap, middle, cap);
    EXPECT_EQ(bar[0], QRectF(52, 7, 4, 10));
    EXPECT_EQ(bar[1], QRectF(55, 7, 70, 10));  // (200 - 40 - 12 - 4 - 4) / 2
    EXPECT_EQ(bar[2].left(), 124);
}

TEST_F(UserCentreTest, TheTopShowsTheUserAndOnlyTheLoveBadgeHasATip) {
    centre->reloadViewData(sampleUser());
    EXPECT_EQ(centre->gradeTextField()->text(), "7");
    EXPECT_EQ(centre->upgradeTextField()->text(), "80");
    EXPECT_EQ(centre->integrationTextField()->text(), "200");
    EXPECT_EQ(centre->rangkingTextField()->text(), "42");
    EXPECT_FALSE(centre->avatarView()->image().isNull());
    EXPECT_TRUE(centre->avatarView()->isZoomFlag());

    QxUserSystemBadgeCell* name = centre->nameCell();
    EXPECT_EQ(name->stringValue(), "ada");
    EXPECT_TRUE(name->isDrawBadgeFlag());
    const QMap<QString, QRectF> badges = name->badgeInfo();
    ASSERT_EQ(badges.size(), 2);
    // Badges follow the name, so their places depend on its measured width: a gap of 5 before the
    // first, then 18 for each badge and 3 between them.
    const qreal width = name->attributedStringValue().size().width();
    EXPECT_EQ(badges["guardBadge"], QRectF(width + 5, 0, 18, 18));
    EXPECT_EQ(badges["loveBadge"], QRectF(width + 5 + 18 + 3, 0, 18, 18));
    EXPECT_EQ(name->toolTipAt(badges["loveBadge"].center()), text("UserSystem-50-23"));
    EXPECT_TRUE(name->toolTipAt(badges["guardBadge"].center()).isEmpty());
    EXPECT_TRUE(name->toolTipAt({1, 1}).isEmpty());

    // No badges: none drawn, no tips; nil fields stay as they are.
    auto plain = sampleUser();
    plain->badgeList.clear();
    centre->reloadViewData(plain);
    EXPECT_FALSE(name->isDrawBadgeFlag());
    // Asks at the place where the love badge was before, so a tip area left over from the earlier
    // user would be found.
    EXPECT_TRUE(name->toolTipAt(badges["loveBadge"].center()).isEmpty());
    centre->setImage(QImage(), QString(), QString(), "8", QString(), QString());
    EXPECT_EQ(centre->gradeTextField()->text(), "7");
    EXPECT_EQ(centre->upgradeTextField()->text(), "8");

    // Without a user and without a client user nothing changes.
    centre->reloadViewData(nullptr);
    EXPECT_EQ(centre->userInfo(), nullptr);
    // Still the 7 from the last user: userInfo is emptied, but the fields keep their texts.
    EXPECT_EQ(centre->gradeTextField()->text(), "7");
}

TEST_F(UserCentreTest, OpeningCentresItOverTheWindowAndLiftsItOnlyTheFirstTime) {
    vb::ui::Window main(QRectF(100, 100, 800, 600));
    main.setLevel(vb::ui::FloatingWindowLevel);
    main.orderFront();
    centre->openWindowWith(&main);
    QxWindow* window = centre->displayWin();
    EXPECT_TRUE(window->isVisible());
    // One level above the main window, or the centre could open behind a floating one.
    EXPECT_EQ(window->level(), vb::ui::FloatingWindowLevel + 1);
    EXPECT_EQ(window->frame().center(), main.frame().center());

    // The main window is now lower and elsewhere. The second opening follows its position but
    // keeps the level set by the first.
    main.setLevel(vb::ui::NormalWindowLevel);
    main.setFrameOrigin({300, 200});
    centre->openWindowWith(&main);
    EXPECT_EQ(window->level(), vb::ui::FloatingWindowLevel + 1);
    EXPECT_EQ(window->frame().center(), main.frame().center());
    centre->close();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(UserCentreTest, TheAccountRecordCarriesBadgesProgressAndExperience) {
    auto user = sampleUser();
    // sampleUser leaves this field alone, so 0.25 can only have come through the archive. It is
    // exact in binary, which allows the plain comparison below.
    user->upgradePer = 0.25;
    const QByteArray data = vb::archivedData(std::static_pointer_cast<vb::Archivable>(user));
    const auto copy = QxUserSystemClient::userFromArchive(QVariant(data));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->badgeList, user->badgeList);
    EXPECT_EQ(copy->upgradePer, 0.25);
    ASSERT_EQ(copy->experienceInfoList.size(), 6);
    // The last entry is checked to show that order and number survive: the record carries all six
    // raw entries, not the four grouped rows.
    EXPECT_EQ(copy->experienceInfoList[5]->type, 23);
    EXPECT_EQ(copy->experienceInfoList[5]->count, 2);
    EXPECT_EQ(copy->experienceInfoList[5]->experience, 9u);
}

}  // namespace
