/*
 * Keeps the newest offer list of each category and serves it sorted and filtered. A timer starts
 * one query per category; its handler stores the list with a Listing, which holds folded names,
 * free marks and the name order worked out in advance, and then posts the change. softsWithFlag
 * reads from that Listing, so a changed search text or filter needs no new collation. The bits of
 * discountFlag_ mark the categories whose query is still out.
 */
#include "QxSoftware/QxSoftCenter/Model/QxDiscountManager.h"

#include "platform/bundles/locale.h"
#include "platform/dispatch/timer.h"
#include "platform/notifications/notification_center.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace {

// The timer refreshes just what stands here, so a new category needs an entry in this table as
// well as in flagToString.
constexpr std::int64_t kRefreshOrder[] = {QxDiscountUtilities,  QxDiscountLifestyle, QxDiscountNews,
                                          QxDiscountAudioVideo, QxDiscountGame,      QxDiscountScience};

// Case and diacritics folded away, for "contains[cd]".
QString folded(const QString& text) {
    // Decomposing splits "É" into "E" and a combining accent; the loop drops the accent and case
    // folding leaves "e". Both the names and the search text must pass through here to be
    // comparable.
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
    // The first tick comes a full interval later, hence the direct call that follows.
    timer_ = vb::Timer::repeating(std::chrono::seconds(kRefreshSeconds), [this] { timerMehthod(); });
    timerMehthod();
}

// Handlers still out hold their own reference to the flag behind alive_. Clearing it makes them
// return before they touch a member of the destroyed manager.
QxDiscountManager::~QxDiscountManager() {
    *alive_ = false;
    if (timer_) timer_->invalidate();
}

std::optional<QString> QxDiscountManager::flagToString(std::int64_t flag) {
    switch (flag) {
    case QxDiscountUtilities: return QStringLiteral("utility");
    case QxDiscountNews: return QStringLiteral("news");
    case QxDiscountLifestyle: return QStringLiteral("lifestyle");
    case QxDiscountAudioVideo: return QStringLiteral("audio");
    case QxDiscountGame: return QStringLiteral("game");
    case QxDiscountScience: return QStringLiteral("science");
    default: return std::nullopt;
    }
}

void QxDiscountManager::timerMehthod() {
    for (const std::int64_t flag : kRefreshOrder) refreshWithFlag(flag);
}

void QxDiscountManager::refreshWithFlag(std::int64_t flag) {
    const auto category = flagToString(flag);
    if (!category || (discountFlag_ & flag)) return;
    // The bit is set before the query starts, since a query may call its handler before it
    // returns. Set afterwards, the bit would stay on and block each later refresh of the category.
    discountFlag_ |= flag;
    // Made on the answer queue by QxWebQuery's query; a query of its own
    // (tests) has the handler make it.
    auto prepared = std::make_shared<std::shared_ptr<const Listing>>();
    // `prepared` is a shared slot: the preparing function fills it, the handler empties it. With a
    // query of its own it stays null, and takeAnswer builds the listing.
    QxWebQuery::DiscountHandler handler = [this, alive = alive_, flag, category = *category, prepared](
                                              std::optional<QxNetworkSoftList> list, bool success) {
        if (!*alive) return;
        // Cleared before the post, so observers that ask loadingWithFlag find this query finished
        // and may start another.
        discountFlag_ &= ~flag;
        // A failed query leaves the earlier list in force, but the change is still posted so that
        // observers learn the loading has ended.
        if (success && list) takeAnswer(category, *list, std::move(*prepared));
        postChange(flag);
    };
    if (query_)
        query_(*category, std::move(handler));
    else
        QxWebQuery::queryDiscountWithType(*category, std::move(handler), [prepared](const QxNetworkSoftList& list) {
            *prepared = makeListing(list, sortLanguage());
        });
}

// The sizes are compared before std::equal runs, because it reads as many elements from the second
// list as the first one has.
void QxDiscountManager::takeAnswer(const QString& category, const QxNetworkSoftList& list,
                                   std::shared_ptr<const Listing> listing) {
    // The listing made on the way is the answer's own unless the handler got
    // another list.
    if (!listing || listing->softs.size() != list.size() ||
        !std::equal(list.cbegin(), list.cend(), listing->softs.cbegin()))
        listing = makeListing(list, sortLanguage());
    // The two maps must change together. listingOf rebuilds a listing when it is missing or its
    // language differs, not when the list has changed, so a list stored alone would go on showing
    // the old offers.
    softsDictionary_.insert(category, list);
    listings_.insert(category, std::move(listing));
}

