// The software record: reading a bundle, the folder size, the version rules,
// the installable-link rule and the list helpers.
#include "QxSoftware/QxSoftCenter/Model/Uninstall/QxUninstallSoft.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

using vb::test::FixtureRoot;

// A bundle with exactly the given Info.plist and one executable.
void writeBundle(FixtureRoot& root, const QString& macPath, const QVariantMap& info) {
    root.plist(macPath + "/Contents/Info.plist", info);
    // The executable's file name falls back to "Main" when the plist names none, while the record
    // in that case is expected to report the bundle's name, "Foo". The 100 bytes written here are
    // what the size check later counts on.
    root.file(macPath + "/Contents/MacOS/" + info.value("CFBundleExecutable", "Main").toString(), 100);
}

// The cases share one root, so each has its own bundle path; a reused path would mix the files of
// two cases.
TEST(QxSoftRecord, SoftWithBundleReadsEachFieldWithItsFallbacks) {
    FixtureRoot root;
    // With record false, softWithBundle must return null and the four strings are not looked at.
    // An empty pair of braces in a string column is a null QString, which matters for the version.
    struct Case {
        const char* what;
        const char* path;
        QVariantMap info;
        bool record;
        QString name, version, executable, copyright;
    };
    const QVariantMap base{
        {"CFBundleIdentifier", "com.maker.foo"}, {"CFBundleName", "Foo"}, {"CFBundleExecutable", "FooExec"}};
    // Drops keys first and inserts the extras afterwards, replacing values already there. A case
    // can thus tell a missing key (dropped) from an empty one (overridden with ""), and both must
    // lead to the same fallback.
    auto with = [&](const QVariantMap& extra, const QStringList& drop = {}) {
        QVariantMap m = base;
        for (const QString& key : drop) m.remove(key);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it) m.insert(it.key(), it.value());
        return m;
    };
    const Case cases[] = {
        {"no identifier", "/Applications/A.app", with({}, {"CFBundleIdentifier"}), false, {}, {}, {}, {}},
        {"empty identifier", "/Applications/B.app", with({{"CFBundleIdentifier", ""}}), false, {}, {}, {}, {}},
        {"no name: the folder's",
         "/Applications/Foo Bar.app",
         with({}, {"CFBundleName"}),
         true,
         "Foo Bar",
         {},
         "FooExec",
         {}},
        {"empty name: the folder's",
         "/Applications/Foo Baz.app",
         with({{"CFBundleName", ""}}),
         true,
         "Foo Baz",
         {},
         "FooExec",
         {}},
        {"short version scanned",
         "/Applications/C.app",
         with({{"CFBundleShortVersionString", "Version 3.0 (1234)"}, {"CFBundleVersion", "77"}}),
         true,
         "Foo",
         "3.0",
         "FooExec",
         {}},
        {"bundle version alone",
         "/Applications/D.app",
         with({{"CFBundleVersion", "1234"}}),
         true,
         "Foo",
         "1234",
         "FooExec",
         {}},
        {"version without digits",
         "/Applications/E.app",
         with({{"CFBundleShortVersionString", "beta"}}),
         true,
         "Foo",
         {},
         "FooExec",
         {}},
        {"no executable key: the name",
         "/Applications/F.app",
         with({}, {"CFBundleExecutable"}),
         true,
         "Foo",
         {},
         "Foo",
         {}},
        {"get-info string first",
         "/Applications/G.app",
         with({{"CFBundleGetInfoString", "Info (c)"}, {"NSHumanReadableCopyright", "Human (c)"}}),
         true,
         "Foo",
         {},
         "FooExec",
         "Info (c)"},
        {"human-readable copyright",
         "/Applications/H.app",
         with({{"NSHumanReadableCopyright", "Human (c)"}}),
         true,
         "Foo",
         {},
         "FooExec",
         "Human (c)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBundle(root, c.path, c.info);
        const auto soft = QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath(c.path));
        // Stops the test on a mismatch, so past the next line soft is not null and may be
        // dereferenced.
        ASSERT_EQ(soft != nullptr, c.record);
        if (!soft) continue;
        EXPECT_EQ(soft->bundleID(), "com.maker.foo");
        EXPECT_EQ(soft->bundlePath(), c.path);
        EXPECT_EQ(soft->appName(), c.name);
        EXPECT_EQ(soft->version(), c.version);
        // QString treats null and empty as equal, so the comparison above cannot tell them apart.
        // A version without digits, such as "beta", must come out null and not merely empty.
        EXPECT_EQ(soft->version().isNull(), c.version.isNull());
        EXPECT_EQ(soft->executableName(), c.executable);
        EXPECT_EQ(soft->copyright(), c.copyright);
        EXPECT_GE(soft->bundleSize(), 100u) << "the executable at least";
        EXPECT_TRUE(soft->latestTime().isValid());
    }
    // No information list at all.
    root.folder("/Applications/Empty.app/Contents");
    EXPECT_EQ(QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath("/Applications/Empty.app")), nullptr);
}

