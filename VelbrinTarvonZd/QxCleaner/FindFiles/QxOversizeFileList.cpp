#include "VelbrinTarvonZd/QxCleaner/FindFiles/QxOversizeFileList.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <tuple>
#include <utility>

#include "platform/dispatch/dispatch.h"
#include "platform/files/content_types.h"

// --- kinds ---

const QxFileKinds& QxFileKinds::shared() {
    static const QxFileKinds kinds;
    return kinds;
}

QxFileKinds::QxFileKinds() {
    documents_ = {QStringLiteral("com.adobe.pdf"),        QStringLiteral("com.apple.rtfd"),
                  QStringLiteral("com.apple.flat-rtfd"),  QStringLiteral("com.apple.txn.text-multimedia-data"),
                  QStringLiteral("com.apple.webarchive"), QStringLiteral("public.text"),
                  QStringLiteral("public.plain-text"),    QStringLiteral("public.xml"),
                  typeOfName(QStringLiteral("x.doc")),    typeOfName(QStringLiteral("x.xlsx"))};
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        const QString type = typeOfName(QStringLiteral("x.") + QString::fromLatin1(format));
        if (vb::uti::conformsTo(type, QStringLiteral("public.image"))) images_.insert(type);
    }
    videos_ = {QStringLiteral("public.movie"),        QStringLiteral("public.audiovisual-content"),
               QStringLiteral("public.video"),        QStringLiteral("com.apple.quicktime-movie"),
               QStringLiteral("public.mpeg"),         QStringLiteral("public.mpeg-4"),
               QStringLiteral("public.mpeg-4-audio"), QStringLiteral("com.apple.protected-mpeg-4-audio")};
    music_ = {QStringLiteral("public.audio"), QStringLiteral("public.mp3")};
}

QString QxFileKinds::typeOfName(const QString& fileName) { return vb::uti::typeForName(fileName, false); }

int QxFileKinds::kindOfType(const QString& type) const {
    if (documents_.contains(type)) return QxKindDocuments;
    if (images_.contains(type)) return QxKindImages;
    if (videos_.contains(type)) return QxKindVideos;
    if (music_.contains(type)) return QxKindMusic;
    return QxKindOther;
}

bool QxFileKinds::isOfKind(const QString& type, int kind) const {
    switch (kind) {
    case QxKindDocuments: return documents_.contains(type);
    case QxKindImages: return images_.contains(type);
    case QxKindMusic: return music_.contains(type);
    case QxKindVideos: return videos_.contains(type);
    default:
        return !documents_.contains(type) && !images_.contains(type) && !music_.contains(type) &&
               !videos_.contains(type);
    }
}

// --- order ---

