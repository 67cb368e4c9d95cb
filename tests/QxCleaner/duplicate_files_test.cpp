// The duplicate search engine: size groups, quick and full digests with the
// byte-for-byte check, layered bundle comparison, exclusions, stopping, and
// the two digest functions.

#include "QxCleaner/QxDuplicateFiles.h"

#include "platform/dispatch/dispatch.h"
#include "platform/files/host_names.h"
#include "platform/log/log.h"
#include "tests/support/byte_named_files.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

namespace {

using Groups = std::set<std::set<QString>>;

// Records every call; optionally answers "stop" from a given point on.
class Recorder : public QxDuplicateFilesDelegate {
public:
    bool progressRate(float rate) override {
        std::lock_guard lock(mutex);
        threads.insert(vb::dispatch::currentThreadName());
        progress += rate;
        if (stopOnCompare && vb::dispatch::currentThreadName() == QLatin1String("Thread Compare")) return true;
        return false;
    }
    void addDuplicateFiles(const QList<QxFilePath>& files, std::uint64_t totalSize) override {
        {
            std::lock_guard lock(mutex);
            std::set<QByteArray> hosts;
            QStringList texts;
            for (const QxFilePath& file : files) {
                hosts.insert(file.hostBytes());
                texts.append(file.displayPath());
            }
            hostGroups.insert(hosts);
            shown.push_back(texts);
        }
        QxDuplicateFilesDelegate::addDuplicateFiles(files, totalSize);
    }
    void addDuplicateFileRecord(const QStringList& paths, std::uint64_t totalSize) override {
        std::shared_ptr<QxDuplicateFiles> stop;
        {
            std::lock_guard lock(mutex);
            threads.insert(vb::dispatch::currentThreadName());
            groups.insert(std::set<QString>(paths.begin(), paths.end()));
            sizes.push_back(totalSize);
            ++records;
            stop = stopEngineOnRecord;
        }
        if (stop) stop->stopThread();
    }

    Groups groupsFound() {
        std::lock_guard lock(mutex);
        return groups;
    }

    std::mutex mutex;
    Groups groups;
    std::set<std::set<QByteArray>> hostGroups;  // by the host paths' bytes
    std::vector<QStringList> shown;             // as the page shows them
    std::vector<std::uint64_t> sizes;
    int records = 0;
    float progress = 0;
    std::set<QString> threads;
    bool stopOnCompare = false;
    std::shared_ptr<QxDuplicateFiles> stopEngineOnRecord;
};

QByteArray pattern(qint64 size, char seed) {
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) data[i] = char(seed + (i * 7 + i / 251) % 61);
    return data;
}

QByteArray withByte(QByteArray data, qint64 index, char value) {
    data[index] = value;
    return data;
}

const char* kAnySize = "kMDItemFSSize >= '1' && kMDItemFSSize <= '209715200'";

class DuplicateFilesTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureApp(); }

    // Runs an engine to its end and answers what it reported.
    std::shared_ptr<Recorder> run(const QStringList& scope, const QString& condition = kAnySize,
                                  std::function<void(QxDuplicateFiles&, Recorder&)> prepare = {}) {
        auto recorder = std::make_shared<Recorder>();
        engine = QxDuplicateFiles::initWithPath(scope);
        engine->setSearchCondition(condition);
        if (prepare) prepare(*engine, *recorder);
        engine->start(recorder);
        EXPECT_TRUE(vb::dispatch::waitUntil([&] { return engine->isStoped(); }));
        // The engine lets its delegate go when its last thread is done.
        EXPECT_TRUE(vb::dispatch::waitUntil([&] { return recorder.use_count() == 1; }));
        return recorder;
    }

    vb::test::FixtureRoot root;
    std::shared_ptr<QxDuplicateFiles> engine;
};

