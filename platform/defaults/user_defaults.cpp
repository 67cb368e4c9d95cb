/*
 * Keeps settings per domain in property-list files and answers each lookup from three layers: the
 * domain's own stored values, then those stored in the global domain, then the registered
 * defaults. Changes go through Impl::mutate(), which runs them under the instance's mutex,
 * compares what a reader saw before and after, and delivers the differences once its locks are
 * released. syncFile() merges the file on disk with the keys changed here and writes the result.
 * Instances come from a registry keyed by file path. Locks nest in one order: a global domain's
 * dependentsMutex, a dependent's mutex, then the global's mutex.
 */
#include "platform/defaults/user_defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace vb {
namespace {

// How long a write waits for another writer's lock file, and the age at which such a lock counts
// as abandoned.
constexpr int kLockWaitMs = 3000;
constexpr int kStaleLockMs = 10000;
// The most the values set since the last write may take as XML.
constexpr qint64 kMaxChangedBytes = qint64(64) << 20;

// ---- values ----

bool isInteger(const QVariant& v) { return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::ULongLong; }

// Flags count as numbers here, so boolForKey() and doubleForKey() can read them.
bool isNumber(const QVariant& v) { return isInteger(v) || v.typeId() == QMetaType::Double || vb::read::isFlag(v); }

// The property-list form of a value: integers become qint64 (quint64 above
// INT64_MAX), float becomes double, string lists and hashes become lists and
// maps. Anything else is kept for isPlistValue() to judge.
QVariant normalise(const QVariant& v) {
    // One stored type per kind of number matters because sameValue() compares types: an int 7 and
    // a quint32 7 both become a qint64 7, so replacing one with the other is no change. Lists and
    // maps are converted at every depth.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar: return QVariant(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULongLong: {
        const quint64 u = v.toULongLong();
        return u > quint64(std::numeric_limits<qint64>::max()) ? QVariant(u) : QVariant(qint64(u));
    }
    case QMetaType::Float: return QVariant(v.toDouble());
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant& item : v.toList()) out.append(normalise(item));
        return out;
    }
    case QMetaType::QVariantHash:
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap in = v.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it) out.insert(it.key(), normalise(it.value()));
        return out;
    }
    default: return v;
    }
}

// Strict equality: a stored YES is not the same value as a stored 1.
bool sameValue(const QVariant& a, const QVariant& b) { return a.typeId() == b.typeId() && (!a.isValid() || a == b); }

// Keys present in only one map or with different values.
QStringList differingKeys(const QVariantMap& a, const QVariantMap& b) {
    QStringList out;
    // mutate() passes a snapshot and the live map. When the change did not touch the map, both
    // still share their data and the walk is skipped.
    if (a.isSharedWith(b)) return out;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        auto other = b.constFind(it.key());
        if (other == b.cend() || !sameValue(it.value(), other.value())) out.append(it.key());
    }
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        if (!a.contains(it.key())) out.append(it.key());
    return out;
}

