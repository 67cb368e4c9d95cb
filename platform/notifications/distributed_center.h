#pragma once
// Notifications between the suite's programs: a name and one plain value
// (text, number or boolean), broadcast as a signal on the session bus, which
// admits only the user's own processes. Every program that listens gets every
// post, its own included; each receiver picks the names it accepts.
//
//   auto& center = vb::DistributedNotificationCenter::defaultCenter();
//   center.addObserver(this, "VelbrinTarvonUpdateNotify", [this](const QString&, const QVariant&) { ... });
//   center.postNotificationName("OpenMainWnd");
//
// Handlers run on the main thread (the thread the centre lives on). Posting
// is safe from any thread. Without a session bus posts go nowhere and nothing
// arrives (logged once).

#include "platform_distributed_notifications_export.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

namespace vb {

class PLATFORM_DISTRIBUTED_NOTIFICATIONS_EXPORT DistributedNotificationCenter : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPath = "/com/velbrin/DistributedNotifications";
    static constexpr const char* kInterface = "com.velbrin.DistributedNotifications";

    // The centre on the session bus, made on first use (on the main thread).
    static DistributedNotificationCenter& defaultCenter();
    explicit DistributedNotificationCenter(const QDBusConnection& bus, QObject* parent = nullptr);
    ~DistributedNotificationCenter() override;

    // A value that is none of text, number or boolean is sent as its text;
    // an invalid value as the empty text.
    void postNotificationName(const QString& name, const QVariant& value = {});

    using Handler = std::function<void(const QString& name, const QVariant& value)>;
    // `handler` runs for posts of `name` while `owner` lives.
    void addObserver(QObject* owner, const QString& name, Handler handler);

signals:
    void received(const QString& name, const QVariant& value);

private slots:
    void onNotify(const QDBusMessage& message);

private:
    QDBusConnection bus_;
    bool connected_ = false;
};

}  // namespace vb
