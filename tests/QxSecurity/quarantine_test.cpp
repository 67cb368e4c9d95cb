// The quarantine: free names in the folder, the record list, restoring and
// deleting, and a record list altered to point elsewhere.

#include "QxSecurity/QxTorjan/QxQuarantineFileManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <utility>
#include <vector>

#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/values/plist.h"
#include "tests/support/byte_named_files.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"

namespace {

// A Mac path, as the records hold it. root.host() turns it into the place under the fixture root
// where the checks look.
const QString kFolder = QStringLiteral("/Users/tester/Library/Application Support/Velbrin/trojan_Quarantine");

// An empty record name gives a family hit, which carries its name itself; otherwise the name comes
// from a record.
QxTorjanResultItemsRef hit(const QString& path, const QString& recordName = "Mac.Trojan.A") {
    auto h = std::make_shared<QxTorjanResultItems>();
    if (recordName.isEmpty()) {
        h->setTorjanName("OSX/Flashback");
        h->setSpec(true);
    } else {
        auto record = std::make_shared<QxTorjanItem>();
        record->setName(recordName);
        h->setTorjanItem(record);
    }
    h->setPath(path);
    return h;
}

// Gives the permission bits alone, without the file type. lstat() does not follow a link, and if
// it fails the zeroed struct gives a mode of 0.
mode_t modeOf(const QString& hostPath) {
    struct stat st {};
    ::lstat(QFile::encodeName(hostPath).constData(), &st);
    return st.st_mode & 07777;
}

// Each test gets its own root. Only the parent folder is made here; the quarantine folder itself
// is left to the manager or to the test.
struct Quarantine : ::testing::Test {
    vb::test::FixtureRoot root;
    Quarantine() { root.folder("~/Library/Application Support/Velbrin"); }
    std::unique_ptr<QxQuarantineFileManager> open() {
        // The clock stands still, so the names made from it are known in advance; its colons turn
        // into dots in a file name.
        return std::make_unique<QxQuarantineFileManager>(kFolder, [] { return QStringLiteral("10:15:30 AM"); });
    }
    // Reads the list from the disk and not from the manager, so the checks see what was really
    // saved.
    QVariantList list() { return vb::readPlistFile(root.host(kFolder + "/info.list")).value.toList(); }
};

TEST_F(Quarantine, FreeNamesForCollisionsAndNamesWithoutExtension) {
    auto q = open();
    // The order matters, since each case meets the files of those before it. The first invoice
    // keeps its name, the second gets the time, and as the clock does not move the third and
    // fourth get 1 and 2 as well. A name without an extension ends in a dot, and the leading dot
    // of .hidden does not count as the start of one.
    struct Case {
        QString original;
        QString quarantined;
    } cases[] = {
        {"/Users/tester/a/invoice.pdf", "invoice.pdf"},
        {"/Users/tester/b/invoice.pdf", "invoice 10.15.30 AM.pdf"},
        {"/Users/tester/c/invoice.pdf", "invoice 10.15.30 AM 1.pdf"},
        {"/Users/tester/d/invoice.pdf", "invoice 10.15.30 AM 2.pdf"},
        {"/Users/tester/a/README", "README."},
        {"/Users/tester/a/.hidden", ".hidden."},
        {"/Users/tester/a/archive.tar.gz", "archive.tar.gz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.original));
        root.file(c.original, QByteArray("x"));
        ASSERT_TRUE(q->addQuarantineItem(*hit(c.original)));
        EXPECT_EQ(q->allQuarantineItems().last()->filePath, kFolder + "/" + c.quarantined);
        EXPECT_TRUE(QFileInfo::exists(root.host(kFolder + "/" + c.quarantined)));
        EXPECT_FALSE(QFileInfo::exists(root.host(c.original)));
    }
}

// Names as long as a name may be (255 bytes) fit the quarantine folder, their
// extension and a distinguishing suffix kept and no character cut in two, and
// come back byte-exact.
TEST_F(Quarantine, LongestNamesAreCutToFitAndRestoredExactly) {
    struct Case {
        const char* what;
        QByteArray name;
        QByteArray extension;  // the quarantined name's, after its dot
    };
    // Each name is exactly 255 bytes, so anything added forces a cut. 255 letters and the closing
    // dot make 256. The repeated .pdf name needs the 12 bytes of " 10.15.30 AM" and would reach
    // 267. In the last case one byte too many falls on the second half of a two-byte character,
    // which has to go as a whole.
    const Case cases[] = {
        {"no dot", QByteArray(255, 'a'), ""},
        {"an extension", QByteArray(251, 'b') + ".pdf", "pdf"},
        {"the same name again", QByteArray(251, 'b') + ".pdf", "pdf"},
        {"not valid UTF-8", "\xe9" + QByteArray(254, 'c'), ""},
        {"two-byte characters at the cut", QByteArray(251, 'd') + "\xc3\xa9\xc3\xa9", ""},
    };
    auto q = open();
    // The restoring comes only after all names are in, so that the two equal .pdf names lie in the
    // folder together and must each find their own way back.
    std::vector<std::pair<QxQuarantineFileItemRef, QByteArray>> quarantined;  // with the original's host bytes
    std::set<QByteArray> names;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, so that the same name can be used twice without the originals
        // colliding.
        const QString folder = QStringLiteral("/Users/tester/Downloads/%1").arg(++n);
        root.folder(folder);
        const QByteArray host = vb::encodeHostName(root.host(folder)) + '/' + c.name;
        vb::test::ByteNamedFiles file(vb::encodeHostName(root.host(folder)));
        file.write(c.name, "x");
        ASSERT_TRUE(q->addQuarantineItem(*hit(folder + '/' + vb::decodeHostName(c.name))));
        const auto item = q->allQuarantineItems().last();
        const QByteArray inside = vb::encodeHostName(item->filePath);
        const QByteArray name = inside.mid(inside.lastIndexOf('/') + 1);
        EXPECT_LE(name.size(), 255);
        EXPECT_TRUE(name.endsWith('.' + c.extension)) << name.constData();
        // A character cut in half would leave raw bytes in a name that had none before. The name
        // that is not valid UTF-8 must in turn keep its odd byte.
        EXPECT_EQ(vb::hasRawBytes(vb::decodeHostName(name)), vb::hasRawBytes(vb::decodeHostName(c.name)));
        EXPECT_TRUE(names.insert(name).second) << "a name of its own";
        // access() takes the bytes as they are, so no conversion of text can hide a changed name.
        EXPECT_EQ(::access(vb::encodeHostName(root.host(item->filePath)).constData(), F_OK), 0);
        EXPECT_NE(::access(host.constData(), F_OK), 0);
        quarantined.emplace_back(item, host);
    }
    for (const auto& [item, host] : quarantined) {
        ASSERT_TRUE(q->recoverItem(item));
        EXPECT_EQ(::access(host.constData(), F_OK), 0) << host.toHex().constData();
        ::unlink(host.constData());
    }
}

TEST_F(Quarantine, RecordListKeysAndRoundTripWithModes) {
    const QString original = "/Users/tester/Downloads/tool";
    // The mode is set before the quarantine, which has to note it down before it makes its own
    // file read-only.
    chmod(QFile::encodeName(root.file(original, QByteArray("abc"))).constData(), 0755);
    auto q = open();
    auto family = hit(original, "");
    family->setFileSize(3);
    ASSERT_TRUE(q->addQuarantineItem(*family));
    const QString inside = kFolder + "/tool.";
    EXPECT_EQ(modeOf(root.host(inside)), mode_t(0444));
    ASSERT_EQ(list().size(), 1);
    // The whole map is compared, so a missing key fails as well as an extra one. The mode is
    // stored as a plain number: 0755 is 493.
    EXPECT_EQ(list()[0].toMap(), (QVariantMap{{"filePath", inside},
                                              {"fileSize", qint64(3)},
                                              {"trojanName", "OSX/Flashback"},
                                              {"originalPath", original},
                                              {"fileMode", qint64(0755)}}));

    // After a restart the record comes back whole and restores the file as it was.
    q.reset();
    auto again = open();
    ASSERT_EQ(again->allQuarantineItems().size(), 1);
    const auto record = again->allQuarantineItems()[0];
    EXPECT_EQ(record->convertToDict(), list()[0].toMap());
    ASSERT_TRUE(again->recoverItem(record));
    EXPECT_EQ(modeOf(root.host(original)), mode_t(0755));
    EXPECT_FALSE(QFileInfo::exists(root.host(inside)));
    EXPECT_EQ(list(), QVariantList{});
}

// A hard link to a file outside the root: the quarantine takes a copy and the
// name, the outside file keeps its mode and its bytes; the copy goes back
// with the mode it had.
TEST_F(Quarantine, AHardLinkToAnOutsideFileLeavesThatFilesMode) {
    QTemporaryDir outside;
    const QString precious = outside.filePath("precious");
    QFile f(precious);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("precious") == 8);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(precious).constData(), 0775), 0);
    const QString original = "/Users/tester/Downloads/tool";
    root.folder("/Users/tester/Downloads");
    // A hard link works only within one file system. If the two temporary folders lay on different
    // ones, this check would stop the test.
    ASSERT_EQ(::link(QFile::encodeName(precious).constData(), QFile::encodeName(root.host(original)).constData()), 0);
    auto q = open();
    ASSERT_TRUE(q->addQuarantineItem(*hit(original)));
    const QString inside = root.host(kFolder + "/tool.");
    // Both names share one inode, and with it one mode. Making the quarantined name read-only
    // would have changed the outside file to 0444 too, hence the copy.
    EXPECT_EQ(modeOf(precious), mode_t(0775));
    EXPECT_EQ(modeOf(inside), mode_t(0444));
    EXPECT_FALSE(QFileInfo::exists(root.host(original)));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(precious).constData(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u) << "the quarantined name is gone, the copy is another file";
    ASSERT_TRUE(q->recoverItem(q->allQuarantineItems().last()));
    EXPECT_EQ(modeOf(root.host(original)), mode_t(0775));
    // The restored file is the copy, so setting its mode again does not touch the outside file
    // either.
    EXPECT_EQ(modeOf(precious), mode_t(0775));
    QFile back(root.host(original));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray("precious"));
}

