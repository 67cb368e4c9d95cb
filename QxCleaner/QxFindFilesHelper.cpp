#include "QxCleaner/QxFindFilesHelper.h"

#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/weak_delegate.h"
#include "platform/files/metadata_query.h"
#include "platform/notifications/notification_center.h"

#include <QCoreApplication>
#include "platform/defaults/keys.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <utility>

namespace {

constexpr std::int64_t kDefaultMinimumDuplicateSize = 409600;
constexpr std::int64_t kMaximumDuplicateSize = 209715200;

// Waits on the current thread, turning its event loop, until `done` holds.
void waitTurning(const std::function<bool()>& done) {
    while (!done()) vb::dispatch::waitUntil(done, std::chrono::seconds(1));
}

vb::MetadataQuery::Delivery deliveryHere() {
    // Results are read through this thread's event loop when there is an
    // application object; otherwise on the query's own threads.
    return QCoreApplication::instance() ? vb::MetadataQuery::Delivery::CallerLoop
                                        : vb::MetadataQuery::Delivery::GatheringThread;
}

}  // namespace

// One duplicate search: the engine's delegate while it runs. Reports of a
// search that has ended (or been replaced) are dropped.
//
// Groups found on the engine's threads wait in `pending` until a report on
// the main thread takes them to the page. So the engine never waits on the
// page, a report costs only the groups it carries (the page keeps the list),
// and a report still queued when more groups arrive carries them too (both
// the groups and the progress are taken when the report runs).
struct DuplicateSearch final : QxDuplicateFilesDelegate, std::enable_shared_from_this<DuplicateSearch> {
    std::weak_ptr<QxFindFilesHelper::State> state;
    std::shared_ptr<QxDuplicateFiles> engine;

    std::mutex mutex;  // guards the six below
    QList<QxDuplicateItemPtr> pending;
    float progress = 0;
    bool active = true;
    bool replaced = false;  // a newer search reports to the page
    bool reportQueued = false;
    bool endAfterReports = false;  // the end waits for the reports still on their way

    bool progressRate(float rate) override;
    void addDuplicateFiles(const QList<QxFilePath>& files, std::uint64_t totalSize) override;
};

struct QxFindFilesHelper::State : std::enable_shared_from_this<QxFindFilesHelper::State> {
    std::atomic<QxFindFilesHelper*> owner{nullptr};
    // Set and read on the main thread only; the searches look at hasDelegate.
    vb::WeakDelegate<QxFindFilesHelperDelegate> delegate;
    std::atomic<bool> hasDelegate{false};

    mutable std::mutex settingsMutex;
    std::int64_t findType = 0;
    QStringList filePaths;
    std::uint64_t minSize = 0;
    double latestTime = 0;

    std::atomic<bool> stop{false};
    std::mutex searchMutex;
    std::shared_ptr<DuplicateSearch> duplicateSearch;  // the current one

    int readPosition = 0;  // of the big/old query's results

    struct Settings {
        QStringList filePaths;
        std::uint64_t minSize = 0;
        double latestTime = 0;
    };

    // Queues `call` on the main queue; it runs only if the finder and a
    // delegate are still there by then (a page closed meanwhile is not). What
    // it holds (a batch of records) is let go of on a global queue: the last
    // hold on a large batch would cost the main thread a pass over it.
    void report(std::function<void(QxFindFilesHelperDelegate&, QxFindFilesHelper*)> call) {
        if (!hasDelegate.load()) return;
        vb::dispatch::asyncMain([self = shared_from_this(), call = std::move(call)]() mutable {
            QxFindFilesHelper* finder = self->owner.load();
            QxFindFilesHelperDelegate* target = self->delegate.get();
            if (finder && target) call(*target, finder);
            vb::dispatch::asyncGlobal([gone = std::move(call)] {});
        });
    }

    void reportStart() {
        report([](QxFindFilesHelperDelegate& to, QxFindFilesHelper* finder) { to.findFilesDidStart(finder); });
    }