TEST(QxSoftRecord, AnIconThatCannotBeDrawnStillGivesTheRecord) {
    // This test reads icons, and Qt's pixmaps need a GUI application to exist first.
    vb::test::ensureGuiApp();
    FixtureRoot root;
    // Two different outcomes are wanted: an icon file that is named but unreadable leaves the icon
    // null, while a bundle that names no icon file gets the 32 by 32 theme icon.
    writeBundle(root, "/Applications/Broken.app",
                {{"CFBundleIdentifier", "com.maker.broken"}, {"CFBundleIconFile", "Broken.png"}});
    root.file("/Applications/Broken.app/Contents/Resources/Broken.png", QByteArray("not a picture"));
    writeBundle(root, "/Applications/Plain.app", {{"CFBundleIdentifier", "com.maker.plain"}});

    const auto broken = QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath("/Applications/Broken.app"));
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(broken->icon().isNull());
    const auto plain = QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath("/Applications/Plain.app"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->icon().size(), QSize(32, 32)) << "the theme's application icon";
}

TEST(QxSoftRecord, FolderSizeCountsTenLevelsOfDataAndNoLinks) {
    FixtureRoot root;
    // A file of 2^d bytes at each depth d = 0..12 below the measured folder.
    QString folder = "/Data";
    // Sizes are powers of two so that a total shows which depths were counted: depths 0 to 2 give
    // 1 + 2 + 4 = 7, and no other set of depths gives 7.
    for (int depth = 0; depth <= 12; ++depth) {
        root.file(folder + QStringLiteral("/f%1").arg(depth), qint64(1) << depth);
        folder += QStringLiteral("/d%1").arg(depth);
    }
    // One mebibyte at depth 0 is far more than the depth files add up to, so following either link
    // would show at once in the total.
    root.file("/Data/big", 1 << 20);
    root.symlink("/Data/link-to-big", "big");
    root.symlink("/Data/link-to-folder", "d0");
    const quint64 big = 1 << 20;
    // A symbolic link's own size is the length of its target text, here 3 + 2 = 5 bytes, and that
    // is what the links add to the sum.
    const quint64 links = QByteArray("big").size() + QByteArray("d0").size();

    const QString host = root.host("/Data");
    // The second argument is the level the count starts from, and levels up to 10 are counted.
    // Starting at 0 covers depths 0 to 10, or 2^11 - 1 = 2047 bytes; starting at 8 leaves depths 0
    // to 2; starting at 11 counts nothing.
    EXPECT_EQ(QxSoft::fastFolderSizeAtFSRef(host, 0), big + links + (1u << 11) - 1) << "depths 0 to 10";
    EXPECT_EQ(QxSoft::fastFolderSizeAtFSRef(host, 8), big + links + 7) << "depths 0 to 2";
    EXPECT_EQ(QxSoft::fastFolderSizeAtFSRef(host, 10), big + links + 1);
    EXPECT_EQ(QxSoft::fastFolderSizeAtFSRef(host, 11), 0u);
    EXPECT_EQ(QxSoft::fastFolderSizeAtFSRef(root.host("/Missing"), 0), 0u);
}

