// The big and old file finder's rules without widgets: the criteria's units
// and the settings of a search; the result list's order, kinds, counts,
// filter, ticks and the bookkeeping of a removal.
#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <functional>
#include <utility>

#include "VelbrinTarvonZd/QxCleaner/FindFiles/QxFindFilesCriteria.h"
#include "VelbrinTarvonZd/QxCleaner/FindFiles/QxOversizeFileList.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

// Each row pairs a typed text and unit with the bytes or seconds it must give. A megabyte is
// 1048576 bytes, so "10" gives 10485760, and a month is a flat 30 days, 30 * 86400 = 2592000
// seconds, whatever the calendar says.
TEST(FindFilesCriteria, UnitTable) {
    struct Case {
        const char* text;
        int unit;
        bool age;
        // One double serves both halves of the table. It is cast to a 64-bit integer for the size
        // rows, so a size expected here has to be a whole number of bytes.
        double expected;
    };
    // Text that is not wholly a finite, non-negative number counts as 0 and raises no error:
    // "12abc" is not read as 12, and "inf" and "nan" are turned down although a number parser may
    // accept them. Fractions are allowed, so half a day is 43200 seconds.
    const Case cases[] = {
        {"10", QxSizeMegabytes, false, 10485760.0},
        {"1", QxSizeGigabytes, false, 1073741824.0},
        {"1", QxAgeMonths, true, 2592000.0},
        {"5", QxAgeDays, true, 432000.0},
        {"0.5", QxAgeDays, true, 43200.0},
        {"abc", QxSizeMegabytes, false, 0},
        {"-5", QxSizeMegabytes, false, 0},
        {"", QxAgeDays, true, 0},
        {"inf", QxAgeDays, true, 0},
        {"nan", QxSizeMegabytes, false, 0},
        {"2.5", QxSizeMegabytes, false, 2621440.0},
        {"12abc", QxSizeMegabytes, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Ages stay floating point and are compared with a tolerance. Sizes are whole bytes and
        // must match exactly, as 2.5 MB does with 2621440.
        if (c.age)
            EXPECT_DOUBLE_EQ(qxAgeInSeconds(c.text, c.unit), c.expected);
        else
            EXPECT_EQ(qxSizeInBytes(c.text, c.unit), std::uint64_t(c.expected));
    }
    // Truncated to whole bytes; beyond the 64-bit range capped, not undefined.
    EXPECT_EQ(qxSizeInBytes("0.0000001", QxSizeMegabytes), 0u);
    // Converting a double beyond the target's range to an integer is undefined in C++, so the cap
    // has to be applied before the conversion. A result of 0 here would turn a huge limit into no
    // limit.
    EXPECT_EQ(qxSizeInBytes("1e300", QxSizeGigabytes), std::numeric_limits<std::uint64_t>::max());
}

TEST(FindFilesCriteria, ComboItemsAndUnitChange) {
    EXPECT_EQ(qxSizeComboItems(QxSizeMegabytes), (QList<int>{10, 50, 100, 300, 500}));
    EXPECT_EQ(qxSizeComboItems(QxSizeGigabytes), (QList<int>{1, 3, 5, 8, 10}));
    EXPECT_EQ(qxAgeComboItems(QxAgeMonths), (QList<int>{1, 3, 6, 9, 12}));
    // Each unit has its own suggestions, and their first entry matters: it is what an empty box
    // falls back to when the unit changes, as the "5" for days shows below.
    EXPECT_EQ(qxAgeComboItems(QxAgeDays), (QList<int>{5, 10, 15, 20, 25}));
    // A typed value stays across a unit change, now read in the new unit.
    EXPECT_EQ(qxComboTextAfterUnitChange("7", qxSizeComboItems(QxSizeGigabytes)), "7");
    // The same "7" would be 7 * 1048576 bytes under megabytes. The unit change leaves the text
    // alone, so the limit itself grows 1024 times.
    EXPECT_EQ(qxSizeInBytes("7", QxSizeGigabytes), 7ull * 1073741824ull);
    EXPECT_EQ(qxComboTextAfterUnitChange("", qxAgeComboItems(QxAgeDays)), "5");
    EXPECT_EQ(qxFormatG(10), "10");
    EXPECT_EQ(qxFormatG(2.5), "2.5");
}

// The first argument picks the criterion: 0 searches by size, 1 by age. Both boxes are handed over
// each time, and the one that does not apply must leave its field at 0, or a big file search would
// also be limited by age.
TEST(FindFilesCriteria, SearchSettingsCarryOneCriterion) {
    const QxFindFilesSettings big = qxFindFilesSettings(0, "10.7", QxSizeMegabytes, "3", QxAgeMonths);
    // 10.7 * 1048576 is 11219763.2, and the fraction is cut off, giving 11219763 bytes.
    EXPECT_EQ(big.minSize, std::uint64_t(10.7 * 1048576.0));
    EXPECT_EQ(big.latestTime, 0);
    const QxFindFilesSettings old = qxFindFilesSettings(1, "500", QxSizeMegabytes, "3", QxAgeMonths);
    EXPECT_EQ(old.minSize, 0u);
    // Despite its name the field holds an age in seconds and not a point in time: 3 months are
    // 7776000.
    EXPECT_DOUBLE_EQ(old.latestTime, 3 * 2592000.0);
}

// --- the result list ---

QxFindItemPtr item(const QString& path, std::uint64_t size, const QDateTime& changed = {}) {
    // A default QDateTime is invalid, which marks the date as left out. Such items get the current
    // time, so tests about sizes and names need not care about dates.
    return std::make_shared<QxFindItem>(path, changed.isValid() ? changed : QDateTime::currentDateTime(), size);
}

// The shown rows ticked, counted row by row.
qsizetype tickedRows(const QxOversizeFileList& list) {
    // This reads the tick on each item and does not ask the list, which makes it an independent
    // check of the count the list keeps for itself.
    return std::count_if(list.rows().cbegin(), list.rows().cend(),
                         [](const QxOversizeRowPtr& row) { return row->item->isSelected(); });
}

// The names come back in display order, so one comparison checks both which rows are shown and how
// they are sorted.
QStringList names(const QxOversizeFileList& list) {
    QStringList out;
    for (const QxOversizeRowPtr& row : list.rows()) out << row->name;
    return out;
}

class OversizeListTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureGuiApp(); }
    // With the immediate runner a request has finished when the call returns, so these tests can
    // read the rows on the next line. Each test gets a fresh list, and no sort, filter or tick
    // carries over.
    QxOversizeFileList list{QxOversizeFileList::immediate()};
};

