/*
 * Keeps handlers in one mutex-guarded table that a centre owns and its tokens refer to weakly.
 * Registering takes the next id and appends to the bucket of the observed name; posting collects
 * the matching entries under the lock, releases it and then calls them one after another. Removal
 * by owner or by token goes through one routine, which clears a flag that a post under way checks
 * before each call. No handler runs or is destroyed while the lock is held.
 */
#include "platform/notifications/notification_center.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <vector>

namespace vb {
namespace detail {

struct Registration {
    std::uint64_t id = 0;
    const void* owner = nullptr;   // nullptr for token registrations
    QString name;                  // empty: every name
    const void* object = nullptr;  // nullptr: any object
    NotificationHandler handler;
    // Cleared under the lock but read by posts without it, hence atomic.
    std::atomic<bool> alive{true};
};

struct NotificationCenterState {
    mutable QMutex mutex;
    // Starts at 1 because a token with id 0 holds no registration.
    std::uint64_t nextId = 1;
    // The entries by the name they observe (empty: every name), each in
    // registration order, so that a post looks only at those of its name. A
    // post walks a copy, so changes during a post never disturb it and `alive`
    // tells which entries were removed meanwhile.
    QHash<QString, std::vector<std::shared_ptr<Registration>>> byName;

    // The entries a post of `n` reaches, in registration order.
    std::vector<std::shared_ptr<Registration>> targets(const Notification& n) const {
        static const std::vector<std::shared_ptr<Registration>> none;
        QMutexLocker lock(&mutex);
        const auto named = byName.constFind(n.name);
        // For a post with an empty name both lookups would find the same bucket and each handler
        // would be called twice, so the second is skipped.
        const auto every = n.name.isEmpty() ? byName.constEnd() : byName.constFind(QString());
        const auto& a = named == byName.constEnd() ? none : *named;
        const auto& b = every == byName.constEnd() ? none : *every;
        std::vector<std::shared_ptr<Registration>> out;
        out.reserve(a.size() + b.size());
        auto i = a.begin(), j = b.begin();
        // Merges two lists that are each sorted by id: with ids 1, 4 under the name and 2, 3 under
        // the empty name, the result is 1, 2, 3, 4.
        while (i != a.end() || j != b.end()) {
            const bool fromA = j == b.end() || (i != a.end() && (*i)->id < (*j)->id);
            const auto& r = fromA ? *i++ : *j++;
            if (r->object == nullptr || r->object == n.object) out.push_back(r);
        }
        return out;
    }

    std::uint64_t add(const void* owner, const QString& name, const void* object, NotificationHandler handler) {
        auto r = std::make_shared<Registration>();
        r->owner = owner;
        r->name = name;
        r->object = object;
        r->handler = std::move(handler);
        QMutexLocker lock(&mutex);
        // The id is taken and the entry appended under one lock, which keeps each bucket sorted by
        // id as the merge in targets() needs.
        r->id = nextId++;
        byName[r->name].push_back(r);
        return r->id;
    }

    // `pred` runs with the mutex held, so it must not call back into the centre.
    template <typename Pred>
    void removeIf(Pred pred) {
        // Handlers are destroyed after the lock is released: a handler's
        // captures may remove further observers when they go.
        std::vector<std::shared_ptr<Registration>> removed;
        {
            QMutexLocker lock(&mutex);
            for (auto bucket = byName.begin(); bucket != byName.end();) {
                std::erase_if(*bucket, [&](const std::shared_ptr<Registration>& r) {
                    if (!pred(*r)) return false;
                    r->alive = false;
                    removed.push_back(r);
                    return true;
                });
                // The loop header does not advance the iterator: erase() already returns the next
                // bucket. Dropping empty buckets keeps unused names from piling up.
                bucket = bucket->empty() ? byName.erase(bucket) : std::next(bucket);
            }
        }
    }
};

}  // namespace detail

// ---- ObserverToken ----

ObserverToken::ObserverToken(std::weak_ptr<detail::NotificationCenterState> center, std::uint64_t id)
    : center_(std::move(center)), id_(id) {}

ObserverToken::~ObserverToken() { reset(); }

ObserverToken::ObserverToken(ObserverToken&& other) noexcept : center_(std::move(other.center_)), id_(other.id_) {
    // Otherwise the destructor of the moved-from token would remove the registration that now
    // belongs to this one.
    other.id_ = 0;
}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    // On self-assignment reset() would remove the very registration to be kept.
    if (this != &other) {
        reset();
        center_ = std::move(other.center_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void ObserverToken::reset() {
    if (id_ == 0) return;
    // Null once the centre's state is gone, when nothing is left to remove.
    if (auto center = center_.lock()) {
        const auto id = id_;
        center->removeIf([id](const detail::Registration& r) { return r.id == id; });
    }
    center_.reset();
    id_ = 0;
}

bool ObserverToken::isActive() const { return id_ != 0 && !center_.expired(); }

// ---- NotificationCenter ----

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter;  // never destroyed: observers may outlive statics
    return *center;
}

NotificationCenter::NotificationCenter() : d(std::make_shared<detail::NotificationCenterState>()) {}

NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::addObserver(const void* owner, const QString& name, const void* object,
                                     NotificationHandler handler) {
    // An empty std::function would throw when a post called it.
    if (owner == nullptr || !handler) return;
    d->add(owner, name, object, std::move(handler));
}

ObserverToken NotificationCenter::observe(const QString& name, const void* object, NotificationHandler handler) {
    if (!handler) return {};
    return ObserverToken(d, d->add(nullptr, name, object, std::move(handler)));
}

void NotificationCenter::removeObserver(const void* owner) {
    // Token registrations have a null owner, so a null here would match and remove all of them.
    if (owner == nullptr) return;
    d->removeIf([owner](const detail::Registration& r) { return r.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, const QString& name) {
    if (owner == nullptr) return;
    d->removeIf([owner, &name](const detail::Registration& r) { return r.owner == owner && r.name == name; });
}

void NotificationCenter::postNotification(const Notification& notification) {
    // The returned copies share ownership, so a handler that removes its own registration is not
    // destroyed while it runs.
    for (const auto& r : d->targets(notification))
        if (r->alive.load(std::memory_order_acquire)) r->handler(notification);
}

void NotificationCenter::postNotificationName(const QString& name, const void* object, const QVariantMap& userInfo) {
    postNotification(Notification{name, object, userInfo});
}

int NotificationCenter::observerCount() const {
    QMutexLocker lock(&d->mutex);
    std::size_t count = 0;
    // d-> gives non-const access even in a const method; as_const keeps the loop from detaching
    // the hash.
    for (const auto& bucket : std::as_const(d->byName)) count += bucket.size();
    return int(count);
}

}  // namespace vb
