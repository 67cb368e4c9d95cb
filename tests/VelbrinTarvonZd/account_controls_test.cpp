// The account controls: the grade's symbols and their place, the experience
// bar, the avatar's crop and clicks, and the dots of the waiting texts on a
// manual clock.

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QPainter>

#include "VelbrinTarvonZd/QxHome/UserSystem/QxAvatarView.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxDisplayGradeCell.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserSystemButton.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserSystemLoginButton.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

class AccountControlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    }
};

TEST_F(AccountControlsTest, GradeSymbolsAddUpToTheLevel) {
    EXPECT_EQ(QxDisplayGradeCell::gradeSymbols(1), QStringList{"gradeStar"});
    EXPECT_EQ(QxDisplayGradeCell::gradeSymbols(9), QStringList{"gradeSun"});
    EXPECT_EQ(QxDisplayGradeCell::gradeSymbols(17),
              (QStringList{"gradeSun", "gradeMoon", "gradeMoon", "gradeStar", "gradeStar"}));
    EXPECT_EQ(QxDisplayGradeCell::gradeSymbols(18), (QStringList{"gradeSun", "gradeSun"}));
    for (int level : {0, 19, -1}) EXPECT_TRUE(QxDisplayGradeCell::gradeSymbols(level).isEmpty()) << level;
    const QHash<QString, int> worth{{"gradeStar", 1}, {"gradeMoon", 3}, {"gradeSun", 9}};
    for (int level = 1; level <= 18; ++level) {
        int sum = 0;
        for (const QString& s : QxDisplayGradeCell::gradeSymbols(level)) sum += worth.value(s);
        EXPECT_EQ(sum, level);
    }
}

TEST_F(AccountControlsTest, SymbolsSitFlushRightOnePointApart) {
    const QList<QRectF> five = QxDisplayGradeCell::symbolRects({0, 0, 120, 24}, 5);
    ASSERT_EQ(five.size(), 5);
    EXPECT_EQ(five[0], QRectF(26, 3, 18, 18));
    EXPECT_EQ(five[4].right(), 120);
    EXPECT_EQ(five[1].left() - five[0].right(), 1);
    // Too narrow: they start at the left edge rather than before it.
    EXPECT_EQ(QxDisplayGradeCell::symbolRects({0, 0, 50, 24}, 5)[0].left(), 0);
}

TEST_F(AccountControlsTest, TheBarFillsItsFreeWidthByTheProgress) {
    const QSizeF cap(6, 8), middle(1, 8);
    const QList<QRectF> half = QxDisplayGradeCell::barRects({0, 0, 200, 24}, 0.5, cap, middle, cap);
    EXPECT_EQ(half[0], QRectF(5, 8, 6, 8));
    EXPECT_EQ(half[1], QRectF(10, 8, 89, 8));  // (200 - 10 - 6 - 6) / 2, overlapping the cap by a point
    EXPECT_EQ(half[2].left(), 98);
    EXPECT_EQ(QxDisplayGradeCell::barRects({0, 0, 200, 24}, 1.0, cap, middle, cap)[1].width(), 178);
}

TEST_F(AccountControlsTest, HoverIsTrackedOverTheWholeControl) {
    QxDisplayGradeCell grade;
    grade.setFrame({0, 0, 120, 24});
    grade.setLevelValue(13);
    const vb::ui::Event move(vb::ui::LeftMouseDown, nullptr, {});
    grade.mouseEntered(move);
    EXPECT_TRUE(grade.isMouseEntered());
    grade.mouseExited(move);
    EXPECT_FALSE(grade.isMouseEntered());
    grade.updateTrackingAreas();
    ASSERT_EQ(grade.trackingAreas().size(), 1);
    EXPECT_EQ(grade.trackingAreas()[0]->rect(), QRectF(0, 0, 120, 24));
}