namespace {

int compareNames(const QxOversizeRow& a, const QxOversizeRow& b) {
    if (a.nameKey && b.nameKey) return a.nameKey->compare(*b.nameKey);
    return QString::localeAwareCompare(a.name, b.name);
}

// The column's own order, 0 for a tie.
int primaryOrder(const QxOversizeRow& a, const QxOversizeRow& b, QxOversizeFileList::Column column) {
    switch (column) {
    case QxOversizeFileList::NameColumn: return compareNames(a, b);
    case QxOversizeFileList::SizeColumn: return a.size > b.size ? -1 : a.size < b.size ? 1 : 0;
    case QxOversizeFileList::AgeColumn: return a.changeMs > b.changeMs ? -1 : a.changeMs < b.changeMs ? 1 : 0;
    }
    return 0;
}

int comparePaths(const QxOversizeRow& a, const QxOversizeRow& b) {
    const int c = a.pathBytes.compare(b.pathBytes);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void sortRows(QList<QxOversizeRowPtr>& rows, QxOversizeFileList::Column column, bool ascending) {
    std::sort(rows.begin(), rows.end(), [column, ascending](const QxOversizeRowPtr& a, const QxOversizeRowPtr& b) {
        int r = primaryOrder(*a, *b, column);
        if (r != 0) return (ascending ? -r : r) < 0;
        return comparePaths(*a, *b) < 0;
    });
}

// A row with its place in the order of a size or age column as one number, so
// that sorted runs are compared and merged without reading the rows (ties, equal
// sizes, by the path).
struct KeyedRow {
    std::uint64_t key;
    QxOversizeRowPtr row;
};
using KeyedRun = std::vector<KeyedRow>;

std::uint64_t orderKey(const QxOversizeRow& row, QxOversizeFileList::Column column, bool ascending) {
    const std::uint64_t k = column == QxOversizeFileList::SizeColumn
                                ? row.size
                                : std::uint64_t(row.changeMs) ^ (std::uint64_t(1) << 63);  // signed order
    return ascending ? k : ~k;
}

bool keyedLess(const KeyedRow& a, const KeyedRow& b) {
    return a.key != b.key ? a.key < b.key : comparePaths(*a.row, *b.row) < 0;
}

// Merges the last sorted runs into one while the one before is no longer than
// the last, so the runs shrink from first to last (with batches of about one
// size, a row is merged about log2(batches) times over the whole search, and
// a few runs are left at any time).
void mergeRuns(std::vector<KeyedRun>& runs) {
    while (runs.size() >= 2 && runs[runs.size() - 2].size() <= runs.back().size()) {
        KeyedRun& a = runs[runs.size() - 2];
        KeyedRun& b = runs.back();
        KeyedRun merged;
        merged.reserve(a.size() + b.size());
        std::merge(std::make_move_iterator(a.begin()), std::make_move_iterator(a.end()),
                   std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()), std::back_inserter(merged),
                   keyedLess);
        runs.pop_back();
        runs.back() = std::move(merged);
    }
}

// The rows of every run in order, in one pass over them all (no run of the
// merge in between: fresh memory is slow to touch the first time).
QList<QxOversizeRowPtr> mergeAll(std::vector<KeyedRun>& runs) {
    std::size_t total = 0;
    std::vector<std::pair<KeyedRun::iterator, KeyedRun::iterator>> heads;
    for (KeyedRun& run : runs) {
        total += run.size();
        if (!run.empty()) heads.emplace_back(run.begin(), run.end());
    }
    QList<QxOversizeRowPtr> out;
    out.reserve(qsizetype(total));
    while (!heads.empty()) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < heads.size(); ++i)
            if (keyedLess(*heads[i].first, *heads[best].first)) best = i;
        out.append(std::move(heads[best].first->row));
        if (++heads[best].first == heads[best].second) heads.erase(heads.begin() + std::ptrdiff_t(best));
    }
    return out;
}

QList<QxOversizeRowPtr> withoutGone(const QList<QxOversizeRowPtr>& rows) {
    QList<QxOversizeRowPtr> out;
    out.reserve(rows.size());
    for (const QxOversizeRowPtr& row : rows)
        if (!row->gone) out.append(row);
    return out;
}

bool mayBeDeleted(const QxFindItem& item) {
    const QByteArray host = item.hostPathBytes();
    struct stat st;
    if (::lstat(host.constData(), &st) != 0) return true;  // already gone: reported missing
    // The folder asked by its bytes (its name may not be valid UTF-8).
    const qsizetype slash = host.lastIndexOf('/');
    return ::access(slash > 0 ? host.left(slash).constData() : "/", W_OK) == 0;
}

// The rows of `items` (null ones left out), appended in order; off the main
// thread. Rows made batch by batch grow the list as appends do: reserving the
// exact size at every batch would copy every earlier row again each time.
void appendRows(QList<QxOversizeRowPtr>& rows, const QList<QxFindItemPtr>& items, const QCollator& collator) {
    const QxFileKinds& kinds = QxFileKinds::shared();
    if (rows.isEmpty()) rows.reserve(items.size());
    for (const QxFindItemPtr& item : items) {
        if (!item) continue;
        auto row = std::make_shared<QxOversizeRow>();
        row->item = item;
        const QString path = item->displayPath();
        row->name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        row->type = QxFileKinds::typeOfName(row->name);
        row->kind = kinds.kindOfType(row->type);
        row->nameKey = collator.sortKey(row->name);
        row->size = item->fileSize();
        row->changeMs = item->contentChangeDate().toMSecsSinceEpoch();
        row->pathBytes = item->hostPathBytes();
        rows.append(std::move(row));
    }
}

// Lets go of a list off the main thread: dropping the last hold on a hundred
// thousand rows (and their records) takes longer than a frame.
template <class T>
void releaseElsewhere(QList<T>&& list) {
    if (list.size() < 1000) return;
    vb::dispatch::asyncGlobal([gone = std::move(list)] {});
}

}  // namespace

int qxCompareRows(const QxOversizeRow& a, const QxOversizeRow& b, QxOversizeFileList::Column column) {
    const int r = primaryOrder(a, b, column);
    return r != 0 ? r : comparePaths(a, b);
}

// --- the list ---

