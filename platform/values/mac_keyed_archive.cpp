/*
 * Decodes archives marked "NSKeyedArchiver" into plain property-list values. Such an archive keeps
 * its objects in a flat "$objects" table whose entries point at one another by index. Reader
 * starts at the "root" reference in "$top" and follows the indexes recursively, building a tree in
 * which a shared entry appears once per reference. The first failure ends the whole read, and the
 * caller gets an invalid QVariant and the reason.
 */
#include "platform/values/mac_keyed_archive.h"

#include <QDateTime>
#include <QSet>

#include <cmath>
#include <optional>

#include "platform/values/archive.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace vb {

namespace {

// Sole key of a reference: {"CF$UID": 3} stands for entry 3 of the table.
const QString kUidKey = QStringLiteral("CF$UID");

// The index a UID value stands for; none for anything else.
std::optional<qint64> uidOf(const QVariant& value) {
    if (!vb::read::isDictionary(value)) return std::nullopt;
    const QVariantMap map = value.toMap();
    if (map.size() != 1) return std::nullopt;
    const QVariant index = map.value(kUidKey);
    // The type must match exactly; a double or a string holding a number is not converted.
    if (index.typeId() != QMetaType::LongLong) return std::nullopt;
    return index.toLongLong();
}

// Serves one archive: the error, once set, stays and makes each later read() return at once.
// Callers therefore test failed() after a read instead of judging the value.
class Reader {
public:
    explicit Reader(QVariantList objects) : objects_(std::move(objects)) {}

    QVariant read(const QVariant& uid, int depth) {
        if (failed()) return {};
        const auto index = uidOf(uid);
        if (!index) return fail(QStringLiteral("a reference that is no UID"));
        if (*index < 0 || *index >= objects_.size())
            return fail(QStringLiteral("UID %1 is outside the objects").arg(*index));
        // The root has depth 0, so an entry at depth 64 is still read and one at 65 is refused.
        if (depth > kArchiveMaxDepth) return fail(QStringLiteral("nested too deep"));
        // Counts visits, not distinct entries. Thirty lists that each name the next one twice stay
        // within the depth limit, yet would unfold into about 2^30 values.
        if (++values_ > kMacArchiveMaxValues) return fail(QStringLiteral("too many values"));
        // Holds just the entries on the path from the root to here. Two siblings may share entry
        // 5, but 3 holding 5 holding 3 is refused.
        if (open_.contains(*index)) return fail(QStringLiteral("UID %1 holds itself").arg(*index));
        const QVariant& object = objects_.at(*index);
        if (!vb::read::isDictionary(object)) {
            // Nil is stored as this marker text, and a reference to it fails the whole archive.
            if (vb::read::isString(object) && object.toString() == QLatin1String("$null"))
                return fail(QStringLiteral("a null value"));
            // Lists are expected as objects with a class; returning a bare one would hand out its
            // references unresolved.
            if (vb::read::isArray(object)) return fail(QStringLiteral("a bare array"));
            return object;
        }
        open_.insert(*index);
        QVariant out = readObject(object.toMap(), depth);
        // Must pair with the insert above, or a second reference to the same entry would pass for
        // a cycle.
        open_.remove(*index);
        return out;
    }

    bool failed() const { return !error_.isEmpty(); }
    QString error() const { return error_; }

private:
    QVariant fail(const QString& why) {
        // Keeps the first reason, the one nearest the cause. The text must not be empty, because
        // failed() tests for that.
        if (error_.isEmpty()) error_ = why;
        return {};
    }