TEST_F(OversizeListTest, BigFilesLargestFirstAndHeaderClicksFlip) {
    list.reloadData({item("/u/b.bin", 20), item("/u/a.bin", 30), item("/u/d.bin", 20), item("/u/c.bin", 10)}, true, 1);
    // Equal sizes are ordered by path.
    EXPECT_EQ(names(list), (QStringList{"a.bin", "b.bin", "d.bin", "c.bin"}));
    EXPECT_EQ(list.sortColumn(), QxOversizeFileList::SizeColumn);
    EXPECT_EQ(list.indicatorAscending(QxOversizeFileList::SizeColumn), false);
    // The indicator has three states: ascending, descending, and no value for a column the list is
    // not sorted by.
    EXPECT_EQ(list.indicatorAscending(QxOversizeFileList::NameColumn), std::nullopt);

    list.sortByColumn(QxOversizeFileList::SizeColumn);
    // Flipping the direction is not the same as reversing the rows. b.bin and d.bin both have 20
    // bytes and stay in path order either way; a plain reversal would give c, d, b, a.
    EXPECT_EQ(names(list), (QStringList{"c.bin", "b.bin", "d.bin", "a.bin"}));
    EXPECT_EQ(list.indicatorAscending(QxOversizeFileList::SizeColumn), true);
    list.sortByColumn(QxOversizeFileList::SizeColumn);
    EXPECT_EQ(names(list), (QStringList{"a.bin", "b.bin", "d.bin", "c.bin"}));
    EXPECT_EQ(list.indicatorAscending(QxOversizeFileList::SizeColumn), false);
}

