/*
 * Exercises the login item list through the property list on disk and the desktop entry that
 * mirrors one program. Each fixture test works in a temporary root and a temporary XDG folder, and
 * names the mirrored program before it touches the list. insertLast and remove then rewrite the
 * list and, for that program alone, create or delete its autostart entry; snapshot reads the list
 * back. The tests look at the files directly as well, to see that foreign data, unreadable files
 * and anything outside the root stay as they were.
 */
#include "platform/launchservices/login_items.h"

#include "platform/launchservices/handlers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"

namespace {

namespace li = vb::loginitems;

const QString kMonitor = "/Applications/Velbrin.app/Contents/Frameworks/VelbrinMonitor.app";
const QString kApp = "/Applications/Velbrin.app";

// A private root and a private XDG config folder for each test.
class LoginItemsTest : public ::testing::Test {
protected:
    vb::test::FixtureRoot root;
    QTemporaryDir xdg;
    // Read when the fixture is constructed, which is before SetUp replaces the variable.
    QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");

    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", xdg.path().toUtf8());
        // The three values are the item's path in the list, the program its entry starts and the
        // base name of the entry file. The program's path holds a space, $ and % on purpose: in
        // the Exec line $1 is escaped to \$1 and then, as a string value, to \\$1, while 100%
        // becomes 100%%.
        li::setMirroredProgram({kMonitor, "/opt/velbrin/bin/Velbrin Monitor $1 100%", "VelbrinMonitor"});
    }
    void TearDown() override {
        // The setting outlives the fixture object, so it is cleared for whatever test runs next in
        // this process.
        li::setMirroredProgram({});
        if (oldXdg.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldXdg);
    }

    // The paths in list order. An item that does not resolve keeps its place as an empty string,
    // so positions can be compared.
    static QStringList paths() {
        QStringList out;
        const QList<li::LoginItem> items = li::snapshot().value();
        for (const li::LoginItem& item : items) out << item.path;
        return out;
    }
    QString entry() const { return xdg.path() + "/autostart/VelbrinMonitor.desktop"; }
};

TEST_F(LoginItemsTest, RoundTripKeepsOthersItemsAndOrder) {
    // An item written on the Mac (alias only, it does not resolve) and one with a URL.
    const QVariantMap foreign{{"Name", "Dropbox"}, {"Alias", QByteArray("\x00\x01", 2)}, {"Flags", qint64(0)}};
    root.plist(
        "~/Library/Preferences/com.apple.loginitems.plist",
        QVariantMap{{"SessionItems",
                     QVariantMap{{"Controller", "CustomListItems"},
                                 {"CustomListItems",
                                  QVariantList{foreign, QVariantMap{{"Name", "Mail.app"},
                                                                    {"URL", "file:///Applications/Mail.app/"}}}}}},
                    {"Other", "kept"}});

    ASSERT_TRUE(li::insertLast(kMonitor));
    ASSERT_TRUE(li::insertLast(kApp));
    ASSERT_TRUE(li::insertLast(kMonitor));  // moved to the end, not repeated
    // After the two foreign items the list went from Monitor, to Monitor and App, to App and
    // Monitor. The URL comes back as a plain path without its trailing slash.
    EXPECT_EQ(paths(), (QStringList{"", "/Applications/Mail.app", kApp, kMonitor}));
    const auto items = li::snapshot().value();
    EXPECT_EQ(items[0].displayName, "Dropbox");
    EXPECT_FALSE(items[0].resolves());
    EXPECT_EQ(items[3].displayName, "VelbrinMonitor.app");

    ASSERT_TRUE(li::remove(kMonitor));
    // Removing an item that is not in the list counts as success and changes nothing in it.
    ASSERT_TRUE(li::remove("/Applications/Absent.app"));
    EXPECT_EQ(paths(), (QStringList{"", "/Applications/Mail.app", kApp}));

    // Read from the file and not through snapshot, because keys the list does not use, such as
    // Other or an alias, would not show there.
    const QVariantMap onDisk = vb::readPlistDict(li::loginItemsFile());
    EXPECT_EQ(onDisk.value("Other").toString(), "kept");
    EXPECT_EQ(onDisk["SessionItems"].toMap()["CustomListItems"].toList().first().toMap(), foreign);
}

TEST_F(LoginItemsTest, NamesWithControlCharactersAreKept) {
    // The Mac writes the file in the binary form, whose strings may hold any
    // character; another item's name and a new item's path survive a change.
    const QVariantMap foreign{{"Name", QStringLiteral("Drop\x01box")}, {"Alias", QByteArray("\x00", 1)}};
    // The starting file has to be binary, since XML 1.0 cannot carry a character such as U+0001.
    const QString file =
        root.file("~/Library/Preferences/com.apple.loginitems.plist",
                  vb::writePlist(QVariantMap{{"SessionItems", QVariantMap{{"CustomListItems", QVariantList{foreign}}}}},
                                 vb::PlistFormat::Binary, vb::kOwnPlistBound));
    const QString odd = QStringLiteral("/Applications/Odd\x02.app");
    ASSERT_TRUE(li::insertLast(odd));
    EXPECT_EQ(paths(), (QStringList{"", odd}));
    EXPECT_EQ(vb::readPlistDict(file)["SessionItems"].toMap()["CustomListItems"].toList().first().toMap(), foreign);
}