TEST_F(Quarantine, NamesWithControlCharactersKeepTheirRecordsAndAFailedSaveAnswersFailure) {
    // A malware's own file name: XML cannot carry U+0001, the list keeps it.
    const QString original = QStringLiteral("/Users/tester/Downloads/invoice\x01.pdf");
    root.file(original, QByteArray("x"));
    auto q = open();
    ASSERT_TRUE(q->addQuarantineItem(*hit(original, QStringLiteral("Mac.Trojan\x1b"))));
    q.reset();
    auto again = open();
    ASSERT_EQ(again->allQuarantineItems().size(), 1) << "the record survives a restart";
    EXPECT_EQ(again->allQuarantineItems()[0]->originalPath, original);
    EXPECT_EQ(again->allQuarantineItems()[0]->filePath, kFolder + QStringLiteral("/invoice\x01.pdf"));
    EXPECT_EQ(again->allQuarantineItems()[0]->trojanName, QStringLiteral("Mac.Trojan\x1b"));

    // The list cannot be written (a folder stands in its place): the
    // quarantine answers failure and the file goes back where it was.
    QFile::remove(root.host(kFolder + "/info.list"));
    // A file cannot be renamed over a folder, and the folder inside keeps this one from being
    // removed as an empty one.
    root.folder(kFolder + "/info.list/in-the-way");
    const QString other = QStringLiteral("/Users/tester/Downloads/other.pdf");
    root.file(other, QByteArray("y"));
    // A failed save is undone completely: the original is back, the quarantine folder holds no
    // other.pdf, and the records in memory are still just the first one.
    EXPECT_FALSE(again->addQuarantineItem(*hit(other)));
    EXPECT_TRUE(QFileInfo::exists(root.host(other)));
    EXPECT_FALSE(QFileInfo::exists(root.host(kFolder + "/other.pdf")));
    EXPECT_EQ(again->allQuarantineItems().size(), 1);
    EXPECT_FALSE(again->removeItem(again->allQuarantineItems()[0])) << "deleted, but its record is not saved";
}

