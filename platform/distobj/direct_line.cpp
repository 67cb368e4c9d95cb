#include "platform/distobj/direct_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QVariantMap>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/log/log.h"

namespace vb::direct {
namespace {

// As deep as the distributed objects nest values (their own check comes first).
constexpr int kMaxDepth = 64;
// The bus's own limits: a whole message, and one array in it.
constexpr qint64 kMaxMessage = 128 * 1024 * 1024;
constexpr qint64 kMaxArray = 64 * 1024 * 1024;

enum MessageType : quint8 { kMethodCall = 1, kMethodReturn = 2, kError = 3 };
enum HeaderField : quint8 {
    kPath = 1,
    kInterface = 2,
    kMember = 3,
    kErrorName = 4,
    kReplySerial = 5,
    kDestination = 6,
    kSignature = 8,
};

const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// Writing ---------------------------------------------------------------------

// Marshals in this machine's byte order; positions count from the start of
// the part being written (the header, or the body, which starts 8-aligned).
class Writer {
public:
    QByteArray out;

    void align(int n) {
        const qsizetype padded = (out.size() + n - 1) / n * n;
        out.append(padded - out.size(), '\0');
    }
    void byte(quint8 v) { out.append(char(v)); }
    void u32(quint32 v) {
        align(4);
        out.append(reinterpret_cast<const char*>(&v), 4);
    }
    void u64(quint64 v) {
        align(8);
        out.append(reinterpret_cast<const char*>(&v), 8);
    }
    void text(const QByteArray& utf8) {
        u32(quint32(utf8.size()));
        out.append(utf8);
        out.append('\0');
    }
    void signature(const char* s) {
        const auto n = std::strlen(s);
        byte(quint8(n));
        out.append(s, qsizetype(n));
        out.append('\0');
    }
    // An array's length goes before its first element's padding; returns where
    // the length is and where the elements start.
    std::pair<qsizetype, qsizetype> beginArray(int elementAlignment) {
        u32(0);
        const qsizetype at = out.size() - 4;
        align(elementAlignment);
        return {at, out.size()};
    }
    bool endArray(std::pair<qsizetype, qsizetype> array) {
        const qint64 length = out.size() - array.second;
        if (length > kMaxArray) return false;
        const quint32 n = quint32(length);
        std::memcpy(out.data() + array.first, &n, 4);
        return true;
    }
};

bool writeVariant(Writer& w, const QVariant& v, int depth);

// A text goes as the bus's string; one holding NUL cannot.
bool writeText(Writer& w, const QString& s) {
    if (s.contains(QChar(0))) return false;
    w.text(s.toUtf8());
    return true;
}

// The value itself (inside its variant).
bool writeBare(Writer& w, const QVariant& v, int depth) {
    if (depth > kMaxDepth) return false;
    switch (v.metaType().id()) {
    case QMetaType::QVariantMap: {
        const auto array = w.beginArray(8);
        const QVariantMap map = v.toMap();
        for (auto e = map.cbegin(); e != map.cend(); ++e) {
            w.align(8);
            if (!writeText(w, e.key()) || !writeVariant(w, e.value(), depth + 1)) return false;
        }
        return w.endArray(array);
    }
    case QMetaType::QVariantList: {
        const auto array = w.beginArray(1);
        for (const QVariant& e : v.toList())
            if (!writeVariant(w, e, depth + 1)) return false;
        return w.endArray(array);
    }
    case QMetaType::QString: return writeText(w, v.toString());
    case QMetaType::LongLong: w.u64(quint64(v.toLongLong())); return true;
    case QMetaType::ULongLong: w.u64(v.toULongLong()); return true;
    case QMetaType::Double: {
        const double d = v.toDouble();
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        w.u64(bits);
        return true;
    }
    case QMetaType::Bool: w.u32(v.toBool() ? 1 : 0); return true;
    case QMetaType::QByteArray: {
        const auto array = w.beginArray(1);
        w.out.append(v.toByteArray());
        return w.endArray(array);
    }
    default: return false;
    }
}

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

bool writeVariant(Writer& w, const QVariant& v, int depth) {
    const char* signature = signatureOf(v);
    if (!signature) return false;
    w.signature(signature);
    return writeBare(w, v, depth);
}

// The names the bus would refuse (its naming rules).
bool validName(const QByteArray& name, bool allowDigitFirst, bool allowHyphen, int minElements) {
    if (name.isEmpty() || name.size() > 255) return false;
    int elements = 0;
    for (const QByteArray& element : name.split('.')) {
        if (element.isEmpty()) return false;
        if (!allowDigitFirst && element[0] >= '0' && element[0] <= '9') return false;
        for (char c : element)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  (allowHyphen && c == '-')))
                return false;
        ++elements;
    }
    return elements >= minElements;
}

