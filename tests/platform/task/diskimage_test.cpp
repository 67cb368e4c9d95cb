// The hdiutil and installer stand-ins, on images and packages written by
// the image maker.

#include "platform/task/diskimage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tools/imagemaker/imagemaker.h"

namespace {

// Two kinds of failure are kept apart: a tool that could not be run fails the expectation here,
// while a tool that ran and refused comes back with its exit code for the caller to judge. The -1
// returned in the first case matches neither the 0 nor the 1 that callers expect.
vb::task::Outcome runTool(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    const auto outcome = vb::task::run(vb::task::Request{program, args, input, {}, {}});
    EXPECT_TRUE(outcome.ok());
    return outcome.ok() ? *outcome : vb::task::Outcome{-1, {}, {}};
}

vb::task::Outcome hdiutil(const QStringList& args, const QByteArray& input = {}) {
    return runTool("/usr/bin/hdiutil", args, input);
}

// Attach prints progress before its property list, so parsing starts at the XML declaration.
// Output without one, or a list that does not parse, gives an empty map; the lookups that follow
// then yield invalid values and the comparisons with them fail.
QVariantMap plistOf(const QByteArray& output) {
    const qsizetype start = output.indexOf("<?xml");
    const auto parsed = vb::readPlist(start < 0 ? QByteArray() : output.mid(start));
    return parsed ? parsed.value.toMap() : QVariantMap{};
}

// A host file with its folders.
void writeHostFile(const QString& path, const QByteArray& bytes) {
    // Opening a QFile for writing does not create missing parent folders, so they are made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// An image of a small application folder at the Mac path.
void makeImage(vb::test::FixtureRoot& root, const QString& mac, const vb::imagemaker::ImageSpec& spec) {
    // The source folder is deleted when this function returns, so whatever is attached later can
    // only come from the image itself.
    QTemporaryDir source;
    writeHostFile(source.path() + "/App.app/Contents/Info.plist", "<plist/>");
    // The link target is relative, so it names the App.app beside it wherever the image is
    // mounted.
    QFile::link("App.app", source.path() + "/Shortcut");
    QDir().mkpath(QFileInfo(root.host(mac)).path());
    // writeImage returns an error text, and an empty one means success. A failed ASSERT leaves
    // only this helper, so the calling test carries on and fails at its own checks.
    ASSERT_EQ(vb::imagemaker::writeImage(source.path(), root.host(mac), spec), "");
}

TEST(Hdiutil, QueriesAttachesAndEjectsAPlainImage) {
    vb::test::FixtureRoot root;
    makeImage(root, "/Downloads/App.dmg", {.volumeName = "App", .licence = {}, .password = {}, .rounds = 1000});
    EXPECT_EQ(plistOf(hdiutil({"isencrypted", "/Downloads/App.dmg", "-plist"}).output).value("encrypted"), false);
    const QVariantMap info = plistOf(hdiutil({"imageinfo", "/Downloads/App.dmg", "-plist"}).output);
    EXPECT_EQ(info.value("Properties").toMap().value("Software License Agreement"), false);

    const auto first = hdiutil({"attach", "/Downloads/App.dmg", "-plist", "-puppetstrings", "-nobrowse"});
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    EXPECT_FALSE(first.output.startsWith("<?xml")) << "a progress line comes first";
    const QVariantMap entity = plistOf(first.output).value("system-entities").toList().value(0).toMap();
    EXPECT_EQ(entity.value("mount-point").toString(), "/Volumes/App");
    EXPECT_TRUE(QRegularExpression("^/dev/disk\\d+$").match(entity.value("dev-entry").toString()).hasMatch());
    EXPECT_TRUE(QFileInfo(root.host("/Volumes/App/App.app/Contents/Info.plist")).isFile());
    EXPECT_TRUE(QFileInfo(root.host("/Volumes/App/Shortcut")).isSymLink());
    EXPECT_FALSE(QFileInfo(root.host("/Volumes/App/App.app/Contents/Info.plist")).permissions() &
                 QFileDevice::WriteOwner)
        << "read-only";

    // The same image is attached again while the first mount is still there, so the volume name is
    // taken and the new mount point gets a number. Leaving out -nobrowse shows that the flag is
    // optional.
    const auto second = hdiutil({"attach", "/Downloads/App.dmg", "-plist", "-puppetstrings"});
    const QVariantMap other = plistOf(second.output).value("system-entities").toList().value(0).toMap();
    EXPECT_EQ(other.value("mount-point").toString(), "/Volumes/App 1");

    // Only a folder that attach made is ejected, by mount point or device.
    root.folder("/Volumes/Other");
    // These are a real folder that attach did not make, the folder that holds the mounts, a folder
    // elsewhere, and a device that was not handed out.
    for (const char* path : {"/Volumes/Other", "/Volumes", "/Users/tester", "/dev/disk999"}) {
        const auto refused = hdiutil({"eject", path});
        EXPECT_EQ(refused.exitCode, 1) << path;
        EXPECT_FALSE(refused.errors.isEmpty());
    }
    EXPECT_TRUE(QFileInfo(root.host("/Volumes/Other")).isDir());
    // The device comes from the second attach, so this removes "App 1" and leaves "App" for the
    // eject by mount point below.
    const auto byDevice = hdiutil({"eject", other.value("dev-entry").toString()});
    EXPECT_EQ(byDevice.exitCode, 0);
    EXPECT_TRUE(byDevice.errors.isEmpty());
    EXPECT_EQ(hdiutil({"eject", "/Volumes/App"}).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(root.host("/Volumes/App")));
    EXPECT_FALSE(QFileInfo::exists(root.host("/Volumes/App 1")));
    // The mount is already gone, so a repeated eject is an error and not a silent success.
    EXPECT_EQ(hdiutil({"eject", "/Volumes/App"}).exitCode, 1);
}

// Standard input carries the password first, ended by a NUL, and then the answer to the licence.
// The three images need the password, the answer, and both in that order.
TEST(Hdiutil, EncryptedAndLicensedImagesNeedTheirStandardInput) {
    vb::test::FixtureRoot root;
    makeImage(root, "/Downloads/Secret.dmg",
              {.volumeName = "Secret", .licence = {}, .password = "s3cret pw", .rounds = 1000});
    makeImage(root, "/Downloads/Terms.dmg",
              {.volumeName = "Terms", .licence = "You agree.", .password = {}, .rounds = 1000});
    makeImage(root, "/Downloads/Both.dmg",
              {.volumeName = "Both", .licence = "You agree.", .password = "pw", .rounds = 1000});
    const QStringList attach{"-plist", "-puppetstrings", "-nobrowse"};
    // Puts -stdinpass last, after the fixed flags, because the tool checks the order of its
    // arguments.
    const auto attachArgs = [&](const QString& image, bool password) {
        return QStringList{"attach", image} + attach + (password ? QStringList{"-stdinpass"} : QStringList{});
    };

    EXPECT_EQ(plistOf(hdiutil({"isencrypted", "/Downloads/Secret.dmg", "-plist"}).output).value("encrypted"), true);
    EXPECT_EQ(hdiutil({"imageinfo", "/Downloads/Secret.dmg", "-plist"}).exitCode, 1) << "no password";
    // The length is given because a QByteArray made from a plain C string stops at the first NUL.
    // "wrong" is 5 bytes and its terminator makes 6; below, "s3cret pw" is 9 bytes and makes 10.
    EXPECT_EQ(hdiutil(attachArgs("/Downloads/Secret.dmg", true), QByteArray("wrong\0", 6)).exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(root.host("/Volumes/Secret")));
    const auto opened = hdiutil(attachArgs("/Downloads/Secret.dmg", true), QByteArray("s3cret pw\0", 10));
    ASSERT_EQ(opened.exitCode, 0) << opened.errors.toStdString();
    EXPECT_FALSE(opened.output.contains("s3cret")) << "the password is never echoed";
    EXPECT_TRUE(QFileInfo(root.host("/Volumes/Secret/App.app/Contents/Info.plist")).isFile());

    const QVariantMap terms = plistOf(hdiutil({"imageinfo", "/Downloads/Terms.dmg", "-plist"}).output);
    EXPECT_EQ(terms.value("Properties").toMap().value("Software License Agreement"), true);
    // No input at all counts as not agreeing, just like the N on the next line, and neither leaves
    // a mount behind.
    EXPECT_EQ(hdiutil(attachArgs("/Downloads/Terms.dmg", false)).exitCode, 1) << "not agreed";
    EXPECT_EQ(hdiutil(attachArgs("/Downloads/Terms.dmg", false), "N\n").exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(root.host("/Volumes/Terms")));
    // The answer may be followed by a NUL, here the third byte after Y and the newline.
    EXPECT_EQ(hdiutil(attachArgs("/Downloads/Terms.dmg", false), QByteArray("Y\n\0", 3)).exitCode, 0);
    EXPECT_TRUE(QFileInfo(root.host("/Volumes/Terms/App.app")).isDir());
    // The licence text travels inside the image, but it must not appear among the files of the
    // mounted volume.
    EXPECT_FALSE(QFileInfo::exists(root.host("/Volumes/Terms/.SoftwareLicense.txt")));

    // Six bytes: "pw" and its NUL make three, then Y, a newline and a closing NUL.
    const QByteArray both("pw\0Y\n\0", 6);
    const QVariantMap bothInfo =
        plistOf(hdiutil({"imageinfo", "/Downloads/Both.dmg", "-plist", "-stdinpass"}, both).output);
    EXPECT_EQ(bothInfo.value("Properties").toMap().value("Software License Agreement"), true);
    // The password is right but the input ends before the licence is answered, so the image stays
    // closed.
    EXPECT_EQ(hdiutil(attachArgs("/Downloads/Both.dmg", true), QByteArray("pw\0", 3)).exitCode, 1);
    EXPECT_EQ(hdiutil(attachArgs("/Downloads/Both.dmg", true), both).exitCode, 0);
}

TEST(Hdiutil, RefusesOtherArgumentsAndMacImageFormats) {
    vb::test::FixtureRoot root;
    makeImage(root, "/Downloads/App.dmg", {.volumeName = "App", .licence = {}, .password = {}, .rounds = 1000});
    // A Mac disk image ends in a 512-byte trailer that starts with "koly". In these 4096 bytes the
    // mark is therefore at offset 3584, and the rest stays zero.
    QByteArray udif(4096, '\0');
    udif.replace(udif.size() - 512, 4, "koly");
    root.file("/Downloads/Mac.dmg", udif);
    // Most rows are close to a command that works: a flag missing, added or out of order, a path
    // that is not absolute, or an operand left out. The last two have well-formed arguments and
    // fail on the image, one for its format and one because it does not exist.
    const QList<QStringList> refused = {
        {},
        {"attach", "/Downloads/App.dmg"},
        {"attach", "/Downloads/App.dmg", "-plist", "-puppetstrings", "-readonly"},
        {"attach", "/Downloads/App.dmg", "-puppetstrings", "-plist"},
        {"isencrypted", "/Downloads/App.dmg", "-plist", "-stdinpass"},
        {"imageinfo", "Downloads/App.dmg", "-plist"},
        {"mount", "/Downloads/App.dmg"},
        {"eject"},
        {"eject", "/Volumes/App", "-force"},
        {"attach", "/Downloads/Mac.dmg", "-plist", "-puppetstrings", "-nobrowse"},
        {"isencrypted", "/Downloads/Missing.dmg", "-plist"},
    };
    for (const QStringList& args : refused) {
        const auto out = hdiutil(args);
        EXPECT_EQ(out.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(out.errors.endsWith('\n')) << args.join(' ').toStdString();
    }
    // The message has to name the format that is supported, so a user with a Mac image learns why
    // it was refused.
    EXPECT_TRUE(hdiutil({"attach", "/Downloads/Mac.dmg", "-plist", "-puppetstrings"}).errors.contains("ISO 9660"));
    // Several refused commands named a valid image, so this shows that they were turned down
    // before anything was mounted.
    EXPECT_FALSE(QFileInfo::exists(root.host("/Volumes/App")));
}

// A gzip'd cpio payload holding one file under the name as it stands.
QByteArray payloadNamed(const QByteArray& name) {
    // Writes the archive entry directly, because a name such as "../../../escaped" cannot be given
    // to a file in a source folder. The bytes are read back before the temporary folder goes, and
    // are empty if that read fails.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path() + "/payload");
    archive* a = archive_write_new();
    // libarchive wants the format and filter chosen before the file is opened, and the header
    // written before the data. The size set in the header must match the 3 bytes that follow.
    archive_write_set_format_cpio_newc(a);
    archive_write_add_filter_gzip(a);
    archive_write_open_filename(a, path.constData());
    archive_entry* e = archive_entry_new();
    archive_entry_copy_pathname(e, name.constData());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, 3);
    archive_write_header(a, e);
    archive_write_data(a, "bad", 3);
    archive_entry_free(e);
    // Closing writes the end of the archive and flushes the gzip stream, so the file is complete
    // only after this.
    archive_write_close(a);
    archive_write_free(a);
    QFile in(QFile::decodeName(path));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

vb::task::Outcome install(const QString& package) {
    return runTool("/usr/sbin/installer", {"-pkg", package, "-target", "LocalSystem"});
}

TEST(Installer, InstallsThePayloadAtItsLocationAndNothingElse) {
    vb::test::FixtureRoot root;
    QTemporaryDir payload;
    writeHostFile(payload.path() + "/Tool.app/Contents/MacOS/Tool", "tool");
    // A host path, since a script that did run would be run by the host's shell and would not know
    // the Mac root.
    const QString marker = root.host("/ran");
    root.folder("/Downloads");
    ASSERT_EQ(vb::imagemaker::writePackage(payload.path(), root.host("/Downloads/Tool.pkg"),
                                           {.identifier = "com.velbrin.tool",
                                            .installLocation = "/Applications",
                                            .postinstallScript = "#!/bin/sh\ntouch " + marker.toUtf8() + "\n"}),
              "");
    const auto done = install("/Downloads/Tool.pkg");
    EXPECT_EQ(done.exitCode, 0) << done.errors.toStdString();
    EXPECT_TRUE(QFileInfo(root.host("/Applications/Tool.app/Contents/MacOS/Tool")).isFile());
    EXPECT_FALSE(QFileInfo::exists(marker)) << "package scripts are never run";

    struct Case {
        const char* what;
        QByteArray payload;
        QString location;
    };
    // The link lies inside the fixture but leads to the host's temporary folder. The location
    // looks allowed as text, so only following the link shows that it leaves the root.
    root.symlink("/Library/Out", QDir::tempPath());
    const QList<Case> refused = {
        {"payload climbing out", payloadNamed("../../../escaped"), "/Applications"},
        {"absolute payload", payloadNamed("/escaped"), "/Applications"},
        {"location outside the allowed folders", payloadNamed("f"), "/etc"},
        {"location climbing out", payloadNamed("f"), "/Applications/../etc"},
        {"location through a link out", payloadNamed("velbrin-escaped"), "/Library/Out"},
    };
    // All the cases write the same Bad.pkg, each replacing the last. The checks look in the places
    // where a stray file could land, and then make sure that Applications still holds nothing but
    // the tool installed above.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(vb::imagemaker::writePackageWithPayload(
                      c.payload, root.host("/Downloads/Bad.pkg"),
                      {.identifier = "com.velbrin.bad", .installLocation = c.location, .postinstallScript = {}}),
                  "");
        const auto out = install("/Downloads/Bad.pkg");
        EXPECT_EQ(out.exitCode, 1);
        EXPECT_FALSE(out.errors.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(root.host("/escaped")));
        EXPECT_FALSE(QFileInfo::exists(root.host("/etc/f")));
        EXPECT_FALSE(QFileInfo::exists(QDir::tempPath() + "/velbrin-escaped"));
        EXPECT_EQ(QDir(root.host("/Applications")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"Tool.app"});
    }
    root.file("/Downloads/Junk.pkg", QByteArray("not a package"));
    EXPECT_EQ(install("/Downloads/Junk.pkg").exitCode, 1);
    // The package is the one that installed correctly before, so the target is the only thing left
    // to refuse. The call goes through run directly because install always passes LocalSystem.
    const auto outcome = vb::task::run("/usr/sbin/installer", {"-pkg", "/Downloads/Tool.pkg", "-target", "/"});
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->exitCode, 1);
}

}  // namespace
