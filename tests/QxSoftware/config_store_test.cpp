// The settings store: loading, the 5 s write of a change, the write when the
// store goes, and a failed write tried again.
#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"
#include "platform/dispatch/clock.h"
#include "platform/files/rootpath.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Each test gets its own root folder and a clock moved by hand, so five seconds pass in one
// advance() call and the stored file can be read straight from disk. Members are built from top to
// bottom: the clock and the root are in place before the path is worked out and before a test body
// makes its store.
class ConfigStoreTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureApp(); }
    // A root that is no dictionary comes back as an empty map through toMap(), so a wrong file
    // fails the comparison.
    QVariantMap onDisk() const { return vb::readPlistFile(file).value.toMap(); }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock scoped{clock};
    vb::test::FixtureRoot root;
    const QString file = vb::root::preferencesFile("com.velbrin.software.config");
};

TEST_F(ConfigStoreTest, AFirstLaunchHasNothingAndWritesNothing) {
    QxConfigManager store;
    EXPECT_EQ(store.filePath(), root.host("~/Library/Preferences/com.velbrin.software.config.plist"));
    EXPECT_FALSE(store.configFromKey("kQxUpdateStoreKey").isValid());
    EXPECT_FALSE(store.configFromKey("kQxDownFileStoreKey").isValid());
    // Six periods of 5 s pass without a change, so a store that wrote on every tick would have
    // left a file.
    clock->advance(std::chrono::seconds(30));
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(ConfigStoreTest, ChangesAreWrittenOnceByTheNextTick) {
    QxConfigManager store;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(store.setConfig(QVariantMap{{"ignore", i}}, QStringLiteral("key%1").arg(i)));
        clock->advance(std::chrono::milliseconds(90));
    }
    EXPECT_FALSE(QFileInfo::exists(file)) << "nothing before the tick";
    // The ten changes took 10 x 90 = 900 ms; another 4100 ms brings the clock to exactly 5000 ms
    // after the store was made, where the tick falls.
    clock->advance(std::chrono::milliseconds(4100));
    ASSERT_TRUE(QFileInfo::exists(file)) << "within 5 s";
    EXPECT_EQ(onDisk().size(), 10) << "all ten in one write";
    EXPECT_FALSE(store.configChanged());

    // Without a change the next ticks leave the file alone.
    QFile::remove(file);
    clock->advance(std::chrono::seconds(10));
    EXPECT_FALSE(QFileInfo::exists(file));

    // A null value or an empty key changes nothing.
    EXPECT_FALSE(store.setConfig(QVariant(), "key1"));
    EXPECT_FALSE(store.setConfig(1, QString()));
    EXPECT_EQ(store.configFromKey("key1"), (QVariantMap{{"ignore", 1}}));
    EXPECT_FALSE(store.configChanged());
}

TEST_F(ConfigStoreTest, LoadsADictionaryAndReplacesAnyOtherRoot) {
    root.plist("~/Library/Preferences/com.velbrin.software.config.plist", QVariantList{1, 2});
    {
        QxConfigManager store;
        EXPECT_FALSE(store.configFromKey("0").isValid());
        store.setConfig(QVariantMap{{"com.maker.app", QVariantMap{{"ignore", true}}}}, "kQxUpdateStoreKey");
        clock->advance(std::chrono::seconds(5));
        EXPECT_EQ(vb::readPlistFile(file).value.typeId(), QMetaType::QVariantMap);
    }
    // The first store is gone, so this one can only know the value from the file.
    QxConfigManager again;
    EXPECT_EQ(again.configFromKey("kQxUpdateStoreKey").toMap().value("com.maker.app").toMap().value("ignore"), true);
}

TEST_F(ConfigStoreTest, AChangeIsWrittenWhenTheStoreGoes) {
    {
        QxConfigManager store;
        store.setConfig("last", "kQxDownFileStoreKey");
        // One second is short of the 5 s tick, so only the store's end can have written the value.
        clock->advance(std::chrono::seconds(1));
    }
    EXPECT_EQ(onDisk().value("kQxDownFileStoreKey"), "last");
}

TEST_F(ConfigStoreTest, AFailedWriteIsTriedAgain) {
    // A file where the Preferences folder should be makes every write fail.
    QDir(root.host("~/Library/Preferences")).removeRecursively();
    root.file("~/Library/Preferences", 1);
    QxConfigManager store;
    store.setConfig(7, "kQxUpdateStoreKey");
    clock->advance(std::chrono::seconds(5));
    EXPECT_TRUE(store.configChanged()) << "kept for the next tick";

    // Nothing is left at that path now, so the next write has to make the folder as well as the
    // file.
    QFile::remove(root.host("~/Library/Preferences"));
    clock->advance(std::chrono::seconds(5));
    EXPECT_FALSE(store.configChanged());
    EXPECT_EQ(onDisk().value("kQxUpdateStoreKey"), 7);
}

}  // namespace
