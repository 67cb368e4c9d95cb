#pragma once
// In-process notifications by name.
//
//   auto& center = vb::NotificationCenter::defaultCenter();
//   center.addObserver(this, "ScanEndNotify", nullptr, [this](const vb::Notification& n) { ... });
//   center.postNotificationName("ScanEndNotify", this, {{"ScanProgressValue", 1.0}});
//   center.removeObserver(this);            // in the observer's destructor
//
// Delivery is synchronous, on the posting thread, in the order the observers
// were added. An observer matches when its name is the notification's name (an
// empty name matches every notification) and its object is the notification's
// object (nullptr matches any object). Objects are identities only: they are
// compared, never dereferenced.
//
// Adding and removing observers is safe from any thread and from inside a
// handler: an observer removed during a post is not called later in that post,
// and one added during a post is first called by the next post. Removal does not
// wait for a handler that is running at that moment on another thread; an
// object that is about to be destroyed while another thread may post to it
// must hand the work over to its own thread (as the pages do).

#include "platform_notifications_export.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

namespace vb {

struct PLATFORM_NOTIFICATIONS_EXPORT Notification {
    QString name;
    const void* object = nullptr;  // the sender's identity, or nullptr
    QVariantMap userInfo;
};

using NotificationHandler = std::function<void(const Notification&)>;

class NotificationCenter;
namespace detail {
struct NotificationCenterState;
}

// Owns one registration made with NotificationCenter::observe(); destroying or
// resetting the token removes it. Safe to outlive the centre.
class PLATFORM_NOTIFICATIONS_EXPORT ObserverToken {
public:
    ObserverToken() = default;
    ~ObserverToken();
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    void reset();
    bool isActive() const;

private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<detail::NotificationCenterState> center, std::uint64_t id);
    std::weak_ptr<detail::NotificationCenterState> center_;
    std::uint64_t id_ = 0;
};

class PLATFORM_NOTIFICATIONS_EXPORT NotificationCenter {
public:
    // The process-wide centre, created once on first use.
    static NotificationCenter& defaultCenter();

    // Separate centres are for tests and for code that wants a private bus.
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Registers `handler` for `name` (empty: every name) sent by `object`
    // (nullptr: any sender) on behalf of `owner` (not nullptr), which later
    // removes it with removeObserver(owner[, name]). An owner may register
    // several handlers, also for the same name.
    void addObserver(const void* owner, const QString& name, const void* object, NotificationHandler handler);
    // Same, owned by the returned token instead of an owner identity.
    [[nodiscard]] ObserverToken observe(const QString& name, const void* object, NotificationHandler handler);

    // Every registration of `owner`.
    void removeObserver(const void* owner);
    // The registrations of `owner` for `name` (whatever their object).
    void removeObserver(const void* owner, const QString& name);

    void postNotification(const Notification& notification);
    void postNotificationName(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

    // Number of registrations (all owners and tokens); for tests and diagnostics.
    int observerCount() const;

private:
    std::shared_ptr<detail::NotificationCenterState> d;
};

}  // namespace vb
