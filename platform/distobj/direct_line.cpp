/*
 * Sends method calls over a session-bus connection that each thread opens for itself, and turns
 * the replies into Answer values. Line::send writes the arguments, files a Pending under a number
 * and hands back a Call; Call::answer then processes the bus and polls until onAnswer has filled
 * that Pending or the deadline passes. A batch holds messages back in the thread's line until its
 * outermost end. The line's mutex guards the connection, the filed calls and the held numbers; the
 * methods with Locked in their name expect it to be taken already.
 */
#include "platform/distobj/direct_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <QVariantMap>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/log/log.h"
#include "platform/system/unique_fd.h"

namespace vb::direct {
namespace {

// As deep as the distributed objects nest values (their own check comes first).
constexpr int kMaxDepth = 64;
// Calls a batch holds back at most before they go anyway.
constexpr size_t kMaxHeld = 1024;

const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kDisconnected = QStringLiteral("org.freedesktop.DBus.Error.Disconnected");

// sd-bus reports a failure as a negative errno, so -ETIMEDOUT is looked up as ETIMEDOUT.
QString errorText(int negativeErrno) { return QString::fromLocal8Bit(std::strerror(-negativeErrno)); }

// Writing ---------------------------------------------------------------------

bool appendVariant(sd_bus_message* m, const QVariant& v, int depth);

// A text goes as the bus's string; one holding NUL cannot.
bool appendText(sd_bus_message* m, const QString& s) {
    // sd-bus reads the text up to its first NUL, so one with a NUL inside would arrive cut short
    // without an error.
    if (s.contains(QChar(0))) return false;
    const QByteArray utf8 = s.toUtf8();
    return sd_bus_message_append_basic(m, 's', utf8.constData()) >= 0;
}

// Has to name the same types as appendBare, which writes what is announced here. A type without an
// entry, such as a plain int, gives null and makes the whole send fail.
const char* signatureOf(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::QVariantMap: return "a{sv}";
    case QMetaType::QVariantList: return "av";
    case QMetaType::QString: return "s";
    case QMetaType::LongLong: return "x";
    case QMetaType::ULongLong: return "t";
    case QMetaType::Double: return "d";
    case QMetaType::Bool: return "b";
    case QMetaType::QByteArray: return "ay";
    default: return nullptr;
    }
}

// The value itself (inside its variant).
bool appendBare(sd_bus_message* m, const QVariant& v, int depth) {
    // send starts its payload list at depth 0, so the list's elements are at 1; a value at 64
    // still goes, one at 65 is refused.
    if (depth > kMaxDepth) return false;
    switch (v.metaType().id()) {
    case QMetaType::QVariantMap: {
        if (sd_bus_message_open_container(m, 'a', "{sv}") < 0) return false;
        const QVariantMap map = v.toMap();
        // A failure part way leaves containers open in the message, so the message is of no use
        // afterwards; send drops it whole.
        for (auto e = map.cbegin(); e != map.cend(); ++e)
            if (sd_bus_message_open_container(m, 'e', "sv") < 0 || !appendText(m, e.key()) ||
                !appendVariant(m, e.value(), depth + 1) || sd_bus_message_close_container(m) < 0)
                return false;
        return sd_bus_message_close_container(m) >= 0;
    }
    case QMetaType::QVariantList: {
        if (sd_bus_message_open_container(m, 'a', "v") < 0) return false;
        for (const QVariant& e : v.toList())
            if (!appendVariant(m, e, depth + 1)) return false;
        return sd_bus_message_close_container(m) >= 0;
    }
    case QMetaType::QString: return appendText(m, v.toString());
    case QMetaType::LongLong: {
        const int64_t x = v.toLongLong();
        return sd_bus_message_append_basic(m, 'x', &x) >= 0;
    }
    case QMetaType::ULongLong: {
        const uint64_t t = v.toULongLong();
        return sd_bus_message_append_basic(m, 't', &t) >= 0;
    }
    case QMetaType::Double: {
        const double d = v.toDouble();
        return sd_bus_message_append_basic(m, 'd', &d) >= 0;
    }
    case QMetaType::Bool: {
        // sd-bus reads a boolean through a pointer to int, so a C++ bool must be widened first.
        const int b = v.toBool() ? 1 : 0;
        return sd_bus_message_append_basic(m, 'b', &b) >= 0;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        return sd_bus_message_append_array(m, 'y', bytes.constData(), size_t(bytes.size())) >= 0;
    }
    default: return false;
    }
}

bool appendVariant(sd_bus_message* m, const QVariant& v, int depth) {
    // An unsupported type stops the chain here, before a container is opened.
    const char* signature = signatureOf(v);
    return signature && sd_bus_message_open_container(m, 'v', signature) >= 0 && appendBare(m, v, depth) &&
           sd_bus_message_close_container(m) >= 0;
}

// Reading ---------------------------------------------------------------------

bool readVariant(sd_bus_message* m, QVariant* out, int depth);

// The value of wire form `signature` (inside its variant).
bool readBare(sd_bus_message* m, const char* signature, QVariant* out, int depth) {
    if (depth > kMaxDepth) return false;
    const QByteArray type(signature);
    if (type == "a{sv}") {
        // sd-bus gives 0 when nothing is left to read and a negative errno on failure; where a
        // value has to follow, both are refused.
        if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return false;
        QVariantMap map;
        int r;
        // Here 0 is the regular end of the dictionary; a negative result also ends the loop and is
        // told apart after it.
        while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
            const char* key = nullptr;
            QVariant value;
            if (sd_bus_message_read_basic(m, 's', &key) <= 0 || !readVariant(m, &value, depth + 1) ||
                sd_bus_message_exit_container(m) < 0)
                return false;
            // Of two entries with the same key the later one stays.
            map.insert(QString::fromUtf8(key), value);
        }
        if (r < 0 || sd_bus_message_exit_container(m) < 0) return false;
        *out = map;
        return true;
    }
    if (type == "av") {
        if (sd_bus_message_enter_container(m, 'a', "v") <= 0) return false;
        QVariantList list;
        for (;;) {
            char t = 0;
            const char* contents = nullptr;
            // Looks ahead for the end of the array, because readVariant treats a missing value as
            // an error; an empty list ends here on the first round.
            const int r = sd_bus_message_peek_type(m, &t, &contents);
            if (r < 0) return false;
            if (r == 0) break;
            QVariant value;
            if (!readVariant(m, &value, depth + 1)) return false;
            list.append(value);
        }
        if (sd_bus_message_exit_container(m) < 0) return false;
        *out = list;
        return true;
    }
    if (type == "ay") {
        const void* data = nullptr;
        size_t size = 0;
        // The pointer leads into the message's own memory, so the bytes are copied into the
        // result, which may outlive the message.
        if (sd_bus_message_read_array(m, 'y', &data, &size) <= 0) return false;
        *out = QByteArray(static_cast<const char*>(data), qsizetype(size));
        return true;
    }
    // The remaining forms are single letters; a longer signature, such as "as", is refused.
    if (type.size() != 1) return false;
    switch (type[0]) {
    case 's': {
        const char* s = nullptr;
        if (sd_bus_message_read_basic(m, 's', &s) <= 0) return false;
        *out = QString::fromUtf8(s);
        return true;
    }
    case 'x': {
        int64_t x = 0;
        if (sd_bus_message_read_basic(m, 'x', &x) <= 0) return false;
        *out = qint64(x);
        return true;
    }
    case 't': {
        uint64_t t = 0;
        if (sd_bus_message_read_basic(m, 't', &t) <= 0) return false;
        *out = quint64(t);
        return true;
    }
    case 'd': {
        double d = 0;
        if (sd_bus_message_read_basic(m, 'd', &d) <= 0) return false;
        *out = d;
        return true;
    }
    case 'b': {
        // An int for the same reason as in writing: sd-bus stores a boolean as one.
        int b = 0;
        if (sd_bus_message_read_basic(m, 'b', &b) <= 0) return false;
        *out = b != 0;
        return true;
    }
    default: return false;
    }
}

