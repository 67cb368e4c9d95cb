// Deep content comparison of files and folder trees.

#include "platform/files/file_compare.h"

#include <QFile>

#include <gtest/gtest.h>

#include "tests/support/fixture_root.h"

namespace {

// Two copies of a small bundle-like tree under /A and /B.
void twin(vb::test::FixtureRoot& root, const QString& name) {
    // Both sides get the same names and bytes, so a test can change one side and know that its
    // change is the one difference. The tree includes what a shallow comparison would pass over: a
    // hidden file, an empty folder and a link.
    for (const QString side : {"/A/", "/B/"}) {
        root.file(side + name + "/Contents/Info.plist", QByteArray("<plist>same</plist>"));
        // The tool is 300004 bytes long and differs from its changed form ("tain") only in the
        // last byte, so a comparison that reads just the start or the size would call them equal.
        root.file(side + name + "/Contents/MacOS/tool", QByteArray(300000, 'x') + "tail");
        root.file(side + name + "/Contents/Resources/.hidden", QByteArray("h"));
        root.folder(side + name + "/Contents/Resources/empty.lproj");
        // The target is relative, so the link text is the same on both sides although each link
        // leads into its own tree.
        root.symlink(side + name + "/Contents/Current", "MacOS");
    }
}

bool equal(vb::test::FixtureRoot& root, const QString& a, const QString& b) {
    return vb::contentsEqualAtPath(root.host(a), root.host(b));
}

TEST(ContentsEqual, EqualTreesAndFiles) {
    vb::test::FixtureRoot root;
    twin(root, "Tool.app");
    EXPECT_TRUE(equal(root, "/A/Tool.app", "/B/Tool.app"));
    EXPECT_TRUE(equal(root, "/A/Tool.app/Contents/MacOS/tool", "/B/Tool.app/Contents/MacOS/tool"));
    EXPECT_TRUE(equal(root, "/A/Tool.app", "/A/Tool.app"));  // itself
    root.file("/E/one", QByteArray());
    root.file("/E/two", QByteArray());
    EXPECT_TRUE(equal(root, "/E/one", "/E/two"));
}

// Every case starts from equal twins and alters B alone. Both argument orders are checked, because
// an extra entry in B is easily overlooked when only A's entries are looked up in B.
TEST(ContentsEqual, AnyDifferenceMakesThemUnequal) {
    struct Case {
        const char* what;
        std::function<void(vb::test::FixtureRoot&)> change;
    } cases[] = {
        {"one differing byte deep in a file",
         [](auto& r) { r.file("/B/Tool.app/Contents/MacOS/tool", QByteArray(300000, 'x') + "tain"); }},
        {"one extra file", [](auto& r) { r.file("/B/Tool.app/Contents/Resources/extra", QByteArray()); }},
        {"one extra empty folder", [](auto& r) { r.folder("/B/Tool.app/Contents/Resources/more.lproj"); }},
        {"a file renamed",
         [](auto& r) {
             // The folder keeps its number of entries and the file its bytes, so only matching
             // entries by name reveals this change.
             QFile::rename(r.host("/B/Tool.app/Contents/Info.plist"), r.host("/B/Tool.app/Contents/Info2.plist"));
         }},
        {"a link with another target", [](auto& r) { r.symlink("/B/Tool.app/Contents/Current", "Resources"); }},
        {"a link where a file was",
         [](auto& r) {
             QFile::remove(r.host("/B/Tool.app/Contents/Info.plist"));
             // The link leads to A's own Info.plist, so following it would find equal bytes. The
             // entries must differ by kind.
             r.symlink("/B/Tool.app/Contents/Info.plist", r.host("/A/Tool.app/Contents/Info.plist"));
         }},
        {"a file where the link was",
         [](auto& r) {
             QFile::remove(r.host("/B/Tool.app/Contents/Current"));
             // The file's bytes spell the target of the link it replaces. Comparing that text
             // without the kind of entry would call them equal.
             r.file("/B/Tool.app/Contents/Current", QByteArray("MacOS"));
         }},
        {"a shorter file", [](auto& r) { r.file("/B/Tool.app/Contents/Resources/.hidden", QByteArray()); }},
    };
    for (const Case& c : cases) {
        // A new root for each case keeps one change from hiding whether the next is noticed.
        vb::test::FixtureRoot root;
        twin(root, "Tool.app");
        c.change(root);
        EXPECT_FALSE(equal(root, "/A/Tool.app", "/B/Tool.app")) << c.what;
        EXPECT_FALSE(equal(root, "/B/Tool.app", "/A/Tool.app")) << c.what;
    }
}

TEST(ContentsEqual, LinksAreComparedAsLinks) {
    vb::test::FixtureRoot root;
    root.file("/T/one", QByteArray("same"));
    root.file("/T/two", QByteArray("same"));
    root.symlink("/L/a", "one");
    root.symlink("/L/b", "one");
    root.symlink("/L/c", "two");
    EXPECT_TRUE(equal(root, "/L/a", "/L/b"));
    EXPECT_FALSE(equal(root, "/L/a", "/L/c"));  // targets equal in content, links differ
    EXPECT_FALSE(equal(root, "/L/a", "/T/one"));
}

TEST(ContentsEqual, MissingPathsAreUnequal) {
    vb::test::FixtureRoot root;
    root.file("/T/one", QByteArray("x"));
    EXPECT_FALSE(equal(root, "/T/one", "/T/missing"));
    // A path that does not exist is unequal even to itself, so a true result also tells the caller
    // that both paths exist.
    EXPECT_FALSE(equal(root, "/T/missing", "/T/missing"));
    EXPECT_FALSE(vb::contentsEqualAtPath(QString(), QString()));
}

}  // namespace