// What a result holds: its rows, those ticked, and the rows of each kind.
struct QxOversizeFileList::Tally {
    qsizetype rows = 0, ticked = 0;
    std::array<int, 5> kinds{};

    void add(const QxOversizeRow& row) {
        ++rows;
        ticked += row.item->isSelected() ? 1 : 0;
        ++kinds[std::clamp(row.kind, 1, 5) - 1];
    }
    static Tally of(const QList<QxOversizeRowPtr>& list) {
        Tally t;
        for (const QxOversizeRowPtr& row : list) t.add(*row);
        return t;
    }
};

struct QxOversizeFileList::Shared {
    std::atomic<int> generation{0};
    bool alive = true;  // main thread
    // The rows as they will be once every request so far is done; touched
    // only by the jobs, which run one at a time in order.
    QList<QxOversizeRowPtr> all, latest;
    QList<QxOversizeRowPtr> prepared;  // rows made ahead, in the order of the batches
    // The same rows in sorted runs (each batch sorted, then merged as they
    // grow), in the order of the result they were made for (none: not kept),
    // and their tally.
    std::vector<KeyedRun> runs;
    std::optional<std::pair<Column, bool>> runOrder;
    Tally preparedTally;
    // The tally of `latest` when the job that made it counted it already.
    std::optional<Tally> latestTally;
    QCollator collator;  // made once: a collator is slow to open
    std::unique_ptr<vb::dispatch::SerialQueue> queue;
};

QxOversizeFileList::Runner QxOversizeFileList::immediate() {
    return {[](std::function<void()> fn) { fn(); }, [](std::function<void()> fn) { fn(); }};
}

QxOversizeFileList::QxOversizeFileList(std::optional<Runner> runner) : shared_(std::make_shared<Shared>()) {
    (void)QxFileKinds::shared();  // made on the main thread, read by the jobs
    if (runner) {
        runner_ = std::move(*runner);
    } else {
        shared_->queue = std::make_unique<vb::dispatch::SerialQueue>(QStringLiteral("oversize-list"));
        vb::dispatch::SerialQueue* queue = shared_->queue.get();
        runner_.background = [queue](std::function<void()> fn) { queue->async(std::move(fn)); };
        runner_.post = [](std::function<void()> fn) { vb::dispatch::asyncMain(std::move(fn)); };
    }
}

QxOversizeFileList::~QxOversizeFileList() {
    shared_->alive = false;
    shared_->queue.reset();  // finishes the jobs queued; their results are dropped
    for (QList<QxOversizeRowPtr>* rows :
         {&searchArray_, &listArray_, &shared_->all, &shared_->latest, &shared_->prepared})
        releaseElsewhere(std::move(*rows));
    if (!shared_->runs.empty()) vb::dispatch::asyncGlobal([gone = std::move(shared_->runs)] {});
}

void QxOversizeFileList::request(std::function<void(Shared&)> job, bool reset, bool recount) {
    const int generation = ++shared_->generation;
    ++pending_;
    pendingReset_ |= reset;
    pendingRecount_ |= recount;
    std::shared_ptr<Shared> shared = shared_;
    auto post = runner_.post;
    const std::uint64_t ticks = tickRevision_;
    runner_.background([this, shared, generation, ticks, job = std::move(job), post] {
        job(*shared);
        // Counted here, so the main thread takes the result without a pass over it.
        std::optional<Tally> counted = std::exchange(shared->latestTally, std::nullopt);
        post([this, shared, generation, ticks, all = shared->all, list = shared->latest,
              tally = counted ? *counted : Tally::of(shared->latest)] {
            if (shared->alive) finish(generation, ticks, all, list, tally);
        });
    });
}

void QxOversizeFileList::finish(int generation, std::uint64_t tickRevision, const QList<QxOversizeRowPtr>& all,
                                const QList<QxOversizeRowPtr>& list, const Tally& tally) {
    --pending_;
    if (generation != shared_->generation.load()) return;  // a newer request is on its way
    // Copies only after a removal: a list of a hundred thousand rows is shared as it is.
    releaseElsewhere(std::exchange(searchArray_, anyGone_ ? withoutGone(all) : all));
    releaseElsewhere(std::exchange(listArray_, anyGone_ ? withoutGone(list) : list));
    // The count made with the result holds unless rows left it here or a tick
    // came after the request (the user ticking while the rows were sorted).
    const Tally shown =
        listArray_.size() == tally.rows && tickRevision == tickRevision_ ? tally : Tally::of(listArray_);
    ticked_ = shown.ticked;
    const bool reset = std::exchange(pendingReset_, false);
    if (std::exchange(pendingRecount_, false)) categoriesShowData(shown);
    notify(reset);
}