    QVariant readObject(const QVariantMap& object, int depth) {
        // The class entry is fetched straight from the table, not through read(), which would
        // demand a "$class" of it too.
        const auto classIndex = uidOf(object.value(QStringLiteral("$class")));
        if (!classIndex || *classIndex < 0 || *classIndex >= objects_.size())
            return fail(QStringLiteral("an object without a class"));
        const QVariant description = objects_.at(*classIndex);
        if (!vb::read::isDictionary(description)) return fail(QStringLiteral("a class that is no class"));
        const QVariant name = description.toMap().value(QStringLiteral("$classname"));
        if (!vb::read::isString(name)) return fail(QStringLiteral("a class without a name"));
        const QString className = name.toString();

        // Sets become lists as well, in stored order and without removing duplicates.
        static const QSet<QString> arrays = {QStringLiteral("NSArray"),      QStringLiteral("NSMutableArray"),
                                             QStringLiteral("NSSet"),        QStringLiteral("NSMutableSet"),
                                             QStringLiteral("NSOrderedSet"), QStringLiteral("NSMutableOrderedSet")};
        if (arrays.contains(className)) {
            const QVariant elements = object.value(QStringLiteral("NS.objects"));
            if (!vb::read::isArray(elements)) return fail(className + QStringLiteral(" without objects"));
            QVariantList out;
            for (const QVariant& element : elements.toList()) {
                out.append(read(element, depth + 1));
                if (failed()) return {};
            }
            return out;
        }
        if (className == QLatin1String("NSDictionary") || className == QLatin1String("NSMutableDictionary")) {
            const QVariant keys = object.value(QStringLiteral("NS.keys"));
            const QVariant values = object.value(QStringLiteral("NS.objects"));
            // Keys and values pair up by position, so equal lengths keep valueList.at(i) in range.
            if (!vb::read::isArray(keys) || !vb::read::isArray(values) ||
                keys.toList().size() != values.toList().size())
                return fail(className + QStringLiteral(" without matching keys and objects"));
            const QVariantList keyList = keys.toList();
            const QVariantList valueList = values.toList();
            QVariantMap out;
            for (qsizetype i = 0; i < keyList.size(); ++i) {
                const QVariant key = read(keyList.at(i), depth + 1);
                if (failed()) return {};
                // QVariantMap is keyed by text; a number as key is refused, not converted.
                if (!vb::read::isString(key)) return fail(QStringLiteral("a dictionary key that is no text"));
                const QVariant value = read(valueList.at(i), depth + 1);
                if (failed()) return {};
                // If a key occurs twice, the later value replaces the earlier one.
                out.insert(key.toString(), value);
            }
            return out;
        }
        if (className == QLatin1String("NSString") || className == QLatin1String("NSMutableString")) {
            // Text stored directly wins; bytes are the fallback and are taken as UTF-8.
            const QVariant text = object.value(QStringLiteral("NS.string"));
            if (vb::read::isString(text)) return text;
            const QVariant bytes = object.value(QStringLiteral("NS.bytes"));
            if (vb::read::isData(bytes)) return QString::fromUtf8(bytes.toByteArray());
            return fail(className + QStringLiteral(" without text"));
        }
        if (className == QLatin1String("NSData") || className == QLatin1String("NSMutableData")) {
            const QVariant data = object.value(QStringLiteral("NS.data"));
            if (!vb::read::isData(data)) return fail(className + QStringLiteral(" without data"));
            return data;
        }
        if (className == QLatin1String("NSDate")) {
            const QVariant time = object.value(QStringLiteral("NS.time"));
            if (!isPlistNumber(time)) return fail(QStringLiteral("NSDate without time"));
            // Counted from the start of 2001 in UTC, negative before it. The negated range test
            // below also refuses NaN, for which both comparisons are false, so the cast to qint64
            // gets a value that fits.
            const double seconds = time.toDouble();
            // The years 1 to 9999, as property-list dates.
            if (!(seconds > -63113904000.0 && seconds < 252423993600.0))
                return fail(QStringLiteral("a date out of range"));
            // Rounding goes down, not toward zero: -0.5 becomes -1 and gives 2000-12-31 23:59:59.
            static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
            // Whole seconds, as property-list dates keep them.
            return reference.addSecs(qint64(std::floor(seconds)));
        }
        // The name comes from the archive, so it is cut to 100 characters to keep the error text
        // short.
        return fail(QStringLiteral("the class \"%1\" is not read").arg(className.left(100)));
    }

    QVariantList objects_;
    QSet<qint64> open_;
    qint64 values_ = 0;
    QString error_;
};

}  // namespace

// Writes *error on failure and leaves it untouched on success; error may be null.
QVariant unarchiveMacKeyedDictionary(const QVariantMap& archive, QString* error) {
    auto refuse = [error](const QString& why) {
        if (error) *error = why;
        return QVariant();
    };
    if (archive.value(QStringLiteral("$archiver")) != QVariant(QStringLiteral("NSKeyedArchiver")))
        return refuse(QStringLiteral("not a keyed archive of the Mac"));
    const QVariant objects = archive.value(QStringLiteral("$objects"));
    const QVariant top = archive.value(QStringLiteral("$top"));
    if (!vb::read::isArray(objects) || !vb::read::isDictionary(top))
        return refuse(QStringLiteral("a keyed archive without objects or top"));
    // Other entries of "$top" are ignored.
    const QVariant root = top.toMap().value(QStringLiteral("root"));
    if (!root.isValid()) return refuse(QStringLiteral("a keyed archive without a root"));
    Reader reader(objects.toList());
    QVariant out = reader.read(root, 0);
    if (reader.failed()) return refuse(reader.error());
    return out;
}

// A parse failure passes on the property-list reader's own error text; later failures come from
// unarchiveMacKeyedDictionary().
QVariant unarchiveMacKeyedValue(const QByteArray& bytes, QString* error) {
    const PlistResult read = readPlist(bytes);
    if (!read || !vb::read::isDictionary(read.value)) {
        if (error) *error = read ? QStringLiteral("a property list that is no dictionary") : read.error;
        return {};
    }
    return unarchiveMacKeyedDictionary(read.value.toMap(), error);
}

}  // namespace vb