    // Queues a progress report unless one is still waiting to run.
    void reportDuplicateProgress(const std::shared_ptr<DuplicateSearch>& search) {
        if (!hasDelegate.load()) return;
        {
            std::lock_guard lock(search->mutex);
            if (search->reportQueued) return;
            search->reportQueued = true;
        }
        queueDuplicateReport(search);
    }

    // A report carries at most kReportBatch groups: when the engine found more
    // while the main thread was busy, the rest follow in the reports queued
    // after it, so that no single hand-off grows with what piled up (a page
    // takes about two milliseconds for 1,000 groups on a busy machine).
    static constexpr qsizetype kReportBatch = 500;
    void queueDuplicateReport(const std::shared_ptr<DuplicateSearch>& search) {
        vb::dispatch::asyncMain([self = shared_from_this(), search] {
            float progress;
            QList<QxDuplicateItemPtr> found;
            bool more = false;
            bool end = false;  // the search's end comes after its last groups
            {
                std::lock_guard lock(search->mutex);
                if (search->replaced) {
                    search->reportQueued = false;
                    return;
                }
                if (search->pending.size() > kReportBatch) {
                    found = search->pending.first(kReportBatch);
                    search->pending.remove(0, kReportBatch);
                    more = true;  // reportQueued stays set: the next one is on its way
                } else {
                    found = std::exchange(search->pending, {});
                    search->reportQueued = false;
                    end = std::exchange(search->endAfterReports, false);
                }
                progress = search->progress;
            }
            if (more) self->queueDuplicateReport(search);
            QxFindFilesHelper* finder = self->owner.load();
            QxFindFilesHelperDelegate* target = self->delegate.get();
            if (finder && target) target->findFilesProgress(finder, found, progress);
            finder = self->owner.load();
            target = self->delegate.get();
            if (end && finder && target) target->findFilesDidEnd(finder);
        });
    }

    std::shared_ptr<DuplicateSearch> currentSearch() {
        std::lock_guard lock(searchMutex);
        return duplicateSearch;
    }

    void findDuplicationFiles();
    void findOldOrBigFiles();
    bool findByQuery(const Settings& settings);
};

// ---------------------------------------------------------------------------
// Duplicate search

bool DuplicateSearch::progressRate(float rate) {
    auto owner = state.lock();
    {
        std::lock_guard lock(mutex);
        if (!active || !owner) return true;
        progress += rate;
    }
    owner->reportDuplicateProgress(shared_from_this());
    return owner->stop;
}

void DuplicateSearch::addDuplicateFiles(const QList<QxFilePath>& files, std::uint64_t totalSize) {
    auto owner = state.lock();
    if (!owner || files.isEmpty()) return;
    // Built here, off the main thread; no page sees it before the report below.
    // The items keep each file's bytes: removal, reveal and preview act on them.
    QxDuplicateItemPtr item = QxDuplicateItem::initWithFile(files.first());
    item->addItemFromArray(files, totalSize);
    item->setFileSize(totalSize * std::uint64_t(files.size() - 1));
    {
        std::lock_guard lock(mutex);
        if (!active) return;
        pending.append(item);
    }
    owner->reportDuplicateProgress(shared_from_this());
}

