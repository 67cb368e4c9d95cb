#pragma once
// Metadata queries over folder trees, in place of the Mac's Spotlight.
//
//   auto query = vb::MetadataQuery::create(
//       "(kMDItemContentType != 'public.folder') && kMDItemFSSize > '104857600'");
//   if (!query) return fail();                 // the text could not be parsed
//   query->setSearchScopes({"/Users/tester"});
//   auto& center = vb::NotificationCenter::defaultCenter();
//   center.addObserver(this, vb::kMDQueryProgressNotification, query.get(), [&](const vb::Notification&) {
//       for (; read < query->resultCount(); ++read) take(query->resultAtIndex(read));
//   });
//   center.addObserver(this, vb::kMDQueryDidFinishNotification, query.get(), [&](auto&) { done = true; });
//   query->execute();
//   while (!done && !stopAsked) { vb::dispatch::processEvents(); vb::sleepFor(100ms); }
//
// The query text (grammar in metadata_predicate.h) is parsed once, by create();
// text that cannot be parsed creates no query.
//
// Items. Every regular file and every folder below the search scopes is an
// item (the scope folders themselves are not). Symbolic links and special
// files are not items. Bundles and packages (".app", ".bundle", ".framework",
// ".plugin", ... see content_types.h) are single items: what lies inside them is
// not searched, and their kMDItemFSSize is the size of their whole tree
// (computed when first asked for). Plain folders have no kMDItemFSSize.
//
// Attributes (MetadataItem::value):
//   kMDItemPath                 QString      the Mac path
//   kMDItemFSName               QString      the file name
//   kMDItemDisplayName          QString      the name; bundles and packages without extension
//   kMDItemFSSize               qulonglong   bytes (files: length; bundles: tree size)
//   kMDItemContentType          QString      uniform type identifier
//   kMDItemContentTypeTree      QStringList  the type and every type it conforms to
//   kMDItemFSContentChangeDate  QDateTime    last change of the content (mtime);
//                                            also kMDItemContentModificationDate
//   kMDItemFSCreationDate       QDateTime    birth time where the file system keeps one;
//                                            also kMDItemContentCreationDate
//   kMDItemLastUsedDate         QDateTime    last access (atime; as fresh as the mount keeps it)
// An absent attribute reads as an invalid QVariant.
//
// Paths. Search scopes are Mac folder paths ("/Applications", "~/Documents"),
// resolved through vb::root::hostPath; scopes that do not exist are skipped and
// a scope inside another (or named twice) is searched once. No scope at all
// searches the whole Mac tree ("/"). Results carry Mac paths, what the suite
// would see on the Mac (kMDItemPath, path()); hostPath() is where the item lies
// on this machine and is what file calls (sizes, removal, digests) are given.
//
// Gathering. execute() returns at once; the scopes are walked on a thread of
// the query's own ("MetadataQuery"; big trees get helper threads). Matching
// items are published in batches of at most the batch size: a batch is
// appended to the results, so resultCount() grows, and then
// kMDQueryProgressNotification is posted with the query as object. When the walk is over the last batch is published
// and kMDQueryDidFinishNotification follows. Every result is announced by a progress notification before the finish,
// each item is a result once, and results come in no particular order. A query executes once.
//
// Delivery. As on the Mac, publishing and both notifications happen on the
// thread that called execute(), when that thread turns its event loop
// (vb::dispatch::processEvents / waitUntil, a QEventLoop, the application's
// exec): the result count therefore only changes between turns of that loop.
// On the main thread this goes through the main queue (no application object
// needed); on another thread through its Qt event loop (needs a
// QCoreApplication). Delivery::GatheringThread instead publishes and posts on
// the query's own threads, one notification at a time, for callers that turn
// no loop; its observers must be thread safe.
//
// stop() ends the gathering at once from any thread: no notification is
// posted after it returns (queued ones are dropped; one being posted at that
// moment is waited for, so an observer must not wait for the thread that
// stops) and the results published so far stay readable. The destructor stops
// and waits for the walk.

#include "platform_files_export.h"

#include "platform/files/pinned_removal.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace vb {

inline constexpr char kMDQueryProgressNotification[] = "kMDQueryProgressNotification";
inline constexpr char kMDQueryDidFinishNotification[] = "kMDQueryDidFinishNotification";

