// System tweaks end to end on the generated sample system (10.8.5): each
// site's settings written and reset through the defaults stand-in and read
// back, and the login background changed and put back.

#include "QxOptimizer/QxPrefence/QxPrefenceManager.h"
#include "QxOptimizer/SArtFile/SArtFile.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include "platform/files/rootpath.h"
#include "platform/system/version.h"
#include "tests/QxOptimizer/sample_root.h"

namespace {

// Drives one QxPrefenceManager through the whole cycle on a single root, so each step starts from
// what the step before left on disk. Each site is compared with a snapshot taken before its write,
// which shows that a reset leaves other settings alone. The artwork is parsed again from disk for
// each check, and the list stays empty unless the file has exactly 273 entries, so a file damaged
// by a change fails the size comparison.
QList<QSize> loginPictures() {
    const auto art = SArtFile::fromFile(vb::root::hostPath(SArtFile::sArtFilePath()));
    QList<QSize> sizes;
    if (!art || !art->header() || art->header()->entries.size() != 273) return sizes;
    for (const SFFileHeader& file : art->header()->entries.at(272).files) sizes << QSize(file.width, file.height);
    return sizes;
}

TEST(QxPrefenceSampleSystem, EachSiteIsWrittenAndResetAndTheLoginBackgroundChanged) {
    // A version set in the environment wins over the root's own, so it has to go before the
    // manager is made.
    qunsetenv(vb::kSystemVersionVariable);
    optimizer_test::SampleRoot sample;
    sample.generate();
    QxPrefenceManager::setScreenSizeProvider([] { return QSize(800, 600); });
    QxPrefenceManager manager;
    ASSERT_EQ(manager.curSysVersion(), "10.8.5");

    struct Site {
        int type;
        QStringList settings;
        QVariantMap expected;
    };
    const QString shots = vb::root::macHome() + "/Pictures/Screen Shots 2";
    for (const Site& site :
         {Site{QxOptionDock,
               {"autohide -bool yes", "no-glass -float 1.000000", "pinning -string start"},
               {{"autohide", true}, {"no-glass", 1.0}, {"pinning", "start"}}},
          Site{QxOptionFinder,
               {"AppleShowAllFiles -bool yes", "ShowPathbar -bool yes", "PathBarRootAtHome -bool no"},
               {{"AppleShowAllFiles", true}, {"ShowPathbar", true}, {"PathBarRootAtHome", false}}},
          Site{QxOptionSafari,
               {"RecentHistoryMenuItemsLimit -int 25", "WebKitHistoryAgeInDaysLimit -int 3"},
               {{"RecentHistoryMenuItemsLimit", qint64(25)}, {"WebKitHistoryAgeInDaysLimit", qint64(3)}}},
          Site{QxOptionScreenCapture,
               {"type -string tiff", "location -string " + shots},
               {{"type", "tiff"}, {"location", shots}}}}) {
        SCOPED_TRACE(site.type);
        // The snapshot has to precede the write. The managed keys are taken out of it below,
        // because a reset deletes them even where the sample had set them.
        const QVariantMap before = manager.loadSiteWithOptionType(site.type);
        manager.modifyProcessWithOptionType(site.type, site.settings);
        const QVariantMap written = manager.loadSiteWithOptionType(site.type);
        for (auto it = site.expected.begin(); it != site.expected.end(); ++it)
            EXPECT_EQ(written.value(it.key()), it.value()) << it.key().toStdString();
        manager.restoreOptionDefaults(site.type);
        QVariantMap untouched = before;
        for (const QString& key : QxPrefenceManager::managedKeysForType(site.type)) untouched.remove(key);
        EXPECT_EQ(manager.loadSiteWithOptionType(site.type), untouched);
    }

    const QString picture = vb::root::macHome() + "/Pictures/Beach.png";
    ASSERT_TRUE(QDir().mkpath(vb::root::hostPath(vb::root::macHome() + "/Pictures")));
    // 1200 × 900 exceeds the 800 × 600 screen, so both login pictures are expected at exactly the
    // screen's size.
    QImage image(1200, 900, QImage::Format_ARGB32);
    image.fill(0xffe0c080);
    ASSERT_TRUE(image.save(vb::root::hostPath(picture), "PNG"));
    const QList<QSize> shipped = loginPictures();
    ASSERT_EQ(shipped, (QList<QSize>{QSize(32, 20), QSize(64, 40)}));
    ASSERT_TRUE(manager.changeLoginBackImage(picture, false));
    EXPECT_EQ(loginPictures(), (QList<QSize>{QSize(800, 600), QSize(800, 600)}));
    // A reset takes no path and puts in the default pictures, 1024 × 640 and 2048 × 1280, not the
    // 32 × 20 and 64 × 40 pair the sample shipped with.
    ASSERT_TRUE(manager.changeLoginBackImage({}, true));
    EXPECT_EQ(loginPictures(), (QList<QSize>{QSize(1024, 640), QSize(2048, 1280)}));
    // The provider is static and would outlive this test.
    QxPrefenceManager::setScreenSizeProvider({});
}

}  // namespace
