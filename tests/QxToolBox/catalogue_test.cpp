// The catalogue: its readers, the seed, the stored state, the version and
// score polls and the merge of a new catalogue.
#include <gtest/gtest.h>
#include <atomic>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "QxToolBox/QxBoxStoreManager.h"
#include "QxToolBox/QxToolManager.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/timer.h"
#include "platform/values/plist.h"
#include "tests/QxToolBox/toolbox_fixture.h"

using namespace std::chrono_literals;

namespace {

// These tests drive the tool manager against a small web server, a stepped clock and a fixture
// root on disk. The helpers write catalogue and version documents, which tests either place where
// the manager reads its catalogue or have the server answer. The reader tests call the static XML
// functions directly; the others build a store, then a manager on it, and wait for the list,
// because it arrives on the main queue after the constructor returns. From there a clock step or a
// direct call starts a poll, and the tests look at the tool list, the stored state, the files and
// the server's hit counts.
struct Entry {
    // Not explicit, so that a braced identifier alone makes an entry: version "1.0" and an empty
    // link come from the defaults.
    Entry(const char* identifier, const char* offered = "1.0", QString address = {})
        : id(QString::fromLatin1(identifier)), version(QString::fromLatin1(offered)), link(std::move(address)) {}
    QString id;
    QString version;
    QString link;
};

// Puts every entry into one "US" country, with the identifier doubling as the name. The fixed 2
// ratings and score 10 are the values a tool has until stored state or a score poll replaces them.
// Nothing is escaped, so identifiers, versions and links must not hold XML's special characters.
QByteArray catalogue(const QList<Entry>& entries) {
    QByteArray xml = "<?xml version=\"1.0\"?><tools><country language=\"US\">";
    for (const Entry& e : entries)
        xml += QStringLiteral(
                   "<tool><bundle_id>%1</bundle_id><name>%1</name><version>%2</version>"
                   "<download_link>%3</download_link><ratings>2</ratings><score>10</score></tool>")
                   .arg(e.id, e.version, e.link)
                   .toUtf8();
    return xml + "</country></tools>";
}

QByteArray versionAnswer(int version) { return "<root><version>" + QByteArray::number(version) + "</version></root>"; }

// Keeps the list's order, so comparing the result checks the order of the tools as well as their
// presence.
QStringList identifiers(const QxToolManager::ToolList& tools) {
    QStringList ids;
    for (const auto& t : tools) ids << t->bundleID();
    return ids;
}

// Returns null when no tool has the identifier, so a caller that dereferences the result at once
// must have waited for the list first. The returned pointer shares ownership and keeps the tool
// alive after the manager replaces its list.
std::shared_ptr<QxTool> toolWith(const QxToolManager& manager, const QString& id) {
    for (const auto& t : manager.toolArray())
        if (t->bundleID() == id) return t;
    return nullptr;
}

// Covers the three static readers without a manager: which country is chosen, how fields are read,
// and what a document that cannot be used gives.
TEST(QxToolManagerReaders, CatalogueCountriesFieldsAndBrokenDocuments) {
    const QByteArray doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<tools>
  <country language="US"><tool><bundle_id>us.first</bundle_id></tool></country>
  <country language="JP">
    <tool>
      <bundle_id>jp.full</bundle_id><name>Full</name><name>Second name</name><version>1.5</version>
      <icon_url>https://x.example/i.png</icon_url><description>Does things.</description>
      <release_data>2026-02-01 10:30:05</release_data><filesize>1234</filesize>
      <download_link>https://x.example/f.zip</download_link><score>32</score><ratings>4</ratings>
      <md5_file>0cc175b9c0f1b6a831c399e269772661</md5_file>
    </tool>
    <tool><bundle_id>jp.none</bundle_id><ratings>0</ratings><score>50</score><release_data>soon</release_data></tool>
    <entry/>
  </country>
  <country language="US"><tool><bundle_id>us.second</bundle_id></tool></country>
  <country language="FR"/>
  <country language="US"><tool><bundle_id>us.last</bundle_id></tool></country>
</tools>)";
    struct Case {
        QString country;
        QStringList ids;
    };
    // "JP" matches, and its <entry/> child counts as a tool with an empty identifier. "DE" matches
    // nothing and falls back to "US"; of the three such countries the last one is taken, and they
    // are not joined. "FR" matches but is empty, and stays empty without falling back.
    for (const Case& c : {Case{"JP", {"jp.full", "jp.none", ""}}, Case{"DE", {"us.last"}}, Case{"FR", {}}}) {
        const auto tools = QxToolManager::analyzeToolXml(doc, c.country);
        ASSERT_TRUE(tools) << c.country.toStdString();
        EXPECT_EQ(identifiers(*tools), c.ids) << c.country.toStdString();
    }
    // Without a "US" country and without a match: an empty list, not nothing.
    const auto none = QxToolManager::analyzeToolXml("<t><country language=\"JP\"><a/></country></t>", "DE");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());

    const auto tools = *QxToolManager::analyzeToolXml(doc, "JP");
    const QxTool& full = *tools[0];
    EXPECT_EQ(full.name(), "Full");  // the first element of a name
    EXPECT_EQ(full.latestVersion(), "1.5");
    EXPECT_EQ(full.iconLink(), "https://x.example/i.png");
    EXPECT_EQ(full.descriptionStr(), "Does things.");
    EXPECT_EQ(full.releaseDate(), QDateTime(QDate(2026, 2, 1), QTime(10, 30, 5)));  // local time
    EXPECT_EQ(full.fileSize(), 1234);
    EXPECT_EQ(full.downLink(), "https://x.example/f.zip");
    EXPECT_EQ(full.ratings(), 4);
    // The score is the sum over the number of ratings, brought to a scale of one: 32 / 4 = 8,
    // which gives 0.8.
    EXPECT_DOUBLE_EQ(full.score(), 0.8);
    EXPECT_EQ(full.sha1(), "0cc175b9c0f1b6a831c399e269772661");
    // This tool has 0 ratings with a sum of 50, a date that does not parse, and no name, checksum
    // or size. Missing texts must be null and not merely empty.
    const QxTool& none2 = *tools[1];
    EXPECT_EQ(none2.score(), 0.0) << "no ratings: score 0 whatever the sum";
    EXPECT_FALSE(none2.releaseDate().isValid());
    EXPECT_TRUE(none2.name().isNull());
    EXPECT_TRUE(none2.sha1().isNull());
    EXPECT_FALSE(none2.fileSize());

    // Each of these must give nothing from all three readers: no bytes, no XML, a root without
    // children, a root left open, and a document type with an entity. The last would match "US" if
    // the entity were expanded, so its refusal shows that it is not. Callers can thus tell an
    // unusable document from a readable one with an empty list.
    for (const QByteArray& bad : {QByteArray(), QByteArray("not xml"), QByteArray("<tools/>"),
                                  QByteArray("<tools><country language=\"US\"><a/></country>"),
                                  QByteArray("<!DOCTYPE t [<!ENTITY e \"US\">]><t><country language=\"&e;\"><a/>"
                                             "</country></t>")}) {
        EXPECT_FALSE(QxToolManager::analyzeToolXml(bad, "US")) << bad.toStdString();
        EXPECT_TRUE(QxToolManager::analyzeVersionXml(bad).isNull()) << bad.toStdString();
        EXPECT_FALSE(QxToolManager::analyzeToolVariableXml(bad)) << bad.toStdString();
    }
    // The first version element counts, even when another element stands before it: 13, not 9.
    EXPECT_EQ(QxToolManager::analyzeVersionXml("<r><a>1</a><version>13</version><version>9</version></r>"), "13");

    // The score document has element names of its own but follows the catalogue's rule: 32 over 4
    // ratings gives 0.8, and 0 ratings give 0 although the sum is 9.
    const auto scores = QxToolManager::analyzeToolVariableXml(
        "<root><tool><bundle_id>a</bundle_id><sum_ratings>4</sum_ratings><sum_score>32</sum_score></tool>"
        "<tool><bundle_id>b</bundle_id><sum_ratings>0</sum_ratings><sum_score>9</sum_score></tool></root>");
    ASSERT_TRUE(scores);
    ASSERT_EQ(scores->size(), 2);
    EXPECT_DOUBLE_EQ(scores->at(0)->score(), 0.8);
    EXPECT_EQ(scores->at(0)->ratings(), 4);
    EXPECT_EQ(scores->at(1)->score(), 0.0);
}