inline constexpr char kMDItemPath[] = "kMDItemPath";
inline constexpr char kMDItemFSName[] = "kMDItemFSName";
inline constexpr char kMDItemDisplayName[] = "kMDItemDisplayName";
inline constexpr char kMDItemFSSize[] = "kMDItemFSSize";
inline constexpr char kMDItemContentType[] = "kMDItemContentType";
inline constexpr char kMDItemContentTypeTree[] = "kMDItemContentTypeTree";
inline constexpr char kMDItemFSContentChangeDate[] = "kMDItemFSContentChangeDate";
inline constexpr char kMDItemContentModificationDate[] = "kMDItemContentModificationDate";
inline constexpr char kMDItemFSCreationDate[] = "kMDItemFSCreationDate";
inline constexpr char kMDItemContentCreationDate[] = "kMDItemContentCreationDate";
inline constexpr char kMDItemLastUsedDate[] = "kMDItemLastUsedDate";

// One file or folder as a query sees it. Cheap to copy (shared, immutable).
// An item is one allocation of about a hundred bytes and its host path: a
// query over a whole disk keeps one for every file.
class PLATFORM_FILES_EXPORT MetadataItem {
public:
    MetadataItem() = default;
    MetadataItem(const MetadataItem& other) noexcept;
    MetadataItem(MetadataItem&& other) noexcept : d(std::exchange(other.d, nullptr)) {}
    MetadataItem& operator=(const MetadataItem& other) noexcept;
    MetadataItem& operator=(MetadataItem&& other) noexcept;
    ~MetadataItem();

    // The item at a Mac path, as a query would report it; invalid when nothing
    // (or only a symbolic link) is there.
    static MetadataItem forPath(const QString& macPath);

    bool isValid() const { return d != nullptr; }
    QString path() const;      // Mac path
    QString hostPath() const;  // where it lies on this machine
    // The host path exactly as the file system names it: names that are not
    // valid UTF-8 keep their bytes here (hostPath() shows them as U+FFFD), so
    // file calls that must reach the item are given these bytes.
    QByteArray hostPathBytes() const;
    // The file the walk found there (device and inode), for a removal that
    // must reach only that file; zeros for an invalid item.
    removal::Identity identity() const;
    QString name() const;
    bool isFolder() const;   // plain folders, bundles and packages
    bool isPackage() const;  // bundles and packages
    QString contentType() const;
    std::optional<std::uint64_t> size() const;  // kMDItemFSSize
    QVariant value(const QString& attribute) const;

    struct Data;
    explicit MetadataItem(Data* adopted) : d(adopted) {}  // takes over the reference `adopted` holds

private:
    Data* d = nullptr;
};

class PLATFORM_FILES_EXPORT MetadataQuery {
public:
    enum class Delivery { CallerLoop, GatheringThread };

    // nullptr when the text cannot be parsed (`error` says why).
    static std::unique_ptr<MetadataQuery> create(const QString& queryText, QString* error = nullptr);
    ~MetadataQuery();
    MetadataQuery(const MetadataQuery&) = delete;
    MetadataQuery& operator=(const MetadataQuery&) = delete;

    QString queryText() const;
    // Mac folder paths; set before execute().
    void setSearchScopes(const QStringList& macFolders);
    QStringList searchScopes() const;
    // A batch holds at most `results` items; one is published as soon as that
    // many wait or `delay` has passed since the previous one (defaults: 1000
    // results, 100 ms).
    void setBatching(int results, std::chrono::milliseconds delay);

    // Starts gathering; false when the query has already been executed.
    bool execute(Delivery delivery = Delivery::CallerLoop);
    void stop();

    // Waits, in real time and at most `timeout`, until the walk thread has
    // ended (for tests and teardown; notifications still need the loop turned).
    bool waitForWalk(std::chrono::milliseconds timeout) const;

    bool isGathering() const;          // executed, neither finished nor stopped
    bool isGatheringComplete() const;  // the finish notification has been posted
    bool isStopped() const;

    int resultCount() const;
    MetadataItem resultAtIndex(int index) const;  // invalid item when out of range
    QVariant valueOfAttribute(const QString& attribute, int index) const;

    struct Impl;

private:
    MetadataQuery();
    std::shared_ptr<Impl> d;
};

}  // namespace vb
