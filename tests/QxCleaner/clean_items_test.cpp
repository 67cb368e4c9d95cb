// Result items: sizes and zero-size paths, check propagation, the search filter,
// language items by language and by application, executables and duplicates.

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "QxCleaner/QxCleanItem/QxBinaryItem.h"
#include "QxCleaner/QxCleanItem/QxDuplicateItem.h"
#include "QxCleaner/QxCleanItem/QxItemImage.h"
#include "QxCleaner/QxCleanItem/QxLanguageItem.h"
#include "QxCleaner/QxCleanItem/QxLogCachesItem.h"
#include "QxCleaner/QxCleanItem/QxWebCachesItem.h"
#include "platform/bundles/locale.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

// Lays out files of known size in a fixture tree, builds result items over them, and checks what
// the items list, sum, filter and name. File groups measure a path when it is added, so the files
// must exist by then. They keep a full list, realSubItems(), and a filtered one, subItems(), which
// stays empty until setSearchStr() is first called. Check states pass from an item down to its
// children and are not worked out upwards. Duplicate groups differ: they are given their size,
// start unchecked and list their children without a search.
const QString kCaches = QStringLiteral("/Users/tester/Library/Caches");

// Keeps the order of the list, so comparisons check the order of items as well as their names.
QStringList names(const QList<QxCleanDataItemPtr>& items) {
    QStringList out;
    for (const auto& item : items) out << item->itemName();
    return out;
}

QStringList paths(const QList<QxCleanDataItemPtr>& items) {
    QStringList out;
    for (const auto& item : items) out << item->filePath();
    return out;
}

// GoogleTest builds a new object of this class for each test, so each has its own FixtureRoot and
// must create the files it wants measured.
class CleanItemsTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureGuiApp(); }
    vb::test::FixtureRoot fx;
};

// --- groups of files -----------------------------------------------------------

TEST_F(CleanItemsTest, GroupAddsMeasuredPathsAndNeverZeroSizeOnes) {
    fx.file(kCaches + "/com.a/Cache.db", 300);
    fx.file(kCaches + "/com.a/blob", 200);
    fx.file(kCaches + "/com.b/x", 50);
    fx.file(kCaches + "/empty.log", 0);
    // A folder without files measures zero, so it is treated like the empty file above.
    fx.folder(kCaches + "/emptyFolder");

    QxLogCachesItem group;
    // Names inside a parent, a path equal to its parent, an absolute path with
    // no parent, and a parent with a trailing slash.
    group.addItemFromArray({"com.a", "missing", "empty.log", "emptyFolder"}, kCaches);
    // An entry equal to its parent is taken as the whole path. Joining the two would give a path
    // that does not exist, and the entry would be dropped.
    group.addItem(kCaches + "/com.b", kCaches + "/com.b");
    group.addItem(kCaches + "/com.a/blob");
    // The slash at the end of the parent must not be doubled: the child's path reads com.b/x.
    group.addItem("x", kCaches + "/com.b/");

    EXPECT_EQ(paths(group.realSubItems()),
              QStringList({kCaches + "/com.a", kCaches + "/com.b", kCaches + "/com.a/blob", kCaches + "/com.b/x"}));
    // The name is the last part of the path, whichever way the entry was given.
    EXPECT_EQ(names(group.realSubItems()), QStringList({"com.a", "com.b", "blob", "x"}));
    std::vector<std::uint64_t> sizes;
    for (const auto& child : group.realSubItems()) sizes.push_back(child->fileSize());
    // A folder counts all it holds: com.a is 300 + 200 = 500.
    EXPECT_EQ(sizes, (std::vector<std::uint64_t>{500, 50, 200, 50}));
    // Overlapping paths are not merged. The blob and x count by themselves and again within their
    // folders: 500 + 50 + 200 + 50 = 800.
    EXPECT_EQ(group.fileSize(), 800u);
    EXPECT_EQ(group.realItemCount(), 4);

    QxLogCachesItem onlyZero;
    // A missing path is skipped in silence, just like one that measures zero, so callers may pass
    // paths without checking that they exist.
    onlyZero.addItemFromArray({"missing", "empty.log", "emptyFolder"}, kCaches);
    EXPECT_EQ(onlyZero.realItemCount(), 0);
    EXPECT_EQ(onlyZero.fileSize(), 0u);
}

