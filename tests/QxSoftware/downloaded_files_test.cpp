// The downloaded-files list: its entries in the settings store, restoring them
// at start, finished downloads replacing an identifier's entry, removal,
// refresh, moving to another folder, the failures of both answered with every
// entry kept, and the paths it accepts.
#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownFileManger.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownHelper.h"
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxInstallHelper.h"

#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/plist.h"
#include "tests/QxSoftware/scripted_download.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Collects the user info of list-change notifications for as long as it lives. It registers itself
// as the observer and its callback writes into this object, so the destructor has to take the
// registration back before the memory goes. Tests create it after their preparing steps when the
// posts of those steps must not be counted.
struct ListPosts {
    ListPosts() {
        vb::NotificationCenter::defaultCenter().addObserver(
            this, QString::fromLatin1(QxDownFileMangerChangedNotification), nullptr,
            [this](const vb::Notification& n) { infos.append(n.userInfo); });
    }
    ~ListPosts() { vb::NotificationCenter::defaultCenter().removeObserver(this); }
    QList<QVariantMap> infos;
};

// Joins name and version in list order, so one comparison checks the order, the identity and the
// version together.
QStringList names(const QxInstallSoftList& list) {
    QStringList out;
    for (const auto& soft : list) out.append(soft->appName() + " " + soft->version());
    return out;
}

class DownloadedFilesTest : public ::testing::Test, public vb::test::DownloadScript {
protected:
    // Both hooks are static and so shared by all records of the process. Usage reports go nowhere,
    // and an installation asked for by a record answers false without running anything.
    void SetUp() override {
        vb::test::ensureGuiApp();
        QxInstallSoft::setUsageSender([] {});
        QxInstallSoft::setInstaller([](const QString&, const QString&) { return false; });
    }
    void TearDown() override {
        QxInstallSoft::setInstaller({});
        QxInstallSoft::setUsageSender({});
    }

    // A stored entry whose file exists (unless `file` is empty).
    QVariantMap entry(const QString& id, const QString& file, double date, const QString& version = "2.0") {
        // Creates the file only for paths that begin with the download folder; a test that wants a
        // file elsewhere makes it itself. The check is on the text alone, so a path that climbs
        // out with ".." passes it too.
        if (!file.isEmpty() && file.startsWith("/Users/tester/Downloads/")) root.file(file, QByteArray(64, 'f'));
        // There is deliberately no "fileSize" here, which makes a restored record take the size
        // from the 64-byte file. The name is the last part of the identifier: "com.example.old"
        // gives "old".
        return {{"bundleid", id},
                {"name", id.section('.', -1)},
                {"version", version},
                {"filePath", file},
                {"downDate", date}};
    }

    // Each call builds a new list over the same store and defaults, which is how the tests play
    // another start of the program.
    std::unique_ptr<QxDownFileManger> openList() {
        return std::make_unique<QxDownFileManger>(&store, &defaults, QxWebDataCache(root.host("~/icons")), true);
    }

    // A download of `name` run to its end through the scripted service.
    QxInstallSoftRef download(const QString& name, const QString& version, const QByteArray& bytes) {
        // The identifier is built from the lower-case name, so two versions of "Mail" share
        // "com.example.mail" and compete for one entry. The link ends in name and version,
        // "Mail-1.1.zip", which is the file name the tests look for.
        auto soft = std::make_shared<QxInstallSoft>();
        soft->setAppName(name);
        soft->setBundleID("com.example." + name.toLower());
        soft->setVersion(version);
        soft->setDownLink("https://dl.example.com/" + name + "-" + version + ".zip");
        soft->startDownload();
        // The record must have been started first, because the scripted service is looked up by
        // the record. The announced length is the number of bytes delivered, so the download ends
        // complete.
        serviceOf(soft.get())->begin(bytes.size());
        serviceOf(soft.get())->finishWith(bytes);
        return soft;
    }

    // Declared first because the store's path and the icon folder are taken from it. Members are
    // destroyed in reverse order, so the store and the helpers are gone before the fixture's
    // files.
    vb::test::FixtureRoot root;
    // Time stands still until a test advances it, which makes download dates exact and their order
    // certain.
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};
    QString storeFile = root.host("~/Library/Preferences/com.velbrin.software.config.plist");
    QxConfigManager store{storeFile};
    vb::UserDefaults defaults{"com.velbrin.tarvon", {}};
    QxDownHelper downloads{true};
    QxInstallHelper installs{true};
};

