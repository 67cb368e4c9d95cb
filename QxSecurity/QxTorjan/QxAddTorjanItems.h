#pragma once
// The signature updater: keeps the signature databases supplied.
//
//   QxAddTorjanItems updater;            // seeds the product folder, no network
//   updater.startUpdate(page);           // page->updateTrojanData(ok, date) later
//   ...
//   updater.stopUpdateNotification();    // also done by the destructor
//
// Seeding (at creation): every seed database (the "sql" resources in the folder
// "trojanDB" of the security library's bundle) is copied into the product
// folder when no file of its name is there, or replaces a file there whose
// description version is lower (digit runs compared as numbers: 1.9 < 1.10).
// A file without a readable description or version on either side stays. A
// replacement is written beside the target and renamed over it, so a failed
// copy leaves what was there.
//
// Updating: the first startUpdate() starts the loop thread. Each cycle fetches
// the update list from the service address "urlTrojanUpdateXML", deciphers it
// (QxWebUtility, DES with the list key and g_iv) and reads it as a property
// list whose root is an array: dictionaries "name", "version", "webpath" (and
// optionally "md5", the hex MD5 of the database file) offer databases; a date
// as the last element is the list's date. An offer is fetched from the address
// "urlTrojanUpdate" joined with its webpath when no local database (active or
// staged) has its name, or when its version is higher than the highest local
// version of that name.
//
// The list comes from outside, so:
//   - a webpath is taken only as a plain file name ending in ".sql" (letters,
//     digits, ".", "_", "-"); any other offer is skipped and logged;
//   - a database is downloaded beside its final place ("temp/.<webpath>.download",
//     through "<that>.part"), and kept only when its digest matches the offer's
//     (when the offer has one) and it opens as a signature database whose
//     description has the offer's name and version; it is then renamed into
//     "temp". Anything else is removed and the cycle answers failure.
// At the end of every cycle the staged databases ("temp") that open as
// signature databases are moved into the product folder by rename (replacing a
// file of the same name at once, or leaving it when the move fails), so the
// scanners read them from the next scan on. The same happens at creation.
//
// Answers: the delegate stored by startUpdate() gets updateTrojanData() on the
// main queue after the end of the next cycle (not at all when it is a QObject
// deleted by then, a closed page): success when the list was read and
// every database it called for arrived intact, and the list's date (the last
// known one after a failure; null when no list has carried one). A request made
// between 1 and 9 wait steps after a successful cycle is answered at once, on
// the caller's thread, from that cycle. The loop waits in steps of `sleepTime`
// seconds (2 once started by startUpdate()) on the dispatch clock and runs
// again by itself after 900 steps (success) or 300 (failure), or within one
// step after a request.

#include "qxsecurity_export.h"

#include "outside/QxUtility/QxWebUtility.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <optional>

// The update list's cipher uses the initialisation vector g_iv that the web
// utility exports (shared with the maker's other enciphered services).

// The page's side of an update.
class QXSECURITY_EXPORT QxAddTorjanDelegate {
public:
    virtual ~QxAddTorjanDelegate() = default;
    // On the main queue after a cycle, or on the caller's thread of
    // startUpdate() when a recent cycle answers. A null date: no list has
    // carried one.
    virtual void updateTrojanData(bool success, const QDateTime& updateDate) = 0;
};

class QXSECURITY_EXPORT QxAddTorjanItems {
public:
    // The update list's cipher key (12 bytes), shared with whoever writes the list.
    static constexpr const char* kDefaultListKey = "VbTrjUpd2013";

    struct Options {
        // The seed databases; none given: seedDataBasePaths().
        std::optional<QStringList> seedPaths;
        QByteArray listKey = QByteArray(kDefaultListKey);
        QByteArray listIv = QByteArray(reinterpret_cast<const char*>(g_iv), 8);
    };

    // One offered database of an update list.
    struct Offer {
        QString name;
        QString version;
        QString webpath;
        QString md5;  // lower-case hex, empty when the list gives none
    };
    struct UpdateList {
        QList<Offer> offers;
        QDateTime date;  // null when the last element is no date
    };

    QxAddTorjanItems();
    explicit QxAddTorjanItems(Options options);
    // Stops the loop and waits for its thread.
    ~QxAddTorjanItems();
    QxAddTorjanItems(const QxAddTorjanItems&) = delete;
    QxAddTorjanItems& operator=(const QxAddTorjanItems&) = delete;

    // Asks for an update; see the header comment. Main thread. A delegate
    // that is no QObject must outlive the answer. After a stop it is answered
    // at once with failure.
    void startUpdate(QxAddTorjanDelegate* delegate);
    // Sets the wait step and starts the loop thread when there is none (the
    // first cycle runs at once, with no delegate unless one is stored).
    void startUpdateNotification(double stepSeconds);
    // Ends the loop: cancels a running request and waits for the thread. The
    // updater does not update any more.
    void stopUpdateNotification();

    // The root array of a property list (either form); none for anything else.
    static std::optional<QVariantList> arrayWithContentsOfData(const QByteArray& data);
    // The offers and the date of an update list's array. Offers without a
    // name, a version or an acceptable webpath are skipped and logged.
    static UpdateList updateListFromArray(const QVariantList& array);
    // Deciphered and read: none when the bytes do not decipher or are no array.
    static std::optional<UpdateList> updateListFromData(const QByteArray& enciphered, const QByteArray& key,
                                                        const QByteArray& iv);
    // A plain database file name a list may name.
    static bool isAcceptableWebpath(const QString& webpath);
    // Text order with runs of digits compared as numbers: <0, 0, >0.
    static int compareVersions(const QString& a, const QString& b);
    // The security library's seed databases.
    static QStringList seedDataBasePaths();

    // Moves every staged database that opens as a signature database into the
    // product folder under its name, by rename; the others stay in "temp".
    void copyToLocalPath();
    // Copies the file at `path` to the product folder joined with `path`, when
    // nothing is there yet; false when something is, or the copy fails, or the
    // target would lie outside the product folder.
    bool addItemByPath(const QString& path);

    QString webRequestURL() const;
    QString webRequestBaseURL() const;
    double sleepTime() const;
    bool updateSuccess() const;
    QDateTime updateDate() const;
    std::uint64_t loopCount() const;
    // Whether the loop thread was made (it is never made twice).
    bool hasLoopThread() const;
    bool isLoopFinished() const;

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};
