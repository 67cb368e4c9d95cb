/*
 * Keeps one list of records per software kind, filled by background scans, and announces changes
 * by notification. startScan sets a kind's bit in scanStatus_; deliveries return through
 * scanResult, which stores the list, and postChangedNotification sends out what softsWithFlag
 * makes of it. softsWithFlag updates the shared records, then filters and sorts a copy of the
 * list, with nameOrders_, sortKeys_ and foldedNames_ sparing it work done for earlier deliveries.
 * Removal and install notices act on the same stored lists. Lists and caches have no lock, so they
 * belong to the main thread, and callbacks queued for it check alive_ first.
 */
#include "QxSoftware/QxSoftCenter/Model/QxLocalManager.h"

#include "QxSoftware/QxSoftCenter/Model/QxDaemonConnection.h"
#include "QxSoftware/QxSoftCenter/Model/QxScanner.h"

#include "platform/bundles/locale.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"

#include <QCollator>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// The values are separate bits, so scanStatus_ can hold the running scans of several kinds in one
// number. A sum such as 6 is no kind, as isKind looks for an exact match.
constexpr int kKinds[] = {QxSoftKindApplication, QxSoftKindPlugin, QxSoftKindWidget, QxSoftKindScreenSaver,
                          QxSoftKindPreferencePane};
constexpr qint64 kInactiveSeconds = 7776000;  // 90 days

bool isKind(int flag) { return std::find(std::begin(kKinds), std::end(kKinds), flag) != std::end(kKinds); }

// Case and diacritics folded away, for "contains" ignoring both.
QString folded(const QString& text) {
    // Decomposition turns "é" into "e" and a combining accent, which the loop then drops, so
    // "Café" ends as "cafe". The needle and the names must both pass through here to match.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    return out.toCaseFolded();
}

// The collator of the process's language, made once.
const QCollator& nameCollator() {
    static const QCollator collator = [] {
        const QString language = vb::preferredLanguages().value(0);
        QCollator c(language.isEmpty() ? QLocale() : QLocale(language));
        // Digits compare by their number, so "App 2" comes before "App 10".
        c.setNumericMode(true);
        return c;
    }();
    return collator;
}

using Keyed = std::vector<std::pair<QCollatorSortKey, QxUninstallSoftRef>>;

// Looks at the key alone, so records with equal names count as equal and the stable sort and the
// merge decide their order.
bool keyLess(const Keyed::value_type& a, const Keyed::value_type& b) { return a.first.compare(b.first) < 0; }

// The records of `list` from `first` to `last` with their name keys, in name
// order (stable). One key per name, made once and kept for the next sorts.
Keyed nameKeyed(const QxSoftList& list, qsizetype first, qsizetype last, QHash<QString, QCollatorSortKey>& keys) {
    Keyed keyed;
    keyed.reserve(std::size_t(last - first));
    const QCollator& collator = nameCollator();
    for (qsizetype i = first; i < last; ++i) {
        const QxUninstallSoftRef& soft = list.at(i);
        auto it = keys.constFind(soft->appName());
        if (it == keys.constEnd()) it = keys.insert(soft->appName(), collator.sortKey(soft->appName()));
        keyed.emplace_back(*it, soft);
    }
    std::stable_sort(keyed.begin(), keyed.end(), keyLess);
    return keyed;
}

void sortList(QxSoftList& list, int flag, QHash<QString, QCollatorSortKey>& keys) {
    switch (flag) {
    case 0: {
        const Keyed keyed = nameKeyed(list, 0, list.size(), keys);
        for (qsizetype i = 0; i < list.size(); ++i) list[i] = keyed[std::size_t(i)].second;
        break;
    }
    case 1:
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a->bundleSize() > b->bundleSize(); });
        break;
    case 2:
        // Undated records come before dated ones. Two undated ones give false both ways, so they
        // count as equal, which std::stable_sort needs for a consistent order.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            const QDateTime& x = a->latestTime();
            const QDateTime& y = b->latestTime();
            if (!x.isValid() || !y.isValid()) return !x.isValid() && y.isValid();
            return x < y;
        });
        break;
    default: break;  // every record compares equal
    }
}

}  // namespace

QxLocalManager& QxLocalManager::sharedManager() {
    static QxLocalManager* const instance = new QxLocalManager;
    return *instance;
}