// The key is read anew by each opened list. A value of the wrong type falls back to the default
// folder. The text value is taken although this test never creates that folder, whereas
// setDownPath refuses a folder that is missing.
TEST_F(DownloadedFilesTest, TheDownloadFolderComesFromTheMainApplicationsDefaults) {
    EXPECT_EQ(openList()->downPath(), "/Users/tester/Downloads");
    defaults.setObject(42, QxDownFileManger::kDownPathKey);
    EXPECT_EQ(openList()->downPath(), "/Users/tester/Downloads") << "not a text";
    defaults.setObject(QString("/Users/tester/Software"), QxDownFileManger::kDownPathKey);
    EXPECT_EQ(openList()->downPath(), "/Users/tester/Software");
}

TEST_F(DownloadedFilesTest, StoredEntriesComeBackAsRecordsAndBadOnesAreDropped) {
    // The file really exists, so the entries pointing to it are refused for where it lies and not
    // for being absent.
    root.file("~/Documents/Outside.zip", qint64(10));
    // By its name the link lies in the download folder, but its target does not.
    root.symlink("~/Downloads/Link.zip", root.host("~/Documents/Outside.zip"));
    root.folder("~/Downloads");
    // Three good entries stand among bad ones: a missing file, a path outside, a path that climbs
    // out with "..", a link leading out, an entry without a name, a value that is no dictionary,
    // and a key that differs from the identifier inside it. The last one carries the date 2500
    // against 2000 for "mid", so taking it by mistake would show in the date checked below.
    QVariantMap stored{
        {"com.example.old", entry("com.example.old", "/Users/tester/Downloads/Old.zip", 1000)},
        {"com.example.new", entry("com.example.new", "/Users/tester/Downloads/New.zip", 3000)},
        {"com.example.mid", entry("com.example.mid", "/Users/tester/Downloads/Mid.zip", 2000)},
        {"com.example.gone", entry("com.example.gone", "/Users/tester/Downloads/Gone.zip", 4000)},
        {"com.example.outside", entry("com.example.outside", "/Users/tester/Documents/Outside.zip", 5000)},
        {"com.example.climb", entry("com.example.climb", "/Users/tester/Downloads/../Documents/Outside.zip", 5000)},
        {"com.example.link", entry("com.example.link", "/Users/tester/Downloads/Link.zip", 5000)},
        {"com.example.noname",
         QVariantMap{
             {"bundleid", "com.example.noname"}, {"version", "1"}, {"filePath", "/Users/tester/Downloads/Old.zip"}}},
        {"com.example.notdict", QString("x")},
        {"com.example.alias", entry("com.example.mid", "/Users/tester/Downloads/Mid.zip", 2500)},  // another key
    };
    // This has to follow the map, because entry() has just created the file. With its date of 4000
    // the record would otherwise come first.
    QFile::remove(root.host("~/Downloads/Gone.zip"));  // deleted between runs
    store.setConfig(stored, QxDownFileManger::kStoreKey);
    ASSERT_TRUE(store.savaConfigInfo());

    auto list = openList();
    // The dates 3000, 2000 and 1000 give this order, and index 1 below is therefore "mid".
    EXPECT_EQ(names(list->downItemArray()), QStringList({"new 2.0", "mid 2.0", "old 2.0"})) << "newest first";
    // Keys come sorted by their text, not by date.
    EXPECT_EQ(list->storeInfo().keys(), QStringList({"com.example.mid", "com.example.new", "com.example.old"}));
    const QxInstallSoftRef mid = list->downItemArray().at(1);
    EXPECT_EQ(mid->downFilePath(), "/Users/tester/Downloads/Mid.zip");
    EXPECT_EQ(mid->downDate(), QDateTime::fromSecsSinceEpoch(2000, Qt::UTC));
    EXPECT_EQ(mid->downFileSize(), 64u) << "no stored size: the file's";
    EXPECT_FALSE(mid->icon().isNull()) << "the system's icon for the file";
    EXPECT_EQ(mid->downState(), QxInstallSoft::DownState::Idle);

    // The store is not rewritten at start; the next save drops what was left out.
    EXPECT_TRUE(store.configFromKey(QxDownFileManger::kStoreKey).toMap().contains("com.example.gone"));
    // The last record is the oldest, "old". Removing it deletes its file and saves the remaining
    // two entries.
    EXPECT_TRUE(list->removeSoft(list->downItemArray().last()));
    EXPECT_EQ(store.configFromKey(QxDownFileManger::kStoreKey).toMap().keys(),
              QStringList({"com.example.mid", "com.example.new"}));
    EXPECT_FALSE(QFileInfo::exists(root.host("~/Downloads/Old.zip")));
    // Dropped entries named this file, and dropping them must not delete it.
    EXPECT_TRUE(QFileInfo::exists(root.host("~/Documents/Outside.zip")));
}