TEST_F(CleanItemsTest, ChildTakesTheGroupsCurrentCheckState) {
    fx.file(kCaches + "/a", 1);
    fx.file(kCaches + "/b", 1);
    QxLogCachesItem group;
    group.addItem("a", kCaches);
    // Comes between the two adds, so b joins a group that is already unchecked. If it started
    // checked, group and child would disagree.
    group.setCheckStat(0);
    group.addItem("b", kCaches);
    ASSERT_EQ(group.realItemCount(), 2);
    EXPECT_EQ(group.realSubItems()[1]->checkStat(), 0);
}

TEST_F(CleanItemsTest, RemovingAChildKeepsTheGroupSize) {
    fx.file(kCaches + "/a", 10);
    fx.file(kCaches + "/b", 20);
    QxLogCachesItem group;
    group.addItemFromArray({"a", "b"}, kCaches);
    // A null text matches everything and fills the filtered list. Without this call subItems()
    // would be empty and could not show the removal.
    group.setSearchStr({});
    // Holds its own shared pointer, so the child lives on after the group has let go of it.
    const QxCleanDataItemPtr first = group.realSubItems().first();
    group.removeSubItem(first);
    EXPECT_EQ(names(group.realSubItems()), QStringList({"b"}));
    EXPECT_EQ(names(group.subItems()), QStringList({"b"}));
    // The size still includes the removed child, 10 + 20 = 30, so it is not a sum over the
    // children that are left.
    EXPECT_EQ(group.fileSize(), 30u);
}

TEST_F(CleanItemsTest, SearchFilterMatchesDisplayNamesIgnoringCase) {
    fx.file(kCaches + "/com.Apple.Safari", 5);
    fx.file(kCaches + "/Google/Chrome", 5);
    fx.file(kCaches + "/Caches.db", 5);
    QxLogCachesItem group;
    group.addItemFromArray({"com.Apple.Safari", "Google/Chrome", "Caches.db"}, kCaches);

    // Empty until the first search text.
    EXPECT_TRUE(group.subItems().isEmpty());
    // The full list does not depend on the search, so counts taken from it hold before and during
    // one.
    EXPECT_EQ(group.realItemCount(), 3);

    struct Case {
        QString text;
        QStringList expected;
    };
    // The text may match anywhere in the name, as "APPLE.s" does in the middle of
    // com.Apple.Safari. Empty and null texts both list everything.
    const std::vector<Case> cases = {
        {"safari", {"com.Apple.Safari"}},
        {"APPLE.s", {"com.Apple.Safari"}},
        {"c", {"com.Apple.Safari", "Chrome", "Caches.db"}},
        {"Google", {}},  // a folder of the path, not the name
        {"Library", {}},
        {"", {"com.Apple.Safari", "Chrome", "Caches.db"}},
        {"zzz", {}},
        {QString(), {"com.Apple.Safari", "Chrome", "Caches.db"}},
    };
    // All cases run on one group, so each search must start from the full list. The empty text
    // brings back three items right after "Library" matched none.
    for (const Case& c : cases) {
        group.setSearchStr(c.text);
        EXPECT_EQ(names(group.subItems()), c.expected) << "search: " << c.text.toStdString();
        EXPECT_EQ(group.realItemCount(), 3);
    }
}

// --- check propagation ---------------------------------------------------------

struct Tree {
    // One shape for all the kinds of item, so that a single loop can check them. The groups stay
    // empty where the leaves hang directly below the top.
    std::shared_ptr<QxCleanBaseItem> top;
    std::vector<std::shared_ptr<QxCleanBaseItem>> leaves;
    std::vector<std::shared_ptr<QxCleanBaseItem>> groups;  // between top and leaves (browsers)
};

