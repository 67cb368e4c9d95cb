#pragma once
// Keyed archives: model objects stored as property-list dictionaries, for the
// wire between the programs, for files and for database blobs.
//
// An archive is a dictionary
//   { "$archiver": "VelbrinKeyedArchive", "$version": 1, "$top": <value> }
// where <value> is a property-list value in which every object appears as a
// dictionary { "$class": "<class name>", <field>: <value>, ..., "$values": [...] }.
// "$values" holds the object's unnamed ordered values and is left out when
// there are none. Keys beginning with '$' belong to the format: a key of an
// object field or of a plain dictionary that begins with '$' is stored with
// one more '$' in front, so plain dictionaries never pass for objects.
// Objects are stored as trees: an object reachable twice is stored twice.
// Dictionaries are written in key order, so equal values give equal bytes.
//
// Writing:
//   class Rule : public vb::Archivable {
//     QString archiveClassName() const override { return "QxFilterItem"; }
//     void encodeWithCoder(vb::ArchiveEncoder& c) const override {
//       c.encode("key", key); c.encodeObjects("conditions", conditions); }
//     static std::shared_ptr<Rule> initWithCoder(vb::ArchiveDecoder& d) { ... }
//   };
//   vb::registerArchiveClass<Rule>("QxFilterItem");
//   QByteArray bytes = vb::archivedData(rule);
// Reading names the classes it accepts; any other class anywhere in the
// archive, an unregistered class, a class decoder that fails, a value of the
// wrong type, nesting deeper than kArchiveMaxDepth or bytes that are not an
// archive all give nothing (nullptr / an invalid QVariant) and an error text.

#include "platform_values_export.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "platform/values/plist.h"

namespace vb {

class ArchiveEncoder;
class ArchiveDecoder;

inline constexpr int kArchiveVersion = 1;
inline constexpr int kArchiveMaxDepth = 64;

// An object that can be stored in an archive.
class PLATFORM_VALUES_EXPORT Archivable {
public:
    virtual ~Archivable() = default;
    virtual QString archiveClassName() const = 0;
    virtual void encodeWithCoder(ArchiveEncoder& coder) const = 0;
};
using ArchivableRef = std::shared_ptr<Archivable>;

}  // namespace vb

Q_DECLARE_METATYPE(vb::ArchivableRef)

namespace vb {

// Objects inside property-list trees (arrays and dictionaries given to
// encode(), values read back with value()) are QVariants holding an ArchivableRef.
inline QVariant archivableValue(const ArchivableRef& object) {
    return object ? QVariant::fromValue(object) : QVariant();
}
template <class T>
std::shared_ptr<T> archivableFrom(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<ArchivableRef>()) return nullptr;
    return std::dynamic_pointer_cast<T>(value.value<ArchivableRef>());
}

// A scalar in the one form property lists use: integers as qint64 (quint64
// only above INT64_MAX), floats as double, dates in UTC; strings, data and
// booleans as they are. Invalid for anything that is not a scalar.
PLATFORM_VALUES_EXPORT QVariant normalizedPlistScalar(const QVariant& value);

// The key escaping described above, for other formats that reserve '$' keys.
PLATFORM_VALUES_EXPORT QString escapeReservedKey(const QString& key);
PLATFORM_VALUES_EXPORT QString unescapeReservedKey(const QString& key);
inline bool isReservedKey(const QString& key) {
    return key.startsWith(QLatin1Char('$')) && !key.startsWith(QLatin1String("$$"));
}

class PLATFORM_VALUES_EXPORT ArchiveEncoder {
public:
    // A property-list value, possibly holding objects (archivableValue) inside
    // arrays and dictionaries. A null value stores nothing under the key.
    void encode(const QString& key, const QVariant& value);
    void encodeObject(const QString& key, const ArchivableRef& object);
    template <class T>
    void encodeObjects(const QString& key, const std::vector<std::shared_ptr<T>>& objects) {
        QVariantList list;
        for (const auto& o : objects) list.append(archivableValue(o));
        encode(key, list);
    }
    // Unnamed ordered values, read back by position.
    void append(const QVariant& value);
    void appendObject(const ArchivableRef& object) { append(archivableValue(object)); }

    struct State;
    explicit ArchiveEncoder(State& state, int depth) : state_(state), depth_(depth) {}
    // The stored dictionary of the object encoded so far.
    QVariantMap objectDictionary(const QString& className) const;

private:
    State& state_;
    int depth_;
    QVariantMap fields_;
    QVariantList values_;
};

class PLATFORM_VALUES_EXPORT ArchiveDecoder {
public:
    QString className() const { return className_; }
    bool contains(const QString& key) const;