TEST_F(LoginItemsTest, AbsentFileIsEmptyAndDamagedFileIsLeftAlone) {
    EXPECT_TRUE(li::snapshot().value().isEmpty());
    ASSERT_TRUE(li::insertLast(kApp));
    EXPECT_TRUE(QFileInfo::exists(root.host("~/Library/Preferences/com.apple.loginitems.plist")));

    // Two kinds of damage: bytes that do not parse at all, and a valid property list whose
    // SessionItems is a string instead of a dictionary.
    for (const QByteArray& bad :
         {QByteArray("not a plist"),
          vb::writePlist(QVariantMap{{"SessionItems", "x"}}, vb::PlistFormat::Xml, vb::kOwnPlistBound)}) {
        const QString file = root.file("~/Library/Preferences/com.apple.loginitems.plist", bad);
        // No value, as opposed to the empty list an absent file gives. If the two were confused,
        // an insert would replace a file whose contents could not be read.
        EXPECT_FALSE(li::snapshot().has_value());
        EXPECT_FALSE(li::insertLast(kMonitor));
        EXPECT_FALSE(li::remove(kApp));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bad);
        // The refused insert was for the mirrored program, so a failed change of the list must not
        // leave an autostart entry behind.
        EXPECT_FALSE(QFileInfo::exists(entry()));
    }
}

// Both preference files launch services rewrite (the login items, the
// handlers): a user's file rewritten by root keeps its owner, mode and times,
// and with the preferences folder swapped for a link out of the root nothing
// outside is read or written.
TEST_F(LoginItemsTest, RewritesKeepTheFileAndNeverLeaveTheRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs root";
    const struct {
        const char* name;
        QString file;
        std::function<bool()> write;
    } writers[] = {
        {"login items", li::loginItemsFile(), [] { return li::insertLast(kApp); }},
        {"handlers", vb::launchservices::handlersFile(),
         [] { return vb::launchservices::setDefaultHandlerForURLScheme("http", "com.maker.browser"); }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        QFile::remove(w.file);
        // The fixture takes paths as seen from inside its root, so the host path is made relative
        // to the root and given a leading slash.
        root.file(QDir(root.root()).relativeFilePath(w.file).prepend('/'),
                  vb::writePlist(QVariantMap{{"Other", "kept"}}, vb::PlistFormat::Xml, vb::kOwnPlistBound));
        const QByteArray host = QFile::encodeName(w.file);
        ASSERT_EQ(::chmod(host.constData(), 0600), 0);
        ASSERT_EQ(::lchown(host.constData(), 4321, 4321), 0);
        const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, host.constData(), old, 0), 0);
        ASSERT_TRUE(w.write());
        struct stat st {};
        ASSERT_EQ(::stat(host.constData(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4321u);
        // The mask drops the file type bits that st_mode also holds.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(vb::readPlistDict(w.file).value("Other").toString(), "kept");

        // The folder swapped for a link to an outside copy of it.
        QTemporaryDir outside;
        const QString folder = QFileInfo(w.file).absolutePath();
        const QString copy = outside.filePath("Preferences");
        ASSERT_TRUE(QDir().mkpath(copy));
        // The outside folder gets a readable, valid file, so the refusal below cannot be put down
        // to a missing or damaged one.
        ASSERT_TRUE(QFile::copy(w.file, copy + "/" + QFileInfo(w.file).fileName()));
        QFile outsideFile(copy + "/" + QFileInfo(w.file).fileName());
        ASSERT_TRUE(outsideFile.open(QIODevice::ReadOnly));
        const QByteArray outsideBefore = outsideFile.readAll();
        outsideFile.close();
        ASSERT_TRUE(QDir().rename(folder, folder + ".moved"));
        ASSERT_TRUE(QFile::link(copy, folder));
        EXPECT_FALSE(w.write());
        ASSERT_TRUE(outsideFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(outsideFile.readAll(), outsideBefore) << "nothing outside the root written";
        // Removes only the link, not the folder it points to; the real folder must be back in
        // place before the next writer runs.
        ASSERT_TRUE(QFile::remove(folder));
        ASSERT_TRUE(QDir().rename(folder + ".moved", folder));
    }
}

TEST_F(LoginItemsTest, OnlyTheMirroredProgramReachesTheAutostartFolder) {
    ASSERT_TRUE(li::insertLast(kApp));
    // Passes when the folder was never made as well as when it is there but empty.
    EXPECT_FALSE(QDir(xdg.path() + "/autostart").exists() && !QDir(xdg.path() + "/autostart").isEmpty());

    ASSERT_TRUE(li::insertLast(kMonitor));
    QFile f(entry());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    // Quoted so the space, "$" and "%" stay literal (the value's own escapes double the backslash).
    EXPECT_TRUE(text.contains("\nExec=\"/opt/velbrin/bin/Velbrin Monitor \\\\$1 100%%\"\n")) << qPrintable(text);
    EXPECT_EQ(QDir(xdg.path() + "/autostart").entryList(QDir::Files), QStringList{"VelbrinMonitor.desktop"});

    // The entry follows the mirrored program's own item, so removing another item leaves it in
    // place.
    ASSERT_TRUE(li::remove(kApp));
    EXPECT_TRUE(QFileInfo::exists(entry()));
    ASSERT_TRUE(li::remove(kMonitor));
    EXPECT_FALSE(QFileInfo::exists(entry()));
}

// The name becomes part of a path: joined unchanged, ../../evil/x would climb two levels above the
// autostart folder. Only the path is computed here, so no fixture is needed.
TEST(AutostartEntryFile, NameCannotLeaveTheFolder) {
    const QString file = li::autostartEntryFile("../../evil/x");
    EXPECT_EQ(QFileInfo(file).absolutePath(), li::autostartFolder());
}

}  // namespace
