/*
 * Lets objects in one process be called from another over the session bus. Outgoing, a proxy
 * checks the arguments, puts them in wire form and sends them through Qt's connection or, for
 * callLater on a worker thread, that thread's own line. Incoming, the hub finds the object by its
 * path, decodes the arguments, dispatches and answers. A reference sent to a peer is counted for
 * that peer, and the object stays exported until the peer releases its count or leaves the bus.
 * One mutex guards the hub's tables and is let go before the bus or an object is called.
 */
#include "platform/distobj/distobj.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queued.h"
#include "platform/distobj/direct_line.h"
#include "platform/log/log.h"
#include "platform/values/archive.h"

// Wire form. Every exported object lives under kBasePath, served by one
// virtual object; roots at kBasePath/root/<name>, others at kBasePath/o<n>.
// Interface kInterface:
//   Invoke(s selector, av arguments) -> av result     (one-way: no reply asked)
//   RespondsTo(s selector) -> b, ConformsTo(s protocol) -> b
//   Release(t count)                                  (no reply)
// The result is an array of one value. Values are D-Bus values: a{sv}, av,
// s, x, t, d, b, ay; null is {"$null": true}, a date {"$date": <ms since
// 1970, UTC>}, an object reference {"$ref": {"bus": <unique name>, "path":
// <object path>}}, and dictionary keys beginning with '$' carry one more '$'.

namespace vb {
namespace {

const QString kBasePath = QStringLiteral("/com/velbrin/DistantObjects");
const QString kInterface = QStringLiteral("com.velbrin.DistantObjects");
const QString kErrorPrefix = QStringLiteral("com.velbrin.DistantObjects.Error.");
const QString kRefKey = QStringLiteral("$ref");
const QString kNullKey = QStringLiteral("$null");
// The deepest the bus nests a message's values (32 arrays and 32 structures
// in one signature, and no more than 64 levels of containers and variants).
constexpr int kBusMaxNesting = 64;

// Sends a call and waits for its answer. On the main thread, which serves the
// calls coming into this process, its loop keeps serving events meanwhile, so
// a call back into this process completes. Qt's own BlockWithGui wait misses
// an answer that arrives just as it starts waiting and then never returns; a
// pending-call watcher is told of such an answer too. Any other thread serves
// no incoming call: it simply sleeps until the bus's thread hands it the
// answer, without a loop of its own turning (and waking) for every call.
QDBusMessage answerServingEvents(QDBusPendingCall& pending) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        pending.waitForFinished();
        return pending.reply();
    }
    if (!pending.isFinished()) {
        QDBusPendingCallWatcher watcher(pending);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // The second check covers an answer that came while the watcher was being set up, so the
        // loop is not entered for it. User input is held back, not lost: it is delivered once an
        // ordinary event loop runs again.
        if (!pending.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    return pending.reply();
}

// The call is sent asynchronously even though the caller wants to wait, so that the waiting is
// done by answerServingEvents() and the main thread can serve calls coming back in meanwhile.
QDBusMessage callServingEvents(const QDBusConnection& bus, const QDBusMessage& message) {
    QDBusPendingCall pending = bus.asyncCall(message);
    return answerServingEvents(pending);
}
const QString kDateKey = QStringLiteral("$date");

// Set once the application object is destroyed. From then on DistantHub::instance() gives nullptr,
// and proxies destroyed late send no Release.
std::atomic<bool> g_shutdown{false};

// The caller of the next Vendable::call on this thread (set by the hub just
// before it dispatches), and the callers of the calls being served.
thread_local const CallerInfo* t_pendingCaller = nullptr;
// A stack, because the main thread can serve another call while it waits inside one; the innermost
// caller is at the back. The pointers lead to CallerInfo objects on the stack of handleMessage(),
// so every push must be popped before that function returns. A null entry stands for a call made
// within this process.
thread_local std::vector<const CallerInfo*> t_callers;

// The number of arguments is the number of colons: "setValue:forKey:" takes 2, "reload" takes 0.
// Proxy and Vendable count alike, so a wrong number is refused before sending as well as on
// arrival.
int arity(const QString& selector) { return int(selector.count(QLatin1Char(':'))); }

// Bus object paths take only ASCII letters, digits and underscores, so "org.example.App" becomes
// ".../root/org_example_App". The vending and the calling process each work out this path from the
// name and must get the same one. Names such as "a.b" and "a-b" share a path, and addConnection()
// refuses the second within one process.
QString rootPath(const QString& name) {
    QString tail = name;
    for (QChar& c : tail)
        if (!(c.isLetterOrNumber() && c.unicode() < 128)) c = QLatin1Char('_');
    return kBasePath + QStringLiteral("/root/") + tail;
}

// These words travel on the bus as the end of an error name, and errorFromWord() reads them back
// in the other process. Changing one breaks the match with peers that still use the old word.
const char* errorWord(CallError e) {
    switch (e) {
    case CallError::None: return "None";
    case CallError::PeerGone: return "PeerGone";
    case CallError::ObjectGone: return "ObjectGone";
    case CallError::NoSuchMethod: return "NoSuchMethod";
    case CallError::BadArguments: return "BadArguments";
    case CallError::RemoteException: return "RemoteException";
    case CallError::Refused: return "Refused";
    case CallError::Timeout: return "Timeout";
    case CallError::Failed: return "Failed";
    }
    return "Failed";
}

// The inverse of errorWord(). A word outside the list, "None" included, becomes Failed, so an
// error reply can't be taken for success.
CallError errorFromWord(const QString& word) {
    for (CallError e : {CallError::PeerGone, CallError::ObjectGone, CallError::NoSuchMethod, CallError::BadArguments,
                        CallError::RemoteException, CallError::Refused, CallError::Timeout})
        if (word == QLatin1String(errorWord(e))) return e;
    return CallError::Failed;
}

}  // namespace

// ---------------------------------------------------------------- pending calls

namespace {

// An answer known from the start: a call that was run at once, or one refused before it was sent.
class FinishedCall final : public PendingCall {
public:
    explicit FinishedCall(CallResult result) : result_(std::move(result)) {}
    bool isFinished() const override { return true; }
    CallResult result() override { return result_; }
    CallResult outcome() override { return {QVariant(), result_.error, result_.message}; }

private:
    const CallResult result_;
};

}  // namespace

// By default the call runs to its end before this returns, and the caller gets a finished answer.
// DistantProxy overrides it with a call that is really under way.
PendingCallRef DistantObject::callLater(const QString& selector, const QVariantList& args) {
    return std::make_shared<FinishedCall>(call(selector, args));
}

// ---------------------------------------------------------------- Vendable

CallResult Vendable::call(const QString& selector, const QVariantList& args) {
    // Taken and cleared in one step, before any check can return. A method that goes on to call
    // another Vendable in this process then leaves no caller behind for it, and that call is seen
    // as local.
    const CallerInfo* caller = std::exchange(t_pendingCaller, nullptr);
    const auto it = methods_.constFind(selector);
    if (it == methods_.constEnd())
        return CallResult::failure(CallError::NoSuchMethod, QStringLiteral("no method %1").arg(selector));
    if (args.size() != arity(selector))
        return CallResult::failure(
            CallError::BadArguments,
            QStringLiteral("%1 takes %2 arguments, got %3").arg(selector).arg(arity(selector)).arg(args.size()));
    // A null caller is pushed too: during a local call made from within a remote one,
    // currentCaller() must give null and not the remote peer.
    t_callers.push_back(caller);
    // The pop is left to a destructor so that the stack is restored on each way out, after a
    // return as well as after an exception.
    struct Pop {
        ~Pop() { t_callers.pop_back(); }
    } pop;
    // Exceptions end here as a RemoteException result, so a local caller sees the same kind of
    // failure as one in another process.
    try {
        return {(*it)(args), CallError::None, {}};
    } catch (const std::exception& e) {
        return CallResult::failure(CallError::RemoteException, QString::fromUtf8(e.what()));
    } catch (...) {
        return CallResult::failure(CallError::RemoteException, QStringLiteral("unknown exception"));
    }
}

// For an object in this process the method has run by the time this returns, and true means it
// succeeded. A proxy's true means only that the message was handed to the bus.
bool Vendable::callOneWay(const QString& selector, const QVariantList& args) { return call(selector, args).ok(); }

bool Vendable::respondsTo(const QString& selector) { return methods_.contains(selector); }

bool Vendable::conformsTo(const QString& protocol) { return protocols_.contains(protocol); }

void Vendable::addMethod(const QString& selector, Method method) { methods_.insert(selector, std::move(method)); }

// Only logs the mismatch. call() later checks the arguments against the selector's colons and
// knows nothing of `count`.
void Vendable::checkArity(const QString& selector, int count) {
    if (arity(selector) != count)
        vb::log("distant objects: method %s is given a function of %d arguments", qPrintable(selector), count);
}

// Null both when no call is being served on this thread and when the innermost one came from this
// process.
const CallerInfo* Vendable::currentCaller() { return t_callers.empty() ? nullptr : t_callers.back(); }

// ---------------------------------------------------------------- the hub

class DistantProxy;

// One per process: serves exported objects, keeps the proxies, watches peers.
class DistantHub final : public QDBusVirtualObject {
public:
    static DistantHub* instance();

