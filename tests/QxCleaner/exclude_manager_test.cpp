// The exclude list: what may be offered for cleaning, the stored user list and
// its change notification.

#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "QxCleaner/QxExcludeManager.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/fixture_root.h"

namespace {

// The built-in entries are expected under this folder, so "/Users/tester" must be the home folder
// the manager works out for the login. A case for "/Users/someone" below checks that another home
// is not covered.
const QString kCaches = QStringLiteral("/Users/tester/Library/Caches");
const QString kDomain = QStringLiteral("com.velbrin.tarvon");

// The fixture root is the first member, so it is constructed before the defaults, the center and
// the recorded posts, and destroyed after them.
class ExcludeManagerTest : public ::testing::Test {
protected:
    // The observer registers with no object to filter by, because the posts carry the address of a
    // manager's list, and no manager exists yet at this point.
    void SetUp() override {
        defaults = std::make_unique<vb::UserDefaults>(kDomain, vb::root::preferencesFile(kDomain));
        center.addObserver(this, kQxExcludePathDidChangeNotification, nullptr,
                           [this](const vb::Notification& n) { posted.push_back(n); });
    }
    // The callback writes into the posted vector through this, so it is taken out of the center
    // before the members go away.
    void TearDown() override { center.removeObserver(this); }

    // Each call builds a fresh manager on the same defaults and center, so a second one made
    // within a test starts from whatever the first one stored.
    std::unique_ptr<QxExcludeManager> makeManager() { return std::make_unique<QxExcludeManager>(*defaults, center); }
    QStringList stored() const {
        // What another instance reading the file sees.
        vb::UserDefaults other(kDomain, vb::root::preferencesFile(kDomain));
        // Reading through a second instance matters: a change held just in the memory of the
        // fixture's own defaults would not show up here.
        return other.stringArrayForKey(kQxCleanerExcludeListKey);
    }

