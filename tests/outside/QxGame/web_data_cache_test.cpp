// The web data cache: what is stored reads back across instances, one entry
// per key, and an entry that does not read back whole reads as nothing.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "outside/QxGame/QxWebDataCache.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"

namespace {

// Exercises the web data cache in temporary folders: round trips, odd keys, damaged entries, and
// the default and named folders under a scoped root. This helper finds the single entry file
// without knowing how a key becomes a file name, and gives an empty string when the folder holds
// no file or several. The damage test uses it to overwrite a valid entry on disk before reading it
// back through the cache.
QString onlyEntry(const QString& folder) {
    const QStringList files = QDir(folder).entryList(QDir::Files);
    return files.size() == 1 ? QDir(folder).filePath(files.first()) : QString();
}

TEST(WebDataCacheTest, KeepsDataByKeyAcrossInstances) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("cache");
    // 70000 bytes is more than a 16-bit length can count, and i * 7 cut to a byte runs through all
    // 256 values, zeros included.
    QByteArray binary(70000, '\0');
    for (int i = 0; i < binary.size(); ++i) binary[i] = char(i * 7);
    {
        QxWebDataCache cache(folder);
        EXPECT_FALSE(cache.dataFromKey("/game/"));
        ASSERT_TRUE(cache.storeData("first", "/game/"));
        ASSERT_TRUE(cache.storeData(binary, "/game/"));  // replaces
        ASSERT_TRUE(cache.storeData("other", "/other/"));
        ASSERT_TRUE(cache.storeData(QByteArray(), "empty"));
    }
    QxWebDataCache again(folder);
    EXPECT_EQ(again.dataFromKey("/game/"), binary);
    EXPECT_EQ(again.dataFromKey("/other/"), QByteArray("other"));
    // Empty data is still an entry: the result holds an empty array, unlike the missing key below,
    // which gives no value.
    EXPECT_EQ(again.dataFromKey("empty"), QByteArray());
    EXPECT_FALSE(again.dataFromKey("/game"));
    // Four stores under three keys leave three files, as the second "/game/" replaced the first.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
}

TEST(WebDataCacheTest, AKeyNeverNamesAPath) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("cache");
    QxWebDataCache cache(folder);
    const QString key = "../../escaped";
    ASSERT_TRUE(cache.storeData("x", key));
    EXPECT_EQ(cache.dataFromKey(key), QByteArray("x"));
    EXPECT_FALSE(QFile::exists(dir.filePath("escaped")));
    EXPECT_FALSE(onlyEntry(folder).isEmpty());
}

TEST(WebDataCacheTest, AnEntryThatDoesNotReadBackWholeIsNothing) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("cache");
    const QByteArray data = "<html>the game page</html>";
    const QByteArray whole = QxWebDataCache::encodeEntry(data, "/game/");
    // The untouched entry must decode first, or the refusals below would prove nothing about the
    // changes made to it.
    ASSERT_EQ(QxWebDataCache::decodeEntry(whole, "/game/"), data);

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray flipped = whole;
    flipped[whole.size() / 2] = char(flipped[whole.size() / 2] ^ 0x01);
    QByteArray longer = whole;
    // The 6 is the byte length of "/game/", so this index is right for that key only. The data has
    // 26 bytes and the entry now claims 27.
    longer[8 + 4 + 6 + 7] = char(data.size() + 1);  // the data's length, one more
    // The entry for "/other/" is undamaged, so refusing it shows that decoding compares the key as
    // well.
    const std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"truncated", whole.left(whole.size() - 1)},
        {"cut in the data", whole.left(30)},
        {"grown", whole + "x"},
        {"one bit changed", flipped},
        {"length beyond the file", longer},
        {"another key's entry", QxWebDataCache::encodeEntry(data, "/other/")},
        {"not an entry", QByteArray(200, 'a')},
    };
    vb::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(QxWebDataCache::decodeEntry(c.bytes, "/game/"));
        QxWebDataCache cache(folder);
        // Writes a valid entry over the previous case's damage, so the folder still holds exactly
        // one file for onlyEntry.
        ASSERT_TRUE(cache.storeData(data, "/game/"));
        QFile file(onlyEntry(folder));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        // Closing flushes the written bytes to disk before the cache reads the file.
        file.close();
        EXPECT_FALSE(cache.dataFromKey("/game/"));
    }
}

TEST(WebDataCacheTest, TheDefaultCacheLiesInTheUsersCachesUnderTheRoot) {
    QTemporaryDir root;
    // Must exist before the cache is made, since the expected folder is built from this root and
    // user name.
    const vb::root::ScopedRoot scope(root.path(), QStringLiteral("tester"));
    QxWebDataCache cache;
    EXPECT_EQ(cache.folder(), root.filePath("Users/tester/Library/Caches/Velbrin/WebData"));
    EXPECT_TRUE(cache.storeData("page", "/game/"));
    EXPECT_EQ(QxWebDataCache().dataFromKey("/game/"), QByteArray("page"));
}

TEST(WebDataCacheTest, ASubFolderCacheLiesBesideTheDefaultAndRefusesOtherNames) {
    QTemporaryDir root;
    const vb::root::ScopedRoot scope(root.path(), QStringLiteral("tester"));
    // A whole web address serves as key, with slashes, a query and a closing "/.." that must not
    // act as a path.
    const QString key = QStringLiteral("https://example.com/icons/a/b.png?size=2&x=/..");
    {
        std::optional<QxWebDataCache> icons = QxWebDataCache::withSubDirectory("SoftIcons");
        ASSERT_TRUE(icons);
        EXPECT_EQ(icons->folder(), root.filePath("Users/tester/Library/Caches/Velbrin/SoftIcons"));
        ASSERT_TRUE(icons->storeData("icon", key));
    }
    // Another object over the same name reads it; the default cache and another
    // sub-folder do not.
    EXPECT_EQ(QxWebDataCache::withSubDirectory("SoftIcons")->dataFromKey(key), QByteArray("icon"));
    EXPECT_FALSE(QxWebDataCache().dataFromKey(key));
    EXPECT_FALSE(QxWebDataCache::withSubDirectory("ToolIcons")->dataFromKey(key));
    EXPECT_EQ(QDir(root.filePath("Users/tester/Library/Caches/Velbrin/SoftIcons")).entryList(QDir::Files).size(), 1);

    // From Caches/Velbrin, "../x" would resolve to Caches/x, which is the folder checked for after
    // the loop.
    for (const char* name : {"", ".", "..", "../x", "a/b", "/abs", ".hidden", "a\\b"})
        EXPECT_FALSE(QxWebDataCache::withSubDirectory(QString::fromUtf8(name))) << name;
    EXPECT_FALSE(QDir(root.filePath("Users/tester/Library/Caches/x")).exists());
}

}  // namespace