    QDBusConnection bus() const { return bus_; }
    QString uniqueName() const { return uniqueName_; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

    // Values to and from the wire, for the given peer.
    // An argument list (or a result, as a list of one) to and from its D-Bus form.
    bool encodeList(const QVariantList& values, const QString& peer, QVariantList* out, QString* error);
    bool decodeList(const QVariant& received, const QString& peer, QVariantList* out, QString* error);
    // The same for a list already read off the wire (the direct line's).
    bool decodeWire(const QVariantList& received, const QString& peer, QVariantList* out, QString* error);

    CallResult failureFrom(const QDBusMessage& reply, const QString& peer);
    DistantObjectRef proxyFor(const QString& peer, const QString& path, bool counted);
    void proxyGone(const QString& peer, const QString& path, quint64 received);
    bool isDead(const QString& peer) const;

    bool addConnection(DistantConnection* connection, QString* error);
    void removeConnection(DistantConnection* connection);
    DistantObjectRef vendedRoot(const QString& name) const;

private:
    DistantHub();
    QVariant toWire(const QVariant& v, const QString& peer, QString* error, int depth);
    QVariant fromWire(const QVariant& v, const QString& peer, QString* error, int depth);
    QString exportFor(const DistantObjectRef& object, const QString& peer);
    DistantObjectRef localObject(const QString& path) const;
    void release(const QString& path, const QString& peer, quint64 count);
    void watchPeer(const QString& peer);
    void peerGone(const QString& peer);
    CallerInfo callerInfo(const QString& peer);

    // One served object. The entry owns a reference to it, which keeps the object alive while a
    // peer holds it or it is vended, and goes when neither is so.
    struct Export {
        DistantObjectRef object;
        QHash<QString, quint64> holders;  // peer -> references sent and not yet released
        bool pinned = false;              // a vended root: kept while vended
    };

    QDBusConnection bus_;
    QString uniqueName_;
    QDBusServiceWatcher* watcher_;

    mutable std::mutex mutex_;  // guards everything below; never held while objects are destroyed
    QHash<QString, Export> exports_;
    // The way back from an object to its path. The keys are bare pointers and valid only because
    // exports_ keeps the object alive, so an entry must go together with its export, or a later
    // object at the same address would inherit the path.
    std::unordered_map<const DistantObject*, QString> paths_;
    // Counts up and is not reused, so a path a peer still remembers can't come to mean a different
    // object.
    quint64 nextId_ = 1;
    // Weak references: the table finds a proxy that is still in use but doesn't keep it alive,
    // since its destruction is what sends Release.
    QHash<QString, std::weak_ptr<DistantProxy>> proxies_;  // "<peer> <path>"
    QSet<QString> watched_;
    // Peers known to have ended. Names are only added, which is right because the bus doesn't give
    // a unique name out twice.
    QSet<QString> dead_;
    QHash<QString, CallerInfo> callerInfo_;
    QHash<QString, QPointer<DistantConnection>> connections_;  // by root path
};

namespace {

// What a call's answer from the bus means.
CallResult resultOf(const QDBusMessage& reply, const QString& peer) {
    DistantHub* hub = DistantHub::instance();
    if (reply.type() != QDBusMessage::ReplyMessage) return hub->failureFrom(reply, peer);
    QVariantList result;
    QString error;
    if (!hub->decodeList(reply.arguments().value(0), peer, &result, &error) || result.size() != 1)
        return CallResult::failure(CallError::Failed, QStringLiteral("malformed answer: %1").arg(error));
    return {result.first(), CallError::None, {}};
}

// A call on the bus whose answer nobody waits for: the bus's thread files it,
// and whoever asks later reads it without a wake-up of its own.
class SentCall final : public PendingCall {
public:
    SentCall(QDBusPendingCall pending, QString peer) : pending_(std::move(pending)), peer_(std::move(peer)) {}
    bool isFinished() const override { return pending_.isFinished(); }
    CallResult result() override {
        std::lock_guard lock(mutex_);
        // Decoded once and kept. Decoding has an effect: each object reference in the answer
        // raises its proxy's received count, so a second decoding would later release more
        // references than the owner sent. A second thread that asks meanwhile waits at the lock
        // and gets the same result.
        if (!result_) result_ = resultOf(answerServingEvents(pending_), peer_);
        return *result_;
    }
    CallResult outcome() override {
        // Tells only whether a reply or an error came. If result() has not run yet, the value
        // stays undecoded and result_ unset, so result() can still be asked afterwards.
        std::lock_guard lock(mutex_);
        if (result_) return {QVariant(), result_->error, result_->message};
        const QDBusMessage reply = answerServingEvents(pending_);
        if (reply.type() != QDBusMessage::ReplyMessage) return DistantHub::instance()->failureFrom(reply, peer_);
        return {};
    }

private:
    QDBusPendingCall pending_;
    const QString peer_;
    std::mutex mutex_;
    std::optional<CallResult> result_;
};

// A call sent on this process's own line to the bus from a worker thread
// (direct_line.h): neither the sending nor the answer wakes the bus's thread.
class DirectCall final : public PendingCall {
public:
    DirectCall(std::unique_ptr<direct::Call> call, QString peer) : call_(std::move(call)), peer_(std::move(peer)) {}
    bool isFinished() const override { return call_->isFinished(); }
    CallResult result() override {
        std::lock_guard lock(mutex_);
        if (!result_) result_ = read();
        return *result_;
    }
    CallResult outcome() override {
        // Goes through result(), so the value is decoded and kept on the first question, whichever
        // of the two is asked first.
        const CallResult r = result();
        return {QVariant(), r.error, r.message};
    }

private:
    CallResult read() {
        // No answer here means that the deadline has passed, as distinct from an error the bus or
        // the peer sent, which comes as an Answer with ok false.
        const std::optional<direct::Answer> answer = call_->answer();
        if (!answer)
            return CallResult::failure(
                CallError::Timeout,
                QStringLiteral("%1 did not answer within %2 s").arg(peer_).arg(direct::kAnswerDeadline.count()));
        DistantHub* hub = DistantHub::instance();
        // The line doesn't depend on the application object, so an answer can still be read when
        // the hub is already out of reach; it could then not be decoded.
        if (!hub) return CallResult::failure(CallError::PeerGone, QStringLiteral("the program is ending"));
        // The error is put into a Qt message so that both ways of sending share failureFrom(), and
        // the same bus error gives the same CallError.
        if (!answer->ok)
            return hub->failureFrom(QDBusMessage::createError(answer->errorName, answer->errorText), peer_);
        QVariantList values;
        QString error;
        if (!hub->decodeWire(answer->values, peer_, &values, &error) || values.size() != 1)
            return CallResult::failure(CallError::Failed, QStringLiteral("malformed answer: %1").arg(error));
        return {values.first(), CallError::None, {}};
    }

