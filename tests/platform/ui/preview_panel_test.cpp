// The preview panel: what it draws for each kind of item, its pictures, its
// order front and out as the pages toggle it, and the keys.
#include "platform/ui/preview_panel.h"
#include "platform/files/host_names.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "platform/values/plist.h"
#include "tests/support/byte_named_files.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"
#include "tests/support/unfolding_plist.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <memory>
#include <vector>

namespace {

using vb::ui::PreviewPanel;

// A fixed URL and title. An empty title makes the panel fall back to the file's name.
class Item : public vb::ui::PreviewItem {
public:
    Item(QUrl url, QString title) : url_(std::move(url)), title_(std::move(title)) {}
    QUrl previewItemURL() const override { return url_; }
    QString previewItemTitle() const override { return title_; }

private:
    QUrl url_;
    QString title_;
};

class Source : public vb::ui::PreviewPanelDataSource {
public:
    int numberOfPreviewItemsInPreviewPanel(PreviewPanel*) override { return int(items.size()); }
    // The pointer leads into the vector and is valid until items grows or is destroyed, so tests
    // add all their items before handing the source to a panel. An index out of range gives null.
    const vb::ui::PreviewItem* previewItemAtIndex(PreviewPanel*, int index) override {
        return index >= 0 && index < int(items.size()) ? &items[std::size_t(index)] : nullptr;
    }
    std::vector<Item> items;
};

// Draws a gradient, red rising with x and green with y over a constant blue, and encodes it in
// memory. In an image 1200 wide, x = 600 gives red 255 * 600 / 1200 = 127 by integer division.
QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(255 * x / w, 255 * y / h, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class PreviewPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::ui::look::install();
        root.file("~/Pictures/Beach.png", png(1200, 900));
        root.file("~/Documents/Read Me.txt", QByteArray("Velbrin keeps this Mac clean.\nSecond line.\n"));
        // This is the one file below Projects, so its 2500 bytes are the folder's whole size in
        // the icon test.
        root.file("~/Documents/Projects/plan.dat", QByteArray(2500, 'x'));
        // Five bytes repeated 600 times make 3000. They include 0xff, which cannot occur in UTF-8,
        // and the panel shows the file as an icon instead of text.
        root.file("~/Downloads/archive.bin", QByteArray::fromHex("00ff13f7a1").repeated(600));
        // 1100 * 1024 / 16 = 70400 repeats of 16 bytes make 1,126,400 bytes, more than the
        // 1,048,576 of 1 MiB. The content is ASCII, so bytes and characters count alike.
        root.file("~/Documents/long.txt", QByteArray("0123456789abcdef").repeated(1100 * 1024 / 16));
        QByteArray huge = png(8, 8);  // its header made to say 40000 x 40000
        // A PNG has an 8-byte signature, then the header chunk's length and type at 4 bytes each,
        // so width and height start at offset 16. Both are 4-byte big-endian numbers, and 0x9c40
        // is 40000.
        huge.replace(16, 8, QByteArray::fromHex("00009c4000009c40"));
        root.file("~/Pictures/huge.png", huge);
    }
    void add(const QString& macPath, const QString& title = {}) {
        source.items.emplace_back(QUrl::fromLocalFile(root.host(macPath)), title);
    }
    // The item at `index`, fully shown.
    ::testing::AssertionResult showAt(PreviewPanel& panel, int index) {
        // Loading can go on after the index is set, so content, text and image are read after this
        // wait. The result has to be wrapped in ASSERT_TRUE, or a timeout would pass unnoticed.
        panel.setCurrentPreviewItemIndex(index);
        return vb::test::waitUntil([&] { return !panel.isLoading(); }, "the item to be shown");
    }

    vb::test::FixtureRoot root;
    // Panels that are locals of a test are destroyed before this member, so their source outlives
    // them.
    Source source;
};