void QxOversizeFileList::prepareRows(const QList<QxFindItemPtr>& batch) {
    if (batch.isEmpty()) return;
    std::shared_ptr<Shared> shared = shared_;
    runner_.background([shared, batch] {
        const qsizetype from = shared->prepared.size();
        appendRows(shared->prepared, batch, shared->collator);
        if (!shared->runOrder || shared->prepared.size() == from) return;
        const auto [column, ascending] = *shared->runOrder;
        KeyedRun run;
        run.reserve(std::size_t(shared->prepared.size() - from));
        Tally& tally = shared->preparedTally;
        for (auto row = shared->prepared.cbegin() + from; row != shared->prepared.cend(); ++row) {
            run.push_back({orderKey(**row, column, ascending), *row});
            tally.add(**row);
        }
        std::sort(run.begin(), run.end(), keyedLess);
        shared->runs.push_back(std::move(run));
        mergeRuns(shared->runs);
    });
}

void QxOversizeFileList::clearPreparedRows(bool big) {
    std::shared_ptr<Shared> shared = shared_;
    runner_.background([shared, order = initialOrder(big)] {
        shared->prepared.clear();
        shared->runs.clear();
        shared->runOrder = order;
        shared->preparedTally = {};
    });
}

std::pair<QxOversizeFileList::Column, bool> QxOversizeFileList::initialOrder(bool big) {
    return big ? std::pair{SizeColumn, false} : std::pair{AgeColumn, true};
}

void QxOversizeFileList::reloadPreparedData(bool big, std::int64_t unit) { reload(std::nullopt, big, unit); }

void QxOversizeFileList::reloadData(const QList<QxFindItemPtr>& items, bool big, std::int64_t unit) {
    reload(items, big, unit);
}

void QxOversizeFileList::reload(std::optional<QList<QxFindItemPtr>> items, bool big, std::int64_t unit) {
    big_ = big;
    dateUnit_ = unit;
    std::tie(sortColumn_, isSortAsc_) = initialOrder(big);
    lastKind_ = 0;
    filterText_.clear();
    const Column column = sortColumn_;
    const bool ascending = isSortAsc_;
    request(
        [items = std::move(items), column, ascending](Shared& shared) {
            QList<QxOversizeRowPtr> rows = std::exchange(shared.prepared, {});
            std::vector<KeyedRun> runs = std::exchange(shared.runs, {});
            const auto runOrder = std::exchange(shared.runOrder, std::nullopt);
            const Tally tally = std::exchange(shared.preparedTally, {});
            const bool madeAhead =
                !items ||
                (rows.size() == items->size() &&
                 std::equal(rows.cbegin(), rows.cend(), items->cbegin(),
                            [](const QxOversizeRowPtr& row, const QxFindItemPtr& item) { return row->item == item; }));
            if (!madeAhead) {
                rows.clear();
                appendRows(rows, *items, shared.collator);
            }
            if (madeAhead && runOrder == std::pair{column, ascending} && tally.rows == rows.size()) {
                // Sorted and counted while the search reported: only the last
                // few runs are left to merge.
                shared.latest = mergeAll(runs);
                shared.all = std::move(rows);
                if (!items) shared.latestTally = tally;  // given items may carry ticks made since
                return;
            }
            shared.all = rows;
            sortRows(rows, column, ascending);
            shared.latest = std::move(rows);
        },
        true, true);
}

std::optional<bool> QxOversizeFileList::indicatorAscending(Column column) const {
    if (column != sortColumn_) return std::nullopt;
    return column == AgeColumn ? !isSortAsc_ : isSortAsc_;
}

void QxOversizeFileList::sortByColumn(Column column) {
    isSortAsc_ = !isSortAsc_;
    sortColumn_ = column;
    const bool ascending = isSortAsc_;
    request([column, ascending](Shared& shared) { sortRows(shared.latest, column, ascending); }, false, false);
}

void QxOversizeFileList::sortByKind(int kind) {
    if (kind == lastKind_) return;
    lastKind_ = kind;
    request(
        [kind](Shared& shared) {
            const QxFileKinds& kinds = QxFileKinds::shared();
            QList<QxOversizeRowPtr> first, rest;
            for (const QxOversizeRowPtr& row : shared.latest)
                (kinds.isOfKind(row->type, kind) ? first : rest).append(row);
            std::sort(first.begin(), first.end(), [](const QxOversizeRowPtr& a, const QxOversizeRowPtr& b) {
                return qxCompareRows(*a, *b, NameColumn) < 0;
            });
            first.append(rest);
            shared.latest = std::move(first);
        },
        false, false);
}