TEST_F(OversizeListTest, OldFilesOldestFirstWithAgeIndicatorReversed) {
    const QDateTime now = QDateTime::currentDateTime();
    // The second argument false loads the list as old files, which sorts by date instead of size.
    // The sizes are all 1, so they cannot help to produce the expected order.
    list.reloadData({item("/u/new.txt", 1, now.addDays(-2)), item("/u/oldest.txt", 1, now.addDays(-400)),
                     item("/u/mid.txt", 1, now.addDays(-40))},
                    false, 0);
    EXPECT_EQ(names(list), (QStringList{"oldest.txt", "mid.txt", "new.txt"}));
    EXPECT_EQ(list.sortColumn(), QxOversizeFileList::AgeColumn);
    EXPECT_TRUE(list.isSortAsc());
    // The list sorts by date, ascending, while the column shows an age. The oldest date is the
    // largest age, so the arrow has to be the opposite of isSortAsc().
    EXPECT_EQ(list.indicatorAscending(QxOversizeFileList::AgeColumn), false);  // an age: descending
    list.sortByColumn(QxOversizeFileList::AgeColumn);
    EXPECT_EQ(names(list), (QStringList{"new.txt", "mid.txt", "oldest.txt"}));
    EXPECT_EQ(list.indicatorAscending(QxOversizeFileList::AgeColumn), true);
}

TEST_F(OversizeListTest, AgeCountsWholeCalendarUnits) {
    const QDateTime now(QDate(2026, 3, 15), QTime(12, 0));
    // The last argument picks the unit, 1 for months and 0 for days. From 15 January 11:00 to 15
    // March 12:00 two whole months have passed; starting on 16 January, the second month would end
    // on 16 March, so the answer is 1.
    EXPECT_EQ(QxOversizeFileList::ageCount(QDateTime(QDate(2026, 1, 15), QTime(11, 0)), now, 1), 2);
    EXPECT_EQ(QxOversizeFileList::ageCount(QDateTime(QDate(2026, 1, 16), QTime(11, 0)), now, 1), 1);
    // 10 March 13:00 to 15 March 12:00 is 4 days and 23 hours. Counting the dates alone would give
    // 5.
    EXPECT_EQ(QxOversizeFileList::ageCount(QDateTime(QDate(2026, 3, 10), QTime(13, 0)), now, 0), 4);
    // A file dated in the future has the age 0, never a negative one.
    EXPECT_EQ(QxOversizeFileList::ageCount(now.addSecs(60), now, 0), 0);
}

TEST_F(OversizeListTest, KindTable) {
    const QxFileKinds& kinds = QxFileKinds::shared();
    struct Case {
        const char* name;
        int kind;
    };
    // The extension decides, regardless of case, as photo.JPG shows. The sets are narrower than
    // one might expect: letter.doc is a document but letter.docx is not, and track.wav is not
    // music.
    const Case cases[] = {
        {"report.pdf", QxKindDocuments}, {"notes.txt", QxKindDocuments}, {"letter.doc", QxKindDocuments},
        {"sums.xlsx", QxKindDocuments},  {"photo.png", QxKindImages},    {"photo.JPG", QxKindImages},
        {"song.mp3", QxKindMusic},       {"film.mp4", QxKindVideos},     {"film.mov", QxKindVideos},
        {"track.wav", QxKindOther},      {"track.m4a", QxKindOther},     {"data.bin", QxKindOther},
        {"noextension", QxKindOther},    {"page.html", QxKindOther},     {"letter.docx", QxKindOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kinds.kindOfType(QxFileKinds::typeOfName(c.name)), c.kind);
    }
    // Exactly MPEG-4 audio is a video; another kind of audio is other.
    EXPECT_EQ(kinds.kindOfType("public.mpeg-4-audio"), QxKindVideos);
    EXPECT_EQ(kinds.kindOfType("public.audio"), QxKindMusic);
    // Membership is by the exact type identifier. AIFF is a kind of audio, yet its type does not
    // inherit the music kind from "public.audio".
    EXPECT_EQ(kinds.kindOfType("public.aiff-audio"), QxKindOther);
    // The images row holds image types only, and only those the readers decode.
    EXPECT_TRUE(kinds.images().contains("public.png"));
    EXPECT_FALSE(kinds.images().contains("com.adobe.photoshop-image"));
}

