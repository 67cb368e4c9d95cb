// The file-monitor log store: entries written to and read from the log file,
// the save at most 60 s after a change and at termination, pruning by
// "LogsKeepDay" (0 keeps every entry) and the push to the main application's
// receiver, whose reader decodes the same archive.

#include "QxMonitor/QxMonitor/FileMon/QxFileMonItem.h"
#include "QxMonitor/QxMonitor/FileMon/QxFileMonLogsOper.h"
#include "QxSecurity/Logs/QxFileMonLogsOper.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/distobj/distobj.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vb::test {
namespace {

using namespace std::chrono_literals;

// The starting time of the manual clock, so that log times and ages in days can be compared
// exactly.
const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// Takes the place of the main application's receiver. It keeps the bytes of each push in order of
// arrival or, when made as gone, throws from the call as a lost connection would.
class Receiver : public vb::Vendable {
public:
    explicit Receiver(bool gone = false) {
        addMethod(QStringLiteral("refreshFileMonLogsData:"), [this, gone](const QVariantList& args) -> QVariant {
            if (gone) throw std::runtime_error("the receiver's process has ended");
            pushes.append(args.value(0).toByteArray());
            return {};
        });
    }
    QList<QByteArray> pushes;
};

// Each test has its own root and a clock that moves only when told to. The keeping time is 60 days
// unless a test changes it.
class FileMonLogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureApp();
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.tarvon.monitor"));
    }
    void SetUp() override {
        root.folder(QStringLiteral("~/Library/Application Support"));
        vb::UserDefaults::standard().setInteger(60, QxKey::LogsKeepDay);
        logFile = QxFileMonLogsOper::logFilePath();
    }
    // The defaults are shared by the whole process, so the number set by a test is taken back and
    // does not reach the next one.
    void TearDown() override { vb::UserDefaults::standard().setObject(QVariant(), QxKey::LogsKeepDay); }

    // createTime comes from vb::now, which follows the manual clock. Two items made without moving
    // the clock have equal times.
    static QxFileMonItem download(const QString& path) {
        QxFileMonItem item;
        item.dstPath = path;
        item.processName = QStringLiteral("Safari");
        item.appPath = QStringLiteral("/Applications/Safari.app");
        item.createTime = vb::now();
        return item;
    }

    // Reads the file from disk, not the entries in memory, so a delayed save shows up as an old
    // count. A file that cannot be read gives a list with one text, so it cannot pass for an empty
    // log.
    QVariantList written() const {
        const vb::PlistResult read = vb::readPlistFile(logFile);
        return read ? read.value.toList() : QVariantList{QStringLiteral("unreadable")};
    }

    // Moving the clock is not enough by itself: the events must be processed for a save that has
    // come due to run before the next check.
    static void turn(vb::ManualClock& clock, std::chrono::seconds by) {
        clock.advance(by);
        vb::dispatch::processEvents();
    }

    FixtureRoot root;
    // Declared before useClock, which is initialised from it.
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>(kNow);
    vb::ScopedClock useClock{clock};
    QString logFile;
};