class QxToolManagerTest : public vb::test::ToolboxTest {
protected:
    // The name goes in without its suffix; the file is the property list of that name in the
    // preferences folder.
    QString storeFile() const { return vb::root::preferencesFile(QStringLiteral("com.velbrin.toolboxinfo")); }
};

TEST_F(QxToolManagerTest, TheSeedIsListedAfterTheCreatingCallReturned) {
    // The store is declared before the manager, here and in the tests below, so that it is
    // destroyed after the manager that was built on it.
    QxBoxStoreManager store(storeFile());
    QxToolManager manager(store);
    EXPECT_TRUE(notes.isEmpty()) << "the first list comes on the main queue";
    // Unlike the list, the download folder is there as soon as the constructor returns.
    EXPECT_TRUE(QFileInfo(root.host("/Applications/VelbrinTools/Download")).isDir());
    ASSERT_TRUE(waitFor([&] { return count(kToolArrayChangedNotification) == 1; }));
    // No catalogue file was placed in this root, so the list is the seed.
    EXPECT_EQ(identifiers(manager.toolArray()),
              (QStringList{"com.velbrin.toolbox.document", "com.velbrin.toolbox.file", "com.velbrin.toolbox.rest"}));
    // The list post saves each tool's state.
    EXPECT_EQ(store.dataFromKey("ConfTools").toMap().keys(),
              (QStringList{"com.velbrin.toolbox.document", "com.velbrin.toolbox.file", "com.velbrin.toolbox.rest"}));
}