    vb::test::FixtureRoot fx;
    std::unique_ptr<vb::UserDefaults> defaults;
    vb::NotificationCenter center;
    // Tests clear this after their preparing calls, so that the counts they check belong to the
    // step under test.
    std::vector<vb::Notification> posted;
};

TEST_F(ExcludeManagerTest, BuiltInFilterListHoldsEachEntryOnceForTheLogin) {
    auto manager = makeManager();
    // The list comparison is sensitive to order and to repeats, so an entry that came twice would
    // fail here.
    EXPECT_EQ(manager->filterList(), QStringList({
                                         kCaches + "/com.rovio.mac.badpiggies",
                                         kCaches + "/com.naturalmotion.csrracingmac",
                                         kCaches + "/Axure-",
                                         kCaches + "/com.glu.macos.ewarriors2",
                                         kCaches + "/com.glu.macos.ckzombies2",
                                     }));
    // The built-in entries are kept apart from the user's list, which starts out empty.
    EXPECT_TRUE(manager->excludePaths().isEmpty());
}

TEST_F(ExcludeManagerTest, MatchingRules) {
    // The list is stored before the manager is made. Its second entry ends in a slash, yet
    // "/b/Bar" itself must still match it below.
    defaults->setObject(QStringList({"/a/Foo", "/b/Bar/", kCaches + "/com.user.app"}), kQxCleanerExcludeListKey);
    auto manager = makeManager();
    // Without the three stored entries the table below would prove nothing, so the test stops here
    // if they were not read.
    ASSERT_EQ(manager->excludePaths().size(), 3);

    struct Case {
        QString path;
        bool canRemove;
    };
    // The two kinds of entry differ at the end of the match. The user entry "/a/Foo" covers
    // "/a/Foo/x/y", where a slash follows, but not "/a/Foobar". The built-in entry ending in
    // "Axure-" covers "Axure-RP-Pro/Cache" by its leading characters, while "Axure" is one
    // character too short and stays removable.
    const std::vector<Case> cases = {
        // user entries: the path and below, by whole components
        {"/a/Foo", false},
        {"/a/Foo/x/y", false},
        {"/a/Foobar", true},
        {"/a/Fo", true},
        {"/a", true},
        {"/b/Bar", false},
        {"/b/Bar/z", false},
        {"/b/Barn", true},
        {kCaches + "/com.user.app/Cache.db", false},
        {kCaches + "/com.user.application", true},
        // built-in entries are plain prefixes, also with an empty user list
        {kCaches + "/com.rovio.mac.badpiggies", false},
        {kCaches + "/com.rovio.mac.badpiggies/Cache.db", false},
        {kCaches + "/com.rovio.mac.badpiggiesX", false},
        {kCaches + "/com.glu.macos.ckzombies2/a", false},
        {kCaches + "/com.glu.macos.ckzombies2.helper", false},
        {kCaches + "/com.rovio.mac.badpiggie", true},
        {kCaches + "/Axure-", false},
        {kCaches + "/Axure-RP-Pro/Cache", false},
        {kCaches + "/Axure", true},
        // other users' caches are not the login's
        {"/Users/someone/Library/Caches/com.rovio.mac.badpiggies", true},
        {kCaches + "/com.apple.Safari", true},
    };
    for (const Case& c : cases) EXPECT_EQ(manager->checkCanRemove(c.path), c.canRemove) << c.path.toStdString();

    vb::UserDefaults empty(kDomain, QString());
    // This manager has no user entries, so "/a/Foo" becomes removable while the built-in entry
    // still refuses.
    QxExcludeManager bare(empty, center);
    EXPECT_FALSE(bare.checkCanRemove(kCaches + "/com.rovio.mac.badpiggies/x"));
    EXPECT_TRUE(bare.checkCanRemove("/a/Foo"));
}

TEST_F(ExcludeManagerTest, OnePathIsOfferedWhenAllowedAndNotEmpty) {
    fx.file(kCaches + "/com.ok/Cache.db", 10);
    // The size is well above zero, so this file can be refused for its name alone.
    fx.file(kCaches + "/com.ok/.DS_Store", 6148);
    // The folder exists and holds a file, but that file has no bytes, which makes the whole folder
    // count as empty.
    fx.file(kCaches + "/com.empty/Cache.db", 0);
    fx.file(kCaches + "/com.rovio.mac.badpiggies/Cache.db", 10);
    fx.file(kCaches + "/com.user/Cache.db", 10);
    defaults->setObject(QStringList({kCaches + "/com.user"}), kQxCleanerExcludeListKey);
    auto manager = makeManager();

    EXPECT_EQ(manager->flitPathWithExclude(kCaches + "/com.ok"), kCaches + "/com.ok");
    EXPECT_EQ(manager->flitPathWithExclude(kCaches + "/com.ok/Cache.db"), kCaches + "/com.ok/Cache.db");
    // Each path fails for a reason of its own: the file name, no content, not existing, a built-in
    // entry, and a user entry on the folder above.
    for (const QString& refused : {kCaches + "/com.ok/.DS_Store", kCaches + "/com.empty", kCaches + "/com.missing",
                                   kCaches + "/com.rovio.mac.badpiggies", kCaches + "/com.user/Cache.db"})
        EXPECT_TRUE(manager->flitPathWithExclude(refused).isNull()) << refused.toStdString();
}

TEST_F(ExcludeManagerTest, ListOfEntriesKeepsOfferablePathsInOrder) {
    fx.file(kCaches + "/b", 1);
    fx.file(kCaches + "/a/x", 1);
    fx.file(kCaches + "/.DS_Store", 100);
    fx.file(kCaches + "/zero", 0);
    fx.file(kCaches + "/Axure-RP/x", 1);
    fx.file("/Users/tester/Library/Containers/c/Data/Library/Caches/x", 1);
    fx.file("/Library/Logs/single.log", 9);
    auto manager = makeManager();

    const QString sandbox = "/Users/tester/Library/Containers/c/Data/Library/Caches";
    // The result follows the order of the input, not the alphabet. The sandbox path is absolute
    // and comes back as given instead of being joined to the base folder.
    EXPECT_EQ(
        manager->flitPathArrayWithExclude({"b", ".DS_Store", "zero", "missing", "Axure-RP", sandbox, "a"}, kCaches),
        QStringList({kCaches + "/b", sandbox, kCaches + "/a"}));
    // Joined entries never leave their base folder.
    fx.file("/Users/tester/Library/Outside/secret", 5);
    // The link sits inside the base folder but leads out of it, so a comparison of the path text
    // alone would let it through.
    fx.symlink(kCaches + "/escape", fx.host("/Users/tester/Library/Outside"));
    // "../Outside/secret" leads to an existing file of 5 bytes, so it is dropped for leaving the
    // base folder and not for being missing or empty.
    EXPECT_EQ(manager->flitPathArrayWithExclude({"../Outside/secret", "escape/secret", "escape", "b"}, kCaches),
              QStringList({kCaches + "/b"}));
    // A base folder given as its own single entry.
    EXPECT_EQ(manager->flitPathArrayWithExclude({"/Library/Logs/single.log"}, "/Library/Logs/single.log"),
              QStringList({"/Library/Logs/single.log"}));
    // No base folder: entries are paths.
    EXPECT_EQ(manager->flitPathArrayWithExclude({kCaches + "/b", kCaches + "/.DS_Store"}, QString()),
              QStringList({kCaches + "/b"}));
}

TEST_F(ExcludeManagerTest, AddingStoresAndPostsEveryTime) {
    auto manager = makeManager();
    // Strings and local file URLs may be mixed in one call, and the repeat of "/a/One" within the
    // same call is dropped.
    manager->addNewFilePath({QString("/a/One"), QUrl::fromLocalFile("/a/Two"), QString("/a/One")});
    EXPECT_EQ(manager->excludePaths(), QStringList({"/a/One", "/a/Two"}));
    EXPECT_EQ(stored(), QStringList({"/a/One", "/a/Two"}));
    // The post is made once for the call, not once for each path added.
    ASSERT_EQ(posted.size(), 1u);
    // The post carries the address of the manager's own list, so excludePaths has to return a
    // reference to it and not a copy.
    EXPECT_EQ(posted[0].object, &manager->excludePaths());

    // Nothing new: no duplicate, still written and announced.
    manager->addNewFilePath({QString("/a/Two")});
    EXPECT_EQ(manager->excludePaths(), QStringList({"/a/One", "/a/Two"}));
    EXPECT_EQ(posted.size(), 2u);

    // A new manager reads what was stored.
    EXPECT_EQ(makeManager()->excludePaths(), QStringList({"/a/One", "/a/Two"}));
}

TEST_F(ExcludeManagerTest, AnInvalidElementChangesNothing) {
    auto manager = makeManager();
    manager->addNewFilePath({QString("/a/One")});
    posted.clear();

    // In order: a number, a URL that is not a local file, a null string, an empty string and an
    // invalid variant.
    const std::vector<QVariant> invalid = {QVariant(42), QVariant(QUrl("https://example.com/a")), QVariant(QString()),
                                           QVariant(QString("")), QVariant()};
    for (const QVariant& bad : invalid) {
        // The bad element stands between two good ones. Adding while still checking would leave
        // "/a/Before" in the list, so the whole call has to be refused as one.
        manager->addNewFilePath({QString("/a/Before"), bad, QString("/a/After")});
        EXPECT_EQ(manager->excludePaths(), QStringList({"/a/One"})) << bad.typeName();
        EXPECT_EQ(stored(), QStringList({"/a/One"}));
    }
    EXPECT_TRUE(posted.empty());
}

TEST_F(ExcludeManagerTest, RemovingStoresAndPostsOnlyWhenListed) {
    auto manager = makeManager();
    manager->addNewFilePath({QString("/a/One"), QString("/a/Two")});
    posted.clear();

    manager->removeExcludePath("/a/Three");
    EXPECT_TRUE(posted.empty());

    manager->removeExcludePath("/a/One");
    EXPECT_EQ(manager->excludePaths(), QStringList({"/a/Two"}));
    EXPECT_EQ(stored(), QStringList({"/a/Two"}));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].object, &manager->excludePaths());
    // The removal takes effect at once in the same manager, also for paths below the removed
    // entry.
    EXPECT_TRUE(manager->checkCanRemove("/a/One/x"));
}

}  // namespace