QString QxDiscountManager::sortLanguage() { return vb::preferredLanguages().value(0); }

// Works from its arguments alone and touches no member, which lets it run on the answer queue
// while the manager is in use.
std::shared_ptr<const QxDiscountManager::Listing> QxDiscountManager::makeListing(const QxNetworkSoftList& softs,
                                                                                 const QString& language) {
    auto listing = std::make_shared<Listing>();
    listing->softs = softs;
    listing->language = language;
    listing->foldedNames.reserve(softs.size());
    listing->free.reserve(std::size_t(softs.size()));
    listing->nameOrder.resize(std::size_t(softs.size()));
    std::vector<QCollatorSortKey> keys;
    keys.reserve(std::size_t(softs.size()));
    QCollator collator(language.isEmpty() ? QLocale() : QLocale(language));
    for (qsizetype i = 0; i < softs.size(); ++i) {
        const QxNetworkSoft& soft = *softs.at(i);
        listing->foldedNames.append(folded(soft.appName()));
        listing->free.push_back(QxWebQuery::doubleValue(soft.price()) == 0.0);
        // One key per name is made up front, so the sort compares finished keys instead of
        // collating two names at each comparison.
        keys.push_back(collator.sortKey(soft.appName()));
        listing->nameOrder[std::size_t(i)] = i;
    }
    // Sorts indices, not offers: the names "b", "a", "c" give the order 1, 0, 2. Equal names keep
    // the order of the answer.
    std::stable_sort(listing->nameOrder.begin(), listing->nameOrder.end(),
                     [&](qsizetype a, qsizetype b) { return keys[std::size_t(a)].compare(keys[std::size_t(b)]) < 0; });
    return listing;
}

// The pointer belongs to listings_ and holds until the category's entry is replaced, so it should
// not be kept across an answer or a language change.
const QxDiscountManager::Listing* QxDiscountManager::listingOf(const QString& category) const {
    const auto list = softsDictionary_.constFind(category);
    if (list == softsDictionary_.constEnd()) return nullptr;
    auto listing = listings_.find(category);
    const QString language = sortLanguage();
    if (listing == listings_.end() || !*listing || (*listing)->language != language)
        listing = listings_.insert(category, makeListing(*list, language));
    return listing->get();
}

// For a category the result is its bit or 0, so test it against 0 and not against 1.
std::int64_t QxDiscountManager::loadingWithFlag(std::int64_t flag) const {
    if (!flagToString(flag)) return discountFlag_;
    return discountFlag_ & flag;
}

// No value means an unknown flag or a category without a list yet; an empty list means that the
// filters let nothing through or the answer held nothing.
std::optional<QxNetworkSoftList> QxDiscountManager::softsWithFlag(std::int64_t flag) const {
    const auto category = flagToString(flag);
    if (!category) return std::nullopt;
    const Listing* listing = listingOf(*category);
    if (!listing) return std::nullopt;
    const int sort = sortFlag();
    const bool freeOnly = filterFlag() == 1;
    const QString needle = folded(filterString_);
    QxNetworkSoftList list;
    list.reserve(listing->softs.size());
    const auto take = [&](qsizetype i) {
        if (freeOnly && !listing->free[std::size_t(i)]) return;
        // A search text made up of combining marks alone folds to nothing and therefore filters
        // nothing.
        if (!needle.isEmpty() && !listing->foldedNames.at(i).contains(needle)) return;
        list.append(listing->softs.at(i));
    };
    if (sort == 0) {
        for (const qsizetype i : listing->nameOrder) take(i);
        return list;
    }
    // Starting from the answer's order matters for ties: rank counts 5, 9, 5 come out as 9, then
    // the first 5, then the second. A sort value other than 0, 1 or 2 keeps the answer's order.
    for (qsizetype i = 0; i < listing->softs.size(); ++i) take(i);
    switch (sort) {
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
    // The list sent is the sorted and filtered one. The key is left out when nothing remains, so
    // receivers must cope with its absence.
    if (const auto list = softsWithFlag(flag); list && !list->isEmpty())
        info.insert(QString::fromLatin1(QxDiscountManagerListKey), QVariant::fromValue(*list));
    vb::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(QxDiscountManagerChangedNotification), this, info);
}