TEST_F(CleanItemsTest, CheckStatePassesDownExceptPartly) {
    fx.file(kCaches + "/a", 1);
    fx.file(kCaches + "/b", 1);
    fx.file(kCaches + "/c", 1);
    // These files need some content: an empty language folder would not be added, and the tree
    // would lack the leaves the loop asks for.
    fx.file("/Applications/A.app/Contents/Resources/fr.lproj/x.strings", 3);
    fx.file("/Applications/A.app/Contents/Resources/de.lproj/x.strings", 3);
    fx.file("/Applications/B.app/Contents/Resources/French.lproj/x.strings", 3);

    // Factories and not finished trees, so each is built under its own trace and a failure names
    // the kind it belongs to.
    const std::vector<std::pair<const char*, std::function<Tree()>>> kinds = {
        {"log group",
         [] {
             auto g = std::make_shared<QxLogCachesItem>();
             g->addItemFromArray({"a", "b", "c"}, kCaches);
             Tree t{g, {}, {}};
             for (auto& c : g->realSubItems()) t.leaves.push_back(c);
             return t;
         }},
        {"language by language",
         [] {
             auto g = QxLanguageItem::initWithLanguageKey("fr");
             g->addItemFromArray({"/Applications/A.app/Contents/Resources/fr.lproj",
                                  "/Applications/B.app/Contents/Resources/French.lproj"});
             Tree t{g, {}, {}};
             for (auto& c : g->realSubItems()) t.leaves.push_back(c);
             return t;
         }},
        {"language by application",
         [] {
             auto g = QxLanguageItem::initWithPath("/Applications/A.app");
             g->addItemFromArray({"/Applications/A.app/Contents/Resources/fr.lproj",
                                  "/Applications/A.app/Contents/Resources/de.lproj"});
             Tree t{g, {}, {}};
             for (auto& c : g->realSubItems()) t.leaves.push_back(c);
             return t;
         }},
        {"browser",
         [] {
             // The only kind with a level in between: a state set on the browser must pass through
             // the groups to reach the leaves.
             auto web = std::make_shared<QxWebCachesItem>();
             auto g1 = std::make_shared<QxLogCachesItem>();
             auto g2 = std::make_shared<QxLogCachesItem>();
             g1->addItemFromArray({"a", "b"}, kCaches);
             g2->addItem("c", kCaches);
             web->addItem(g1);
             web->addItem(g2);
             Tree t{web, {}, {g1, g2}};
             for (auto& g : {g1, g2})
                 for (auto& c : g->realSubItems()) t.leaves.push_back(c);
             return t;
         }},
    };

    for (const auto& [kind, make] : kinds) {
        SCOPED_TRACE(kind);
        Tree t = make();
        // With two or more leaves, front() and back() are different items, which the mixed check
        // below needs.
        ASSERT_GE(t.leaves.size(), 2u);
        // The order matters: the loop ends with everything checked, and the mixed part below
        // expects 1 from what it leaves alone.
        for (qint64 state : {0, 1}) {
            t.top->setCheckStat(state);
            EXPECT_EQ(t.top->checkStat(), state);
            for (auto& g : t.groups) EXPECT_EQ(g->checkStat(), state);
            for (auto& leaf : t.leaves) EXPECT_EQ(leaf->checkStat(), state);
        }
        // Mixed children under a partly checked top stay as they are.
        t.leaves.front()->setCheckStat(0);
        // The partly checked state, -1, is stored on the top alone. Handing it down would
        // overwrite the separate choices of the children, here 0 for the first leaf and 1 for the
        // last.
        t.top->setCheckStat(-1);
        EXPECT_EQ(t.top->checkStat(), -1);
        EXPECT_EQ(t.leaves.front()->checkStat(), 0);
        EXPECT_EQ(t.leaves.back()->checkStat(), 1);
        // The group above the unchecked leaf still reads 1. A change to a leaf does not travel
        // upwards, so whoever makes it must update the parents as well.
        for (auto& g : t.groups) EXPECT_EQ(g->checkStat(), 1);
    }
}

