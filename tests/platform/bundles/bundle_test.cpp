/*
 * Builds app and framework folders under a FixtureRoot and checks what vb::Bundle reads back from
 * them: Info.plist values, paths, resources, localizations, texts and executables. A test writes
 * its files through root, opens the folder with fromMacPath or fromHostPath, and compares the
 * answers with Mac paths, or with host paths for a bundle opened by host path. The preferred
 * languages are state outside the Bundle, so setLanguages may change the answers of a bundle that
 * is already open. Broken or missing input is expected to give empty answers. The Packages test at
 * the end uses no shared fixture class and checks names first, then folders on disk.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <vector>

#include "platform/bundles/bundle.h"
#include "platform/bundles/locale.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "tests/support/fixture_root.h"

namespace {

using vb::Bundle;
using vb::test::AppBundleSpec;
using vb::test::FixtureRoot;

// The user's languages for the test: written to the fixture's global domain.
void setLanguages(FixtureRoot& root, const QVariantList& languages) {
    root.plist("~/Library/Preferences/.GlobalPreferences.plist", QVariantMap{{"AppleLanguages", languages}});
    // The reload has to follow the write: bundles opened before the call, such as b in
    // FindsResourcesAndLocalizations, must answer by the new list from here on.
    vb::reloadPreferredLanguages();
}

// Starts each test with English as the only preferred language, so that localized answers do not
// depend on the machine's settings. Googletest makes a new object for each test, so each one also
// gets its own root. TearDown runs while root still exists, since members are destroyed after it.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override { setLanguages(root, {"en"}); }
    void TearDown() override { vb::reloadPreferredLanguages(); }
    FixtureRoot root;
};

// Writes the same bundle at the same path once per plist format; both passes must give identical
// answers.
TEST_F(BundleTest, ReadsXmlAndBinaryInformationLists) {
    for (auto format : {vb::PlistFormat::Xml, vb::PlistFormat::Binary}) {
        SCOPED_TRACE(format == vb::PlistFormat::Xml ? "xml" : "binary");
        AppBundleSpec spec;
        spec.identifier = "com.example.mail";
        spec.executable = "MailExe";
        spec.shortVersion = "4.5";
        spec.version = "1234";
        spec.infoFormat = format;
        // The display name differs from the folder name and from the executable name, so the name
        // checks below show which source was used. The development region is given by its legacy
        // name and must come back as "en".
        spec.extraInfo = {{"CFBundleDisplayName", "Post"}, {"CFBundleDevelopmentRegion", "English"}};
        root.appBundle("/Applications/Mail.app", spec);

        // The trailing slash is deliberate: path() has to answer without it, because the other
        // paths are built by adding to it.
        const Bundle b = Bundle::fromMacPath("/Applications/Mail.app/");
        ASSERT_TRUE(b.isValid());
        EXPECT_EQ(b.space(), Bundle::Space::Mac);
        EXPECT_EQ(b.path(), "/Applications/Mail.app");
        EXPECT_EQ(b.hostPath(), vb::root::hostPath("/Applications/Mail.app"));
        EXPECT_EQ(b.bundleIdentifier(), "com.example.mail");
        EXPECT_EQ(b.shortVersion(), "4.5");
        EXPECT_EQ(b.version(), "1234");
        EXPECT_EQ(b.executableName(), "MailExe");
        EXPECT_EQ(b.executablePath(), "/Applications/Mail.app/Contents/MacOS/MailExe");
        // executablePath() is a Mac path, which QFile would look up in the real file system;
        // toHost first maps it below the fixture root.
        EXPECT_TRUE(QFile::exists(b.toHost(b.executablePath())));
        EXPECT_EQ(b.name(), "Post");
        EXPECT_EQ(b.localizedName(), "Post");
        EXPECT_EQ(b.developmentLocalization(), "en");
        EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundlePackageType").toString(), "APPL");
        EXPECT_EQ(b.resourcePath(), "/Applications/Mail.app/Contents/Resources");
        EXPECT_EQ(b.privateFrameworksPath(), "/Applications/Mail.app/Contents/Frameworks");
        EXPECT_EQ(b.sharedFrameworksPath(), "/Applications/Mail.app/Contents/SharedFrameworks");
        EXPECT_EQ(b.builtInPlugInsPath(), "/Applications/Mail.app/Contents/PlugIns");
        EXPECT_EQ(b.sharedSupportPath(), "/Applications/Mail.app/Contents/SharedSupport");
    }
}

// Covers two kinds of failure: bundles that can say nothing at all, and bundles with a readable
// plist but no usable executable.
TEST_F(BundleTest, BrokenAndMissingBundlesAnswerNothing) {
    root.file("/Applications/Garbage.app/Contents/Info.plist", QByteArray("<?xml this is not a plist"));
    root.file("/Applications/Garbage.app/Contents/MacOS/Garbage", 8);
    // This plist parses, but its top level is an array instead of a dictionary. The array holds a
    // real key name, which must not be taken for an entry.
    root.plist("/Applications/Array.app/Contents/Info.plist", QVariantList{"CFBundleIdentifier", "x"});
    AppBundleSpec noExe;
    noExe.identifier = "com.example.noexe";
    root.appBundle("/Applications/NoExe.app", noExe);
    // Only the file goes; Info.plist stays. With spec.executable unset, the fixture names the
    // executable after the folder, hence NoExe.
    QFile::remove(root.host("/Applications/NoExe.app/Contents/MacOS/NoExe"));
    root.file("/Applications/Plain.txt", 3);
    // Taken from Contents/MacOS, the four steps up pass MacOS, Contents, Escape.app and
    // Applications, so this name would end at /etc/passwd, outside the bundle.
    root.plist("/Applications/Escape.app/Contents/Info.plist",
               QVariantMap{{"CFBundleExecutable", "../../../../etc/passwd"}});

    // Each getter must cope with each of these, including the relative and the empty path, so
    // callers need not check isValid() first.
    for (const char* path : {"/Applications/Garbage.app", "/Applications/Array.app", "/Applications/Missing.app",
                             "/Applications/Plain.txt", "relative/Foo.app", ""}) {
        SCOPED_TRACE(path);
        const Bundle b = Bundle::fromMacPath(path);
        EXPECT_TRUE(b.bundleIdentifier().isEmpty());
        EXPECT_TRUE(b.shortVersion().isEmpty());
        EXPECT_TRUE(b.executablePath().isEmpty());
        EXPECT_TRUE(b.infoDictionary().isEmpty());
        EXPECT_TRUE(b.localizations().isEmpty());
        EXPECT_TRUE(b.pathForResource("x", "png").isEmpty());
        // findString tells a missing text apart by having no value, while localizedString falls
        // back to the key and so gives the caller something to show.
        EXPECT_FALSE(b.findString("k").has_value());
        EXPECT_EQ(b.localizedString("k"), "k");
    }
    EXPECT_FALSE(Bundle::fromMacPath("/Applications/Missing.app").isValid());
    EXPECT_FALSE(Bundle::fromMacPath("/Applications/Plain.txt").isValid());
    EXPECT_TRUE(Bundle::fromMacPath("/Applications/Garbage.app").isValid());  // a folder, but says nothing
    EXPECT_FALSE(Bundle().isValid());

    // An executable name that leaves the bundle is no executable.
    EXPECT_TRUE(Bundle::fromMacPath("/Applications/Escape.app").executablePath().isEmpty());

    // A missing executable must not spoil the rest: the identifier is still read from the plist.
    const Bundle noExeBundle = Bundle::fromMacPath("/Applications/NoExe.app");
    EXPECT_EQ(noExeBundle.bundleIdentifier(), "com.example.noexe");
    EXPECT_TRUE(noExeBundle.executablePath().isEmpty());
}

// Follows one open bundle through three language settings. Folder names are reported as spelled on
// disk, but matched to the wished languages by their canonical identifier.
TEST_F(BundleTest, FindsResourcesAndLocalizations) {
    AppBundleSpec spec;
    spec.identifier = "com.example.viewer";
    spec.languages = {"English", "French", "zh_CN"};
    root.appBundle("/Applications/Viewer.app", spec);
    root.file("/Applications/Viewer.app/Contents/Resources/logo.png", 4);
    root.file("/Applications/Viewer.app/Contents/Resources/help.png", 4);
    root.file("/Applications/Viewer.app/Contents/Resources/notes.txt", 4);
    root.file("/Applications/Viewer.app/Contents/Resources/Sounds/ping.aiff", 4);
    root.file("/Applications/Viewer.app/Contents/Resources/English.lproj/Menu.nib", 4);
    root.file("/Applications/Viewer.app/Contents/Resources/French.lproj/Menu.nib", 4);
    root.folder("/Applications/Viewer.app/Contents/Frameworks/Core.framework");
    root.folder("/Applications/Viewer.app/Contents/PlugIns/Filter.plugin");

    const Bundle b = Bundle::fromMacPath("/Applications/Viewer.app");
    const QString res = "/Applications/Viewer.app/Contents/Resources";
    EXPECT_EQ(b.pathForResource("logo", "png"), res + "/logo.png");
    // The type may carry its leading dot or not; both name logo.png. With an empty type, as in the
    // next check, the name is taken as the whole file name.
    EXPECT_EQ(b.pathForResource("logo", ".png"), res + "/logo.png");
    EXPECT_EQ(b.pathForResource("logo.png", ""), res + "/logo.png");
    EXPECT_EQ(b.pathForResource("ping", "aiff", "Sounds"), res + "/Sounds/ping.aiff");
    // Menu.nib lies only in the .lproj folders, so a lookup without a subdirectory has to go on
    // into the localization that fits the user's language.
    EXPECT_EQ(b.pathForResource("Menu", "nib"), res + "/English.lproj/Menu.nib");
    EXPECT_TRUE(b.pathForResource("nothing", "png").isEmpty());
    // logo.png was written first, yet help.png is expected first: the list is in name order, not
    // in order of creation.
    EXPECT_EQ(b.pathsForResourcesOfType("png"), (QStringList{res + "/help.png", res + "/logo.png"}));
    EXPECT_EQ(b.localizations(), (QStringList{"English", "French", "zh_CN"}));
    EXPECT_EQ(b.lprojPaths().first(), res + "/English.lproj");
    EXPECT_EQ(b.preferredLocalization(), "English");

    // There is no fr-CA folder, so the regional wish is met by French. The same b is asked again,
    // which shows that the choice is not fixed when the bundle is opened.
    setLanguages(root, {"fr-CA", "en"});
    EXPECT_EQ(b.preferredLocalization(), "French");
    EXPECT_EQ(b.pathForResource("Menu", "nib"), res + "/French.lproj/Menu.nib");
    // zh-Hans matches the folder zh_CN, but no Menu.nib was put there. The preferred localization
    // and the place where a resource is found can therefore differ.
    setLanguages(root, {"zh-Hans"});
    EXPECT_EQ(b.preferredLocalization(), "zh_CN");
    EXPECT_EQ(b.pathForResource("Menu", "nib"), res + "/English.lproj/Menu.nib");  // development language
}

// Checks that no part of a resource request, be it name, type or subdirectory, can lead out of the
// Resources folder.
TEST_F(BundleTest, ResourceNamesThatClimbOutAnswerNothing) {
    AppBundleSpec spec;
    spec.languages = {"English"};
    root.appBundle("/Applications/Viewer.app", spec);
    root.file("/Applications/Viewer.app/Contents/Resources/Sounds/ping.aiff", 4);
    // This file and outside.txt really exist at the places the cases below point to, so an empty
    // answer means a refusal and not just a missing file.
    root.file("/Applications/Viewer.app/Contents/secret.txt", 4);
    root.file("/Library/outside.txt", 4);
    const Bundle b = Bundle::fromMacPath("/Applications/Viewer.app");
    // Makes sure that a plain subdirectory lookup works in this bundle; otherwise the empty
    // answers below would prove nothing.
    ASSERT_FALSE(b.pathForResource("ping", "aiff", "Sounds").isEmpty());

    // The parts join to subdirectory/name.type below Resources. "../secret" with "txt" gives
    // Contents/secret.txt. In "Sounds/../../../../../Library" the first step up only returns to
    // Resources, and the other four pass Contents, Viewer.app, Applications and the root, which
    // leads to /Library.
    struct Case {
        const char* name;
        const char* type;
        const char* subdirectory;
    } cases[] = {
        {"../secret", "txt", ""},
        {"../../../../Library/outside.txt", "", ""},
        {"secret", "txt", ".."},
        {"outside", "txt", "Sounds/../../../../../Library"},
        {"Sounds/../../secret", "txt", ""},
        {"..", "", "English.lproj"},            // the Resources folder itself
        {"Sounds/", "./../../secret.txt", ""},  // the type climbs: "Sounds/./../../secret.txt"
        {"secret.txt", "", "Sounds/../.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subdirectory) + " | " + c.name + " | " + c.type);
        EXPECT_TRUE(b.pathForResource(c.name, c.type, c.subdirectory).isEmpty());
    }
    // Listing by type has to obey the same limit. Both subdirectories resolve to Contents, where
    // secret.txt would match; the empty type of the second call must not get round it.
    EXPECT_TRUE(b.pathsForResourcesOfType("txt", "..").isEmpty());
    EXPECT_TRUE(b.pathsForResourcesOfType("", "Sounds/../..").isEmpty());
}

// A text is looked up in the table of the preferred language, then in that of the development
// language, and finally replaced by the given default or the key.
TEST_F(BundleTest, LooksUpTextsInThePreferredThenTheDevelopmentTable) {
    AppBundleSpec spec;
    spec.identifier = "com.example.texts";
    root.appBundle("/Applications/Texts.app", spec);
    const QString res = "/Applications/Texts.app/Contents/Resources";
    root.file(res + "/English.lproj/Localizable.strings", QByteArray(R"("hello" = "Hello"; "bye" = "Bye";)"));
    root.file(res + "/fr.lproj/Localizable.strings", QByteArray(R"("hello" = "Bonjour";)"));
    root.file(res + "/fr.lproj/InfoPlist.strings", QByteArray(R"("CFBundleDisplayName" = "Textes";)"));
    // This table lies directly in Resources, outside any .lproj folder, and must still be found
    // when it is asked for by name.
    root.file(res + "/Other.strings", QByteArray(R"("only" = "here";)"));

    const Bundle b = Bundle::fromMacPath("/Applications/Texts.app");
    EXPECT_EQ(b.localizedString("hello"), "Hello");
    EXPECT_EQ(b.localizedName(), "Texts");  // no English InfoPlist.strings: CFBundleName
    // The legacy name "French" has to meet the folder fr.lproj, so both are compared in canonical
    // form.
    setLanguages(root, {"French"});
    EXPECT_EQ(b.localizedString("hello"), "Bonjour");
    // The French table has no "bye", so this one text comes from English although French is
    // preferred: the fallback works per key, not per table.
    EXPECT_EQ(b.localizedString("bye"), "Bye");
    EXPECT_EQ(b.localizedString("only", {}, "Other"), "here");
    EXPECT_EQ(b.localizedString("missing"), "missing");
    EXPECT_EQ(b.localizedString("missing", "Default"), "Default");
    EXPECT_EQ(b.localizedName(), "Textes");

    // A changed table is read again.
    root.file(res + "/fr.lproj/Localizable.strings", QByteArray(R"("hello" = "Salut tout le monde";)"));
    EXPECT_EQ(b.localizedString("hello"), "Salut tout le monde");

    // A malformed table counts as empty and is reported once.
    vb::LogCapture log;
    // The closing quote and semicolon are missing, so the table cannot be parsed. The log capture
    // already exists at this point, before the first read of the broken file.
    root.file(res + "/fr.lproj/Localizable.strings", QByteArray(R"("hello" = "broken)"));
    EXPECT_EQ(b.localizedString("hello"), "Hello");
    EXPECT_EQ(b.localizedString("hello"), "Hello");
    // Two lookups met the broken table, but only one line was logged; an unchanged bad file must
    // not fill the log. Both lookups still got the English text.
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.contains("Localizable.strings"));
}

// macLinkTarget reads one link and answers its target as a Mac path, whether or not anything is
// there. executablePath follows the links to the end and accepts the executable only if a file is
// reached.
TEST_F(BundleTest, LinkedExecutablesAreReadAsMacPaths) {
    // Each framework's executable is a link; the target decides.
    const QString fw = "/Library/Frameworks/";
    root.file(fw + "Real/Kit", 8);
    // linkTarget is what a single step must give, and found tells whether the whole chain ends at
    // a file.
    struct Case {
        const char* name;
        QString target;  // "" makes a loop
        QString linkTarget;
        bool found;
    };
    // Order matters, as each link is made and checked in the same pass: Chained points to the link
    // made for Absolute. Its linkTarget is that link, not Real/Kit, because only one step is
    // taken. For Relative, "../Real/Kit" counts from the folder Relative.framework, which gives
    // /Library/Frameworks/Real/Kit.
    const std::vector<Case> cases = {
        {"Absolute", fw + "Real/Kit", fw + "Real/Kit", true},  // a Mac path, under the root
        {"Relative", "../Real/Kit", fw + "Real/Kit", true},
        {"Chained", "/Library/Frameworks/Absolute.framework/Absolute", fw + "Absolute.framework/Absolute", true},
        {"Dangling", fw + "Real/Gone", fw + "Real/Gone", false},
        {"Folder", fw + "Real", fw + "Real", false},
        {"Loop", "", fw + "Loop.framework/Loop", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bundle = fw + c.name + ".framework";
        const QString exe = bundle + "/" + c.name;
        root.plist(bundle + "/Resources/Info.plist", QVariantMap{{"CFBundleExecutable", c.name}});
        root.symlink(exe, c.target.isEmpty() ? exe : c.target);
        EXPECT_EQ(vb::macLinkTarget(exe), c.linkTarget);
        // A found executable is reported by the path of the link inside the bundle, not by the
        // path of its target.
        EXPECT_EQ(Bundle::fromMacPath(bundle).executablePath(), c.found ? exe : QString());
    }
    EXPECT_TRUE(vb::macLinkTarget(fw + "Real/Kit").isEmpty());  // no link
    EXPECT_TRUE(vb::macLinkTarget(fw + "Missing").isEmpty());
}

// A framework of this layout has no Contents folder: Info.plist lies in Resources and the
// executable at the top. The second half opens an app by its host path, so its answers are host
// paths too.
TEST_F(BundleTest, ReadsFrameworkLayoutAndHostBundles) {
    root.plist("/Library/Frameworks/Kit.framework/Resources/Info.plist",
               QVariantMap{{"CFBundleIdentifier", "com.example.kit"}, {"CFBundleExecutable", "Kit"}});
    root.file("/Library/Frameworks/Kit.framework/Kit", 8);
    // The entry has no quotes; the strings format allows that for simple words.
    root.file("/Library/Frameworks/Kit.framework/Resources/en.lproj/Kit.strings", QByteArray("a = b;"));
    const Bundle kit = Bundle::fromMacPath("/Library/Frameworks/Kit.framework");
    EXPECT_EQ(kit.bundleIdentifier(), "com.example.kit");
    EXPECT_EQ(kit.executablePath(), "/Library/Frameworks/Kit.framework/Kit");
    EXPECT_EQ(kit.resourcePath(), "/Library/Frameworks/Kit.framework/Resources");
    EXPECT_EQ(kit.localizedString("a", {}, "Kit"), "b");

    AppBundleSpec spec;
    spec.identifier = "com.example.host";
    const QString host = root.appBundle("/Applications/Host.app", spec);
    const Bundle b = Bundle::fromHostPath(host);
    EXPECT_EQ(b.space(), Bundle::Space::Host);
    EXPECT_EQ(b.path(), host);
    EXPECT_EQ(b.executablePath(), host + "/Contents/MacOS/Host");
    // The path is already in host space, so toHost must leave it as it is and not put the root in
    // front a second time.
    EXPECT_EQ(b.toHost(b.executablePath()), b.executablePath());
    EXPECT_EQ(b.bundleIdentifier(), "com.example.host");
    EXPECT_TRUE(b == Bundle::fromMacPath("/Applications/Host.app"));  // one folder, named in two spaces
    EXPECT_TRUE(b == Bundle::fromHostPath(host + "/"));
    EXPECT_FALSE(b == Bundle::fromMacPath("/Applications/Other.app"));
}

// hasPackageExtension judges the name alone; isPackageAtMacPath also wants an existing folder.
TEST(Packages, AreRecognisedByExtension) {
    // Case does not count ("x.APP"), nor does a trailing slash, and a full path is judged by its
    // last part.
    for (const char* name :
         {"Mail.app", "Foo.bundle", "Kit.framework", "a.plugin", "Drv.kext", "Pane.prefPane", "W.wdgt", "S.saver",
          "Q.qlgenerator", "I.mdimporter", "P.pkg", "Doc.rtfd", "x.APP", "/Applications/Mail.app/"})
        EXPECT_TRUE(vb::hasPackageExtension(name)) << name;
    // ".app" has an extension but no name before it, and in "Mail.app/Contents" the last part is
    // Contents, so neither is a package.
    for (const char* name : {"Mail", "notes.txt", ".app", "app", "Mail.app/Contents", "a.dmg", ""})
        EXPECT_FALSE(vb::hasPackageExtension(name)) << name;

    FixtureRoot root;
    root.folder("/Applications/Real.app");
    root.file("/Applications/File.app", 3);
    EXPECT_TRUE(vb::isPackageAtMacPath("/Applications/Real.app"));
    EXPECT_FALSE(vb::isPackageAtMacPath("/Applications/File.app"));  // not a folder
    EXPECT_FALSE(vb::isPackageAtMacPath("/Applications/Gone.app"));
}

}  // namespace