// How the Mac reads a string as a boolean: after blanks, an optional sign and
// leading zeros, Y, y, T, t or a digit 1-9 means true.
bool stringBool(const QString& s) {
    // "-0012" skips the sign and the zeros and stops at 1, so it is true. "00" runs out of
    // characters and "No" stops at N, so both are false.
    int i = 0;
    while (i < s.size() && s[i].isSpace()) ++i;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
    while (i < s.size() && s[i] == u'0') ++i;
    if (i >= s.size()) return false;
    const QChar c = s[i];
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

// The leading decimal number of a string ("  -12.5e2px" → -1250), 0 without one.
double stringDouble(const QString& s) {
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const auto m = number.match(s);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

// Converting an out-of-range double to an integer is undefined in C++, so the limits are tested
// first. The upper literal rounds to 2^63 as a double, which is why the test is >= and not >.
qint64 saturate(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return qint64(d);  // truncates toward zero
}

// The leading decimal integer of a string, saturating ("12px" → 12, "3.9" → 3).
qint64 stringInteger(const QString& s) {
    static const QRegularExpression integer(QStringLiteral("^\\s*([+-]?\\d+)"));
    const auto m = integer.match(s);
    if (!m.hasMatch()) return 0;
    bool ok = false;
    // The pattern has left only a sign and digits, so a failed conversion means overflow, and the
    // sign picks the limit: "99999999999999999999" gives INT64_MAX.
    const qint64 v = m.captured(1).toLongLong(&ok);
    if (ok) return v;
    return m.captured(1).startsWith(u'-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

// The domain becomes a file name, so a separator or a dot folder would name something other than a
// file in the preferences folder.
bool validDomain(const QString& domain) {
    return !domain.isEmpty() && !domain.contains(u'/') && domain != QLatin1String(".") && domain != QLatin1String("..");
}

// ---- observers ----

struct ObserverEntry {
    // An identity to compare when observers are removed; it is not dereferenced.
    const void* owner = nullptr;
    QString key;
    UserDefaults::Observer callback;
    // Cleared on removal, so that a delivery already collected for this observer is skipped.
    std::atomic<bool> alive{true};
};

// Shares ownership of the observer, which keeps the callback in existence while it runs, even when
// it removes itself.
struct Delivery {
    std::shared_ptr<ObserverEntry> observer;
    QString key;
    QVariant oldValue, newValue;
};

// Work collected under a lock and carried out after it is released.
struct Outbox {
    std::vector<Delivery> deliveries;
    std::vector<const void*> changed;  // instances whose visible values changed

    // Call with no lock held: a callback may read or change settings, which takes the same
    // mutexes. Observers of single keys run first, on the calling thread, then one notification
    // goes out per changed instance.
    void send() {
        for (const Delivery& d : deliveries)
            if (d.observer->alive.load(std::memory_order_acquire)) d.observer->callback(d.key, d.oldValue, d.newValue);
        for (const void* instance : changed)
            NotificationCenter::defaultCenter().postNotificationName(
                QString::fromLatin1(UserDefaults::DidChangeNotification), instance);
    }
};

// A change of a value stored in the global domain, as the dependent domains see it.
struct StoredChange {
    QString key;
    // An invalid old value means the key was absent, an invalid new value that it was removed.
    QVariant oldValue, newValue;
};

// ---- shared instances ----

QMutex registryMutex;
QHash<QString, UserDefaults*>* registry = nullptr;  // kept for the life of the process
QString* standardName = nullptr;

UserDefaults& sharedInstance(const QString& domain);

}  // namespace

struct UserDefaults::Impl {
    UserDefaults* self = nullptr;
    QString domain;
    QString path;  // empty: memory only
    UserDefaults* global = nullptr;

    mutable QMutex mutex;  // guards everything below but `dependents`
    QVariantMap stored;    // this domain's values: the file plus changes not yet written
    QVariantMap registered;
    // Every change to `stored` must enter its key here. When the file has changed, syncFile()
    // rebuilds `stored` from it and carries over these keys alone.
    QSet<QString> unwritten;  // keys changed here since the last successful write
    // Compared with the file's content to notice changes by other programs, and used to set the
    // bound for the next write.
    QByteArray diskBytes;     // the file as last read or written
    bool diskExists = false;
    bool diskCorrupt = false;
    bool loaded = false;
    std::vector<std::shared_ptr<ObserverEntry>> observers;

    QMutex dependentsMutex;                 // lock order: dependentsMutex, then a dependent's mutex
    std::vector<UserDefaults*> dependents;  // domains falling back to this one

    // -- lookups (mutex held) --

    QVariant globalValue(const QString& key) const {
        if (!global) return {};
        // Taken while this domain's mutex is held. Code that holds the global domain's mutex must
        // therefore not lock a dependent's, or two threads could block each other.
        QMutexLocker lock(&global->d->mutex);
        // Only the stored values are shared; defaults registered on the global domain do not reach
        // other domains.
        return global->d->stored.value(key);
    }

    // Takes the maps as arguments so that mutate() can ask the same question of its snapshots and
    // of the current values. A key with no stored value, "x" in the global domain and "y"
    // registered gives "x".
    QVariant resolve(const QVariantMap& values, const QVariantMap& fallback, const QString& key) const {
        auto it = values.constFind(key);
        if (it != values.cend()) return it.value();
        QVariant v = globalValue(key);
        return v.isValid() ? v : fallback.value(key);
    }

    QVariant lookup(const QString& key) const { return resolve(stored, registered, key); }

    void queue(Outbox& out, const QString& key, const QVariant& oldValue, const QVariant& newValue) const {
        for (const auto& o : observers)
            if (o->key == key) out.deliveries.push_back({o, key, oldValue, newValue});
    }

    // -- changes --

    // Runs `change` under the lock, then tells observers of this domain (and,
    // for the global domain, of the domains falling back to it) what changed.
    template <typename Change>
    auto mutate(Change change) {
        Outbox out;
        std::vector<StoredChange> storedChanges;
        decltype(change()) result;
        {
            QMutexLocker lock(&mutex);
            // Cheap copies that share their data until the change writes to the live maps.
            const QVariantMap oldStored = stored, oldRegistered = registered;
            // The change may also load what another program wrote, through syncFile(); those
            // differences are found and reported below like the caller's own.
            result = change();
            QSet<QString> keys;
            for (const QString& k : differingKeys(oldStored, stored)) {
                keys.insert(k);
                // Kept even when readers of this domain see no difference. Dependents do not see
                // its registered defaults, so the same change may be visible to them.
                storedChanges.push_back({k, oldStored.value(k), stored.value(k)});
            }
            for (const QString& k : differingKeys(oldRegistered, registered)) keys.insert(k);
            // Sorted because a QSet has no stable order; observers then hear about several keys in
            // the same order each time.
            QStringList sorted(keys.cbegin(), keys.cend());
            sorted.sort();
            bool any = false;
            for (const QString& k : sorted) {
                const QVariant before = resolve(oldStored, oldRegistered, k);
                const QVariant after = resolve(stored, registered, k);
                // Storing 5 where 5 was the registered default changes the file but not what a
                // reader gets, so nobody is told.
                if (!sameValue(before, after)) {
                    any = true;
                    queue(out, k, before, after);
                }
            }
            if (any) out.changed.push_back(self);
        }
        // This domain's mutex is already released, as the lock order demands: a dependent holds
        // its own mutex when it asks for this one.
        if (!storedChanges.empty()) {
            QMutexLocker lock(&dependentsMutex);
            for (UserDefaults* dependent : dependents) dependent->d->globalChanged(storedChanges, out);
        }
        // The inner scopes have ended, so none of the locks taken here is held while callbacks
        // run.
        out.send();
        return result;
    }

    void globalChanged(const std::vector<StoredChange>& changes, Outbox& out) {
        QMutexLocker lock(&mutex);
        bool any = false;
        for (const StoredChange& c : changes) {
            if (stored.contains(c.key)) continue;  // this domain's own value hides the global one
            // The old value must come from the record, since the global domain already holds the
            // new one. If the global value 10 is removed and 3 is registered here, observers get
            // 10 and 3.
            const QVariant before = c.oldValue.isValid() ? c.oldValue : registered.value(c.key);
            const QVariant after = c.newValue.isValid() ? c.newValue : registered.value(c.key);
            if (!sameValue(before, after)) {
                any = true;
                queue(out, c.key, before, after);
            }
        }
        if (any) out.changed.push_back(self);
    }

    // -- the file (mutex held) --

    QVariantMap parse(const QByteArray& bytes) {
        // syncFile() sets diskExists before it calls this. A missing or empty file is an empty
        // dictionary, not a corrupt one.
        diskCorrupt = false;
        if (!diskExists || bytes.isEmpty()) return {};
        const PlistResult r = readPlist(bytes);
        if (r.ok() && vb::read::isDictionary(r.value)) return r.value.toMap();
        diskCorrupt = true;
        log("defaults: %s is not a property-list dictionary (%s); its values are ignored", qPrintable(path),
            qPrintable(r.ok() ? QStringLiteral("not a dictionary") : r.error));
        return {};
    }

    // Copies diskBytes, so it must run before they are replaced by the new content. If the copy
    // fails, the caller still goes on to write.
    void keepCorruptCopy() {
        const QString copy = path + QStringLiteral(".corrupt");
        QSaveFile f(copy);
        if (f.open(QIODevice::WriteOnly) && f.write(diskBytes) == diskBytes.size() && f.commit())
            log("defaults: kept the unreadable %s as %s", qPrintable(path), qPrintable(copy));
        else
            log("defaults: could not keep a copy of the unreadable %s: %s", qPrintable(path),
                qPrintable(f.errorString()));
    }

    // Reads the file when it changed since it was last seen, merging it with
    // the keys changed here; then writes those keys.
    bool syncFile() {
        if (path.isEmpty()) {
            // Nothing will ever be written for a memory-only domain, so its changes are not left
            // pending.
            unwritten.clear();
            return true;
        }
        // Held from before the read until the function returns, so that writers using the same
        // lock file do not overwrite each other's keys between the read and the write. A plain
        // read takes no lock.
        std::optional<QLockFile> writerLock;
        if (!unwritten.isEmpty()) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            writerLock.emplace(path + QStringLiteral(".lockfile"));
            writerLock->setStaleLockTime(kStaleLockMs);
            if (!writerLock->tryLock(kLockWaitMs) && writerLock->error() == QLockFile::LockFailedError)
                log("defaults: %s is locked by another writer; writing anyway", qPrintable(path));
        }

        QFile file(path);
        const bool exists = file.exists();
        QByteArray bytes;
        if (exists) {
            if (!file.open(QIODevice::ReadOnly)) {
                log("defaults: cannot read %s: %s", qPrintable(path), qPrintable(file.errorString()));
                // Leaves the values and the pending keys as they are, and does not write over a
                // file whose content is unknown.
                return false;
            }
            bytes = file.readAll();
        }
        // The bytes decide, not the file's time; unchanged content is not parsed again.
        if (!loaded || exists != diskExists || bytes != diskBytes) {
            diskExists = exists;
            diskBytes = bytes;
            // The file is the base and the pending keys go on top. With {a: 5, b: 2} on disk and b
            // set to 3 here, the result is {a: 5, b: 3}. A pending key missing from `stored` was
            // removed here, so it is taken out of the file's values too.
            QVariantMap merged = parse(bytes);
            for (const QString& key : std::as_const(unwritten)) {
                auto it = stored.constFind(key);
                if (it != stored.cend())
                    merged.insert(key, it.value());
                else
                    merged.remove(key);
            }
            stored = merged;
            loaded = true;
        }
        if (unwritten.isEmpty()) return true;

        // Written within a bound of what was read and what is set here, like
        // every write-back of a list read from outside: shared objects of a
        // crafted file would otherwise unfold into gigabytes. A refused write
        // leaves the file as it is and the changes pending.
        QString error;
        QVariantMap changed;
        for (const QString& key : std::as_const(unwritten))
            if (auto it = stored.constFind(key); it != stored.cend()) changed.insert(key, it.value());
        // The changed values are written out alone first, under the fixed limit, to learn their
        // size. That size plus the size of the file sets the bound for the whole. An empty result
        // from either step stops the write.
        const QByteArray added = writePlist(changed, PlistFormat::Xml, kMaxChangedBytes, &error);
        const QByteArray out = added.isEmpty() ? QByteArray()
                                               : writePlist(stored, PlistFormat::Xml,
                                                            plistWriteBound(diskBytes.size() + added.size()), &error);
        if (out.isEmpty()) {
            log("defaults: not writing %s: %s", qPrintable(path), qPrintable(error));
            return false;
        }
        // The file already says this, or there is neither a file nor a value to store. Either way
        // nothing is written, and no empty file appears.
        if ((diskExists && out == diskBytes) || (!diskExists && stored.isEmpty())) {
            unwritten.clear();
            return true;
        }
        if (diskExists && diskCorrupt) keepCorruptCopy();
        // QSaveFile replaces the target only on commit, so a failure leaves the old file whole.
        // The keys stay in `unwritten` and the next sync tries again.
        QSaveFile saved(path);
        if (!saved.open(QIODevice::WriteOnly) || saved.write(out) != out.size() || !saved.commit()) {
            log("defaults: cannot write %s: %s", qPrintable(path), qPrintable(saved.errorString()));
            return false;
        }
        // Remembering the written bytes keeps the next sync from taking this write for someone
        // else's change.
        diskBytes = out;
        diskExists = true;
        diskCorrupt = false;
        unwritten.clear();
        return true;
    }
};

namespace {

// Creates the instance on first use. The path is the registry key, so a domain gets a different
// instance once the root gives it a different path. The mutex is not recursive, which is why the
// global domain is fetched through this function and not through forDomain().
UserDefaults& sharedInstance(const QString& domain) {
    // registryMutex held by the caller
    if (!registry) registry = new QHash<QString, UserDefaults*>;
    const bool valid = validDomain(domain);
    const QString path = valid ? UserDefaults::fileForDomain(domain) : QString();
    const QString key = valid ? path : QStringLiteral("memory:") + domain;
    if (UserDefaults* existing = registry->value(key)) return *existing;
    if (!valid) log("defaults: \"%s\" is not a domain name; its values are kept in memory only", qPrintable(domain));
    UserDefaults* global = nullptr;
    // The global domain has no fallback, which also ends the recursion.
    if (domain != QLatin1String(UserDefaults::GlobalDomain))
        global = &sharedInstance(QString::fromLatin1(UserDefaults::GlobalDomain));
    auto* instance = new UserDefaults(domain, path, global);
    registry->insert(key, instance);
    return *instance;
}

}  // namespace

// ---- UserDefaults ----

UserDefaults& UserDefaults::forDomain(const QString& domain) {
    QMutexLocker lock(&registryMutex);
    return sharedInstance(domain);
}

UserDefaults& UserDefaults::globalDefaults() { return forDomain(QString::fromLatin1(GlobalDomain)); }

UserDefaults& UserDefaults::standard() {
    // Asked on every reading of every setting: the domain's file path is made
    // again only when the root or the standard domain has changed.
    struct Last {
        quint64 generation = ~quint64(0);
        QString domain;
        UserDefaults* defaults = nullptr;
    };
    static Last last;
    // Must come before the lock below, since standardDomain() takes registryMutex itself.
    const QString domain = standardDomain();
    // Read before the path is made: if the root changes in between, the older number is kept and
    // the next call looks the instance up again.
    const quint64 generation = root::generation();
    QMutexLocker lock(&registryMutex);
    if (last.defaults && last.generation == generation && last.domain == domain) return *last.defaults;
    UserDefaults& found = sharedInstance(domain);
    last = Last{generation, domain, &found};
    return found;
}

void UserDefaults::setStandardDomain(const QString& domain) {
    QMutexLocker lock(&registryMutex);
    // An empty name is accepted and brings back the application's name in standardDomain().
    if (!standardName) standardName = new QString;
    *standardName = domain;
}

QString UserDefaults::standardDomain() {
    {
        QMutexLocker lock(&registryMutex);
        if (standardName && !standardName->isEmpty()) return *standardName;
    }
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("velbrin") : name;
}

QString UserDefaults::fileForDomain(const QString& domain) {
    if (domain == QLatin1String(GlobalDomain)) return root::preferencesFile(QStringLiteral(".GlobalPreferences"));
    return root::preferencesFile(domain);
}

UserDefaults::UserDefaults(const QString& domain, const QString& path, UserDefaults* global)
    : d(std::make_unique<Impl>()) {
    d->self = this;
    d->domain = domain;
    d->path = path;
    d->global = global;
    {
        // `unwritten` is still empty, so this sync only reads; opening a domain does not create a
        // file.
        QMutexLocker lock(&d->mutex);
        d->syncFile();
    }
    if (global) {
        QMutexLocker lock(&global->d->dependentsMutex);
        // Serves notices only. Lookups ask the global domain directly each time.
        global->d->dependents.push_back(this);
    }
}

// Uses the global instance, which must therefore outlive its dependents.
UserDefaults::~UserDefaults() {
    if (d->global) {
        QMutexLocker lock(&d->global->d->dependentsMutex);
        auto& list = d->global->d->dependents;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

QString UserDefaults::domain() const { return d->domain; }
QString UserDefaults::path() const { return d->path; }

QVariant UserDefaults::objectForKey(const QString& key) const {
    QMutexLocker lock(&d->mutex);
    return d->lookup(key);
}

bool UserDefaults::contains(const QString& key) const { return objectForKey(key).isValid(); }

bool UserDefaults::boolForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (vb::read::isString(v)) return stringBool(v.toString());
    // Tested as a double so that a fraction counts: 0.25 is true, while an integer conversion
    // could drop it to 0.
    if (v.typeId() == QMetaType::Double) return v.toDouble() != 0.0;
    // A negative integer wraps to a large unsigned value and so stays true. Lists, data and absent
    // keys are false.
    return isNumber(v) && v.toULongLong() != 0;
}

qint64 UserDefaults::integerForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::QString: return stringInteger(v.toString());
    case QMetaType::Double: return saturate(v.toDouble());
    case QMetaType::ULongLong:
        // A value above INT64_MAX is cut to that limit rather than wrapping to a negative number.
        return v.toULongLong() > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                             : qint64(v.toULongLong());
    case QMetaType::LongLong:
    case QMetaType::Bool: return v.toLongLong();
    default: return 0;
    }
}

double UserDefaults::doubleForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (vb::read::isString(v)) return stringDouble(v.toString());
    return isNumber(v) ? v.toDouble() : 0.0;
}

