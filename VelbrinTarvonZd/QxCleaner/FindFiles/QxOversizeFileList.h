#pragma once
// The rows of the big and old file result list, without widgets: the full
// result set in arrival order, the rows shown (all, or those a filter keeps)
// in their order, the kind of each file, the column and kind sorts, the ticks,
// the kind counts and the bookkeeping of a removal.
//
//   QxOversizeFileList list;                 // sorts on a global queue
//   list.setChanged([&] { view->reload(); });
//   list.reloadData(items, true, 1);         // big files, largest first
//   list.sortByColumn(QxOversizeFileList::SizeColumn);
//
// Sorting and filtering a list of a hundred thousand rows takes longer than a
// frame, so each such request works on a snapshot of the rows' keys (size,
// date, and a collation key of the name computed once per row) through the
// runner, and the result replaces the shown rows on the main thread, unless a
// newer request came meanwhile. The default runner uses a global queue; tests
// pass one that runs at once. Every comparison is a strict weak order: equal
// sizes, dates or names fall back to the path.
//
// The list keeps the number of shown rows that are ticked, so the check-all
// state costs nothing per tick; ticks go through the list (setTicked,
// clickedAll). A request counts the ticks and kinds of its result where it
// runs, and the count is taken unless a tick came meanwhile.

#include "QxCleaner/QxFindItem.h"

#include <QCollatorSortKey>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The kinds of the count rows and kind buttons (the buttons' tags).
enum QxFileKind : int { QxKindDocuments = 1, QxKindImages = 2, QxKindMusic = 3, QxKindVideos = 4, QxKindOther = 5 };

// The type sets of the kinds, tested by exact membership (no conformance).
class QxFileKinds {
public:
    static const QxFileKinds& shared();
    QxFileKinds();

    // Types of the documents row: the fixed identifiers and the type table's
    // types of the word-processing "doc" and spreadsheet "xlsx" extensions.
    const QSet<QString>& documents() const { return documents_; }
    // Every image type of the type table that Qt's image readers can read.
    const QSet<QString>& images() const { return images_; }
    const QSet<QString>& videos() const { return videos_; }
    const QSet<QString>& music() const { return music_; }

    // The first set holding the type, in the order documents, images, videos,
    // music; other for none.
    int kindOfType(const QString& type) const;
    // True when the type is in the set of the kind alone (other: in none).
    bool isOfKind(const QString& type, int kind) const;
    // The type of a file of that name, from the type table.
    static QString typeOfName(const QString& fileName);

private:
    QSet<QString> documents_, images_, videos_, music_;
};

// One row: the finder's record and what the list keeps of it.
struct QxOversizeRow {
    QxFindItemPtr item;
    QString name;  // last path component, as shown
    QString type;  // content type
    int kind = QxKindOther;
    std::optional<QCollatorSortKey> nameKey;  // localised order of the name
    std::uint64_t size = 0;                   // the record's size and change date, kept for sorting off the main thread
    qint64 changeMs = 0;
    QByteArray pathBytes;  // ties are ordered by the host path
    bool gone = false;     // removed from the disk; written on the main thread before any later request
};
using QxOversizeRowPtr = std::shared_ptr<QxOversizeRow>;

class QxOversizeFileList {
public:
    enum Column { NameColumn, SizeColumn, AgeColumn };
    enum CheckState { Off, On, Mixed };
    // Runs a job off the main thread; the job then hands its result back to
    // the main thread itself through `post`.
    struct Runner {
        std::function<void(std::function<void()>)> background;
        std::function<void(std::function<void()>)> post;
    };
    // A runner that runs everything at once on the calling thread.
    static Runner immediate();

    explicit QxOversizeFileList(std::optional<Runner> runner = std::nullopt);
    ~QxOversizeFileList();
    QxOversizeFileList(const QxOversizeFileList&) = delete;
    QxOversizeFileList& operator=(const QxOversizeFileList&) = delete;

    // Called on the main thread after the shown rows changed (new set, order,
    // filter, removal); `reset` when the row count may have changed.
    void setChanged(std::function<void(bool reset)> changed) { changed_ = std::move(changed); }

    // A new result set: big files largest first, old files oldest first.
    // unit: 1 ages in months, anything else days.
    void reloadData(const QList<QxFindItemPtr>& items, bool big, std::int64_t unit);
    // Rows made ahead while a search still reports: each batch's rows are made
    // off the main thread as it comes, and kept sorted in the order of the
    // result the search is for (`big`), so that a following reloadData() of
    // the same kind with exactly these items, in this order, only merges the
    // last sorted runs (other items are made afresh, another kind is sorted).
    // clearPreparedRows() starts over, for a new search.
    void prepareRows(const QList<QxFindItemPtr>& batch);
    void clearPreparedRows(bool big);
    // reloadData() of every batch prepared since clearPreparedRows(), in their
    // order: the records never pass through the main thread, which takes the
    // sorted rows in one step.
    void reloadPreparedData(bool big, std::int64_t unit);
    bool isBig() const { return big_; }
    std::int64_t dateUnit() const { return dateUnit_; }
    // True while a request is being worked on.
    bool isBusy() const { return pending_ > 0; }