    const std::unique_ptr<direct::Call> call_;
    const QString peer_;
    std::mutex mutex_;
    std::optional<CallResult> result_;
};

}  // namespace

// Holds back what this thread sends on its direct line, which here means callLater() from a worker
// thread. call(), callOneWay() and callLater() on the main thread go through Qt's connection and
// are not delayed. Begin and end act on the calling thread's batch, so the object must be
// destroyed on the thread that made it.
CallBatch::CallBatch() { direct::Line::beginBatch(); }

CallBatch::~CallBatch() { direct::Line::endBatch(); }

// A proxy to an object of another process.
class DistantProxy final : public DistantObject {
public:
    DistantProxy(QString peer, QString path) : peer_(std::move(peer)), path_(std::move(path)) {}
    // The last reference here is gone, so the owner is told how many references this proxy stood
    // for. With the application gone there is no hub to send through, and nothing is sent.
    ~DistantProxy() override {
        if (!g_shutdown)
            if (DistantHub* hub = DistantHub::instance()) hub->proxyGone(peer_, path_, received_);
    }

    CallResult call(const QString& selector, const QVariantList& args) override {
        QDBusMessage m;
        // A CallResult tests true when it is a success, so `!bad` is the case where the call could
        // not be prepared. The same pattern is used in callLater(), prepare() and encode().
        if (CallResult bad = prepare(selector, args, &m); !bad) return bad;
        // On the main thread other calls into this process may be served before this returns, so
        // state the caller read beforehand may have changed.
        return resultOf(callServingEvents(DistantHub::instance()->bus(), m), peer_);
    }

    PendingCallRef callLater(const QString& selector, const QVariantList& args) override {
        QVariantList payload;
        if (CallResult bad = encode(selector, args, &payload); !bad) return std::make_shared<FinishedCall>(bad);
        // A worker thread writes the call itself; the main thread, which
        // serves calls back into this process while it waits for an answer,
        // goes through the bus's thread.
        if (!dispatch::isMainThread())
            if (const std::shared_ptr<direct::Line> line = direct::Line::forThisThread())
                if (auto sent = line->send(peer_, path_, kInterface, QStringLiteral("Invoke"), selector, payload))
                    return std::make_shared<DirectCall>(std::move(sent), peer_);
        // Also the way out for a worker thread when it has no line or the line would not take the
        // call. send() gets the payload as a const reference, so the same encoded values are used
        // and the arguments are not encoded, nor their objects counted, a second time.
        return std::make_shared<SentCall>(DistantHub::instance()->bus().asyncCall(message(selector, payload)), peer_);
    }

    // True means the message was queued. Whether the object exists, knows the selector or fails in
    // it is not reported, since no reply is asked for.
    bool callOneWay(const QString& selector, const QVariantList& args) override {
        QDBusMessage m;
        if (!prepare(selector, args, &m)) return false;
        return DistantHub::instance()->bus().send(m);
    }

