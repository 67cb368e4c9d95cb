// The sample Mac system: the same seed gives the same tree, and the junk scan
// finds every kind of junk in it.

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "libcleaner/QxApplicationFiles.h"
#include "libcleaner/QxCacheFiles.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tools/samplemac/samplemac.h"

namespace {

using vb::samplemac::Options;
using vb::samplemac::Summary;

// Generates sample Mac systems and checks them in two ways. Trees made in temporary folders are
// turned into manifests, sorted lists with one text line per entry, which can be compared for
// equality or for one being part of the other. The last test generates into the fixture root
// instead and runs the cache tables, the application scans and the leftover scan over it, to see
// that each has something to find.
struct Manifest {
    QStringList lines;  // one per entry: path, kind, size, date, link target or content digest
    // Counted as the tree is walked, to be compared with the totals the generator reports; folders
    // are in neither.
    int files = 0, links = 0;
};

Manifest manifestOf(const QString& root) {
    Manifest m;
    // Hidden and System bring in dot files and dangling links. Links are listed but not entered,
    // so a link to a folder adds one line and no loop can arise.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Paths lose their root, so that trees in different temporary folders give equal lines.
        QString line = path.mid(root.size()) + u' ';
        // Asked first, because isDir() follows a link and would take a link to a folder for a
        // folder.
        if (info.isSymLink()) {
            // An absolute target holds the root as well and has to lose it for the same reason.
            line += "link " + info.symLinkTarget().remove(root);
            ++m.links;
        } else if (info.isDir()) {
            line += "folder";
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            // The date goes in as whole seconds, and "x" or "-" tells whether the owner may
            // execute the file.
            line += QStringLiteral("file %1 %2 %3 %4")
                        .arg(info.size())
                        .arg(info.lastModified().toSecsSinceEpoch())
                        .arg(info.permissions() & QFile::ExeOwner ? "x" : "-")
                        .arg(QString::fromLatin1(
                            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex()));
            ++m.files;
        }
        m.lines << line;
    }
    // The iterator promises no order, so equal trees need sorting before their lines match.
    m.lines.sort();
    return m;
}

Summary generateInto(const QString& root, std::uint64_t seed, const QString& login = "demo", bool compact = false) {
    Options options;
    options.root = root;
    options.seed = seed;
    options.login = login;
    options.compact = compact;
    return vb::samplemac::generate(options);
}

// The disk space the files under `root` take, in 512-byte blocks.
qint64 blocksUnder(const QString& root) {
    qint64 blocks = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat st {};
        // Allocated blocks rather than lengths: a file with holes takes less space than its size
        // says. A file that cannot be examined adds nothing.
        if (::lstat(QFile::encodeName(it.next()).constData(), &st) == 0) blocks += qint64(st.st_blocks);
    }
    return blocks;
}

TEST(SampleMacTest, SameSeedSameTree) {
    QTemporaryDir a, b, c;
    const Summary first = generateInto(a.path(), 7);
    ASSERT_TRUE(first.ok()) << first.error.toStdString();
    ASSERT_TRUE(generateInto(b.path(), 7).ok());
    ASSERT_TRUE(generateInto(c.path(), 8).ok());
    const Manifest ma = manifestOf(a.path()), mb = manifestOf(b.path()), mc = manifestOf(c.path());
    EXPECT_EQ(ma.lines, mb.lines);
    // Guards against a generator that ignores its seed, which would pass the check above.
    EXPECT_NE(ma.lines, mc.lines);
    EXPECT_EQ(ma.files, first.files);
    EXPECT_EQ(ma.links, first.links);
    EXPECT_GT(first.files, 500);
    EXPECT_TRUE(QFileInfo(a.path() + "/Users/demo/Library/Preferences").isDir());
}

