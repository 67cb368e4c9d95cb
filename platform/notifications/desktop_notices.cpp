/*
 * Delivers notices to an installed centre or, without one, to the desktop's notification service
 * over D-Bus. The service is a single object on the main thread: it sends the Notify call without
 * blocking, stores the handler under the number in the reply, and runs it when a click or a close
 * arrives for that number. The recorder instead keeps notices and handlers in a list until
 * answer() plays the user's part.
 */
#include "platform/notifications/desktop_notices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"

namespace vb::notices {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action the service sends when the notice itself is clicked.
const QString kDefaultAction = QStringLiteral("default");

// Guards installed, which is null while the desktop's service is in use.
std::mutex centerMutex;
std::shared_ptr<NoticeCenter> installed;

}  // namespace

NoticeCenter::~NoticeCenter() = default;

// The service's notices are numbered by the service; a handler waits under its
// number for the user's click (ActionInvoked) or the notice's end
// (NotificationClosed), whichever comes first.
class DBusNoticeService : public QObject, public NoticeCenter {
    Q_OBJECT
public:
    DBusNoticeService() : bus_(QDBusConnection::sessionBus()) {
        if (!bus_.isConnected()) return;
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(actionInvoked(uint, QString)));
        bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint)));
    }

    void deliver(const DesktopNotice& notice, ActivationHandler handler) override {
        QPointer<DBusNoticeService> self(this);
        auto send = [self, notice, handler = std::move(handler)]() mutable {
            if (self) self->send(notice, std::move(handler));
        };
        if (vb::dispatch::isMainThread())
            send();
        else
            vb::dispatch::asyncMain(std::move(send));
    }

private slots:
    // Only a click on the notice itself counts. A NotificationClosed that follows it finds the
    // number already erased, so the handler does not hear false after true.
    void actionInvoked(uint id, const QString& action) {
        if (action == kDefaultAction) finish(id, true);
    }
    void notificationClosed(uint id, uint) { finish(id, false); }

private:
    void send(const DesktopNotice& notice, ActivationHandler handler) {
        if (!bus_.isConnected()) {
            vb::logAt(vb::LogLevel::Warning, "notices", "no session bus: a notice was not shown");
            if (handler) handler(false);
            return;
        }
        const int expireTimeout = -1;  // the service's own
        // The title fills app_name and also labels the default action, as actions are listed in
        // pairs of key and label. A replaces_id of 0 asks for a new notice.
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
        call << notice.title << uint(0) << QString() << notice.subtitle << notice.informativeText
             << QStringList{kDefaultAction, notice.title} << QVariantMap() << expireTimeout;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, handler = std::move(handler)](QDBusPendingCallWatcher* w) mutable {
                    w->deleteLater();
                    const QDBusPendingReply<uint> reply = *w;
                    if (reply.isError()) {
                        vb::logAt(vb::LogLevel::Warning, "notices", "the desktop did not show a notice: %s",
                                  qPrintable(reply.error().message()));
                        if (handler) handler(false);
                        return;
                    }
                    // The number is known only from the reply. Empty handlers are not stored, so
                    // finish can call what it finds without a check.
                    if (handler) waiting_.insert(reply.value(), std::move(handler));
                });
    }

    void finish(uint id, bool activated) {
        const auto it = waiting_.find(id);
        if (it == waiting_.end()) return;
        // Moved out and erased before the call, so it cannot run twice even if the handler runs an
        // event loop in which another signal for this number arrives.
        ActivationHandler handler = std::move(it.value());
        waiting_.erase(it);
        handler(activated);
    }

    QDBusConnection bus_;
    QHash<uint, ActivationHandler> waiting_;
};

// The deleter does nothing, so the object is not torn down with the static at exit. It is built
// through syncMain so that it belongs to the main thread, where its slots then run.
std::shared_ptr<NoticeCenter> desktopNoticeService() {
    // One per process: the handlers wait in it for the desktop's answers.
    static std::shared_ptr<NoticeCenter> service = vb::dispatch::syncMain(
        [] { return std::shared_ptr<NoticeCenter>(new DBusNoticeService, [](NoticeCenter*) {}); });
    return service;
}

NoticeCenter& center() {
    {
        // The lock ends before the fallback, which may wait for the main thread; held that long,
        // it could deadlock with a main thread waiting for centerMutex.
        std::lock_guard lock(centerMutex);
        if (installed) return *installed;
    }
    return *desktopNoticeService();
}

void setCenter(std::shared_ptr<NoticeCenter> c) {
    std::lock_guard lock(centerMutex);
    installed = std::move(c);
}

// Nested scopes must end in the reverse order of their making, since each puts back what it found.
ScopedNoticeCenter::ScopedNoticeCenter(std::shared_ptr<NoticeCenter> c) {
    std::lock_guard lock(centerMutex);
    previous_ = std::exchange(installed, std::move(c));
}

ScopedNoticeCenter::~ScopedNoticeCenter() {
    std::lock_guard lock(centerMutex);
    installed = std::move(previous_);
}

// Recorder ----------------------------------------------------------------------

void NoticeRecorder::deliver(const DesktopNotice& notice, ActivationHandler handler) {
    std::lock_guard lock(mutex_);
    entries_.append({notice, std::move(handler), false});
}

QList<DesktopNotice> NoticeRecorder::notices() const {
    std::lock_guard lock(mutex_);
    QList<DesktopNotice> out;
    for (const Entry& e : entries_) out.append(e.notice);
    return out;
}

int NoticeRecorder::count() const {
    std::lock_guard lock(mutex_);
    return int(entries_.size());
}

bool NoticeRecorder::answer(int index, bool activated) {
    // Copied out so that it runs without the lock and may call the recorder again. After answer(0,
    // true) returns true, answer(0, false) finds the entry answered and returns false without a
    // call.
    ActivationHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= entries_.size() || entries_[index].answered) return false;
        entries_[index].answered = true;
        handler = entries_[index].handler;
    }
    if (handler) handler(activated);
    return true;
}

// Drops unanswered handlers without running them; indexes start again at 0.
void NoticeRecorder::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace vb::notices

#include "desktop_notices.moc"