bool readVariant(sd_bus_message* m, QVariant* out, int depth) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || !contents) return false;
    const QByteArray signature(contents);  // the peeked text lives only until the message moves on
    return sd_bus_message_enter_container(m, 'v', signature.constData()) > 0 &&
           readBare(m, signature.constData(), out, depth) && sd_bus_message_exit_container(m) >= 0;
}

// What an answer or error message says.
Answer answerOf(sd_bus_message* m) {
    Answer a;
    // An error reply counts as an answer too: its name and text are passed on, and ok is not set.
    if (const sd_bus_error* error = sd_bus_message_get_error(m)) {
        a.errorName = QString::fromUtf8(error->name);
        a.errorText = QString::fromUtf8(error->message);
        return a;
    }
    QVariant list;
    // The reply must be exactly one list of variants with nothing behind it. The signature is
    // checked first, and the end of the message after the list has been read.
    const char* signature = sd_bus_message_get_signature(m, 1);
    if (!signature || std::strcmp(signature, "av") != 0 || !readBare(m, "av", &list, 0) ||
        sd_bus_message_at_end(m, 1) <= 0) {
        a.errorName = kInvalidArgs;
        a.errorText = QStringLiteral("an answer of an unexpected form");
        return a;
    }
    a.ok = true;
    a.values = list.toList();
    return a;
}