QxLocalManager::QxLocalManager(QxDaemonConnection* daemon)
    : daemon_(daemon ? daemon : &QxDaemonConnection::sharedConnection()), alive_(std::make_shared<bool>(true)) {
    qRegisterMetaType<QxSoftList>();
    auto& center = vb::NotificationCenter::defaultCenter();
    // The object arrives untyped and is cast back unchecked, so a poster has to pass a QxSoft
    // pointer, as QxSoft::postNotification does.
    center.addObserver(this, QString::fromLatin1(QxUninstallSoftFinishNotification), nullptr,
                       [this](const vb::Notification& n) { removalNoticed(static_cast<const QxSoft*>(n.object)); });
    center.addObserver(this, QString::fromLatin1(QxInstallSoftChangedNotification), nullptr,
                       [this](const vb::Notification& n) { softInstalled(static_cast<const QxSoft*>(n.object)); });
    for (const int kind : kKinds) startScan(kind);
}

QxLocalManager::QxLocalManager(NoScans)
    : daemon_(&QxDaemonConnection::sharedConnection()), alive_(std::make_shared<bool>(true)) {}

// The observers capture this and must go before the object does. Hand-offs still queued on the
// main thread find alive_ expired and do nothing.
QxLocalManager::~QxLocalManager() { vb::NotificationCenter::defaultCenter().removeObserver(this); }

QString QxLocalManager::filterString() const {
    std::lock_guard lock(filterLock_);
    return filterString_;
}

void QxLocalManager::setFilterString(const QString& text) {
    std::lock_guard lock(filterLock_);
    filterString_ = text;
}

std::optional<QxSoftList> QxLocalManager::arrayWithFlag(int flag) const {
    const auto it = lists_.find(flag);
    // An absent kind differs from an empty list: a scan that ends without finds stores an empty
    // one.
    if (it == lists_.end()) return std::nullopt;
    return it->second;
}

void QxLocalManager::refreshWithFlag(int flag) {
    if (isKind(flag)) startScan(flag);
}

bool QxLocalManager::loadingWithFlag(int flag) const {
    return isKind(flag) ? (scanStatus_ & flag) != 0 : scanStatus_ != 0;
}

void QxLocalManager::startScan(int kind) {
    if (scanStatus_ & kind) return;
    scanStatus_ |= kind;
    const std::weak_ptr<bool> alive = alive_;
    // Each scan gets a new scanner with no earlier finds, so bundles gone since the last scan drop
    // out. The scanner keeps itself alive while it walks.
    qxScannerForKind(kind)->scanWithHandler([this, alive, kind](const QxSoftList& list, bool finished) {
        if (alive.lock()) scanResult(kind, list, finished);
    });
}

void QxLocalManager::scanResult(int kind, const QxSoftList& list, bool finished) {
    // Cleared before posting, because postChangedNotification reads the finish flag from this bit.
    // With all five scans running the status is 62; the end of kind 4 leaves 58.
    if (finished) scanStatus_ &= ~std::int64_t(kind);
    const auto stored = lists_.find(kind);
    if (stored == lists_.end() || stored->second != list) {
        // A new walk's first find replaces the whole earlier list.
        lists_[kind] = list;
        postChangedNotification(kind);
    } else if (finished) {
        // The last delivery may equal the one before it, yet observers still have to learn that
        // the scan is over.
        postChangedNotification(kind);
    }
}

std::optional<QxSoftList> QxLocalManager::softsWithFlag(int flag) {
    std::optional<QxSoftList> stored = arrayWithFlag(flag);
    if (!stored) return std::nullopt;
    // The copy shares its records with the stored list, so the dates and inactive marks set below
    // show there too.
    QxSoftList list = *stored;

    const QVariantMap usage = daemon_->appAnalysisInfo();
    for (const auto& soft : list) {
        const auto it = usage.constFind(soft->bundleID());
        if (it == usage.constEnd()) continue;
        const QVariant seconds = it->toMap().value(QString::fromLatin1(QxDaemonConnection::kLastUsedKey));
        bool ok = false;
        const double value = seconds.toDouble(&ok);
        // The daemon gives seconds, so 1.5 becomes 1500 ms. A record without a usable number keeps
        // the date it has.
        if (ok) soft->setLatestTime(QDateTime::fromMSecsSinceEpoch(qint64(value * 1000.0), Qt::UTC));
    }

    if (flag == QxSoftKindApplication) {
        const QDateTime now = vb::now().toUTC();
        for (const auto& soft : list) {
            const QDateTime& used = soft->latestTime();
            // An age of exactly 7776000 seconds still counts as active, one second more does not;
            // an undated record is not marked inactive.
            soft->setInactive(used.isValid() && used.secsTo(now) > kInactiveSeconds);
        }
    }

    // By name, the list is sorted before it is filtered (the filters keep the
    // order, so the result is the same): a scan's next delivery then only
    // sorts its new finds into the order kept from the one before.
    const int sort = sortFlag();
    if (sort == 0) list = nameSorted(flag, list);

    if (flag == QxSoftKindApplication) {
        if (filterFlag() == 1) {
            QxSoftList kept;
            for (const auto& soft : list)
                if (QFileInfo::exists(vb::root::hostPath(soft->bundlePath() + QStringLiteral("/Contents/_MASReceipt"))))
                    kept.append(soft);
            list = kept;
        }
    }

    const QString filter = filterString();
    if (!filter.isEmpty()) {
        // A search set during a scan meets the same names delivery after
        // delivery: each is folded once.
        const QString needle = folded(filter);
        QxSoftList kept;
        for (const auto& soft : list) {
            auto it = foldedNames_.constFind(soft->appName());
            if (it == foldedNames_.constEnd()) it = foldedNames_.insert(soft->appName(), folded(soft->appName()));
            if (it->contains(needle)) kept.append(soft);
        }
        list = kept;
    }

    if (sort != 0) sortList(list, sort, sortKeys_);
    return list;
}