void QxFindFilesHelper::State::findDuplicationFiles() {
    auto search = std::make_shared<DuplicateSearch>();
    search->state = weak_from_this();
    {
        std::lock_guard settings(settingsMutex);
        search->engine = QxDuplicateFiles::initWithPath(filePaths);
    }
    std::shared_ptr<DuplicateSearch> previous;
    {
        std::lock_guard lock(searchMutex);
        previous = std::exchange(duplicateSearch, search);  // the previous engine is released with its search
    }
    if (previous) {
        // Started again without a stop: the earlier search ends quietly.
        {
            std::lock_guard lock(previous->mutex);
            previous->active = false;
            previous->replaced = true;
        }
        previous->engine->stopThread();
    }
    vb::dispatch::asyncGlobal([self = shared_from_this(), search] {
        // Two searches' blocks may run in either order: a search replaced by
        // the time its start reaches the page never reports it, so the page
        // never sees a start after the end of the search that replaced it.
        self->report([search](QxFindFilesHelperDelegate& to, QxFindFilesHelper* finder) {
            {
                std::lock_guard lock(search->mutex);
                if (search->replaced) return;
            }
            to.findFilesDidStart(finder);
        });

        std::int64_t minimum = vb::UserDefaults::standard().integerForKey(QxKey::duplicateFileSizes) * 1024;
        if (minimum <= 0) minimum = kDefaultMinimumDuplicateSize;
        QString condition = QString::asprintf("kMDItemFSSize >= '%lld' && kMDItemFSSize <= '%lld'", (long long)minimum,
                                              (long long)kMaximumDuplicateSize);
        condition = QStringLiteral(
                        "%1 && (kMDItemContentType != 'com.apple.mail.emlx') && "
                        "(kMDItemContentType != 'public.vcard')")
                        .arg(condition);
        search->engine->setSearchCondition(condition);
        search->engine->start(search);

        waitTurning([&] { return search->engine->isStoped(); });

        {
            std::lock_guard lock(search->mutex);
            search->active = false;  // late reports of a stopped engine are dropped
            if (search->replaced) return;
            if (search->reportQueued) {
                // Groups are still on their way in reports: the last one ends.
                search->endAfterReports = true;
                return;
            }
        }
        self->report([](QxFindFilesHelperDelegate& to, QxFindFilesHelper* finder) { to.findFilesDidEnd(finder); });
    });
}

bool QxFindFilesHelper::progressRate(float rate) {
    auto search = d->currentSearch();
    return search ? search->progressRate(rate) : true;
}

void QxFindFilesHelper::addDuplicateFiles(const QList<QxFilePath>& files, std::uint64_t totalSize) {
    if (auto search = d->currentSearch()) search->addDuplicateFiles(files, totalSize);
}

void QxFindFilesHelper::addDuplicateFileRecord(const QStringList& paths, std::uint64_t totalSize) {
    QList<QxFilePath> files;
    for (const QString& path : paths) files.append(QxFilePath::fromPath(path));
    addDuplicateFiles(files, totalSize);
}

// ---------------------------------------------------------------------------
// Big/old query

void QxFindFilesHelper::State::findOldOrBigFiles() {
    Settings settings;
    {
        std::lock_guard lock(settingsMutex);
        settings = {filePaths, minSize, latestTime};
    }
    vb::dispatch::asyncGlobal([self = shared_from_this(), settings] {
        self->reportStart();
        const auto started = vb::monotonicNow();
        const bool ran = self->findByQuery(settings);
        if (vb::monotonicNow() - started < std::chrono::seconds(1)) vb::sleepFor(std::chrono::seconds(1));
        if (ran)
            self->report([](QxFindFilesHelperDelegate& to, QxFindFilesHelper* finder) { to.findFilesDidEnd(finder); });
        else
            self->report([](QxFindFilesHelperDelegate& to, QxFindFilesHelper* finder) { to.findFilesDidFail(finder); });
    });
}