QString UserDefaults::stringForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // The shortest text that reads back as the same double, so 0.1 gives "0.1".
    case QMetaType::Double: return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return v.toString();
    default: return {};
    }
}

QVariantList UserDefaults::arrayForKey(const QString& key) const { return read::array(objectForKey(key)); }

QStringList UserDefaults::stringArrayForKey(const QString& key) const {
    QStringList out;
    for (const QVariant& item : arrayForKey(key)) {
        // One item of another type makes the whole answer empty, not a shortened list.
        if (!vb::read::isString(item)) return {};
        out.append(item.toString());
    }
    return out;
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const { return read::dictionary(objectForKey(key)); }

QByteArray UserDefaults::dataForKey(const QString& key) const { return read::data(objectForKey(key)); }

bool UserDefaults::setObject(const QVariant& value, const QString& key) {
    // An invalid value is a request to remove the key.
    if (!value.isValid()) {
        removeObjectForKey(key);
        return true;
    }
    const QVariant v = normalise(value);
    if (!isPlistValue(v)) {
        log("defaults: not storing \"%s\" in %s: %s is not a property-list value", qPrintable(key),
            qPrintable(d->domain), value.typeName() ? value.typeName() : "?");
        return false;
    }
    // True means the value was accepted. If the file cannot be written, the value holds in memory
    // and its key stays pending; synchronize() is the call that reports the state of the file.
    return d->mutate([&] {
        d->stored.insert(key, v);
        d->unwritten.insert(key);
        d->syncFile();
        return true;
    });
}

bool UserDefaults::setObjects(const QVariantMap& values) {
    QVariantMap normalised;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // An invalid value marks a key for removal. The whole map is checked before anything is
        // stored, so one unsuitable value leaves every setting as it was.
        const QVariant v = it.value().isValid() ? normalise(it.value()) : QVariant();
        if (v.isValid() && !isPlistValue(v)) {
            log("defaults: not storing \"%s\" and the values given with it in %s: %s is not a property-list value",
                qPrintable(it.key()), qPrintable(d->domain), it.value().typeName() ? it.value().typeName() : "?");
            return false;
        }
        normalised.insert(it.key(), v);
    }
    if (normalised.isEmpty()) return true;
    // One pass for the whole map: a single sync, and observers are called after all the values are
    // in place.
    return d->mutate([&] {
        for (auto it = normalised.cbegin(); it != normalised.cend(); ++it) {
            if (it.value().isValid())
                d->stored.insert(it.key(), it.value());
            else
                d->stored.remove(it.key());
            d->unwritten.insert(it.key());
        }
        d->syncFile();
        return true;
    });
}