QxSoftList QxLocalManager::nameSorted(int kind, const QxSoftList& stored) {
    // A kind's first call gets an empty order here; the whole list then counts as added and is
    // merged with nothing.
    NameOrder& order = nameOrders_[kind];
    if (order.source != stored) {
        // The scanners hand over every find so far, the new ones first.
        const qsizetype added = stored.size() - order.source.size();
        const bool onlyAdded =
            added > 0 && std::equal(order.source.cbegin(), order.source.cend(), stored.cbegin() + added);
        // With source [C, A] and stored [B, C, A], added is 1 and the tail matches, so B alone is
        // sorted and merged into [A, C]. A shrunk or otherwise changed list is sorted whole, with
        // the name keys already in sortKeys_.
        Keyed fresh = nameKeyed(stored, 0, onlyAdded ? added : stored.size(), sortKeys_);
        if (onlyAdded) {
            // New finds precede the earlier ones among equal names, as a stable
            // sort of the whole list puts them.
            Keyed merged;
            merged.reserve(std::size_t(stored.size()));
            std::merge(fresh.begin(), fresh.end(), order.sorted.begin(), order.sorted.end(), std::back_inserter(merged),
                       keyLess);
            fresh = std::move(merged);
        }
        order.sorted = std::move(fresh);
        order.source = stored;
        // Emptied so that the size check below rebuilds it; while source stays the same, the kept
        // list is returned as it is.
        order.list.clear();
    }
    if (order.list.size() != qsizetype(order.sorted.size())) {
        order.list.reserve(qsizetype(order.sorted.size()));
        for (const auto& [key, soft] : order.sorted) order.list.append(soft);
    }
    return order.list;
}

void QxLocalManager::postChangedNotification(int kind) {
    QVariantMap info{{QString::fromLatin1(QxLocalManagerFlagKey), kind},
                     {QString::fromLatin1(QxLocalManagerFinishKey), (scanStatus_ & kind) == 0}};
    if (const auto list = softsWithFlag(kind))
        info.insert(QString::fromLatin1(QxLocalManagerListKey), QVariant::fromValue(*list));
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(QxLocalManagerChangedNotification),
                                                                 this, info);
}

void QxLocalManager::removalNoticed(const QxSoft* soft) {
    if (!soft) return;
    // The uninstaller posts its end on the removal's worker; the record may be
    // gone once that returns, so only its identifier crosses to the main thread.
    const QString identifier = soft->bundleID();
    if (vb::dispatch::isMainThread()) {
        softRemoved(identifier);
        return;
    }
    const std::weak_ptr<bool> alive = alive_;
    vb::dispatch::asyncMain([this, alive, identifier] {
        if (alive.lock()) softRemoved(identifier);
    });
}

void QxLocalManager::softRemoved(const QString& identifier) {
    for (const int kind : kKinds) {
        const auto it = lists_.find(kind);
        if (it == lists_.end()) continue;
        QxSoftList kept;
        for (const auto& record : it->second)
            if (record->bundleID() != identifier) kept.append(record);
        if (kept.size() == it->second.size()) continue;
        // Stored first, since the post reads the list back through softsWithFlag.
        it->second = kept;
        postChangedNotification(kind);
    }
}

void QxLocalManager::softInstalled(const QxSoft* soft) {
    // Unlike a removal, this touches lists_ without a hand-over, so the notification has to be
    // posted on the main thread. A soft whose install has not finished is ignored.
    if (!soft || !soft->installFinish()) return;
    const auto it = lists_.find(QxSoftKindApplication);
    if (it == lists_.end()) return;
    const QString identifier = soft->bundleID();
    const QString version = soft->latestVersion();
    for (const auto& record : it->second) {
        if (record->bundleID() != identifier) continue;
        // The shared record changes in place and the list does not, so the record posts its own
        // notification and the manager posts none. An application not yet listed has to wait for a
        // later scan.
        record->setVersion(version);
        record->postNotification(QString::fromLatin1(QxSoftChangedNotification));
    }
}