    bool respondsTo(const QString& selector) override { return ask(QStringLiteral("RespondsTo"), selector); }
    bool conformsTo(const QString& protocol) override { return ask(QStringLiteral("ConformsTo"), protocol); }
    QString peerName() const override { return peer_; }
    // False once the peer is known to have ended or the program is ending. True is no promise: the
    // peer may have ended without the news having arrived yet.
    bool isValid() const override {
        DistantHub* hub = DistantHub::instance();
        return hub && !hub->isDead(peer_);
    }

    QString path() const { return path_; }
    void addReceived() { ++received_; }

private:
    CallResult prepare(const QString& selector, const QVariantList& args, QDBusMessage* m) {
        QVariantList payload;
        if (CallResult bad = encode(selector, args, &payload); !bad) return bad;
        *m = message(selector, payload);
        return {};
    }

    // The arguments in wire form, or why they cannot be sent.
    CallResult encode(const QString& selector, const QVariantList& args, QVariantList* payload) {
        if (args.size() != arity(selector))
            return CallResult::failure(
                CallError::BadArguments,
                QStringLiteral("%1 takes %2 arguments, got %3").arg(selector).arg(arity(selector)).arg(args.size()));
        // Must come before the encoding, which exports objects and counts them for the peer. It
        // also covers a missing hub, so the instance() call below can be used without a check.
        if (!isValid()) return CallResult::failure(CallError::PeerGone, QStringLiteral("%1 is gone").arg(peer_));
        QString error;
        if (!DistantHub::instance()->encodeList(args, peer_, payload, &error))
            return CallResult::failure(CallError::BadArguments, error);
        return {};
    }

    QDBusMessage message(const QString& selector, const QVariantList& payload) const {
        QDBusMessage m = QDBusMessage::createMethodCall(peer_, path_, kInterface, QStringLiteral("Invoke"));
        // The whole list goes as one "av" argument, so an Invoke has two arguments whatever the
        // selector takes; for "reload" the second is an empty list. handleMessage() refuses any
        // other number.
        m << selector << QVariant(payload);
        return m;
    }

    // A peer that is gone, an error reply and a time-out all give false, so false does not prove
    // that the object lacks the method or protocol.
    bool ask(const QString& member, const QString& name) {
        if (!isValid()) return false;
        QDBusMessage m = QDBusMessage::createMethodCall(peer_, path_, kInterface, member);
        m << name;
        const QDBusMessage reply = callServingEvents(DistantHub::instance()->bus(), m);
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    const QString peer_;
    const QString path_;
    // Every reference that arrives is counted, though they all share one proxy: an object received
    // three times is given back with a single Release of 3.
    std::atomic<quint64> received_{0};  // references to this object received from its owner
};

DistantHub* DistantHub::instance() {
    // Made on first use and kept for good, as is a null result: the first call must therefore come
    // after the QCoreApplication exists. The hub is not deleted.
    static DistantHub* hub = []() -> DistantHub* {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return nullptr;
        auto* h = new DistantHub;
        // Moved before it is registered, so that incoming calls and the watcher's signals are
        // handled on the main thread even if a worker thread was the first to need the hub. The
        // watcher is its child and moves along.
        if (h->thread() != app->thread()) h->moveToThread(app->thread());
        QObject::connect(app, &QObject::destroyed, [] { g_shutdown = true; });
        // SubPath gives the hub every path below the base as well, so exporting an object is only
        // an entry in a table and needs no registration with Qt.
        if (!h->bus_.registerVirtualObject(kBasePath, h, QDBusConnection::SubPath))
            vb::log("distant objects: cannot serve %s on the session bus", qPrintable(kBasePath));
        return h;
    }();
    return g_shutdown ? nullptr : hub;
}

DistantHub::DistantHub()
    : bus_(QDBusConnection::sessionBus()), uniqueName_(bus_.baseService()), watcher_(new QDBusServiceWatcher(this)) {
    watcher_->setConnection(bus_);
    watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                     [this](const QString& name) { peerGone(name); });
    DistantObjectCenter::instance();  // made on this thread
}

// The same text for every path, whether or not an object is there. It must be kept in step with
// the members and argument types that handleMessage() takes.
QString DistantHub::introspect(const QString&) const {
    return QStringLiteral(
        "<interface name=\"com.velbrin.DistantObjects\">"
        "<method name=\"Invoke\"><arg type=\"s\" direction=\"in\"/><arg type=\"av\" direction=\"in\"/>"
        "<arg type=\"av\" direction=\"out\"/></method>"
        "<method name=\"RespondsTo\"><arg type=\"s\" direction=\"in\"/><arg type=\"b\" direction=\"out\"/></method>"
        "<method name=\"ConformsTo\"><arg type=\"s\" direction=\"in\"/><arg type=\"b\" direction=\"out\"/></method>"
        "<method name=\"Release\"><arg type=\"t\" direction=\"in\"/></method>"
        "</interface>");
}

// Runs on the main thread. Returning false leaves the message to Qt, which answers that there is
// no such method; true means it has been dealt with here, by an error reply too.
bool DistantHub::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != kInterface) return false;
    // For a received message this is the sender's unique name, filled in by the bus. Reference
    // counts, the watch and the caller's details all hang on it.
    const QString peer = message.service();
    const QString member = message.member();
    const QVariantList args = message.arguments();
    auto answerError = [&](CallError e, const QString& text) {
        if (message.isReplyRequired())
            connection.send(message.createErrorReply(kErrorPrefix + QLatin1String(errorWord(e)), text));
        return true;
    };

    if (member == QLatin1String("Release")) {
        release(message.path(), peer, args.value(0).toULongLong());
        return true;
    }
    const bool isInvoke = member == QLatin1String("Invoke");
    if (!isInvoke && member != QLatin1String("RespondsTo") && member != QLatin1String("ConformsTo")) return false;
    // The count is checked first, so args[0] is read only when there is one.
    if (args.size() != (isInvoke ? 2 : 1) || args[0].metaType().id() != QMetaType::QString)
        return answerError(CallError::BadArguments, QStringLiteral("malformed %1").arg(member));