TEST_F(PreviewPanelTest, EachKindOfItemIsDrawnAsSaidAndPicturesMatchTheirReferences) {
    add("~/Pictures/Beach.png", "Beach");
    add("~/Documents/Read Me.txt");
    add("~/Documents/Projects", "Projects");
    add("~/Downloads/archive.bin", "archive.bin");
    PreviewPanel panel;
    // The size is fixed because the scaled image and the reference pictures depend on it.
    panel.resize(560, 460);
    panel.setDataSource(&source);
    EXPECT_EQ(panel.numberOfItems(), 4);

    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    // The ASSERT leaves only this lambda. A picture that could not be saved is not added to files,
    // but the test is already marked as failed.
    auto shoot = [&](const QString& state) {
        const QString file = dir + "/preview-" + state + ".png";
        ASSERT_TRUE(vb::ui::renderWidget(&panel, 1.0).save(file)) << file.toStdString();
        files << file;
    };

    // An image: decoded at the panel's size (520 x 420 inside its margins), aspect kept.
    ASSERT_TRUE(showAt(panel, 0));
    EXPECT_EQ(panel.content(), PreviewPanel::Content::Image);
    EXPECT_EQ(panel.shownTitle(), "Beach");
    // 1200 x 900 must fit into 520 x 420. The width allows a factor of 0.433 and the height 0.467,
    // so the smaller one decides and the height becomes 900 * 520 / 1200 = 390.
    EXPECT_EQ(panel.shownImage().size(), QSize(520, 390));
    shoot("image");

    // A text file: its text; an empty title gives the file's name.
    ASSERT_TRUE(showAt(panel, 1));
    EXPECT_EQ(panel.content(), PreviewPanel::Content::Text);
    EXPECT_EQ(panel.shownTitle(), "Read Me.txt");
    EXPECT_EQ(panel.shownText(), "Velbrin keeps this Mac clean.\nSecond line.\n");
    shoot("text");

    // A folder (the size of its tree) and another file: icon, name, kind and size.
    struct IconCase {
        int index;
        const char *name, *kind, *size, *shot;
    };
    // Sizes use decimal units, 1 kB being 1000 bytes, with the exact count in brackets: 2500
    // becomes 2.5 kB.
    for (const IconCase& c : {IconCase{2, "Projects", "Folder", "2.5 kB (2,500 bytes)", "folder"},
                              IconCase{3, "archive.bin", "Document", "3.0 kB (3,000 bytes)", "unknown"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(showAt(panel, c.index));
        EXPECT_EQ(panel.content(), PreviewPanel::Content::Icon);
        EXPECT_EQ(panel.nameText(), c.name);
        EXPECT_EQ(panel.kindText(), c.kind);
        EXPECT_EQ(panel.sizeText(), c.size);
        shoot(c.shot);
    }

    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("pages")));
}

TEST_F(PreviewPanelTest, TextIsReadUpTo1MiBAndAnImageTooLargeByItsHeaderShowsItsIcon) {
    add("~/Documents/long.txt");
    add("~/Pictures/huge.png");
    PreviewPanel panel;
    panel.setDataSource(&source);
    ASSERT_TRUE(showAt(panel, 0));
    // Every character of the file is one byte, so the length of the shown text can be compared
    // directly with the limit.
    EXPECT_EQ(panel.shownText().size(), vb::ui::kPreviewTextLimit);
    ASSERT_TRUE(showAt(panel, 1));
    EXPECT_EQ(panel.content(), PreviewPanel::Content::Icon);
    EXPECT_EQ(panel.nameText(), "huge.png");
}