bool validBusName(const QByteArray& name) {
    if (name.startsWith(':')) return validName(name.mid(1), true, true, 2);
    return validName(name, false, true, 2);
}

bool validMember(const QByteArray& name) { return !name.contains('.') && validName(name, false, false, 1); }

bool validPath(const QByteArray& path) {
    if (!path.startsWith('/')) return false;
    if (path == "/") return true;
    if (path.endsWith('/')) return false;
    for (const QByteArray& element : path.mid(1).split('/')) {
        if (element.isEmpty()) return false;
        for (char c : element)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// A whole method call: the header (with its fields) and the body.
QByteArray methodCall(quint32 serial, const QByteArray& destination, const QByteArray& path,
                      const QByteArray& interface, const QByteArray& member, const char* bodySignature,
                      const QByteArray& body) {
    Writer h;
    h.byte(QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 'l' : 'B');
    h.byte(kMethodCall);
    h.byte(0);  // flags: an answer is wanted
    h.byte(1);  // the protocol's version
    h.u32(quint32(body.size()));
    h.u32(serial);
    const auto fields = h.beginArray(8);
    auto field = [&](HeaderField code, const char* type, const QByteArray& value) {
        h.align(8);
        h.byte(code);
        h.signature(type);
        h.text(value);
    };
    field(kPath, "o", path);
    field(kInterface, "s", interface);
    field(kMember, "s", member);
    field(kDestination, "s", destination);
    if (bodySignature && *bodySignature) {
        h.align(8);
        h.byte(kSignature);
        h.signature("g");
        h.signature(bodySignature);
    }
    h.endArray(fields);
    h.align(8);
    return h.out + body;
}

// Reading ---------------------------------------------------------------------

// Reads a marshalled message in either byte order; every read is bounded.
class Reader {
public:
    Reader(const char* data, qsizetype size, bool bigEndian) : data_(data), size_(size), big_(bigEndian) {}

    qsizetype pos = 0;

    bool align(int n) {
        const qsizetype padded = (pos + n - 1) / n * n;
        if (padded > size_) return false;
        for (qsizetype i = pos; i < padded; ++i)
            if (data_[i] != 0) return false;
        pos = padded;
        return true;
    }
    bool byte(quint8* v) {
        if (pos + 1 > size_) return false;
        *v = quint8(data_[pos++]);
        return true;
    }
    bool u32(quint32* v) { return fixed(v); }
    bool u64(quint64* v) { return fixed(v); }
    bool text(QByteArray* out) {
        quint32 n = 0;
        if (!u32(&n) || qint64(n) + 1 > size_ - pos || data_[pos + n] != 0) return false;
        *out = QByteArray(data_ + pos, qsizetype(n));
        if (out->contains('\0')) return false;
        pos += qsizetype(n) + 1;
        return true;
    }
    bool signature(QByteArray* out) {
        quint8 n = 0;
        if (!byte(&n) || qint64(n) + 1 > size_ - pos || data_[pos + n] != 0) return false;
        *out = QByteArray(data_ + pos, n);
        pos += n + 1;
        return true;
    }
    // The bytes from here to `end`, as they stand.
    bool rawUpTo(qsizetype end, QByteArray* out) {
        if (end < pos || end > size_) return false;
        *out = QByteArray(data_ + pos, end - pos);
        pos = end;
        return true;
    }
    // An array's length and the position its elements end at.
    bool array(int elementAlignment, qsizetype* end) {
        quint32 n = 0;
        if (!u32(&n) || n > kMaxArray || !align(elementAlignment) || qint64(n) > size_ - pos) return false;
        *end = pos + qsizetype(n);
        return true;
    }

private:
    // A number of the message's byte order, aligned to its size.
    template <typename T>
    bool fixed(T* v) {
        if (!align(int(sizeof(T))) || pos + qsizetype(sizeof(T)) > size_) return false;
        std::memcpy(v, data_ + pos, sizeof(T));
        *v = big_ ? qFromBigEndian(*v) : qFromLittleEndian(*v);
        pos += qsizetype(sizeof(T));
        return true;
    }

    const char* data_;
    qsizetype size_;
    bool big_;
};

// Reads one value of type `signature` at `*i` in the forms written above
// (and a variant inside a variant); false for any other.
bool readTyped(Reader& r, const QByteArray& signature, qsizetype* i, QVariant* out, int depth) {
    if (depth > kMaxDepth || *i >= signature.size()) return false;
    const char type = signature[*i];
    switch (type) {
    case 'v': {
        ++*i;
        QByteArray inner;
        if (!r.signature(&inner)) return false;
        qsizetype j = 0;
        return readTyped(r, inner, &j, out, depth + 1) && j == inner.size();
    }
    case 'a': {
        const QByteArray rest = signature.mid(*i);
        qsizetype end = 0;
        if (rest.startsWith("ay")) {
            *i += 2;
            QByteArray bytes;
            if (!r.array(1, &end) || !r.rawUpTo(end, &bytes)) return false;
            *out = bytes;
            return true;
        }
        if (rest.startsWith("av")) {
            *i += 2;
            if (!r.array(1, &end)) return false;
            QVariantList list;
            while (r.pos < end) {
                qsizetype j = 0;
                QVariant item;
                if (!readTyped(r, QByteArrayLiteral("v"), &j, &item, depth + 1)) return false;
                list.append(item);
            }
            if (r.pos != end) return false;
            *out = list;
            return true;
        }
        if (rest.startsWith("a{sv}")) {
            *i += 5;
            if (!r.array(8, &end)) return false;
            QVariantMap map;
            while (r.pos < end) {
                QByteArray key;
                qsizetype j = 0;
                QVariant item;
                if (!r.align(8) || !r.text(&key) || !readTyped(r, QByteArrayLiteral("v"), &j, &item, depth + 1))
                    return false;
                map.insert(QString::fromUtf8(key), item);
            }
            if (r.pos != end) return false;
            *out = map;
            return true;
        }
        return false;
    }
    case 's': {
        ++*i;
        QByteArray utf8;
        if (!r.text(&utf8)) return false;
        *out = QString::fromUtf8(utf8);
        return true;
    }
    case 'x':
    case 't':
    case 'd': {
        ++*i;
        quint64 bits = 0;
        if (!r.u64(&bits)) return false;
        if (type == 'x') {
            *out = qlonglong(bits);
        } else if (type == 't') {
            *out = QVariant(bits);
        } else {
            double d;
            std::memcpy(&d, &bits, 8);
            *out = d;
        }
        return true;
    }
    case 'b': {
        ++*i;
        quint32 b = 0;
        if (!r.u32(&b) || b > 1) return false;
        *out = b == 1;
        return true;
    }
    default: return false;
    }
}

// A message's header, as far as an answer needs it.
struct Header {
    bool bigEndian = false;
    quint8 type = 0;
    quint32 serial = 0;
    quint32 replySerial = 0;
    QByteArray errorName;
    QByteArray signature;
    qsizetype bodyStart = 0;
    qsizetype size = 0;  // the whole message
};

// The length of the message at the start of `data` once its fixed part has
// come: 0 when more bytes are needed to tell, -1 when it is no message.
qint64 messageLength(const char* data, qsizetype size) {
    if (size < 16) return 0;
    if ((data[0] != 'l' && data[0] != 'B') || data[3] != 1) return -1;
    Reader r(data, size, data[0] == 'B');
    r.pos = 4;
    quint32 body = 0, serial = 0, fields = 0;
    if (!r.u32(&body) || !r.u32(&serial) || !r.u32(&fields)) return -1;
    const qint64 headerEnd = (16 + qint64(fields) + 7) / 8 * 8;
    const qint64 total = headerEnd + qint64(body);
    return total > kMaxMessage || fields > kMaxArray ? -1 : total;
}

// Reads the header of the whole message `data` (exactly its bytes).
bool readHeader(const char* data, qsizetype size, Header* h) {
    if (messageLength(data, size) != size) return false;
    h->bigEndian = data[0] == 'B';
    h->type = quint8(data[1]);
    h->size = size;
    Reader r(data, size, h->bigEndian);
    r.pos = 4;
    quint32 body = 0;
    qsizetype end = 0;
    if (!r.u32(&body) || !r.u32(&h->serial) || h->serial == 0 || !r.array(8, &end)) return false;
    while (r.pos < end) {
        quint8 code = 0;
        QByteArray type;
        if (!r.align(8) || !r.byte(&code) || !r.signature(&type)) return false;
        if (type == "s" || type == "o") {
            QByteArray value;
            if (!r.text(&value)) return false;
            if (code == kErrorName) h->errorName = value;
        } else if (type == "g") {
            QByteArray value;
            if (!r.signature(&value)) return false;
            if (code == kSignature) h->signature = value;
        } else if (type == "u") {
            quint32 value = 0;
            if (!r.u32(&value)) return false;
            if (code == kReplySerial) h->replySerial = value;
        } else {
            return false;  // no field of the protocol has another type
        }
    }
    if (r.pos != end || !r.align(8)) return false;
    h->bodyStart = r.pos;
    return h->bodyStart + qsizetype(body) == size;
}

// The whole message at `at` of `in`, its header read into `h`: its length;
// 0 while more bytes are needed, -1 for bytes that are no message.
qint64 nextMessage(const QByteArray& in, qsizetype at, Header* h) {
    const qint64 need = messageLength(in.constData() + at, in.size() - at);
    if (need <= 0 || in.size() - at < need) return need < 0 ? -1 : 0;
    return readHeader(in.constData() + at, qsizetype(need), h) ? need : -1;
}

Answer answerOf(const char* data, const Header& h) {
    Answer a;
    Reader r(data, h.size, h.bigEndian);
    r.pos = h.bodyStart;
    if (h.type == kError) {
        a.errorName = QString::fromUtf8(h.errorName);
        QByteArray text;
        if (h.signature.startsWith('s') && r.text(&text)) a.errorText = QString::fromUtf8(text);
        return a;
    }
    QVariant list;
    qsizetype i = 0;
    if (h.type != kMethodReturn || h.signature != "av" || !readTyped(r, h.signature, &i, &list, 0) || r.pos != h.size) {
        a.errorName = kInvalidArgs;
        a.errorText = QStringLiteral("an answer of an unexpected form");
        return a;
    }
    a.ok = true;
    a.values = list.toList();
    return a;
}

// Connecting ------------------------------------------------------------------

// Undoes the %xx escapes of a bus address's value.
QByteArray unescape(const QByteArray& value) {
    QByteArray out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            bool ok = false;
            const int c = value.mid(i + 1, 2).toInt(&ok, 16);
            if (!ok) return {};
            out.append(char(c));
            i += 2;
        } else {
            out.append(value[i]);
        }
    }
    return out;
}