TEST_F(DuplicateFilesTest, FindsEqualFilesByQuickThenFullDigest) {
    const QByteArray big = pattern(2 * 1024 * 1024, 'a');
    const QByteArray half = pattern(500 * 1024, 'k');
    // 2 MiB: two copies, and one equal in the first 12,288 bytes only.
    root.file("~/Dup/big1.bin", big);
    root.file("~/Dup/sub/big2.bin", big);
    root.file("~/Dup/big3.bin", withByte(big, 12288, 'Z'));
    // 500 KiB: two that differ in their last byte only, and three equal ones.
    root.file("~/Dup/half1.bin", half);
    root.file("~/Dup/half2.bin", withByte(half, half.size() - 1, 'Z'));
    root.file("~/Dup/same1.dat", pattern(500 * 1024 + 1, 'q'));
    root.file("~/Dup/same2.dat", pattern(500 * 1024 + 1, 'q'));
    root.file("~/Dup/same3.dat", pattern(500 * 1024 + 1, 'q'));
    // A lone size and a file outside the scope.
    root.file("~/Dup/lonely.bin", pattern(4000, 'x'));
    root.file("~/Other/big4.bin", big);

    vb::LogCapture log;
    auto found = run({"/Users/tester/Dup"});

    const Groups expected = {
        {"/Users/tester/Dup/big1.bin", "/Users/tester/Dup/sub/big2.bin"},
        {"/Users/tester/Dup/same1.dat", "/Users/tester/Dup/same2.dat", "/Users/tester/Dup/same3.dat"},
    };
    EXPECT_EQ(found->groups, expected);
    std::vector<std::uint64_t> sizes = found->sizes;
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::uint64_t>{500 * 1024 + 1, 2 * 1024 * 1024}));
    // The fractions of one complete search add up to 1.
    EXPECT_NEAR(found->progress, 1.0f, 1e-4);
    EXPECT_EQ(found->threads, (std::set<QString>{"Thread Search", "Thread Compare"}));
    EXPECT_TRUE(log.contains("Exit query"));
    EXPECT_TRUE(log.contains("search end, count:3"));
    EXPECT_TRUE(log.contains("searchDuplicateFiles start"));
    EXPECT_TRUE(log.contains("searchDuplicateFiles end, count: 2"));
}