TEST_F(Quarantine, FailedRestoreKeepsTheRecordAndTheFile) {
    auto q = open();
    const QString original = "/Users/tester/gone/invoice.pdf";
    root.file(original, QByteArray("x"));
    ASSERT_TRUE(q->addQuarantineItem(*hit(original)));
    const auto record = q->allQuarantineItems()[0];

    // Restoring does not create the missing folder again; it fails and leaves everything in place.
    QDir(root.host("/Users/tester/gone")).removeRecursively();  // original folder deleted
    EXPECT_FALSE(q->recoverItem(record));
    // This brings the folder back with a different file in it. The new file has 3 bytes and the
    // quarantined one has 1, so the size shows that nothing was overwritten.
    root.file(original, QByteArray("new"));  // something else now lies there
    EXPECT_FALSE(q->recoverItem(record));
    EXPECT_EQ(QFile(root.host(original)).size(), 3);

    // After both failures the record must still be there in memory and on the disk, along with its
    // file.
    EXPECT_EQ(q->allQuarantineItems().size(), 1);
    EXPECT_EQ(list().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(root.host(record->filePath)));

    // The same record can still be used, this time to delete the file for good.
    ASSERT_TRUE(q->removeItem(record));
    EXPECT_FALSE(QFileInfo::exists(root.host(record->filePath)));
    EXPECT_EQ(list(), QVariantList{});
}

