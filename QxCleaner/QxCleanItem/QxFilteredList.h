#pragma once
// The children of a result group: every child in the order added, and the ones
// that passed the last search text. The filtered list is empty until the first
// search and stale until the next one.

#include <QList>
#include <QString>

#include <memory>

template <class Item>
class QxFilteredList {
public:
    using Ptr = std::shared_ptr<Item>;

    const QList<Ptr>& all() const { return all_; }
    const QList<Ptr>& filtered() const { return filtered_; }

    void append(const Ptr& item) { all_.append(item); }
    bool contains(const Ptr& item) const { return all_.contains(item); }
    // Removes the child from both lists.
    void remove(const Ptr& item) {
        all_.removeAll(item);
        filtered_.removeAll(item);
    }

    // Every child (not only the filtered ones) takes the state.
    void setCheckStat(qint64 state) {
        for (const Ptr& item : all_) item->setCheckStat(state);
    }

    // Rebuilds the filtered list from the children that `keep` accepts, in order.
    template <class Keep>
    void refilter(Keep keep) {
        filtered_.clear();
        for (const Ptr& item : all_)
            if (keep(*item)) filtered_.append(item);
    }

    // Keeps the children whose display name contains `text`, ignoring case;
    // every child when the text is null or empty.
    void filterByName(const QString& text) {
        refilter([&text](const Item& item) {
            return text.isEmpty() || item.itemName().contains(text, Qt::CaseInsensitive);
        });
    }

private:
    QList<Ptr> all_;
    QList<Ptr> filtered_;
};