TEST_F(QxToolManagerTest, StoredPathsAndLookupsByIdentifier) {
    // Has the identifier of the tool whose stored path is missing. A lookup by identifier would
    // find this bundle, which is how the test can tell that none was made.
    root.appBundle("/Applications/Gone Elsewhere.app", vb::test::bundleSpec("com.example.gone", "3.0"));
    root.appBundle("/Applications/Finder Tool.app", vb::test::bundleSpec("com.example.found", "", "7"));
    // The catalogue and the stored state must both be in place before the manager is made, since
    // it builds its first list from them.
    root.file("/Users/tester/Library/Preferences/com.velbrin.toolbox.downloadConfig.xml",
              catalogue({{"com.example.gone"}, {"com.example.found"}}));
    QxBoxStoreManager store(storeFile());
    store.storeData(QVariantMap{{"com.example.gone", QVariantMap{{"filePath", "/Applications/VelbrinTools/Gone.app"},
                                                                 {"score", 0.5},
                                                                 {"ratings", qint64(3)}}}},
                    "ConfTools");
    QxToolManager manager(store);
    ASSERT_TRUE(waitFor([&] { return !manager.toolArray().isEmpty(); }));
    const auto gone = toolWith(manager, "com.example.gone");
    EXPECT_FALSE(gone->installed()) << "a stored path that no longer exists";
    EXPECT_EQ(gone->filePath(), "/Applications/VelbrinTools/Gone.app") << "and no lookup by identifier";
    EXPECT_EQ(gone->score(), 0.5);
    // The catalogue gives 2 ratings, so a 3 can only have come from the stored state.
    EXPECT_EQ(gone->ratings(), 3);
    const auto found = toolWith(manager, "com.example.found");
    EXPECT_TRUE(found->installed());
    EXPECT_EQ(found->filePath(), "/Applications/Finder Tool.app");
    // The bundle was made with an empty version followed by "7", and the tool falls back to the
    // one that is not empty.
    EXPECT_EQ(found->version(), "7");
    EXPECT_EQ(found->icon().size(), QSize(256, 256));
}