    // This reference keeps the object alive through the call, even if a Release or the peer's end
    // removes its export while the method waits and serves other events.
    const DistantObjectRef object = localObject(message.path());
    if (!object) return answerError(CallError::ObjectGone, QStringLiteral("no object at %1").arg(message.path()));
    watchPeer(peer);
    const CallerInfo caller = callerInfo(peer);
    QPointer<DistantConnection> root;
    {
        std::lock_guard lock(mutex_);
        root = connections_.value(message.path());
    }
    if (root) {
        // Noted before it is accepted, so peerDied is later emitted for a caller that was turned
        // away too.
        root->noteCaller(peer);
        if (!root->acceptsCaller(caller))
            return answerError(CallError::Refused, QStringLiteral("%1 does not accept this caller").arg(root->name()));
    }

    const QString name = args[0].toString();
    if (!isInvoke) {
        const bool yes = member == QLatin1String("RespondsTo") ? object->respondsTo(name) : object->conformsTo(name);
        connection.send(message.createReply(yes));
        return true;
    }

    QVariantList callArgs;
    QString error;
    if (!decodeList(args[1], peer, &callArgs, &error)) return answerError(CallError::BadArguments, error);
    CallResult result;
    // Set in two places: the stack serves objects with a call() of their own, while the pending
    // caller is for Vendable::call, which takes it and pushes it again as its own entry.
    t_callers.push_back(&caller);
    t_pendingCaller = &caller;
    try {
        result = object->call(name, callArgs);
    } catch (const std::exception& e) {
        result = CallResult::failure(CallError::RemoteException, QString::fromUtf8(e.what()));
    }
    // An object that is not a Vendable leaves the pending caller untouched. It must not stay,
    // since it points to a local variable of this function and the next local call would take it
    // for its own.
    t_pendingCaller = nullptr;
    t_callers.pop_back();
    // Asked before the result is encoded: encoding exports the objects in it and counts them for
    // the peer, which would never learn of references in a result it didn't ask for.
    if (!message.isReplyRequired()) return true;
    if (!result) return answerError(result.error, result.message);
    QVariantList answer;
    if (!encodeList({result.value}, peer, &answer, &error))
        return answerError(CallError::BadArguments, QStringLiteral("the result: %1").arg(error));
    connection.send(message.createReply(QVariant(answer)));
    return true;
}

namespace {

// How deep the bus nests a value of the body's list ("av"), counted as the
// bus counts: one level for each array, dict entry and variant a value sits
// in. An empty container adds nothing, having no elements to enter.
int busNesting(const QVariant& v, int depth) {
    // Example: the arguments [{"a": [1]}] put the map at level 2, the inner list at 5 and the
    // number at 7, so 7 is returned. Lists alone cost 2 each: 32 of them around a scalar, the
    // body's own included, reach 64 and pass, while 33 reach 66 and are refused.
    int deepest = depth;
    switch (v.metaType().id()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = v.toMap();
        for (const QVariant& e : map) deepest = std::max(deepest, busNesting(e, depth + 3));  // a{ , {sv}, v
        break;
    }
    case QMetaType::QVariantList:
        for (const QVariant& e : v.toList()) deepest = std::max(deepest, busNesting(e, depth + 2));  // a, v
        break;
    default: break;
    }
    return deepest;
}

}  // namespace

bool DistantHub::encodeList(const QVariantList& values, const QString& peer, QVariantList* out, QString* error) {
    // toWire() and fromWire() do nothing once the error is set, so an old text left in it would
    // stop them at the first value. After a failure `out` may hold a partial list and must not be
    // used.
    error->clear();
    *out = toWire(values, peer, error, 0).toList();
    if (!error->isEmpty()) return false;
    // The bus drops a connection that sends a value nested deeper than it
    // takes, so such a value never leaves.
    if (const int nesting = busNesting(*out, 0); nesting > kBusMaxNesting) {
        *error = QStringLiteral("values nested %1 levels deep on the bus, which takes at most %2")
                     .arg(nesting)
                     .arg(kBusMaxNesting);
        return false;
    }
    return true;
}

namespace {

// What Qt D-Bus gives for a received value: scalars as they are, containers
// as QDBusArgument. Only the forms toWire() produces are accepted.
bool fromDBus(const QVariant& v, QVariant* out, int depth) {
    if (depth > kArchiveMaxDepth) return false;
    if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument arg = v.value<QDBusArgument>();
        const QString signature = arg.currentSignature();
        if (signature == QLatin1String("a{sv}")) {
            QVariantMap map;
            arg.beginMap();
            while (!arg.atEnd()) {
                QString key;
                QDBusVariant value;
                QVariant item;
                arg.beginMapEntry();
                arg >> key >> value;
                arg.endMapEntry();
                // Every element comes wrapped in a variant, which is opened before it is judged.
                // One element of a foreign form refuses the whole value.
                if (!fromDBus(value.variant(), &item, depth + 1)) return false;
                map.insert(key, item);
            }
            arg.endMap();
            *out = map;
            return true;
        }
        if (signature == QLatin1String("av")) {
            QVariantList list;
            arg.beginArray();
            while (!arg.atEnd()) {
                QDBusVariant value;
                QVariant item;
                arg >> value;
                if (!fromDBus(value.variant(), &item, depth + 1)) return false;
                list.append(item);
            }
            arg.endArray();
            *out = list;
            return true;
        }
        return false;
    }
    // The types must be exactly those of the wire form: a 32-bit integer ("i"), for example,
    // arrives as Int and is refused, not widened.
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray: *out = v; return true;
    default: return false;
    }
}

}  // namespace

bool DistantHub::decodeList(const QVariant& received, const QString& peer, QVariantList* out, QString* error) {
    error->clear();
    QVariant list;
    // The outermost value must be a list, even for a single result, so a bare string or map is
    // refused here.
    if (!fromDBus(received, &list, 0) || list.metaType().id() != QMetaType::QVariantList) {
        *error = QStringLiteral("values of an unexpected form");
        return false;
    }
    *out = fromWire(list, peer, error, 0).toList();
    return error->isEmpty();
}

bool DistantHub::decodeWire(const QVariantList& received, const QString& peer, QVariantList* out, QString* error) {
    error->clear();
    *out = fromWire(received, peer, error, 0).toList();
    return error->isEmpty();
}