TEST_F(PreviewPanelTest, PropertyListsShowAsXmlTextAndNothingIsRun) {
    const QVariantMap agent{{"Label", "com.example.agent"}, {"ProgramArguments", QVariantList{"/bin/helper", "-d"}}};
    root.plist("/Library/LaunchAgents/xml.plist", agent);
    root.plist("/Library/LaunchAgents/binary.plist", agent, vb::PlistFormat::Binary);
    // The file opens with the signature of a binary property list, but what follows is no valid
    // body, so recognising the format is not enough to read it.
    root.file("/Library/LaunchAgents/garbage.plist",
              QByteArray("bplist00").append(QByteArray::fromHex("ff00ff13").repeated(50)));
    // The first 80 bytes end long before the closing tags, which leaves an incomplete document.
    root.file("/Library/LaunchAgents/cut.plist",
              vb::writePlist(agent, vb::PlistFormat::Xml, vb::kOwnPlistBound).left(80));
    // A few kilobytes whose shared objects would unfold into gigabytes of text.
    root.file("/Library/LaunchAgents/unfolding.plist", vb::test::unfoldingPlist("Label"));
    // A script with its execute bit, which would leave a mark if it ran.
    const QString mark = root.host("/tmp/ran");
    const QString script =
        root.file("/usr/local/bin/helper.sh", QByteArray("#!/bin/sh\ntouch ") + mark.toUtf8() + "\n");
    // The execute bits are added to the permissions the file already has, so it stays readable for
    // the preview.
    QFile(script).setPermissions(QFile::permissions(script) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    add("/Library/LaunchAgents/xml.plist");
    add("/Library/LaunchAgents/binary.plist");
    add("/Library/LaunchAgents/garbage.plist");
    add("/Library/LaunchAgents/cut.plist");
    add("/usr/local/bin/helper.sh");
    add("/Library/LaunchAgents/unfolding.plist");
    // No file was written under this name; it stands for an item that vanished.
    add("/Library/LaunchAgents/gone.plist");
    PreviewPanel panel;
    panel.setDataSource(&source);

    // The expected text comes from the same writer and bound as the XML file. The binary file must
    // show exactly this text too, so the format on disk makes no difference to what is seen.
    const QString xml = QString::fromUtf8(vb::writePlist(agent, vb::PlistFormat::Xml, vb::kOwnPlistBound));
    struct Case {
        int index;
        PreviewPanel::Content content;
        QString text;  // the text shown, or the kind line of an icon
    };
    // The indexes follow the order of the add() calls above, not the order in which the files were
    // written, so a new item has to be entered in both places.
    const QList<Case> cases = {
        {0, PreviewPanel::Content::Text, xml},
        {1, PreviewPanel::Content::Text, xml},
        {2, PreviewPanel::Content::Icon, vb::ui::kPreviewNotReadable},
        {3, PreviewPanel::Content::Icon, vb::ui::kPreviewNotReadable},
        {4, PreviewPanel::Content::Text, "#!/bin/sh\ntouch " + mark + "\n"},
        {5, PreviewPanel::Content::Icon, vb::ui::kPreviewNotReadable},
        {6, PreviewPanel::Content::Icon, vb::ui::kPreviewNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ASSERT_TRUE(showAt(panel, c.index));
        EXPECT_EQ(panel.content(), c.content);
        EXPECT_EQ(c.content == PreviewPanel::Content::Text ? panel.shownText() : panel.kindText(), c.text);
    }
    // The panel still shows the last case, index 6. Even a missing file keeps its name as title
    // and icon label.
    EXPECT_TRUE(panel.shownTitle() == "gone.plist" && panel.nameText() == "gone.plist");
    // Indented, one element a line.
    EXPECT_TRUE(xml.contains("<key>Label</key>") && xml.count(u'\n') > 6) << xml.toStdString();
    // Checked after every item has been shown, the script included; running it would have created
    // this file.
    EXPECT_FALSE(QFileInfo::exists(mark));
}

// Names that are not valid UTF-8: each item is read by its URL's bytes, never
// as the file whose name reads alike with U+FFFD beside it.
TEST_F(PreviewPanelTest, ItemsNamedWithStrayBytesAreReadByTheirBytes) {
    const QString folder = root.folder("/Library/Caches");
    vb::test::ByteNamedFiles files(QFile::encodeName(folder));
    // The byte 0xe9 alone is not valid UTF-8, and a lossy decoder would turn it into U+FFFD, whose
    // UTF-8 bytes are ef bf bd. The next file bears exactly that name and says "wrong", so a lossy
    // lookup shows in the text. The dot also ends the hex escape, which would otherwise swallow
    // following hex digits.
    files.write("caf\xe9.txt", "right");
    files.write("caf\xef\xbf\xbd.txt", "wrong");
    files.write("p\xe9.png", png(40, 30));
    files.write("s\xe9.plist",
                vb::writePlist(QVariantMap{{"Label", "byte"}}, vb::PlistFormat::Binary, vb::kOwnPlistBound));
    // The slash puts the file data inside a folder with a stray byte in its name. Its 100 bytes
    // are the folder size checked at the end.
    files.write("d\xe9/data", QByteArray(100, 'a'));
    files.write("p\xef\xbf\xbd.png", png(40, 30));
    // The order of these names is the order of cases below. The last one was not written, so it
    // must come out as not found.
    for (const char* name : {"caf\xe9.txt", "p\xe9.png", "s\xe9.plist", "d\xe9", "gone\xe9.txt"})
        source.items.emplace_back(vb::hostFileUrl(folder + u'/' + vb::decodeHostName(name)), QString());
    PreviewPanel panel;
    panel.setDataSource(&source);
    // Titles show the stray byte as four visible characters, a backslash followed by xE9, hence
    // the doubled backslash in the literals.
    const struct {
        PreviewPanel::Content content;
        QString title, text;  // the text shown, or the kind line of an icon
    } cases[] = {
        {PreviewPanel::Content::Text, "caf\\xE9.txt", "right"},
        {PreviewPanel::Content::Image, "p\\xE9.png", ""},
        {PreviewPanel::Content::Text, "s\\xE9.plist",
         QString::fromUtf8(vb::writePlist(QVariantMap{{"Label", "byte"}}, vb::PlistFormat::Xml, vb::kOwnPlistBound))},
        {PreviewPanel::Content::Icon, "d\\xE9", "Folder"},
        {PreviewPanel::Content::Icon, "gone\\xE9.txt", vb::ui::kPreviewNotFound},
    };
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].title.toStdString());
        ASSERT_TRUE(showAt(panel, i));
        EXPECT_EQ(panel.content(), cases[i].content);
        EXPECT_EQ(panel.shownTitle(), cases[i].title);
        // An image has no text to compare, so its size is checked instead.
        if (cases[i].content == PreviewPanel::Content::Image)
            EXPECT_EQ(panel.shownImage().size(), QSize(40, 30));
        else
            EXPECT_EQ(cases[i].content == PreviewPanel::Content::Text ? panel.shownText() : panel.kindText(),
                      cases[i].text);
    }
    // The folder's size is its own tree's.
    ASSERT_TRUE(showAt(panel, 3));
    EXPECT_EQ(panel.sizeText(), "100 bytes");
}