void QxOversizeFileList::filter(const QString& text) {
    filterText_ = text;
    request(
        [text](Shared& shared) {
            if (text.isEmpty()) {
                shared.latest = shared.all;
                return;
            }
            QList<QxOversizeRowPtr> kept;
            for (const QxOversizeRowPtr& row : shared.all)
                if (row->name.contains(text, Qt::CaseSensitive)) kept.append(row);
            shared.latest = std::move(kept);
        },
        true, true);
}

void QxOversizeFileList::setTicked(qsizetype row, bool ticked) {
    if (row < 0 || row >= listArray_.size()) return;
    QxFindItem& item = *listArray_[row]->item;
    if (item.isSelected() == ticked) return;
    item.setIsSelected(ticked);
    ticked_ += ticked ? 1 : -1;
    ++tickRevision_;
}

QxOversizeFileList::CheckState QxOversizeFileList::checkAllState() const {
    if (ticked_ == 0) return Off;
    return ticked_ == listArray_.size() ? On : Mixed;
}

QxOversizeFileList::CheckState QxOversizeFileList::clickedAll(CheckState state) {
    const CheckState next = state == Mixed ? On : state;
    for (const QxOversizeRowPtr& row : listArray_) row->item->setIsSelected(next != Off);
    ticked_ = next != Off ? listArray_.size() : 0;
    ++tickRevision_;
    return next;
}

QList<QxOversizeRowPtr> QxOversizeFileList::tickedDeletableRows() const {
    QList<QxOversizeRowPtr> out;
    for (const QxOversizeRowPtr& row : listArray_)
        if (row->item->isSelected() && mayBeDeleted(*row->item)) out.append(row);
    return out;
}

void QxOversizeFileList::applyRemoval(const QList<QxOversizeRowPtr>& rows, const QList<Outcome>& outcomes) {
    bool any = false;
    for (qsizetype i = 0; i < rows.size() && i < outcomes.size(); ++i) {
        if (outcomes[i] == Outcome::Failed) {
            rows[i]->item->setIsSelected(true);
            continue;
        }
        rows[i]->gone = true;
        any = true;
    }
    ++tickRevision_;
    if (any) {
        anyGone_ = true;
        searchArray_ = withoutGone(searchArray_);
        listArray_ = withoutGone(listArray_);
    }
    const Tally shown = Tally::of(listArray_);
    ticked_ = shown.ticked;
    if (!any) return;
    categoriesShowData(shown);
    // The jobs' copies lose the rows too, so that later requests start without them.
    request(
        [](Shared& shared) {
            shared.all = withoutGone(shared.all);
            shared.latest = withoutGone(shared.latest);
        },
        true, true);
    notify(true);
}

std::int64_t QxOversizeFileList::ageCount(const QDateTime& date, const QDateTime& now, std::int64_t unit) {
    const QDateTime from = date.toLocalTime(), to = now.toLocalTime();
    const QDate d1 = from.date(), d2 = to.date();
    std::int64_t n;
    if (unit == 1) {
        n = std::int64_t(d2.year() - d1.year()) * 12 + (d2.month() - d1.month());
        if (d2.day() < d1.day() || (d2.day() == d1.day() && to.time() < from.time())) --n;
    } else {
        n = d1.daysTo(d2);
        if (to.time() < from.time()) --n;
    }
    return std::max<std::int64_t>(n, 0);
}

QList<QxHeadlineRun> qxHeadlineRuns(const QString& text, std::int64_t count) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) return {};
    const qsizetype start = colon + 1;
    const qsizetype length =
        std::min<qsizetype>(QString::number(qlonglong(count)).size(), std::max<qsizetype>(0, text.size() - start));
    return {{0, colon, 12, QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3)}, {start, length, 16, QColor(58, 188, 212)}};
}

void QxOversizeFileList::notify(bool reset) {
    if (changed_) changed_(reset);
}

void QxOversizeFileList::categoriesShowData(const Tally& shown) {
    if (shown.rows == 0) return;
    counts_ = shown.kinds;
    const float n = float(shown.rows);
    for (int i = 0; i < 5; ++i) shares_[i] = std::max(float(counts_[i]) / n, 0.009f);
}