TEST_F(FileMonLogsTest, EntriesInTheFileAndBack) {
    QxFileMonLogsOper logs(logFile);
    EXPECT_EQ(logs.logsFileCount(), 0) << "no file yet";
    logs.addFileLogsMonItem(download(QStringLiteral("/Users/tester/Downloads/clean.dmg")), QString());
    logs.addFileLogsMonItem(download(QStringLiteral("/Users/tester/Downloads/bad.dmg")), QStringLiteral("OSX.Bad"));
    // The first entry was saved when it was added, but the second falls within 60 s of that save
    // and is still waiting. Without this call the file would hold one entry.
    logs.saveIfChanged();

    const QVariantList dicts = written();
    ASSERT_EQ(dicts.size(), 2);
    const QVariantMap clean = dicts[0].toMap();
    EXPECT_EQ(clean.value("FilePath").toString(), "/Users/tester/Downloads/clean.dmg");
    EXPECT_EQ(clean.value("ProcessName").toString(), "Safari");
    EXPECT_EQ(clean.value("ProcessPath").toString(), "/Applications/Safari.app");
    // A null trojan name leaves the key out of the dictionary, and reading the file back gives a
    // null name again, not an empty one.
    EXPECT_FALSE(clean.contains("TrojanName")) << "absent when clean";
    EXPECT_EQ(clean.value("DownLoadTime").toDateTime(), kNow);
    EXPECT_EQ(clean.value("LogCreateTime").toDateTime(), kNow);
    EXPECT_EQ(dicts[1].toMap().value("TrojanName").toString(), "OSX.Bad");

    QxFileMonLogsOper reread(logFile);
    const auto entries = reread.fileMonLogsArray();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0]->trojanName.isNull());
    EXPECT_EQ(entries[1]->trojanName, "OSX.Bad");
    EXPECT_EQ(entries[1]->logTime, kNow);

    // The main application's reader takes the same archive.
    const auto decoded = qxsecurity::QxFileMonLogsOper::entriesFromArchive(reread.archivedLogs());
    // The result of decoding is tested before it is used, since a failed decoding gives no list.
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2);
    EXPECT_EQ(decoded->at(1)->filePath, "/Users/tester/Downloads/bad.dmg");
    EXPECT_EQ(decoded->at(1)->trojanName, "OSX.Bad");
    EXPECT_EQ(decoded->at(0)->processPath, "/Applications/Safari.app");
    EXPECT_EQ(decoded->at(0)->downLoadTime, kNow);
}

TEST_F(FileMonLogsTest, SavedAtMostSixtySecondsAfterAChangeAndAtTermination) {
    QxFileMonLogsOper logs(logFile);
    logs.addFileLogsMonItem(download(QStringLiteral("/a")), QString());
    EXPECT_EQ(written().size(), 1) << "the first change is saved at once";
    turn(*clock, 10s);
    logs.addFileLogsMonItem(download(QStringLiteral("/b")), QString());
    EXPECT_EQ(written().size(), 1) << "within 60 s of the last save";
    // The 60 s count from the last save, not from the change. "/b" was added at 10 s, is not yet
    // in the file at 59 s and is written at 60 s, 50 s after it was added.
    turn(*clock, 49s);
    EXPECT_EQ(written().size(), 1);
    turn(*clock, 1s);
    EXPECT_EQ(written().size(), 2) << "60 s after the last save";

    turn(*clock, 5s);
    logs.addFileLogsMonItem(download(QStringLiteral("/c")), QString());
    EXPECT_EQ(written().size(), 2);
    // Now at 65 s, just 5 s after the last save, "/c" would still have to wait. saveIfChanged
    // writes it without regard to the interval, which is what termination needs.
    logs.saveIfChanged();  // the monitor ends
    EXPECT_EQ(written().size(), 3) << "nothing added is lost";
    // Passing the time at which the delayed save would have come due adds nothing a second time.
    turn(*clock, 60s);
    EXPECT_EQ(written().size(), 3);
}

