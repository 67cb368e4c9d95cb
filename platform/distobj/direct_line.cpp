#include "platform/distobj/direct_line.h"

#include <dbus/dbus.h>

#include <QByteArray>
#include <QVariantMap>

#include "platform/log/log.h"

namespace vb::direct {
namespace {

// As deep as the distributed objects nest values (their own check comes first).
constexpr int kMaxDepth = 64;

bool appendVariant(DBusMessageIter* parent, const QVariant& v, int depth);

bool appendString(DBusMessageIter* it, const QString& s) {
    // A NUL would end the string on the wire: such a text goes the usual way.
    if (s.contains(QChar(0))) return false;
    const QByteArray utf8 = s.toUtf8();
    const char* text = utf8.constData();
    return dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &text);
}

// The value itself (inside its variant).
bool appendBare(DBusMessageIter* it, const QVariant& v, int depth) {
    if (depth > kMaxDepth) return false;
    switch (v.metaType().id()) {
    case QMetaType::QVariantMap: {
        DBusMessageIter array;
        if (!dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &array)) return false;
        const QVariantMap map = v.toMap();
        bool ok = true;
        for (auto e = map.cbegin(); ok && e != map.cend(); ++e) {
            DBusMessageIter entry;
            if (!dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry)) return false;
            ok = appendString(&entry, e.key()) && appendVariant(&entry, e.value(), depth + 1);
            if (!ok) {
                dbus_message_iter_abandon_container(&array, &entry);
                break;
            }
            if (!dbus_message_iter_close_container(&array, &entry)) return false;
        }
        if (!ok) {
            dbus_message_iter_abandon_container(it, &array);
            return false;
        }
        return dbus_message_iter_close_container(it, &array);
    }
    case QMetaType::QVariantList: {
        DBusMessageIter array;
        if (!dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "v", &array)) return false;
        for (const QVariant& e : v.toList())
            if (!appendVariant(&array, e, depth + 1)) {
                dbus_message_iter_abandon_container(it, &array);
                return false;
            }
        return dbus_message_iter_close_container(it, &array);
    }
    case QMetaType::QString: return appendString(it, v.toString());
    case QMetaType::LongLong: {
        const dbus_int64_t x = v.toLongLong();
        return dbus_message_iter_append_basic(it, DBUS_TYPE_INT64, &x);
    }
    case QMetaType::ULongLong: {
        const dbus_uint64_t t = v.toULongLong();
        return dbus_message_iter_append_basic(it, DBUS_TYPE_UINT64, &t);
    }
    case QMetaType::Double: {
        const double d = v.toDouble();
        return dbus_message_iter_append_basic(it, DBUS_TYPE_DOUBLE, &d);
    }
    case QMetaType::Bool: {
        const dbus_bool_t b = v.toBool() ? TRUE : FALSE;
        return dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &b);
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        DBusMessageIter array;
        if (!dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "y", &array)) return false;
        const char* data = bytes.constData();
        if (!dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &data, int(bytes.size()))) {
            dbus_message_iter_abandon_container(it, &array);
            return false;
        }
        return dbus_message_iter_close_container(it, &array);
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

bool appendVariant(DBusMessageIter* parent, const QVariant& v, int depth) {
    const char* signature = signatureOf(v);
    if (!signature) return false;
    DBusMessageIter inner;
    if (!dbus_message_iter_open_container(parent, DBUS_TYPE_VARIANT, signature, &inner)) return false;
    if (!appendBare(&inner, v, depth)) {
        dbus_message_iter_abandon_container(parent, &inner);
        return false;
    }
    return dbus_message_iter_close_container(parent, &inner);
}

// The fixed-size value at `it`.
template <typename T>
T basic(DBusMessageIter* it) {
    T value{};
    dbus_message_iter_get_basic(it, &value);
    return value;
}

// Reads the value at `it` in the forms written above; false for any other.
bool readValue(DBusMessageIter* it, QVariant* out, int depth) {
    if (depth > kMaxDepth) return false;
    switch (dbus_message_iter_get_arg_type(it)) {
    case DBUS_TYPE_VARIANT: {
        DBusMessageIter inner;
        dbus_message_iter_recurse(it, &inner);
        return readValue(&inner, out, depth + 1);
    }
    case DBUS_TYPE_ARRAY: {
        const int element = dbus_message_iter_get_element_type(it);
        DBusMessageIter array;
        dbus_message_iter_recurse(it, &array);
        if (element == DBUS_TYPE_BYTE) {
            const char* data = nullptr;
            int n = 0;
            dbus_message_iter_get_fixed_array(&array, &data, &n);
            *out = QByteArray(data, n);
            return true;
        }
        if (element == DBUS_TYPE_VARIANT) {
            QVariantList list;
            for (; dbus_message_iter_get_arg_type(&array) != DBUS_TYPE_INVALID; dbus_message_iter_next(&array)) {
                QVariant item;
                if (!readValue(&array, &item, depth + 1)) return false;
                list.append(item);
            }
            *out = list;
            return true;
        }
        if (element == DBUS_TYPE_DICT_ENTRY) {
            QVariantMap map;
            for (; dbus_message_iter_get_arg_type(&array) != DBUS_TYPE_INVALID; dbus_message_iter_next(&array)) {
                DBusMessageIter entry;
                dbus_message_iter_recurse(&array, &entry);
                if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) return false;
                const QString key = QString::fromUtf8(basic<const char*>(&entry));
                dbus_message_iter_next(&entry);
                QVariant item;
                if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT || !readValue(&entry, &item, depth + 1))
                    return false;
                map.insert(key, item);
            }
            *out = map;
            return true;
        }
        return false;
    }
    case DBUS_TYPE_STRING: *out = QString::fromUtf8(basic<const char*>(it)); return true;
    case DBUS_TYPE_INT64: *out = qlonglong(basic<dbus_int64_t>(it)); return true;
    case DBUS_TYPE_UINT64: *out = qulonglong(basic<dbus_uint64_t>(it)); return true;
    case DBUS_TYPE_DOUBLE: *out = basic<double>(it); return true;
    case DBUS_TYPE_BOOLEAN: *out = bool(basic<dbus_bool_t>(it)); return true;
    default: return false;
    }
}

