/*
 * Turns a tree of values and archivable objects into a property list dictionary and back. Encoding
 * walks the tree recursively: each object gets its own ArchiveEncoder, whose encode() and append()
 * lead back into encodeTree(). Decoding first checks the complete tree, then builds it, and each
 * object's decode function pulls its fields from an ArchiveDecoder on request. One State per run
 * is shared by all its coders and keeps the first error, which voids the whole result. Classes
 * have to be registered by name before an archive that holds them is read.
 */
#include "platform/values/archive.h"

#include <QHash>
#include <QSet>
#include <exception>
#include <limits>
#include <mutex>

namespace vb {
namespace {

const QString kArchiverKey = QStringLiteral("$archiver");
const QString kArchiverName = QStringLiteral("VelbrinKeyedArchive");
const QString kVersionKey = QStringLiteral("$version");
const QString kTopKey = QStringLiteral("$top");
const QString kClassKey = QStringLiteral("$class");
const QString kValuesKey = QStringLiteral("$values");
const QString kNullKey = QStringLiteral("$null");

// The "$top" of an archive of nothing.
QVariantMap nothingTop() { return {{kNullKey, true}}; }

struct Registry {
    std::mutex mutex;
    QHash<QString, ArchiveDecodeFn> decoders;
};
// Built on first use, so classes can also be registered from static initialisers in other source
// files, whatever order those run in.
Registry& registry() {
    static Registry r;
    return r;
}

// Returns a copy so that the lock is released before the decoder runs. Decoding nested objects
// comes back here, and holding this non-recursive mutex meanwhile would deadlock.
ArchiveDecodeFn decoderFor(const QString& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.decoders.value(name);
}

}  // namespace

// Reduces scalars to the few types the format uses, so later type checks have fewer cases: signed
// integers become qint64, float becomes double, dates go to UTC. An invalid result means the type
// is not supported, which includes containers.
QVariant normalizedPlistScalar(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray: return v;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::SChar:
    case QMetaType::Char: return QVariant(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
    case QMetaType::ULongLong: {
        const quint64 u = v.toULongLong();
        // Unsigned values stay unsigned only when qint64 cannot hold them: 5 becomes a qint64,
        // while 9223372036854775808 remains a quint64.
        if (u > quint64(std::numeric_limits<qint64>::max())) return QVariant(u);
        return QVariant(qint64(u));
    }
    case QMetaType::Float: return QVariant(double(v.toFloat()));
    case QMetaType::QDateTime: return QVariant(v.toDateTime().toUTC());
    default: return {};
    }
}

namespace {

// Int is accepted as well because the archive version is tested here without being normalized
// first.
bool isInteger(const QVariant& v) {
    const int id = v.metaType().id();
    return id == QMetaType::LongLong || id == QMetaType::ULongLong || id == QMetaType::Int;
}

}  // namespace

// Keeps callers' keys apart from the format's own: "$class" is stored as "$$class" and "$$a" as
// "$$$a". Taking one "$" off again restores either, and keys without a leading "$" pass unchanged.
QString escapeReservedKey(const QString& key) {
    return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key;
}

QString unescapeReservedKey(const QString& key) { return key.startsWith(QLatin1String("$$")) ? key.mid(1) : key; }

void registerArchiveClass(const QString& name, ArchiveDecodeFn decode) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Registering a name again replaces its earlier decoder.
    r.decoders.insert(name, std::move(decode));
}

// A name registered with an empty function counts as not registered.
bool isArchiveClassRegistered(const QString& name) { return bool(decoderFor(name)); }

// ---------------------------------------------------------------- encoding

struct ArchiveEncoder::State {
    QString error;
    // Keeps the first message only, since later failures are often just consequences of it.
    void fail(const QString& why) {
        if (error.isEmpty()) error = why;
    }
};