TEST_F(QxToolManagerTest, VersionPollFetchesOnlyNewerCataloguesAndStoresOnlyWrittenOnes) {
    std::atomic<int> version = 12;  // read by the server's thread
    // The handler builds its answer anew for each request, so a later change of the variable shows
    // in the next poll.
    server.route("/tools/version", [&version](const vb::services::HttpRequest&) {
        return vb::services::HttpResponse::data("text/xml", versionAnswer(version));
    });
    serve("/tools/list.xml", catalogue({{"com.example.a"}, {"com.example.b"}}));
    QxBoxStoreManager store(storeFile());
    store.storeData(QStringLiteral("12"), "ConfVersion");
    QxToolManager manager(store);
    ASSERT_TRUE(waitFor([&] { return count(kToolArrayChangedNotification) == 1; }));
    // Until a version poll has been answered the timer repeats every minute; after that, every
    // hour.
    EXPECT_EQ(manager.checkTimer()->interval(), 60s);

    clock->advance(15s);  // the first version poll
    ASSERT_TRUE(waitFor([&] { return manager.checkSucess(); }));
    EXPECT_EQ(manager.checkTimer()->interval(), 3600s) << "made again after the first answer";
    // The condition is never true, so this simply lets the queues run for 100 ms. An unwanted
    // fetch gets time to reach the server before its hits are counted.
    vb::dispatch::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(server.hits("/tools/list.xml"), 0) << "12 against a stored 12";

    version = 13;
    // Polls at once, without moving the clock. 13 against the stored 12 fetches the catalogue, and
    // the new version is stored once the catalogue is written, so waiting for "13" also covers the
    // list and the file checked below.
    manager.checkConfVersion();
    ASSERT_TRUE(waitFor([&] { return store.dataFromKey("ConfVersion") == "13"; }));
    EXPECT_EQ(server.hits("/tools/list.xml"), 1);
    EXPECT_EQ(identifiers(manager.toolArray()), (QStringList{"com.example.a", "com.example.b"}));
    QFile written(manager.catalogueFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The file holds the served bytes exactly, not a document written anew from the parsed tools.
    EXPECT_EQ(written.readAll(), catalogue({{"com.example.a"}, {"com.example.b"}}));

    // A failed write keeps the old version: the next poll fetches again.
    store.storeData(QStringLiteral("12"), "ConfVersion");
    // The file has to go first, because a folder cannot be made under a name that a file still
    // holds.
    QFile::remove(manager.catalogueFile());
    QDir().mkpath(manager.catalogueFile());  // a folder where the file goes
    manager.checkConfVersion();
    ASSERT_TRUE(waitFor([&] { return server.hits("/tools/list.xml") == 2; }));
    // Gives the failing write time to finish, so that a version stored by mistake would show in
    // the next check.
    vb::dispatch::waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(store.dataFromKey("ConfVersion"), "12");
    manager.checkConfVersion();
    EXPECT_TRUE(waitFor([&] { return server.hits("/tools/list.xml") == 3; }));
}

TEST_F(QxToolManagerTest, MergeKeepsToolsRestartsChangedDownloadsAndRemovesDroppedOnes) {
    // Installed: "kept" and "dropped" in the tools folder, "elsewhere" in /Applications.
    root.appBundle("/Applications/VelbrinTools/Kept.app", vb::test::bundleSpec("com.example.kept"));
    root.appBundle("/Applications/VelbrinTools/Dropped.app", vb::test::bundleSpec("com.example.dropped"));
    root.appBundle("/Applications/Elsewhere.app", vb::test::bundleSpec("com.example.elsewhere"));
    const QString slow = server.url("/files/slow.zip").toString();
    const QString old = server.url("/files/old.zip").toString();
    const QString fresh = server.url("/files/new.zip").toString();
    // The long times keep the downloads unfinished while the merge runs; otherwise there would be
    // nothing left to continue or restart.
    serve("/files/slow.zip", "x", 20s);
    serve("/files/old.zip", "x", 20s);
    serve("/files/new.zip", "x", 20s);
    root.file("/Users/tester/Library/Preferences/com.velbrin.toolbox.downloadConfig.xml",
              catalogue({{"com.example.kept"},
                         {"com.example.same", "1.0", slow},
                         {"com.example.moved", "1.0", old},
                         {"com.example.dropped"},
                         {"com.example.elsewhere"}}));
    // No version is stored in this test, so any answered version is new and 5 leads to a fetch.
    serve("/tools/version", versionAnswer(5));
    // Compared with the first catalogue, the order changes, "moved" gets another link, "same" gets
    // a new version with its old link, "dropped" and "elsewhere" are left out and "new" is added.
    serve("/tools/list.xml", catalogue({{"com.example.moved", "1.1", fresh},
                                        {"com.example.kept", "2.0"},
                                        {"com.example.same", "1.1", slow},
                                        {"com.example.new"}}));
    QxBoxStoreManager store(storeFile());
    QxToolManager manager(store);
    ASSERT_TRUE(waitFor([&] { return manager.toolArray().size() == 5; }));
    const auto before = manager.toolArray();
    const auto kept = toolWith(manager, "com.example.kept");
    const auto same = toolWith(manager, "com.example.same");
    const auto moved = toolWith(manager, "com.example.moved");
    // The merge can only show what it deletes and what it leaves if these three were found
    // installed beforehand.
    ASSERT_TRUE(kept->installed());
    ASSERT_TRUE(toolWith(manager, "com.example.dropped")->installed());
    ASSERT_TRUE(toolWith(manager, "com.example.elsewhere")->installed());
    manager.startDownloadTool(same);
    manager.startDownloadTool(moved);
    // Both requests must have reached the server before the merge, so that each count starts from
    // a known 1.
    ASSERT_TRUE(waitFor([&] { return server.hits("/files/slow.zip") == 1 && server.hits("/files/old.zip") == 1; }));

    manager.checkConfVersion();
    ASSERT_TRUE(waitFor([&] { return store.dataFromKey("ConfVersion") == "5"; }));
    const auto after = manager.toolArray();
    // The list takes the new catalogue's order, not the old one with additions at its end.
    EXPECT_EQ(identifiers(after),
              (QStringList{"com.example.moved", "com.example.kept", "com.example.same", "com.example.new"}));
    EXPECT_EQ(after[1], kept) << "the same object";
    EXPECT_TRUE(kept->installed());
    // The offered version changes on the existing object while the installed copy stays as it was,
    // so the tool is no longer up to date.
    EXPECT_EQ(kept->latestVersion(), "2.0");
    EXPECT_FALSE(kept->isLatestVersion());
    EXPECT_EQ(after[2], same);
    EXPECT_TRUE(same->downloading()) << "an unchanged link goes on";
    // Still 1: the running download was left alone, not started again from the same address.
    EXPECT_EQ(server.hits("/files/slow.zip"), 1);
    EXPECT_EQ(after[0], moved);
    EXPECT_TRUE(moved->downloading());
    EXPECT_TRUE(waitFor([&] { return server.hits("/files/new.zip") == 1; })) << "a changed link restarts";
    // The progress of the abandoned download must not carry over to the new one.
    EXPECT_EQ(moved->downProgress(), 0.0);

    // "dropped" and "elsewhere" both left the catalogue, but only the copy inside the tools folder
    // is deleted.
    EXPECT_FALSE(QFileInfo::exists(root.host("/Applications/VelbrinTools/Dropped.app")));
    EXPECT_TRUE(QFileInfo::exists(root.host("/Applications/Elsewhere.app"))) << "a copy elsewhere stays";
    EXPECT_TRUE(QFileInfo::exists(root.host("/Applications/VelbrinTools/Kept.app")));
    // Five saved tools, less the two left out, plus the new one make 4, so the state of removed
    // tools goes with them.
    EXPECT_EQ(store.dataFromKey("ConfTools").toMap().size(), 4);
    // Both downloads are still waiting for their slow answers and are stopped before the manager
    // goes away.
    manager.stopDownloadTool(same);
    manager.stopDownloadTool(moved);
}

TEST_F(QxToolManagerTest, ScorePollSavesWithoutANotification) {
    root.file("/Users/tester/Library/Preferences/com.velbrin.toolbox.downloadConfig.xml",
              catalogue({{"com.example.a"}, {"com.example.b"}}));
    // Names one listed tool and one that the catalogue does not have; "com.example.a" is missing
    // from it on purpose.
    serve("/tools/scores",
          "<root><tool><bundle_id>com.example.b</bundle_id><sum_ratings>4</sum_ratings><sum_score>32</sum_score>"
          "</tool><tool><bundle_id>com.example.other</bundle_id><sum_ratings>1</sum_ratings><sum_score>1</sum_score>"
          "</tool></root>");
    QxBoxStoreManager store(storeFile());
    QxToolManager manager(store);
    ASSERT_TRUE(waitFor([&] { return count(kToolArrayChangedNotification) == 1; }));
    EXPECT_EQ(manager.variableTimer()->interval(), 3600s);
    // Reaches the first score poll, which comes long before the hourly interval has passed.
    clock->advance(20s);
    ASSERT_TRUE(waitFor([&] { return toolWith(manager, "com.example.b")->ratings() == 4; }));
    EXPECT_DOUBLE_EQ(toolWith(manager, "com.example.b")->score(), 0.8);
    // A tool that the answer does not name keeps the catalogue's 2 ratings.
    EXPECT_EQ(toolWith(manager, "com.example.a")->ratings(), 2);
    // The new values are in the store as well, so they outlast this manager.
    const QVariantMap saved = store.dataFromKey("ConfTools").toMap().value("com.example.b").toMap();
    EXPECT_EQ(saved.value("ratings"), qint64(4));
    EXPECT_DOUBLE_EQ(saved.value("score").toDouble(), 0.8);
    // The one notification is that of the first list. Code that shows scores cannot rely on it to
    // learn of a score poll.
    EXPECT_EQ(count(kToolArrayChangedNotification), 1);
}

}  // namespace
