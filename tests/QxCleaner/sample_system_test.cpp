// The cleaner manager over the generated sample Mac system: a scan of every
// kind finds junk of each kind, measures it, names its groups, keeps Mac paths,
// applies the exclude list, and the removal lists take what is checked.

#include <QFileInfo>

#include "tests/QxCleaner/manager_fixture.h"
#include "tools/samplemac/samplemac.h"

namespace {

using managertest::ManagerTest;
using namespace std::chrono_literals;

void expectMacPath(const QString& path, const QString& root) {
    EXPECT_TRUE(path.startsWith(u'/')) << path.toStdString();
    EXPECT_FALSE(path.startsWith(root)) << path.toStdString();
}

TEST_F(ManagerTest, EveryKindOverTheSampleSystem) {
    vb::samplemac::Options options;
    options.root = f.root();
    options.login = QStringLiteral("tester");
    ASSERT_TRUE(vb::samplemac::generate(options).ok());
    removeLanguages({"sv", "pl", "nl", "da", "fi", "pt", "ru", "nb", "cs", "tr"});
    const QString excluded = QStringLiteral("/Users/tester/Library/Logs");
    exclude.addNewFilePath(QVariantList{excluded});

    manager->startScan(QxCleanerScanAll);
    ASSERT_TRUE(manager->waitUntilScanEnd(QxCleanerScanAll, 60s));
    const QString root = f.root();

    // Logs and caches: named, measured, Mac paths, nothing under the excluded folder.
    ASSERT_FALSE(manager->logsCacheArray().isEmpty());
    for (const auto& group : manager->logsCacheArray()) {
        EXPECT_FALSE(group->itemName().isEmpty());
        EXPECT_GT(group->fileSize(), 0u) << group->itemName().toStdString();
        for (const auto& child : group->realSubItems()) {
            expectMacPath(child->filePath(), root);
            EXPECT_GT(child->fileSize(), 0u) << child->filePath().toStdString();
            EXPECT_FALSE(child->filePath().startsWith(excluded + u'/') || child->filePath() == excluded)
                << child->filePath().toStdString();
            EXPECT_TRUE(QFileInfo::exists(f.host(child->filePath()))) << child->filePath().toStdString();
        }
    }
    EXPECT_GT(manager->logCacheSize(), 0u);

    // Browsers: the four browsers' data.
    EXPECT_EQ(manager->browsersArray().size(), 4);
    for (const auto& browser : manager->browsersArray()) {
        EXPECT_FALSE(browser->itemName().isEmpty());
        EXPECT_GT(browser->fileSize(), 0u);
        for (const auto& child : browser->realSubItems()) {
            EXPECT_FALSE(child->itemName().isEmpty());
            EXPECT_GT(child->fileSize(), 0u) << child->itemName().toStdString();
        }
    }
    EXPECT_GT(manager->browserSize(), 0u);

    // Languages, both views.
    EXPECT_FALSE(manager->languageArray().isEmpty());
    EXPECT_FALSE(manager->languageAppArray().isEmpty());
    for (const auto& item : manager->languageAppArray()) expectMacPath(item->appPath(), root);
    EXPECT_GT(manager->languageSize(), 0u);

    // Executables: some to thin, the signed one unchecked and not counted.
    ASSERT_FALSE(manager->binaresArray().isEmpty());
    int signedApps = 0;
    std::uint64_t unsignedBytes = 0;
    for (const auto& item : manager->binaresArray()) {
        expectMacPath(item->appPath(), root);
        EXPECT_GT(item->fileSize(), 0u) << item->appPath().toStdString();
        for (const QString& mach : item->getMachPaths()) {
            expectMacPath(mach, root);
            EXPECT_TRUE(mach.startsWith(item->appPath() + u'/')) << mach.toStdString();
        }
        if (item->isSign()) {
            ++signedApps;
            EXPECT_EQ(item->checkStat(), 0);
        } else {
            unsignedBytes += item->fileSize();
        }
    }
    EXPECT_GE(signedApps, 1);
    EXPECT_EQ(manager->binarySize(), unsignedBytes);

    // Leftovers: preference files and support folders of absent applications.
    EXPECT_FALSE(manager->preferencesArray().isEmpty());
    for (const auto& group : manager->preferencesArray()) {
        EXPECT_FALSE(group->itemName().isEmpty());
        for (const auto& child : group->realSubItems()) expectMacPath(child->filePath(), root);
    }

    // Check everything, then build every removal list.
    for (const auto& g : manager->logsCacheArray()) g->setCheckStat(1);
    for (const auto& g : manager->preferencesArray()) g->setCheckStat(1);
    for (const auto& b : manager->binaresArray()) b->setCheckStat(1);
    QStringList paths, machFiles;
    EXPECT_GT(manager->removeLogsCache(paths), 0u);
    EXPECT_GT(manager->removeWebCaches(paths), 0u);
    EXPECT_GT(manager->removeLanguage(paths), 0u);
    EXPECT_GT(manager->removeAppLeftOver(paths), 0u);
    EXPECT_GT(manager->removeBinariesFiles(machFiles), 0u);
    EXPECT_FALSE(paths.isEmpty());
    for (const QString& p : paths) {
        expectMacPath(p, root);
        EXPECT_FALSE(p.startsWith(excluded + u'/')) << p.toStdString();
    }
    EXPECT_TRUE(manager->logsCacheArray().isEmpty());
    EXPECT_TRUE(manager->browsersArray().isEmpty());
    EXPECT_TRUE(manager->languageArray().isEmpty());
    EXPECT_TRUE(manager->languageAppArray().isEmpty());
    EXPECT_TRUE(manager->preferencesArray().isEmpty());
}

}  // namespace