// Connecting ------------------------------------------------------------------

using BusRef = std::unique_ptr<sd_bus, decltype(&sd_bus_close_unref)>;

// Drives `bus` until it is greeted (its unique name given) or `deadline`
// passes; a signal that cuts a wait short only shortens that wait.
int untilReady(sd_bus* bus, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        int r = sd_bus_is_ready(bus);
        // 0 means the login is still going on; a positive value means greeted, a negative one
        // failed.
        if (r != 0) return r;
        r = sd_bus_process(bus, nullptr);
        if (r < 0) return r;
        // Something was handled and more may be waiting, so the state is looked at again before
        // sleeping.
        if (r > 0) continue;
        // Worked out anew each round, so broken waits do not add up: one cut off after 2 of 5
        // seconds goes on with the 3 left.
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return -ETIMEDOUT;
        r = sd_bus_wait(bus, uint64_t(left.count()));
        if (r < 0 && r != -EINTR) return r;
    }
}

// A connection to the session bus, logged in and greeted; none, with the
// reason in `why`, when that could not be done.
BusRef connectToSessionBus(QString* why) {
    BusRef none(nullptr, &sd_bus_close_unref);
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        *why = QStringLiteral("no session bus address");
        return none;
    }
    sd_bus* made = nullptr;
    int r = sd_bus_new(&made);
    if (r < 0) {
        *why = errorText(r);
        return none;
    }
    BusRef bus(made, &sd_bus_close_unref);
    // The settings have to be made before sd_bus_start. Being a bus client makes sd-bus greet the
    // bus, and untilReady waits for the reply to that. The chain stops at the first failure with
    // its errno in r, and BusRef closes the connection.
    if ((r = sd_bus_set_address(bus.get(), address.constData())) < 0 || (r = sd_bus_set_bus_client(bus.get(), 1)) < 0 ||
        (r = sd_bus_negotiate_fds(bus.get(), 0)) < 0 || (r = sd_bus_start(bus.get())) < 0 ||
        (r = untilReady(bus.get(), std::chrono::steady_clock::now() + std::chrono::seconds(5))) < 0) {
        *why = errorText(r);
        return none;
    }
    return bus;
}

// Runs inside sd_bus_process, which takeInLocked calls with the line's mutex held, so the Pending
// is written without locking here. An expired call comes this way as well, as an error message
// that sd-bus makes itself.
int onAnswer(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* call = static_cast<Line::Pending*>(userdata);
    if (!call->answer) call->answer = answerOf(reply);
    return 1;
}

}  // namespace