namespace {

// Encodes one value and, through recursion, all below it. Objects are written out in full wherever
// they occur, with no record of identity, so one that is referenced twice is stored twice and
// comes back as two objects.
QVariant encodeTree(ArchiveEncoder::State& state, const QVariant& v, int depth) {
    // After a failure the remaining siblings are still visited, but each returns here at once.
    if (!state.error.isEmpty()) return {};
    // Objects that refer to each other in a circle would otherwise recurse until the stack ran
    // out.
    if (depth > kArchiveMaxDepth) {
        state.fail(QStringLiteral("nesting deeper than %1 levels (a cycle?)").arg(kArchiveMaxDepth));
        return {};
    }
    const QMetaType type = v.metaType();
    if (type == QMetaType::fromType<ArchivableRef>()) {
        const ArchivableRef object = v.value<ArchivableRef>();
        if (!object) {
            state.fail(QStringLiteral("a null object inside an array or dictionary"));
            return {};
        }
        const QString name = object->archiveClassName();
        if (name.isEmpty()) {
            state.fail(QStringLiteral("an object without a class name"));
            return {};
        }
        // The new coder shares this state, so an error deep inside the object stops the outer walk
        // too. Its fields count as one level deeper than the object.
        ArchiveEncoder coder(state, depth + 1);
        object->encodeWithCoder(coder);
        return coder.objectDictionary(name);
    }
    switch (type.id()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        // A hash is turned into a map here, so keys are written in sorted order and the value
        // reads back as a map. In the same way a string list reads back as a plain list.
        const QVariantMap in = v.toMap();
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(escapeReservedKey(it.key()), encodeTree(state, it.value(), depth + 1));
        return out;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QVariant& e : v.toList()) out.append(encodeTree(state, e, depth + 1));
        return out;
    }
    default: break;
    }
    // Inside a container a null is an error, because dropping an element would shift the ones
    // after it.
    if (!v.isValid()) {
        state.fail(QStringLiteral("a null value inside an array or dictionary"));
        return {};
    }
    QVariant scalar = normalizedPlistScalar(v);
    if (!scalar.isValid())
        state.fail(QStringLiteral("a value of type %1 cannot be archived").arg(QString::fromLatin1(type.name())));
    return scalar;
}

// Covers both forms of null: an invalid variant and a variant that holds an empty reference. A
// zero or an empty list is still a value.
bool isNothing(const QVariant& v) {
    return !v.isValid() || (v.metaType() == QMetaType::fromType<ArchivableRef>() && !v.value<ArchivableRef>());
}

}  // namespace

// A null value leaves its key out, and the decoder then answers with its fallback. Encoding the
// same key again replaces the earlier value.
void ArchiveEncoder::encode(const QString& key, const QVariant& value) {
    if (isNothing(value)) return;
    fields_.insert(escapeReservedKey(key), encodeTree(state_, value, depth_));
}

void ArchiveEncoder::encodeObject(const QString& key, const ArchivableRef& object) {
    encode(key, archivableValue(object));
}

// Unnamed values are found again by position, so a null cannot be skipped as encode() does; it
// fails the archive.
void ArchiveEncoder::append(const QVariant& value) {
    if (isNothing(value)) {
        state_.fail(QStringLiteral("a null unnamed value"));
        return;
    }
    values_.append(encodeTree(state_, value, depth_));
}

QVariantMap ArchiveEncoder::objectDictionary(const QString& className) const {
    QVariantMap out = fields_;
    // This cannot overwrite a caller's field, because a field named "$class" was stored under its
    // escaped name.
    out.insert(kClassKey, className);
    // Without unnamed values the key is left out, and the decoder reads that as a count of 0.
    if (!values_.isEmpty()) out.insert(kValuesKey, values_);
    return out;
}

