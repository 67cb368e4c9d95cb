// The signature database writer: records read back as the scanner reads them,
// the head digest's limit, and a failed write leaving an existing file alone.
#include "QxSecurity/QxTorjan/QxAddTorjanItems.h"
#include "QxSecurity/TorjanDbManipulator/QxSqliteManager.h"
#include "tests/support/printers.h"
#include "tools/sigdb/sigdb.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The digest comes back as 32 lower-case hex digits, the text form in which the tests compare head
// and whole-file digests.
QString md5(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The file closes when f goes out of scope, so its bytes are on disk before a caller hands the
// path on. A failed open fails the test but still returns the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return f.fileName();
}

TEST(SignatureDatabaseWriter, WritesRecordsTheScannerReads) {
    QTemporaryDir dir;
    // 70000 bytes past the head limit, so the digest of the head and that of the whole file must
    // differ. The bytes start uninitialized because the next loop fills them.
    QByteArray big(QxTorjanItem::kHeadCodeLength + 70000, Qt::Uninitialized);
    // The pattern varies from byte to byte (0 at index 0, 7919 >> 3 = 989 cut to one byte at index
    // 1), so a digest taken over the wrong stretch would not match.
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char((i * 7919) >> 3);
    const QByteArray small("tiny trojan");
    const QString bigFile = writeFile(dir, "big.bin", big);
    const QString smallFile = writeFile(dir, "small.bin", small);
    const QString output = dir.filePath("demo.sql");

    ASSERT_TRUE(vb::sigdb::write(output, {"DemoDB", "3.2"}, {{"OSX/Big.A", bigFile}, {"OSX/Small.B", smallFile}}));
    // Hidden files are counted too: the two samples and the output make three.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);  // no staging file left

    const auto info = QxSqliteManager::dataBaseForPath(output);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name(), "DemoDB");
    EXPECT_EQ(info->version(), "3.2");
    QxSqliteManager db;
    ASSERT_TRUE(db.openDataBase(output));
    ASSERT_EQ(db.TorjanItemArray().size(), 2);
    const auto first = db.TorjanItemArray()[0];
    const auto second = db.TorjanItemArray()[1];
    EXPECT_NE(first->name(), "OSX/Big.A");  // stored enciphered
    first->deCodeTrojanInfo();
    second->deCodeTrojanInfo();
    EXPECT_EQ(first->name(), "OSX/Big.A");
    EXPECT_EQ(first->fileSize(), uint64_t(big.size()));
    // The head digest stops at kHeadCodeLength, while the code digest below covers the whole file.
    EXPECT_EQ(first->headeCode(), md5(big.left(QxTorjanItem::kHeadCodeLength)));
    EXPECT_EQ(first->TorjanCode(), md5(big));
    // The writer was given no clean-up list, so the optional is empty rather than holding an empty
    // list.
    EXPECT_FALSE(first->killArray());
    EXPECT_EQ(second->name(), "OSX/Small.B");
    EXPECT_EQ(second->fileSize(), uint64_t(small.size()));
    // This sample is shorter than the head limit, so both of its digests are the same value.
    EXPECT_EQ(second->headeCode(), md5(small));
    EXPECT_EQ(second->TorjanCode(), md5(small));
}

TEST(SignatureDatabaseWriter, FailuresLeaveTheOutputAlone) {
    QTemporaryDir dir;
    const QString output = dir.filePath("kept.sql");
    const QString file = writeFile(dir, "a.bin", "a");
    // A defaulted description is accepted here, whereas the explicit empty name further down is
    // refused.
    ASSERT_TRUE(vb::sigdb::write(output, {}, {{"OSX/A", file}}));
    QFile before(output);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray kept = before.readAll();

    // The sound record comes first, so the call fails although part of its input could be written.
    EXPECT_FALSE(vb::sigdb::write(output, {}, {{"OSX/A", file}, {"OSX/Gone", dir.filePath("missing.bin")}}));
    EXPECT_FALSE(vb::sigdb::write(output, {}, {{"", file}}));
    EXPECT_FALSE(vb::sigdb::write(output, {"", "1"}, {}));
    EXPECT_FALSE(vb::sigdb::write(dir.filePath("wrong.SQL"), {}, {{"OSX/A", file}}));
    QFile after(output);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), kept);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"a.bin", "kept.sql"}));

    // Writing again replaces the file.
    ASSERT_TRUE(vb::sigdb::write(output, {"Next", "2"}, {}));
    EXPECT_EQ(QxSqliteManager::dataBaseForPath(output)->name(), "Next");
}

TEST(SignatureDatabaseWriter, WritesTheUpdateListTheUpdaterReads) {
    QTemporaryDir dir;
    const QString file = writeFile(dir, "a.bin", "bad");
    const QString folder = dir.filePath("signatures");
    QDir().mkpath(folder);
    // The version is text: read as a number, 1.10 would come back as 1.1.
    ASSERT_TRUE(vb::sigdb::write(folder + "/main.sql", {"Main", "1.10"}, {{"OSX/A", file}}));
    ASSERT_TRUE(vb::sigdb::write(folder + "/extra.sql", {"Extra", "2"}, {}));
    const QDateTime date = QDateTime::fromString("2013-02-27T08:00:00Z", Qt::ISODate);
    ASSERT_TRUE(vb::sigdb::writeUpdateList(folder, "update.list", date));

    QFile list(folder + "/update.list");
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // Deciphering needs the same key and the same eight bytes of g_iv that the writer used.
    const auto read = QxAddTorjanItems::updateListFromData(list.readAll(), QxAddTorjanItems::kDefaultListKey,
                                                           QByteArray(reinterpret_cast<const char*>(g_iv), 8));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->offers.size(), 2);
    // main.sql was written first but extra.sql is offered first, so the offers do not follow the
    // order of writing.
    EXPECT_EQ(read->offers[0].name, "Extra");
    EXPECT_EQ(read->offers[0].webpath, "extra.sql");
    EXPECT_EQ(read->offers[1].name, "Main");
    EXPECT_EQ(read->offers[1].version, "1.10");
    QFile main(folder + "/main.sql");
    ASSERT_TRUE(main.open(QIODevice::ReadOnly));
    // The offered digest is that of the database file's bytes, which a downloader can check before
    // using it.
    EXPECT_EQ(read->offers[1].md5, md5(main.readAll()));
    EXPECT_EQ(read->date, date);

    // A file that is no database stops the list.
    writeFile(dir, "signatures/broken.sql", "no database");
    EXPECT_FALSE(vb::sigdb::writeUpdateList(folder, "update.list", date));
}

}  // namespace