std::optional<Answer> answerFromMessage(const QByteArray& marshalled) {
    // The bytes come in on a connection of their own, after the bus's side of
    // the login, as the bus would send them; the first message read is the one.
    if (marshalled.size() > 64 * 1024) return std::nullopt;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
    UniqueFd ours(ends[0]), theirs(ends[1]);
    sd_bus* made = nullptr;
    if (sd_bus_new(&made) < 0) return std::nullopt;
    BusRef bus(made, &sd_bus_close_unref);
    if (sd_bus_set_fd(bus.get(), theirs.get(), theirs.get()) < 0) return std::nullopt;
    theirs.release();  // the connection closes it
    if (sd_bus_negotiate_fds(bus.get(), 0) < 0 || sd_bus_start(bus.get()) < 0) return std::nullopt;
    const QByteArray in = QByteArrayLiteral("DATA\r\nOK 0123456789abcdef0123456789abcdef\r\n") + marshalled;
    for (qsizetype at = 0; at < in.size();) {
        // Everything is written before the other end is read, so it has to fit in the socket's
        // buffer; a much higher size limit above could make this block for good. MSG_NOSIGNAL
        // turns a closed other end into an error instead of a SIGPIPE.
        const ssize_t n = ::send(ours.get(), in.constData() + at, size_t(in.size() - at), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        at += n;
    }
    ::shutdown(ours.get(), SHUT_WR);
    std::optional<Answer> answer;
    auto file = [](sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* out = static_cast<std::optional<Answer>*>(userdata);
        uint8_t type = 0;  // not the notice of the connection's end that sd-bus gives itself
        if (!*out && sd_bus_message_get_type(m, &type) >= 0 &&
            (type == SD_BUS_MESSAGE_METHOD_RETURN || type == SD_BUS_MESSAGE_METHOD_ERROR))
            *out = answerOf(m);
        return 1;
    };
    if (sd_bus_add_filter(bus.get(), nullptr, file, &answer) < 0) return std::nullopt;
    // Ends at the first reply, or when sd-bus has nothing more to do or fails; bytes that form no
    // complete reply thus give an empty result.
    while (!answer && sd_bus_process(bus.get(), nullptr) > 0) {}
    return answer;
}

// The line ----------------------------------------------------------------------

Line::Line(Private, sd_bus* bus) : bus_(bus) {}

Line::~Line() {
    // Dropping a slot takes its callback off the connection, so none still points to a Pending
    // when the entries are destroyed.
    for (auto& [id, call] : calls_) drop(*call);
    sd_bus_close_unref(bus_);
}

namespace {

thread_local std::shared_ptr<Line> t_line;  // made on the thread's first call
thread_local int t_batchDepth = 0;

}  // namespace

// The depth belongs to the calling thread, so a batch must be ended on the thread that began it.
void Line::beginBatch() { ++t_batchDepth; }

void Line::endBatch() {
    // An inner batch's end only counts down. A batch in which no call was made may find no line,
    // and then there is nothing to flush.
    if (--t_batchDepth == 0 && t_line) t_line->flush();
}

std::shared_ptr<Line> Line::forThisThread() {
    std::shared_ptr<Line>& line = t_line;
    thread_local bool unreachable = false;
    if (line || unreachable) return line;
    QString why;
    BusRef bus = connectToSessionBus(&why);
    if (!bus) {
        unreachable = true;  // asked once a thread: the next calls go the usual way at once
        vb::log("distant objects: no line of its own to the session bus (%s); calls go through the bus's thread",
                qPrintable(why));
        return nullptr;
    }
    // From here the Line owns the connection and closes it in its destructor.
    line = std::make_shared<Line>(Private{}, bus.release());
    return line;
}

// Null means that this call was not sent: the line is closed, a name or value cannot be written,
// or sd-bus refuses the message. Once a Call is returned, a later failure arrives as its answer
// instead.
std::unique_ptr<Call> Line::send(const QString& peer, const QString& path, const QString& interface,
                                 const QString& member, const QString& selector, const QVariantList& payload) {
    const QByteArray peerName = peer.toUtf8(), objectPath = path.toUtf8(), interfaceName = interface.toUtf8(),
                     memberName = member.toUtf8();
    std::lock_guard lock(mutex_);
    if (closed_) return nullptr;
    // The names are checked here: the bus drops a connection that sends one it refuses.
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus_, &m, peerName.constData(), objectPath.constData(),
                                       interfaceName.constData(), memberName.constData()) < 0)
        return nullptr;
    auto call = std::make_unique<Pending>();
    call->id = ++lastId_;
    call->unsent = m;
    // The message carries the selector as a string, then the payload as a bare list, without a
    // variant around it.
    if (!appendText(m, selector) || !appendBare(m, QVariant(payload), 0)) {
        drop(*call);
        return nullptr;
    }
    // onAnswer keeps a plain pointer to the Pending; calls_ holds it through a unique_ptr, so its
    // address stays the same while other entries come and go.
    Pending& filed = *calls_.emplace(call->id, std::move(call)).first->second;
    // A batch of this thread's holds the call back (only this thread sends on its line).
    if (t_batchDepth > 0 && held_.size() < kMaxHeld) {
        held_.push_back(filed.id);
    } else {
        // Held calls go first, so that messages leave in the order they were made. With 1024 held,
        // the next call of the batch comes here and sends those, then itself.
        flushLocked();
        if (!sendLocked(filed)) {
            // Copied, because filed is destroyed with the entry being erased.
            const quint64 id = filed.id;
            drop(filed);
            calls_.erase(id);
            return nullptr;
        }
    }
    return std::make_unique<Call>(shared_from_this(), filed.id);
}