// The socket address of the first "unix:path=" or "unix:abstract=" entry of
// the session bus's address; false when it has none (another kind of bus).
bool sessionBusAddress(sockaddr_un* address, socklen_t* length) {
    const QByteArray all = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    for (const QByteArray& entry : all.split(';')) {
        if (!entry.startsWith("unix:")) continue;
        for (const QByteArray& pair : entry.mid(5).split(',')) {
            const qsizetype eq = pair.indexOf('=');
            if (eq < 0) continue;
            const QByteArray key = pair.left(eq), value = unescape(pair.mid(eq + 1));
            if ((key != "path" && key != "abstract") || value.isEmpty()) continue;
            if (value.size() >= qsizetype(sizeof address->sun_path)) return false;
            std::memset(address, 0, sizeof *address);
            address->sun_family = AF_UNIX;
            const qsizetype offset = key == "abstract" ? 1 : 0;  // an abstract name starts with NUL
            std::memcpy(address->sun_path + offset, value.constData(), size_t(value.size()));
            *length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(offset + value.size()) + (offset ? 0 : 1));
            return true;
        }
    }
    return false;
}

// Waits until `socket` has something to read or `until` has passed; true when it has.
bool waitReadable(int socket, std::chrono::steady_clock::time_point until) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    pollfd p{socket, POLLIN, 0};
    return left > 0 && ::poll(&p, 1, int(left)) > 0;
}