// --- browsers ------------------------------------------------------------------

TEST_F(CleanItemsTest, BrowserSumsItsGroupsAndFiltersThem) {
    fx.file(kCaches + "/Chrome/History", 40);
    fx.file(kCaches + "/Chrome/Cookies", 2);
    fx.file(kCaches + "/Chrome/Cache", 100);

    QxWebCachesItem web;
    EXPECT_TRUE(web.itemImage().isNull());
    auto history = std::make_shared<QxLogCachesItem>();
    auto cache = std::make_shared<QxLogCachesItem>();
    // Has no children. It counts as a group of the browser but is not listed by a search, not even
    // by the empty one.
    auto empty = std::make_shared<QxLogCachesItem>();
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    history->setItemImage(image);
    history->addItemFromArray({"History", "Cookies"}, kCaches + "/Chrome");
    cache->addItem("Cache", kCaches + "/Chrome");
    web.addItem(history);
    web.addItem(cache);
    web.addItem(history);  // the same group once only
    web.addItem(empty);

    // Three groups: history counted once, cache and the empty one.
    EXPECT_EQ(web.realItemCount(), 3);
    EXPECT_EQ(web.fileSize(), 142u);
    // The browser's size comes from its groups, 40 + 2 + 100 = 142, so a value set from outside
    // has no effect.
    web.setFileSize(1);
    EXPECT_EQ(web.fileSize(), 142u);
    // The browser had no image before it had groups. Now it shows the one that was set on history.
    EXPECT_EQ(web.itemImage(), image);
    EXPECT_TRUE(web.subItems().isEmpty());  // before the first search

    // A group is listed only if one of its children matches. Neither History nor Cookies contains
    // "cache", so that group drops out.
    web.setSearchStr("cache");
    ASSERT_EQ(web.subItems().size(), 1);
    EXPECT_EQ(web.subItems().first(), cache);

    web.setSearchStr("nothing like it");
    EXPECT_TRUE(web.subItems().isEmpty());
    EXPECT_EQ(web.realItemCount(), 3);

    web.setSearchStr("");  // every group that has children
    EXPECT_EQ(web.subItems(), (QList<QxLogCachesItemPtr>{history, cache}));
    // The browser hands its search text on to the groups. Nothing in this test searched history
    // directly, yet its filtered list is full.
    EXPECT_EQ(names(history->subItems()), QStringList({"History", "Cookies"}));

    web.removeItem(history);
    // The removed group leaves the filtered list at once, without a new search.
    EXPECT_EQ(web.subItems(), (QList<QxLogCachesItemPtr>{cache}));
    // Here the size does follow a removal, 142 - 42 = 100, unlike that of a file group that loses
    // a child.
    EXPECT_EQ(web.fileSize(), 100u);
}

// --- languages -----------------------------------------------------------------

TEST_F(CleanItemsTest, FlagsComeFromTheLibraryBundleWithALanguagesFallback) {
    // Unknown text gives a picture and not a null image, so a row has something to draw in any
    // case.
    const QImage fallback = qxLanguageFlag("no language at all");
    ASSERT_FALSE(fallback.isNull());
    EXPECT_EQ(fallback.size(), QSize(16, 16));
    for (const char* language : {"fr", "French", "de", "ja", "zh_CN", "pt-BR"}) {
        const QImage flag = qxLanguageFlag(language);
        EXPECT_EQ(flag.size(), QSize(16, 16)) << language;
        // The size alone would not reveal a missing flag, because the fallback is 16 by 16 as
        // well.
        EXPECT_NE(flag, fallback) << language;
    }
    // An English name, a code and a folder name with its ending all lead to the same flag.
    EXPECT_EQ(qxLanguageFlag("French"), qxLanguageFlag("fr.lproj"));
    EXPECT_NE(qxLanguageFlag("fr"), qxLanguageFlag("de"));
    EXPECT_EQ(qxLanguageFlag("Base"), fallback);
}

