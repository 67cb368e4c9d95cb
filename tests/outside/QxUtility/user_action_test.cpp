// The usage counts of the software centre and the toolbox: each lands in
// today's record under the action dictionary of the software it concerns.
#include "outside/QxUtility/QxUserActionManager.h"

#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>
#include "platform/defaults/keys.h"

namespace {

// The action dictionary of (identifier, version) in `record`, without its two keys.
QVariantMap countsOf(const QVariantList& record, const QString& identifier, const QString& version) {
    for (const QVariant& entry : record) {
        QVariantMap action = entry.toMap();
        if (action.take(kUserActionAppKey).toString() == identifier &&
            action.take(kUserActionAppVersionKey).toString() == version)
            return action;
    }
    return {};
}

TEST(QxUserActionManagerSoftware, CountsUnderTheSoftwaresOwnIdentifierAndVersion) {
    auto clock = std::make_shared<vb::ManualClock>(QDateTime(QDate(2026, 5, 4), QTime(10, 0)));
    vb::ScopedClock use(clock);
    QTemporaryDir dir;
    vb::UserDefaults defaults("com.velbrin.test", dir.filePath("defaults.plist"));
    QxUserActionManager usage(defaults, "com.velbrin.main", "2.0");

    usage.launchSoftware("com.example.tool", "1.0");
    usage.launchSoftware("com.example.tool", "1.0");
    usage.installSoftware("com.example.tool", "1.0", false);
    usage.installSoftware("com.example.tool", "1.1", true);
    usage.uninstallSoftware("com.example.tool", "1.1", false);
    usage.launchSoftware("", "1.0");  // no software: nothing
    // The banner's text never becomes a counter name.
    usage.bannerAdClick("<evil a=\"1\">");
    usage.bannerAdClick("42");

    const QVariantList record = defaults.arrayForKey("2026-05-04");
    EXPECT_EQ(record.size(), 3);
    EXPECT_EQ(countsOf(record, "com.example.tool", "1.0"),
              (QVariantMap{{"launch", qint64(2)}, {"install", qint64(1)}}));
    EXPECT_EQ(countsOf(record, "com.example.tool", "1.1"),
              (QVariantMap{{"update", qint64(1)}, {"uninstall", qint64(1)}}));
    EXPECT_EQ(countsOf(record, "com.velbrin.main", "2.0"), (QVariantMap{{"bannerAdClick", qint64(2)}}));
    EXPECT_EQ(defaults.arrayForKey(QxKey::k_User_Action_Date), QVariantList{"2026-05-04"});
}

}  // namespace