TEST_F(AccountControlsTest, AvatarIsTheCentreCroppedToACircleOnePointInside) {
    QImage source(80, 40, QImage::Format_ARGB32);
    source.fill(Qt::blue);
    for (int y = 0; y < 40; ++y)
        for (int x = 40; x < 80; ++x) source.setPixelColor(x, y, Qt::red);
    const QImage round = QxAvatarView::roundCorner(source, {0, 0, 40, 40}, 20);
    ASSERT_EQ(round.size(), QSize(40, 40));
    EXPECT_EQ(round.pixelColor(10, 20), QColor(Qt::blue));  // the centre 40 x 40 of the source
    EXPECT_EQ(round.pixelColor(30, 20), QColor(Qt::red));
    for (QPoint outside : {QPoint(0, 0), QPoint(39, 39), QPoint(20, 0), QPoint(0, 20), QPoint(39, 20)})
        EXPECT_EQ(round.pixelColor(outside).alpha(), 0) << outside.x() << "," << outside.y();
    EXPECT_EQ(round.pixelColor(3, 20).alpha(), 255);
    EXPECT_TRUE(QxAvatarView::roundCorner(QImage(), {0, 0, 40, 40}, 20).isNull());
}

TEST_F(AccountControlsTest, OnlyASingleClickWhileIdleReachesTheDelegate) {
    struct Delegate : QxAvatarViewMouseDownDelegate {
        int clicks = 0;
        void avatarViewMouseDown(QxAvatarView*) override { ++clicks; }
    } delegate;
    QxAvatarView avatar;
    avatar.setFrame({0, 0, 40, 40});
    avatar.setDelegate(&delegate);
    QImage picture(10, 10, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    avatar.setImage(picture);
    avatar.setImage(QImage());  // keeps the previous one
    EXPECT_FALSE(avatar.image().isNull());

    auto click = [&](int count) {
        vb::ui::Event event(vb::ui::LeftMouseDown, nullptr, {20, 20}, count);
        avatar.mouseDown(event);
    };
    click(1);
    click(2);
    EXPECT_EQ(delegate.clicks, 1);
    avatar.setActivity(false);
    EXPECT_TRUE(avatar.isSpinning());
    // A regular spinner, 25 x 25, centred, above the picture.
    ASSERT_NE(avatar.loadingView(), nullptr);
    EXPECT_EQ(avatar.loadingView()->frame(), QRectF(8, 8, 25, 25));
    EXPECT_EQ(avatar.children().last(), avatar.loadingView());
    click(1);
    EXPECT_EQ(delegate.clicks, 1);
    avatar.setActivity(true);
    EXPECT_FALSE(avatar.isSpinning());
    EXPECT_EQ(avatar.loadingView(), nullptr);
    click(1);
    EXPECT_EQ(delegate.clicks, 2);
}

TEST_F(AccountControlsTest, DotsCountUpOnOneTimerWhateverTheSwitching) {
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock(clock);
    QxUserSystemLoginButton login;
    login.setHaveProgress(true);
    login.setHaveProgress(true);
    EXPECT_EQ(login.timeTitle(), ".");
    QStringList seen;
    for (int i = 0; i < 5; ++i) {
        clock->advance(std::chrono::milliseconds(300));
        seen << login.timeTitle();
    }
    EXPECT_EQ(seen, (QStringList{"", ".", "..", "...", ""}));
    login.setHaveProgress(false);
    clock->advance(std::chrono::seconds(3));
    EXPECT_EQ(login.timeTitle(), "");

    QxWaitingCell waiting;
    waiting.setHaveProgress(true);
    clock->advance(std::chrono::milliseconds(600));
    EXPECT_EQ(waiting.progressValue(), ".");
}

TEST_F(AccountControlsTest, NameAndPictureEndFlushRightAndNoNameDrawsNothing) {
    const auto place = QxUserSystemButton::layout({0, 0, 116, 18}, {40, 15}, {9, 6});
    EXPECT_EQ(place.name, QRectF(62, 0, 40, 15));
    EXPECT_EQ(place.image, QRectF(107, 6, 9, 6));
    EXPECT_EQ(place.image.right(), 116);

    QxUserSystemButton button;
    button.setFrame({0, 0, 116, 18});
    QImage arrow(9, 6, QImage::Format_ARGB32);
    arrow.fill(Qt::black);
    button.setImage(arrow);
    auto drawn = [&] {
        QImage canvas(116, 18, QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        button.drawRect(painter, button.bounds());
        painter.end();
        int ink = 0;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 116; ++x) ink += canvas.pixelColor(x, y).alpha() > 0;
        return ink;
    };
    EXPECT_EQ(drawn(), 0);
    button.setNameValue("ann");
    EXPECT_GT(drawn(), 0);

    int clicks = 0;
    button.setAction([&] { ++clicks; });
    vb::ui::Event press(vb::ui::LeftMouseDown, nullptr, {60, 9}, 1);
    button.mouseDown(press);
    EXPECT_EQ(clicks, 1);
}

// --- pictures -----------------------------------------------------------------------------

vb::ui::View* stage(QSizeF size) {
    auto* v = new vb::ui::View(QRectF(QPointF(0, 0), size), nullptr);
    v->setBackgroundColor(vb::ui::look::color(vb::ui::look::WindowBackground));
    return v;
}

QImage portrait() {
    QImage picture(60, 40, QImage::Format_ARGB32);
    QPainter p(&picture);
    p.fillRect(picture.rect(), QColor(90, 140, 200));
    p.setBrush(QColor(240, 200, 160));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(30, 16), 9, 9);
    p.drawEllipse(QPointF(30, 44), 16, 14);
    return picture;
}

