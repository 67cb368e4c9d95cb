#pragma once
// Distributed objects between the suite's programs, over the D-Bus session bus
// (which admits only the user's own processes).
//
// A program vends a root object under a connection name (a bus name):
//   auto server = std::make_shared<QxNetServer>();      // a vb::Vendable
//   auto connection = vb::DistantConnection::vend("com.velbrin.tarvon.netConnection", server, &error);
// another program reaches it by that name and calls it by selector:
//   vb::DistantObjectRef monitor = vb::rootProxyForName("com.velbrin.tarvon.netConnection");
//   vb::CallResult r = monitor->call("setFileMonStat:", {true});
//   if (!r) ...   // r.error says why: the peer died, no such method, the method raised...
//
// Values cross as property-list values (QVariant: maps, lists, strings,
// integers, doubles, booleans, data, dates), plus null and objects by
// reference: a DistantObjectRef inside the arguments or the result (see
// objectValue()) is exported by its owner and arrives on the other side as a
// proxy whose calls go back to the owner; a reference that comes home arrives
// as the local object itself. Model objects cross as archives
// (platform/values/archive.h) inside QByteArray values.
//
// Calls are synchronous: the caller's thread waits for the answer. The main
// thread, which serves the incoming calls, keeps serving them meanwhile (its
// event loop keeps turning), so A calling B while B calls A back completes;
// another thread simply sleeps until its answer comes. An answer that takes
// longer than the bus's default (25 s) fails with Timeout. Calls may be made
// from any thread. Incoming calls are served on the application's main thread;
// a local object called in-process runs on the caller's thread. One-way calls
// do not wait.
// When a peer's process ends, calls to its objects fail with PeerGone and
// DistantObjectCenter::connectionDidDie reports it.
//
// An object handed to another process stays alive while that process holds a
// proxy to it (the proxy tells the owner when it is dropped, and the owner
// forgets it when the process dies). A proxy passed on to a third process
// reaches the owner directly but does not keep the object alive by itself.

#include "platform_distobj_export.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace vb {

enum class CallError {
    None,
    PeerGone,         // the owning process is gone (or never was)
    ObjectGone,       // the process is there but no longer exports the object
    NoSuchMethod,     // the object does not respond to the selector
    BadArguments,     // wrong argument count, or a value that cannot cross
    RemoteException,  // the method raised; message holds its text
    Refused,          // the vending side does not accept this caller
    Timeout,          // no answer in time
    Failed,           // any other bus error
};

struct PLATFORM_DISTOBJ_EXPORT CallResult {
    QVariant value;
    CallError error = CallError::None;
    QString message;

    bool ok() const { return error == CallError::None; }
    explicit operator bool() const { return ok(); }
    static CallResult failure(CallError error, const QString& message) { return {QVariant(), error, message}; }
};

// Who made the incoming call being served.
struct PLATFORM_DISTOBJ_EXPORT CallerInfo {
    QString uniqueName;  // the caller's unique bus name, e.g. ":1.42"
    qint64 pid = -1;     // -1 when the bus could not tell
    qint64 uid = -1;
};

// A call sent without waiting for its answer, whose result is looked at later.
class PLATFORM_DISTOBJ_EXPORT PendingCall {
public:
    virtual ~PendingCall() = default;
    // True once the answer (or the failure) has come.
    virtual bool isFinished() const = 0;
    // The answer; waits for it (within the bus's deadline) when it has not come.
    virtual CallResult result() = 0;
    // As result(), without reading the answer's value (left empty): for a
    // caller that only asks whether the call failed, and why.
    virtual CallResult outcome() = 0;
};
using PendingCallRef = std::shared_ptr<PendingCall>;

// While a batch lives on a thread, the calls that thread sends for a later
// answer (callLater) to other processes leave together when the outermost
// batch ends, in the order sent, one right after another (rather than spread
// over the batch, each waking the bus on its own). A call
// whose answer is waited for (result, outcome) goes out at once with those
// before it; isFinished stays false until the call has gone and been answered.
class PLATFORM_DISTOBJ_EXPORT CallBatch {
public:
    CallBatch();
    ~CallBatch();
    CallBatch(const CallBatch&) = delete;
    CallBatch& operator=(const CallBatch&) = delete;
};