TEST_F(CleanItemsTest, ByLanguageItemListsTheApplicationsThatCarryIt) {
    fx.file("/Applications/A.app/Contents/Resources/French.lproj/Localizable.strings", 70);
    fx.file("/Applications/Tools/B.app/Contents/Resources/fr.lproj/a.nib", 30);
    fx.file("/Applications/B.app/Contents/Frameworks/K.framework/Resources/fr.lproj/k.strings", 5);
    fx.folder("/Applications/C.app/Contents/Resources/fr.lproj");

    // Both spellings are reduced to the code fr, so everything checked in the loop must come out
    // the same for either.
    for (const char* key : {"fr", "French"}) {
        SCOPED_TRACE(key);
        auto item = QxLanguageItem::initWithLanguageKey(key);
        EXPECT_EQ(item->languageKey(), "fr");
        EXPECT_EQ(item->itemName(), vb::languageDisplayName("fr"));
        EXPECT_FALSE(item->itemName().isEmpty());
        EXPECT_EQ(item->itemImage(), qxLanguageFlag("fr"));
        // The path is null because this item stands for a language. An item made for an
        // application has a null languageKey() instead.
        EXPECT_TRUE(item->appPath().isNull());

        // The first three entries have content and an application around them. The others must be
        // dropped without an error, even "/", which has no folder above it to search.
        item->addItemFromArray({
            "/Applications/A.app/Contents/Resources/French.lproj",
            "/Applications/Tools/B.app/Contents/Resources/fr.lproj",
            "/Applications/B.app/Contents/Frameworks/K.framework/Resources/fr.lproj",
            "/Applications/C.app/Contents/Resources/fr.lproj",  // empty: not added
            "/Library/Stray/fr.lproj",                          // no application around it
            "Relative/fr.lproj",
            "/",
        });
        // A child is named after the application around the folder, so the one inside K.framework
        // is called B.app. The two B.app entries are different applications and differ in their
        // paths.
        EXPECT_EQ(names(item->realSubItems()), QStringList({"A.app", "B.app", "B.app"}));
        EXPECT_EQ(paths(item->realSubItems()),
                  QStringList({"/Applications/A.app/Contents/Resources/French.lproj",
                               "/Applications/Tools/B.app/Contents/Resources/fr.lproj",
                               "/Applications/B.app/Contents/Frameworks/K.framework/Resources/fr.lproj"}));
        // The three folders that were added: 70 + 30 + 5 = 105.
        EXPECT_EQ(item->fileSize(), 105u);
        for (const auto& child : item->realSubItems()) EXPECT_EQ(child->checkStat(), 1);
    }

    // A language the locale cannot name: no name, the "languages" image.
    auto unknown = QxLanguageItem::initWithLanguageKey("qx");
    // The name stays empty and does not fall back to the raw key, so code that shows it must
    // expect an empty string.
    EXPECT_TRUE(unknown->itemName().isEmpty());
    EXPECT_EQ(unknown->itemImage(), qxLanguageFlag("languages"));
}