// The peer matters because an object is exported to someone: each reference written is counted for
// that peer. The first error stops the work, and the values returned after it mean nothing.
QVariant DistantHub::toWire(const QVariant& v, const QString& peer, QString* error, int depth) {
    if (!error->isEmpty()) return {};
    if (depth > kArchiveMaxDepth) {
        *error = QStringLiteral("values nested too deeply");
        return {};
    }
    const QMetaType type = v.metaType();
    if (!v.isValid()) return QVariantMap{{kNullKey, true}};
    if (type == QMetaType::fromType<DistantObjectRef>()) {
        const DistantObjectRef object = v.value<DistantObjectRef>();
        if (!object) return QVariantMap{{kNullKey, true}};
        QString owner = uniqueName_;
        QString path;
        // A proxy is passed on under its owner's name and path, not exported again from here. The
        // receiver then calls the owner directly, and the owner itself, on getting it back, finds
        // its own object and not a proxy.
        if (auto* proxy = dynamic_cast<DistantProxy*>(object.get())) {
            owner = proxy->peerName();
            path = proxy->path();
        } else {
            path = exportFor(object, peer);
        }
        // exportFor() gives an empty path when the peer is known to have ended.
        if (path.isEmpty()) {
            *error = QStringLiteral("%1 is gone").arg(peer);
            return {};
        }
        return QVariantMap{{kRefKey, QVariantMap{{QStringLiteral("bus"), owner}, {QStringLiteral("path"), path}}}};
    }
    switch (type.id()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap in = v.toMap();
        // The escaping keeps a caller's own data apart from the marks: a dictionary {"$null":
        // true} travels as {"$$null": true} and comes back as a dictionary, not as null.
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(escapeReservedKey(it.key()), toWire(it.value(), peer, error, depth + 1));
        return out;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QVariant& e : v.toList()) out.append(toWire(e, peer, error, depth + 1));
        return out;
    }
    default: {
        // Brings the many Qt number, string and date types down to a few. An invalid result is the
        // sign of a type that has no wire form, and it refuses the whole list.
        QVariant scalar = normalizedPlistScalar(v);
        if (scalar.metaType().id() == QMetaType::QDateTime)
            return QVariantMap{{kDateKey, scalar.toDateTime().toMSecsSinceEpoch()}};
        if (!scalar.isValid())
            *error = QStringLiteral("a value of type %1 cannot be sent").arg(QString::fromLatin1(type.name()));
        return scalar;
    }
    }
}

QVariant DistantHub::fromWire(const QVariant& v, const QString& peer, QString* error, int depth) {
    if (!error->isEmpty()) return {};
    if (depth > kArchiveMaxDepth) {
        *error = QStringLiteral("values nested too deeply");
        return {};
    }
    switch (v.metaType().id()) {
    case QMetaType::QVariantMap: {
        const QVariantMap in = v.toMap();
        // A mark counts only as the sole key of its map. With another key beside it the map falls
        // through to the loop below, where reserved keys are refused.
        if (in.contains(kNullKey) && in.size() == 1) return {};
        if (in.contains(kDateKey) && in.size() == 1) {
            if (in.value(kDateKey).metaType().id() != QMetaType::LongLong) *error = QStringLiteral("a malformed date");
            return QDateTime::fromMSecsSinceEpoch(in.value(kDateKey).toLongLong(), Qt::UTC);
        }
        if (in.contains(kRefKey) && in.size() == 1) {
            // If the value is not a map this gives an empty one, so the owner is empty and the
            // reference is refused as malformed. The path must lie under the base path, so a peer
            // can't have a proxy made for some other service's object.
            const QVariantMap ref = in.value(kRefKey).toMap();
            const QString owner = ref.value(QStringLiteral("bus")).toString();
            const QString path = ref.value(QStringLiteral("path")).toString();
            if (owner.isEmpty() || !path.startsWith(kBasePath + QLatin1Char('/'))) {
                *error = QStringLiteral("a malformed object reference");
                return {};
            }
            // Counted, since the owner raised its own count when it wrote this reference. A
            // reference to an object of this process resolves to the object itself, so calls on it
            // don't go over the bus.
            if (owner != uniqueName_) return objectValue(proxyFor(owner, path, true));
            DistantObjectRef local = localObject(path);
            if (!local) *error = QStringLiteral("a reference to an object no longer served: %1").arg(path);
            return objectValue(local);
        }
        QVariantMap out;
        for (auto it = in.begin(); it != in.end(); ++it) {
            if (isReservedKey(it.key())) {
                *error = QStringLiteral("unexpected key \"%1\"").arg(it.key());
                return {};
            }
            out.insert(unescapeReservedKey(it.key()), fromWire(it.value(), peer, error, depth + 1));
        }
        return out;
    }
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant& e : v.toList()) out.append(fromWire(e, peer, error, depth + 1));
        return out;
    }
    default: return v;
    }
}

QString DistantHub::exportFor(const DistantObjectRef& object, const QString& peer) {
    std::lock_guard lock(mutex_);
    // Checked under the same lock as the count below. peerGone() clears a peer's counts only once,
    // so a count added after it would keep the object for good.
    if (dead_.contains(peer)) return {};
    QString path;
    // An object keeps one path for as long as it is exported, so a peer that gets it twice finds
    // the same proxy again. A vended root found here goes out under its root path.
    if (const auto it = paths_.find(object.get()); it != paths_.end()) {
        path = it->second;
    } else {
        path = kBasePath + QStringLiteral("/o") + QString::number(nextId_++);
        paths_[object.get()] = path;
        exports_.insert(path, Export{object, {}, false});
    }
    // One for each time the reference is written, not one for each peer, because the receiver
    // counts in the same way.
    ++exports_[path].holders[peer];
    return path;
}

// Null when nothing is served at the path. The reference is copied under the lock, so the object
// can't go away between the lookup and its use.
DistantObjectRef DistantHub::localObject(const QString& path) const {
    std::lock_guard lock(mutex_);
    return exports_.value(path).object;
}

// The count settles a race. Say an object was sent twice and the peer dropped its proxy after the
// first reference: Release(1) leaves 2 - 1 = 1, so the object is still there when the second one
// is read.
void DistantHub::release(const QString& path, const QString& peer, quint64 count) {
    // Declared outside the locked block so that the object is destroyed after the unlock. Its
    // destructor may drop proxies, and proxyGone() takes the same mutex.
    DistantObjectRef dropped;
    {
        std::lock_guard lock(mutex_);
        const auto it = exports_.find(path);
        // A peer without a count is ignored, for instance one that got the reference from a third
        // process and not from here.
        if (it == exports_.end() || !it->holders.contains(peer)) return;
        quint64& held = it->holders[peer];
        // Never takes off more than is held: the counts are unsigned, and 1 - 3 would wrap round
        // to a huge number and keep the object.
        held -= std::min(held, count);
        if (held == 0) it->holders.remove(peer);
        if (it->holders.isEmpty() && !it->pinned) {
            dropped = it->object;
            paths_.erase(dropped.get());
            exports_.erase(it);
        }
    }
}

