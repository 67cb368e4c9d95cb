/*
 * Checks the lookup of texts and images in bundles that are compiled into the program as Qt
 * resources. A text is sought for a calling bundle first and then in a fixed chain of the main
 * bundle's tables; images are sought in the named bundle alone. The main bundle's identifier and
 * the preferred languages are shared by the whole process, so the fixture sets both before each
 * test and resets them afterwards. Library bundles become known by registration, which the last
 * test covers.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <thread>

#include "platform/bundles/locale.h"
#include "platform/bundles/resources.h"
#include "tests/support/fixture_root.h"

// This test target is the bundle "com.velbrin.test.caller" (VB_BUNDLE_ID) and
// also carries the resources of a main bundle "com.velbrin.test.main".

namespace {

const QString caller = "com.velbrin.test.caller";
const QString mainId = "com.velbrin.test.main";

// Fixes English as the language and mainId as the main bundle. A test may change the main bundle,
// as WithoutAMainBundleOnlyTheCallerAnswers does, because SetUp sets it again for the next one.
class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.plist("~/Library/Preferences/.GlobalPreferences.plist",
                   QVariantMap{{"AppleLanguages", QVariantList{"en"}}});
        vb::reloadPreferredLanguages();
        vb::setMainBundleIdentifier(mainId);
    }
    void TearDown() override {
        // An empty identifier means no main bundle, so later tests outside this fixture do not
        // inherit mainId.
        vb::setMainBundleIdentifier({});
        vb::reloadPreferredLanguages();
    }
    vb::test::FixtureRoot root;
};

// The chain is the caller's own table, then the main bundle's fallback tables in order, then the
// key itself. A text equal to its key counts as missing and the search goes on; an empty text ends
// it.
TEST_F(ResourcesTest, TextLookupFollowsTheFallbackChain) {
    const struct {
        const char* key;
        QString caller;
        const char* text;
    } cases[] = {
        {"own", caller, "Own text"},                         // the caller's table first
        {"empty", caller, ""},                               // an empty text is a text
        {"same", caller, "Home same"},                       // equal to the key: on to the main tables,
                                                             // where Cleaner's equals the key too
        {"main-default", caller, "main-default"},            // the main bundle's default table is not in the chain
        {"main-default", mainId, "Main default"},            // ...unless the main bundle is the caller
        {"own", "com.velbrin.test.unknown", "Cleaner own"},  // a bundle without tables
        {"own", "", "Cleaner own"},
        {"nowhere", caller, "nowhere"},  // else the key
    };
    for (const auto& c : cases)
        EXPECT_EQ(vb::localString(c.key, c.caller), QString(c.text)) << c.key << " from " << c.caller.toStdString();

    // Key "from-k" is in the k-th fallback table and every later one: the k-th answers.
    const QStringList& tables = vb::fallbackStringTables();
    // The order is part of the contract, because the first table with a text wins. It must be an
    // ASSERT, as the loop below relies on this list.
    ASSERT_EQ(tables,
              (QStringList{"Localizable_Cleaner", "Localizable_Home", "QxSecuirty_Localizable", "Localizable_Optimizer",
                           "Localizable_System", "Localizable_Software", "Localizable_ToolBox", "Localizable_Stat"}));
    // Each table's text for these keys is the table's own name. For k = 2, "from-2" is in tables 2
    // to 7 and must give "QxSecuirty_Localizable"; a lookup in the wrong order would give a later
    // name.
    for (int k = 0; k < tables.size(); ++k)
        EXPECT_EQ(vb::localString(QString("from-%1").arg(k), caller), tables[k]) << k;
}

TEST_F(ResourcesTest, WithoutAMainBundleOnlyTheCallerAnswers) {
    vb::setMainBundleIdentifier({});
    EXPECT_EQ(vb::localString("own", caller), "Own text");
    // The key exists only in the main bundle's tables, so without a main bundle the key itself
    // comes back.
    EXPECT_EQ(vb::localString("from-0", caller), "from-0");
}

// The macro adds this target's VB_BUNDLE_ID as the caller, and takes a plain literal as well as a
// QString.
TEST_F(ResourcesTest, MacroPassesTheTargetsBundle) {
    EXPECT_EQ(QXLOCALESTRING("own"), "Own text");
    EXPECT_EQ(QXLOCALESTRING(QStringLiteral("from-2")), "QxSecuirty_Localizable");
}

TEST_F(ResourcesTest, LookupIsSafeFromSeveralThreads) {
    // Starts with an empty cache, so that the threads also compete for the first load of the
    // tables.
    vb::clearStringTableCache();
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // "from-7" is only in the last of the eight tables, so each lookup has to pass
                // through the whole chain. Failures are counted in an atomic and checked once
                // after the join.
                if (vb::localString("from-7", caller) != "Localizable_Stat") ++wrong;
                // Clears the cache at i = 0, 50, 100 and 150 in each thread, while the others may
                // be reading from it.
                if (i % 50 == 0) vb::clearStringTableCache();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The search covers Images, the top of the resources and the language folder. A name may come with
// or without its extension, and a missing or empty name gives an empty path.
TEST_F(ResourcesTest, FindsImagesByName) {
    const QString base = ":/" + caller;
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"star", base + "/Images/star.svg"},  // SVG before PNG
        {"dot", base + "/Images/dot.png"},
        {"dot.png", base + "/Images/dot.png"},
        {"retina", base + "/Images/retina@2x.png"},  // only a double-scale file
        {"retina.png", base + "/Images/retina@2x.png"},
        {"top", base + "/top.png"},  // top of the resources
        {"flag_local", base + "/en.lproj/flag_local.png"},
        {"missing", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(vb::imageResourcePath(caller, c.name), c.path) << c.name;
    EXPECT_EQ(vb::imageResourcePath("com.velbrin.test.unknown", "star"), "");
    // The identifier becomes part of the resource path, so one that climbs out must find nothing.
    EXPECT_EQ(vb::imageResourcePath("../etc", "star"), "");
    // Shows that the answer is a path Qt can open and decode, not just the expected text.
    EXPECT_FALSE(QImage(vb::imageResourcePath(caller, "dot")).isNull());
}

TEST_F(ResourcesTest, ResourceBundlesAndRegistration) {
    const vb::Bundle b = vb::Bundle::fromResources(caller);
    EXPECT_TRUE(b.isValid());
    EXPECT_EQ(b.space(), vb::Bundle::Space::Resource);
    EXPECT_EQ(b.bundleIdentifier(), caller);
    EXPECT_EQ(b.localizations(), QStringList{"en"});
    EXPECT_EQ(b.pathForResource("star", "svg", "Images"), ":/" + caller + "/Images/star.svg");
    // Compiled-in resources hold no program and no Frameworks folder, so these paths stay empty
    // even though the bundle is valid.
    EXPECT_TRUE(b.executablePath().isEmpty());
    EXPECT_TRUE(b.privateFrameworksPath().isEmpty());

    const QString lib = "com.velbrin.test.registered";
    // Has to be asked before the registration below, which is what makes this identifier valid; it
    // has no resources of its own in this test.
    EXPECT_FALSE(vb::Bundle::fromResources(lib).isValid());
    vb::registerLibraryBundle(lib);
    EXPECT_TRUE(vb::isRegisteredBundle(lib));
    EXPECT_TRUE(vb::registeredBundleIdentifiers().contains(lib));
    EXPECT_TRUE(vb::Bundle::fromResources(lib).isValid());
    EXPECT_EQ(vb::Bundle::fromResources(lib).bundleIdentifier(), lib);

    EXPECT_EQ(vb::mainResourceBundle().bundleIdentifier(), mainId);
}

}  // namespace