TEST_F(CleanItemsTest, ByApplicationItemNamesEachLanguageOnce) {
    fx.file("/Applications/A.app/Contents/Resources/French.lproj/a.strings", 10);
    fx.file("/Applications/A.app/Contents/Resources/fr.lproj/b.strings", 20);
    fx.file("/Applications/A.app/Contents/Resources/Base.lproj/c.nib", 4);
    fx.file("/Applications/A.app/Contents/Resources/pt_BR.lproj/c.strings", 1);
    fx.folder("/Applications/A.app/Contents/Resources/de.lproj");

    auto item = QxLanguageItem::initWithPath("/Applications/A.app");
    EXPECT_TRUE(item->languageKey().isNull());
    EXPECT_EQ(item->appPath(), "/Applications/A.app");
    EXPECT_EQ(item->itemName(), "A.app");

    const QString res = "/Applications/A.app/Contents/Resources/";
    // The entries are absolute, so the parent given as the second argument plays no part and must
    // not show up in a child's path.
    item->addItemFromArray(
        {res + "French.lproj", res + "fr.lproj", res + "Base.lproj", res + "pt_BR.lproj", res + "de.lproj"},
        "/ignored");
    const auto children = item->realSubItems();
    // Four of the five: de.lproj is empty and is left out. French.lproj and fr.lproj are not
    // merged. They share a name and a flag, but each remains a child with its own path.
    ASSERT_EQ(children.size(), 4);
    const QString french = vb::languageDisplayName("fr");
    EXPECT_EQ(children[0]->itemName(), french);
    EXPECT_EQ(children[1]->itemName(), french);
    // The underscore in the folder name and the hyphen in the code lead to the same display name.
    EXPECT_EQ(children[3]->itemName(), vb::languageDisplayName("pt-BR"));
    EXPECT_EQ(children[0]->fileIcon(), qxLanguageFlag("fr"));
    EXPECT_EQ(children[1]->fileIcon(), qxLanguageFlag("fr"));
    EXPECT_EQ(children[2]->fileIcon(), qxLanguageFlag("languages"));  // "Base" has no flag
    EXPECT_EQ(paths(children),
              QStringList({res + "French.lproj", res + "fr.lproj", res + "Base.lproj", res + "pt_BR.lproj"}));
    // Every folder that was added counts, Base included: 10 + 20 + 4 + 1 = 35.
    EXPECT_EQ(item->fileSize(), 35u);
    for (const auto& child : children) EXPECT_EQ(child->checkStat(), 1);

    // The search text is cut from the locale's own name for French, so the test does not depend on
    // the language that name is written in. Upper case shows that case is ignored.
    item->setSearchStr(french.left(3).toUpper());
    EXPECT_EQ(item->subItems().size(), 2);
    // One removal acts on both lists: the filtered one goes from 2 to 1 and the full one from 4 to
    // 3, while the size stays at 35.
    item->removeSubItem(children[0]);
    EXPECT_EQ(item->subItems().size(), 1);
    EXPECT_EQ(item->realItemCount(), 3);
    EXPECT_EQ(item->fileSize(), 35u);
}

// --- executables and duplicates -------------------------------------------------

TEST_F(CleanItemsTest, BinaryItemSumsWhatThinningFrees) {
    fx.appBundle("/Applications/Fat.app");
    // Made on a scan thread; the icon is drawn when the main thread reads it.
    std::shared_ptr<QxBinaryItem> item;
    // A joined std::thread: the end of a QThread is told through Qt's own
    // locks, which ThreadSanitizer does not see.
    std::thread worker([&item] {
        // The two lists run in parallel: 4096 belongs to the program in MacOS and 1024 to the
        // framework's binary.
        item = QxBinaryItem::initWithApp(
            "/Applications/Fat.app",
            {"/Applications/Fat.app/Contents/MacOS/Fat", "/Applications/Fat.app/Contents/Frameworks/F.framework/F"},
            {4096, 1024});
    });
    // The join is what orders the worker's write to item before the reads below. Reading item any
    // earlier would be a data race.
    worker.join();

    ASSERT_TRUE(item);
    EXPECT_EQ(item->itemName(), "Fat.app");
    EXPECT_EQ(item->appPath(), "/Applications/Fat.app");
    EXPECT_EQ(item->getMachPaths().size(), 2);
    EXPECT_EQ(item->cutSizes(), (QList<std::uint64_t>{4096, 1024}));
    // The sum of the two cut sizes, 4096 + 1024, and not the size of the bundle on disk.
    EXPECT_EQ(item->fileSize(), 5120u);
    EXPECT_FALSE(item->isSign());
    EXPECT_EQ(item->checkStat(), 1);
    // The first read of the icon, made on the main thread after the item came from the worker.
    EXPECT_EQ(item->itemImage().size(), QSize(16, 16));
}