Answer answerOf(DBusMessage* reply) {
    Answer a;
    DBusMessageIter it;
    const bool hasArguments = dbus_message_iter_init(reply, &it);
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
        a.errorName = QString::fromUtf8(dbus_message_get_error_name(reply));
        if (hasArguments && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING)
            a.errorText = QString::fromUtf8(basic<const char*>(&it));
        return a;
    }
    QVariant list;
    if (!hasArguments || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&it) != DBUS_TYPE_VARIANT || !readValue(&it, &list, 0)) {
        a.errorName = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
        a.errorText = QStringLiteral("an answer of an unexpected form");
        return a;
    }
    a.ok = true;
    a.values = list.toList();
    return a;
}

}  // namespace

std::optional<Answer> answerFromMessage(const QByteArray& marshalled) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* message = dbus_message_demarshal(marshalled.constData(), int(marshalled.size()), &error);
    dbus_error_free(&error);
    if (!message) return std::nullopt;
    Answer a = answerOf(message);
    dbus_message_unref(message);
    return a;
}

Line::Line(Private, DBusConnection* connection) : connection_(connection) {}

Line::~Line() {
    // A private connection is closed before its last reference goes.
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
}

std::shared_ptr<Line> Line::forThisThread() {
    thread_local std::shared_ptr<Line> line;
    thread_local bool unreachable = false;
    if (line || unreachable) return line;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!connection) {
        unreachable = true;  // asked once a thread: the next calls go the usual way at once
        vb::log("distant objects: no line of its own to the session bus (%s); calls go through the bus's thread",
                error.message ? error.message : "no reason given");
        dbus_error_free(&error);
        return nullptr;
    }
    // A bus that goes away ends calls with an error, not the program.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    line = std::make_shared<Line>(Private{}, connection);
    return line;
}

std::unique_ptr<Call> Line::send(const QString& peer, const QString& path, const QString& interface,
                                 const QString& member, const QString& selector, const QVariantList& payload) {
    const QByteArray peerName = peer.toUtf8(), objectPath = path.toUtf8(), interfaceName = interface.toUtf8(),
                     memberName = member.toUtf8();
    // libdbus ends the program on a name it refuses: those are checked first.
    if (!dbus_validate_bus_name(peerName.constData(), nullptr) ||
        !dbus_validate_path(objectPath.constData(), nullptr) ||
        !dbus_validate_interface(interfaceName.constData(), nullptr) ||
        !dbus_validate_member(memberName.constData(), nullptr))
        return nullptr;
    DBusMessage* message = dbus_message_new_method_call(peerName.constData(), objectPath.constData(),
                                                        interfaceName.constData(), memberName.constData());
    if (!message) return nullptr;
    DBusMessageIter it;
    dbus_message_iter_init_append(message, &it);
    bool written = appendString(&it, selector) && appendBare(&it, QVariant(payload), 0);
    DBusPendingCall* pending = nullptr;
    if (written) {
        written = dbus_connection_send_with_reply(connection_, message, &pending,
                                                  int(std::chrono::milliseconds(kAnswerDeadline).count()));
        // Written out now: nobody else turns this connection.
        if (written && pending) dbus_connection_flush(connection_);
    }
    dbus_message_unref(message);
    if (!written || !pending) {
        if (pending) dbus_pending_call_unref(pending);
        return nullptr;
    }
    return std::make_unique<Call>(shared_from_this(), pending);
}

void Line::takeIn() {
    dbus_connection_read_write(connection_, 0);
    while (dbus_connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {}
}

Call::Call(std::shared_ptr<Line> line, DBusPendingCall* pending)
    : line_(std::move(line)), pending_(pending), deadline_(std::chrono::steady_clock::now() + kAnswerDeadline) {}

Call::~Call() {
    if (!dbus_pending_call_get_completed(pending_)) dbus_pending_call_cancel(pending_);
    dbus_pending_call_unref(pending_);
}

bool Call::pastDeadline() const { return std::chrono::steady_clock::now() >= deadline_; }

bool Call::isFinished() {
    {
        std::lock_guard lock(mutex_);
        if (answer_) return true;
    }
    if (dbus_pending_call_get_completed(pending_)) return true;
    line_->takeIn();
    return dbus_pending_call_get_completed(pending_) || pastDeadline();
}

std::optional<Answer> Call::answer() {
    std::lock_guard lock(mutex_);
    if (answer_) return *answer_;
    if (!dbus_pending_call_get_completed(pending_)) {
        if (pastDeadline()) {
            dbus_pending_call_cancel(pending_);
            answer_.emplace(std::nullopt);
            return std::nullopt;
        }
        // Reads the connection itself until the answer or its deadline.
        dbus_pending_call_block(pending_);
    }
    DBusMessage* reply = dbus_pending_call_steal_reply(pending_);
    if (!reply) {
        answer_.emplace(std::nullopt);
        return std::nullopt;
    }
    answer_.emplace(answerOf(reply));
    dbus_message_unref(reply);
    return *answer_;
}

}  // namespace vb::direct
