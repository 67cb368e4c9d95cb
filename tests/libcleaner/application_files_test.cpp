// The application files scan over a fixture root: the walk of /Applications,
// language folders, executables to thin, preference files and leftovers.

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include "libcleaner/QxApplicationFiles.h"
#include "libcleaner/QxCacheFiles.h"
#include "platform/files/host_names.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"

namespace {

using vb::test::AppBundleSpec;
using vb::test::FixtureRoot;

// Each test lays out a small Mac tree with FixtureRoot, calls one entry point of
// QxApplicationFiles and compares the answer with paths written out by hand. Those are Mac paths,
// and f.host() gives the place on the host where the fixture keeps one. Two helpers take the
// caller's part: ArchRecorder supplies the function that measures executables and notes what it
// was asked about, and Recorder is the delegate that notes findings in order and may ask for a
// stop. The scanner reaches both through pointers, so they must live until the scan has returned.
const QString kHome = QStringLiteral("/Users/tester");

// Used where the order comes from a folder listing, which the host's file system decides. The list
// is taken by value, so the caller's own order stays as it was.
QStringList sortedList(QStringList l) {
    l.sort();
    return l;
}

AppBundleSpec app(const QString& identifier, const QStringList& languages = {}) {
    AppBundleSpec spec;
    spec.identifier = identifier;
    spec.languages = languages;
    return spec;
}

TEST(QxApplicationFilesTest, WalkGoesFourFoldersDownAndSkipsVendorApplications) {
    FixtureRoot f;
    f.appBundle("/Applications/Top.app", app("com.maker.top"));
    // Here d is the fourth folder below /Applications and its bundles are still found. The next
    // one lies in e, the fifth, and must be missing from the result.
    f.appBundle("/Applications/a/b/c/d/Four.app", app("com.maker.four"));
    f.appBundle("/Applications/a/b/c/d/e/Five.app", app("com.maker.five"));
    // Only .app folders end the descent. A folder with another bundle suffix is walked like a
    // plain one.
    f.appBundle("/Applications/Tools.bundle/Inner.app", app("com.maker.inner"));
    // This bundle and the next two have an empty identifier, no Info.plist and a broken one.
    // Without an identifier nothing marks them as a vendor's, so they stay in the result.
    f.appBundle("/Applications/NoIdentifier.app", app(""));
    f.folder("/Applications/NoInfo.app/Contents/MacOS");
    f.file("/Applications/Broken.app/Contents/Info.plist", QByteArray("<plist><dict><key>"));
    f.file("/Applications/NotAFolder.app", 10);
    for (const char* id : {"com.apple.Safari", "COM.APPLE.Mail", "com.Microsoft.Word", "com.ZOVIZIRUDERO.helper",
                           "org.maker.com.apple.copy"})
        f.appBundle(QStringLiteral("/Applications/Vendor/%1.app").arg(QString::fromLatin1(id).section('.', -1)),
                    app(QString::fromLatin1(id)));

    QxApplicationFiles files;
    // No path below Vendor is expected. That covers identifiers in mixed case and also
    // org.maker.com.apple.copy, so the vendor's part counts in the middle of an identifier as well
    // as at its start.
    EXPECT_EQ(
        sortedList(files.scanAppLanguagePaths()),
        sortedList({"/Applications/Top.app", "/Applications/a/b/c/d/Four.app", "/Applications/Tools.bundle/Inner.app",
                    "/Applications/NoIdentifier.app", "/Applications/NoInfo.app", "/Applications/Broken.app"}));
}

TEST(QxApplicationFilesTest, LanguageFoldersToRemove) {
    FixtureRoot f;
    f.appBundle("/Applications/One.app", app("com.maker.one", {"French"}));
    f.appBundle("/Applications/Two.app", app("com.maker.two", {"English", "French", "fr", "German", "Base", "pt_BR"}));
    f.file("/Applications/Two.app/Contents/Resources/ja.lproj", 10);  // a file, not a folder
    QxApplicationFiles files;
    // The entry left in the map shows that a call empties it first, even when it then finds
    // nothing to offer.
    QMap<QString, QString> result{{"stale", "entry"}};

    // A single language folder is never offered.
    files.appLanguage("/Applications/One.app", result, {"fr"});
    EXPECT_TRUE(result.isEmpty());
    files.appLanguage("/Applications/Missing.app", result, {"fr"});
    EXPECT_TRUE(result.isEmpty());

    // "French" and "fr" name one language: the later folder in listing order wins.
    const QString resources = "/Applications/Two.app/Contents/Resources";
    // Which of the two folders comes later depends on the host's file system, so the test reads
    // the listing itself. Each match overwrites the one before: for fr.lproj followed by
    // French.lproj, the latter remains.
    QString laterFrench;
    const QStringList listing = QxCacheFiles::subFilesByPath(resources).value_or(QStringList());
    for (const QString& name : listing)
        if (name == "French.lproj" || name == "fr.lproj") laterFrench = resources + "/" + name;

    // The keys of the expected map are language codes whatever the folder is called: German.lproj
    // appears as de, and pt_BR.lproj as pt-BR with a hyphen.
    struct Case {
        QStringList remove;
        QMap<QString, QString> expected;
    };
    const std::vector<Case> cases = {
        {{"fr"}, {{"fr", laterFrench}}},
        {{"French"}, {{"fr", laterFrench}}},  // by the name the language is shown by
        {{"de", "ja", "pt-BR"}, {{"de", resources + "/German.lproj"}, {"pt-BR", resources + "/pt_BR.lproj"}}},
        {{"Base", "base"}, {}},  // no language is called that
        {{}, {}},
    };
    // The map is not cleared between cases. The entries for de and pt-BR from the third case must
    // therefore be gone after the fourth, which expects none.
    for (const Case& c : cases) {
        files.appLanguage("/Applications/Two.app", result, c.remove);
        EXPECT_EQ(result, c.expected) << c.remove.join(",").toStdString();
    }
}

// Executables "measured" by their content: "FAT <bytes>" answers the bytes.
class ArchRecorder {
public:
    // The path is noted before the file is opened, so a question about a missing file is recorded
    // too. For "FAT 1000" the text after the first four characters gives 1000, and other content
    // gives 0, meaning nothing to free. The function keeps a pointer to this recorder, which must
    // outlive its use.
    QxApplicationFiles::ArchTester tester() {
        return [this](const QString& hostPath) -> std::uint64_t {
            asked << hostPath;
            QFile file(hostPath);
            if (!file.open(QIODevice::ReadOnly)) return 0;
            const QByteArray content = file.readAll();
            return content.startsWith("FAT ") ? content.mid(4).toULongLong() : 0;
        };
    }
    // Host paths in the order they were asked about, including those that measured 0.
    QStringList asked;
};

TEST(QxApplicationFilesTest, ExecutablesToThinStayInsideTheApplication) {
    FixtureRoot f;
    // A folder outside the fixture's root, used as the target of a link that leaves the
    // application altogether.
    QTemporaryDir elsewhere;
    const QString a = "/Applications/App.app/Contents";
    f.appBundle("/Applications/App.app", app("com.maker.app"));
    f.file(a + "/MacOS/App", QByteArray("FAT 1000"));
    // Builds the versioned part of a framework: the plist in Versions/A, the Current link and the
    // Resources link. The top-level link to the executable is left out, because that is where the
    // cases below differ.
    auto framework = [&](const QString& folder, const QString& name, const QByteArray& exe) {
        const QString fw = a + "/" + folder + "/" + name + ".framework";
        f.plist(fw + "/Versions/A/Resources/Info.plist",
                QVariantMap{{"CFBundleExecutable", name}, {"CFBundleIdentifier", "com.maker." + name}});
        // A null array means that no executable is made, which is what the callers passing {} get.
        if (!exe.isNull()) f.file(fw + "/Versions/A/" + name, exe);
        f.symlink(fw + "/Versions/Current", "A");
        f.symlink(fw + "/Resources", "Versions/Current/Resources");
        return fw;
    };
    // The usual layout: a relative link to the current version.
    const QString good = framework("Frameworks", "Good", "FAT 200");
    f.symlink(good + "/Good", "Versions/Current/Good");
    // A thin one: nothing to free.
    const QString thin = framework("Frameworks", "Thin", "thin");
    f.symlink(thin + "/Thin", "Versions/Current/Thin");
    // Links that lead out of the application, directly or through the version link.
    f.file("/Applications/Other.app/Contents/MacOS/Out", QByteArray("FAT 7"));
    const QString out = framework("Frameworks", "Out", {});
    // Counted from Out.framework, the four steps up pass Frameworks, Contents and App.app and end
    // in /Applications. The target exists and would measure 7, so following the link would show in
    // the result.
    f.symlink(out + "/Out", "../../../../Other.app/Contents/MacOS/Out");
    const QString absolute = framework("Frameworks", "Abs", {});
    f.symlink(absolute + "/Abs", "/Applications/Other.app/Contents/MacOS/Out");
    // A link written as a Mac path that stays inside the application.
    const QString macLink = framework("Frameworks", "MacLink", "FAT 60");
    // The target is absolute in Mac terms and has to be looked up below the fixture's root. On the
    // host itself there is no such path.
    f.symlink(macLink + "/MacLink", macLink + "/Versions/A/MacLink");
    QFile(elsewhere.path() + "/Hop").open(QIODevice::WriteOnly);
    const QString hop = framework("Frameworks", "Hop", {});
    // The old link must go first, since a new one cannot be made under a name in use. The Hop link
    // itself looks like the usual relative one, and only the step through Current leaves the
    // application.
    QFile::remove(f.host(hop + "/Versions/Current"));
    f.symlink(hop + "/Versions/Current", elsewhere.path());
    f.symlink(hop + "/Hop", "Versions/Current/Hop");
    // A shared framework without links, a plug-in, a folder that is no bundle.
    const QString inside = framework("SharedFrameworks", "Inside", {});
    // No executable was made in Versions/A, so the plain file at the top of the framework is the
    // only one to find.
    f.file(inside + "/Inside", QByteArray("FAT 30"));
    f.plist(a + "/PlugIns/Import.plugin/Contents/Info.plist", QVariantMap{{"CFBundleExecutable", "Import"}});
    f.file(a + "/PlugIns/Import.plugin/Contents/MacOS/Import", QByteArray("FAT 40"));
    f.file(a + "/PlugIns/Loose/readme", 10);

    QxApplicationFiles files;
    ArchRecorder recorder;
    files.setArchTester(recorder.tester());
    // Both lists start with an old entry. Neither may be left after scanning a bundle that exists,
    // unlike the missing bundle at the end of this test.
    QStringList machFiles{"stale"};
    QList<std::uint64_t> sizes{1};
    files.scanAppBinaries("/Applications/App.app", &machFiles, &sizes);

    QMap<QString, std::uint64_t> found;
    // The two lists run in parallel: the size at position i belongs to the file at position i.
    ASSERT_EQ(machFiles.size(), sizes.size());
    for (qsizetype i = 0; i < machFiles.size(); ++i) found.insert(machFiles.at(i), sizes.at(i));
    // A link is reported by the path it names, not fully resolved. Good therefore keeps
    // Versions/Current in its path, while MacLink, whose link names Versions/A, is reported there.
    // Thin measured 0 and is missing.
    const QMap<QString, std::uint64_t> expected = {
        {a + "/MacOS/App", 1000},
        {good + "/Versions/Current/Good", 200},
        {macLink + "/Versions/A/MacLink", 60},
        {inside + "/Inside", 30},
        {a + "/PlugIns/Import.plugin/Contents/MacOS/Import", 40},
    };
    EXPECT_EQ(found, expected);
    // The map above lost the order, so the main executable's place at the front is checked on the
    // list itself.
    EXPECT_EQ(machFiles.first(), a + "/MacOS/App");
    // Nothing outside the application was even looked at.
    for (const QString& asked : recorder.asked) {
        EXPECT_TRUE(asked.startsWith(f.host("/Applications/App.app/"))) << asked.toStdString();
        EXPECT_FALSE(asked.contains("Other.app")) << asked.toStdString();
    }

    // Without a bundle the lists are left as they were.
    QStringList untouched{"keep"};
    QList<std::uint64_t> untouchedSizes{9};
    files.scanAppBinaries("/Applications/Missing.app", &untouched, &untouchedSizes);
    EXPECT_EQ(untouched, QStringList{"keep"});
    EXPECT_EQ(untouchedSizes, QList<std::uint64_t>{9});
}

TEST(QxApplicationFilesTest, MainExecutableLinkedOutOfTheApplicationIsNotMeasured) {
    FixtureRoot f;
    f.appBundle("/Applications/App.app", app("com.maker.app"));
    f.file("/Library/Shared/tool", QByteArray("FAT 5"));
    // From Contents/MacOS four steps up lead to the root, and so to /Library/Shared/tool. That
    // file would measure 5, but it must not even be passed to the tester.
    f.symlink("/Applications/App.app/Contents/MacOS/App", "../../../../Library/Shared/tool");
    QxApplicationFiles files;
    ArchRecorder recorder;
    files.setArchTester(recorder.tester());
    QStringList machFiles;
    QList<std::uint64_t> sizes;
    files.scanAppBinaries("/Applications/App.app", &machFiles, &sizes);
    EXPECT_TRUE(machFiles.isEmpty());
    EXPECT_TRUE(recorder.asked.isEmpty());
}

TEST(QxApplicationFilesTest, PreferenceFileNames) {
    FixtureRoot f;
    f.appBundle("/Applications/App.app", app("com.maker.app"));
    QxApplicationFiles files;
    struct Case {
        const char* name;
        bool broke, unExist;
    };
    // A further ending after .plist makes a broken copy, with .lockfile as the exception, and this
    // holds for com.apple names too. Absence is only claimed for com names ending in .plist. A
    // longer name may be cut back to an installed identifier, as com.maker.app.tool is, but
    // com.maker is not stretched to com.maker.app. Names starting with org are left alone.
    const std::vector<Case> cases = {
        {"com.maker.app.plist", false, false},
        {"com.MAKER.App.plist", false, false},
        {"com.maker.app.tool.plist", false, false},  // tried as com.maker.app
        {"com.maker.plist", false, true},
        {"com.gone.thing.plist", false, true},
        {"com.apple.finder.plist", false, false},
        {"com.gone.thing.plist.Xy12Ab", true, false},
        {"com.apple.finder.plist.Xy12Ab", true, false},
        {"com.gone.thing.plist.lockfile", false, false},
        {"com.gone.thing.txt", false, false},
        {"org.gone.thing.plist", false, false},
        {"org.gone.thing.plist.Xy12Ab", false, false},
        {"com.plist", false, true},
    };
    for (const Case& c : cases) {
        // Both flags start false for each name, so a true from the previous case cannot carry
        // over.
        bool broke = false, unExist = false;
        files.checkFileName(QString::fromLatin1(c.name), &broke, &unExist);
        EXPECT_EQ(broke, c.broke) << c.name;
        EXPECT_EQ(unExist, c.unExist) << c.name;
    }
}

// Records the leftover findings and can ask to stop at one of them.
class Recorder : public QxApplicationFilesDelegate {
public:
    bool brokePreferences(const QString& path, float progress) override { return record("broke " + path, progress); }
    bool unExistAppPreferences(const QString& path, float progress) override {
        return record("absent " + path, progress);
    }
    // Flattens the map to one line that can be compared. QMap walks its keys in order and each
    // folder list is sorted, so the text does not depend on the listing. An application without
    // folders gives "support Painter: " with nothing after the space.
    bool unExistApp(const QMap<QString, QStringList>& apps, float progress) override {
        QStringList parts;
        for (auto it = apps.begin(); it != apps.end(); ++it)
            parts << it.key() + ": " + sortedList(it.value()).join(", ");
        return record("support " + parts.join("; "), progress);
    }
    // Answering true asks the scan to stop. The test for an empty stopAt is needed because every
    // string starts with the empty one, and the scan would otherwise end at its first report.
    bool record(const QString& event, float progress) {
        events << event;
        total += progress;
        return !stopAt.isEmpty() && event.startsWith(stopAt);
    }
    QStringList events;
    // Each report carries only its own share of the progress, so the shares are added up here. A
    // complete scan comes to 1.
    double total = 0;
    // The beginning of the event at which to stop, such as "absent"; when empty, the scan runs to
    // its end.
    QString stopAt;
};

// Painter and Modeler each exist twice. The preference files come from paintco and modelco, whose
// applications are not installed, while the installed ones belong to com.third. The files thus
// count as absent, but the support folders of the same name are claimed by the installed
// applications. Tests rely on the resulting counts: one broken file, two absent ones and two
// support reports.
void buildLeftovers(FixtureRoot& f) {
    f.appBundle("/Applications/Other.app", app("com.maker.other"));
    f.appBundle("/Applications/Painter.app", app("com.third.Painter"));
    f.appBundle("/Applications/Builder.app", app("com.third.Modeler"));
    const QString user = kHome + "/Library/Preferences";
    f.file(user + "/com.maker.tool.plist", 10);  // kept: com.maker.other.plist is in the other folder
    f.file(user + "/com.writerco.Writer.plist", 10);
    f.file(user + "/com.writerco.Writer.plist.Xy12Ab", 10);  // broken copy
    f.file(user + "/com.lockco.Thing.plist.lockfile", 10);
    f.file(user + "/com.apple.finder.plist", 10);
    f.file("/Library/Preferences/com.maker.other.plist", 10);
    f.file("/Library/Preferences/com.paintco.Painter.plist", 10);
    f.file("/Library/Preferences/com.modelco.Modeler.plist", 10);
    // Application Support folders.
    f.file("/Library/Application Support/Wri ter/a", 10);
    f.file(kHome + "/Library/Application Support/writer.data/a", 10);
    f.file(kHome + "/Library/Application Support/Writers/a", 10);
    f.file(kHome + "/Library/Application Support/Painter/a", 10);  // an installed application's name
    f.file(kHome + "/Library/Application Support/Modeler/a", 10);  // an installed application's identifier
}

TEST(QxApplicationFilesTest, LeftoverScanReportsBrokenAbsentAndSupportFolders) {
    FixtureRoot f;
    buildLeftovers(f);
    QxApplicationFiles files;
    Recorder recorder;
    files.setApplicationDelegate(&recorder);
    // False means that the scan ran to its end without being stopped.
    EXPECT_FALSE(files.scanPreferencesInfo());

    const QString user = kHome + "/Library/Preferences";
    ASSERT_EQ(recorder.events.size(), 5) << recorder.events.join("\n").toStdString();
    EXPECT_EQ(recorder.events.at(0), "broke " + user + "/com.writerco.Writer.plist.Xy12Ab");
    // Absent applications' files. com.maker.tool.plist is kept by
    // com.maker.other.plist of the other folder, com.writerco.Writer.plist by
    // its own broken copy.
    EXPECT_EQ(sortedList(recorder.events.mid(1, 2)),
              (QStringList{"absent /Library/Preferences/com.modelco.Modeler.plist",
                           "absent /Library/Preferences/com.paintco.Painter.plist"}));
    // Support folders by name key; those an installed application matches by
    // name or identifier are not offered.
    EXPECT_EQ(sortedList(recorder.events.mid(3)), (QStringList{"support Modeler: ", "support Painter: "}));
    EXPECT_NEAR(recorder.total, 1.0, 1e-5);
    // One of the five user files has a share of 1/15, a fifth of a third. The two absent
    // applications have 1/6 each, half of a third. That makes 0.4, so this value is not the sum of
    // the reported shares, which is 1.
    EXPECT_NEAR(files.currenProgress(), 1.0 / (3 * 5) + 2 * (1.0 / 6), 1e-5);  // 5 user files, 2 absent
}

TEST(QxApplicationFilesTest, LeftoverSupportFoldersOfAnAbsentApplication) {
    FixtureRoot f;
    f.file(kHome + "/Library/Preferences/com.writerco.Writer.plist", 10);
    // Spaces, case and the part after the dot are dropped before names are compared, so "Wri ter"
    // and "writer.data" both match Writer. "Writers" does not, because the whole name must agree
    // and not just its beginning.
    f.file("/Library/Application Support/Wri ter/a", 10);
    f.file(kHome + "/Library/Application Support/writer.data/a", 10);
    f.file(kHome + "/Library/Application Support/Writers/a", 10);
    QxApplicationFiles files;
    Recorder recorder;
    files.setApplicationDelegate(&recorder);
    EXPECT_FALSE(files.scanPreferencesInfo());
    // Both folders arrive in a single report under the application's name, one from the system's
    // Library and one from the user's.
    EXPECT_EQ(recorder.events, (QStringList{"absent " + kHome + "/Library/Preferences/com.writerco.Writer.plist",
                                            "support Writer: /Library/Application Support/Wri ter, " + kHome +
                                                "/Library/Application Support/writer.data"}));
    EXPECT_NEAR(recorder.total, 1.0, 1e-5);
}

// Applications in the user's Applications folder and in folders below
// "/Applications" are installed: their files are no leftovers. Bundles are not
// entered and the walk stops four folders down.
TEST(QxApplicationFilesTest, LeftoverScanKnowsApplicationsOutsideTheTopFolder) {
    FixtureRoot f;
    f.appBundle(kHome + "/Applications/Writer.app", app("com.writerco.Writer"));
    f.appBundle("/Applications/Tools/Graphics/Painter.app", app("com.paintco.Painter"));
    f.appBundle("/Applications/a/b/c/d/Four.app", app("com.fourco.Four"));
    // The folder e is the fifth below /Applications, one deeper than the walk goes, so this
    // application counts as absent although it is on disk.
    f.appBundle("/Applications/a/b/c/d/e/Five.app", app("com.fiveco.Five"));
    // Inner.app lies inside another bundle, which the walk does not enter, so its preference file
    // is reported as well.
    f.appBundle("/Applications/Host.app/Contents/Helpers/Inner.app", app("com.innerco.Inner"));
    const QString user = kHome + "/Library/Preferences";
    for (const char* name : {"com.writerco.Writer.plist", "com.paintco.Painter.plist", "com.fourco.Four.plist",
                             "com.fiveco.Five.plist", "com.innerco.Inner.plist"})
        f.file(user + "/" + QString::fromLatin1(name), 10);
    // These two folders belong to applications that the walk does find. If it missed one, the scan
    // would report both its preference file and its support folder.
    f.file(kHome + "/Library/Application Support/Writer/a", 10);
    f.file("/Library/Application Support/Painter/a", 10);

    QxApplicationFiles files;
    Recorder recorder;
    files.setApplicationDelegate(&recorder);
    EXPECT_FALSE(files.scanPreferencesInfo());
    // Five and Inner have no support folder in the tree, so their reports carry an empty list.
    EXPECT_EQ(sortedList(recorder.events),
              (QStringList{"absent " + user + "/com.fiveco.Five.plist", "absent " + user + "/com.innerco.Inner.plist",
                           "support Five: ", "support Inner: "}));

    // Outside a scan the same applications count.
    for (const char* name : {"com.writerco.Writer.plist", "com.paintco.Painter.plist", "com.fourco.Four.plist"}) {
        bool broke = false, unExist = false;
        files.checkFileName(QString::fromLatin1(name), &broke, &unExist);
        EXPECT_FALSE(unExist) << name;
    }
}

// An application whose name, or a folder's above it, is not valid UTF-8 is
// installed all the same: its files are no leftovers, an absent one's still are.
TEST(QxApplicationFilesTest, LeftoverScanKnowsApplicationsNamedByBytes) {
    // The two names from and to are raw bytes, since the renamed form has no faithful text.
    struct Case {
        const char* what;
        QString madeAt;   // where the fixture makes the bundle
        QByteArray from;  // renamed from (below /Applications) ...
        QByteArray to;    // ... to this name
        QString identifier;
    };
    const Case cases[] = {
        {"the application's name", "/Applications/Cafe.app", "/Cafe.app", "/Caf\xe9.app", "com.cafeco.Cafe"},
        {"a folder above it", "/Applications/Tools/Inner.app", "/Tools", "/Tools\xff", "com.toolco.Inner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureRoot f;
        f.appBundle(c.madeAt, app(c.identifier));
        // The bundle is first made under a plain name and then renamed through the C call, which
        // takes bytes as they are. The fixture itself takes names as text.
        const QByteArray apps = vb::encodeHostName(f.host("/Applications"));
        ASSERT_EQ(::rename((apps + c.from).constData(), (apps + c.to).constData()), 0);
        // Declared after the fixture, this object is destroyed before it, so the old name is back
        // when the fixture starts to clean up, even if a check ends the test early.
        struct PutBack {  // the fixture's clean-up reaches names by their text only
            QByteArray from, to;
            ~PutBack() { ::rename(to.constData(), from.constData()); }
        } putBack{apps + c.from, apps + c.to};
        const QString user = kHome + "/Library/Preferences";
        // The last part of the identifier names the support folder: com.cafeco.Cafe gives Cafe. If
        // the renamed application were missed, this folder would be offered too.
        const QString last = c.identifier.mid(c.identifier.lastIndexOf('.') + 1);
        f.file(user + "/" + c.identifier + ".plist", 10);
        f.file(kHome + "/Library/Application Support/" + last + "/a", 10);
        f.file(user + "/com.goneco.Gone.plist", 10);
        f.file(kHome + "/Library/Application Support/Gone/a", 10);

        QxApplicationFiles files;
        Recorder recorder;
        files.setApplicationDelegate(&recorder);
        EXPECT_FALSE(files.scanPreferencesInfo());
        // The files of Gone show that the scan still reports leftovers here, so the silence about
        // the renamed application is not just an empty result.
        EXPECT_EQ(recorder.events, (QStringList{"absent " + user + "/com.goneco.Gone.plist",
                                                "support Gone: " + kHome + "/Library/Application Support/Gone"}));
    }
}

TEST(QxApplicationFilesTest, LeftoverScanStopsWhenAsked) {
    struct Case {
        QString stopAt;
        int events;  // reports made before the scan returned
    };
    // The counts follow from the order of the reports: one broken file, then two absent ones, then
    // the support folders. Stopping at the first "absent" gives 1 + 1 = 2 events, and at the first
    // "support" 1 + 2 + 1 = 4. The broken copy lies in the user's folder, and a stop there ends
    // the scan with no further report.
    const std::vector<Case> cases = {
        {"broke", 1},
        {"absent", 2},
        {"support", 4},
    };
    for (const Case& c : cases) {
        FixtureRoot f;
        buildLeftovers(f);
        QxApplicationFiles files;
        Recorder recorder;
        recorder.stopAt = c.stopAt;
        files.setApplicationDelegate(&recorder);
        EXPECT_TRUE(files.scanPreferencesInfo()) << c.stopAt.toStdString();
        EXPECT_EQ(recorder.events.size(), c.events) << c.stopAt.toStdString();
    }

    // A stop in the system folder still reports the absent files found so far.
    FixtureRoot f;
    // The only broken copy is in the system folder, so the stop comes after the user's folder,
    // with com.gone.c.plist, has been read.
    f.file("/Library/Preferences/com.gone.a.plist.Xy12Ab", 10);
    f.file("/Library/Preferences/com.gone.b.plist", 10);
    f.file(kHome + "/Library/Preferences/com.gone.c.plist", 10);
    QxApplicationFiles files;
    Recorder recorder;
    recorder.stopAt = "broke";
    files.setApplicationDelegate(&recorder);
    EXPECT_TRUE(files.scanPreferencesInfo());
    // The broken copy is reported during the walk and the absent files only afterwards, so it
    // comes first even though the user's file was read earlier.
    EXPECT_EQ(recorder.events.first(), "broke /Library/Preferences/com.gone.a.plist.Xy12Ab");
    // Only the user's file is checked for. Whether com.gone.b.plist was reached before the stop
    // depends on the order of the listing.
    EXPECT_TRUE(recorder.events.contains("absent " + kHome + "/Library/Preferences/com.gone.c.plist"));
    for (const QString& e : recorder.events) EXPECT_FALSE(e.startsWith("support")) << e.toStdString();
}

}  // namespace
