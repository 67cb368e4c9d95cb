#pragma once
// The discount list of the maker's service in six categories, refreshed when
// the manager is made and every 5 hours, handed out filtered and sorted.
//
// Categories (flag -> text): 2 "utility", 4 "news", 8 "lifestyle", 16 "audio",
// 32 "game", 64 "science". Every query's end posts
// QxDiscountManagerChangedNotification (object: the manager) with the flag
// (QxDiscountManagerFlagKey) and softsWithFlag() of it
// (QxDiscountManagerListKey, a QxNetworkSoftList; absent when empty or none).
// A failed query keeps the category's list and still posts. Main thread only.
//
// Each answer's offers get their folded names (for the name filter) and their
// order by name once, as the answer is read (on the web queries' answer queue,
// before the answer's hand-off to the main thread); a list asked for is then
// filtered and, for the name order, taken in that order without a sort.

#include "qxsoftware_export.h"

#include "QxSoftware/QxSoftCenter/Model/QxWebQuery.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The discount categories (bit flags), of the manager, the software home page's
// tiles and the discount page's buttons.
enum QxDiscountCategory : int {
    QxDiscountUtilities = 2,
    QxDiscountNews = 4,
    QxDiscountLifestyle = 8,
    QxDiscountAudioVideo = 16,
    QxDiscountGame = 32,
    QxDiscountScience = 64,
};

namespace vb {
class Timer;
}

class QXSOFTWARE_EXPORT QxDiscountManager {
public:
    using Query = std::function<void(const QString& category, QxWebQuery::DiscountHandler handler)>;

    static constexpr int kRefreshSeconds = 18000;

    static QxDiscountManager& sharedManager();
    // A manager of its own on `query` (tests); QxWebQuery's when empty. Like
    // the shared one it arms its timer and refreshes every category.
    explicit QxDiscountManager(Query query = {});
    ~QxDiscountManager();
    QxDiscountManager(const QxDiscountManager&) = delete;
    QxDiscountManager& operator=(const QxDiscountManager&) = delete;

    static std::optional<QString> flagToString(std::int64_t flag);

    // The category's list filtered and sorted; nothing for a flag that is no
    // category or a category without a list yet.
    std::optional<QxNetworkSoftList> softsWithFlag(std::int64_t flag) const;
    void refreshWithFlag(std::int64_t flag);
    // Nonzero while the category's query runs; for a flag that is no
    // category, while any query runs.
    std::int64_t loadingWithFlag(std::int64_t flag) const;
    // Refreshes every category (the timer's tick).
    void timerMehthod();

    // 0 name, 1 rating count descending, 2 rating descending.
    int sortFlag() const { return sortFlag_.load(); }
    void setSortFlag(int flag) { sortFlag_.store(flag); }
    // 1: free entries only.
    int filterFlag() const { return filterFlag_.load(); }
    void setFilterFlag(int flag) { filterFlag_.store(flag); }
    QString filterString() const { return filterString_; }
    void setFilterString(const QString& text) { filterString_ = text; }

    const QHash<QString, QxNetworkSoftList>& softsDictionary() const { return softsDictionary_; }

    // One answer's offers with what the filters and the name order need of
    // them, made on any thread.
    struct Listing {
        QxNetworkSoftList softs;           // as the answer listed them
        QStringList foldedNames;           // case and diacritics folded away
        std::vector<bool> free;            // price reads as 0
        std::vector<qsizetype> nameOrder;  // indexes of `softs` by name, in the language's order
        QString language;                  // the collation's language ("" the default locale)
    };
    static std::shared_ptr<const Listing> makeListing(const QxNetworkSoftList& softs, const QString& language);
    // The language the name order follows: the first preferred one.
    static QString sortLanguage();

private:
    void postChange(std::int64_t flag);
    void takeAnswer(const QString& category, const QxNetworkSoftList& list, std::shared_ptr<const Listing> listing);
    const Listing* listingOf(const QString& category) const;

    Query query_;  // empty: QxWebQuery's, which makes each answer's listing on its answer queue
    std::int64_t discountFlag_ = 0;
    std::atomic<int> sortFlag_{0};
    std::atomic<int> filterFlag_{0};
    QString filterString_;
    QHash<QString, QxNetworkSoftList> softsDictionary_;
    // Per category, the listing of its list in softsDictionary_; remade when
    // the preferred language changed.
    mutable QHash<QString, std::shared_ptr<const Listing>> listings_;
    std::shared_ptr<vb::Timer> timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
