// Removal lists: the paths of the checked results of each kind, the bytes they
// held and the model pruned after them; and the display names of the groups.

#include <functional>

#include "tests/QxCleaner/manager_fixture.h"

namespace {

using managertest::ManagerTest;

// Initialised before the path constants and the case table further down, which are built from it;
// within one source file that order is the order of definition.
const QString kHome = QStringLiteral("/Users/tester");

class RemovalTest : public ManagerTest {
public:
    // A group of files of the given sizes under `folder` ("f0", "f1", ...).
    QxLogCachesItemPtr group(const QString& name, const QString& folder, const QList<int>& sizes) {
        auto item = std::make_shared<QxLogCachesItem>();
        item->setItemName(name);
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            // The file is written before its path is added, and no size is passed to the item, so
            // the sizes expected later can only come from disk. Sizes {10, 20} under a folder give
            // f0 with 10 bytes and f1 with 20.
            const QString path = QStringLiteral("%1/f%2").arg(folder).arg(i);
            f.file(path, sizes.at(i));
            item->addItem(path);
        }
        return item;
    }
    static void uncheck(const QxLogCachesItemPtr& g, const QList<int>& children) {
        for (int i : children) g->realSubItems().at(i)->setCheckStat(0);
    }
    // Works for file groups and for language items alike, since both offer realSubItems() with a
    // filePath() on each child.
    static QStringList children(const auto& item) {
        QStringList out;
        for (const auto& child : item->realSubItems()) out << child->filePath();
        return out;
    }
};

// One row of the table: build fills a new manager, remove calls the removal under test, and check
// looks at the model left behind. The paths are compared in order, and bytes is the value that
// remove must return.
struct RemovalCase {
    const char* name;
    std::function<void(RemovalTest&, QxCleanerManager&)> build;
    std::function<std::uint64_t(QxCleanerManager&, QStringList&)> remove;
    QStringList paths;
    std::uint64_t bytes;
    std::function<void(QxCleanerManager&)> check;
};

// Prunable group lists: logs and caches, and leftovers, share the pruning step.
void buildGroups(RemovalTest& t, QList<QxLogCachesItemPtr>& array, const QString& base) {
    // Left as created, and new children count as checked, so both files are expected to go and the
    // group with them.
    auto whole = t.group("Whole", base + "/w", {10, 20});
    auto partial = t.group("Partial", base + "/p", {30, 40});
    RemovalTest::uncheck(partial, {1});
    partial->setCheckStat(-1);  // as a page marks a mixed group
    // The group's own state does not count, only its children's.
    auto unticked = t.group("Unticked", base + "/u", {50});
    unticked->setCheckStat(0);
    // Clearing the group clears its children too, so the order of the next two steps matters: f0
    // is ticked again afterwards and goes, while f1 stays. Removed in total are 10 + 20 + 30 + 60
    // = 120 bytes.
    auto groupOff = t.group("GroupOff", base + "/g", {60, 70});
    groupOff->setCheckStat(0);
    groupOff->realSubItems().at(0)->setCheckStat(1);
    array = {whole, partial, unticked, groupOff};
}

void checkGroups(const QList<QxLogCachesItemPtr>& array, const QString& base) {
    // Four groups went in and only Whole was emptied. The assertion leaves this function on a
    // mismatch, which keeps the indexing below within range.
    ASSERT_EQ(array.size(), 3);
    EXPECT_EQ(array[0]->itemName(), "Partial");
    EXPECT_EQ(RemovalTest::children(array[0]), QStringList{base + "/p/f1"});
    EXPECT_EQ(array[0]->checkStat(), 0);
    // The group still reports 30 + 40, although only the 40-byte f1 is left in it.
    EXPECT_EQ(array[0]->fileSize(), 70u);  // sizes stay as they were
    EXPECT_EQ(array[1]->itemName(), "Unticked");
    EXPECT_EQ(array[1]->realItemCount(), 1);
    EXPECT_EQ(array[2]->itemName(), "GroupOff");
    EXPECT_EQ(RemovalTest::children(array[2]), QStringList{base + "/g/f1"});
}

const QString kLogs = kHome + "/Library/Logs";
const QString kPrefs = kHome + "/Library/Preferences";
const QString kOne = QStringLiteral("/Applications/One.app"), kTwo = QStringLiteral("/Applications/Two.app");