bool Line::sendLocked(Pending& call) {
    // Clears the field before sending, so that neither a later flush nor drop touches this message
    // again; the reference is given back below, and sd-bus keeps its own while it needs the
    // message.
    sd_bus_message* m = std::exchange(call.unsent, nullptr);
    const int r = sd_bus_call_async(bus_, &call.slot, m, onAnswer, &call,
                                    uint64_t(std::chrono::microseconds(kAnswerDeadline).count()));
    sd_bus_message_unref(m);
    if (r >= 0) return true;
    // These three errors concern this one message, and the line stays usable. Any other is taken
    // as the loss of the connection, which ends every open call.
    if (r != -EINVAL && r != -ENOBUFS && r != -EMSGSIZE) closeLocked(errorText(r));
    return false;
}

void Line::takeIn() {
    std::lock_guard lock(mutex_);
    takeInLocked();
}

void Line::flush() {
    std::lock_guard lock(mutex_);
    flushLocked();
}

void Line::flushLocked() {
    // Works on a list moved out of held_, since a failing send may reach closeLocked, which clears
    // held_ during this loop.
    for (const quint64 id : std::exchange(held_, {})) {
        const auto it = calls_.find(id);
        // The call may have been forgotten meanwhile, or closeLocked may have dropped its message
        // and answered it already.
        if (it == calls_.end() || !it->second->unsent) continue;
        // The caller already has its Call, so the failure is filed as the answer it will find.
        if (closed_ || !sendLocked(*it->second))
            it->second->answer = Answer{false, {}, kDisconnected, QStringLiteral("a call could not be sent")};
    }
}

void Line::takeInLocked() {
    if (closed_) return;
    int r;
    // Handles whatever has arrived, so a thread asking for one call also files the answers of the
    // line's others.
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {}
    if (r < 0) closeLocked(errorText(r));
}

void Line::closeLocked(const QString& why) {
    if (closed_) return;
    closed_ = true;
    // The entries stay filed, so each waiting Call finds the reason in takeAnswer; an answer that
    // came before the loss is kept.
    for (auto& [id, call] : calls_) {
        drop(*call);
        if (!call->answer) call->answer = Answer{false, {}, kDisconnected, why};
    }
    held_.clear();
    // Only closes: bus_ remains a valid pointer until the destructor gives up the reference.
    sd_bus_close(bus_);
}