TEST_F(OversizeListTest, CountsAndBars) {
    // One document and 199 other files make 200 records, which puts the document's true share at
    // 0.005, below the least share that is drawn.
    QList<QxFindItemPtr> items{item("/u/one.pdf", 5)};
    for (int i = 0; i < 199; ++i) items << item(QStringLiteral("/u/f%1.bin").arg(i), 5);
    list.reloadData(items, true, 1);
    EXPECT_EQ(list.kindCount(QxKindDocuments), 1);
    EXPECT_EQ(list.kindCount(QxKindOther), 199);
    EXPECT_FLOAT_EQ(list.kindShare(QxKindDocuments), 0.009f);  // 1/200 is drawn at the least share
    // A kind with no files gets the least share as well, so an empty kind and a very small one
    // look alike.
    EXPECT_FLOAT_EQ(list.kindShare(QxKindImages), 0.009f);
    // The large share is not cut to make room for the raised ones: 0.995 + 0.009 + 0.009 is
    // already 1.013, so the shares must not be treated as parts that add up to 1.
    EXPECT_FLOAT_EQ(list.kindShare(QxKindOther), 0.995f);
}

TEST_F(OversizeListTest, FilterIsCaseSensitiveInArrivalOrderAndAMissKeepsCounts) {
    list.reloadData(
        {item("/u/Report-b.pdf", 1), item("/u/report-a.pdf", 3), item("/u/Report-c.png", 2), item("/u/x.mp3", 4)}, true,
        1);
    list.filter("Report");
    EXPECT_EQ(names(list), (QStringList{"Report-b.pdf", "Report-c.png"}));  // arrival order, not the size order
    // After a filter that matches, the counts cover the matching rows alone: one pdf and one png,
    // although two pdf files were loaded.
    EXPECT_EQ(list.kindCount(QxKindDocuments), 1);
    EXPECT_EQ(list.kindCount(QxKindImages), 1);
    list.filter("nothing");
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.kindCount(QxKindDocuments), 1);
    // The filter that found nothing left the earlier figures in place: 1 image out of the 2 rows
    // of the "Report" filter is 0.5.
    EXPECT_FLOAT_EQ(list.kindShare(QxKindImages), 0.5f);
    list.filter("");
    // Clearing the filter does not bring back the size order from the load either, which would
    // start with x.mp3 at 4 bytes. The rows come back as they arrived.
    EXPECT_EQ(names(list), (QStringList{"Report-b.pdf", "report-a.pdf", "Report-c.png", "x.mp3"}));
    EXPECT_EQ(list.kindCount(QxKindMusic), 1);
}

TEST_F(OversizeListTest, KindButtonSortsOnceUntilReset) {
    list.reloadData({item("/u/z.pdf", 1), item("/u/b.mp3", 4), item("/u/a.pdf", 2), item("/u/c.png", 3)}, true, 1);
    EXPECT_EQ(names(list), (QStringList{"b.mp3", "c.png", "a.pdf", "z.pdf"}));
    list.sortByKind(QxKindDocuments);
    // The chosen kind moves to the front and the other rows keep the order they had, b.mp3 before
    // c.png.
    EXPECT_EQ(names(list), (QStringList{"a.pdf", "z.pdf", "b.mp3", "c.png"}));
    // The kind sort left the column and its direction alone, so this click still flips size from
    // descending to ascending.
    list.sortByColumn(QxOversizeFileList::SizeColumn);  // smallest first
    EXPECT_EQ(names(list), (QStringList{"z.pdf", "a.pdf", "c.png", "b.mp3"}));
    list.sortByKind(QxKindDocuments);  // the same button again: nothing
    EXPECT_EQ(names(list), (QStringList{"z.pdf", "a.pdf", "c.png", "b.mp3"}));
    list.resetKindSort();  // the back button
    list.sortByKind(QxKindDocuments);
    // The list showed z.pdf before a.pdf, yet a.pdf leads again: the chosen kind's rows are put in
    // an order of their own, while c.png and b.mp3 stay as they were.
    EXPECT_EQ(names(list), (QStringList{"a.pdf", "z.pdf", "c.png", "b.mp3"}));
    list.sortByKind(QxKindOther);  // none of the four sets
    EXPECT_EQ(names(list).first(), "a.pdf");
    // The block on repeating applies to the same kind. A different one takes effect at once,
    // without a reset.
    list.sortByKind(QxKindMusic);
    EXPECT_EQ(names(list).first(), "b.mp3");
}

