#include "QxSoftware/QxSoftCenter/Model/QxDiscountManager.h"

#include "platform/bundles/locale.h"
#include "platform/dispatch/timer.h"
#include "platform/notifications/notification_center.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace {

constexpr std::int64_t kRefreshOrder[] = {2, 8, 4, 16, 32, 64};

// Case and diacritics folded away, for "contains[cd]".
QString folded(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing &&
            c.category() != QChar::Mark_SpacingCombining)
            out += c;
    return out.toCaseFolded();
}

}  // namespace

QxDiscountManager& QxDiscountManager::sharedManager() {
    static QxDiscountManager* manager = new QxDiscountManager();  // lives until the process ends
    return *manager;
}

QxDiscountManager::QxDiscountManager(Query query) : query_(std::move(query)) {
    if (!query_) query_ = &QxWebQuery::queryDiscountWithType;
    timer_ = vb::Timer::repeating(std::chrono::seconds(kRefreshSeconds), [this] { timerMehthod(); });
    timerMehthod();
}

QxDiscountManager::~QxDiscountManager() {
    *alive_ = false;
    if (timer_) timer_->invalidate();
}

std::optional<QString> QxDiscountManager::flagToString(std::int64_t flag) {
    switch (flag) {
    case 2: return QStringLiteral("utility");
    case 4: return QStringLiteral("news");
    case 8: return QStringLiteral("lifestyle");
    case 16: return QStringLiteral("audio");
    case 32: return QStringLiteral("game");
    case 64: return QStringLiteral("science");
    default: return std::nullopt;
    }
}

void QxDiscountManager::timerMehthod() {
    for (const std::int64_t flag : kRefreshOrder) refreshWithFlag(flag);
}

void QxDiscountManager::refreshWithFlag(std::int64_t flag) {
    const auto category = flagToString(flag);
    if (!category || (discountFlag_ & flag)) return;
    discountFlag_ |= flag;
    query_(*category,
           [this, alive = alive_, flag, category = *category](std::optional<QxNetworkSoftList> list, bool success) {
               if (!*alive) return;
               discountFlag_ &= ~flag;
               if (success && list) softsDictionary_.insert(category, *list);
               postChange(flag);
           });
}

std::int64_t QxDiscountManager::loadingWithFlag(std::int64_t flag) const {
    if (!flagToString(flag)) return discountFlag_;
    return discountFlag_ & flag;
}

std::optional<QxNetworkSoftList> QxDiscountManager::softsWithFlag(std::int64_t flag) const {
    const auto category = flagToString(flag);
    if (!category) return std::nullopt;
    const auto it = softsDictionary_.constFind(*category);
    if (it == softsDictionary_.constEnd()) return std::nullopt;
    QxNetworkSoftList list;
    const QString needle = folded(filterString_);
    for (const QxNetworkSoftRef& soft : *it) {
        if (filterFlag() == 1 && QxWebQuery::doubleValue(soft->price()) != 0.0) continue;
        if (!needle.isEmpty() && !folded(soft->appName()).contains(needle)) continue;
        list.append(soft);
    }
    switch (sortFlag()) {
    case 0: {
        const QString language = vb::preferredLanguages().value(0);
        QCollator collator(language.isEmpty() ? QLocale() : QLocale(language));
        std::stable_sort(list.begin(), list.end(), [&](const QxNetworkSoftRef& a, const QxNetworkSoftRef& b) {
            return collator.compare(a->appName(), b->appName()) < 0;
        });
        break;
    }
    case 1:
        std::stable_sort(list.begin(), list.end(), [](const QxNetworkSoftRef& a, const QxNetworkSoftRef& b) {
            return a->rankCount() > b->rankCount();
        });
        break;
    case 2:
        std::stable_sort(list.begin(), list.end(),
                         [](const QxNetworkSoftRef& a, const QxNetworkSoftRef& b) { return a->rank() > b->rank(); });
        break;
    default: break;
    }
    return list;
}

void QxDiscountManager::postChange(std::int64_t flag) {
    QVariantMap info{{QString::fromLatin1(QxDiscountManagerFlagKey), QVariant::fromValue(qint64(flag))}};
    if (const auto list = softsWithFlag(flag); list && !list->isEmpty())
        info.insert(QString::fromLatin1(QxDiscountManagerListKey), QVariant::fromValue(*list));
    vb::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(QxDiscountManagerChangedNotification), this, info);
}
