// One tool's life: the version check, the download with its digest and size
// check, the installation into the tools folder (also as an update), launch,
// uninstall, and the archive form.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "QxToolBox/QxTool.h"
#include "platform/system/unique_fd.h"
#include "platform/values/plist.h"
#include "platform/workspace/workspace.h"
#include "tests/QxToolBox/toolbox_fixture.h"

namespace {

// Hidden and system entries are included so that a leftover dot file or dangling link shows up in
// the comparisons too. A folder that does not exist also gives an empty list, so an empty result
// does not prove that the folder is there.
QStringList entries(const QString& hostFolder) {
    return QDir(hostFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Each part between the dots is compared as a number: for 1.5 against 1.10 the second parts are 5
// and 10, so the offer is newer although "5" sorts after "1" as text. 1.5.0 against 1.5 is level
// because the missing third part counts as 0.
TEST(QxToolVersion, ComponentsCompareAsIntegersAndMissingOnesCountAsZero) {
    struct Case {
        const char* installed;
        const char* offered;
        bool latest;
    };
    const Case cases[] = {
        {"2.0", "1.5", true},    {"1.5", "1.10", false}, {"1.5", "1.5.1", false},
        {"1.5.1", "1.5", true},  {"1.5.0", "1.5", true}, {"10", "9.9", true},
        {nullptr, "1.0", false}, {"1.0", nullptr, true}, {nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        QxTool tool;
        // A null pointer leaves the setter uncalled, so those rows test a tool that was never
        // given the version, not one holding an empty string. With neither version set, both sides
        // are level and the tool counts as the latest.
        if (c.installed) tool.setVersion(QString::fromLatin1(c.installed));
        if (c.offered) tool.setLatestVersion(QString::fromLatin1(c.offered));
        EXPECT_EQ(tool.isLatestVersion(), c.latest)
            << (c.installed ? c.installed : "nil") << " against " << (c.offered ? c.offered : "nil");
    }
}

// Adds to the fixture a ready-made catalogue tool and the two folders that the tests look into.
// The digest and the size come from the very bytes that are served, so a tool from offered()
// passes the download check unless a test changes a field afterwards.
class QxToolTest : public vb::test::ToolboxTest {
protected:
    // A tool of the catalogue whose archive the server has under /files/<name>.zip.
    std::shared_ptr<QxTool> offered(const QString& name, const QString& id, const QString& version,
                                    const QByteArray& zip) {
        serve("/files/" + name + ".zip", zip);
        auto tool = std::make_shared<QxTool>();
        tool->setName(name);
        tool->setBundleID(id);
        tool->setLatestVersion(version);
        tool->setDownLink(server.url("/files/" + name + ".zip").toString());
        // Whatever the setter's name says, the value is an MD5 digest in lowercase hex, and the
        // check compares it with the archive's digest as text.
        tool->setSha1(vb::test::md5Hex(zip));
        tool->setFileSize(zip.size());
        return tool;
    }
    // The tests read the outcome right after this wait, so downloading() has to stay true through
    // the check and the installation, not just the transfer. False means that the fixture's time
    // limit ran out first.
    bool ended(const QxTool& tool) {
        return waitFor([&] { return !tool.downloading(); });
    }
    QString tools() const { return root.host("/Applications/VelbrinTools"); }
    QString downloads() const { return root.host("/Applications/VelbrinTools/Download"); }
};

// All four tools are installed one after another into the same root, and the recorded
// notifications are not cleared in between, so the counts after the loop cover the whole run.
TEST_F(QxToolTest, DownloadsChecksAndInstallsIntoTheToolsFolder) {
    struct Case {
        QString name, id;
        int experience;
    };
    const Case cases[] = {{"VelbrinDocument", "com.velbrin.toolbox.document", 21},
                          {"VelbrinFile", "com.velbrin.toolbox.file", 22},
                          {"VelbrinRest", "com.velbrin.toolbox.rest", 23},
                          {"Other", "com.example.other", 0}};
    for (const Case& c : cases) {
        auto tool = offered(c.name, c.id, "2.0.1", vb::test::applicationZip(root, c.name, c.id, "2.0.1"));
        tool->startDownload();
        // The flag has to be up as soon as startDownload() returns; otherwise ended() could return
        // before anything had happened.
        EXPECT_TRUE(tool->downloading());
        ASSERT_TRUE(ended(*tool)) << c.name.toStdString();
        EXPECT_TRUE(tool->installed());
        EXPECT_EQ(tool->filePath(), "/Applications/VelbrinTools/" + c.name + ".app");
        EXPECT_EQ(tool->version(), "2.0.1");
        EXPECT_EQ(tool->downProgress(), 1.0);
        EXPECT_EQ(vb::readPlistDict(root.host(tool->filePath() + "/Contents/Info.plist")).value("CFBundleIdentifier"),
                  c.id);
        // The tool with the unlisted identifier must still send a 0. If nothing were sent for it,
        // last() would give the 23 of the tool before.
        EXPECT_EQ(experiences.last(), c.experience);
        // Counts are kept per identifier and version, so each tool shows a single install,
        // whatever was installed before it.
        EXPECT_EQ(vb::test::usageCounts(c.id, "2.0.1"), (QVariantMap{{"install", qint64(1)}}));
    }
    // One state change per tool makes four. As the total is also four, no failure notification can
    // be among them.
    EXPECT_EQ(count(kToolStateChangedNotification), 4);
    EXPECT_EQ(noteNames().size(), 4);
    EXPECT_EQ(entries(downloads()), QStringList()) << "no archive and no private folder is left";
}

TEST_F(QxToolTest, AnArchiveOfAnotherDigestOrSizeIsBrokenAndNeverUnpacked) {
    const QByteArray zip = vb::test::applicationZip(root, "VelbrinFile", "com.velbrin.toolbox.file", "2.0.1");
    for (const bool wrongSize : {false, true}) {
        auto tool = offered("VelbrinFile", "com.velbrin.toolbox.file", "2.0.1", zip);
        // Only one property is wrong in each round, so each check has to reject the archive on its
        // own: first the digest in capitals with the right size, then the right digest with a size
        // one byte too large.
        if (wrongSize)
            tool->setFileSize(zip.size() + 1);
        else
            tool->setSha1(vb::test::md5Hex(zip).toUpper());  // the text must be the same exactly
        // Without this the second round would still see the notification of the first.
        notes.clear();
        tool->startDownload();
        ASSERT_TRUE(ended(*tool));
        ASSERT_EQ(noteNames(), QStringList{kDownloadToolFailNotification}) << wrongSize;
        EXPECT_EQ(notes[0].userInfo, (QVariantMap{{"error", "File broken"}, {"object", "VelbrinFile"}}));
        EXPECT_EQ(notes[0].object, tool.get());
        EXPECT_FALSE(tool->installed());
        // The download leaves its own folder behind, and that is all the tools folder may hold: no
        // bundle, not even a partial one.
        EXPECT_EQ(entries(tools()), QStringList{"Download"});
        EXPECT_EQ(entries(downloads()), QStringList());
    }
}

TEST_F(QxToolTest, AnArchiveAlreadyDownloadedGoesStraightToItsCheck) {
    const QByteArray zip = vb::test::applicationZip(root, "VelbrinFile", "com.velbrin.toolbox.file", "2.0.1");
    auto tool = offered("VelbrinFile", "com.velbrin.toolbox.file", "2.0.1", zip);
    // The path is the one a download would use, the tool's name plus .zip in the Download folder.
    // The bytes match the digest and size set by offered(), so the check passes and the server is
    // never asked, as the hit count of 0 shows.
    root.file("/Applications/VelbrinTools/Download/VelbrinFile.zip", zip);
    tool->startDownload();
    ASSERT_TRUE(ended(*tool));
    EXPECT_TRUE(tool->installed());
    EXPECT_EQ(server.hits("/files/VelbrinFile.zip"), 0);
    EXPECT_EQ(noteNames(), QStringList{kToolStateChangedNotification});
}

TEST_F(QxToolTest, AnErrorThatEndsTheDownloadStillHasTheArchiveChecked) {
    const QByteArray zip = vb::test::applicationZip(root, "VelbrinFile", "com.velbrin.toolbox.file", "2.0.1");
    // The five seconds keep the real transfer from finishing before the test makes the service's
    // last call by hand.
    serve("/files/slow.zip", zip, std::chrono::seconds(5));
    auto tool = offered("VelbrinFile", "com.velbrin.toolbox.file", "2.0.1", zip);
    // offered() has set the link to a route that answers without delay, so it has to be replaced
    // before the download starts.
    tool->setDownLink(server.url("/files/slow.zip").toString());
    tool->startDownload();
    // The service reports an error with its last call: nothing half-loaded
    // is installed, and what lies at the destination is checked.
    const vb::Error error{QStringLiteral("http"), 7, QStringLiteral("The connection was lost.")};
    // The last argument marks the final call. The tool first reports the error it was given and
    // then still checks the destination, which holds no matching archive, so a second notification
    // follows with "File broken". The order of the two is part of the test.
    tool->handleDownload(&error, 0.5, true);
    ASSERT_TRUE(ended(*tool));
    ASSERT_EQ(noteNames(), (QStringList{kDownloadToolFailNotification, kDownloadToolFailNotification}));
    EXPECT_EQ(notes[0].userInfo, (QVariantMap{{"error", "The connection was lost."}, {"object", "VelbrinFile"}}));
    EXPECT_EQ(notes[1].userInfo, (QVariantMap{{"error", "File broken"}, {"object", "VelbrinFile"}}));
    EXPECT_FALSE(tool->installed());
    EXPECT_EQ(entries(tools()), QStringList{"Download"});
}

// The digest and size are taken from each bad archive itself, so the download check lets all four
// through and the refusal has to come from the installation. That is why the notification is the
// install failure and carries no error text.
TEST_F(QxToolTest, ArchivesWithoutTheOfferedApplicationFailToInstall) {
    struct Case {
        const char* what;
        QByteArray zip;
    };
    const Case cases[] = {
        {"an older version", vb::test::applicationZip(root, "VelbrinFile", "com.velbrin.toolbox.file", "1.0")},
        {"another identifier", vb::test::applicationZip(root, "VelbrinFile", "com.example.other", "2.0.1")},
        {"an entry leading out",
         vb::test::rawZip({{"VelbrinFile.app/Contents/Info.plist", "<plist/>"}, {"../x", "escaped"}})},
        {"no zip", "not an archive"},
    };
    for (const Case& c : cases) {
        auto tool = offered("VelbrinFile", "com.velbrin.toolbox.file", "2.0.1", c.zip);
        notes.clear();
        tool->startDownload();
        ASSERT_TRUE(ended(*tool)) << c.what;
        EXPECT_EQ(noteNames(), QStringList{kInstallToolFailNotification}) << c.what;
        // value(0) gives an empty notification when none was recorded, so a case that failed the
        // check above goes on to report the rest, where notes[0] would read past the end of the
        // list.
        EXPECT_EQ(notes.value(0).userInfo, (QVariantMap{{"object", "VelbrinFile"}})) << c.what;
        EXPECT_FALSE(tool->installed()) << c.what;
        // These two listings would also show a file that "../x" had put into either folder, as
        // well as a bundle or unpacking folder left behind.
        EXPECT_EQ(entries(tools()), QStringList{"Download"}) << c.what;
        EXPECT_EQ(entries(downloads()), QStringList()) << c.what;
    }
    // The list is never cleared in the loop, so this covers all four cases: a failed installation
    // sends no experience.
    EXPECT_TRUE(experiences.isEmpty());
}

TEST_F(QxToolTest, AnUpdateReplacesOnlyTheCopyInTheToolsFolder) {
    const QByteArray zip = vb::test::applicationZip(root, "VelbrinFile", "com.velbrin.toolbox.file", "2.0.1");
    root.appBundle("/Applications/VelbrinTools/VelbrinFile.app",
                   vb::test::bundleSpec("com.velbrin.toolbox.file", "1.0"));
    // This file exists only in the old bundle. If the new version were copied over the old one and
    // not put in its place, the file would survive and the check below would find it.
    root.file("/Applications/VelbrinTools/VelbrinFile.app/Contents/Resources/old-only", 3);
    auto tool = offered("VelbrinFile", "com.velbrin.toolbox.file", "2.0.1", zip);
    // Path, version and installed flag describe the copy already on disk. They make the same
    // startDownload() count as an update and not as an install.
    tool->setFilePath("/Applications/VelbrinTools/VelbrinFile.app");
    tool->setVersion("1.0");
    tool->setInstalled(true);
    ASSERT_FALSE(tool->isLatestVersion());
    tool->startDownload();
    ASSERT_TRUE(ended(*tool));
    EXPECT_EQ(tool->version(), "2.0.1");
    EXPECT_TRUE(tool->isLatestVersion());
    EXPECT_FALSE(QFileInfo::exists(root.host(tool->filePath() + "/Contents/Resources/old-only")));
    EXPECT_EQ(vb::test::usageCounts("com.velbrin.toolbox.file", "2.0.1"), (QVariantMap{{"update", qint64(1)}}));

    // Found elsewhere, the old copy stays where it is; the new one goes into the tools folder.
    root.appBundle("/Applications/VelbrinRest.app", vb::test::bundleSpec("com.velbrin.toolbox.rest", "1.0"));
    auto rest = offered("VelbrinRest", "com.velbrin.toolbox.rest", "1.0.3",
                        vb::test::applicationZip(root, "VelbrinRest", "com.velbrin.toolbox.rest", "1.0.3"));
    // The old path lies outside the tools folder this time. The tool has to take on the path of
    // the new copy and must leave the old bundle alone, down to its Info.plist.
    rest->setFilePath("/Applications/VelbrinRest.app");
    rest->setVersion("1.0");
    rest->setInstalled(true);
    rest->startDownload();
    ASSERT_TRUE(ended(*rest));
    EXPECT_EQ(rest->filePath(), "/Applications/VelbrinTools/VelbrinRest.app");
    EXPECT_TRUE(QFileInfo::exists(root.host("/Applications/VelbrinRest.app/Contents/Info.plist")));
}

TEST_F(QxToolTest, LaunchingARunningToolOnlyAsksToActivateIt) {
    root.appBundle("/Applications/VelbrinTools/Sleeper.app", vb::test::bundleSpec("com.example.sleeper"));
    const QString exe = root.host("/Applications/VelbrinTools/Sleeper.app/Contents/MacOS/Sleeper");
    // QFile::copy does not overwrite, so the executable that came with the bundle has to go first
    // or the copy would fail.
    QFile::remove(exe);
    // A copy, not a link, keeps the executable of the running process inside the bundle; through a
    // link the system would report /bin/sleep itself.
    ASSERT_TRUE(QFile::copy("/bin/sleep", exe));
    QFile(exe).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QxTool tool;
    tool.setBundleID("com.example.sleeper");
    tool.setFilePath("/Applications/VelbrinTools/Sleeper.app");
    tool.setVersion("1.0");

    QProcess running;
    running.start(exe, {"30"});
    ASSERT_TRUE(running.waitForStarted(5000));
    // A started process may not be listed by its bundle identifier at once, so the test waits for
    // the lookup itself. If it went on too early, launch() would find nothing running and start a
    // second process.
    ASSERT_TRUE(waitFor(
        [] { return !vb::workspace::runningApplicationsWithBundleIdentifier("com.example.sleeper").isEmpty(); }));
    {
        // The inner block ends the recorder before the second launch() below, which is meant to
        // start a real process.
        vb::OpenRecorder recorder(false);
        tool.launch();
        EXPECT_EQ(recorder.activatedProcesses(), QList<pid_t>{pid_t(running.processId())});
    }
    // Activating is not counted as a launch, and the lookup still finds one process, so no second
    // copy was started.
    EXPECT_TRUE(vb::test::usageCounts("com.example.sleeper", "1.0").isEmpty());
    EXPECT_EQ(vb::workspace::runningApplicationsWithBundleIdentifier("com.example.sleeper").size(), 1);
    running.kill();
    // The killed process must be gone before the next launch(), which would otherwise take the
    // tool for still running and only activate it.
    running.waitForFinished(5000);

    // Not running: started (sleep refuses its two arguments and ends), and counted.
    tool.launch();
    EXPECT_EQ(vb::test::usageCounts("com.example.sleeper", "1.0"), (QVariantMap{{"launch", qint64(1)}}));
}

TEST_F(QxToolTest, UninstallDeletesOnlyTheToolsOwnBundle) {
    struct Case {
        const char* what;
        QString path;
        bool deleted;
    };
    root.appBundle("/Applications/VelbrinTools/Mine.app", vb::test::bundleSpec("com.example.mine"));
    root.appBundle("/Applications/Other.app", vb::test::bundleSpec("com.example.other"));
    // Real.app carries the tool's own identifier, so when Link.app is refused the reason can only
    // be the link, not a wrong identifier.
    root.appBundle("/Applications/Real.app", vb::test::bundleSpec("com.example.mine"));
    root.symlink("/Applications/VelbrinTools/Link.app", root.host("/Applications/Real.app"));
    // Through this link the path leads to the tool's real bundle with the right identifier, and it
    // must still be refused because a folder on the way is a link.
    root.symlink("/Applications/Linked", root.host("/Applications/VelbrinTools"));
    // The order matters: the last row deletes Mine.app, which the row before it needs to find
    // still in place through the link.
    const Case cases[] = {
        {"another identifier", "/Applications/Other.app", false},
        {"a link", "/Applications/VelbrinTools/Link.app", false},
        {"through a link", "/Applications/Linked/Mine.app", false},
        {"its own bundle", "/Applications/VelbrinTools/Mine.app", true},
    };
    for (const Case& c : cases) {
        QxTool tool;
        tool.setName("Mine");
        tool.setBundleID("com.example.mine");
        tool.setFilePath(c.path);
        tool.setVersion("1.0");
        tool.setInstalled(true);
        notes.clear();
        tool.uninstall();  // no archive was ever downloaded
        // A refused bundle stays on disk, yet the tool is no longer counted as installed and loses
        // its version in all four cases. Only the path is kept.
        EXPECT_FALSE(tool.installed()) << c.what;
        EXPECT_TRUE(tool.version().isNull()) << c.what;
        EXPECT_EQ(tool.filePath(), c.path) << c.what;
        EXPECT_EQ(noteNames(), QStringList{kToolStateChangedNotification}) << c.what;
        // exists() follows links, so for the two linked paths this shows that both the link and
        // the bundle behind it are still there.
        EXPECT_EQ(QFileInfo::exists(root.host(c.path)), !c.deleted) << c.what;
    }
    // Looking for a file inside the bundles also catches one that was emptied while its folder was
    // left standing.
    EXPECT_TRUE(QFileInfo::exists(root.host("/Applications/Real.app/Contents/Info.plist")));
    EXPECT_TRUE(QFileInfo::exists(root.host("/Applications/Other.app/Contents/Info.plist")));

    // Its own bundle that cannot be deleted whole (a file in it is immutable):
    // the tool stays installed and says why.
    root.appBundle("/Applications/VelbrinTools/Mine.app", vb::test::bundleSpec("com.example.mine"));
    // The flag is set and later cleared through this one descriptor, so clearing it works even if
    // the file has been moved meanwhile. Reading access is enough for these calls.
    const vb::UniqueFd info(
        ::open(QFile::encodeName(root.host("/Applications/VelbrinTools/Mine.app/Contents/Info.plist")).constData(),
               O_RDONLY | O_CLOEXEC));
    int flags = 0;
    // The present flags are read first so that only the immutable bit is added to them. The comma
    // sets the bit before the second call is made, and if either call fails the rest of the test
    // is skipped.
    if (::ioctl(info.get(), FS_IOC_GETFLAGS, &flags) != 0 ||
        (flags |= FS_IMMUTABLE_FL, ::ioctl(info.get(), FS_IOC_SETFLAGS, &flags) != 0))
        GTEST_SKIP() << "no immutable files here (needs root)";
    QxTool tool;
    tool.setBundleID("com.example.mine");
    tool.setFilePath("/Applications/VelbrinTools/Mine.app");
    tool.setVersion("1.0");
    tool.setInstalled(true);
    notes.clear();
    tool.uninstall();
    // The flag is cleared before the results are looked at, because an immutable file could not be
    // removed when the test root is cleaned up.
    flags &= ~FS_IMMUTABLE_FL;
    ASSERT_EQ(::ioctl(info.get(), FS_IOC_SETFLAGS, &flags), 0);
    // Unlike the refused bundles above, a deletion that was tried and failed leaves the tool
    // installed with its version, and whyKept() holds the reason. The state change is announced
    // all the same.
    EXPECT_TRUE(tool.installed());
    EXPECT_EQ(tool.version(), "1.0");
    EXPECT_FALSE(tool.whyKept().isEmpty());
    EXPECT_EQ(noteNames(), QStringList{kToolStateChangedNotification});
}

TEST_F(QxToolTest, TheArchiveFormKeepsTheCatalogueFieldsOnly) {
    // The class is registered before the round trip; reading back then allows just the name
    // "QxTool".
    QxTool::registerArchiveClass();
    auto tool = std::make_shared<QxTool>();
    tool->setName("VelbrinFile");
    tool->setBundleID("com.velbrin.toolbox.file");
    tool->setLatestVersion("2.0.1");
    tool->setSha1("abc");
    tool->setFileSize(12);
    tool->setScore(0.8);
    tool->setRatings(4);
    tool->setDownProgress(0.5);
    tool->setReleaseDate(QDateTime(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC));
    tool->setIcon(QxTool::defaultIcon());
    // Both values differ from those of a new tool, so the null version and the false flag at the
    // end prove that they were left out of the archive and not merely equal by chance.
    tool->setVersion("1.0");
    tool->setInstalled(true);
    const QByteArray bytes = vb::archivedData(tool);
    const auto back = vb::unarchiveObject<QxTool>(bytes, {"QxTool"});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name(), "VelbrinFile");
    EXPECT_EQ(back->bundleID(), "com.velbrin.toolbox.file");
    EXPECT_EQ(back->latestVersion(), "2.0.1");
    EXPECT_EQ(back->sha1(), "abc");
    EXPECT_EQ(back->fileSize(), 12);
    EXPECT_EQ(back->score(), 0.8);
    EXPECT_EQ(back->ratings(), 4);
    EXPECT_EQ(back->downProgress(), 0.5);
    EXPECT_EQ(back->releaseDate(), tool->releaseDate());
    // Only the size is compared, so a change in the icon's pixels would not be noticed here.
    EXPECT_EQ(back->icon().size(), QxTool::defaultIcon().size());
    EXPECT_TRUE(back->version().isNull());
    EXPECT_FALSE(back->installed());
}

}  // namespace
