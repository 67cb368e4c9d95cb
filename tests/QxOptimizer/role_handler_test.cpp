// Default applications: the handlers file under the root, what applications
// declare, the types of the full query with their defaults, changing a
// default, and the base query.

#include "QxOptimizer/QxRoleHandler/QxRoleHandlerManager.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/dispatch/clock.h"
#include "platform/launchservices/handlers.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"

namespace {

namespace ls = vb::launchservices;

// A path inside the fixture root; root.host() turns it into the real path when a test opens the
// file itself.
const QString kHandlersFile = "/Users/tester/Library/Preferences/com.apple.LaunchServices.plist";

// Makes an application bundle and returns the path as it was given, inside the root, not the host
// path. An empty identifier is allowed and makes a bundle that can be told apart by its path
// alone.
QString app(vb::test::FixtureRoot& root, const QString& path, const QString& identifier, const QVariantMap& info = {},
            const QString& version = "1.0") {
    vb::test::AppBundleSpec spec;
    spec.identifier = identifier;
    spec.shortVersion = version;
    spec.extraInfo = info;
    root.appBundle(path, spec);
    return path;
}

// Takes a plain variant list, so a test can put an entry that is no dictionary among the
// declarations.
QVariantMap documentTypes(const QVariantList& types) { return {{"CFBundleDocumentTypes", types}}; }
// Puts the schemes into a single CFBundleURLTypes entry, spelled as given, so capitals reach the
// Info.plist unchanged.
QVariantMap urlSchemes(const QStringList& schemes) {
    return {{"CFBundleURLTypes", QVariantList{QVariantMap{{"CFBundleURLSchemes", QVariant(schemes)}}}}};
}
// The extensions are a variant because a declaration may hold either one string or an array; the
// tests use both, "mkd" and {"mkd", "MKDX"}.
QVariantMap exportedType(const QString& identifier, const QVariant& extensions) {
    return {{"UTExportedTypeDeclarations",
             QVariantList{
                 QVariantMap{{"UTTypeIdentifier", identifier},
                             {"UTTypeTagSpecification", QVariantMap{{"public.filename-extension", extensions}}}}}}};
}
// The entries given are the whole LSHandlers list, not additions to an earlier one. They are plain
// variants so that a stray value can stand among the dictionaries.
void handlers(vb::test::FixtureRoot& root, const QVariantList& entries, vb::PlistFormat format = vb::PlistFormat::Xml) {
    root.plist(kHandlersFile, QVariantMap{{"LSHandlers", entries}}, format);
}
QVariantMap scheme(const QString& s, const QString& id) {
    return {{"LSHandlerURLScheme", s}, {"LSHandlerRoleAll", id}};
}
QVariantMap content(const QString& t, const QString& id) {
    return {{"LSHandlerContentType", t}, {"LSHandlerRoleAll", id}};
}

// Keeps the order of the list, because several tests check that the default stands first. Tests
// that do not care about the order sort the result.
QStringList names(const QList<QxRoleHandlerItemRef>& items) {
    QStringList out;
    for (const QxRoleHandlerItemRef& item : items) out << item->displayName();
    return out;
}

// Gives null when no type has the identifier, so a test should assert the result before it goes on
// to use it.
QxRoleHandlerTypeRef typeFor(const QList<QxRoleHandlerTypeRef>& types, const QString& uti) {
    for (const QxRoleHandlerTypeRef& type : types)
        if (type->typeString() == uti) return type;
    return nullptr;
}

// Runs the query in the calling thread, without a manager, so the result is there on return and no
// wait is needed. The catalogue is loaded anew at each call, so the applications must be in the
// root before it.
QList<QxRoleHandlerTypeRef> fullQuery(QxRoleHandlerManagerDelegate* progress = nullptr) {
    return QxRoleHandlerManager::queryAllTypes(std::make_shared<const ls::Catalogue>(ls::Catalogue::load()), progress);
}

// Starts from a binary file with a stray string in its list, which the reads and writes must pass
// over without failing.
TEST(LaunchServicesHandlers, DefaultsAreReadAndWrittenInTheHandlersFile) {
    vb::test::FixtureRoot root;
    handlers(root,
             {scheme("http", "com.maker.browser"), content("public.plain-text", "com.maker.editor"), QVariant("stray")},
             vb::PlistFormat::Binary);
    // The entry is stored as "http", so finding it under "HTTP" shows that the case of a scheme
    // does not matter.
    EXPECT_EQ(ls::defaultHandlerForURLScheme("HTTP"), "com.maker.browser");
    EXPECT_EQ(ls::defaultHandlerForContentType("public.plain-text"), "com.maker.editor");
    EXPECT_EQ(ls::defaultHandlerForURLScheme("mailto"), "");

    // The two writes take different ways: "mailto" has no entry yet and gets a new one, while
    // "public.plain-text" has one whose handler is replaced.
    ASSERT_TRUE(ls::setDefaultHandlerForURLScheme("mailto", "com.maker.mail"));
    ASSERT_TRUE(ls::setDefaultHandlerForContentType("public.plain-text", "com.maker.other"));
    EXPECT_EQ(ls::defaultHandlerForURLScheme("mailto"), "com.maker.mail");
    EXPECT_EQ(ls::defaultHandlerForContentType("public.plain-text"), "com.maker.other");
    QFile f(root.host(kHandlersFile));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Binary property lists begin with "bplist". The file was written in that format, and the two
    // changes must keep it rather than turn it into XML.
    EXPECT_TRUE(f.readAll().startsWith("bplist"));

    // A file that is no dictionary, or whose list is no array, is left as it is.
    for (const QVariant& bad : {QVariant(QVariantList{1}), QVariant(QVariantMap{{"LSHandlers", "x"}})}) {
        // The first bad value is an array where the dictionary should be; the second is a
        // dictionary whose LSHandlers is a string.
        const QString host = root.plist(kHandlersFile, bad);
        // The raw bytes are kept, not the parsed values, so even a rewrite with the same content
        // would be noticed.
        const QByteArray before = [&] {
            QFile g(host);
            return g.open(QIODevice::ReadOnly) ? g.readAll() : QByteArray();
        }();
        EXPECT_FALSE(ls::setDefaultHandlerForURLScheme("http", "com.maker.browser"));
        QFile g(host);
        ASSERT_TRUE(g.open(QIODevice::ReadOnly));
        EXPECT_EQ(g.readAll(), before);
    }
}

// The catalogue is loaded once, after the applications are made and before there is a handlers
// file. The later checks rely on that order.
TEST(LaunchServicesHandlers, TheCatalogueAnswersFromTheApplicationsDeclarations) {
    vb::test::FixtureRoot root;
    app(root, "/Applications/Zeta Browser.app", "com.zeta.browser", urlSchemes({"http", "https"}));
    app(root, "/Applications/Alpha Browser.app", "com.alpha.browser", urlSchemes({"HTTP"}));
    app(root, "/Applications/Maker.app", "com.maker.app", exportedType("com.maker.doc", QVariantList{"mkd", "MKDX"}));
    const ls::Catalogue catalogue = ls::Catalogue::load();

    EXPECT_EQ(catalogue.preferredIdentifierForExtension("JPG"), "public.jpeg");
    // The application declares "MKDX" and the question is "mkdx", so case is ignored on the side
    // of the declaration too; "JPG" above tests the side of the question.
    EXPECT_EQ(catalogue.preferredIdentifierForExtension("mkdx"), "com.maker.doc");
    // An extension that nobody declares still gets an identifier, starting with "dyn.". It must be
    // the same for "zzq" and "ZZQ" and another one for "zzr", or unknown types would split or run
    // together when grouped by identifier.
    const QString dynamic = catalogue.preferredIdentifierForExtension("zzq");
    EXPECT_TRUE(dynamic.startsWith("dyn.")) << dynamic.toStdString();
    EXPECT_EQ(catalogue.preferredIdentifierForExtension("ZZQ"), dynamic);
    EXPECT_NE(catalogue.preferredIdentifierForExtension("zzr"), dynamic);
    EXPECT_EQ(catalogue.declaration("com.maker.doc").value("UTTypeIdentifier"), "com.maker.doc");
    // No application here declares public.jpeg, so this comes from the types the catalogue knows
    // by itself. The declaration gives "jpg" before "jpeg".
    EXPECT_EQ(catalogue.declaration("public.jpeg")
                  .value("UTTypeTagSpecification")
                  .toMap()
                  .value("public.filename-extension")
                  .toStringList(),
              (QStringList{"jpg", "jpeg"}));
    EXPECT_TRUE(catalogue.declaration("com.nobody.nothing").isEmpty());

    // Alpha Browser declares "HTTP" in capitals and must be counted along with Zeta Browser.
    EXPECT_EQ(catalogue.applicationsForURLScheme("http").size(), 2);
    // No default in the file: the first by name that declares the scheme.
    EXPECT_EQ(ls::defaultApplicationForURLScheme("http", catalogue), "/Applications/Alpha Browser.app");
    // The file is written after the catalogue was loaded, and the same catalogue then gives Zeta
    // Browser: the default is read from the file at the time of the question, not kept in the
    // catalogue.
    handlers(root, {scheme("http", "com.zeta.browser")});
    EXPECT_EQ(ls::defaultApplicationForURLScheme("http", catalogue), "/Applications/Zeta Browser.app");
    // Neither the file nor an application names "mailto", so there is nothing to fall back on and
    // the answer is empty.
    EXPECT_EQ(ls::defaultApplicationForURLScheme("mailto", catalogue), "");
}

// Applications reach a type by three ways: an extension, a content type or an exported
// declaration. Types are joined by identifier, so Editor's "jpeg" and Viewer's "public.jpeg" must
// end in one type.
TEST(QxRoleHandlerFullQuery, TypesGatherTheDeclaredExtensions) {
    vb::test::FixtureRoot root;
    // An extensions array wins over the content types of the same entry.
    app(root, "/Applications/Editor.app", "com.maker.editor",
        documentTypes({QVariantMap{{"CFBundleTypeExtensions", QVariantList{"TXT", "jpeg"}},
                                   {"LSItemContentTypes", QVariantList{"public.png"}}}}));
    // The second entry is a string, not a dictionary, and must be skipped without losing the valid
    // one before it.
    app(root, "/Applications/Viewer.app", "com.maker.viewer",
        documentTypes({QVariantMap{{"LSItemContentTypes", QVariantList{"public.jpeg"}}}, QVariant("malformed")}));
    app(root, "/Applications/Notes.app", "com.maker.notes",
        documentTypes({QVariantMap{{"CFBundleTypeExtensions", QVariantList{"txt"}}}}));
    // A declaration alone makes a handler.
    app(root, "/Applications/Maker.app", "com.maker.app", exportedType("com.maker.doc", "mkd"));

    const QList<QxRoleHandlerTypeRef> types = fullQuery();
    QStringList shown;
    for (const QxRoleHandlerTypeRef& type : types) shown << type->typeString() + " " + type->displayTypeString();
    shown.sort();
    // Editor brings "jpeg" alone, and Viewer's content type brings "jpg" and "jpeg", which gives
    // "jpeg,jpg" without a repeat. Plain text shows just "txt", the extension that was declared.
    // There is no public.png, because Editor's extensions array took precedence.
    EXPECT_EQ(shown, (QStringList{"com.maker.doc mkd", "public.jpeg jpeg,jpg", "public.plain-text txt"}));
    QStringList text = names(typeFor(types, "public.plain-text")->allRoleHanlderArray());
    text.sort();
    EXPECT_EQ(text, (QStringList{"Editor", "Notes"}));
    QStringList jpeg = names(typeFor(types, "public.jpeg")->allRoleHanlderArray());
    jpeg.sort();
    EXPECT_EQ(jpeg, (QStringList{"Editor", "Viewer"}));
    EXPECT_EQ(names(typeFor(types, "com.maker.doc")->allRoleHanlderArray()), QStringList{"Maker"});
    EXPECT_EQ(typeFor(types, "com.maker.doc")->curDefaultItem()->displayNameWithVersion(), "Maker 1.0");
}

// Records the progress reports and can stop the query at a chosen one. The mutex guards the list
// because a query started through a manager may report from another thread than the test's.
struct Progress : QxRoleHandlerManagerDelegate {
    std::mutex mutex;
    QList<float> values;
    // Index of the report that is answered with a stop. At -1 no report matches, since the list
    // holds at least one value when the two are compared.
    int stopAt = -1;
    std::atomic<int> ends{0};
    bool progressValue(float value) override {
        std::lock_guard lock(mutex);
        values << value;
        // The value is already appended, so size() - 1 is the index of this report: with stopAt 1
        // the second report returns true.
        return values.size() - 1 == stopAt;
    }
    void roleHandlerQueryEnd() override { ++ends; }
};

TEST(QxRoleHandlerFullQuery, ProgressEndsAtOneAndAStopKeepsWhatWasRead) {
    vb::test::ensureApp();
    {
        // An empty root: there is no step to report, yet the closing 1.0 must still come, once.
        // The inner block ends this root and its manager before the second root is made.
        vb::test::FixtureRoot root;
        QxRoleHandlerManager manager;
        Progress progress;
        manager.startQueryAllRoleHandler(&progress);
        ASSERT_TRUE(vb::test::waitUntil([&] { return progress.ends == 1; }, "the full query"));
        EXPECT_EQ(progress.values, QList<float>{1.0f});
        EXPECT_TRUE(manager.allRoleHanderArray().isEmpty());
    }
    vb::test::FixtureRoot root;
    app(root, "/Applications/A.app", "com.maker.a",
        documentTypes({QVariantMap{{"CFBundleTypeExtensions", QVariantList{"aaa"}}}}));
    app(root, "/Applications/B.app", "com.maker.b",
        documentTypes({QVariantMap{{"CFBundleTypeExtensions", QVariantList{"bbb"}}}}));
    app(root, "/Applications/C.app", "com.maker.c",
        documentTypes({QVariantMap{{"CFBundleTypeExtensions", QVariantList{"ccc"}}}}));
    Progress progress;
    // With three applications the reports are 0/3 and 1/3, and the second one is answered with a
    // stop. A and B are kept, C is not read, and the closing 1.0 is still sent.
    progress.stopAt = 1;  // after the second application
    const QList<QxRoleHandlerTypeRef> types = fullQuery(&progress);
    // The floats are compared exactly, so the middle value is written as the division and not as a
    // rounded number.
    EXPECT_EQ(progress.values, (QList<float>{0.0f, 1.0f / 3.0f, 1.0f}));
    QStringList read;
    // These extensions belong to no known type, so the types are told apart by the extension
    // shown, not by an identifier.
    for (const QxRoleHandlerTypeRef& type : types) read << type->displayTypeString();
    read.sort();
    EXPECT_EQ(read, (QStringList{"aaa", "bbb"}));
}

// Sets up three cases in one root: a default that is in the list (jpeg), no default in the file
// (text), and a default whose bundle declares nothing for the type (pdf).
TEST(QxRoleHandlerDefaults, TheDefaultComesFromTheFirstExtensionWithHandlers) {
    vb::test::FixtureRoot root;
    const QVariantMap jpegAndJpg =
        documentTypes({QVariantMap{{"CFBundleTypeExtensions", QVariantList{"jpeg", "jpg"}}}});
    app(root, "/Applications/Zulu.app", "com.maker.zulu", jpegAndJpg);
    app(root, "/Applications/Bravo.app", "com.maker.bravo", jpegAndJpg);
    // Lies in a subfolder so that it is found after Yankee although its name comes first. This
    // separates the order by name from the order of finding.
    app(root, "/Applications/Zoo/Alpha.app", "com.maker.alpha",
        documentTypes({QVariantMap{{"CFBundleTypeExtensions", QVariantList{"txt"}}}}));
    app(root, "/Applications/Yankee.app", "com.maker.yankee",
        documentTypes({QVariantMap{{"CFBundleTypeExtensions", QVariantList{"txt", "pdf"}}}}));
    // The file's default for "pdf": this copy declares nothing; another copy of
    // the same application, found later, declares "pdf".
    app(root, "/Applications/Reader.app", "com.maker.reader");
    app(root, "/Applications/Zed/Reader.app", "com.maker.reader",
        documentTypes({QVariantMap{{"CFBundleTypeExtensions", QVariantList{"pdf"}}}}));
    app(root, "/Applications/Hotel.app", "com.maker.hotel",
        documentTypes({QVariantMap{{"CFBundleTypeExtensions", QVariantList{"pdf"}}}}));
    handlers(root, {content("public.jpeg", "com.maker.zulu"), content("com.adobe.pdf", "com.maker.reader")});

    const QList<QxRoleHandlerTypeRef> types = fullQuery();
    const QxRoleHandlerTypeRef jpeg = typeFor(types, "public.jpeg");
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->curDefaultItem()->displayName(), "Zulu");
    // Bravo comes first by name, so Zulu at the front shows that the default from the file is
    // moved there.
    EXPECT_EQ(names(jpeg->allRoleHanlderArray()).first(), "Zulu");
    // Both applications declare "jpeg" and "jpg", which lead to the same type; each must still be
    // listed once, giving 2 entries and not 4.
    EXPECT_EQ(jpeg->allRoleHanlderArray().size(), 2);
    // No default known: the first by name, where it stands.
    const QxRoleHandlerTypeRef text = typeFor(types, "public.plain-text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->curDefaultItem()->displayName(), "Alpha");
    // A default chosen by name is not moved to the front, unlike one named in the file: Alpha is
    // the default but stays second.
    EXPECT_EQ(names(text->allRoleHanlderArray()), (QStringList{"Yankee", "Alpha"}));
    const QxRoleHandlerTypeRef pdf = typeFor(types, "com.adobe.pdf");
    ASSERT_TRUE(pdf);
    // A default missing from the list is made, its other copy removed, and put first.
    EXPECT_EQ(pdf->curDefaultItem()->path(), "/Applications/Reader.app");
    QStringList rest;
    // Skips the default at the front. The copy in the Zed folder would show up in this rest if it
    // had not been removed.
    for (const QxRoleHandlerItemRef& item : pdf->allRoleHanlderArray().mid(1)) rest << item->path();
    rest.sort();
    EXPECT_EQ(pdf->allRoleHanlderArray().first(), pdf->curDefaultItem());
    EXPECT_EQ(rest, (QStringList{"/Applications/Hotel.app", "/Applications/Yankee.app"}));

    // One entry for an application found at two paths.
    QList<QxRoleHandlerItemRef> list;
    QxRoleHandlerManager::addRoleHandlerItemToArray(list, QxRoleHandlerItem::initWithURL("/Applications/Reader.app"));
    QxRoleHandlerManager::addRoleHandlerItemToArray(list,
                                                    QxRoleHandlerItem::initWithURL("/Applications/Zed/Reader.app"));
    // Both bundles carry com.maker.reader, so the second is taken as the same application in spite
    // of its different path.
    EXPECT_EQ(list.size(), 1);
    // Without identifiers, by canonical path.
    app(root, "/Applications/Plain.app", "");
    // The link's target is the host path because the link is followed by the real file system.
    // Linked/Plain.app and Plain.app are then one bundle reached by two paths.
    root.symlink("/Applications/Linked", root.host("/Applications"));
    QxRoleHandlerManager::addRoleHandlerItemToArray(list, QxRoleHandlerItem::initWithURL("/Applications/Plain.app"));
    QxRoleHandlerManager::addRoleHandlerItemToArray(list,
                                                    QxRoleHandlerItem::initWithURL("/Applications/Linked/Plain.app"));
    // The list held Reader; Plain adds one, and Plain through the link adds none, so it is 2 and
    // not 3.
    EXPECT_EQ(list.size(), 2);
}

// Guards the difference between no default and a default that cannot be shown. With no default the
// first by name would be taken, here Alpha; a default that is named but gone must give none.
TEST(QxRoleHandlerDefaults, ADefaultThatCannotBeOpenedIsNotReplacedByAnother) {
    vb::test::FixtureRoot root;
    const QVariantMap text = documentTypes({QVariantMap{{"CFBundleTypeExtensions", QVariantList{"txt"}}}});
    app(root, "/Applications/Zulu.app", "com.maker.zulu", text);
    app(root, "/Applications/Alpha.app", "com.maker.alpha", text);
    app(root, "/Applications/Gone.app", "com.maker.gone", text);
    handlers(root, {content("public.plain-text", "com.maker.gone")});
    // Loaded while Gone.app is still there, so the catalogue goes on listing it after the folder
    // is removed.
    const auto catalogue = std::make_shared<const ls::Catalogue>(ls::Catalogue::load());
    // The system's default goes away after Launch Services listed it.
    ASSERT_TRUE(QDir(root.host("/Applications/Gone.app")).removeRecursively());

    // The type is built by hand on the kept catalogue. fullQuery() would load a new one, in which
    // Gone.app no longer appears, and the case would be lost.
    QxRoleHandlerType type(catalogue);
    type.setTypeString("public.plain-text");
    type.updateTypesAndArray("txt", {QxRoleHandlerItem::initWithURL("/Applications/Zulu.app"),
                                     QxRoleHandlerItem::initWithURL("/Applications/Alpha.app")});
    // Code that shows a type must therefore be ready for a null default even when the list of
    // candidates is not empty.
    EXPECT_EQ(type.curDefaultItem(), nullptr) << "no other application shown as the default";
    EXPECT_EQ(names(type.allRoleHanlderArray()), (QStringList{"Zulu", "Alpha"}));
}

// Goes through the three kinds of type, browsers, mail and a content type, and checks both the
// handlers file and the type's own list after each change.
TEST(QxRoleHandlerDefaults, ChangingADefaultWritesTheSystemsChoiceFirst) {
    vb::test::FixtureRoot root;
    app(root, "/Applications/Alpha Browser.app", "com.alpha.browser", urlSchemes({"http", "https"}));
    app(root, "/Applications/Zeta Browser.app", "com.zeta.browser", urlSchemes({"http", "https", "mailto"}));
    app(root, "/Applications/Post.app", "com.maker.post", urlSchemes({"mailto"}));
    app(root, "/Applications/Editor.app", "com.maker.editor",
        documentTypes({QVariantMap{{"CFBundleTypeExtensions", QVariantList{"txt"}}}}));
    app(root, "/Applications/Notes.app", "com.maker.notes",
        documentTypes({QVariantMap{{"CFBundleTypeExtensions", QVariantList{"txt"}}}}));

    QxRoleHandlerManager manager;
    const QxRoleHandlerTypeRef browsers = manager.browserHandlerArray();
    ASSERT_TRUE(browsers);
    // There is no handlers file yet, so the order is the one before any default was set, and
    // last() below picks the browser that is not at the front.
    EXPECT_EQ(names(browsers->allRoleHanlderArray()), (QStringList{"Alpha Browser", "Zeta Browser"}));
    const QxRoleHandlerItemRef zeta = browsers->allRoleHanlderArray().last();
    ASSERT_TRUE(manager.setDefaultRoleHandlerItem(browsers, zeta));
    EXPECT_EQ(ls::defaultHandlerForURLScheme("http"), "com.zeta.browser");
    // One choice of browser must set both schemes, or secure and plain web addresses would open in
    // different applications.
    EXPECT_EQ(ls::defaultHandlerForURLScheme("https"), "com.zeta.browser");
    EXPECT_EQ(browsers->curDefaultItem(), zeta);
    EXPECT_EQ(names(browsers->allRoleHanlderArray()), (QStringList{"Zeta Browser", "Alpha Browser"}));
    // "Browsers" is the type string of the group, not a content type, so nothing may be written
    // under it.
    EXPECT_EQ(ls::defaultHandlerForContentType("Browsers"), "");

    const QxRoleHandlerTypeRef mail = manager.mailHandlerType();
    ASSERT_TRUE(mail);
    // Adding an application also makes it the default. Zeta Browser declares "mailto" and is
    // listed already, so the list stays at 2 instead of growing to 3.
    ASSERT_TRUE(mail->addHandlerItem("/Applications/Zeta Browser.app"));
    EXPECT_EQ(ls::defaultHandlerForURLScheme("mailto"), "com.zeta.browser");
    EXPECT_EQ(mail->allRoleHanlderArray().size(), 2);
    // Something that is no application changes nothing.
    root.folder("/Users/tester/Documents/Folder");
    // One path is a folder without a bundle and the other does not exist; both are refused, and
    // the list keeps its size.
    EXPECT_FALSE(mail->addHandlerItem("/Users/tester/Documents/Folder"));
    EXPECT_FALSE(mail->addHandlerItem("/Applications/None.app"));
    EXPECT_EQ(mail->allRoleHanlderArray().size(), 2);

    const QxRoleHandlerTypeRef text = typeFor(fullQuery(), "public.plain-text");
    ASSERT_TRUE(text);
    const QxRoleHandlerItemRef notes = text->allRoleHanlderArray().last();
    ASSERT_EQ(notes->displayName(), "Notes");
    ASSERT_TRUE(text->updateDefaultItem(notes));
    EXPECT_EQ(ls::defaultHandlerForContentType("public.plain-text"), "com.maker.notes");
    EXPECT_EQ(names(text->allRoleHanlderArray()), (QStringList{"Notes", "Editor"}));

    // A handlers file that cannot be written leaves the type as it was.
    root.plist(kHandlersFile, QVariantList{"not a dictionary"});
    // Notes moved to the front when it became the default, so the last entry is now Editor.
    const QxRoleHandlerItemRef editor = text->allRoleHanlderArray().last();
    EXPECT_FALSE(text->updateDefaultItem(editor));
    EXPECT_EQ(text->curDefaultItem(), notes);
    EXPECT_EQ(names(text->allRoleHanlderArray()), (QStringList{"Notes", "Editor"}));
}

// Counts the end of the query and leaves progressValue to the base class.
struct Ends : QxRoleHandlerManagerDelegate {
    int ends = 0;
    void roleHandlerQueryEnd() override { ++ends; }
};

// The base query waits half a second before it ends. A manual clock lets the test check that limit
// to the millisecond without really waiting.
TEST(QxRoleHandlerBaseQuery, BrowsersThenMailAfterHalfASecond) {
    vb::test::ensureApp();
    vb::test::FixtureRoot root;
    app(root, "/Applications/Browser.app", "com.maker.browser", urlSchemes({"http"}));
    auto clock = std::make_shared<vb::ManualClock>();
    // Must be in place before the query starts, so that the query sleeps on this clock and not on
    // the real one.
    vb::ScopedClock useClock(clock);
    for (bool withMail : {false, true}) {
        SCOPED_TRACE(withMail ? "with a mail program" : "without");
        // The root is shared by both rounds, so the second one has the browser of the first and
        // the mail program as well. The manager and the counter are new each time.
        if (withMail) app(root, "/Applications/Post.app", "com.maker.post", urlSchemes({"mailto"}));
        QxRoleHandlerManager manager;
        Ends ends;
        manager.startQueryBaseRoleHandler(&ends);
        // The clock may be moved on only once the query sleeps. Time advanced earlier would not
        // count towards its wait, and the query would then stay asleep after the 500 milliseconds
        // below.
        ASSERT_TRUE(clock->waitForSleepers(1));
        clock->advance(std::chrono::milliseconds(499));
        // At 499 milliseconds the query must still be asleep; the one millisecond that follows
        // completes the 500 and wakes it.
        EXPECT_EQ(clock->sleeperCount(), 1u);
        clock->advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(vb::test::waitUntil([&] { return ends.ends == 1; }, "the base query"));
        QStringList keys;
        for (const QxRoleHandlerTypeRef& type : manager.baseRoleHanderArray()) keys << type->typeString();
        // A group without applications is left out, not listed empty: the first round gives just
        // "Browsers", the second "Browsers" and then "Mail".
        EXPECT_EQ(keys, withMail ? (QStringList{"Browsers", "Mail"}) : QStringList{"Browsers"});
    }
}

}  // namespace