QVariantMap archiveDictionary(const QVariant& root, QString* error) {
    ArchiveEncoder::State state;
    QVariant top;
    if (isNothing(root)) {
        state.fail(QStringLiteral("nothing to archive"));
    } else {
        // encodeWithCoder() is supplied by the archived classes and may throw. Standard exceptions
        // become an ordinary error here, others pass through to the caller.
        try {
            top = encodeTree(state, root, 0);
        } catch (const std::exception& e) {
            state.fail(QStringLiteral("encoding raised: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    // Written on success too, which clears any old message in the caller's string.
    if (error) *error = state.error;
    if (!state.error.isEmpty()) return {};
    return {{kArchiverKey, kArchiverName}, {kVersionKey, qint64(kArchiveVersion)}, {kTopKey, top}};
}

QByteArray archivedData(const QVariant& root, PlistFormat format, QString* error) {
    const QVariantMap dict = archiveDictionary(root, error);
    // A successful dictionary has three keys, so an empty one means failure, with the reason
    // already in error.
    if (dict.isEmpty()) return {};
    return writePlist(dict, format, vb::kOwnPlistBound, error);
}

// archivedData() refuses a null root, so this is how to store "no value". Reading it back gives an
// invalid variant and no error.
QByteArray archivedNothing(PlistFormat format) {
    return writePlist(
        QVariantMap{{kArchiverKey, kArchiverName}, {kVersionKey, qint64(kArchiveVersion)}, {kTopKey, nothingTop()}},
        format, vb::kOwnPlistBound);
}

// ---------------------------------------------------------------- decoding

struct ArchiveDecoder::State {
    QSet<QString> allowed;
    QString error;
    void fail(const QString& why) {
        if (error.isEmpty()) error = why;
    }
};

namespace {

// Checks the whole tree before anything is built: depth, class names against
// the allowed list and the registry, and the shape of the format's own keys.
bool checkTree(ArchiveDecoder::State& state, const QVariant& v, int depth) {
    if (depth > kArchiveMaxDepth) {
        state.fail(QStringLiteral("nesting deeper than %1 levels").arg(kArchiveMaxDepth));
        return false;
    }
    // Only maps and lists count as containers here. A hash or a string list, which the encoder
    // would convert, lands in the default case and is refused.
    switch (v.metaType().id()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = v.toMap();
        const bool isObject = map.contains(kClassKey);
        if (isObject) {
            const QVariant name = map.value(kClassKey);
            if (name.metaType().id() != QMetaType::QString) {
                state.fail(QStringLiteral("a class name that is not a string"));
                return false;
            }
            if (!state.allowed.contains(name.toString())) {
                state.fail(QStringLiteral("class \"%1\" is not allowed here").arg(name.toString()));
                return false;
            }
            if (!isArchiveClassRegistered(name.toString())) {
                state.fail(QStringLiteral("class \"%1\" is unknown").arg(name.toString()));
                return false;
            }
        }
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (isReservedKey(it.key())) {
                // A plain dictionary may hold no reserved key, and an object only its class name
                // and its unnamed values. A caller's own "$" keys arrive escaped.
                if (!isObject || (it.key() != kClassKey && it.key() != kValuesKey)) {
                    state.fail(QStringLiteral("unexpected key \"%1\"").arg(it.key()));
                    return false;
                }
                if (it.key() == kValuesKey && it.value().metaType().id() != QMetaType::QVariantList) {
                    state.fail(QStringLiteral("\"$values\" is not an array"));
                    return false;
                }
                // The name was checked above, so only the values still need the recursive check.
                if (it.key() == kClassKey) continue;
            }
            if (!checkTree(state, it.value(), depth + 1)) return false;
        }
        return true;
    }
    case QMetaType::QVariantList:
        for (const QVariant& e : v.toList())
            if (!checkTree(state, e, depth + 1)) return false;
        return true;
    default:
        if (!normalizedPlistScalar(v).isValid()) {
            state.fail(
                QStringLiteral("a value of type %1 in the archive").arg(QString::fromLatin1(v.metaType().name())));
            return false;
        }
        return true;
    }
}

// Builds a value from a tree that checkTree() has passed. Objects come back wrapped in a variant,
// dictionary keys are unescaped and scalars normalized.
QVariant decodeTree(ArchiveDecoder::State& state, const QVariant& v, int depth) {
    if (!state.error.isEmpty()) return {};
    switch (v.metaType().id()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = v.toMap();
        if (!map.contains(kClassKey)) {
            QVariantMap out;
            for (auto it = map.begin(); it != map.end(); ++it)
                out.insert(unescapeReservedKey(it.key()), decodeTree(state, it.value(), depth + 1));
            return out;
        }
        const QString name = map.value(kClassKey).toString();
        const ArchiveDecodeFn decode = decoderFor(name);
        // checkTree() keeps no decoder, so it is fetched anew, and an empty one has to be stopped
        // before the call.
        if (!decode || !state.allowed.contains(name)) {
            state.fail(QStringLiteral("class \"%1\" is not allowed here").arg(name));
            return {};
        }
        // Fields are handed over still undecoded, and the coder decodes each when it is asked for.
        // A field that the class never reads has been checked but is never built.
        QVariantMap fields;
        for (auto it = map.begin(); it != map.end(); ++it)
            if (!isReservedKey(it.key())) fields.insert(unescapeReservedKey(it.key()), it.value());
        ArchiveDecoder coder(state, name, fields, map.value(kValuesKey).toList(), depth + 1);
        ArchivableRef object;
        try {
            object = decode(coder);
        } catch (const std::exception& e) {
            state.fail(QStringLiteral("decoding \"%1\" raised: %2").arg(name, QString::fromUtf8(e.what())));
        }
        // After an exception the object is null as well, but the message recorded in the catch
        // stays because the first one wins.
        if (!object) state.fail(QStringLiteral("class \"%1\" could not decode its fields").arg(name));
        // Catches errors noted while the fields were read, even if the decode function ignored
        // them and returned an object.
        if (!state.error.isEmpty()) return {};
        return archivableValue(object);
    }
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant& e : v.toList()) out.append(decodeTree(state, e, depth + 1));
        return out;
    }
    default: return normalizedPlistScalar(v);
    }
}

}  // namespace