void UserDefaults::setBool(bool value, const QString& key) { setObject(value, key); }
void UserDefaults::setInteger(qint64 value, const QString& key) { setObject(value, key); }
void UserDefaults::setDouble(double value, const QString& key) { setObject(value, key); }

void UserDefaults::removeObjectForKey(const QString& key) {
    d->mutate([&] {
        d->stored.remove(key);
        // Marked even when the key is not stored here, because another program may have added it
        // to the file since the last read; the merge then removes it.
        d->unwritten.insert(key);
        d->syncFile();
        return true;
    });
}

void UserDefaults::registerDefaults(const QVariantMap& values) {
    // Registered defaults stay in memory and do not touch the file. Repeated calls add up, with
    // the later value for a key winning, and an unsuitable value is skipped without affecting the
    // rest.
    d->mutate([&] {
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            const QVariant v = normalise(it.value());
            if (isPlistValue(v))
                d->registered.insert(it.key(), v);
            else
                log("defaults: not registering \"%s\" in %s: not a property-list value", qPrintable(it.key()),
                    qPrintable(d->domain));
        }
        return true;
    });
}

bool UserDefaults::synchronize() {
    // Also brings in what other programs wrote and tells the observers about it.
    const bool ok = d->mutate([&] { return d->syncFile(); });
    // Kept apart from the return expression so that the global domain is synchronised even when
    // this one fails.
    const bool globalOk = d->global ? d->global->synchronize() : true;
    return ok && globalOk;
}