// A compact tree is the full tree's names, sizes, dates and file heads but
// the applications' resources, frameworks and plug-ins, in far less space.
TEST(SampleMacTest, CompactTreeIsPartOfTheFullTreeInLessSpace) {
    QTemporaryDir full, compact;
    ASSERT_TRUE(generateInto(full.path(), 7).ok());
    ASSERT_TRUE(generateInto(compact.path(), 7, "demo", true).ok());
    // The digest is the last field of a file's line, and counting fields from the end keeps paths
    // with spaces whole: "/a b file 3 9 - d0" becomes "/a b file 3 9 -". Size and date stay and
    // must still agree.
    const auto withoutDigests = [](QStringList lines) {
        for (QString& line : lines)
            if (line.contains(QLatin1String(" file "))) line = line.section(u' ', 0, -2);
        return lines;
    };
    const Manifest mf = manifestOf(full.path()), mc = manifestOf(compact.path());
    const QStringList fullLines = withoutDigests(mf.lines);
    const QSet<QString> inFull(fullLines.cbegin(), fullLines.cend());
    QStringList notInFull, leftOut;
    // One direction: whatever the compact tree has, the full tree has with the same kind, size,
    // date and execute mark.
    for (const QString& line : withoutDigests(mc.lines))
        if (!inFull.contains(line)) notInFull << line;
    EXPECT_TRUE(notInFull.isEmpty()) << notInFull.join(u'\n').toStdString();
    const QStringList compactLines = withoutDigests(mc.lines);
    const QSet<QString> inCompact(compactLines.cbegin(), compactLines.cend());
    // The other direction: a line found only in the full tree must belong to a framework, a
    // plug-in or a resource whose name starts with res0.
    for (const QString& line : fullLines)
        if (!inCompact.contains(line) && !line.contains(QLatin1String(".app/Contents/Frameworks")) &&
            !line.contains(QLatin1String(".app/Contents/PlugIns")) && !line.contains(QLatin1String("/res0")))
            leftOut << line;
    EXPECT_TRUE(leftOut.isEmpty()) << leftOut.join(u'\n').toStdString();
    EXPECT_NE(mf.lines, mc.lines);
    // Digests were left out above, so the contents of these two files are compared directly; they
    // must be complete in both trees.
    for (const QString& mac :
         {QStringLiteral("/.velbrin-samplemac"), QStringLiteral("/Applications/Safari.app/Contents/Info.plist")}) {
        QFile a(full.path() + mac), b(compact.path() + mac);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << mac.toStdString();
        EXPECT_EQ(a.readAll(), b.readAll()) << mac.toStdString();
    }
    // The compact tree must take less than half of the blocks.
    EXPECT_LT(blocksUnder(compact.path()) * 2, blocksUnder(full.path()));
}