TEST_F(OversizeListTest, TicksAndCheckAll) {
    list.reloadData({item("/u/a", 3), item("/u/b", 2), item("/u/c", 1)}, true, 1);
    EXPECT_EQ(list.checkAllState(), QxOversizeFileList::Off);
    list.toggle(0);
    list.toggle(1);
    EXPECT_EQ(list.checkAllState(), QxOversizeFileList::Mixed);
    list.toggle(2);
    EXPECT_EQ(list.checkAllState(), QxOversizeFileList::On);
    list.toggle(1);
    EXPECT_EQ(list.checkAllState(), QxOversizeFileList::Mixed);
    // The argument is the state the box arrives in after the click. Mixed counts as a wish to tick
    // everything, so the call returns On, the state the box must then show.
    EXPECT_EQ(list.clickedAll(QxOversizeFileList::Mixed), QxOversizeFileList::On);
    EXPECT_EQ(list.checkAllState(), QxOversizeFileList::On);
    EXPECT_EQ(list.clickedAll(QxOversizeFileList::Off), QxOversizeFileList::Off);
    EXPECT_FALSE(list.anyTicked());
    // Check-all reaches the shown rows only.
    list.filter("a");
    list.clickedAll(QxOversizeFileList::On);
    list.filter("");
    // Just "a" was shown when everything was ticked, so with three rows back one is ticked and two
    // are not.
    EXPECT_EQ(list.checkAllState(), QxOversizeFileList::Mixed);
}