    // The value under the key with its objects decoded; invalid when absent.
    QVariant value(const QString& key) const;
    // Typed reads: the default when the key is absent, a failure of the whole
    // archive when the stored value has another type. real() accepts integers;
    // boolean() accepts integers 0 and 1.
    QString string(const QString& key, const QString& fallback = {}) const;
    qint64 integer(const QString& key, qint64 fallback = 0) const;
    quint64 uinteger(const QString& key, quint64 fallback = 0) const;
    double real(const QString& key, double fallback = 0) const;
    bool boolean(const QString& key, bool fallback = false) const;
    QByteArray data(const QString& key) const;
    QDateTime date(const QString& key) const;
    QVariantList array(const QString& key) const;
    QVariantMap dictionary(const QString& key) const;

    // nullptr when absent; an object of another type fails the archive.
    template <class T>
    std::shared_ptr<T> object(const QString& key) const {
        return cast<T>(value(key), key);
    }
    // Every element must be a T.
    template <class T>
    std::vector<std::shared_ptr<T>> objects(const QString& key) const {
        std::vector<std::shared_ptr<T>> out;
        for (const QVariant& v : array(key)) {
            auto o = cast<T>(v, key);
            if (!o) {
                fail(QStringLiteral("\"%1\" holds something else than objects").arg(key));
                return {};
            }
            out.push_back(std::move(o));
        }
        return out;
    }

    int count() const;              // number of unnamed values
    QVariant valueAt(int i) const;  // invalid when out of range
    template <class T>
    std::shared_ptr<T> objectAt(int i) const {
        return cast<T>(valueAt(i), QString::number(i));
    }

    // A class decoder calls fail() when the stored fields make no object;
    // the whole archive then decodes to nothing.
    void fail(const QString& why) const;
    bool failed() const;

    struct State;
    ArchiveDecoder(State& state, QString className, QVariantMap fields, QVariantList values, int depth)
        : state_(state),
          className_(std::move(className)),
          fields_(std::move(fields)),
          values_(std::move(values)),
          depth_(depth) {}

private:
    template <class T>
    std::shared_ptr<T> cast(const QVariant& v, const QString& where) const {
        if (!v.isValid()) return nullptr;
        auto o = archivableFrom<T>(v);
        if (!o) fail(QStringLiteral("\"%1\" holds an object of an unexpected class").arg(where));
        return o;
    }
    QVariant typed(const QString& key, QMetaType::Type type) const;

    State& state_;
    QString className_;
    QVariantMap fields_;   // stored form, keys unescaped
    QVariantList values_;  // stored form
    int depth_;
};

// Class registry (process-wide, thread-safe). A decoder answers nullptr or
// calls fail() when the fields make no object. Registering a name again
// replaces its decoder.
using ArchiveDecodeFn = std::function<ArchivableRef(ArchiveDecoder&)>;
PLATFORM_VALUES_EXPORT void registerArchiveClass(const QString& name, ArchiveDecodeFn decode);
template <class T>
void registerArchiveClass(const QString& name) {
    registerArchiveClass(name, [](ArchiveDecoder& d) -> ArchivableRef { return T::initWithCoder(d); });
}
PLATFORM_VALUES_EXPORT bool isArchiveClassRegistered(const QString& name);

// Writing. The root is an object (archivableValue) or a property-list value
// holding objects. A value that is neither (or a null root) is an error: the
// result is empty and *error says why.
PLATFORM_VALUES_EXPORT QVariantMap archiveDictionary(const QVariant& root, QString* error = nullptr);
PLATFORM_VALUES_EXPORT QByteArray archivedData(const QVariant& root, PlistFormat format = PlistFormat::Binary,
                                               QString* error = nullptr);
inline QByteArray archivedData(const ArchivableRef& root, PlistFormat format = PlistFormat::Binary,
                               QString* error = nullptr) {
    return archivedData(archivableValue(root), format, error);
}

// An archive of nothing (the archive of a nil root): its "$top" is
// {"$null": true}. Reading it gives an invalid QVariant and no error.
PLATFORM_VALUES_EXPORT QByteArray archivedNothing(PlistFormat format = PlistFormat::Binary);

// Reading, with the names of the classes allowed anywhere in the archive.
PLATFORM_VALUES_EXPORT QVariant unarchiveDictionary(const QVariantMap& archive, const QStringList& allowedClasses,
                                                    QString* error = nullptr);
PLATFORM_VALUES_EXPORT QVariant unarchiveValue(const QByteArray& bytes, const QStringList& allowedClasses,
                                               QString* error = nullptr);
template <class T>
std::shared_ptr<T> unarchiveObject(const QByteArray& bytes, const QStringList& allowedClasses,
                                   QString* error = nullptr) {
    QVariant v = unarchiveValue(bytes, allowedClasses, error);
    auto o = archivableFrom<T>(v);
    if (!o && v.isValid() && error) *error = QStringLiteral("the archive holds another class");
    return o;
}

}  // namespace vb
