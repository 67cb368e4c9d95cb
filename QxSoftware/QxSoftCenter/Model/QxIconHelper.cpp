#include "QxSoftware/QxSoftCenter/Model/QxIconHelper.h"

#include "outside/QxUtility/QxReachabilityManager.h"
#include "outside/QxUtility/QxWebService.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/timer.h"
#include "platform/notifications/notification_center.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <atomic>

namespace {

constexpr int kIconSide = 32;
// The largest picture an icon answer may decode to.
constexpr int kMaxIconPixels = 4096 * 4096;

std::atomic<QxIconHelper*> g_installed{nullptr};

// Writes arrived icons to the cache, in the order they came.
vb::dispatch::SerialQueue& writeQueue() {
    static auto* const queue = new vb::dispatch::SerialQueue(QStringLiteral("com.velbrin.software.icons"));
    return *queue;  // lives until the process ends
}

// The picture in `data` sized to 32 x 32; null when it is none.
QImage iconFromData(const QByteArray& data) {
    if (data.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxIconPixels) return {};
    const QImage image = reader.read();
    if (image.isNull()) return {};
    return image.scaled(kIconSide, kIconSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void removeRecord(QxNetworkSoftList& list, const QxNetworkSoftRef& soft) { list.removeAll(soft); }

}  // namespace

QImage QxNetworkSoft::icon() const {
    QImage own = QxSoft::icon();
    if (!own.isNull()) return own;
    if (auto self = std::const_pointer_cast<QxNetworkSoft>(weak_from_this().lock()))
        QxIconHelper::sharedHelper().refreshSoftIcon(self);
    own = QxSoft::icon();
    return own.isNull() ? QxIconHelper::placeholder() : own;
}

QxIconHelper& QxIconHelper::sharedHelper() {
    if (QxIconHelper* installed = g_installed.load()) return *installed;
    static QxIconHelper* helper = [] {
        QxReachabilityManager* reachability = QxReachabilityManager::sharedManager();
        reachability->startWatching();
        auto cache = QxWebDataCache::withSubDirectory(QString::fromLatin1(kCacheFolder));
        return new QxIconHelper(*reachability, cache ? *cache : QxWebDataCache());  // lives until the process ends
    }();
    return *helper;
}

QxIconHelper::QxIconHelper(QxReachabilityManager& reachability, QxWebDataCache cache, bool install)
    : reachability_(reachability), cache_(std::move(cache)), installed_(install) {
    if (installed_) g_installed.store(this);
    vb::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(QxReachabilityManagerChangedNotification), nullptr,
        [this](const vb::Notification&) { reachabilityChanged(); });
    reachabilityChanged();
    // A list of thousands of offers asks for each icon as it paints its row:
    // knowing which entries the cache holds, it opens only those files.
    vb::dispatch::asyncGlobal([this, alive = alive_, cache = cache_] {
        QSet<QString> names = cache.entryNames();
        vb::dispatch::asyncMain([this, alive, names = std::move(names)]() mutable {
            if (*alive) cachedEntries_ = std::move(names);
        });
    });
}

QxIconHelper::~QxIconHelper() {
    *alive_ = false;
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    if (timer_) timer_->invalidate();
    if (installed_) g_installed.store(nullptr);
}

QImage QxIconHelper::placeholder() {
    static const QImage image = [] {
        const QString path = vb::imageResourcePath(QStringLiteral(VB_BUNDLE_ID), QStringLiteral("defaultIcon"));
        QImage loaded(path);
        if (loaded.isNull()) {
            loaded = QImage(kIconSide, kIconSide, QImage::Format_ARGB32_Premultiplied);
            loaded.fill(Qt::lightGray);
        }
        return loaded.scaled(kIconSide, kIconSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }();
    return image;
}

void QxIconHelper::reachabilityChanged() {
    if (timer_) timer_->invalidate();
    interval_ = reachability_.networkReachability() ? 1 : 30;
    timer_ = vb::Timer::repeating(std::chrono::seconds(interval_), [this] { timerMethod(); });
}

void QxIconHelper::refreshSoftIcon(const QxNetworkSoftRef& soft) {
    if (!soft || soft->iconLink().isEmpty()) return;
    const QString identifier = soft->bundleID();
    const bool waiting = queuedIdentifiers_.contains(identifier);
    // A queued record found nothing in the cache when it was queued: a list
    // painting it again and again looks there again only once an icon of its
    // address has arrived (for another record of the same address). A new one
    // is looked for unless the cache's entries are known and hold none for it.
    const bool arrived = storedLinks_.contains(soft->iconLink());
    if (arrived || (!waiting && (!cachedEntries_ || cachedEntries_->contains(cache_.entryName(soft->iconLink()))))) {
        if (const auto data = cache_.dataFromKey(soft->iconLink())) {
            const QImage image = iconFromData(*data);
            if (!image.isNull()) {
                soft->setIcon(image);
                return;
            }
        }
    }
    // A list scrolled through asks for thousands of offers: the queue is
    // searched only when the identifier waits in it already.
    if (waiting) downTasks_.removeIf([&](const QxNetworkSoftRef& queued) { return queued->bundleID() == identifier; });
    downTasks_.prepend(soft);
    queuedIdentifiers_.insert(identifier);
}

void QxIconHelper::timerMethod() {
    if (downTasks_.isEmpty() || currentTasks_.size() >= kMaxDownloads) return;
    QxNetworkSoftList waiting;
    for (const QxNetworkSoftRef& soft : std::as_const(downTasks_))
        if (!currentTasks_.contains(soft) && !failedTasks_.contains(soft)) waiting.append(soft);
    while (currentTasks_.size() < kMaxDownloads) {
        QxNetworkSoftRef next;
        if (!waiting.isEmpty())
            next = waiting.takeFirst();
        else if (!failedTasks_.isEmpty())
            next = failedTasks_.takeFirst();
        else
            break;
        removeRecord(failedTasks_, next);
        currentTasks_.append(next);
        auto service = std::make_shared<QxWebService>();
        services_.insert(next.get(), service);
        service->setUrl(next->iconLink());
        service->startWithHandler(
            [this, alive = alive_, next](QxWebService*, const vb::Error* error, const QByteArray& data) {
                if (!*alive) return;
                downloadEnded(next, error ? QByteArray() : data);
            });
    }
}

void QxIconHelper::downloadEnded(const QxNetworkSoftRef& soft, const QByteArray& data) {
    const QImage image = iconFromData(data);
    if (!image.isNull()) {
        soft->setIcon(image);
        // The record has its icon now; the cache keeps it for later runs and
        // records. (A record of the same address asking meanwhile downloads it
        // again.)
        storedLinks_.insert(soft->iconLink());
        inWriting_->fetch_add(1);
        writeQueue().async([cache = cache_, data, key = soft->iconLink(), inWriting = inWriting_]() mutable {
            // A cache: an icon not kept is downloaded again (the failure is logged there).
            static_cast<void>(cache.storeData(data, key));
            inWriting->fetch_sub(1);
        });
        removeRecord(downTasks_, soft);
        const QString identifier = soft->bundleID();
        if (std::none_of(downTasks_.cbegin(), downTasks_.cend(),
                         [&](const QxNetworkSoftRef& queued) { return queued->bundleID() == identifier; }))
            queuedIdentifiers_.remove(identifier);
        vb::dispatch::asyncMain([soft] { soft->postNotification(QString::fromLatin1(QxSoftChangedNotification)); });
    } else if (!failedTasks_.contains(soft)) {
        failedTasks_.append(soft);
    }
    removeRecord(currentTasks_, soft);
    // The service is released after its handler has returned.
    if (auto service = services_.take(soft.get())) vb::dispatch::asyncMain([service] {});
}