// Where a text holds several numbers, the rows fit a choice by dotted parts: "3.6.7" beats "2.5"
// and "1", and on a tie the earlier one stays, so "v1.2 then 3.4" gives "1.2". Length in
// characters would not do, since the bundle test above wants "3.0" and not "1234" from "Version
// 3.0 (1234)".
TEST(QxSoftRecord, ScanVersion) {
    const struct {
        const char* text;
        const char* version;  // nullptr: none
    } cases[] = {
        {"2.1.3", "2.1.3"}, {"Version 2.1 (build 45)", "2.1"}, {"1.0 beta 2", "1.0"},          {"Beta2", "2"},
        {"beta", nullptr},  {"v1.2 then 3.4", "1.2"},          {"a 1 b 2.5 c 3.6.7", "3.6.7"}, {"  4.5", "4.5"},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString found = scanVersion(QString::fromUtf8(c.text));
        if (c.version)
            EXPECT_EQ(found, QString::fromLatin1(c.version));
        else
            EXPECT_TRUE(found.isNull()) << found.toStdString();
    }
}

// Parts compare as numbers: as text, "2.0" would rank above "10.0" and "1.10" below "1.9". A
// missing part counts as zero, so 1.2 equals 1.2.0 but is older than 1.2.1. If either version is
// unset, the software counts as up to date.
TEST(QxSoftRecord, IsLatestVersion) {
    const struct {
        const char* installed;
        const char* offered;
        bool latest;
    } cases[] = {
        {"1.0", nullptr, true}, {nullptr, "2.0", true},  {"2.0", "10.0", false}, {"1.10", "1.9", true},
        {"1.2", "1.2.0", true}, {"1.2", "1.2.1", false}, {"1.2.1", "1.2", true}, {"1.2.0", "1.2", true},
        {"3.0b", "3.0", true},  {"3.0", "3.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.installed ? c.installed : "nil") + " vs " + (c.offered ? c.offered : "nil"));
        QxSoft soft;
        // A null entry skips the setter, so the case runs on a record whose version was never set,
        // not on one set to an empty string.
        if (c.installed) soft.setVersion(QString::fromLatin1(c.installed));
        if (c.offered) soft.setLatestVersion(QString::fromLatin1(c.offered));
        EXPECT_EQ(soft.isLatestVersion(), c.latest);
    }
}

// The suffix is matched without regard to case (".DMG") and despite a query behind it
// ("app.zip?x=1"), so a plain comparison with the end of the whole link would not be enough.
TEST(QxSoftRecord, SupportInstall) {
    const struct {
        const char* link;
        bool installable;
    } cases[] = {
        {"https://dl.example/Setup.DMG", true},
        {"https://dl.example/app.zip?x=1", true},
        {"https://dl.example/tool.tar.gz", true},
        {"https://dl.example/Installer.mpkg", true},
        {"macappstore://itunes.example/app/id123", false},
        {"https://dl.example/readme.html", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link ? c.link : "nil");
        QxSoft soft;
        if (c.link) soft.setDownLink(QString::fromLatin1(c.link));
        EXPECT_EQ(soft.supportInstall(), c.installable);
    }
}

TEST(QxSoftRecord, ArrayHelpersWorkOnIdentity) {
    auto a = std::make_shared<QxSoft>(), b = std::make_shared<QxSoft>(), c = std::make_shared<QxSoft>();
    // Both records carry the same identifier, so a comparison by identifier would also remove b
    // when a is asked for.
    a->setBundleID("same");
    b->setBundleID("same");
    const QList<QxSoftRef> list{a, b, a, c};
    // Every occurrence goes, not just the first: a stands at positions 0 and 2, and b and c remain
    // in their order. An object that is not in the list, or a null one, leaves the list as it was.
    EXPECT_EQ(arrayByRemoveObject(list, a), (QList<QxSoftRef>{b, c}));
    EXPECT_EQ(arrayByRemoveObject(list, std::make_shared<QxSoft>()), list);
    EXPECT_EQ(arrayByRemoveObject(list, QxSoftRef()), list);
    EXPECT_EQ(arrayByRemoveObjectsFromArray(list, {a, c}), (QList<QxSoftRef>{b}));
    EXPECT_EQ(arrayByRemoveObjectsFromArray(list, {}), list);
}

}  // namespace