TEST_F(PreviewPanelTest, ArrowKeysStepThroughTheItemsAndSpaceCloses) {
    add("~/Documents/Read Me.txt", "one");
    add("~/Downloads/archive.bin", "two");
    add("~/Documents/Projects", "three");
    PreviewPanel panel;
    panel.setDataSource(&source);
    panel.makeKeyAndOrderFront();
    ASSERT_TRUE(panel.isVisible());
    // The recorder is connected after the panel is shown, so it holds the changes made by the keys
    // and none from opening.
    std::vector<int> changes;
    QObject::connect(&panel, &PreviewPanel::currentItemChanged, [&](int i) { changes.push_back(i); });

    QTest::keyClick(&panel, Qt::Key_Right);
    EXPECT_EQ(panel.currentPreviewItemIndex(), 1);
    // The title is read right after the key without waiting, so it has to change together with the
    // index and not when loading ends.
    EXPECT_EQ(panel.shownTitle(), "two");
    QTest::keyClick(&panel, Qt::Key_Right);
    QTest::keyClick(&panel, Qt::Key_Right);  // already at the last item
    EXPECT_EQ(panel.currentPreviewItemIndex(), 2);
    EXPECT_EQ(panel.shownTitle(), "three");
    QTest::keyClick(&panel, Qt::Key_Left);
    EXPECT_EQ(panel.shownTitle(), "two");
    // Four key presses give three changes: 1 and 2 going right, nothing for the press at the last
    // item, then 1 going back.
    EXPECT_EQ(changes, (std::vector<int>{1, 2, 1}));

    QTest::keyClick(&panel, Qt::Key_Space);
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(PreviewPanelTest, TheSharedPanelTogglesAsThePagesDoAndForgetsAGoneSource) {
    PreviewPanel* panel = vb::ui::sharedPreviewPanel();
    EXPECT_TRUE(vb::ui::sharedPreviewPanelExists());
    EXPECT_EQ(vb::ui::sharedPreviewPanel(), panel);
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));

    // A page's Quick Look button: new items, update, source, then toggle.
    auto quickLook = [&](Source& s) {
        PreviewPanel* p = vb::ui::sharedPreviewPanel();
        p->updateController();
        p->setDataSource(&s);
        if (vb::ui::sharedPreviewPanelExists() && p->isVisible())
            p->orderOut();
        else
            p->makeKeyAndOrderFront();
    };
    add("~/Documents/Read Me.txt", "first");
    quickLook(source);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->shownTitle(), "first");
    // The same button pressed again finds the panel visible and takes the other branch.
    quickLook(source);
    EXPECT_FALSE(panel->isVisible());

    {
        // The inner scope destroys this source while the shared panel is still showing its item.
        // The panel must have let go of it by the closing brace, or the checks below would reach a
        // dead object.
        Source other;
        other.items.emplace_back(QUrl::fromLocalFile(root.host("~/Downloads/archive.bin")), "second");
        quickLook(other);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->shownTitle(), "second");
    }
    // The source went away while the panel showed its item.
    EXPECT_EQ(panel->dataSource(), nullptr);
    EXPECT_EQ(panel->numberOfItems(), 0);
    EXPECT_EQ(panel->content(), PreviewPanel::Content::None);
    // The shared panel is not owned by this test, so it is left hidden. It no longer refers to the
    // fixture's source either, since the second source replaced that one.
    panel->orderOut();
    EXPECT_FALSE(panel->isVisible());
}

}  // namespace