// The list keeps its ticked count instead of counting: after every kind of
// change the count must equal the ticks of the shown rows.
TEST_F(OversizeListTest, TickedCountFollowsTicksFiltersSortsAndReloads) {
    // The ticks live on these shared items and not on the rows, so reloading the same items brings
    // their ticks along and the list has to count them afresh.
    const QList<QxFindItemPtr> items = {item("/u/a.pdf", 4), item("/u/b.pdf", 3), item("/u/c.png", 2),
                                        item("/u/d.txt", 1)};
    list.reloadData(items, true, 1);
    // The steps run in order, each on the state the one before left, so moving one changes what
    // the later ones test. For example "check-all on" ticks the three rows matching ".p", and
    // clearing the filter then shows four rows with three ticked.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"tick", [&] { list.setTicked(0, true); }},
        {"tick again", [&] { list.setTicked(0, true); }},
        {"untick what is not ticked", [&] { list.setTicked(1, false); }},
        {"row out of range", [&] { list.setTicked(9, true); }},
        {"sort", [&] { list.sortByColumn(QxOversizeFileList::NameColumn); }},
        {"kind sort", [&] { list.sortByKind(QxKindImages); }},
        {"filter keeps the ticked row", [&] { list.filter("a."); }},
        {"check-all over the filtered rows", [&] { list.clickedAll(QxOversizeFileList::Off); }},
        {"filter cleared", [&] { list.filter(""); }},
        {"filter drops the ticked row", [&] { list.filter(".p"); }},
        {"check-all on", [&] { list.clickedAll(QxOversizeFileList::Mixed); }},
        {"filter cleared again", [&] { list.filter(""); }},
        {"the same records again, some ticked", [&] { list.reloadData(items, true, 1); }},
        {"untick", [&] { list.toggle(0); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        EXPECT_EQ(list.tickedCount(), tickedRows(list));
        EXPECT_EQ(list.anyTicked(), tickedRows(list) > 0);
    }
}

// Rows made while the search reports are kept sorted batch by batch; the
// shown list, its counts and ticks must be those of one reload of all the
// records, whatever the batches, and the order the batches were sorted in.
TEST(OversizeListPrepared, BatchesShowAsOneReloadWould) {
    vb::test::ensureGuiApp();
    const QDateTime now = QDateTime::currentDateTime();
    QList<QxFindItemPtr> items;
    // Sizes and dates with ties (ordered by path), in no order.
    for (int i = 0; i < 60; ++i)
        items << item(QStringLiteral("/u/%1/f%2.%3").arg((i * 37) % 11).arg(i).arg(i % 3 ? "pdf" : "png"),
                      std::uint64_t((i * 7) % 13), now.addSecs(-3600 * ((i * 5) % 17)));
    // Both lists hold the same item objects, so this one tick is seen by each of them and is the 1
    // expected of tickedCount below.
    items[4]->setIsSelected(true);
    struct Case {
        const char* name;
        bool preparedBig, shownBig;
        QList<int> batches;  // sizes, in order
    };
    // Each list of batches has to add up to the 60 items. The sixty batches of one are written
    // with parentheses because braces would mean two batches, of 60 and of 1.
    const Case cases[] = {
        {"big, one batch", true, true, {60}},
        {"big, batches of one", true, true, QList<int>(60, 1)},
        {"big, uneven batches", true, true, {1, 2, 20, 3, 3, 30, 1}},
        {"old, uneven batches", false, false, {7, 7, 7, 7, 7, 25}},
        {"prepared as big, shown as old", true, false, {10, 20, 30}},
        {"prepared as old, shown as big", false, true, {30, 20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QxOversizeFileList whole{QxOversizeFileList::immediate()};
        whole.reloadData(items, c.shownBig, 1);

        QxOversizeFileList list{QxOversizeFileList::immediate()};
        // This must come before the first batch: it empties the prepared rows and fixes the order
        // in which the coming batches are merged.
        list.clearPreparedRows(c.preparedBig);
        qsizetype at = 0;
        for (int n : c.batches) {
            list.prepareRows(items.mid(at, n));
            at += n;
        }
        ASSERT_EQ(at, items.size());
        // The order shown may differ from the one the batches were prepared in. The rows must then
        // be sorted again, or a list prepared by size would appear as the old file list.
        list.reloadPreparedData(c.shownBig, 1);
        EXPECT_EQ(names(list), names(whole));
        EXPECT_EQ(list.allRows().size(), items.size());
        for (qsizetype i = 0; i < items.size(); ++i) EXPECT_EQ(list.allRows()[i]->item, items[i]);  // arrival order
        EXPECT_EQ(list.tickedCount(), 1);
        for (int kind = 1; kind <= 5; ++kind) EXPECT_EQ(list.kindCount(kind), whole.kindCount(kind));
        // A second search of the same list starts over.
        list.clearPreparedRows(c.preparedBig);
        list.prepareRows(items.mid(0, 3));
        list.reloadPreparedData(c.shownBig, 1);
        // Three rows and not 63: the rows of the first search must be gone.
        EXPECT_EQ(list.count(), 3);
    }
}

TEST(OversizeListAsync, ATickWhileARequestRunsIsCounted) {
    vb::test::ensureGuiApp();
    // Nothing runs by itself here. Work and results wait in these two queues until the test takes
    // them out, which lets it place a tick exactly between the two halves of a request.
    QList<std::function<void()>> background, posted;
    QxOversizeFileList::Runner runner{[&](std::function<void()> fn) { background << std::move(fn); },
                                      [&](std::function<void()> fn) { posted << std::move(fn); }};
    QxOversizeFileList list(runner);
    list.reloadData({item("/u/a", 1), item("/u/b", 2), item("/u/c", 3)}, true, 1);
    background.takeFirst()();
    posted.takeFirst()();
    ASSERT_EQ(list.count(), 3);

    // The filter is counted where it runs, before the tick reaches the row.
    list.filter("b");
    background.takeFirst()();
    // Big files come largest first, so the rows are c, b, a and index 1 is "b".
    list.setTicked(1, true);  // "b", still shown until the filter's result lands
    posted.takeFirst()();
    ASSERT_EQ(names(list), QStringList{"b"});
    EXPECT_EQ(list.tickedCount(), 1);
    EXPECT_EQ(list.checkAllState(), QxOversizeFileList::On);
}

TEST_F(OversizeListTest, RemovalTakesRemovedAndMissingRowsOutOfBothLists) {
    vb::test::FixtureRoot root;
    const QString home = "/Users/tester/";
    root.file(home + "a.pdf", 10);
    root.file(home + "b.pdf", 20);
    root.file(home + "c.png", 30);
    list.reloadData(
        {item(home + "a.pdf", 10), item(home + "b.pdf", 20), item(home + "c.png", 30), item(home + "gone.txt", 5)},
        true, 1);
    list.filter(".p");  // a, b, c
    for (qsizetype i = 0; i < list.count(); ++i) list.setTicked(i, true);
    list.setTicked(2, false);  // c stays unticked
    ASSERT_EQ(names(list), (QStringList{"a.pdf", "b.pdf", "c.png"}));
    list.filter("");
    list.setTicked(3, true);  // gone.txt: not on the disk
    const QList<QxOversizeRowPtr> taken = list.tickedDeletableRows();
    QStringList takenNames;
    for (const auto& row : taken) takenNames << row->name;
    EXPECT_EQ(takenNames, (QStringList{"a.pdf", "b.pdf", "gone.txt"}));

    using O = QxOversizeFileList::Outcome;
    // The tick is taken away between collecting the rows and reporting the outcome, so the check
    // below proves that applyRemoval sets it again and does not merely leave it alone.
    taken[1]->item->setIsSelected(false);
    // The outcomes match the taken rows by position: a.pdf removed, b.pdf failed, gone.txt
    // missing. A missing file leaves the list like a removed one, since there is nothing left to
    // show.
    list.applyRemoval(taken, {O::Removed, O::Failed, O::Missing});
    EXPECT_EQ(names(list), (QStringList{"b.pdf", "c.png"}));
    EXPECT_TRUE(taken[1]->item->isSelected()) << "a failed file stays ticked";
    EXPECT_EQ(list.tickedCount(), 1);
    EXPECT_EQ(list.allRows().size(), 2);
    // A .txt file is a document too, so the count goes from 3 to 1 with a.pdf and gone.txt away.
    EXPECT_EQ(list.kindCount(QxKindDocuments), 1);
    EXPECT_EQ(list.kindCount(QxKindOther), 0);
    list.filter("pdf");  // the full list no longer holds them either
    EXPECT_EQ(names(list), (QStringList{"b.pdf"}));
}

TEST(OversizeListAsync, AStaleResultIsDroppedAndTheLastRequestWins) {
    vb::test::ensureGuiApp();
    QList<std::function<void()>> background, posted;
    QxOversizeFileList::Runner runner{[&](std::function<void()> fn) { background << std::move(fn); },
                                      [&](std::function<void()> fn) { posted << std::move(fn); }};
    QxOversizeFileList list(runner);
    int changes = 0;
    list.setChanged([&](bool) { ++changes; });
    list.reloadData({item("/u/a", 1), item("/u/b", 2)}, true, 1);
    // The sort is asked for before the reload has run, so it has to work on the records of that
    // pending reload and not on the empty list now shown.
    list.sortByColumn(QxOversizeFileList::SizeColumn);
    EXPECT_TRUE(list.isBusy());
    EXPECT_EQ(list.count(), 0);
    while (!background.isEmpty()) background.takeFirst()();
    ASSERT_EQ(posted.size(), 2);
    posted.takeFirst()();  // the reload's result: a newer request is on its way
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(list.count(), 0);
    posted.takeFirst()();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(list.isBusy());
    // A load as big files would put b first with its 2 bytes. The click flipped that to smallest
    // first, so a leads.
    EXPECT_EQ(names(list), (QStringList{"a", "b"}));  // the sort applied over the reload
    EXPECT_EQ(list.kindCount(QxKindOther), 2);        // the reload's count still made
}

TEST(OversizeHeadline, Runs) {
    const QList<QxHeadlineRun> runs = qxHeadlineRuns("Big files found:1234 in all", 1234);
    ASSERT_EQ(runs.size(), 2);
    // "Big files found" is 15 characters. The colon at index 15 belongs to neither run, so the
    // number starts at 16.
    EXPECT_EQ(runs[0].start, 0);
    EXPECT_EQ(runs[0].length, 15);
    EXPECT_EQ(runs[0].pointSize, 12);
    EXPECT_EQ(runs[0].colour, QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3));
    EXPECT_EQ(runs[1].start, 16);
    // The length comes from the digits of the count passed in, 4 for 1234, which leaves " in all"
    // without a run.
    EXPECT_EQ(runs[1].length, 4);
    EXPECT_EQ(runs[1].pointSize, 16);
    EXPECT_EQ(runs[1].colour, QColor(58, 188, 212));
    EXPECT_TRUE(qxHeadlineRuns("No colon 12", 12).isEmpty());
    // 12345 has five digits but a single character follows the colon, so the run is cut to 1. A
    // longer run would point beyond the end of the text.
    EXPECT_EQ(qxHeadlineRuns("Found:9", 12345)[1].length, 1);  // never past the text
}

}  // namespace