bool QxFindFilesHelper::State::findByQuery(const Settings& settings) {
    if (settings.filePaths.isEmpty()) return false;
    QString condition;
    if (settings.minSize != 0)
        condition = QString::asprintf("(kMDItemContentType != 'public.folder') && kMDItemFSSize > '%lld'",
                                      (long long)settings.minSize);
    else if (!(settings.latestTime > 0))
        return false;
    if (settings.latestTime > 0) {
        const auto days = std::int32_t(std::int64_t(settings.latestTime) / 86400);
        if (days <= 0) return false;
        condition = QString::asprintf("InRange(kMDItemFSContentChangeDate,$time.today(-10000),$time.today(%d))",
                                      days > 5000 ? -5000 : -days);
    }

    std::unique_ptr<vb::MetadataQuery> query = vb::MetadataQuery::create(condition);
    if (!query) return false;
    query->setSearchScopes(settings.filePaths);
    auto& center = vb::NotificationCenter::defaultCenter();
    const vb::MetadataQuery* observed = query.get();
    vb::ObserverToken finished = center.observe(QString::fromLatin1(vb::kMDQueryDidFinishNotification), observed,
                                                [this](const vb::Notification&) { stop = true; });
    vb::ObserverToken progressed = center.observe(
        QString::fromLatin1(vb::kMDQueryProgressNotification), observed, [this, observed](const vb::Notification&) {
            QList<QxFindItemPtr> batch;
            const int count = observed->resultCount();
            for (; readPosition < count && !stop; ++readPosition) {
                const vb::MetadataItem item = observed->resultAtIndex(readPosition);
                if (item.value(QString::fromLatin1(vb::kMDItemContentType)).toString() ==
                    QLatin1String("public.folder"))
                    continue;
                auto found = std::make_shared<QxFindItem>(
                    item.path(), item.value(QString::fromLatin1(vb::kMDItemFSContentChangeDate)).toDateTime(),
                    item.size().value_or(0));
                found->setFile({item.path(), item.hostPathBytes(), item.identity()});  // acted on by these bytes
                batch.append(found);
            }
            if (!batch.isEmpty())
                report([batch](QxFindFilesHelperDelegate& to, QxFindFilesHelper* finder) {
                    to.findFilesProgress(finder, batch, 0.0f);
                });
        });
    readPosition = 0;
    const bool executing = query->execute(deliveryHere());
    if (executing) waitTurning([this] { return stop.load(); });
    finished.reset();
    progressed.reset();
    query->stop();
    return executing;
}

// ---------------------------------------------------------------------------
// The finder

QxFindFilesHelper::QxFindFilesHelper() : d(std::make_shared<State>()) { d->owner = this; }

QxFindFilesHelper::~QxFindFilesHelper() {
    d->owner = nullptr;
    d->hasDelegate = false;
    d->delegate = nullptr;
    if (auto search = d->currentSearch()) search->engine->stopThread();
    d->stop = true;
}

std::int64_t QxFindFilesHelper::findType() const {
    std::lock_guard lock(d->settingsMutex);
    return d->findType;
}

void QxFindFilesHelper::setFindType(std::int64_t type) {
    std::lock_guard lock(d->settingsMutex);
    d->findType = type;
}

QStringList QxFindFilesHelper::filePaths() const {
    std::lock_guard lock(d->settingsMutex);
    return d->filePaths;
}

void QxFindFilesHelper::setFilePaths(const QStringList& paths) {
    std::lock_guard lock(d->settingsMutex);
    d->filePaths = paths;
}

std::uint64_t QxFindFilesHelper::minSize() const {
    std::lock_guard lock(d->settingsMutex);
    return d->minSize;
}

void QxFindFilesHelper::setMinSize(std::uint64_t bytes) {
    std::lock_guard lock(d->settingsMutex);
    d->minSize = bytes;
}

double QxFindFilesHelper::latestTime() const {
    std::lock_guard lock(d->settingsMutex);
    return d->latestTime;
}

void QxFindFilesHelper::setLatestTime(double seconds) {
    std::lock_guard lock(d->settingsMutex);
    d->latestTime = seconds;
}

QxFindFilesHelperDelegate* QxFindFilesHelper::delegate() const { return d->delegate.get(); }

void QxFindFilesHelper::setDelegate(QxFindFilesHelperDelegate* delegate) {
    d->delegate = delegate;
    d->hasDelegate = delegate != nullptr;
}

void QxFindFilesHelper::findStart() {
    d->stop = false;
    if (findType() == kFindDuplicates)
        d->findDuplicationFiles();
    else
        d->findOldOrBigFiles();
}

void QxFindFilesHelper::findStop(std::int64_t type) {
    if (type == kFindDuplicates) {
        if (auto search = d->currentSearch()) search->engine->stopThread();
    }
    d->stop = true;
}