// Gives the one living proxy for this peer and path, or makes it, so that the same remote object
// is the same pointer here. `counted` is false for a root looked up by name, for which the owner
// has counted nothing.
DistantObjectRef DistantHub::proxyFor(const QString& peer, const QString& path, bool counted) {
    std::shared_ptr<DistantProxy> proxy;
    {
        std::lock_guard lock(mutex_);
        const QString key = peer + QLatin1Char(' ') + path;
        proxy = proxies_.value(key).lock();
        if (!proxy) {
            proxy = std::make_shared<DistantProxy>(peer, path);
            proxies_.insert(key, proxy);
        }
        if (counted) proxy->addReceived();
    }
    // After the unlock, because watchPeer() takes the same mutex, which can't be locked twice by
    // one thread.
    watchPeer(peer);
    return proxy;
}

void DistantHub::proxyGone(const QString& peer, const QString& path, quint64 received) {
    {
        std::lock_guard lock(mutex_);
        const QString key = peer + QLatin1Char(' ') + path;
        // Between the old proxy's end and this line another thread may have put a new proxy under
        // the same key; that entry is alive and must stay.
        if (proxies_.value(key).expired()) proxies_.remove(key);
        // Nothing was counted for a proxy that came only from a lookup by name, and a peer that
        // has ended needs no Release.
        if (received == 0 || dead_.contains(peer)) return;
    }
    QDBusMessage m = QDBusMessage::createMethodCall(peer, path, kInterface, QStringLiteral("Release"));
    // The explicit type makes this the "t" that the Release member is declared with.
    m << QVariant::fromValue<qulonglong>(received);
    bus_.send(m);
}

bool DistantHub::isDead(const QString& peer) const {
    std::lock_guard lock(mutex_);
    return dead_.contains(peer);
}

void DistantHub::watchPeer(const QString& peer) {
    if (peer.isEmpty() || peer == uniqueName_) return;
    {
        std::lock_guard lock(mutex_);
        if (watched_.contains(peer) || dead_.contains(peer)) return;
        // Entered under the lock before the watch is set up, so of two threads that meet the same
        // peer only one adds it.
        watched_.insert(peer);
    }
    // The watch first, then the check: a peer that ended before the watch
    // was in place is caught by the check.
    auto watch = [this, peer] {
        watcher_->addWatchedService(peer);
        if (!bus_.interface()->isServiceRegistered(peer).value()) peerGone(peer);
    };
    // The watcher belongs to the hub's thread and may be used only there; from elsewhere the work
    // is queued to it and this returns at once.
    if (QThread::currentThread() == thread())
        watch();
    else
        vb::dispatch::asyncOn(this, watch);
}

// Forgets a peer that has left the bus. The watcher, the check in watchPeer() and a failed call
// can each report the same end; the first does the work and the rest return early. Runs on the
// hub's thread, to which each of these brings it.
void DistantHub::peerGone(const QString& peer) {
    // Collects the objects whose last holder this was, so that they are destroyed when the
    // function returns and not under the lock.
    std::vector<DistantObjectRef> dropped;
    {
        std::lock_guard lock(mutex_);
        if (dead_.contains(peer)) return;
        dead_.insert(peer);
        watched_.remove(peer);
        callerInfo_.remove(peer);
        for (auto it = exports_.begin(); it != exports_.end();) {
            it->holders.remove(peer);
            if (it->holders.isEmpty() && !it->pinned) {
                dropped.push_back(it->object);
                paths_.erase(it->object.get());
                it = exports_.erase(it);
            } else {
                ++it;
            }
        }
    }
    watcher_->removeWatchedService(peer);
    QList<QPointer<DistantConnection>> connections;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the lock is not held while peerDied is emitted: a slot may call back into
        // the hub or destroy a connection, which then reads as null in the loop below.
        connections = connections_.values();
    }
    for (const auto& c : connections)
        if (c) c->forgetCaller(peer);
    emit DistantObjectCenter::instance().connectionDidDie(peer);
}

CallerInfo DistantHub::callerInfo(const QString& peer) {
    {
        std::lock_guard lock(mutex_);
        if (const auto it = callerInfo_.constFind(peer); it != callerInfo_.constEnd()) return *it;
    }
    // Filled without the lock, since each question waits for the bus. If the bus can't answer, the
    // field keeps its default value.
    CallerInfo info;
    info.uniqueName = peer;
    const QDBusReply<uint> pid = bus_.interface()->servicePid(peer);
    if (pid.isValid()) info.pid = pid.value();
    const QDBusReply<uint> uid = bus_.interface()->serviceUid(peer);
    if (uid.isValid()) info.uid = uid.value();
    std::lock_guard lock(mutex_);
    // A peer that ended while the bus was being asked is not kept: peerGone() has already cleared
    // its entry and would not come by again.
    if (!dead_.contains(peer)) callerInfo_.insert(peer, info);
    return info;
}

CallResult DistantHub::failureFrom(const QDBusMessage& reply, const QString& peer) {
    const QString name = reply.errorName();
    const QString text = reply.errorMessage();
    // An error written by the other process's hub: the word after the prefix is the CallError
    // itself, so "...Error.ObjectGone" gives ObjectGone. All other names come from the bus or a
    // library.
    if (name.startsWith(kErrorPrefix)) return CallResult::failure(errorFromWord(name.mid(kErrorPrefix.size())), text);
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        // A unique name is never given again: its owner has ended for good,
        // which one-way calls to it are then told without a call of their own.
        if (peer.startsWith(QLatin1Char(':'))) {
            if (QThread::currentThread() == thread())
                peerGone(peer);
            else
                QMetaObject::invokeMethod(
                    this, [this, peer] { peerGone(peer); }, Qt::QueuedConnection);
        }
        return CallResult::failure(CallError::PeerGone, text);
    }
    // It is this process's connection that has gone, not necessarily the peer, so the peer is not
    // marked as dead.
    if (name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return CallResult::failure(CallError::PeerGone, text);
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        name == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
        // The same error for a peer that ended during the call and one that is slow.
        if (!bus_.interface()->isServiceRegistered(peer).value()) {
            // On another thread the bookkeeping is left to the watcher; the caller gets the same
            // error either way.
            if (QThread::currentThread() == thread()) peerGone(peer);
            return CallResult::failure(CallError::PeerGone, text);
        }
        return CallResult::failure(CallError::Timeout, text);
    }
    if (name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject"))
        return CallResult::failure(CallError::ObjectGone, text);
    return CallResult::failure(CallError::Failed, name + QLatin1String(": ") + text);
}

