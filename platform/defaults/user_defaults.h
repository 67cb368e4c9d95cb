#pragma once
// User defaults: a program's settings, one property-list dictionary per domain
// (a bundle identifier), stored as an XML property list at
// "~/Library/Preferences/<domain>.plist" under the system root. The global
// domain "NSGlobalDomain" (file ".GlobalPreferences.plist") holds settings every
// program sees, such as "AppleLanguages".
//
//   auto& defaults = vb::UserDefaults::standard();
//   defaults.registerDefaults({{"QuickScanFlags", 0x6E}});
//   qint64 flags = defaults.integerForKey("QuickScanFlags");
//   defaults.setObject(true, "IsOpenWhetherFlag");
//
// Lookup order: the values stored in the domain, then those stored in the
// global domain, then the registered values. Registered values are kept in
// memory only: they never override a stored value and are never written.
//
// Writing is immediate: every change is merged into the file at once (atomic
// write, temporary file then rename), so nothing waits for process exit and a
// crash never leaves half a file. synchronize() re-reads what another process
// (or another instance) wrote: keys this instance changed since its last write
// keep its value, every other key is taken from the file. A write that failed
// is retried by the next change or synchronize().
//
// A preferences file that cannot be read as a dictionary is treated as empty
// and logged; before it is first overwritten, its bytes are kept next to it as
// "<domain>.plist.corrupt".
//
// Observers watch one key and get its old and new value (an invalid QVariant
// stands for "absent") whenever the value that objectForKey() answers changes,
// whether by this instance, by the global domain, by registration or by a
// change read back from the file. They are called on the thread that made the
// change, after the instance has released its lock, so they may read and write
// the defaults. After every change the default notification centre also gets
// "NSUserDefaultsDidChangeNotification" with this instance as its object.
//
// All members are safe from any thread.

#include "platform_defaults_export.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace vb {

class PLATFORM_DEFAULTS_EXPORT UserDefaults {
public:
    static constexpr const char* GlobalDomain = "NSGlobalDomain";
    static constexpr const char* DidChangeNotification = "NSUserDefaultsDidChangeNotification";

    using Observer = std::function<void(const QString& key, const QVariant& oldValue, const QVariant& newValue)>;

    // The shared instance of a domain under the current system root, created
    // on first use and kept for the life of the process. A domain that is not
    // a plain name (empty, containing "/", or "." / "..") gets an instance kept
    // in memory only, and a log line.
    static UserDefaults& forDomain(const QString& domain);
    // forDomain(GlobalDomain).
    static UserDefaults& globalDefaults();
    // The program's own domain: set once at start with setStandardDomain()
    // (the bundle identifier); until then the application name.
    static UserDefaults& standard();
    static void setStandardDomain(const QString& domain);
    static QString standardDomain();
    // Host path of a domain's file (".GlobalPreferences.plist" for the global domain).
    static QString fileForDomain(const QString& domain);

    // A private instance over `path` (an empty path keeps it in memory only),
    // falling back to `global` (may be nullptr; must outlive this instance).
    // Tests use two instances over one file to stand for two processes.
    UserDefaults(const QString& domain, const QString& path, UserDefaults* global = nullptr);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString domain() const;
    QString path() const;

    // The value, or an invalid QVariant when the key is absent everywhere.
    QVariant objectForKey(const QString& key) const;
    bool contains(const QString& key) const;

    // Typed reads. A missing key, or a value that does not convert, answers
    // false / 0 / 0.0 / a null string / an empty container.
    //  bool:    numbers are true when non-zero; strings as the Mac reads them:
    //           after blanks, an optional sign and leading zeros, true when the
    //           next character is Y, y, T, t or a digit 1-9 ("YES", "true", "1").
    //  integer: numbers truncated toward zero (saturating), booleans 0/1,
    //           strings by their leading decimal integer ("12px" → 12).
    //  double:  numbers, booleans 0/1, strings by their leading decimal number.
    //  string:  strings, and numbers in their text form (booleans "1"/"0").
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QStringList stringArrayForKey(const QString& key) const;  // empty unless every item is a string
    QVariantMap dictionaryForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;

    // Stores a property-list value (int, float and QStringList are converted to
    // their property-list forms). An invalid value removes the key. Answers
    // false, changing nothing, when the value is not a property-list value.
    bool setObject(const QVariant& value, const QString& key);
    // Stores several values as one change (one write of the file, observers
    // told per key); an invalid value removes its key. Answers false, changing
    // nothing, when any value is not a property-list value.
    bool setObjects(const QVariantMap& values);
    void setBool(bool value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void setDouble(double value, const QString& key);
    void removeObjectForKey(const QString& key);

    // Values used when a key is stored nowhere; merged with earlier registrations.
    void registerDefaults(const QVariantMap& values);

    // Writes pending changes and reads back what others wrote (the global
    // domain too). False when the file could not be written.
    bool synchronize();

    // What is stored in this domain's file (no global or registered values).
    QVariantMap persistentDictionary() const;
    // Every key objectForKey() would answer, with its value.
    QVariantMap dictionaryRepresentation() const;

    // `owner` (not nullptr) watches `key`; removeObserver(owner[, key]) ends it.
    // An observer removed while changes are being delivered is not called again.
    void addObserver(const void* owner, const QString& key, Observer observer);
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const QString& key);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace vb
