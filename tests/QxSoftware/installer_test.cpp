// The disk-image attacher, the privileged task and the installer over
// recorded and scripted tools (vb::task), scripted prompts and authorisation.
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxAttachDiskImage.h"
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxInstaller.h"
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxPrivilegedTask.h"

#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/task/authorization.h"
#include "platform/task/diskimage.h"
#include "platform/task/task.h"
#include "platform/values/plist.h"
#include "tests/support/byte_named_files.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;

namespace {

const QString kTool = QStringLiteral("/usr/bin/hdiutil");

QByteArray plist(const QVariantMap& map) { return vb::writePlist(map, vb::PlistFormat::Xml, vb::kOwnPlistBound); }

// The text in `before` stands in front of the property list, as the tool's progress lines do, so
// the reader has to find where the list begins.
QByteArray attachAnswer(const QVariantList& entities, const QByteArray& before = {}) {
    return before + plist({{"system-entities", entities}});
}

// A scripted disk-image tool: answers per command, records what it was asked.
struct ScriptedImageTool {
    bool encrypted = false;
    bool licence = false;
    // Counted from 0 over the requests in `asked`: 0 is the encryption query, 1 the image
    // information, 2 the attach. The value -1 matches none.
    int failCommand = -1;  // index of the command that ends abnormally
    // The first entity has no mount point and the next two have one each, so the answer shows that
    // the first mount point found is taken, not the first entity.
    QByteArray attach = attachAnswer({QVariantMap{{"dev-entry", "/dev/disk4"}},
                                      QVariantMap{{"dev-entry", "/dev/disk4s1"}, {"mount-point", "/Volumes/Tool"}},
                                      QVariantMap{{"dev-entry", "/dev/disk4s2"}, {"mount-point", "/Volumes/Other"}}},
                                     "Preparing...\nLicence agreed.\n");
    // A null answer here or in the next field means one made from the flags above. The test is for
    // null and not for empty, so an empty but non-null answer would be passed on as it is.
    QByteArray isEncryptedAnswer;
    QByteArray imageInfoAnswer;
    QByteArray ejectErrors;
    // Runs during the attach command, letting a test fill the volume at the moment it would be
    // mounted.
    std::function<void()> onAttach;
    QList<vb::task::Request> asked;