QVariantMap UserDefaults::persistentDictionary() const {
    QMutexLocker lock(&d->mutex);
    return d->stored;
}

QVariantMap UserDefaults::dictionaryRepresentation() const {
    const QVariantMap global = d->global ? d->global->persistentDictionary() : QVariantMap();
    QMutexLocker lock(&d->mutex);
    // Filled from the weakest layer to the strongest, each overwriting the last, which gives the
    // same precedence as a lookup of a single key.
    QVariantMap all = d->registered;
    for (auto it = global.cbegin(); it != global.cend(); ++it) all.insert(it.key(), it.value());
    for (auto it = d->stored.cbegin(); it != d->stored.cend(); ++it) all.insert(it.key(), it.value());
    return all;
}

void UserDefaults::addObserver(const void* owner, const QString& key, Observer observer) {
    // Without an owner the entry could not be removed again, and an empty callback cannot be
    // called.
    if (owner == nullptr || !observer) return;
    auto entry = std::make_shared<ObserverEntry>();
    entry->owner = owner;
    entry->key = key;
    entry->callback = std::move(observer);
    QMutexLocker lock(&d->mutex);
    d->observers.push_back(std::move(entry));
}

namespace {

template <typename Pred>
void removeObservers(std::vector<std::shared_ptr<ObserverEntry>>& list, QMutex& mutex, Pred pred) {
    // Declared before the lock so that it is destroyed after it. Destroying a callback destroys
    // what it captured, and that code must not run while the mutex is held.
    std::vector<std::shared_ptr<ObserverEntry>> removed;  // destroyed after the lock
    QMutexLocker lock(&mutex);
    // Kept entries move forward over the gaps in their old order, and the tail is erased at the
    // end.
    auto keep = list.begin();
    for (auto& o : list) {
        if (pred(*o)) {
            // A change on another thread may have queued this entry already; send() checks the
            // flag just before it calls.
            o->alive = false;
            removed.push_back(std::move(o));
        } else {
            *keep++ = std::move(o);
        }
    }
    list.erase(keep, list.end());
    lock.unlock();
}

}  // namespace

// Removes the owner's observers for every key of this domain; those it added to other domains
// stay.
void UserDefaults::removeObserver(const void* owner) {
    removeObservers(d->observers, d->mutex, [owner](const ObserverEntry& o) { return o.owner == owner; });
}

void UserDefaults::removeObserver(const void* owner, const QString& key) {
    removeObservers(d->observers, d->mutex,
                    [owner, &key](const ObserverEntry& o) { return o.owner == owner && o.key == key; });
}

}  // namespace vb