void registerShots() {
    static bool done = false;
    if (done) return;
    done = true;
    vb::ui::registerShot({"account-grade",
                          [] {
                              // One level a row: 1, 9, 17 and 18, flush right.
                              auto* s = stage({130, 108});
                              const int levels[] = {1, 9, 17, 18};
                              for (int i = 0; i < 4; ++i) {
                                  auto* grade = new QxDisplayGradeCell(s);
                                  grade->setFrame({4, 4 + 26.0 * i, 120, 24});
                                  grade->setLevelValue(levels[i]);
                                  grade->setProgressValue(0.5);
                                  grade->setDispalyValue("120/240");
                              }
                              return s;
                          },
                          {{"symbols", [](QWidget*, vb::ManualClock&) {}},
                           {"hover", [](QWidget* w, vb::ManualClock&) {
                                for (auto* grade : w->findChildren<QxDisplayGradeCell*>())
                                    grade->mouseEntered(vb::ui::Event(vb::ui::MouseEntered, nullptr, {}));
                            }}}});
    vb::ui::registerShot({"account-avatar",
                          [] {
                              auto* s = stage({100, 48});
                              auto* round = new QxAvatarView(s);
                              round->setFrame({4, 4, 40, 40});
                              round->setImage(portrait());
                              auto* zoomed = new QxAvatarView(s);
                              zoomed->setIsZoomFlag(true);
                              zoomed->setFrame({54, 4, 40, 40});
                              zoomed->setImage(portrait());
                              return s;
                          },
                          {}});
    vb::ui::registerShot(
        {"account-name",
         [] {
             auto* s = stage({130, 26});
             auto* name = new QxUserSystemButton(s);
             name->setFrame({4, 4, 116, 18});
             name->setImage(vb::ui::imageNamed(vb::mainBundleIdentifier(), QStringLiteral("userSystemMenuArrow"), 2.0));
             name->setNameValue("Ann Lindqvist");
             return s;
         },
         {}});
    vb::ui::registerShot({"account-login",
                          [] {
                              auto* s = stage({160, 40});
                              auto* login = new QxUserSystemLoginButton(s);
                              login->setFrame({4, 4, 150, 32});
                              login->setTitle("Sign in");
                              return s;
                          },
                          {{"idle", [](QWidget*, vb::ManualClock&) {}},
                           {"progress", [](QWidget* w, vb::ManualClock& clock) {
                                w->findChild<QxUserSystemLoginButton*>()->setHaveProgress(true);
                                clock.advance(std::chrono::milliseconds(900));  // ".."
                            }}}});
}

TEST_F(AccountControlsTest, PicturesMatchTheirReferences) {
    registerShots();
    const QString dir = vb::test::picturesFolder();
    QStringList errors;
    const QStringList files = vb::ui::writeShots(dir, QStringLiteral("account-*"), 2.0, &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
    EXPECT_EQ(files.size(), 6);
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("account")));
}

}  // namespace