bool ArchiveDecoder::contains(const QString& key) const { return fields_.contains(key); }

// A missing key gives an invalid variant without an error. Each call decodes afresh, so asking
// twice for an object field builds two objects.
QVariant ArchiveDecoder::value(const QString& key) const {
    const auto it = fields_.constFind(key);
    if (it == fields_.constEnd()) return {};
    return decodeTree(state_, *it, depth_ + 1);
}

// Fetches a scalar and checks its type, allowing only conversions that keep the meaning. A stored
// 3 passes as a double, but 3.0 does not pass as an integer; -1 fails as unsigned, and as a
// boolean only the integers 0 and 1 are taken. A missing key is no error, a wrong type is.
QVariant ArchiveDecoder::typed(const QString& key, QMetaType::Type type) const {
    const auto it = fields_.constFind(key);
    if (it == fields_.constEnd()) return {};
    const QVariant v = normalizedPlistScalar(*it);
    const int id = v.metaType().id();
    // String, bytes and date have no case of their own below and need this exact match.
    bool ok = id == type;
    switch (type) {
    case QMetaType::LongLong: ok = id == QMetaType::LongLong; break;
    case QMetaType::ULongLong:
        ok = id == QMetaType::ULongLong || (id == QMetaType::LongLong && v.toLongLong() >= 0);
        break;
    case QMetaType::Double: ok = id == QMetaType::Double || isInteger(v); break;
    case QMetaType::Bool:
        ok = id == QMetaType::Bool || (isInteger(v) && (v.toLongLong() == 0 || v.toLongLong() == 1));
        break;
    default: break;
    }
    if (!ok) {
        fail(QStringLiteral("\"%1\" of class \"%2\" is not a %3")
                 .arg(key, className_, QString::fromLatin1(QMetaType(type).name())));
        return {};
    }
    return v;
}

// The fallback is returned for a missing key and for a wrong type, but the latter also records an
// error, so the whole archive fails. The other typed readers follow the same rule.
QString ArchiveDecoder::string(const QString& key, const QString& fallback) const {
    const QVariant v = typed(key, QMetaType::QString);
    return v.isValid() ? v.toString() : fallback;
}

qint64 ArchiveDecoder::integer(const QString& key, qint64 fallback) const {
    const QVariant v = typed(key, QMetaType::LongLong);
    return v.isValid() ? v.toLongLong() : fallback;
}

quint64 ArchiveDecoder::uinteger(const QString& key, quint64 fallback) const {
    const QVariant v = typed(key, QMetaType::ULongLong);
    return v.isValid() ? v.toULongLong() : fallback;
}

