// The toolbox's store (nil keys and values, other writers' keys, stores from
// two threads) and the zip functions' ditto vectors.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <thread>

#include "QxToolBox/QxBoxStoreManager.h"
#include "QxToolBox/QxTool.h"
#include "platform/files/host_names.h"
#include "platform/task/task.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"

namespace {

// These tests check that the store rewrites its property list without losing anything, and that
// the zip functions call ditto with the right arguments. The store tests write through one store
// object and then read the file itself or open a second store on it, so that a value held only in
// memory would not pass. Null keys and values, foreign keys, a file of the wrong kind, odd path
// names and two writing threads are covered. The zip test packs a small bundle, unpacks it
// elsewhere and compares the two, then tries a damaged archive and a missing program.
TEST(QxBoxStoreManager, StoresKeepEveryOtherKeyAndNilChangesNothing) {
    vb::test::FixtureRoot root;
    const QString file = vb::root::preferencesFile(QStringLiteral("com.velbrin.toolboxinfo"));
    EXPECT_EQ(QxBoxStoreManager::sharedManager()->filePath(), file);

    QxBoxStoreManager empty(file);
    empty.storeData(QVariant(), QStringLiteral("ConfVersion"));
    empty.storeData(QStringLiteral("12"), QString());
    EXPECT_FALSE(QFile::exists(file)) << "nothing is written for a nil key or value";
    EXPECT_FALSE(empty.dataFromKey(QString()).isValid());

    // Another writer's key in the file survives each rewrite.
    root.plist(vb::root::macPreferencesFolder() + "/com.velbrin.toolboxinfo.plist",
               QVariantMap{{"GradedTools", QVariantMap{{"com.velbrin.toolbox.rest", true}}}});
    // A new store, made after the other writer's file is in place, so that it starts from that
    // file's content.
    QxBoxStoreManager store(file);
    store.storeData(QStringLiteral("12"), QStringLiteral("ConfVersion"));
    // A null value does not remove the key: "12" must still be there afterwards.
    store.storeData(QVariant(), QStringLiteral("ConfVersion"));
    const QVariantMap written = vb::readPlistDict(file);
    EXPECT_EQ(written.value("ConfVersion"), "12");
    EXPECT_EQ(written.value("GradedTools").toMap().value("com.velbrin.toolbox.rest"), true);
    EXPECT_EQ(QxBoxStoreManager(file).dataFromKey("ConfVersion"), "12");

    // A file that holds no dictionary starts the store empty; the next store overwrites it.
    root.plist(vb::root::macPreferencesFolder() + "/com.velbrin.toolboxinfo.plist", QVariantList{1, 2});
    // The file now holds a list. The store has to start empty from it and still be able to write.
    QxBoxStoreManager broken(file);
    EXPECT_FALSE(broken.dataFromKey("ConfVersion").isValid());
    broken.storeData(QStringLiteral("13"), QStringLiteral("ConfVersion"));
    // Comparing the whole dictionary shows that neither the list nor the earlier keys are left.
    EXPECT_EQ(vb::readPlistDict(file), (QVariantMap{{"ConfVersion", "13"}}));
}

// A tool's path is a name from its archive: one with a control character, or
// escaped bytes that are not valid UTF-8, is stored and read back exactly.
TEST(QxBoxStoreManager, PathsOfAnyNameAreKeptExactly) {
    vb::test::FixtureRoot root;
    const QString file = vb::root::preferencesFile(QStringLiteral("com.velbrin.toolboxinfo"));
    // XML 1.0 does not allow the character 0x01 even when escaped, and the byte 0xff never occurs
    // in valid UTF-8, so neither name would survive being written out as plain text.
    const QVariantMap tools{
        {"com.example.odd", QVariantMap{{"filePath", "/Applications/VelbrinTools/Odd\x01\uFEFF.app"}}},
        {"com.example.raw",
         QVariantMap{{"filePath", "/Applications/VelbrinTools/" + vb::decodeHostName("Raw\xff.app")}}},
    };
    // Writing and reading use separate stores, so the names have to pass through the file.
    QxBoxStoreManager(file).storeData(tools, QStringLiteral("ConfTools"));
    EXPECT_EQ(QxBoxStoreManager(file).dataFromKey("ConfTools"), tools);
}

TEST(QxBoxStoreManager, TwoThreadsStoringAtOnceLoseNothing) {
    vb::test::FixtureRoot root;
    const QString file = vb::root::preferencesFile(QStringLiteral("com.velbrin.toolboxinfo"));
    QxBoxStoreManager store(file);
    // The prefix keeps the two threads' keys apart. Two rewrites that overlapped without a lock
    // could each save a dictionary lacking the other's key, and the total would fall below 2 x 150
    // = 300.
    auto writer = [&store](const QString& prefix) {
        for (int i = 0; i < 150; ++i) store.storeData(qint64(i), prefix + QString::number(i));
    };
    std::thread a(writer, QStringLiteral("a"));
    std::thread b(writer, QStringLiteral("b"));
    // Both threads must have ended before the file is read and before the store they refer to goes
    // away.
    a.join();
    b.join();
    const QVariantMap written = vb::readPlistDict(file);
    EXPECT_EQ(written.size(), 300);
    EXPECT_EQ(written.value("a149"), qint64(149));
    EXPECT_EQ(written.value("b0"), qint64(0));
}

TEST(QxToolBoxZip, DittoRunsWithItsTwoVectorsAndAnswersItsStatus) {
    vb::test::FixtureRoot root;
    root.file("/tmp/src/Tool.app/Contents/Info.plist", QByteArray("<plist/>"));
    // A link inside the bundle, to show that packing and unpacking keep it a link and do not turn
    // it into a copy.
    root.symlink("/tmp/src/Tool.app/Contents/Current", "Info.plist");
    const QString ditto = QString::fromLatin1(QxTool::kDittoPath);

    // Has to exist before the first call, so that both commands are recorded.
    vb::task::TaskRecorder recorder;
    ASSERT_TRUE(compressToZipFile(ditto, "/tmp/src", "/tmp/tool.zip"));
    root.folder("/tmp/out");
    ASSERT_TRUE(uncompressFromZipFile(ditto, "/tmp/tool.zip", "/tmp/out"));
    // Compares the full argument lists in order. The options differ: "-X" and "--noacl" are passed
    // for packing only.
    EXPECT_EQ(recorder.commands(), (QList<QStringList>{
                                       {ditto, "-c", "-k", "-X", "--rsrc", "--noacl", "/tmp/src", "/tmp/tool.zip"},
                                       {ditto, "-x", "-k", "--rsrc", "/tmp/tool.zip", "/tmp/out"},
                                   }));
    QFile info(root.host("/tmp/out/Tool.app/Contents/Info.plist"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_EQ(info.readAll(), "<plist/>");
    // Qt gives a link's target as an absolute path, so the relative "Info.plist" is expected as
    // the file beside the unpacked link, not the one in the source folder.
    EXPECT_EQ(QFile::symLinkTarget(root.host("/tmp/out/Tool.app/Contents/Current")),
              root.host("/tmp/out/Tool.app/Contents/Info.plist"));

    // A damaged archive: ditto's non-zero status; a tool that is not there: no.
    root.file("/tmp/damaged.zip", QByteArray("PK\x03\x04") + " not really a zip archive at all");
    root.folder("/tmp/out2");
    EXPECT_FALSE(uncompressFromZipFile(ditto, "/tmp/damaged.zip", "/tmp/out2"));
    // The failed run must leave nothing behind in the target folder.
    EXPECT_TRUE(QDir(root.host("/tmp/out2")).isEmpty());
    // A program that cannot be started gives the same false as one that fails, so callers need a
    // single check.
    EXPECT_FALSE(uncompressFromZipFile("/nonexistent/ditto", "/tmp/tool.zip", "/tmp/out2"));
}

}  // namespace