// A page draws the icons of rows ahead on other threads; several threads (and
// the main thread) may reach one icon at once: each gets the same picture, the
// one a read on the main thread alone draws, and it is drawn once.
TEST_F(CleanItemsTest, IconsDrawnAheadOnOtherThreadsAreTheMainThreadsPicture) {
    fx.appBundle("/Applications/Fat.app");
    fx.file("/Users/tester/notes.txt", QByteArray("text"));
    for (const QString& path : {QStringLiteral("/Applications/Fat.app"), QStringLiteral("/Users/tester/notes.txt")}) {
        SCOPED_TRACE(path.toStdString());
        // The reference picture. It comes from a separate icon object, so that the one shared by
        // the threads below is still undrawn when they start.
        const QImage alone = QxLazyIcon(path).image();  // drawn on the main thread
        ASSERT_EQ(alone.size(), QSize(16, 16));

        QxLazyIcon ahead(path);
        std::vector<std::thread> workers;
        for (int i = 0; i < 4; ++i) workers.emplace_back([&ahead] { ahead.prepare(); });
        // Read while the workers may still be drawing. The result must be the complete picture and
        // not a null or half-drawn one.
        const QImage meanwhile = ahead.image();
        // All workers must be joined before ahead goes out of scope, as they hold a reference to
        // it. Destroying a thread that is still joinable would also end the program.
        for (std::thread& w : workers) w.join();
        EXPECT_EQ(meanwhile, alone);
        EXPECT_EQ(ahead.image(), alone);

        // Off the main thread a read draws nothing; prepare() does. One pass
        // over several rows of one source draws it once, the same picture.
        QxLazyIcon later(path), again(path);
        // Passed to both prepare() calls, so the second icon can reuse what the first has drawn
        // for the same path.
        QxLazyIcon::Drawn drawn;
        QImage read, prepared;
        std::thread([&] {
            // This read comes before prepare() and returns a null image. It must not mark the icon
            // as done, or the read after prepare() would be null too.
            read = later.image();
            later.prepare(&drawn);
            again.prepare(&drawn);
            prepared = later.image();
        }).join();
        EXPECT_TRUE(read.isNull());
        EXPECT_EQ(prepared, alone);
        EXPECT_EQ(again.image(), alone);
        // Both icons have the same source, so the two calls leave a single entry. Equal pictures
        // alone would not prove that, since drawing twice gives the same pixels.
        EXPECT_EQ(drawn.size(), 1);
    }
}

TEST_F(CleanItemsTest, DuplicateGroupStartsUncheckedWithWholePathNames) {
    const QStringList copies = {"/Users/tester/Documents/a.jpg", "/Users/tester/Desktop/a copy.jpg",
                                "/Users/tester/Pictures/old/a.jpg"};
    auto group = QxDuplicateItem::initWithFilePath(copies.first());
    EXPECT_EQ(group->itemName(), "a.jpg");
    EXPECT_EQ(group->filePath(), copies.first());
    EXPECT_TRUE(group->subItems().isEmpty());

    // One size is given for all the copies. Nothing is measured, so the paths need not exist, and
    // this test creates no files.
    group->addItemFromArray(copies, 2048);
    EXPECT_EQ(group->checkStat(), 0);
    // The children carry whole paths as names, because copies often share a file name, as two of
    // these do. The group itself shows only the file name.
    EXPECT_EQ(names(group->subItems()), copies);
    EXPECT_EQ(paths(group->subItems()), copies);
    for (const auto& child : group->subItems()) {
        EXPECT_EQ(child->checkStat(), 0);
        EXPECT_EQ(child->fileSize(), 2048u);
    }
    // One copy is meant to stay, so three copies of 2048 count as two.
    EXPECT_EQ(group->fileSize(), 2048u * 2);

    auto single = QxDuplicateItem::initWithFilePath("/x/only");
    single->addItemFromArray({"/x/only"}, 10);
    // A single copy leaves nothing to free: 10 times zero.
    EXPECT_EQ(single->fileSize(), 0u);
}