// Both unrefs accept null and return null, so the fields are cleared and a second drop does
// nothing.
void Line::drop(Pending& call) {
    call.slot = sd_bus_slot_unref(call.slot);
    call.unsent = sd_bus_message_unref(call.unsent);
}

// Empty means no answer yet, or a number no longer filed. An answer is handed out once, as its
// entry goes with it.
std::optional<Answer> Line::takeAnswer(quint64 id) {
    std::lock_guard lock(mutex_);
    auto it = calls_.find(id);
    if (it == calls_.end()) return std::nullopt;
    if (!it->second->answer) {
        takeInLocked();
        it = calls_.find(id);
        if (it == calls_.end() || !it->second->answer) return std::nullopt;
    }
    std::optional<Answer> answer = std::move(it->second->answer);
    drop(*it->second);
    calls_.erase(it);
    return answer;
}

void Line::forget(quint64 id) {
    std::lock_guard lock(mutex_);
    const auto it = calls_.find(id);
    if (it == calls_.end()) return;
    // A call still held back by a batch is never sent after this; for one already sent, a late
    // reply finds no callback.
    drop(*it->second);
    calls_.erase(it);
    // flushLocked would skip the number anyway, but left in place it would still count towards
    // kMaxHeld.
    held_.erase(std::remove(held_.begin(), held_.end(), id), held_.end());
}

void Line::waitForInput(std::chrono::steady_clock::time_point until) {
    pollfd p{-1, 0, 0};
    {
        // The lock covers only reading the descriptor and events; the poll runs without it, so
        // other threads can use the line meanwhile.
        std::lock_guard lock(mutex_);
        if (closed_) return;
        p.fd = sd_bus_get_fd(bus_);
        const int events = sd_bus_get_events(bus_);
        if (p.fd < 0 || events < 0) return;
        p.events = short(events);
    }
    // At most a second at a time: another reader of the line may take what came.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::min(until, std::chrono::steady_clock::now() + std::chrono::seconds(1)) - std::chrono::steady_clock::now());
    // The result does not matter, since the caller asks the line again in any case. With a
    // deadline 20 seconds off this sleeps 1 second at most; with one already past it does not
    // sleep.
    if (left.count() > 0) ::poll(&p, 1, int(left.count()));
}

// This deadline runs from the making of the call, also while a batch holds it back; sd-bus starts
// its own only when the message is sent.
Call::Call(std::shared_ptr<Line> line, quint64 id)
    : line_(std::move(line)), id_(id), deadline_(std::chrono::steady_clock::now() + kAnswerDeadline) {}

Call::~Call() {
    std::lock_guard lock(mutex_);
    // With answer_ set, the line has already erased the entry.
    if (!answer_) line_->forget(id_);
}

bool Call::pastDeadline() const { return std::chrono::steady_clock::now() >= deadline_; }

bool Call::isFinished() {
    std::lock_guard lock(mutex_);
    if (answer_) return true;
    if (std::optional<Answer> a = line_->takeAnswer(id_)) {
        answer_.emplace(std::move(a));
        return true;
    }
    // Past the deadline the call counts as finished without an answer being stored; answer() then
    // settles it as empty. Nothing is flushed here, so a held call stays unsent however often this
    // is asked.
    return pastDeadline();
}

std::optional<Answer> Call::answer() {
    // Held through the whole wait, so another thread's isFinished on the same Call blocks until
    // this ends. The order is the call's mutex, then the line's; the line takes no call's mutex.
    std::lock_guard lock(mutex_);
    if (!answer_) line_->flush();  // a batch may hold it back
    while (!answer_) {
        if (std::optional<Answer> a = line_->takeAnswer(id_)) {
            answer_.emplace(std::move(a));
            break;
        }
        if (pastDeadline()) {
            line_->forget(id_);
            // The outer optional says the call is settled, the inner one whether an answer came;
            // an empty inner one makes later calls return at once instead of waiting again.
            answer_.emplace(std::nullopt);
            break;
        }
        line_->waitForInput(deadline_);
    }
    return *answer_;
}

}  // namespace vb::direct
