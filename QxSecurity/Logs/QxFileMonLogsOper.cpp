/*
 * Mirrors a log that lives on the other side of a server link. Outgoing requests go through the
 * stored server call by selector, while incoming updates enter through a Receiver object that
 * hands raw bytes to a lambda set up in the constructor. Those bytes are decoded by
 * entriesFromArchive, moved to the main thread, stored by replaceEntries and announced by
 * tellDelegates. Delegates get no data with the call and read the list back from the reader, so
 * the list must be in place before they are told.
 */
#include "QxSecurity/Logs/QxFileMonLogsOper.h"

#include <utility>

#include "outside/QxUtility/QxNetClient.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/typed_read.h"

namespace qxsecurity {

namespace {

constexpr const char* kLog = "security";

// The reader's face towards the monitor: the monitor calls it by selector.
class Receiver : public vb::Vendable {
public:
    // The selector string registered here must stay identical to the one
    // QxFileMonLogsOper::refreshFileMonLogsData calls, colon included, because the method is
    // looked up by that text.
    explicit Receiver(std::function<void(const QByteArray&)> update) : update_(std::move(update)) {
        addProtocol(QStringLiteral("QxFileMonLogsDelegate"));
        addMethod(QStringLiteral("refreshFileMonLogsData:"), this, &Receiver::refreshFileMonLogsData);
    }
    // Runs on the caller's thread; the hop to the main thread happens inside update_.
    void refreshFileMonLogsData(QByteArray data) { update_(data); }

private:
    std::function<void(const QByteArray&)> update_;
};

// The function-local static makes the registration run once, even when several threads arrive
// together. Both the constructor and entriesFromArchive call this, since the static decoder can be
// used before a reader exists.
void registerArchiveClassOnce() {
    static const bool registered = [] {
        vb::registerArchiveClass<QxFileMonLogsItem>(QLatin1String(QxFileMonLogsItem::kClassName));
        return true;
    }();
    (void)registered;
}

}  // namespace

// The keys must match those in initWithCoder. A null path or process name is passed as an invalid
// QVariant while an empty, non-null one is kept as a string; trojanName makes no such difference,
// so both forms are passed as invalid. Dates are converted to UTC first.
void QxFileMonLogsItem::encodeWithCoder(vb::ArchiveEncoder& coder) const {
    coder.encode(QStringLiteral("filePath"), filePath.isNull() ? QVariant() : QVariant(filePath));
    coder.encode(QStringLiteral("processName"), processName.isNull() ? QVariant() : QVariant(processName));
    coder.encode(QStringLiteral("processPath"), processPath.isNull() ? QVariant() : QVariant(processPath));
    coder.encode(QStringLiteral("trojanName"), trojanName.isEmpty() ? QVariant() : QVariant(trojanName));
    coder.encode(QStringLiteral("downLoadTime"), downLoadTime.isValid() ? QVariant(downLoadTime.toUTC()) : QVariant());
    coder.encode(QStringLiteral("logTime"), logTime.isValid() ? QVariant(logTime.toUTC()) : QVariant());
}

// Fields are read without checking each one; a single look at failed() at the end rejects the
// whole item, so a caller gets either a complete item or null.
std::shared_ptr<QxFileMonLogsItem> QxFileMonLogsItem::initWithCoder(vb::ArchiveDecoder& coder) {
    auto item = std::make_shared<QxFileMonLogsItem>();
    item->filePath = coder.string(QStringLiteral("filePath"));
    item->processName = coder.string(QStringLiteral("processName"));
    item->processPath = coder.string(QStringLiteral("processPath"));
    item->trojanName = coder.string(QStringLiteral("trojanName"));
    item->downLoadTime = coder.date(QStringLiteral("downLoadTime"));
    item->logTime = coder.date(QStringLiteral("logTime"));
    return coder.failed() ? nullptr : item;
}

// The instance is created with new and not deleted, so its destructor does not run at program
// exit. The lambda asks for the shared client at each call instead of holding on to one.
QxFileMonLogsOper& QxFileMonLogsOper::sharedOper() {
    static QxFileMonLogsOper* const instance =
        new QxFileMonLogsOper([](const QString& selector, const QVariantList& args) {
            return QxNetClient::shareClient()->callServer(selector, args);
        });
    return *instance;
}

QxFileMonLogsOper::QxFileMonLogsOper(ServerCall server)
    : server_(std::move(server)), alive_(std::make_shared<bool>(true)) {
    registerArchiveClassOnce();
    std::weak_ptr<bool> alive = alive_;
    // The receiver is shared with the server call and can outlive this reader, so the lambda
    // carries a weak token next to the bare this pointer. Decoding uses only a static method;
    // members are first touched in apply.
    receiver_ = std::make_shared<Receiver>([this, alive](const QByteArray& data) {
        if (alive.expired()) return;
        auto entries = entriesFromArchive(data);
        if (!entries) {
            vb::logAt(vb::LogLevel::Warning, kLog, "ignored a file-monitor log update that does not decode");
            return;
        }
        // The token is checked again here because the reader may be destroyed while this block
        // waits in the main queue. The lambda is mutable so that the decoded list can be moved out
        // of it.
        auto apply = [this, alive, list = std::move(*entries)]() mutable {
            if (!alive.expired()) replaceEntries(std::move(list));
        };
        // On the main thread the update is applied before the call returns; from another thread
        // the caller returns first and the list changes later.
        if (vb::dispatch::isMainThread())
            apply();
        else
            vb::dispatch::asyncMain(std::move(apply));
    });
    // Registration comes before the fetch, so a change that the server announces between the two
    // calls still has a receiver.
    server_(QStringLiteral("registerFileMonLogsDelegate:"), {vb::objectValue(receiver_)});
    const vb::CallResult fetched = server_(QStringLiteral("fileMonLogs"), {});
    // A failed call, a value that is not data or an archive that does not decode leaves the list
    // empty, without an error to the caller.
    if (fetched && vb::read::isData(fetched.value)) {
        if (auto entries = entriesFromArchive(fetched.value.toByteArray())) entries_ = std::move(*entries);
    }
    vb::NotificationCenter::defaultCenter().addObserver(this, QLatin1String(kRegisterNetClientDidEnd), nullptr,
                                                        [this](const vb::Notification&) { registerNetClientDidEnd(); });
}

// The observer's lambda holds this without a token, so it has to be removed here. Resetting alive_
// then expires the token, and updates still queued or arriving later are dropped.
QxFileMonLogsOper::~QxFileMonLogsOper() {
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    alive_.reset();
}

// Decoding is all or nothing: one element of another type discards the whole update. An archive of
// an empty array gives an empty list, which clears the log, whereas empty bytes give nullopt,
// which leaves it unchanged.
std::optional<QList<QxFileMonLogsItemRef>> QxFileMonLogsOper::entriesFromArchive(const QByteArray& data) {
    registerArchiveClassOnce();
    if (data.isEmpty()) return std::nullopt;
    QString error;
    const QVariant root = vb::unarchiveValue(data, {QLatin1String(QxFileMonLogsItem::kClassName)}, &error);
    if (!vb::read::isArray(root)) return std::nullopt;
    QList<QxFileMonLogsItemRef> entries;
    for (const QVariant& v : root.toList()) {
        auto item = vb::archivableFrom<QxFileMonLogsItem>(v);
        if (!item) return std::nullopt;
        entries.append(std::move(item));
    }
    return entries;
}

// Goes through the receiver rather than straight to the list, so a local call gets the same
// decoding and thread handling as one from the server.
void QxFileMonLogsOper::refreshFileMonLogsData(const QByteArray& data) {
    receiver_->call(QStringLiteral("refreshFileMonLogsData:"), {data});
}

void QxFileMonLogsOper::replaceEntries(QList<QxFileMonLogsItemRef> entries) {
    entries_ = std::move(entries);
    tellDelegates();
}

void QxFileMonLogsOper::tellDelegates() {
    // Pages closed since the last update are dropped here.
    delegates_.removeIf([](const auto& delegate) { return !delegate; });
    // Looping over a copy keeps the iteration valid when a callback adds or removes a delegate.
    const auto delegates = delegates_;
    for (const auto& delegate : delegates)
        if (QxFileMonLogsOperDelegate* live = delegate.get()) live->refreshFileMonLogsData();
}

// Adding a delegate that is already held returns early and tells nobody. A new one is appended
// before the notification, so it is among those told about the existing entries.
void QxFileMonLogsOper::setFileMonLogsDelegate(QxFileMonLogsOperDelegate* delegate) {
    if (!delegate) return;
    for (const auto& held : std::as_const(delegates_))
        if (held.get() == delegate) return;
    delegates_.append(delegate);
    if (!entries_.isEmpty()) tellDelegates();
}

void QxFileMonLogsOper::removeFileMonLogsDelegate(QxFileMonLogsOperDelegate* delegate) {
    delegates_.removeIf([delegate](const auto& held) { return !held || held.get() == delegate; });
}

// The local list is emptied before the server is asked, so it stays empty until the next update
// even if the call fails. The failure is only logged, and delegates are told either way.
void QxFileMonLogsOper::removeAllLogs() {
    entries_.clear();
    const vb::CallResult r = server_(QStringLiteral("removeAllFileMonLogs"), {});
    if (!r) vb::logAt(vb::LogLevel::Warning, kLog, "cannot clear the monitor's file log: %s", qPrintable(r.message));
    tellDelegates();
}

// Hands over the same receiver object again but does not fetch the log, so the current list stands
// until the next update.
void QxFileMonLogsOper::registerNetClientDidEnd() {
    server_(QStringLiteral("registerFileMonLogsDelegate:"), {vb::objectValue(receiver_)});
}

}  // namespace qxsecurity
