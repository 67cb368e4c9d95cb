// Scan hits: reading a file's size once per path, the digest a hit reports,
// its icon and its shown name.
#include "QxSecurity/QxTorjan/QxTorjanResultItems.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// Drives scan hits through their setters and reads back the derived values, over files laid out
// under a fixture root that maps Mac paths to host paths. The order of the setters matters:
// setPath replaces the size and drops an icon set by hand, so a caller's own values must follow
// it. The digest and the name come from the attached record when there is one, and from the hit's
// own fields otherwise.
TEST(QxTorjanResultItems, SetPathReadsTheFileOncePerPath) {
    vb::test::FixtureRoot root;
    const QString host = root.file("/Users/tester/Downloads/bad.bin", 1234);
    root.file("/Users/tester/Downloads/other.bin", 99);
    root.symlink("/Users/tester/Downloads/link.bin", "bad.bin");

    QxTorjanResultItems hit;
    hit.setPath("/Users/tester/Downloads/bad.bin");
    EXPECT_EQ(hit.fileSize(), 1234u);
    // The same path again reads nothing: the file's new size is not seen.
    QFile(host).resize(10);
    hit.setPath("/Users/tester/Downloads/bad.bin");
    EXPECT_EQ(hit.fileSize(), 1234u);
    hit.setPath("/Users/tester/Downloads/other.bin");
    EXPECT_EQ(hit.fileSize(), 99u);
    // A link is measured as the link.
    hit.setPath("/Users/tester/Downloads/link.bin");
    // 7 is the length of the link's own text, "bad.bin"; following the link would give 10, the
    // size bad.bin was cut to above.
    EXPECT_EQ(hit.fileSize(), 7u);
    // An unreadable path keeps the size read last.
    hit.setPath("/Users/tester/Downloads/gone.bin");
    EXPECT_EQ(hit.path(), "/Users/tester/Downloads/gone.bin");
    EXPECT_EQ(hit.fileSize(), 7u);
}

TEST(QxTorjanResultItems, HashCodeAndName) {
    struct Case {
        const char* name;
        QString whole;
        QString head;
        QString expected;
    };
    const Case cases[] = {
        {"whole digest", "aaaa", "bbbb", "aaaa"},
        {"empty whole digest", "", "bbbb", "bbbb"},
        {"no whole digest", QString(), "bbbb", "bbbb"},
        {"neither", QString(), QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = std::make_shared<QxTorjanItem>();
        record->setTorjanCode(c.whole);
        record->setHeadeCode(c.head);
        record->setName("OSX/Sig.A");
        QxTorjanResultItems hit;
        // Still on the hit when hashCode() is read: in the "neither" row the answer is empty, so
        // an attached record shuts this text out even when it holds no digest itself.
        hit.setHashCode("stored text is not consulted");
        hit.setTorjanItem(record);
        EXPECT_EQ(hit.hashCode(), c.expected);
        EXPECT_EQ(hit.displayName(), "OSX/Sig.A");
    }

    QxTorjanResultItems family;
    family.setSpec(true);
    family.setTorjanName("OSX/Flashback");
    family.setHashCode("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(family.hashCode(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(family.displayName(), "OSX/Flashback");
}

TEST(QxTorjanResultItems, IconIsTheWorkspaceIconAtSixteenPoints) {
    vb::test::ensureGuiApp();
    vb::test::FixtureRoot root;
    root.file("/Users/tester/Downloads/page.html", 10);
    QxTorjanResultItems hit;
    EXPECT_TRUE(hit.iconImage().isNull());
    hit.setPath("/Users/tester/Downloads/page.html");
    const QImage icon = hit.iconImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(16, 16));
    QImage own(3, 3, QImage::Format_ARGB32);
    hit.setIconImage(own);
    EXPECT_EQ(hit.iconImage().size(), QSize(3, 3));
    // A new path takes that path's icon again.
    hit.setPath("/Users/tester/Downloads/other.html");
    // other.html was never made in the fixture, so the icon does not depend on the file being
    // there.
    EXPECT_EQ(hit.iconImage().size(), QSize(16, 16));
}

}  // namespace