double ArchiveDecoder::real(const QString& key, double fallback) const {
    const QVariant v = typed(key, QMetaType::Double);
    return v.isValid() ? v.toDouble() : fallback;
}

bool ArchiveDecoder::boolean(const QString& key, bool fallback) const {
    const QVariant v = typed(key, QMetaType::Bool);
    return v.isValid() ? v.toBool() : fallback;
}

QByteArray ArchiveDecoder::data(const QString& key) const { return typed(key, QMetaType::QByteArray).toByteArray(); }

QDateTime ArchiveDecoder::date(const QString& key) const { return typed(key, QMetaType::QDateTime).toDateTime(); }

QVariantList ArchiveDecoder::array(const QString& key) const {
    const auto it = fields_.constFind(key);
    if (it == fields_.constEnd()) return {};
    // Tests the stored form first, so that a wrong type is reported instead of turning into an
    // empty list.
    if (it->metaType().id() != QMetaType::QVariantList) {
        fail(QStringLiteral("\"%1\" of class \"%2\" is not an array").arg(key, className_));
        return {};
    }
    return value(key).toList();
}

QVariantMap ArchiveDecoder::dictionary(const QString& key) const {
    const auto it = fields_.constFind(key);
    if (it == fields_.constEnd()) return {};
    // An object is also stored as a map, and its class key is what tells it from a dictionary.
    if (it->metaType().id() != QMetaType::QVariantMap || it->toMap().contains(kClassKey)) {
        fail(QStringLiteral("\"%1\" of class \"%2\" is not a dictionary").arg(key, className_));
        return {};
    }
    return value(key).toMap();
}

int ArchiveDecoder::count() const { return int(values_.size()); }

// An index out of range gives an invalid variant and no error.
QVariant ArchiveDecoder::valueAt(int i) const {
    if (i < 0 || i >= values_.size()) return {};
    return decodeTree(state_, values_.at(i), depth_ + 1);
}

void ArchiveDecoder::fail(const QString& why) const { state_.fail(why); }

// Tells of a failure anywhere in the archive so far, not just in this object.
bool ArchiveDecoder::failed() const { return !state_.error.isEmpty(); }

// Checks the header, then the tree, and builds last, so no decode function runs if any class in
// the archive is refused. An invalid result with an empty error means an archive of nothing;
// callers need the error to tell that from failure.
QVariant unarchiveDictionary(const QVariantMap& archive, const QStringList& allowedClasses, QString* error) {
    ArchiveDecoder::State state;
    state.allowed = QSet<QString>(allowedClasses.begin(), allowedClasses.end());
    QVariant result;
    const QVariant version = archive.value(kVersionKey);
    // The marker for nothing is compared before checkTree() runs, which would reject its "$null"
    // key. A caller's dictionary cannot be mistaken for it, since its key would be escaped.
    if (archive.value(kArchiverKey) != QVariant(kArchiverName) || !archive.contains(kTopKey)) {
        state.fail(QStringLiteral("not an archive"));
    } else if (!isInteger(version) || version.toLongLong() < 1 || version.toLongLong() > kArchiveVersion) {
        state.fail(QStringLiteral("archive version %1 is not supported").arg(version.toString()));
    } else if (archive.value(kTopKey) == QVariant(nothingTop())) {
        // An archive of nothing: no value and no error.
    } else if (checkTree(state, archive.value(kTopKey), 0)) {
        result = decodeTree(state, archive.value(kTopKey), 0);
    }
    if (error) *error = state.error;
    return state.error.isEmpty() ? result : QVariant();
}

QVariant unarchiveValue(const QByteArray& bytes, const QStringList& allowedClasses, QString* error) {
    const PlistResult read = readPlist(bytes);
    if (!read.ok() || read.value.metaType().id() != QMetaType::QVariantMap) {
        // Unreadable bytes pass on the reader's own message, while a readable list or scalar is
        // reported as not an archive.
        if (error) *error = read.ok() ? QStringLiteral("not an archive") : read.error;
        return {};
    }
    return unarchiveDictionary(read.value.toMap(), allowedClasses, error);
}

}  // namespace vb