// Language folders: One carries sv and pl, Two carries sv (64 bytes each).
void buildLanguages(RemovalTest& t, QxCleanerManager& m) {
    t.f.file(kOne + "/Contents/Resources/sv.lproj/L.strings", 64);
    t.f.file(kOne + "/Contents/Resources/pl.lproj/L.strings", 64);
    t.f.file(kTwo + "/Contents/Resources/sv.lproj/L.strings", 64);
    // One record per application, mapping each language to its folder. The records feed both
    // views: by language, sv holds two folders and pl one; by application, One holds two and Two
    // one.
    m.addLanguageRecord({{"sv", kOne + "/Contents/Resources/sv.lproj"}, {"pl", kOne + "/Contents/Resources/pl.lproj"}});
    m.addLanguageRecord({{"sv", kTwo + "/Contents/Resources/sv.lproj"}});
}

// Names the items of either view: an item of the by-language view has a language key, while one of
// the by-application view has none and is named by its application path.
QStringList languageKeys(const QList<QxLanguageItemPtr>& items) {
    QStringList out;
    for (const auto& item : items) out << (item->languageKey().isEmpty() ? item->appPath() : item->languageKey());
    return out;
}

const std::vector<RemovalCase> kCases = {
    {"logs and caches: whole groups go, partial ones keep the rest unchecked",
     [](RemovalTest& t, QxCleanerManager& m) { buildGroups(t, m.logsCacheArray(), kLogs); },
     [](QxCleanerManager& m, QStringList& p) { return m.removeLogsCache(p); },
     {kLogs + "/w/f0", kLogs + "/w/f1", kLogs + "/p/f0", kLogs + "/g/f0"},
     10 + 20 + 30 + 60,
     [](QxCleanerManager& m) { checkGroups(m.logsCacheArray(), kLogs); }},

    {"leftovers: the same pruning",
     [](RemovalTest& t, QxCleanerManager& m) { buildGroups(t, m.preferencesArray(), kPrefs); },
     [](QxCleanerManager& m, QStringList& p) { return m.removeAppLeftOver(p); },
     {kPrefs + "/w/f0", kPrefs + "/w/f1", kPrefs + "/p/f0", kPrefs + "/g/f0"},
     10 + 20 + 30 + 60,
     [](QxCleanerManager& m) { checkGroups(m.preferencesArray(), kPrefs); }},

    {"nothing checked: nothing appended, 0 bytes, model unchanged",
     [](RemovalTest& t, QxCleanerManager& m) {
         auto g = t.group("Off", kLogs + "/o", {10});
         g->setCheckStat(0);
         m.logsCacheArray() = {g};
     },
     [](QxCleanerManager& m, QStringList& p) {
         // The web and executable lists are empty in this case, so it also covers removal from a
         // list with no items. The sum is 0 because each of the three removals returns 0.
         return m.removeLogsCache(p) + m.removeWebCaches(p) + m.removeBinariesFiles(p);
     },
     {},
     0,
     [](QxCleanerManager& m) {
         ASSERT_EQ(m.logsCacheArray().size(), 1);
         EXPECT_EQ(m.logsCacheArray()[0]->realItemCount(), 1);
     }},

    {"browsers: empty groups and browsers go, what remains is unchecked",
     [](RemovalTest& t, QxCleanerManager& m) {
         auto safari = std::make_shared<QxWebCachesItem>();
         safari->setItemName("Safari");
         auto cookies = t.group("Cookies", kHome + "/Library/Cookies", {5, 6});
         auto history = t.group("Page History", kHome + "/Library/Safari", {7, 8});
         // Keeps the 8-byte f1, so this group survives with one file and keeps Safari in the list.
         // Cookies loses both files, and Chrome loses its only group.
         RemovalTest::uncheck(history, {1});
         safari->addItem(cookies);
         safari->addItem(history);
         auto chrome = std::make_shared<QxWebCachesItem>();
         chrome->setItemName("Chrome");
         chrome->addItem(t.group("Web Site Cache", kHome + "/Library/Caches/Google", {9}));
         // The removed paths are expected in the order of this list, then of the groups in each
         // browser, so Chrome's file comes first.
         m.browsersArray() = {chrome, safari};
     },
     [](QxCleanerManager& m, QStringList& p) { return m.removeWebCaches(p); },
     {kHome + "/Library/Caches/Google/f0", kHome + "/Library/Cookies/f0", kHome + "/Library/Cookies/f1",
      kHome + "/Library/Safari/f0"},
     9 + 5 + 6 + 7,
     [](QxCleanerManager& m) {
         ASSERT_EQ(m.browsersArray().size(), 1);
         const auto safari = m.browsersArray()[0];
         EXPECT_EQ(safari->itemName(), "Safari");
         // Safari began with checked files; after the removal the browser, its group and the
         // remaining file must all be unchecked, so a second removal would not pick them up by
         // default.
         EXPECT_EQ(safari->checkStat(), 0);
         ASSERT_EQ(safari->realItemCount(), 1);
         const auto history = safari->realSubItems()[0];
         EXPECT_EQ(history->itemName(), "Page History");
         EXPECT_EQ(RemovalTest::children(history), QStringList{kHome + "/Library/Safari/f1"});
         EXPECT_EQ(history->realSubItems()[0]->checkStat(), 0);
     }},

    {"languages, by-language view: a folder leaves both views, an emptied application goes",
     [](RemovalTest& t, QxCleanerManager& m) {
         buildLanguages(t, m);
         // With pl unticked, only sv is removed. It covers one folder in each application, hence 2
         // * 64 = 128 bytes.
         for (const auto& item : m.languageArray())
             if (item->languageKey() == "pl") item->setCheckStat(0);
     },
     [](QxCleanerManager& m, QStringList& p) { return m.removeLanguage(p); },
     {kOne + "/Contents/Resources/sv.lproj", kTwo + "/Contents/Resources/sv.lproj"},
     128,
     [](QxCleanerManager& m) {
         EXPECT_EQ(languageKeys(m.languageArray()), QStringList{"pl"});
         EXPECT_EQ(m.languageArray()[0]->checkStat(), 0);
         // Two held nothing but sv and drops out of the other view; One stays because of its pl
         // folder.
         EXPECT_EQ(languageKeys(m.languageAppArray()), QStringList{kOne});
         EXPECT_EQ(RemovalTest::children(m.languageAppArray()[0]), QStringList{kOne + "/Contents/Resources/pl.lproj"});
     }},

    {"languages, by-application view: only that view's ticks count",
     [](RemovalTest& t, QxCleanerManager& m) {
         buildLanguages(t, m);
         // The by-language items all stay ticked, yet One's folders must survive, because this
         // removal reads the ticks of the by-application view alone.
         for (const auto& item : m.languageAppArray())
             if (item->appPath() == kOne) item->setCheckStat(0);
     },
     [](QxCleanerManager& m, QStringList& p) { return m.removeLanguageTypeApp(p); },
     {kTwo + "/Contents/Resources/sv.lproj"},
     64,
     [](QxCleanerManager& m) {
         EXPECT_EQ(languageKeys(m.languageAppArray()), QStringList{kOne});
         EXPECT_EQ(m.languageAppArray()[0]->realItemCount(), 2);
         EXPECT_EQ(languageKeys(m.languageArray()), (QStringList{"pl", "sv"}));
         // Two's folder has also left the sv item of the other view, which keeps only One's.
         EXPECT_EQ(RemovalTest::children(m.languageArray()[1]), QStringList{kOne + "/Contents/Resources/sv.lproj"});
     }},

    {"executables: every executable of a checked application, which leaves the list",
     [](RemovalTest&, QxCleanerManager& m) {
         // No files are written for this case. The paths and sizes are handed to the item
         // directly, and the expected 120 bytes are the 100 + 20 given here.
         auto checked = QxBinaryItem::initWithApp(
             kOne, {kOne + "/Contents/MacOS/One", kOne + "/Contents/Frameworks/K.framework/K"}, {100, 20});
         auto signedApp = QxBinaryItem::initWithApp(kTwo, {kTwo + "/Contents/MacOS/Two"}, {300});
         // The cleared check state alone is what keeps this application in the list.
         signedApp->setCheckStat(0);
         m.binaresArray() = {checked, signedApp};
     },
     [](QxCleanerManager& m, QStringList& p) { return m.removeBinariesFiles(p); },
     {kOne + "/Contents/MacOS/One", kOne + "/Contents/Frameworks/K.framework/K"},
     120,
     [](QxCleanerManager& m) {
         ASSERT_EQ(m.binaresArray().size(), 1);
         EXPECT_EQ(m.binaresArray()[0]->appPath(), kTwo);
     }},
};