    ScriptedImageTool() {
        vb::task::setToolStandIn(kTool, [this](const vb::task::Request& r) {
            // Recorded before the failure check, which makes size minus one the index of the
            // present request: the first gives 1 - 1 = 0.
            asked.append(r);
            vb::task::Outcome out;
            if (asked.size() - 1 == failCommand) return vb::task::Outcome{1, {}, "hdiutil: failed\n"};
            const QString command = r.arguments.value(0);
            if (command == "isencrypted")
                out.output = isEncryptedAnswer.isNull() ? plist({{"encrypted", encrypted}}) : isEncryptedAnswer;
            else if (command == "imageinfo")
                out.output = imageInfoAnswer.isNull()
                                 ? plist({{"Properties", QVariantMap{{"Software License Agreement", licence}}}})
                                 : imageInfoAnswer;
            else if (command == "attach") {
                out.output = attach;
                if (onAttach) onAttach();
            } else if (command == "eject")
                out.errors = ejectErrors;
            return out;
        });
    }
    ~ScriptedImageTool() { vb::task::setToolStandIn(kTool, vb::task::hdiutil); }  // the system's again
    QList<QStringList> commands() const {
        QList<QStringList> out;
        for (const auto& r : asked) out.append(r.arguments);
        return out;
    }
};

// Plays the user at the password prompt. No value means the prompt was cancelled, while an empty
// text means it was answered without a password; the attacher treats the two differently. The
// provider is global and points at this object, so it is removed at the end.
struct ScriptedPrompt {
    std::optional<QString> answer;
    QStringList prompts;
    ScriptedPrompt() {
        vb::task::setPasswordProvider([this](const QString& prompt) {
            prompts.append(prompt);
            return answer;
        });
    }
    ~ScriptedPrompt() { vb::task::setPasswordProvider({}); }
};

// With neither encryption nor a licence the three commands run in this order, nobody is prompted
// and nothing is written to the tool's standard input.
TEST(DiskImageAttacher, APlainImageIsAskedThreeTimesAndGivesTheFirstMountPoint) {
    ScriptedImageTool tool;
    ScriptedPrompt prompt;
    QxAttachError error;
    EXPECT_EQ(QxAttachDiskImage::attachDiskImageAtPath("/Users/tester/Downloads/Tool.dmg", std::nullopt, &error),
              std::optional<QString>("/Volumes/Tool"));
    EXPECT_EQ(
        tool.commands(),
        (QList<QStringList>{{"isencrypted", "/Users/tester/Downloads/Tool.dmg", "-plist"},
                            {"imageinfo", "/Users/tester/Downloads/Tool.dmg", "-plist"},
                            {"attach", "/Users/tester/Downloads/Tool.dmg", "-plist", "-puppetstrings", "-nobrowse"}}));
    for (const auto& r : tool.asked) EXPECT_TRUE(r.input.isEmpty());
    EXPECT_TRUE(prompt.prompts.isEmpty());
}

TEST(DiskImageAttacher, APasswordReachesTheToolOnlyOnStandardInputAndALicenceIsAgreed) {
    ScriptedImageTool tool;
    tool.encrypted = tool.licence = true;
    ScriptedPrompt prompt;
    // The accented letter makes the encoding visible: it must reach the tool as two UTF-8 bytes.
    prompt.answer = QStringLiteral("s3cr\u00e9t");
    EXPECT_TRUE(QxAttachDiskImage::attachDiskImageAtPath("/Users/tester/Downloads/Locked.dmg", std::nullopt, nullptr));
    EXPECT_EQ(prompt.prompts, QStringList{"Enter password to access Locked.dmg"});
    ASSERT_EQ(tool.asked.size(), 3);
    const QByteArray secret = QStringLiteral("s3cr\u00e9t").toUtf8();
    EXPECT_EQ(tool.asked[0].arguments.last(), "-plist") << "isencrypted needs no password";
    // From the second command on the image has to be opened, so the password is passed along there
    // and again when attaching.
    EXPECT_EQ(tool.asked[1].arguments.last(), "-stdinpass");
    // The zero byte ends the password, which is how the tool knows where it stops on standard
    // input.
    EXPECT_EQ(tool.asked[1].input, secret + QByteArray(1, '\0'));
    EXPECT_EQ(tool.asked[2].arguments.last(), "-stdinpass");
    // The password with its zero byte comes first, then the agreement: 7 + 1 + 3 = 11 bytes. The
    // length 3 is given because the text holds a zero byte of its own, which a plain C string
    // would lose.
    EXPECT_EQ(tool.asked[2].input, secret + QByteArray(1, '\0') + QByteArray("Y\n\0", 3));
    // Arguments of a running program can be read by other processes. The check uses the
    // plain-letter beginning of the password, so it holds however the accented letter is encoded.
    for (const auto& r : tool.asked)
        for (const QString& argument : r.arguments) EXPECT_FALSE(argument.contains("s3cr"));

    // A licensed image without a password: only the agreement on standard input.
    tool.encrypted = false;
    tool.asked.clear();
    EXPECT_TRUE(QxAttachDiskImage::attachDiskImageAtPath("/x/Licensed.dmg", std::nullopt, nullptr));
    EXPECT_EQ(tool.asked.last().input, QByteArray("Y\n\0", 3));
}

// Each case changes one thing in an otherwise working image and expects no mount point. The
// description is compared as well, because some failures are reported with a text and others leave
// it empty.
TEST(DiskImageAttacher, EveryFailureOfTheTableIsNo) {
    struct Case {
        const char* name;
        std::function<void(ScriptedImageTool&, ScriptedPrompt&)> script;
        const char* description;  // of the error; "" when none is set
    };
    const Case cases[] = {
        {"query ends abnormally", [](ScriptedImageTool& t, ScriptedPrompt&) { t.failCommand = 0; },
         "Error executing hdiutil command"},
        {"query answer no property list",
         [](ScriptedImageTool& t, ScriptedPrompt&) { t.isEncryptedAnswer = "garbage"; },
         "Error executing hdiutil command"},
        {"encrypted missing",
         [](ScriptedImageTool& t, ScriptedPrompt&) {
             // A readable property list without the expected key has its own error, different from
             // the one for an answer that cannot be read.
             t.isEncryptedAnswer = plist({{"x", 1}});
         },
         "Failed to get encryption property"},
        {"licence missing",
         [](ScriptedImageTool& t, ScriptedPrompt&) {
             t.imageInfoAnswer = plist({{"Properties", QVariantMap{}}});
         },
         "Failed to get SLA property"},
        {"prompt cancelled", [](ScriptedImageTool& t, ScriptedPrompt&) { t.encrypted = true; },
         "Authorization did not return a password."},
        {"no password returned",
         [](ScriptedImageTool& t, ScriptedPrompt& p) {
             // Prompted and answered, but with an empty text. Unlike the cancelled prompt above,
             // this fails without a description.
             t.encrypted = true;
             p.answer = QString("");
         },
         ""},
        {"attach ends abnormally", [](ScriptedImageTool& t, ScriptedPrompt&) { t.failCommand = 2; }, ""},
        {"attach output without a property list",
         [](ScriptedImageTool& t, ScriptedPrompt&) { t.attach = "attached\n"; }, ""},
        {"attach output cut",
         [](ScriptedImageTool& t, ScriptedPrompt&) { t.attach = t.attach.left(t.attach.size() - 12); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so neither flags nor recorded requests carry over; the script has to
        // run before the attacher is called.
        ScriptedImageTool tool;
        ScriptedPrompt prompt;
        c.script(tool, prompt);
        QxAttachError error;
        EXPECT_EQ(QxAttachDiskImage::attachDiskImageAtPath("/x/Tool.dmg", std::nullopt, &error), std::nullopt);
        EXPECT_EQ(error.description, QString::fromUtf8(c.description));
    }

    // Attached without a mount point: what was attached is detached again, and it failed.
    ScriptedImageTool tool;
    // Neither entity has a mount point. The eject expected below names the first device, the whole
    // disk, and not its slice.
    tool.attach = attachAnswer({QVariantMap{{"dev-entry", "/dev/disk7"}}, QVariantMap{{"dev-entry", "/dev/disk7s1"}}});
    EXPECT_EQ(QxAttachDiskImage::attachDiskImageAtPath("/x/Tool.dmg", std::nullopt, nullptr), std::nullopt);
    EXPECT_EQ(tool.commands().last(), (QStringList{"eject", "/dev/disk7"}));

    // An eject that warns on standard error is no eject.
    EXPECT_TRUE(QxAttachDiskImage::ejectAtPath("/Volumes/Tool"));
    tool.ejectErrors = "hdiutil: couldn't unmount\n";
    EXPECT_FALSE(QxAttachDiskImage::ejectAtPath("/Volumes/Tool"));
}

TEST(PrivilegedTask, EveryLaunchAsksAndEndsWithTheToolsStatus) {
    vb::test::ensureApp();
    std::atomic<bool> release{false};
    vb::task::setStandIn("/usr/bin/vb-status", [&](const QStringList& arguments) {
        while (arguments.value(0) == "block" && !release) std::this_thread::sleep_for(1ms);
        return vb::task::Outcome{arguments.value(0) == "three" ? 3 : 0, {}, {}};
    });
    vb::task::FakeAuthorization authorization(vb::task::Authorization::Cancelled);
    QxPrivilegedTask cancelled("/usr/bin/vb-status", {"zero"});
    EXPECT_EQ(cancelled.launch(), vb::task::kAuthorizationCanceled);
    EXPECT_FALSE(cancelled.isRunning());
    // The same task object is launched again, which shows that an earlier cancel does not decide
    // the next launch.
    authorization.setAnswer(vb::task::Authorization::Refused);
    EXPECT_EQ(cancelled.launch(), vb::task::kAuthorizationDenied);
    authorization.setAnswer(vb::task::Authorization::Granted);
    auto zero = QxPrivilegedTask::launchedPrivilegedTaskWithLaunchPath("/usr/bin/vb-status", {"zero"});
    EXPECT_EQ(zero->terminationStatus(), 0);
    auto three = QxPrivilegedTask::launchedPrivilegedTaskWithLaunchPath("/usr/bin/vb-status", {"three"});
    EXPECT_NE(three->terminationStatus(), 0);
    // One cancelled, one refused and two granted launches make four.
    EXPECT_EQ(authorization.asked(), 4) << "asked at every launch, a cancel never kept";
    EXPECT_EQ(three->description(), "QxPrivilegedTask /usr/bin/vb-status three");
    // Authorisation is still granted here, so this result comes from the tool that does not exist.
    EXPECT_EQ(QxPrivilegedTask("/no/such/tool").launch(), QxPrivilegedTask::kExecuteFailure);

    QxPrivilegedTask blocked("/usr/bin/vb-status", {"block"});
    ASSERT_EQ(blocked.launch(), 0);
    blocked.terminate();
    // Leaves time for a working terminate to take effect; without the pause the check could pass
    // too early.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(blocked.isRunning()) << "terminate does nothing";
    release = true;
    blocked.waitUntilExit();
    EXPECT_FALSE(blocked.isRunning());
    EXPECT_EQ(blocked.processIdentifier(), 0) << "a stand-in runs in this process";
    vb::task::setStandIn("/usr/bin/vb-status", {});

    // A host tool's process id is the one it saw itself.
    auto host = QxPrivilegedTask::launchedPrivilegedTaskWithLaunchPath("/bin/sh", {"-c", "echo $$"});
    // The shell prints its own process id, so equal numbers show that the id belongs to the tool
    // itself and not to some process in between.
    ASSERT_EQ(host->terminationStatus(), 0);
    EXPECT_NE(host->processIdentifier(), 0);
    EXPECT_EQ(host->output().trimmed(), QByteArray::number(host->processIdentifier()));
}

// Runs installations inside a fixture root, where bundles carry just enough to be told apart: an
// identifier and a version. Most tests give old and new copies different versions and read the
// installed one back to see which was taken.
class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureApp(); }

    QString app(const QString& macPath, const QString& identifier, const QString& version = "1.0") {
        vb::test::AppBundleSpec spec;
        spec.identifier = identifier;
        spec.shortVersion = version;
        return root.appBundle(macPath, spec);
    }
    // A missing or unreadable file ends as an empty text, so a comparison fails with a readable
    // message.
    QString versionAt(const QString& macPath) {
        return vb::readPlistFile(root.host(macPath + "/Contents/Info.plist"))
            .value.toMap()
            .value("CFBundleShortVersionString")
            .toString();
    }
    // The defaults describe the usual record, a tool already installed in "/Applications"; tests
    // override them for a foreign identifier or a path with no installed copy.
    bool install(const QString& file, const QString& identifier = "com.example.tool",
                 const QString& installed = "/Applications/Tool.app") {
        return QxInstaller::installSoft(identifier, installed, file);
    }

    vb::test::FixtureRoot root;
};

TEST_F(InstallerTest, TheFileTypeComesFromTheExtensionThenFromWhatIsThere) {
    root.file("/d/a.zip");
    root.file("/d/a.tar");
    root.file("/d/a.TGZ");
    root.file("/d/a.tbz");
    root.file("/d/a.xar");
    root.file("/d/x.tar.gz");
    root.file("/d/i.dmg");
    root.file("/d/p.pkg");
    root.file("/d/p.mpkg");
    root.folder("/d/w.wdgt");
    root.folder("/d/Pane.prefPane");
    root.folder("/d/App.app");
    // A folder with an archive's extension: the extension decides before the question of file or
    // folder is asked.
    root.folder("/d/folder.zip");
    root.folder("/d/plain");
    root.folder("/d/Other.bundle");
    root.file("/d/readme.txt");
    // The numbers are 1 plain folder, 2 application, 3 archive, 4 disk image, 5 package, 6 widget,
    // 7 preference pane and 0 for nothing installable. Upper-case "TGZ" counts like lower case. A
    // folder with an unknown extension gives 0 and not 1, and a missing path gives 0 even when its
    // extension is known.
    const QList<std::pair<QString, int>> cases = {{"/d/a.zip", 3},      {"/d/a.tar", 3},         {"/d/a.TGZ", 3},
                                                  {"/d/a.tbz", 3},      {"/d/a.xar", 3},         {"/d/x.tar.gz", 3},
                                                  {"/d/i.dmg", 4},      {"/d/p.pkg", 5},         {"/d/p.mpkg", 5},
                                                  {"/d/w.wdgt", 6},     {"/d/Pane.prefPane", 7}, {"/d/App.app", 2},
                                                  {"/d/folder.zip", 3}, {"/d/plain", 1},         {"/d/Other.bundle", 0},
                                                  {"/d/readme.txt", 0}, {"/d/missing.zip", 0},   {"", 0}};
    for (const auto& [path, kind] : cases) EXPECT_EQ(QxInstaller::fileType(path), kind) << path.toStdString();
}

TEST_F(InstallerTest, AFolderInstallsTheRecordsApplicationAndSkipsTheRest) {
    app("/Applications/Tool.app", "com.example.tool", "1.0");
    app("/Users/tester/Downloads/New/Tool.app", "com.example.tool", "2.0");
    app("/Users/tester/Downloads/New/Other.app", "com.example.other", "5.0");
    // This copy and the one under "__MACOSX" have the right identifier and higher versions, 9.0
    // and 9.1. If either were taken, the version read below would not be 2.0.
    app("/Users/tester/Downloads/New/.Hidden.app", "com.example.tool", "9.0");
    app("/Users/tester/Downloads/New/__MACOSX/Tool.app", "com.example.tool", "9.1");
    // Leads back to the installed copy with version 1.0; following it would offer the old
    // application as the new one.
    root.symlink("/Users/tester/Downloads/New/Linked.app", root.host("/Applications/Tool.app"));
    root.file("/Users/tester/Downloads/New/readme.txt");
    EXPECT_TRUE(install("/Users/tester/Downloads/New"));
    EXPECT_EQ(versionAt("/Applications/Tool.app"), "2.0");
    EXPECT_FALSE(QFileInfo::exists(root.host("/Applications/Other.app"))) << "another application is skipped";
    // Hidden names are listed too, so a leftover copy under a name with a leading dot would be
    // seen.
    EXPECT_EQ(QDir(root.host("/Applications")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Tool.app"})
        << "no temporary copy left behind";

    // Applications, but none of the record's: the installation fails and nothing changes.
    EXPECT_FALSE(install("/Users/tester/Downloads/New", "com.example.absent"));
    // Nothing to install at all: success.
    root.folder("/Users/tester/Downloads/Empty/__MACOSX");
    // Both items in this folder are ones the walk passes over. That counts as nothing to do,
    // unlike the case above, where applications were found but none matched.
    root.file("/Users/tester/Downloads/Empty/.DS_Store");
    EXPECT_TRUE(install("/Users/tester/Downloads/Empty"));
    // Installing a copy onto itself succeeds without copying.
    EXPECT_TRUE(install("/Applications/Tool.app"));
    EXPECT_EQ(versionAt("/Applications/Tool.app"), "2.0");
    // A new application without an installed copy goes to "/Applications".
    app("/Users/tester/Downloads/Fresh.app", "com.example.fresh", "1.0");
    // The recorded path does not exist, so the application is placed under its own name,
    // "Fresh.app", and not under the recorded "Gone.app".
    EXPECT_TRUE(install("/Users/tester/Downloads/Fresh.app", "com.example.fresh", "/Applications/Gone.app"));
    EXPECT_TRUE(QFileInfo::exists(root.host("/Applications/Fresh.app")));
}

// An application, and a file inside it, whose names are not valid UTF-8 are
// found in a folder and copied by their bytes.
TEST_F(InstallerTest, NamesThatAreNotUtf8AreInstalledByTheirBytes) {
    root.folder("/Applications");
    app("/Users/tester/Downloads/New/Tool.app", "com.example.tool", "2.0");
    // From here on paths are handled as bytes, because a text cannot carry a name that is not
    // valid UTF-8.
    const QByteArray downloads = vb::encodeHostName(root.host("/Users/tester/Downloads/New"));
    const QByteArray applications = vb::encodeHostName(root.host("/Applications"));
    vb::test::ByteNamedFiles inside(downloads + "/Tool.app/Contents");
    // The single byte E9 is not valid UTF-8 when followed by a dot.
    inside.write("Resources/r\xe9.txt", "bytes");
    // The fixture builds bundles by text names, so the bundle is made under a plain name first and
    // then renamed by its bytes.
    ASSERT_EQ(::rename((downloads + "/Tool.app").constData(), (downloads + "/T\xe9.app").constData()), 0);
    // A destructor does this so that it also happens when a later check fails. It is declared
    // after `inside` and so runs before that object is destroyed: by then the bundle has its plain
    // name back and the path held by `inside` is valid again. The installed copy is deleted by its
    // bytes.
    struct PutBack {  // the fixture's clean-up reaches names by their text only
        QByteArray from, to, installed;
        ~PutBack() {
            ::rename(to.constData(), from.constData());
            std::filesystem::remove_all(installed.toStdString());
        }
    } putBack{downloads + "/Tool.app", downloads + "/T\xe9.app", applications + "/T\xe9.app"};

    EXPECT_TRUE(install("/Users/tester/Downloads/New", "com.example.tool", "/Applications/Gone.app"));
    // Asked of the system directly, with the bytes of both names unchanged.
    EXPECT_EQ(::access((applications + "/T\xe9.app/Contents/Resources/r\xe9.txt").constData(), F_OK), 0);
}

TEST_F(InstallerTest, ARunningInstanceIsForceTerminatedBeforeItsApplicationIsReplaced) {
    app("/Applications/Tool.app", "com.example.tool", "1.0");
    // The fake application runs a real program as its executable.
    const QString executable = root.host("/Applications/Tool.app/Contents/MacOS/Tool");
    // QFile::copy does not overwrite, so the bundle's own executable has to go first. The copied
    // program then runs from a path inside the bundle, as a real instance would.
    QFile::remove(executable);
    ASSERT_TRUE(QFile::copy("/bin/sleep", executable));
    QProcess running;
    // It would run for 60 seconds by itself, much longer than the 10 seconds waited below, so an
    // earlier end means it was stopped.
    running.start(executable, {"60"});
    ASSERT_TRUE(running.waitForStarted(10000));
    app("/Users/tester/Downloads/Tool.app", "com.example.tool", "2.0");
    EXPECT_TRUE(install("/Users/tester/Downloads/Tool.app"));
    EXPECT_TRUE(running.waitForFinished(10000)) << "the running instance was left running";
    // Reported when a process ends by a signal, as opposed to leaving by itself.
    EXPECT_EQ(running.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(versionAt("/Applications/Tool.app"), "2.0");
}

TEST_F(InstallerTest, AFailedCopyLeavesTheOldApplicationInPlaceAndFolderWalksGoOn) {
    app("/Applications/Tool.app", "com.example.tool", "1.0");
    app("/Users/tester/Downloads/Set/Tool.app", "com.example.tool", "2.0");
    // A socket cannot be copied: the copy of the new version fails half-way.
    QLocalServer socket;
    // Listening creates a socket file inside the new bundle, and it exists for as long as `socket`
    // lives, so it is there during the installation.
    ASSERT_TRUE(socket.listen(root.host("/Users/tester/Downloads/Set/Tool.app/Contents/Resources/socket")));
    root.folder("/Library/Widgets");
    root.folder("/Users/tester/Downloads/Set/Clock.wdgt");
    // One failed item makes the whole folder fail, even though the widget beside it is installed.
    EXPECT_FALSE(install("/Users/tester/Downloads/Set"));
    EXPECT_EQ(versionAt("/Applications/Tool.app"), "1.0");
    // The half-made copy has been cleared away too, hidden or not.
    EXPECT_EQ(QDir(root.host("/Applications")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Tool.app"});
    EXPECT_TRUE(QFileInfo::exists(root.host("/Library/Widgets/Clock.wdgt"))) << "tried after the failure";
}

TEST_F(InstallerTest, ArchivesAreUnpackedBesideThemselvesAndDeletedAfterwards) {
    app("/Applications/Tool.app", "com.example.tool", "1.0");
    app("/src/Tool.app", "com.example.tool", "3.0");
    root.folder("/Users/tester/Downloads");
    // Packs the contents of "/src", so the application lies at the top of the archive. This
    // happens before the recorder exists, which makes the first recorded command the unpacking.
    ASSERT_TRUE(vb::task::run("/usr/bin/ditto", {"-c", "-k", "/src", "/Users/tester/Downloads/Tool.zip"})->succeeded());
    // The folder to unpack into is the archive's name without its extension plus "_". "Tool_"
    // exists already, so "Tool__" is used and the existing folder is not mixed with the unpacked
    // files.
    root.folder("/Users/tester/Downloads/Tool_");  // taken: one more "_"
    vb::task::TaskRecorder recorder;
    EXPECT_TRUE(install("/Users/tester/Downloads/Tool.zip"));
    EXPECT_EQ(recorder.commands().first(),
              (QStringList{"/usr/bin/ditto", "-x", "-k", "/Users/tester/Downloads/Tool.zip",
                           "/Users/tester/Downloads/Tool__"}));
    EXPECT_EQ(versionAt("/Applications/Tool.app"), "3.0");
    EXPECT_FALSE(QFileInfo::exists(root.host("/Users/tester/Downloads/Tool__")));

    app("/src2/Tool.app", "com.example.tool", "4.0");
    QProcess tar;
    // Started directly on host paths and not through the task layer, since this merely prepares
    // the archive.
    tar.start("tar", {"-czf", root.host("/Users/tester/Downloads/x.tar.gz"), "-C", root.host("/src2"), "Tool.app"});
    ASSERT_TRUE(tar.waitForFinished(20000));
    recorder.clear();
    EXPECT_TRUE(install("/Users/tester/Downloads/x.tar.gz"));
    // Just the last extension is cut off, so "x.tar.gz" becomes "x.tar" and the folder "x.tar_".
    // The option -z goes with the gzip compression.
    EXPECT_EQ(recorder.commands().first(),
              (QStringList{"/usr/bin/bsdtar", "-x", "-z", "-f", "/Users/tester/Downloads/x.tar.gz", "-C",
                           "/Users/tester/Downloads/x.tar_"}));
    EXPECT_EQ(versionAt("/Applications/Tool.app"), "4.0");
    EXPECT_FALSE(QFileInfo::exists(root.host("/Users/tester/Downloads/x.tar_")));

    // A damaged archive leaves nothing.
    root.file("/Users/tester/Downloads/Bad.zip", QByteArray("PK not really"));
    // The extension makes it an archive, so the unpacking is tried and fails; the folder meant for
    // it must not remain either.
    EXPECT_FALSE(install("/Users/tester/Downloads/Bad.zip"));
    EXPECT_FALSE(QFileInfo::exists(root.host("/Users/tester/Downloads/Bad_")));
}

TEST_F(InstallerTest, AnImageIsInstalledFromItsMountPointAndEjected) {
    app("/Applications/Tool.app", "com.example.tool", "1.0");
    root.file("/Users/tester/Downloads/Tool.dmg", qint64(10));
    ScriptedImageTool tool;
    tool.attach = attachAnswer({QVariantMap{{"dev-entry", "/dev/disk4"}},
                                QVariantMap{{"dev-entry", "/dev/disk4s1"}, {"mount-point", "/Volumes/Tool"}}});
    // The volume has no contents until the image is attached, so the installer has to look for
    // applications after mounting.
    tool.onAttach = [&] {
        app("/Volumes/Tool/Tool.app", "com.example.tool", "5.0");
        app("/Volumes/Tool/Helper.app", "com.example.helper", "1.0");
        // Disk images often carry such a link for dragging. Followed, it would lead the walk into
        // the folder of installed applications.
        root.symlink("/Volumes/Tool/Applications", "/Applications");
    };
    EXPECT_TRUE(install("/Users/tester/Downloads/Tool.dmg"));
    EXPECT_EQ(versionAt("/Applications/Tool.app"), "5.0");
    EXPECT_FALSE(QFileInfo::exists(root.host("/Applications/Helper.app")));
    // The eject comes last, after the copying, and names the mount point.
    EXPECT_EQ(tool.commands().last(), (QStringList{"eject", "/Volumes/Tool"}));

    // Ejected also when the installation failed.
    tool.asked.clear();
    EXPECT_FALSE(install("/Users/tester/Downloads/Tool.dmg", "com.example.absent"));
    EXPECT_EQ(tool.commands().last(), (QStringList{"eject", "/Volumes/Tool"}));
}

TEST_F(InstallerTest, APackageGoesToTheInstallerToolAsAPrivilegedTask) {
    root.file("/Users/tester/Downloads/Tool.pkg", qint64(10));
    QList<QStringList> asked;
    int status = 0;
    vb::task::setStandIn("/usr/sbin/installer", [&](const QStringList& arguments) {
        asked.append(arguments);
        return vb::task::Outcome{status, {}, {}};
    });
    vb::task::FakeAuthorization authorization(vb::task::Authorization::Granted);
    EXPECT_TRUE(install("/Users/tester/Downloads/Tool.pkg"));
    EXPECT_EQ(asked, (QList<QStringList>{{"-pkg", "/Users/tester/Downloads/Tool.pkg", "-target", "LocalSystem"}}));
    // The tool runs, but its non-zero status turns the installation into a failure.
    status = 1;
    EXPECT_FALSE(install("/Users/tester/Downloads/Tool.pkg"));
    status = 0;
    authorization.setAnswer(vb::task::Authorization::Cancelled);
    EXPECT_FALSE(install("/Users/tester/Downloads/Tool.pkg"));
    // One run with status 0 and one with status 1; the cancelled authorisation stopped the third
    // before the tool started.
    EXPECT_EQ(asked.size(), 2) << "not run without the right";
    vb::task::setToolStandIn("/usr/sbin/installer", vb::task::installer);
}

}  // namespace