bool writeAll(int socket, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::send(socket, data, size_t(size), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

// Reads up to the next "\r\n" of the login, within the deadline.
bool readLoginLine(int socket, QByteArray* line, std::chrono::steady_clock::time_point deadline) {
    line->clear();
    while (!line->endsWith("\r\n")) {
        if (line->size() > 4096 || !waitReadable(socket, deadline)) return false;
        char c;
        const ssize_t n = ::recv(socket, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        line->append(c);
    }
    return true;
}

// A socket logged in to the session bus and greeted (its unique name given);
// none, with the reason in `why`, when that could not be done.
UniqueFd connectToSessionBus(QString* why) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!sessionBusAddress(&address, &length)) {
        *why = QStringLiteral("the session bus has no Unix socket address");
        return {};
    }
    UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    auto fail = [&](const QString& reason) {
        *why = reason;
        return UniqueFd();
    };
    while (::connect(s.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
        if (errno != EINTR) return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // A write that the bus does not take within the answer's deadline fails
    // (the line then closes) rather than hanging the sender.
    timeval limit{};
    limit.tv_sec = kAnswerDeadline.count();
    ::setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const QByteArray login = QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(::geteuid()).toHex() + "\r\n";
    QByteArray reply;
    if (!writeAll(s.get(), login.constData(), login.size()) || !readLoginLine(s.get(), &reply, deadline) ||
        !reply.startsWith("OK "))
        return fail(QStringLiteral("the bus refused the login"));
    static const QByteArray begin = QByteArrayLiteral("BEGIN\r\n");
    if (!writeAll(s.get(), begin.constData(), begin.size())) return fail(QStringLiteral("the login broke off"));
    const QByteArray hello =
        methodCall(1, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", nullptr, {});
    if (!writeAll(s.get(), hello.constData(), hello.size())) return fail(QStringLiteral("the greeting broke off"));
    // Its answer (the unique name) comes before anything else addressed to
    // the line; what comes with it (the name's notice) is read past.
    QByteArray in;
    for (;;) {
        Header h;
        const qint64 next = nextMessage(in, 0, &h);
        if (next < 0) return fail(QStringLiteral("the bus sent no message"));
        if (next > 0) {
            if (h.replySerial == 1)
                return h.type == kMethodReturn ? std::move(s) : fail(QStringLiteral("the bus refused the greeting"));
            in.remove(0, qsizetype(next));
            continue;
        }
        if (!waitReadable(s.get(), deadline)) return fail(QStringLiteral("the bus did not greet"));
        char buffer[4096];
        const ssize_t n = ::recv(s.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(QStringLiteral("the bus closed the line"));
        in.append(buffer, n);
    }
}

}  // namespace

std::optional<Answer> answerFromMessage(const QByteArray& marshalled) {
    Header h;
    if (!readHeader(marshalled.constData(), marshalled.size(), &h)) return std::nullopt;
    return answerOf(marshalled.constData(), h);
}

// The line ----------------------------------------------------------------------

Line::Line(Private, UniqueFd socket) : socket_(std::move(socket)) {}

Line::~Line() = default;

namespace {

thread_local std::shared_ptr<Line> t_line;  // made on the thread's first call
thread_local int t_batchDepth = 0;

}  // namespace

void Line::beginBatch() { ++t_batchDepth; }

void Line::endBatch() {
    if (--t_batchDepth == 0 && t_line) t_line->flush();
}

std::shared_ptr<Line> Line::forThisThread() {
    std::shared_ptr<Line>& line = t_line;
    thread_local bool unreachable = false;
    if (line || unreachable) return line;
    QString why;
    UniqueFd socket = connectToSessionBus(&why);
    if (!socket) {
        unreachable = true;  // asked once a thread: the next calls go the usual way at once
        vb::log("distant objects: no line of its own to the session bus (%s); calls go through the bus's thread",
                qPrintable(why));
        return nullptr;
    }
    line = std::make_shared<Line>(Private{}, std::move(socket));
    return line;
}

std::unique_ptr<Call> Line::send(const QString& peer, const QString& path, const QString& interface,
                                 const QString& member, const QString& selector, const QVariantList& payload) {
    const QByteArray peerName = peer.toUtf8(), objectPath = path.toUtf8(), interfaceName = interface.toUtf8(),
                     memberName = member.toUtf8();
    // The bus drops a line that sends a name it refuses: those are checked first.
    if (!validBusName(peerName) || !validPath(objectPath) || !validName(interfaceName, false, false, 2) ||
        !validMember(memberName))
        return nullptr;
    Writer body;
    if (!writeText(body, selector) || !writeBare(body, QVariant(payload), 0)) return nullptr;
    std::lock_guard lock(mutex_);
    if (closed_) return nullptr;
    const quint32 serial = ++lastSerial_;
    const QByteArray message = methodCall(serial, peerName, objectPath, interfaceName, memberName, "sav", body.out);
    if (message.size() > kMaxMessage) return nullptr;
    unsent_.append(message);
    // A batch of this thread's holds the call back (only this thread sends on its line).
    if (t_batchDepth == 0 || unsent_.size() > kMaxArray) flushLocked();
    if (closed_) return nullptr;
    calls_.emplace(serial);  // waiting, no answer yet
    return std::make_unique<Call>(shared_from_this(), serial);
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
    if (closed_ || unsent_.isEmpty()) return;
    const bool written = writeAll(socket_.get(), unsent_.constData(), unsent_.size());
    unsent_.clear();
    if (!written) closeLocked(QStringLiteral("a call could not be written"));
}

void Line::takeInLocked() {
    if (closed_) return;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            closeLocked(QStringLiteral("the bus closed the line"));
            return;
        }
        unread_.append(buffer, n);
        if (size_t(n) < sizeof buffer) break;
    }
    qsizetype at = 0;
    for (;;) {
        Header h;
        const qint64 next = nextMessage(unread_, at, &h);
        if (next < 0) {
            closeLocked(QStringLiteral("the bus sent something that is no message"));
            return;
        }
        if (next == 0) break;
        const char* message = unread_.constData() + at;
        // Answers to calls still waiting are filed; anything else (the bus's
        // notices, an answer no longer wanted) is passed over.
        if ((h.type == kMethodReturn || h.type == kError) && h.replySerial != 0) {
            const auto it = calls_.find(h.replySerial);
            if (it != calls_.end() && !it->has_value()) *it = answerOf(message, h);
        }
        at += qsizetype(next);
    }
    unread_.remove(0, at);
}

void Line::closeLocked(const QString& why) {
    if (closed_) return;
    closed_ = true;
    ::shutdown(socket_.get(), SHUT_RDWR);
    unread_.clear();
    unsent_.clear();
    for (auto it = calls_.begin(); it != calls_.end(); ++it)
        if (!it->has_value()) *it = Answer{false, {}, QStringLiteral("org.freedesktop.DBus.Error.Disconnected"), why};
}

std::optional<Answer> Line::takeAnswer(quint32 serial) {
    std::lock_guard lock(mutex_);
    auto it = calls_.find(serial);
    if (it == calls_.end()) return std::nullopt;
    if (!it->has_value()) {
        takeInLocked();
        it = calls_.find(serial);
        if (it == calls_.end() || !it->has_value()) return std::nullopt;
    }
    std::optional<Answer> answer = std::move(*it);
    calls_.erase(it);
    return answer;
}

void Line::forget(quint32 serial) {
    std::lock_guard lock(mutex_);
    calls_.remove(serial);
}

void Line::waitForInput(std::chrono::steady_clock::time_point until) {
    // At most a second at a time: another reader of the line may take what came.
    waitReadable(socket_.get(), std::min(until, std::chrono::steady_clock::now() + std::chrono::seconds(1)));
}

Call::Call(std::shared_ptr<Line> line, quint32 serial)
    : line_(std::move(line)), serial_(serial), deadline_(std::chrono::steady_clock::now() + kAnswerDeadline) {}

Call::~Call() {
    std::lock_guard lock(mutex_);
    if (!answer_) line_->forget(serial_);
}

bool Call::pastDeadline() const { return std::chrono::steady_clock::now() >= deadline_; }

bool Call::isFinished() {
    std::lock_guard lock(mutex_);
    if (answer_) return true;
    if (std::optional<Answer> a = line_->takeAnswer(serial_)) {
        answer_.emplace(std::move(a));
        return true;
    }
    return pastDeadline();
}

std::optional<Answer> Call::answer() {
    std::lock_guard lock(mutex_);
    if (!answer_) line_->flush();  // a batch may hold it back
    while (!answer_) {
        if (std::optional<Answer> a = line_->takeAnswer(serial_)) {
            answer_.emplace(std::move(a));
            break;
        }
        if (pastDeadline()) {
            line_->forget(serial_);
            answer_.emplace(std::nullopt);
            break;
        }
        line_->waitForInput(deadline_);
    }
    return *answer_;
}

}  // namespace vb::direct