// The downloads never touch the list directly: it notices by itself that they finish. Mail 1.1,
// Clock 3.0 and Mail 1.2 end 60 seconds apart; the last takes the place of the first under the
// same identifier and, being newest, leads the list.
TEST_F(DownloadedFilesTest, AFinishedDownloadReplacesTheEntryOfItsApplication) {
    auto list = openList();
    ListPosts posts;
    const QxInstallSoftRef first = download("Mail", "1.1", QByteArray(100, 'a'));
    clock->advanceSeconds(60);
    const QxInstallSoftRef other = download("Clock", "3.0", QByteArray(10, 'c'));
    clock->advanceSeconds(60);
    const QxInstallSoftRef second = download("Mail", "1.2", QByteArray(120, 'b'));

    EXPECT_EQ(names(list->downItemArray()), QStringList({"Mail 1.2", "Clock 3.0"}));
    EXPECT_EQ(list->downItemArray().first(), second);
    // The entries are in the store's memory as soon as the downloads finish; writing the file is
    // checked separately below.
    const QVariantMap stored = store.configFromKey(QxDownFileManger::kStoreKey).toMap();
    ASSERT_EQ(stored.keys(), QStringList({"com.example.clock", "com.example.mail"}));
    const QVariantMap mail = stored.value("com.example.mail").toMap();
    EXPECT_EQ(mail.value("version"), "1.2");
    EXPECT_EQ(mail.value("filePath"), "/Users/tester/Downloads/Mail-1.2.zip");
    EXPECT_EQ(mail.value("fileSize").toULongLong(), 120u);
    // The clock has not moved since the last download, so its present time is the finishing time,
    // kept as seconds since the epoch.
    EXPECT_DOUBLE_EQ(mail.value("downDate").toDouble(), double(clock->now().toSecsSinceEpoch()));
    ASSERT_FALSE(posts.infos.isEmpty());
    EXPECT_EQ(posts.infos.last().value(QxDownFileMangerListKey).value<QxInstallSoftList>().size(), 2);

    // A new list reading the same store lists the same files (the store was written).
    ASSERT_TRUE(store.savaConfigInfo());
    // A second store object reads the file itself, so nothing held in memory by the first one can
    // make this pass.
    QxConfigManager reread(storeFile);
    QxDownFileManger again(&reread, &defaults, QxWebDataCache(root.host("~/icons")));
    EXPECT_EQ(names(again.downItemArray()), QStringList({"Mail 1.2", "Clock 3.0"}));

    // Removing every record posts an emptied list without the list key.
    EXPECT_TRUE(list->removeSoft(second));
    EXPECT_TRUE(list->removeSoft(other));
    EXPECT_TRUE(list->downItemArray().isEmpty());
    EXPECT_EQ(posts.infos.last(), QVariantMap());
    EXPECT_FALSE(QFileInfo::exists(root.host("~/Downloads/Mail-1.2.zip")));
    EXPECT_TRUE(QFileInfo::exists(root.host("~/Downloads/Mail-1.1.zip"))) << "not listed, not deleted";
}

TEST_F(DownloadedFilesTest, RefreshDropsRecordsWhoseFileIsGoneAndKeepsTheirEntries) {
    auto list = openList();
    download("Mail", "1.1", QByteArray(10, 'a'));
    download("Clock", "3.0", QByteArray(10, 'c'));
    // Created after the downloads, so that whatever they posted is not counted.
    ListPosts posts;
    list->refresh();
    EXPECT_TRUE(posts.infos.isEmpty()) << "nothing dropped, nothing posted";
    QFile::remove(root.host("~/Downloads/Mail-1.1.zip"));
    list->refresh();
    EXPECT_EQ(names(list->downItemArray()), QStringList{"Clock 3.0"});
    EXPECT_EQ(posts.infos.size(), 1);
    // Record and entry part ways here: the visible list loses the application while its stored
    // entry stays.
    EXPECT_TRUE(list->storeInfo().contains("com.example.mail"));
}