TEST(SampleMacTest, RefusesAMissingRootOrAPathAsLogin) {
    QTemporaryDir dir;
    EXPECT_FALSE(generateInto(dir.path() + "/missing", 1).ok());
    EXPECT_FALSE(generateInto(dir.path(), 1, "../x").ok());
    // Both refusals have to come before anything is written. The login becomes a folder name, so
    // "../x" would lead out of its parent.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(SampleMacTest, EveryKindOfJunkIsThere) {
    vb::test::FixtureRoot f;
    // The login matches the home folder the fixture uses, /Users/tester.
    const Summary summary = generateInto(f.root(), 3, "tester");
    ASSERT_TRUE(summary.ok()) << summary.error.toStdString();
    ASSERT_EQ(qEnvironmentVariable("VELBRIN_ROOT"), f.root());  // the fixture's root is back

    QxCacheFiles tables;
    // An empty list keeps programs running on the test machine from affecting the groups.
    tables.setRunningApplicationsSource([] { return QList<vb::RunningApplication>{}; });
    tables.initPrivateLogs();
    for (int group = 0; group <= 48; ++group) {
        // These five groups are not required to find anything in the sample.
        if (group == 10 || group == 23 || group == 24 || group == 34 || group == 42) continue;
        const std::optional<QxPathDict> answer = tables.cacheFiles(group);
        ASSERT_TRUE(answer.has_value()) << "group " << group;
        int entries = 0;
        // Counts the names in the lists, since a folder listed with no names would not be junk
        // found.
        for (const QStringList& list : *answer) entries += int(list.size());
        EXPECT_GT(entries, 0) << "group " << group;
    }
    // Rotated system logs count as archived logs and as system logs.
    const QStringList archived = tables.cacheFiles(5)->value("/private/var/log/");
    const QStringList system = tables.cacheFiles(20)->value("/private/var/log/");
    EXPECT_TRUE(archived.contains("system.log.0.bz2"));
    EXPECT_TRUE(system.contains("system.log.0.bz2"));

    QxApplicationFiles files;
    const QStringList apps = files.scanAppLanguagePaths();
    EXPECT_GT(apps.size(), 10);
    bool deep = false;
    for (const QString& app : apps) {
        EXPECT_FALSE(app.startsWith("/Applications/Archive/Old/Games/Collection/"))
            << app.toStdString();  // five folders down
        EXPECT_FALSE(app.endsWith("/Safari.app") || app.endsWith("/Microsoft Word.app")) << app.toStdString();
        // Arcade lies four folders below /Applications; at least one application there must be
        // found, which shows how far down the search still goes.
        deep = deep || app.startsWith("/Applications/Games/Collection/Classics/Arcade/");
    }
    EXPECT_TRUE(deep);

    int languageApps = 0, thinApps = 0, singleArchitecture = 0, frameworkExecutables = 0, signedApps = 0;
    for (const QString& app : apps) {
        QMap<QString, QString> languages;
        // Only the three languages named are looked for, so an application with none of them
        // leaves the map empty.
        files.appLanguage(app, languages, {"fr", "de", "ja"});
        languageApps += languages.isEmpty() ? 0 : 1;
        for (const QString& path : languages) EXPECT_TRUE(path.startsWith(app + "/Contents/Resources/"));
        QStringList machFiles;
        QList<std::uint64_t> sizes;
        files.scanAppBinaries(app, &machFiles, &sizes);
        thinApps += machFiles.isEmpty() ? 0 : 1;
        // The main executable is named after the bundle without its spaces: "Some Tool.app" has
        // Contents/MacOS/SomeTool.
        const QString main = app + "/Contents/MacOS/" + QFileInfo(app).completeBaseName().remove(u' ');
        // A main executable missing from the list has nothing to thin.
        singleArchitecture += machFiles.contains(main) ? 0 : 1;
        for (qsizetype i = 0; i < machFiles.size(); ++i) {
            EXPECT_TRUE(machFiles.at(i).startsWith(app + "/")) << machFiles.at(i).toStdString();
            // The two lists run side by side: sizes.at(i) belongs to machFiles.at(i).
            EXPECT_GT(sizes.at(i), 0u);
            frameworkExecutables += machFiles.at(i).contains(".framework/Versions/Current/") ? 1 : 0;
        }
        signedApps += QFileInfo(f.host(app + "/Contents/_CodeSignature/CodeResources")).isFile() ? 1 : 0;
    }
    EXPECT_GT(languageApps, 0);
    EXPECT_GT(thinApps, 0);
    EXPECT_GT(singleArchitecture, 0);  // some executables carry one architecture only
    EXPECT_GT(frameworkExecutables, 0);
    EXPECT_EQ(signedApps, 1);

    // Counts the findings of each kind. Every callback answers false, which lets the scan go on;
    // the comma operator does the counting first and then gives that answer.
    struct Leftovers : QxApplicationFilesDelegate {
        bool brokePreferences(const QString&, float) override { return ++broken, false; }
        bool unExistAppPreferences(const QString&, float) override { return ++absent, false; }
        bool unExistApp(const QMap<QString, QStringList>& apps, float) override {
            for (const QStringList& folders : apps) supportFolders += int(folders.size());
            return false;
        }
        int broken = 0, absent = 0, supportFolders = 0;
    } leftovers;
    files.setApplicationDelegate(&leftovers);
    // False because no callback asked it to stop.
    EXPECT_FALSE(files.scanPreferencesInfo());
    EXPECT_GT(leftovers.broken, 0);
    EXPECT_GT(leftovers.absent, 0);
    EXPECT_GT(leftovers.supportFolders, 0);
}

}  // namespace