bool DistantHub::addConnection(DistantConnection* connection, QString* error) {
    const QString path = rootPath(connection->name());
    {
        std::lock_guard lock(mutex_);
        // A connection that was destroyed reads as null here, and its path counts as free.
        if (connections_.value(path)) {
            *error = QStringLiteral("the name \"%1\" is already vended by this process").arg(connection->name());
            return false;
        }
        // The root is put in place before the name is asked for: once the name is on the bus,
        // another process may call at once and must find the object.
        connections_.insert(path, connection);
        // Pinned, because clients find the root by name and are not counted as holders; otherwise
        // the first Release or ended peer would remove it.
        exports_.insert(path, Export{connection->rootObject(), {}, true});
        // An object that already has a path, from an earlier export or under another name, keeps
        // it. The new path still leads to it through exports_.
        paths_.try_emplace(connection->rootObject().get(), path);
    }
    // Without queueing, a name held by another process is refused at once, where it could
    // otherwise fall to this one much later.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
        connection->name(), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) return true;
    *error =
        reply.isValid() ? QStringLiteral("the name \"%1\" is taken").arg(connection->name()) : reply.error().message();
    // Takes back the entries made above, since nothing may be served under a name that wasn't
    // obtained.
    removeConnection(connection);
    return false;
}

void DistantHub::removeConnection(DistantConnection* connection) {
    const QString path = rootPath(connection->name());
    DistantObjectRef dropped;
    {
        std::lock_guard lock(mutex_);
        // Only the connection entered for the path may clear it, so one whose name gives the same
        // path can't withdraw another's root.
        if (connections_.value(path) != connection) return;
        connections_.remove(path);
        const auto it = exports_.find(path);
        if (it != exports_.end()) {
            dropped = it->object;
            exports_.erase(it);
            // The object may be known by a different path (see addConnection()), and that entry
            // must outlive this connection.
            if (const auto p = paths_.find(dropped.get()); p != paths_.end() && p->second == path) paths_.erase(p);
        }
    }
}

DistantObjectRef DistantHub::vendedRoot(const QString& name) const {
    std::lock_guard lock(mutex_);
    const QPointer<DistantConnection> c = connections_.value(rootPath(name));
    return c ? c->rootObject() : nullptr;
}

// ---------------------------------------------------------------- connections

std::unique_ptr<DistantConnection> DistantConnection::vend(const QString& name, DistantObjectRef root, QString* error) {
    QString why;
    std::unique_ptr<DistantConnection> connection(new DistantConnection(name, std::move(root)));
    DistantHub* hub = DistantHub::instance();
    if (!connection->root_)
        why = QStringLiteral("no root object");
    else if (!hub || !hub->bus().isConnected())
        why = QStringLiteral("no session bus");
    else
        hub->addConnection(connection.get(), &why);
    if (error) *error = why;
    if (!why.isEmpty()) {
        // Must be set before the connection is destroyed: its destructor calls invalidate(), which
        // would otherwise give up a name that may belong to another connection of this process.
        connection->valid_ = false;
        return nullptr;
    }
    return connection;
}

DistantConnection::~DistantConnection() { invalidate(); }

// Can be called more than once; the destructor calls it again. The root is withdrawn first and the
// name given back after. Without a hub nothing is sent, and the bus frees the name when the
// connection closes.
void DistantConnection::invalidate() {
    if (!valid_) return;
    valid_ = false;
    if (DistantHub* hub = DistantHub::instance()) {
        hub->removeConnection(this);
        hub->bus().interface()->unregisterService(name_);
    }
}

void DistantConnection::noteCaller(const QString& uniqueName) { callers_.insert(uniqueName); }

// The hub tells every connection of each peer that ends; the signal goes out only from those the
// peer had called, and once for each.
void DistantConnection::forgetCaller(const QString& uniqueName) {
    if (callers_.remove(uniqueName)) emit peerDied(uniqueName);
}

DistantObjectRef rootProxyForName(const QString& name, QString* error) {
    DistantHub* hub = DistantHub::instance();
    if (!hub || !hub->bus().isConnected()) {
        if (error) *error = QStringLiteral("no session bus");
        return nullptr;
    }
    // A root vended by this process is returned as itself, so calls on it run directly and not
    // through a proxy.
    if (DistantObjectRef local = hub->vendedRoot(name)) return local;
    // The name is resolved to its owner's unique name, and the proxy is bound to that process. If
    // the process restarts and takes the name again, the old proxy stays invalid and the name must
    // be looked up anew.
    const QDBusReply<QString> owner = hub->bus().interface()->serviceOwner(name);
    if (!owner.isValid() || owner.value().isEmpty()) {
        if (error) *error = QStringLiteral("no process vends \"%1\"").arg(name);
        return nullptr;
    }
    if (error) error->clear();
    // Not counted: the root is held by being vended, so no Release is owed when this proxy goes.
    return hub->proxyFor(owner.value(), rootPath(name), false);
}

// ---------------------------------------------------------------- center

DistantObjectCenter& DistantObjectCenter::instance() {
    // Moved to the main thread if first used elsewhere. A QObject can be moved only from its own
    // thread, so this has to happen here, where it was just made.
    static auto* center = [] {
        auto* c = new DistantObjectCenter;
        if (QCoreApplication* app = QCoreApplication::instance(); app && c->thread() != app->thread())
            c->moveToThread(app->thread());
        return c;
    }();
    return *center;
}

// Empty when there is no application object or the program is ending.
QString DistantObjectCenter::uniqueName() const {
    DistantHub* hub = DistantHub::instance();
    return hub ? hub->uniqueName() : QString();
}

}  // namespace vb