TEST_F(RemovalTest, Cases) {
    for (const RemovalCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Replaces the manager from SetUp, so no case sees the model of the one before. The new
        // one has no delegate or language defaults set; the cases fill the model by hand and run
        // no scan.
        manager.emplace(exclude);
        c.build(*this, *manager);
        const std::uint64_t sizesBefore = manager->scanResultSizeWithType(QxCleanerScanAll);
        QStringList paths{"/earlier"};  // the caller's list is appended to
        // Must come before the check of paths, since this call fills the list.
        EXPECT_EQ(c.remove(*manager, paths), c.bytes);
        EXPECT_EQ(paths, QStringList{"/earlier"} + c.paths);
        c.check(*manager);
        // Removal reports its bytes through the return value and leaves the scan total as it was,
        // even though items have left the model.
        EXPECT_EQ(manager->scanResultSizeWithType(QxCleanerScanAll), sizesBefore);
    }
}

TEST_F(RemovalTest, GroupNames) {
    struct Name {
        int group;
        const char* logs;      // logsCacheKey, nullptr for no name
        const char* browser;   // browsersKey
        char flag;             // c(hrome) s(afari) o(pera) f(irefox), 0 for none
        const char* leftover;  // leftAppKey
    };
    // Many rows sit where the expected answer changes: 28 is the last Chrome row and 29 the first
    // Safari one, 37 is still Safari and 38 Firefox. The numbers -1 and 52 have no name in any of
    // the three lookups.
    const Name names[] = {
        {-1, nullptr, nullptr, 0, nullptr},
        {0, "User Logs", nullptr, 0, nullptr},
        {2, "User Caches", nullptr, 0, nullptr},
        {4, "User Caches", nullptr, 0, nullptr},
        {9, "System Private Logs", nullptr, 0, nullptr},
        {10, nullptr, nullptr, 0, nullptr},
        {21, "System Private Logs", nullptr, 0, nullptr},
        {22, nullptr, "Cookies", 'c', nullptr},
        {23, nullptr, "", 'c', nullptr},  // the table's text is empty
        {28, nullptr, "Web Site Cache", 'c', nullptr},
        {29, nullptr, "Cookies", 's', nullptr},
        {37, nullptr, "Web Site Previews", 's', nullptr},
        {38, nullptr, "Cookies", 'f', nullptr},
        {42, nullptr, "Site Icons", 'f', nullptr},
        {44, nullptr, "Cookies", 'o', nullptr},
        {48, nullptr, "Cleaner-50-13", 'o', nullptr},  // not in the table: the key
        {49, nullptr, nullptr, 0, "Broken Preferences"},
        {51, nullptr, nullptr, 0, "Support Files of Removed Applications"},
        {52, nullptr, nullptr, 0, nullptr},
    };
    // QString treats a null string as equal to an empty one, so a missing name is tested with
    // isNull(), which an empty text does not pass.
    auto expectName = [](const QString& name, const char* expected) {
        if (expected)
            EXPECT_EQ(name, QString::fromUtf8(expected));
        else
            EXPECT_TRUE(name.isNull()) << name.toStdString();
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.group);
        expectName(manager->logsCacheKey(n.group), n.logs);
        expectName(manager->leftAppKey(n.group), n.leftover);
        // All four start as true, so the checks below hold only if browsersKey writes every flag,
        // also for groups that belong to no browser.
        bool chrome = true, safari = true, opera = true, fireFox = true;
        expectName(manager->browsersKey(n.group, &chrome, &safari, &opera, &fireFox), n.browser);
        EXPECT_EQ(chrome, n.flag == 'c');
        EXPECT_EQ(safari, n.flag == 's');
        EXPECT_EQ(opera, n.flag == 'o');
        EXPECT_EQ(fireFox, n.flag == 'f');
    }
    // Names that share a key are strings of their own with the same text.
    EXPECT_EQ(manager->displayStrings().googleCookies, manager->displayStrings().operaCookies);
    EXPECT_EQ(manager->displayStrings().systemCaches, "System Caches");
}

}  // namespace