// Anything that receives calls by selector: a local object or a proxy.
// Selectors are the methods' Objective-C selectors, e.g.
// "userDefaultsDidChange:value:operFlags:"; the number of arguments must equal
// the number of ':' in the selector.
class PLATFORM_DISTOBJ_EXPORT DistantObject : public std::enable_shared_from_this<DistantObject> {
public:
    virtual ~DistantObject() = default;
    virtual CallResult call(const QString& selector, const QVariantList& args = {}) = 0;
    // Sends without waiting; false when it could not be sent (or, for a local
    // object, when the call failed).
    virtual bool callOneWay(const QString& selector, const QVariantList& args = {}) = 0;
    // Sends and returns at once; the answer is asked of the pending call. A
    // local object answers in this call, so its pending call is finished.
    virtual PendingCallRef callLater(const QString& selector, const QVariantList& args = {});
    // False as well when the question cannot be answered (peer gone).
    virtual bool respondsTo(const QString& selector) = 0;
    virtual bool conformsTo(const QString& protocol) = 0;
    // For a proxy: the owner's unique bus name; empty for a local object.
    virtual QString peerName() const { return {}; }
    // For a proxy: false once its owner is known to be gone.
    virtual bool isValid() const { return true; }
};
using DistantObjectRef = std::shared_ptr<DistantObject>;

}  // namespace vb

Q_DECLARE_METATYPE(vb::DistantObjectRef)

namespace vb {

// Object references inside argument lists and results.
inline QVariant objectValue(const DistantObjectRef& object) {
    return object ? QVariant::fromValue(object) : QVariant();
}
template <class T = DistantObject>
std::shared_ptr<T> distantObjectFrom(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<DistantObjectRef>()) return nullptr;
    return std::dynamic_pointer_cast<T>(value.value<DistantObjectRef>());
}

namespace detail {
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

template <class T>
std::decay_t<T> argumentAs(const QVariant& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, QVariant>)
        return v;
    else if constexpr (IsSharedPtr<D>::value)
        return distantObjectFrom<typename D::element_type>(v);
    else
        return qvariant_cast<D>(v);
}
template <class R>
QVariant resultValue(R&& r) {
    using D = std::decay_t<R>;
    if constexpr (std::is_same_v<D, QVariant>)
        return r;
    else if constexpr (IsSharedPtr<D>::value)
        return objectValue(std::forward<R>(r));
    else
        return QVariant::fromValue(std::forward<R>(r));
}
template <class... Args, class F, std::size_t... I>
QVariant apply(const F& f, const QVariantList& a, std::index_sequence<I...>) {
    using R = std::invoke_result_t<const F&, std::decay_t<Args>...>;
    if constexpr (std::is_void_v<R>) {
        f(argumentAs<Args>(a[int(I)])...);
        return {};
    } else {
        return resultValue(f(argumentAs<Args>(a[int(I)])...));
    }
}
}  // namespace detail

// A local object with a table of methods by selector.
//   class Server : public vb::Vendable {
//   public:
//     Server() {
//       addProtocol("QxNetServerProto");
//       addMethod("setFanMinSpeed:index:", this, &Server::setFanMinSpeed);
//       addMethod("purgeRam", [this](const QVariantList&) { return QVariant(purgeRam()); });
//     }
//     void setFanMinSpeed(float speed, int index);
//     bool purgeRam();
//   };
// A method that throws (any std::exception) fails the call with
// RemoteException and the exception's text. Typed methods convert each
// argument with qvariant_cast (DistantObjectRef and shared_ptrs of its
// subclasses through distantObjectFrom) and wrap the result in a QVariant.
// The tables are filled once, before the object is shared.
class PLATFORM_DISTOBJ_EXPORT Vendable : public DistantObject {
public:
    using Method = std::function<QVariant(const QVariantList& args)>;