    // The shown rows and the full set.
    const QList<QxOversizeRowPtr>& rows() const { return listArray_; }
    const QList<QxOversizeRowPtr>& allRows() const { return searchArray_; }
    qsizetype count() const { return listArray_.size(); }

    // Header click: flips the one direction flag and sorts by the column.
    void sortByColumn(Column column);
    Column sortColumn() const { return sortColumn_; }
    bool isSortAsc() const { return isSortAsc_; }
    // The indicator the column shows: true ascending, false descending, none
    // for a column that is not the sort column.
    std::optional<bool> indicatorAscending(Column column) const;

    // Kind button: the kind's rows first, by name, then the rest in order; the
    // same kind again does nothing until resetKindSort().
    void sortByKind(int kind);
    void resetKindSort() { lastKind_ = 0; }
    int lastKind() const { return lastKind_; }

    // Filter by name: case-sensitive, in the full set's order; empty: all.
    void filter(const QString& text);
    QString filterText() const { return filterText_; }

    // Counts of the kinds 1 to 5 and their bars, from the shown rows when
    // there are any (an empty list keeps the last ones).
    int kindCount(int kind) const { return kind >= 1 && kind <= 5 ? counts_[kind - 1] : 0; }
    float kindShare(int kind) const { return kind >= 1 && kind <= 5 ? shares_[kind - 1] : 0; }

    // Ticks of shown rows.
    void setTicked(qsizetype row, bool ticked);
    void toggle(qsizetype row) { setTicked(row, !rows().value(row) || !rows()[row]->item->isSelected()); }
    CheckState checkAllState() const;
    qsizetype tickedCount() const { return ticked_; }
    // The check-all box clicked while in `state`: mixed becomes on; every shown
    // row takes the new state. Answers the new state.
    CheckState clickedAll(CheckState state);
    bool anyTicked() const { return ticked_ > 0; }

    // The shown rows that are ticked and whose file may be deleted (its folder
    // lets it be removed), in the shown order.
    QList<QxOversizeRowPtr> tickedDeletableRows() const;
    // After a removal of `rows`: outcome i belongs to rows[i]; removed and
    // missing files leave both lists; failed ones stay, ticked. The counts are
    // recomputed. A row past the end of the outcomes (a stopped removal) stays.
    enum class Outcome { Removed, Missing, Failed };
    void applyRemoval(const QList<QxOversizeRowPtr>& rows, const QList<Outcome>& outcomes);

    // The whole months or days from `date` to `now` (calendar components).
    static std::int64_t ageCount(const QDateTime& date, const QDateTime& now, std::int64_t unit);

private:
    // The first order of a result: big files by size descending, old files by age.
    static std::pair<Column, bool> initialOrder(bool big);
    void reload(std::optional<QList<QxFindItemPtr>> items, bool big, std::int64_t unit);
    struct Shared;
    // Queues a job over the rows as earlier requests leave them; its result
    // becomes the shown rows unless a newer request came meanwhile.
    void request(std::function<void(Shared&)> job, bool reset, bool recount);
    struct Tally;
    void finish(int generation, std::uint64_t tickRevision, const QList<QxOversizeRowPtr>& all,
                const QList<QxOversizeRowPtr>& list, const Tally& tally);
    void categoriesShowData(const Tally& tally);
    void notify(bool reset);

    Runner runner_;
    std::shared_ptr<Shared> shared_;  // generation of requests, outliving the list
    std::function<void(bool)> changed_;
    QList<QxOversizeRowPtr> searchArray_, listArray_;
    bool big_ = true;
    std::int64_t dateUnit_ = 1;
    bool isSortAsc_ = false;
    Column sortColumn_ = SizeColumn;
    int lastKind_ = 0;
    QString filterText_;
    std::array<int, 5> counts_{};
    std::array<float, 5> shares_{};
    qsizetype ticked_ = 0;            // shown rows ticked
    std::uint64_t tickRevision_ = 0;  // one more at every change of a tick
    int pending_ = 0;
    bool pendingReset_ = false, pendingRecount_ = false;
    bool anyGone_ = false;  // a removal took rows out: results of the jobs may still hold them
};

// The order of two rows for a column, a strict weak order (ties by path):
// negative when a comes first in the descending size or date order, or the
// ascending name order.
int qxCompareRows(const QxOversizeRow& a, const QxOversizeRow& b, QxOversizeFileList::Column column);

// The headline's text runs: the part before the first ":" grey in 12 points,
// the count after it in 16 points and the accent colour. No ":" leaves the
// text plain (no runs).
struct QxHeadlineRun {
    qsizetype start = 0, length = 0;
    int pointSize = 0;
    QColor colour;
};
QList<QxHeadlineRun> qxHeadlineRuns(const QString& text, std::int64_t count);