TEST_F(FileMonLogsTest, PrunedByAgeAndPushed) {
    // Builds an entry as it stands in the file, with a path and a log time only. Entries lacking
    // the other keys are read too.
    const auto entry = [](const QString& path, int daysAgo) {
        return QVariant(QVariantMap{{"FilePath", path}, {"LogCreateTime", kNow.addDays(-daysAgo)}});
    };
    // With 60 days to keep, the entries lie one day on each side of the limit, and the third has
    // no date at all.
    ASSERT_TRUE(vb::writePlistFile(logFile, QVariantList{entry("/old", 61), entry("/recent", 59), QVariantMap{}},
                                   vb::PlistFormat::Xml, vb::kOwnPlistBound));
    QxFileMonLogsOper logs(logFile);
    auto receiver = std::make_shared<Receiver>();
    logs.setDelegate(receiver);
    // Loading does not prune: all three are there until the save.
    EXPECT_EQ(logs.logsFileCount(), 3);
    // One save prunes the entries in memory, writes the file and pushes the archive. The single
    // push also shows that neither loading nor setting the delegate sent one.
    logs.saveFileMonToDisk();
    ASSERT_EQ(logs.logsFileCount(), 1) << "61 days and no date at all are gone, 59 days stay";
    EXPECT_EQ(logs.fileMonLogsArray()[0]->filePath, "/recent");
    EXPECT_EQ(written().size(), 1);
    ASSERT_EQ(receiver->pushes.size(), 1);
    const auto pushed = qxsecurity::QxFileMonLogsOper::entriesFromArchive(receiver->pushes[0]);
    ASSERT_TRUE(pushed);
    ASSERT_EQ(pushed->size(), 1);
    EXPECT_EQ(pushed->at(0)->filePath, "/recent");

    // The file is replaced while logs is still alive. That store keeps its own entry in memory and
    // does not see the 4000 days old one, which is meant for the store made next.
    ASSERT_TRUE(
        vb::writePlistFile(logFile, QVariantList{entry("/ancient", 4000)}, vb::PlistFormat::Xml, vb::kOwnPlistBound));
    vb::UserDefaults::standard().setInteger(0, QxKey::LogsKeepDay);
    QxFileMonLogsOper keepAll(logFile);
    // The first addition saves at once, and that save would drop the old entry if 0 were taken as
    // an age limit.
    keepAll.addFileLogsMonItem(download(QStringLiteral("/new")), QString());
    EXPECT_EQ(keepAll.logsFileCount(), 2) << "0 keeps every entry";
    EXPECT_EQ(written().size(), 2);

    logs.removeAllLogs();
    EXPECT_EQ(logs.logsFileCount(), 0);
    EXPECT_TRUE(written().isEmpty()) << "an empty array";
    // The second push comes from removeAllLogs, since keepAll has no delegate. An emptied log is
    // pushed as well, and the reader decodes it as an empty list, so the other side can clear its
    // display.
    ASSERT_EQ(receiver->pushes.size(), 2);
    EXPECT_TRUE(qxsecurity::QxFileMonLogsOper::entriesFromArchive(receiver->pushes[1])->isEmpty());
    EXPECT_TRUE(logs.archivedLogs().isEmpty()) << "nothing to archive";
}

TEST_F(FileMonLogsTest, OneEntryIsTakenOutAndTheFileFollowsAtTheNextSave) {
    QxFileMonLogsOper logs(logFile);
    logs.addFileLogsMonItem(download(QStringLiteral("/a")), QString());
    // The clock has not moved, so both entries are equal in every field set here. Which one is
    // removed can be told only by the object itself.
    logs.addFileLogsMonItem(download(QStringLiteral("/a")), QString());  // the same download again
    const auto entries = logs.fileMonLogsArray();
    ASSERT_EQ(entries.size(), 2);
    logs.removeFileLogsMonItem(entries[0]);
    ASSERT_EQ(logs.logsFileCount(), 1);
    EXPECT_EQ(logs.fileMonLogsArray()[0], entries[1]) << "that entry, not an equal one";
    // The local list still holds the removed entry, so it can be passed again. Removing an entry
    // that is not in the log changes nothing.
    logs.removeFileLogsMonItem(entries[0]);  // no longer there
    EXPECT_EQ(logs.logsFileCount(), 1);
    logs.saveIfChanged();
    EXPECT_EQ(written().size(), 1);
}

TEST_F(FileMonLogsTest, AReceiverThatIsGoneIsDropped) {
    QxFileMonLogsOper logs(logFile);
    logs.setDelegate(std::make_shared<Receiver>(true));
    // The first change is saved and pushed at once, so the receiver throws inside this call. The
    // exception does not come out of it, and the delegate is cleared.
    logs.addFileLogsMonItem(download(QStringLiteral("/a")), QString());
    EXPECT_FALSE(logs.delegate());
    EXPECT_EQ(written().size(), 1) << "the file is written all the same";
}

TEST_F(FileMonLogsTest, MalformedFileGivesAnEmptyLog) {
    QFile file(logFile);
    // The file is planted without the store, so its folder has to be made here.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(logFile).path()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<plist><array><dict><key>FilePath");
    // Closed before the store is made, so that the cut-off text is really on disk when it is read.
    file.close();
    QxFileMonLogsOper logs(logFile);
    EXPECT_EQ(logs.logsFileCount(), 0);
    logs.addFileLogsMonItem(download(QStringLiteral("/a")), QString());
    EXPECT_EQ(written().size(), 1) << "overwritten by the next save";
}

}  // namespace
}  // namespace vb::test