TEST_F(DownloadedFilesTest, ANewFolderTakesTheFilesWhoseNameIsFreeThereAndIsKept) {
    auto list = openList();
    const QxInstallSoftRef mail = download("Mail", "1.1", QByteArray(10, 'a'));
    const QxInstallSoftRef clock3 = download("Clock", "3.0", QByteArray(10, 'c'));
    // Takes the file name of the Clock download in the new folder, and also makes that folder
    // exist, which setDownPath requires.
    root.file("~/Software/Clock-3.0.zip", QByteArray("someone else's"));
    ListPosts posts;

    EXPECT_FALSE(list->setDownPath("/Users/tester/Missing"));
    EXPECT_EQ(list->downPath(), "/Users/tester/Downloads") << "a folder that does not exist";
    // Answers success although one file stays behind: a taken name is no failure, and the foreign
    // file is not overwritten.
    EXPECT_TRUE(list->setDownPath("/Users/tester/Software"));
    EXPECT_EQ(list->downPath(), "/Users/tester/Software");
    EXPECT_EQ(mail->downFilePath(), "/Users/tester/Software/Mail-1.1.zip");
    EXPECT_TRUE(QFileInfo::exists(root.host("~/Software/Mail-1.1.zip")));
    EXPECT_FALSE(QFileInfo::exists(root.host("~/Downloads/Mail-1.1.zip")));
    EXPECT_EQ(clock3->downFilePath(), "/Users/tester/Downloads/Clock-3.0.zip") << "the name is taken there";
    EXPECT_TRUE(QFileInfo::exists(root.host("~/Downloads/Clock-3.0.zip")));
    EXPECT_EQ(
        store.configFromKey(QxDownFileManger::kStoreKey).toMap().value("com.example.mail").toMap().value("filePath"),
        "/Users/tester/Software/Mail-1.1.zip");
    // The same records are still listed, only a path changed, so no change is posted.
    EXPECT_TRUE(posts.infos.isEmpty());

    // The next start finds the folder, and so the moved file, again.
    EXPECT_EQ(defaults.stringForKey(QxDownFileManger::kDownPathKey), "/Users/tester/Software");
    // Clock is missing from this list because its file still lies in the old folder, outside the
    // one now in use. The foreign file of the same name does not stand in for it.
    QxDownFileManger again(&store, &defaults, QxWebDataCache(root.host("~/icons")));
    EXPECT_EQ(names(again.downItemArray()), QStringList{"Mail 1.1"});

    // New downloads go to the new folder.
    const QxInstallSoftRef next = download("Notes", "2.0", QByteArray(10, 'n'));
    EXPECT_EQ(next->downFilePath(), "/Users/tester/Software/Notes-2.0.zip");
}

// A file whose folder may not be written stays where it is; the folder is
// opened again at the end. Root passes file modes, so root's overriding
// capabilities are left off on this thread meanwhile.
class LockedFolder {
public:
    // Read and enter stay allowed, so the files can still be seen, but deleting or moving one
    // needs write permission on its folder. The mode is changed before the capabilities go, since
    // changing it on another user's folder needs one of them.
    explicit LockedFolder(const QString& hostPath) : path_(hostPath) {
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner);
        if (::geteuid() == 0) {
            ::syscall(SYS_capget, &header_, saved_);
            // Version 3 of the interface splits each capability set into two 32-bit words, hence
            // two elements.
            __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
            // The number divided by 32 picks the word and the remainder the bit: CAP_FOWNER is 3,
            // so word 0, mask 8. Just the effective set is cleared; the permitted set keeps the
            // capabilities, which lets the destructor raise them again.
            for (const int bit : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                dropped[bit / 32].effective &= ~(1u << (bit % 32));
            dropped_ = ::syscall(SYS_capset, &header_, dropped) == 0;  // this thread only
        }
    }
    // Undoes the steps in reverse order: capabilities first, then the mode, which may need them.
    // They are restored only if dropping them succeeded.
    ~LockedFolder() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A copy would open the folder again at its own end, while the other object still counts on it
    // being locked.
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

private:
    QString path_;
    // A process id of 0 means the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool dropped_ = false;
};

TEST_F(DownloadedFilesTest, AFileThatCannotBeDeletedKeepsItsEntryAndTheFailureIsAnswered) {
    auto list = openList();
    const QxInstallSoftRef mail = download("Mail", "1.1", QByteArray(10, 'a'));
    ListPosts posts;
    vb::LogCapture log;
    {
        // The inner scope ends the lock before the removal is tried again below.
        const LockedFolder locked(root.host("~/Downloads"));
        const auto removed = list->removeSoft(mail);
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error().message, "cannot delete /Users/tester/Downloads/Mail-1.1.zip");
    }
    EXPECT_TRUE(log.contains("cannot delete /Users/tester/Downloads/Mail-1.1.zip"))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(root.host("~/Downloads/Mail-1.1.zip")));
    EXPECT_EQ(names(list->downItemArray()), QStringList{"Mail 1.1"});
    EXPECT_TRUE(list->storeInfo().contains("com.example.mail"));
    EXPECT_TRUE(posts.infos.isEmpty()) << "the list did not change";

    // Once it can be deleted, it goes with its entry; a record whose file is already gone goes too.
    EXPECT_TRUE(list->removeSoft(mail));
    EXPECT_FALSE(QFileInfo::exists(root.host("~/Downloads/Mail-1.1.zip")));
    const QxInstallSoftRef clock3 = download("Clock", "3.0", QByteArray(10, 'c'));
    // Deleted behind the list's back and without a refresh, so the record is still listed when it
    // is removed.
    QFile::remove(root.host("~/Downloads/Clock-3.0.zip"));
    EXPECT_TRUE(list->removeSoft(clock3));
    EXPECT_TRUE(list->storeInfo().isEmpty());
}