    CallResult call(const QString& selector, const QVariantList& args = {}) override;
    bool callOneWay(const QString& selector, const QVariantList& args = {}) override;
    bool respondsTo(const QString& selector) override;
    bool conformsTo(const QString& protocol) override;

    void addMethod(const QString& selector, Method method);
    template <class Obj, class R, class... Args>
    void addMethod(const QString& selector, Obj* self, R (Obj::*fn)(Args...)) {
        addTyped<Args...>(selector, [self, fn](Args... a) -> R { return (self->*fn)(std::forward<Args>(a)...); });
    }
    template <class Obj, class R, class... Args>
    void addMethod(const QString& selector, const Obj* self, R (Obj::*fn)(Args...) const) {
        addTyped<Args...>(selector, [self, fn](Args... a) -> R { return (self->*fn)(std::forward<Args>(a)...); });
    }
    void addProtocol(const QString& name) { protocols_.insert(name); }

    // The caller of the call being served on this thread; nullptr when the
    // running method was called in-process.
    static const CallerInfo* currentCaller();

private:
    template <class... Args, class F>
    void addTyped(const QString& selector, F f) {
        checkArity(selector, int(sizeof...(Args)));
        addMethod(selector, [f = std::move(f)](const QVariantList& a) {
            return detail::apply<Args...>(f, a, std::index_sequence_for<Args...>{});
        });
    }
    static void checkArity(const QString& selector, int count);

    QHash<QString, Method> methods_;
    QSet<QString> protocols_;
};

// A vended root object registered under a connection name. Lives until
// destroyed or invalidated; either releases the name.
class PLATFORM_DISTOBJ_EXPORT DistantConnection : public QObject {
    Q_OBJECT
public:
    // Nullptr, with *error, when the name is taken (by this or another
    // process), is not a valid bus name, or there is no session bus.
    // Call on the main thread.
    static std::unique_ptr<DistantConnection> vend(const QString& name, DistantObjectRef root,
                                                   QString* error = nullptr);
    ~DistantConnection() override;

    QString name() const { return name_; }
    DistantObjectRef rootObject() const { return root_; }
    bool isValid() const { return valid_; }

    // Asked before each call to the root object from another process; a
    // refused call fails with Refused. Unset: every caller is accepted.
    void setAcceptCaller(std::function<bool(const CallerInfo&)> accept) { accept_ = std::move(accept); }
    bool acceptsCaller(const CallerInfo& caller) const { return !accept_ || accept_(caller); }

    // Stops serving and releases the name.
    void invalidate();

    // Processes that have called the root object.
    QSet<QString> callers() const { return callers_; }
    void noteCaller(const QString& uniqueName);

signals:
    // A process that called the root object has ended.
    void peerDied(const QString& uniqueName);

private:
    DistantConnection(QString name, DistantObjectRef root) : name_(std::move(name)), root_(std::move(root)) {}
    void forgetCaller(const QString& uniqueName);
    friend class DistantHub;

    QString name_;
    DistantObjectRef root_;
    bool valid_ = true;
    std::function<bool(const CallerInfo&)> accept_;
    QSet<QString> callers_;
};

// The root object vended under a connection name: a proxy to the vending
// process, or the local root when this process vends the name. Nullptr, with
// *error, when no process vends it.
PLATFORM_DISTOBJ_EXPORT DistantObjectRef rootProxyForName(const QString& name, QString* error = nullptr);

// Process-wide events of this layer.
class PLATFORM_DISTOBJ_EXPORT DistantObjectCenter : public QObject {
    Q_OBJECT
public:
    static DistantObjectCenter& instance();
    // This process's unique bus name (empty without a session bus).
    QString uniqueName() const;

signals:
    // A process this one talked with (it called us, or we hold proxies to
    // its objects) has ended; the objects we had lent it are released.
    void connectionDidDie(const QString& uniqueName);
};

}  // namespace vb
