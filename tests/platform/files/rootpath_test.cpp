/*
 * Checks how Mac paths are mapped to host paths below a configurable root folder and back, and how
 * the login behind "~" is chosen. Root and login are process-wide state held in environment
 * variables. EnvScope or a FixtureRoot sets them for the length of a block, so the scope must be
 * alive before a path is mapped. The last two tests look at the scopes themselves and at what they
 * restore.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "platform/files/rootpath.h"
#include "tests/support/fixture_root.h"

using namespace vb;

namespace {

// The root and login for one test (nullptr: unset), restored afterwards.
struct EnvScope : root::ScopedRoot {
    // A null pointer becomes a null QString, which stands for "unset".
    EnvScope(const char* rootValue, const char* userValue)
        : root::ScopedRoot(rootValue ? QString::fromUtf8(rootValue) : QString(),
                           userValue ? QString::fromUtf8(userValue) : QString()) {}
};

}  // namespace

TEST(RootPath, MapsMacPathsUnderTheRoot) {
    struct Case {
        const char* root;
        const char* mac;
        const char* host;
    };
    // "..." steps stop at the root: "/Users/anna/../../../x" climbs three levels from a depth of
    // two and still ends at /srv/mac/x. Relative paths pass unchanged, and an unset root or "/"
    // leaves the path as it is.
    const Case cases[] = {
        {"/srv/mac", "/Applications/Mail.app", "/srv/mac/Applications/Mail.app"},
        {"/srv/mac/", "/Library", "/srv/mac/Library"},
        {"/srv/mac", "/", "/srv/mac"},
        {"/srv/mac", "~", "/srv/mac/Users/anna"},
        {"/srv/mac", "~/Library/Caches", "/srv/mac/Users/anna/Library/Caches"},
        {"/srv/mac", "/../../etc/passwd", "/srv/mac/etc/passwd"},
        {"/srv/mac", "/Users/anna/../../../x", "/srv/mac/x"},
        {"/srv/mac", "//private/./var//log", "/srv/mac/private/var/log"},
        {"/srv/mac", "relative/path", "relative/path"},
        {nullptr, "/Applications", "/Applications"},
        {"/", "/Library/Preferences", "/Library/Preferences"},
        {nullptr, "~/Desktop", "/Users/anna/Desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root ? c.root : "(unset)") + " " + c.mac);
        // Constructed anew in each round, so one case's root cannot leak into the next.
        EnvScope env(c.root, "anna");
        EXPECT_EQ(root::hostPath(QString::fromUtf8(c.mac)), QString::fromUtf8(c.host));
    }
}

TEST(RootPath, ReverseMappingAndWellKnownFolders) {
    EnvScope env("/srv/mac", "anna");
    EXPECT_EQ(root::macPath("/srv/mac/Applications/X.app"), "/Applications/X.app");
    EXPECT_EQ(root::macPath("/srv/mac"), "/");
    EXPECT_EQ(root::macPath("/srv/macintosh/x"), "");  // a sibling folder is outside the root
    EXPECT_EQ(root::macPath("/etc"), "");
    EXPECT_EQ(root::macHome(), "/Users/anna");
    EXPECT_EQ(root::macProductFolder(), "/Users/anna/Library/Application Support/Velbrin");
    EXPECT_EQ(root::productFolder(), "/srv/mac/Users/anna/Library/Application Support/Velbrin");
    EXPECT_EQ(root::preferencesFile("com.velbrin.tarvon"),
              "/srv/mac/Users/anna/Library/Preferences/com.velbrin.tarvon.plist");
    // A domain never escapes the Preferences folder.
    EXPECT_EQ(root::preferencesFile("../../evil"), "/srv/mac/Users/anna/Library/Preferences/.._.._evil.plist");
}

TEST(RootPath, LoginFallsBackToTheAccountAndRefusesPathLikeNames) {
    {
        EnvScope env("/srv/mac", nullptr);
        // Which account runs the tests is unknown here, so just a non-empty name can be expected.
        EXPECT_FALSE(root::loginName().isEmpty());
    }
    {
        // A login with a slash would move the home folder elsewhere in the tree.
        EnvScope env("/srv/mac", "../root");
        EXPECT_FALSE(root::loginName().contains('/'));
    }
}

TEST(RootPath, FixtureRootBecomesTheRootWhileItLives) {
    QString rootDir;
    {
        test::FixtureRoot fx;
        rootDir = fx.root();
        EXPECT_EQ(root::systemRoot(), QDir(rootDir).absolutePath());
        EXPECT_EQ(root::loginName(), "tester");
        fx.file("~/Library/Logs/a.log", 10);
        EXPECT_TRUE(QFileInfo::exists(rootDir + "/Users/tester/Library/Logs/a.log"));
    }
    // The root must change back when the fixture is destroyed.
    EXPECT_NE(root::systemRoot(), rootDir);
}

TEST(RootPath, ScopedRootGivesBackWhatWasSetOrUnset) {
    const EnvScope outer("/srv/outer", nullptr);
    // With no user set this is the fallback name, kept to compare after the inner scope has gone.
    const QString account = root::loginName();
    {
        const root::ScopedRoot inner(QString(), QStringLiteral("anna"));
        EXPECT_FALSE(qEnvironmentVariableIsSet("VELBRIN_ROOT"));
        EXPECT_EQ(root::systemRoot(), "");
        EXPECT_EQ(root::loginName(), "anna");
    }
    EXPECT_EQ(qgetenv("VELBRIN_ROOT"), "/srv/outer");
    // The variable was unset in the outer scope, so it must be unset again and not left as an
    // empty value.
    EXPECT_FALSE(qEnvironmentVariableIsSet("VELBRIN_USER"));
    EXPECT_EQ(root::systemRoot(), "/srv/outer");
    EXPECT_EQ(root::loginName(), account);
}