TEST_F(DownloadedFilesTest, AFileThatCannotMoveKeepsTheFolderAndEveryItem) {
    // Makes the target folder exist, so that a later refusal cannot come from its absence.
    root.file("~/Software/.keep", qint64(0));
    // B lies in a subfolder of its own, so locking that folder blocks B while A can still be
    // moved.
    store.setConfig(QVariantMap{{"com.example.a", entry("com.example.a", "/Users/tester/Downloads/A.zip", 1000)},
                                {"com.example.b", entry("com.example.b", "/Users/tester/Downloads/held/B.zip", 2000)}},
                    QxDownFileManger::kStoreKey);
    auto list = openList();
    ASSERT_EQ(names(list->downItemArray()), QStringList({"b 2.0", "a 2.0"}));
    vb::LogCapture log;
    {
        const LockedFolder locked(root.host("~/Downloads/held"));
        const auto moved = list->setDownPath("/Users/tester/Software");
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().message, "cannot move /Users/tester/Downloads/held/B.zip to /Users/tester/Software");
    }
    EXPECT_TRUE(log.contains("cannot move /Users/tester/Downloads/held/B.zip")) << log.lines().join('\n').toStdString();
    EXPECT_EQ(list->downPath(), "/Users/tester/Downloads");
    // The key stays unset, so a later start keeps looking in the folder where the files really
    // are.
    EXPECT_FALSE(defaults.objectForKey(QxDownFileManger::kDownPathKey).isValid());
    EXPECT_TRUE(QFileInfo::exists(root.host("~/Downloads/A.zip"))) << "the file moved first came back";
    EXPECT_TRUE(QFileInfo::exists(root.host("~/Downloads/held/B.zip")));
    EXPECT_FALSE(QFileInfo::exists(root.host("~/Software/A.zip")));
    EXPECT_EQ(store.configFromKey(QxDownFileManger::kStoreKey).toMap().value("com.example.a").toMap().value("filePath"),
              "/Users/tester/Downloads/A.zip");

    // The next start lists both.
    QxDownFileManger again(&store, &defaults, QxWebDataCache(root.host("~/icons")));
    EXPECT_EQ(names(again.downItemArray()), QStringList({"b 2.0", "a 2.0"}));

    // A folder that is not there is answered too.
    EXPECT_FALSE(list->setDownPath("/Users/tester/Missing"));
}

TEST_F(DownloadedFilesTest, IconsAreKeptAsPngUnderTheIdentifier) {
    auto list = openList();
    auto soft = std::make_shared<QxInstallSoft>();
    soft->setBundleID("com.example.mail");
    soft->setAppName("Mail");
    soft->setVersion("1.1");
    // The file does not exist yet and the record has no size, so the conversion below has nowhere
    // to take one from.
    soft->setDownFilePath("/Users/tester/Downloads/Mail.zip");
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    soft->setIcon(icon);
    const auto stored = list->convertSoftToDictionary(*soft);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->contains("fileSize")) << "no size anywhere";
    // A separate cache object over the same folder finds the icon, so it was written there under
    // the identifier as its key.
    const auto data = QxWebDataCache(root.host("~/icons")).dataFromKey("com.example.mail");
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->startsWith("\x89PNG"));

    // Created between the two conversions, since the first one had to find no file to measure.
    root.file("~/Downloads/Mail.zip", qint64(5));
    const QxInstallSoftRef back = list->convertDictionaryToSoft(*stored);
    ASSERT_TRUE(back);
    // The red pixel tells the kept icon from the system's icon for a zip file.
    EXPECT_EQ(back->icon().pixelColor(5, 5), QColor(Qt::red));

    soft->setVersion({});
    EXPECT_FALSE(list->convertSoftToDictionary(*soft)) << "no version, no entry";
}

}  // namespace
