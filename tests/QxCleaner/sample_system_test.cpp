// The cleaner manager over the generated sample Mac system: a scan of every
// kind finds junk of each kind, measures it, names its groups, keeps Mac paths,
// applies the exclude list, and the removal lists take what is checked.

#include <QFile>
#include <QFileInfo>

#include <ftw.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "tests/QxCleaner/manager_fixture.h"
#include "tools/samplemac/samplemac.h"

namespace {

using managertest::ManagerTest;
using namespace std::chrono_literals;

// Bytes under a set of host paths, as du counts them (apparent sizes, links not
// followed) but without the folders' own sizes: every file, link or other
// entry below any of the paths counts once, however many paths reach it.
std::set<std::string>* walkSeen = nullptr;
std::uint64_t walkBytes = 0;
int countEntry(const char* path, const struct stat* st, int type, FTW*) {
    if (type != FTW_D && type != FTW_DNR && walkSeen->insert(path).second) walkBytes += std::uint64_t(st->st_size);
    return 0;
}
std::uint64_t unionSize(const QStringList& hostPaths) {
    std::set<std::string> seen;
    walkSeen = &seen;
    walkBytes = 0;
    for (const QString& p : hostPaths) ::nftw(QFile::encodeName(p).constData(), countEntry, 64, FTW_PHYS);
    walkSeen = nullptr;
    return walkBytes;
}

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

// Every path is offered once, in one kind and one group: the sizes of all kinds
// add up to what the offered paths hold together. (The user's caches hold the
// browsers' cache folders, the Safari cache holds its previews, the system logs
// hold a folder of its own group, and the private log groups share names.)
TEST_F(ManagerTest, EveryPathIsOfferedAndCountedOnce) {
    vb::samplemac::Options options;
    options.root = f.root();
    options.login = QStringLiteral("tester");
    ASSERT_TRUE(vb::samplemac::generate(options).ok());
    removeLanguages({"sv", "pl", "nl", "da", "fi", "pt", "ru", "nb", "cs", "tr"});

    manager->startScan(QxCleanerScanAll);
    ASSERT_TRUE(manager->waitUntilScanEnd(QxCleanerScanAll, 60s));

    QStringList offered;  // Mac paths, with repeats
    std::uint64_t kinds = 0;
    auto take = [&](const QxLogCachesItemPtr& group) {
        kinds += group->fileSize();
        for (const auto& child : group->realSubItems()) offered << child->filePath();
    };
    for (const auto& group : manager->logsCacheArray()) take(group);
    std::uint64_t browsersAndLanguages = 0;
    for (const auto& browser : manager->browsersArray()) {
        browsersAndLanguages += browser->fileSize();
        for (const auto& group : browser->realSubItems()) take(group);
    }
    for (const auto& group : manager->preferencesArray()) take(group);
    for (const auto& language : manager->languageArray()) {
        kinds += language->fileSize();
        browsersAndLanguages += language->fileSize();
        for (const auto& child : language->realSubItems()) offered << child->filePath();
    }
    // Browsers and languages count everything in their kind sizes.
    EXPECT_EQ(manager->browserSize() + manager->languageSize(), browsersAndLanguages);

    // No path twice, none inside another.
    QStringList sorted = offered;
    sorted.sort();
    for (qsizetype i = 1; i < sorted.size(); ++i)
        EXPECT_FALSE(sorted.at(i) == sorted.at(i - 1) || sorted.at(i).startsWith(sorted.at(i - 1) + u'/'))
            << sorted.at(i - 1).toStdString() << " and " << sorted.at(i).toStdString();

    QStringList hostPaths;
    for (const QString& p : std::as_const(offered)) hostPaths << f.host(p);
    ASSERT_GT(kinds, 0u);
    EXPECT_EQ(kinds, unionSize(hostPaths));

    // The executables to thin lie outside every offered path.
    for (const auto& item : manager->binaresArray())
        for (const QString& mach : item->getMachPaths())
            for (const QString& p : std::as_const(offered))
                EXPECT_FALSE(mach.startsWith(p + u'/')) << mach.toStdString() << " in " << p.toStdString();
}

}  // namespace