// Copies found by their bytes: each child keeps its host path to act on, and
// is named with its invalid bytes marked, so that names differing only in
// them read apart (and never like a valid name spelling U+FFFD).
TEST_F(CleanItemsTest, DuplicateCopiesKeepTheirBytesAndShowInvalidOnesMarked) {
    // The expected bytes are built on the host folder behind the fixture, since the children keep
    // host paths and not the paths shown to the user.
    const QByteArray home = QFile::encodeName(fx.host("/Users/tester"));
    const QString fffd(QChar(0xfffd));
    // Each entry pairs the text of a path with its bytes. The first two have the same text and
    // differ only in the bytes FF and FE, so the text cannot tell them apart. The third has its
    // bad byte in a folder name.
    const QList<QxFilePath> copies = {
        {"/Users/tester/y" + fffd + ".bin", home + "/y\xff.bin"},
        {"/Users/tester/y" + fffd + ".bin", home + "/y\xfe.bin"},
        {"/Users/tester/d" + fffd + "/y.bin", home + "/d\xc3/y.bin"},
        QxFilePath::fromPath("/Users/tester/y" + fffd + "copy.bin"),  // valid: really named with U+FFFD
    };
    auto group = QxDuplicateItem::initWithFile(copies.first());
    // The mark is four plain characters: a backslash, an x and two upper-case hex digits.
    EXPECT_EQ(group->itemName(), "y\\xFF.bin");
    EXPECT_EQ(group->file().hostBytes(), home + "/y\xff.bin");
    group->addItemFromArray(copies, 100);
    EXPECT_EQ(names(group->subItems()),
              (QStringList{"/Users/tester/y\\xFF.bin", "/Users/tester/y\\xFE.bin", "/Users/tester/d\\xC3/y.bin",
                           "/Users/tester/y" + fffd + "copy.bin"}));
    QList<QByteArray> bytes;
    for (const auto& child : group->subItems()) bytes.append(child->hostPathBytes());
    // The last literal is split before "copy" because c is a hex digit and would otherwise be read
    // as part of the escape in front of it.
    EXPECT_EQ(bytes, (QList<QByteArray>{home + "/y\xff.bin", home + "/y\xfe.bin", home + "/d\xc3/y.bin",
                                        home + "/y\xef\xbf\xbd"
                                               "copy.bin"}));
    // Four copies of 100 with one left out, although two of them have the same text: they count as
    // separate files.
    EXPECT_EQ(group->fileSize(), 300u);

    // A new path set as text forgets the bytes of the old one.
    auto child = group->subItems().first();
    // The bytes must now come from the new text. If the old ones stayed, an action on this child
    // would reach the file it named before.
    child->setFilePath("/Users/tester/z.bin");
    EXPECT_EQ(child->hostPathBytes(), home + "/z.bin");
}

TEST(MarkedTextTest, ShowsEachByteOutsideValidUtf8AsHex) {
    // Valid sequences of two, three and four bytes pass unchanged. In a bad sequence each byte
    // gets its own mark, so the cut one ends in two. Overlong forms and surrogates follow the bit
    // pattern of UTF-8 but are not valid, so checking the pattern alone would let them through.
    const std::vector<std::pair<QByteArray, QString>> rows = {
        {"plain", "plain"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")},
        {"a\xff\xfe", "a\\xFF\\xFE"},
        {"cut\xe2\x82", "cut\\xE2\\x82"},          // truncated sequence
        {"\xc0\xaf", "\\xC0\\xAF"},                // overlong "/"
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},       // surrogate
        {"\xef\xbf\xbd", QString(QChar(0xfffd))},  // U+FFFD itself is valid
    };
    // A failure prints the input as hex, since the raw bytes may not be readable as text.
    for (const auto& [bytes, shown] : rows) EXPECT_EQ(qxMarkedText(bytes), shown) << bytes.toHex().constData();
}

}  // namespace