TEST_F(DuplicateFilesTest, FilesWithEqualDigestsAreComparedByteForByte) {
    // A digest that collides for every file of one size: only the bytes can
    // tell the files apart.
    const QByteArray a = pattern(600 * 1024, 'a');
    const QByteArray b = withByte(a, 300000, 'Z');
    root.file("~/Dup/a1", a);
    root.file("~/Dup/b1", b);
    root.file("~/Dup/a2", a);
    root.file("~/Dup/c1", withByte(a, 5, 'Z'));
    root.file("~/Dup/b2", b);

    auto found = run({"/Users/tester/Dup"}, kAnySize, [](QxDuplicateFiles& search, Recorder&) {
        search.setDigestFilter([](const QString&) { return QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"); });
    });

    const Groups expected = {
        {"/Users/tester/Dup/a1", "/Users/tester/Dup/a2"},
        {"/Users/tester/Dup/b1", "/Users/tester/Dup/b2"},
    };
    EXPECT_EQ(found->groups, expected);
}

TEST_F(DuplicateFilesTest, LargeFilesWithEqualDigestsAreComparedByteForByte) {
    // Groups too big to keep in memory are compared by reading the files again.
    const qint64 size = 24 * 1024 * 1024;
    root.file("~/Dup/z1", size);
    root.file("~/Dup/z2", size);
    QFile odd(root.file("~/Dup/z3", size));
    ASSERT_TRUE(odd.open(QIODevice::ReadWrite) && odd.seek(20 * 1024 * 1024) && odd.write("x", 1) == 1);
    odd.close();

    auto found = run({"/Users/tester/Dup"}, kAnySize, [](QxDuplicateFiles& search, Recorder&) {
        search.setDigestFilter([](const QString&) { return QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"); });
    });
    EXPECT_EQ(found->groups, (Groups{{"/Users/tester/Dup/z1", "/Users/tester/Dup/z2"}}));
}

// Many files of one size: most share their first and last blocks, so only
// their middles (read side by side, or hashed whole when there are too many to
// read side by side) tell them apart. With every hash colliding, the bytes
// alone must still give the same groups.
TEST_F(DuplicateFilesTest, ManyFilesOfOneSizeDifferingInTheMiddle) {
    const QByteArray base = pattern(20000, 'm');
    Groups expected;
    for (int kind = 0; kind < 12; ++kind) {
        const QByteArray content = withByte(base, 10000, char('A' + kind));
        std::set<QString> copies;
        for (int copy = 0; copy < 3; ++copy) {
            const QString name = QStringLiteral("~/Dup/k%1/c%2").arg(kind).arg(copy);
            root.file(name, content);
            copies.insert(QString(name).replace("~", "/Users/tester"));
        }
        expected.insert(copies);
    }
    root.file("~/Dup/first", withByte(base, 0, 'Z'));
    root.file("~/Dup/last", withByte(base, base.size() - 1, 'Z'));
    root.file("~/Dup/middle", withByte(base, 10000, 'z'));
    // A pair among many of another size, equal in first and last block only.
    for (int i = 0; i < 4; ++i)
        root.file(QStringLiteral("~/Dup/o%1").arg(i), withByte(pattern(9000, 'o'), 4500, char('a' + i)));
    root.file("~/Dup/o-copy", withByte(pattern(9000, 'o'), 4500, 'c'));
    expected.insert({"/Users/tester/Dup/o2", "/Users/tester/Dup/o-copy"});

    for (const bool colliding : {false, true}) {
        SCOPED_TRACE(colliding ? "every hash colliding" : "hashes as they come");
        auto found = run({"/Users/tester/Dup"}, kAnySize, [&](QxDuplicateFiles& search, Recorder&) {
            if (colliding)
                search.setDigestFilter(
                    [](const QString&) { return QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"); });
        });
        EXPECT_EQ(found->groups, expected);
    }
}

// Bundles of one tree size are grouped as comparing every pair would group
// them, whether they differ in their layout, their bytes or a link's target.
TEST_F(DuplicateFilesTest, BundlesOfOneSizeDifferingInLayoutOrContents) {
    auto bundle = [&](const QString& name, int infoSize, char fill, const QByteArray& link = {}) {
        const QString path = "~/Apps/" + name + ".app/Contents";
        root.file(path + "/Info.plist", QByteArray(infoSize, fill));
        root.file(path + "/MacOS/tool", QByteArray(8000 - infoSize - link.size(), char(fill + 1)));
        if (!link.isEmpty()) root.symlink(path + "/link", QString::fromLatin1(link));
    };
    bundle("X1", 3000, 'x');
    bundle("X2", 3000, 'x');
    bundle("Y1", 3000, 'y');
    bundle("Y2", 3000, 'y');
    bundle("Y3", 3000, 'y');
    bundle("Z1", 2000, 'z');
    bundle("Z2", 2000, 'z');
    bundle("W", 2000, 'w');
    bundle("S1", 2997, 's', "a/b");
    bundle("S2", 2997, 's', "a/b");
    bundle("S3", 2997, 's', "a/c");

    vb::LogCapture log;
    auto found = run({"/Users/tester/Apps"});
    auto app = [](const char* name) { return QStringLiteral("/Users/tester/Apps/%1.app").arg(name); };
    const Groups expected = {
        {app("X1"), app("X2")}, {app("Y1"), app("Y2"), app("Y3")}, {app("Z1"), app("Z2")}, {app("S1"), app("S2")}};
    EXPECT_EQ(found->groups, expected);
    EXPECT_EQ(found->sizes, std::vector<std::uint64_t>(4, 8000));
}

TEST_F(DuplicateFilesTest, ComparesBundlesInLayers) {
    auto bundle = [&](const QString& path, char fill) {
        root.file(path + "/Contents/Info.plist", QByteArray(3000, fill));
        root.file(path + "/Contents/MacOS/tool", QByteArray(5000, char(fill + 1)));
    };
    bundle("~/Apps/One.app", 'a');
    bundle("~/Apps/copies/One.app", 'a');
    bundle("~/Apps/One copy.app", 'a');
    bundle("~/Apps/Two.app", 'm');
    bundle("~/Apps/more/Two.app", 'm');
    // A plain folder of the same tree size is no bundle and no result.
    root.file("~/Apps/Folder/Contents/Info.plist", QByteArray(3000, 'a'));
    root.file("~/Apps/Folder/Contents/MacOS/tool", QByteArray(5000, 'b'));

    vb::LogCapture log;
    auto found = run({"/Users/tester/Apps"});

    const Groups expected = {
        {"/Users/tester/Apps/One.app", "/Users/tester/Apps/copies/One.app", "/Users/tester/Apps/One copy.app"},
        {"/Users/tester/Apps/Two.app", "/Users/tester/Apps/more/Two.app"},
    };
    EXPECT_EQ(found->groups, expected);
    EXPECT_EQ(found->sizes, (std::vector<std::uint64_t>{8000, 8000}));
    EXPECT_TRUE(log.contains("[FIND-APP] 8000-0\n"));
    EXPECT_TRUE(log.contains("[FIND-APP] 8000-1\n"));
}

// Bundles whose names are not valid UTF-8 are compared by their bytes: both
// names read as the same text, and neither as a path to the other.
TEST_F(DuplicateFilesTest, ComparesBundlesNamedByBytes) {
    root.file("~/Apps/.keep", QByteArray("k"));
    const QByteArray apps = vb::encodeHostName(root.host("/Users/tester/Apps"));
    vb::test::ByteNamedFiles files(apps);
    for (const QByteArray name : {"Caf\xe9.app", "Caf\xe8.app"}) {
        files.write(name + "/Contents/Info.plist", QByteArray(3000, 'a'));
        files.write(name + "/Contents/MacOS/t\xff", QByteArray(5000, 'b'));
    }
    auto found = run({"/Users/tester/Apps"});
    EXPECT_EQ(found->hostGroups, (std::set<std::set<QByteArray>>{{apps + "/Caf\xe9.app", apps + "/Caf\xe8.app"}}));
}

TEST_F(DuplicateFilesTest, BundlesWithoutEqualPairYieldNothing) {
    for (char fill : {'a', 'b', 'c'}) {
        root.file(QStringLiteral("~/Apps/%1.app/Contents/Info.plist").arg(fill), QByteArray(3000, fill));
    }
    // Two equal ones behind an unequal first one are still found.
    root.file("~/Apps/d1.app/Contents/Info.plist", QByteArray(3000, 'd'));
    root.file("~/Apps/x/d1.app/Contents/Info.plist", QByteArray(3000, 'd'));

    auto found = run({"/Users/tester/Apps"});
    EXPECT_EQ(found->groups, (Groups{{"/Users/tester/Apps/d1.app", "/Users/tester/Apps/x/d1.app"}}));
}

TEST_F(DuplicateFilesTest, NeverGroupsTheUsersLibraryOrTrash) {
    const QByteArray data = pattern(1000, 'e');
    root.file("~/keep.txt", data);
    root.file("~/Library/Caches/copy.txt", data);
    root.file("~/.Trash/copy.txt", data);
    root.file("~/Library2/copy.txt", data);
    root.file("~/Documents/.Trash-old/copy.txt", data);

    auto found = run({"/Users/tester"});
    EXPECT_EQ(found->groups, (Groups{{"/Users/tester/keep.txt", "/Users/tester/Library2/copy.txt",
                                      "/Users/tester/Documents/.Trash-old/copy.txt"}}));
}

// Names that are not valid UTF-8 are read and reported by their bytes. Each
// row writes its files (content key -> names) and expects groups of names: a
// file and a folder named so are grouped with their copies; names that differ
// only in invalid bytes stay distinct members; an invalid name never stands
// for a different file whose valid name spells U+FFFD.
TEST_F(DuplicateFilesTest, GroupsFilesWhoseNamesAreNotUtf8ByTheirBytes) {
    struct Row {
        const char* name;
        std::vector<std::pair<QByteArray, std::vector<QByteArray>>> files;  // content -> names
        std::set<std::set<QByteArray>> groups;
    };
    const QByteArray small = pattern(3000, 'u'), big = pattern(1024 * 1024 + 10, 'v');
    const QByteArray other = pattern(3000, 'k');
    const std::vector<Row> rows = {
        {"invalid file and folder names beside valid ones",
         {{small, {"copy.bin", "a\xff.bin", "d\xfe/b.bin"}}, {big, {"copy-big.bin", "big\xff.bin"}}},
         {{"copy.bin", "a\xff.bin", "d\xfe/b.bin"}, {"copy-big.bin", "big\xff.bin"}}},
        {"two names differing only in invalid bytes",
         {{small, {"z\xff.bin", "z\xfe.bin"}}},
         {{"z\xff.bin", "z\xfe.bin"}}},
        {"three copies, two of them differing only in invalid bytes",
         {{small, {"y\xff.bin", "y\xfe.bin", "ycopy.bin"}}},
         {{"y\xff.bin", "y\xfe.bin", "ycopy.bin"}}},
        {"an invalid name beside a different file whose name spells U+FFFD",
         {{small, {"w\xff.bin", "wcopy.bin"}}, {other, {"w\xef\xbf\xbd.bin"}}},
         {{"w\xff.bin", "wcopy.bin"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString scope = QStringLiteral("/Users/tester/Dup-%1").arg(&row - rows.data());
        root.folder(scope);
        vb::test::ByteNamedFiles files(QFile::encodeName(root.host(scope)));
        for (const auto& [content, names] : row.files)
            for (const QByteArray& name : names) files.write(name, content);

        auto found = run({scope});
        std::set<std::set<QByteArray>> expected;
        for (const auto& group : row.groups) {
            std::set<QByteArray> paths;
            for (const QByteArray& name : group) paths.insert(files.path(name));
            expected.insert(paths);
        }
        EXPECT_EQ(found->hostGroups, expected);
        // Shown with each invalid byte marked, so that members read apart.
        for (const auto& group : found->shown)
            EXPECT_EQ(std::set<QString>(group.begin(), group.end()).size(), group.size());
    }
}

TEST_F(DuplicateFilesTest, StopsDuringTheComparePhase) {
    for (int i = 0; i < 6; ++i) {
        const QByteArray data = pattern(2000 + i, char('a' + i));
        root.file(QStringLiteral("~/Dup/%1-1").arg(i), data);
        root.file(QStringLiteral("~/Dup/%1-2").arg(i), data);
    }
    struct Case {
        const char* name;
        bool delegateSaysStop;
    };
    for (const Case& c : {Case{"delegate answers YES", true}, Case{"stopThread from a report", false}}) {
        SCOPED_TRACE(c.name);
        auto found = run({"/Users/tester/Dup"}, kAnySize, [&](QxDuplicateFiles& search, Recorder& recorder) {
            search.setDigestThreadCount(4);
            if (c.delegateSaysStop)
                recorder.stopOnCompare = true;
            else
                recorder.stopEngineOnRecord = search.shared_from_this();
        });
        EXPECT_TRUE(engine->isStoped());
        EXPECT_EQ(found->records, 1);  // the first size group, then nothing more
        found->stopEngineOnRecord.reset();
    }
}

TEST_F(DuplicateFilesTest, ConditionThatCannotBeParsedStopsTheEngine) {
    root.file("~/Dup/a", pattern(100, 'a'));
    root.file("~/Dup/b", pattern(100, 'a'));
    auto found = run({"/Users/tester/Dup"}, "kMDItemFSSize >=");
    EXPECT_TRUE(found->groups.empty());
    EXPECT_EQ(found->progress, 0.0f);
}

TEST_F(DuplicateFilesTest, ConditionSelectsTheSizes) {
    root.file("~/Dup/small1", pattern(999, 's'));
    root.file("~/Dup/small2", pattern(999, 's'));
    root.file("~/Dup/fit1", pattern(1000, 'f'));
    root.file("~/Dup/fit2", pattern(1000, 'f'));
    root.file("~/Dup/note1.emlx", pattern(1500, 'n'));
    root.file("~/Dup/note2.emlx", pattern(1500, 'n'));
    auto found = run({"/Users/tester/Dup"},
                     "kMDItemFSSize >= '1000' && kMDItemFSSize <= '2000' && "
                     "(kMDItemContentType != 'com.apple.mail.emlx')");
    EXPECT_EQ(found->groups, (Groups{{"/Users/tester/Dup/fit1", "/Users/tester/Dup/fit2"}}));
}

// --- Digest functions ---------------------------------------------------------

QString md5(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

TEST(FileDigestTest, FileMD5HashCreateWithPath) {
    vb::test::FixtureRoot root;
    const QByteArray data = pattern(20000, 'd');
    const QString empty = root.file("/d/empty", QByteArray());
    const QString file = root.file("/d/file", data);
    const QString folder = root.folder("/d/folder");
    struct Case {
        QString path;
        std::size_t chunk;
        std::int32_t limit;
        QString expected;  // null: no digest
    };
    const Case cases[] = {
        {empty, 0, 0, "d41d8cd98f00b204e9800998ecf8427e"},
        {empty, 0, 1, "d41d8cd98f00b204e9800998ecf8427e"},
        {root.host("/d/missing"), 0, 0, QString()},
        {folder, 0, 0, QString()},
        {QString(), 0, 0, QString()},
        {file, 0, 0, md5(data)},
        {file, 100000, 0, md5(data)},
        {file, 0, 1, md5(data.left(12288))},  // three chunks of 4096
        {file, 1000, 1, md5(data.left(3000))},
        {file, 1000, 4, md5(data.left(6000))},
        {file, 1000, 100, md5(data)},
        {file, 0, -3, md5(data.left(4096))},  // a negative limit stops after the first chunk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(QStringLiteral("%1 chunk %2 limit %3").arg(c.path).arg(c.chunk).arg(c.limit)));
        const QString digest = FileMD5HashCreateWithPath(c.path, c.chunk, c.limit);
        EXPECT_EQ(digest.isNull(), c.expected.isNull());
        EXPECT_EQ(digest, c.expected);
    }
}

TEST(FileDigestTest, FileMD5HashWithPath) {
    vb::test::FixtureRoot root;
    const QByteArray data = "abcdef";
    const QString file = root.file("/d/file", data);
    auto upper = [](const QByteArray& bytes) { return md5(bytes).toUpper(); };
    EXPECT_EQ(FileMD5HashWithPath(file, 0), upper(data));
    EXPECT_EQ(FileMD5HashWithPath(file, -1), upper(data));
    EXPECT_EQ(FileMD5HashWithPath(file, 2), upper("ab"));
    EXPECT_EQ(FileMD5HashWithPath(file, 6), upper(data));
    EXPECT_EQ(FileMD5HashWithPath(file, 99), upper(data));
    EXPECT_EQ(FileMD5HashWithPath(root.file("/d/empty", QByteArray()), 0), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_TRUE(FileMD5HashWithPath(root.host("/d/missing"), 0).isNull());
}

}  // namespace