TEST_F(Quarantine, AlteredListCannotReachOutsideTheFolder) {
    const QString victim = root.file("/Users/tester/Documents/victim.txt", QByteArray("keep"));
    root.folder(kFolder);
    root.file(kFolder + "/real.", QByteArray("q"));
    // A path through sub lies inside the folder by its text but not once the link is followed.
    root.symlink(kFolder + "/sub", "/Users/tester/Documents");
    // A path elsewhere, one climbing out with "..", one through the link, the folder itself and a
    // relative path. Comparing the beginning of the text would let some of these through.
    const QStringList outside = {"/Users/tester/Documents/victim.txt", kFolder + "/../../../Documents/victim.txt",
                                 kFolder + "/sub/victim.txt", kFolder, "relative/victim.txt"};
    QVariantList records;
    for (const QString& path : outside)
        records.append(QVariantMap{{"filePath", path}, {"originalPath", "/Users/tester/Desktop/x"}});
    // The good record comes last, so the bad ones before it must be skipped without ending the
    // reading.
    records.append(QVariantMap{{"filePath", kFolder + "/real."}, {"originalPath", "/Users/tester/Desktop/x"}});
    root.plist(kFolder + "/info.list", records);

    auto q = open();
    ASSERT_EQ(q->allQuarantineItems().size(), 1);
    EXPECT_EQ(q->allQuarantineItems()[0]->filePath, kFolder + "/real.");

    // Records made by hand are checked again before anything is touched.
    for (const QString& path : outside) {
        SCOPED_TRACE(qPrintable(path));
        auto record = std::make_shared<QxQuarantineFileItem>(QVariantMap{{"filePath", path}});
        record->originalPath = "/Users/tester/Desktop/x";
        // The list is handed out by reference, so this puts the record past the check made on
        // loading. Removing and restoring then have to refuse it by themselves.
        q->allQuarantineItems().append(record);
        EXPECT_FALSE(q->removeItem(record));
        EXPECT_FALSE(q->recoverItem(record));
        // Taken out again so that each round tests one bad record alone.
        q->allQuarantineItems().removeAll(record);
    }
    EXPECT_TRUE(QFileInfo::exists(victim));
    // The place named as the original of each record is still empty, so nothing was restored
    // there.
    EXPECT_FALSE(QFileInfo::exists(root.host("/Users/tester/Desktop/x")));
    EXPECT_TRUE(QFileInfo(root.host(kFolder + "/sub")).isSymLink());
}

TEST_F(Quarantine, DamagedListStartsEmpty) {
    // The list breaks off in the middle of a record. Opening must survive that and start without
    // records.
    root.file(kFolder + "/info.list", QByteArray("<?xml version=\"1.0\"?><plist><array><dict>"));
    EXPECT_TRUE(open()->allQuarantineItems().isEmpty());
}

}  // namespace
