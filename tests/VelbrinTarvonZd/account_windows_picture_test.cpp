// Pictures of the avatar chooser, collapsed and expanded with a picture, and
// of the user centre with a sample user, against their references.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QSlider>
#include <QTest>

#include "VelbrinTarvonZd/QxHome/UserSystem/QxAvatarImageView.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxMemuWindowController.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserCenterViewController.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/screenshot.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

// A landscape: sky, sun, hills.
QImage landscape() {
    QImage picture(480, 300, QImage::Format_ARGB32);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(picture.rect(), QColor(120, 180, 230));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 210, 80));
    p.drawEllipse(QPointF(340, 90), 40, 40);
    p.setBrush(QColor(80, 150, 80));
    p.drawEllipse(QPointF(120, 330), 220, 130);
    p.setBrush(QColor(60, 120, 70));
    p.drawEllipse(QPointF(400, 350), 200, 120);
    return picture;
}

TEST(AccountWindowsPictureTest, PicturesMatchTheirReferences) {
    vb::test::ensureGuiApp();
    vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    auto save = [&](QWidget* widget, const QString& name) {
        const QString file = dir + u'/' + name + QStringLiteral(".png");
        EXPECT_TRUE(vb::ui::renderWidget(widget, 2.0).save(file)) << file.toStdString();
        files << file;
    };

    vb::ui::Window main(QRectF(100, 100, 700, 500));
    QxMemuWindowController chooser(&main);
    chooser.window()->setFrameOrigin({600, 300});
    save(chooser.window(), QStringLiteral("avatarchooser-collapsed"));
    chooser.setIsShowed(true);
    chooser.otherButtonAcion();
    chooser.openPanel()->reject();
    chooser.openPanelDidEnd(false, {});
    chooser.avatarView()->setImage(landscape());
    chooser.sizeSlider()->setEnabled(true);
    chooser.addButton()->setEnabled(true);
    chooser.sizeSlider()->setValue(40);
    chooser.avatarView()->moveBy({-30, 10});
    save(chooser.window(), QStringLiteral("avatarchooser-expanded"));

    vb::NotificationCenter center;
    auto client = QxUserSystemClient::create(
        [](const QString&, const QVariantList&) {
            return vb::CallResult{{}, vb::CallError::PeerGone, {}};
        },
        center);
    QxUserCenterViewController centre(client.get());
    auto user = std::make_shared<QxUserInfo>();
    user->nickName = QStringLiteral("ada");
    user->avatarType = 1;
    user->avatarName = QStringLiteral("avatar4");
    user->level = 7;
    user->upgradeEx = 80;
    user->experience = 200;
    user->ranking = 42;
    user->badgeList = {QStringLiteral("guardBadge"), QStringLiteral("loveBadge")};
    for (const auto& [type, count, points] :
         {std::tuple{10, 12, 30}, std::tuple{21, 1, 5}, std::tuple{14, 3, 15}, std::tuple{22, 1, 7},
          std::tuple{31, 1, 1}, std::tuple{23, 2, 9}, std::tuple{30, 20, 133}})
        user->experienceInfoList.append(QxExperienceInfo::experienceWithType(type, count, quint64(points)));
    centre.reloadViewData(user);
    save(centre.displayWin(), QStringLiteral("usercentre-sample"));

    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("account/windows")));
}

}  // namespace
