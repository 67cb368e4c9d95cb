/*
 * Runs a metadata query by walking host folders on a thread of its own and hands out the matches
 * in batches. execute() prepares the predicate, resolves the scopes and starts gather(), whose
 * visitor tests files and folders and adds the matching ones to a waiting list. publish() moves
 * batches from there to the results and posts progress; finish() empties the list and posts the
 * end. The state sits in a shared Impl, which the thread keeps alive and queued calls reach
 * through weak pointers. Batching is read without a lock during the walk, so it has to be set
 * before execute().
 */
#include "platform/files/metadata_query.h"
#include "platform/files/host_names.h"

#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queued.h"
#include "platform/files/content_types.h"
#include "platform/files/metadata_predicate.h"
#include "platform/files/rootpath.h"
#include "platform/files/tree_size.h"
#include "platform/files/tree_walk.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vb {

// ---------------------------------------------------------------------------
// Items

// Items are many (a whole disk's files for some queries), so each is a single
// allocation holding its host path once: the Mac path is the scope's Mac
// prefix (interned, shared by every item of the scope) followed by the host
// path after the scope's host folder, and the name is the host path's last
// component.
struct MetadataItem::Data {
    // INT64_MIN marks a missing time because 0 and negative values are real dates, at and before
    // the start of 1970.
    static constexpr std::int64_t kNoTime = INT64_MIN;
    static constexpr std::uint64_t kUnknownSize = UINT64_MAX;

    std::atomic<int> refs{1};
    std::uint32_t hostLength = 0;
    // With the host path "/srv/mac/a/b.txt", a skip of 8 and the prefix "/Volumes/X", the Mac path
    // reads "/Volumes/X/a/b.txt".
    std::uint32_t hostSkip = 0;    // bytes of the host path that macPrefix stands for
    std::uint32_t nameOffset = 0;  // where the name starts in the host path
    bool folder = false;
    bool package = false;
    const QString* macPrefix = nullptr;
    const uti::TypeInfo* type = nullptr;
    std::int64_t modifiedMs = kNoTime, createdMs = kNoTime, accessedMs = kNoTime;
    std::uint64_t fileSize = 0;                                    // plain files
    std::uint64_t device = 0, inode = 0;                           // as the walk saw it
    mutable std::atomic<std::uint64_t> packageSize{kUnknownSize};  // bundles, once known

    // The host path's bytes follow the structure, NUL-terminated.
    static Data* make(std::string_view host) {
        // One block holds the structure, the path and its NUL, so release() has to call the
        // destructor by hand and free with ::operator delete. refs starts at 1 for the
        // MetadataItem that takes over the pointer.
        void* memory = ::operator new(sizeof(Data) + host.size() + 1);
        Data* data = new (memory) Data;
        char* bytes = reinterpret_cast<char*>(data + 1);
        std::memcpy(bytes, host.data(), host.size());
        bytes[host.size()] = '\0';
        data->hostLength = std::uint32_t(host.size());
        return data;
    }
    static void release(Data* data) {
        // fetch_sub() returns the count before the subtraction, so 1 means this was the last
        // reference. acq_rel makes the other owners' writes visible before the destructor runs.
        if (data && data->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            data->~Data();
            ::operator delete(data);
        }
    }

    const char* host() const { return reinterpret_cast<const char*>(this + 1); }
    QByteArray hostBytes() const { return QByteArray(host(), qsizetype(hostLength)); }
    QString macPath() const {
        return *macPrefix + QString::fromUtf8(host() + hostSkip, qsizetype(hostLength - hostSkip));
    }
    QString name() const {
        return QFile::decodeName(QByteArray(host() + nameOffset, qsizetype(hostLength - nameOffset)));
    }
    static std::optional<std::int64_t> time(std::int64_t ms) {
        return ms == kNoTime ? std::nullopt : std::optional<std::int64_t>(ms);
    }

    // A package's size is its tree's, measured when first asked for (two
    // threads asking at once may both measure it).
    std::optional<std::uint64_t> fsSize() const {
        if (!folder) return fileSize;
        if (!package) return std::nullopt;
        std::uint64_t known = packageSize.load(std::memory_order_acquire);
        if (known == kUnknownSize) {
            known = treeSize(std::string(host(), hostLength));
            packageSize.store(known, std::memory_order_release);
        }
        return known;
    }
};

MetadataItem::MetadataItem(const MetadataItem& other) noexcept : d(other.d) {
    if (d) d->refs.fetch_add(1, std::memory_order_relaxed);
}

MetadataItem& MetadataItem::operator=(const MetadataItem& other) noexcept {
    // The new reference is taken before the old one is dropped, so assigning an item to itself
    // cannot bring the count to zero in between.
    if (other.d) other.d->refs.fetch_add(1, std::memory_order_relaxed);
    Data::release(std::exchange(d, other.d));
    return *this;
}

MetadataItem& MetadataItem::operator=(MetadataItem&& other) noexcept {
    if (this != &other) Data::release(std::exchange(d, std::exchange(other.d, nullptr)));
    return *this;
}

MetadataItem::~MetadataItem() { Data::release(d); }

namespace {

struct StatInfo {
    bool ok = false;
    mode_t mode = 0;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modifiedMs, createdMs, accessedMs;
    std::uint64_t device = 0, inode = 0;
};

// tv_nsec counts forward from tv_sec even before 1970: -1 s and 500000000 ns give -500 ms.
std::int64_t msOf(const statx_timestamp& t) { return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }

// Works relative to an open folder, so a walk needs no full path to ask about an entry. A symbolic
// link is described itself, not its target. On failure ok stays false and the other fields stay
// zero or empty.
StatInfo statEntry(int dirFd, const char* name) {
    StatInfo info;
    struct statx stx;
    const unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_ATIME | STATX_BTIME;
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &stx) != 0) return info;
    info.ok = true;
    info.mode = stx.stx_mode;
    info.size = stx.stx_size;
    info.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    info.inode = stx.stx_ino;
    // The kernel tells in stx_mask which fields it filled. A file system without birth times
    // leaves that bit clear, and the creation date then counts as absent instead of 1970.
    if (stx.stx_mask & STATX_MTIME) info.modifiedMs = msOf(stx.stx_mtime);
    if (stx.stx_mask & STATX_ATIME) info.accessedMs = msOf(stx.stx_atime);
    if (stx.stx_mask & STATX_BTIME) info.createdMs = msOf(stx.stx_btime);
    return info;
}

bool hasExtension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot && dot != name && dot[1] != 0;
}

// A package "Notes.app" shows as "Notes"; a name whose last dot is its first character stays
// whole. EntryCandidate::text() has to follow the same rule, or a query would test another name
// than value() returns.
QString displayNameOf(const QString& name, bool package) {
    if (!package) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QVariant dateValue(const std::optional<std::int64_t>& ms) {
    return ms ? QVariant(QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC)) : QVariant();
}

// Mac prefixes are few (one per search scope) and live as long as the process:
// the set is never destroyed, so a search thread still running while the
// process exits never reads a prefix freed under it.
const QString* internedPrefix(const QString& prefix) {
    static std::mutex mutex;
    static auto* prefixes = new std::set<QString>;
    std::lock_guard lock(mutex);
    // Elements of a std::set stay in place when others are inserted, so the pointer remains valid,
    // and equal prefixes yield the same pointer.
    return &*prefixes->insert(prefix).first;
}

// Builds an item from a finished stat. If the predicate already measured a package, that size is
// passed in so that fsSize() need not walk the tree again.
MetadataItem makeItem(std::string_view host, const QString* macPrefix, std::size_t hostSkip, const StatInfo& st,
                      const uti::TypeInfo* type, std::optional<std::uint64_t> packageSize = std::nullopt) {
    MetadataItem::Data* data = MetadataItem::Data::make(host);
    const std::size_t slash = host.rfind('/');
    data->nameOffset = std::uint32_t(slash == std::string_view::npos ? 0 : slash + 1);
    // Held to the path's length because macPath() subtracts the two as unsigned numbers, which
    // would wrap around below zero.
    data->hostSkip = std::uint32_t(std::min(hostSkip, host.size()));
    data->macPrefix = macPrefix;
    data->type = type;
    data->folder = S_ISDIR(st.mode);
    data->package = data->folder && uti::isBundleOrPackage(type);
    if (!data->folder) data->fileSize = st.size;
    data->device = st.device;
    data->inode = st.inode;
    if (packageSize) data->packageSize.store(*packageSize, std::memory_order_relaxed);
    const auto ms = [](const std::optional<std::int64_t>& t) { return t.value_or(MetadataItem::Data::kNoTime); };
    data->modifiedMs = ms(st.modifiedMs);
    data->createdMs = ms(st.createdMs);
    data->accessedMs = ms(st.accessedMs);
    return MetadataItem(data);
}

}  // namespace

// Gives an empty item when the path has no absolute host path, cannot be examined, or is neither a
// regular file nor a folder. Links drop out here because statEntry() does not follow them.
MetadataItem MetadataItem::forPath(const QString& macPath) {
    const QString host = root::hostPath(macPath);
    if (!host.startsWith(QLatin1Char('/'))) return {};
    const QByteArray hostBytes = vb::encodeHostName(host);
    const StatInfo st = statEntry(AT_FDCWD, hostBytes.constData());
    if (!st.ok || !(S_ISREG(st.mode) || S_ISDIR(st.mode))) return {};
    const qsizetype slash = host.lastIndexOf(QLatin1Char('/'));
    const QString name = host.mid(slash + 1);
    const QByteArray nameBytes = vb::encodeHostName(name);
    const uti::TypeInfo* type =
        uti::typeOf(std::string_view(nameBytes.constData(), size_t(nameBytes.size())), S_ISDIR(st.mode),
                    (st.mode & 0111) != 0 && !hasExtension(nameBytes.constData()));
    // The full Mac path serves as prefix and the full host path is skipped, so macPath() has
    // nothing to append.
    return makeItem(std::string_view(hostBytes.constData(), std::size_t(hostBytes.size())),
                    internedPrefix(root::macPath(host)), std::size_t(hostBytes.size()), st, type);
}

QString MetadataItem::path() const { return d ? d->macPath() : QString(); }
QString MetadataItem::hostPath() const { return d ? QFile::decodeName(d->hostBytes()) : QString(); }
QByteArray MetadataItem::hostPathBytes() const { return d ? d->hostBytes() : QByteArray(); }
QString MetadataItem::name() const { return d ? d->name() : QString(); }
removal::Identity MetadataItem::identity() const {
    return d ? removal::Identity{d->device, d->inode} : removal::Identity{};
}
bool MetadataItem::isFolder() const { return d && d->folder; }
bool MetadataItem::isPackage() const { return d && d->package; }
QString MetadataItem::contentType() const { return d ? uti::identifier(d->type) : QString(); }
std::optional<std::uint64_t> MetadataItem::size() const { return d ? d->fsSize() : std::nullopt; }

// A missing attribute, an unknown name and an empty item all give an invalid QVariant. The first
// request for a package's size may walk its tree on the calling thread.
QVariant MetadataItem::value(const QString& attribute) const {
    if (!d) return {};
    using md::Attr;
    switch (md::attributeNamed(attribute.toStdString())) {
    case Attr::Path: return d->macPath();
    case Attr::FSName: return d->name();
    case Attr::DisplayName: return displayNameOf(d->name(), d->package);
    case Attr::FSSize: {
        const auto s = d->fsSize();
        return s ? QVariant(qulonglong(*s)) : QVariant();
    }
    case Attr::ContentType: return uti::identifier(d->type);
    case Attr::ContentTypeTree: return uti::typeTree(d->type);
    case Attr::FSContentChangeDate: return dateValue(Data::time(d->modifiedMs));
    case Attr::FSCreationDate: return dateValue(Data::time(d->createdMs));
    case Attr::LastUsedDate: return dateValue(Data::time(d->accessedMs));
    case Attr::Unknown: return {};
    }
    return {};
}

// ---------------------------------------------------------------------------
// Queries

namespace {

// One search scope as walked: the host folder and the Mac path it stands for.
struct Scope {
    std::string host;                        // as given to the walker
    size_t hostLength = 0;                   // characters of `host` that the Mac prefix replaces
    std::string macPrefix;                   // Mac path without trailing slash ("" for "/")
    const QString* macPrefixText = nullptr;  // the same, interned for the scope's items
};

// Turns Mac folders into scopes to walk. Folders that do not resolve are dropped, as are those
// inside another, since overlapping scopes would report items twice. Nesting is judged on the
// realpath() form, while the walk keeps the path from root::hostPath(), so a folder reached
// through a link still shows its items under the Mac path of that link. An empty list means "/".
std::vector<Scope> resolveScopes(const QStringList& macFolders) {
    struct Candidate {
        Scope scope;
        std::string canonical;
    };
    std::vector<Candidate> found;
    const QStringList folders = macFolders.isEmpty() ? QStringList{QStringLiteral("/")} : macFolders;
    for (const QString& folder : folders) {
        const QString host = root::hostPath(folder);
        if (!host.startsWith(QLatin1Char('/'))) continue;
        const QByteArray hostBytes = vb::encodeHostName(host);
        char resolved[PATH_MAX];
        if (!::realpath(hostBytes.constData(), resolved)) continue;
        struct stat st;
        if (::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        Candidate c;
        c.scope.host = hostBytes.toStdString();
        c.scope.hostLength = c.scope.host == "/" ? 0 : c.scope.host.size();
        QString mac = root::macPath(host);
        if (mac == QLatin1String("/")) mac.clear();
        c.scope.macPrefix = vb::encodeHostName(mac).toStdString();
        c.scope.macPrefixText = internedPrefix(mac);
        c.canonical = resolved;
        found.push_back(std::move(c));
    }
    auto inside = [](const std::string& path, const std::string& folder) {
        // Treated apart because "/" already ends in the slash that the next test looks for behind
        // the folder. That slash keeps "/a/bc" from counting as inside "/a/b".
        if (folder == "/") return true;
        return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                                  path[folder.size()] == '/');
    };
    std::vector<Scope> out;
    // For "/a/b", "/a", "/a" the first lies inside the second, and the third equals the second,
    // which has the lower index, so one "/a" remains.
    for (size_t i = 0; i < found.size(); ++i) {
        bool covered = false;
        for (size_t j = 0; j < found.size() && !covered; ++j) {
            if (i == j || !inside(found[i].canonical, found[j].canonical)) continue;
            // Inside another scope; of two equal ones the first is kept.
            covered = found[i].canonical != found[j].canonical || j < i;
        }
        if (!covered) out.push_back(found[i].scope);
    }
    return out;
}

}  // namespace

struct MetadataQuery::Impl : std::enable_shared_from_this<MetadataQuery::Impl> {
    // Not owned. publish() and finish() use it under deliveryMutex after checking stopFlag, which
    // ~MetadataQuery sets before the object goes away.
    MetadataQuery* owner = nullptr;
    QString text;
    std::unique_ptr<md::Predicate> predicate;
    QStringList scopes;
    std::size_t batchResults = 1000;
    std::chrono::milliseconds batchDelay{100};
    Delivery delivery = Delivery::CallerLoop;

    std::atomic<bool> executed{false};
    std::atomic<bool> stopFlag{false};
    std::atomic<bool> complete{false};

    // Guards pending and lastPublish, which several walk workers may touch at once. The results
    // have a mutex of their own, so reading them does not hold up the walk.
    std::mutex pendingMutex;
    std::vector<MetadataItem> pending;
    std::chrono::steady_clock::time_point lastPublish;
    std::atomic<bool> publishQueued{false};

    mutable std::mutex resultsMutex;
    std::vector<MetadataItem> results;

    // Held while publishing and posting, and by stop(): once stop() returns no
    // notification is under way or still to come.
    std::recursive_mutex deliveryMutex;
    QObject* relay = nullptr;  // Delivery::CallerLoop off the main thread
    bool deliverOnMain = false;
    dispatch::Thread thread;

    // The last reference may be dropped on a thread other than the caller's. A QObject must be
    // deleted in the thread it lives in, so in that case its event loop does it.
    ~Impl() {
        if (!relay) return;
        if (relay->thread() == QThread::currentThread())
            delete relay;
        else
            relay->deleteLater();
    }

    // Needs pendingMutex held. A publish is due with a full batch, or with at least one item once
    // batchDelay has passed since the last publish was scheduled; by default that is 1000 items or
    // 100 ms.
    bool dueLocked(std::chrono::steady_clock::time_point now) const {
        return pending.size() >= batchResults || (!pending.empty() && now - lastPublish >= batchDelay);
    }

    void add(MetadataItem item) {
        bool due;
        {
            std::lock_guard<std::mutex> lock(pendingMutex);
            pending.push_back(std::move(item));
            due = dueLocked(std::chrono::steady_clock::now());
        }
        // Done after the lock is released: schedulePublish() takes pendingMutex itself, and with
        // GatheringThread the whole publish runs inside this call.
        if (due) schedulePublish();
    }

    // Called now and then during the walk, so a lone result does not wait for the end.
    void tick() {
        bool due;
        {
            std::lock_guard<std::mutex> lock(pendingMutex);
            due = dueLocked(std::chrono::steady_clock::now());
        }
        if (due) schedulePublish();
    }

    void schedulePublish() {
        // Lets one worker through until publish() clears the flag, so a fast walk does not flood
        // the loop with calls. The other workers' items simply wait in pending.
        if (publishQueued.exchange(true)) return;
        {
            std::lock_guard<std::mutex> lock(pendingMutex);
            lastPublish = std::chrono::steady_clock::now();
        }
        queuePublish();
    }

    // Moves at most one batch from the waiting items to the results and
    // announces it; true when more items still wait.
    bool publishBatch() {
        std::vector<MetadataItem> batch;
        bool more;
        {
            std::lock_guard<std::mutex> lock(pendingMutex);
            // With 2500 items waiting and a batch of 1000, three calls move 1000, 1000 and 500 and
            // return true, true and false.
            const auto n = long(std::min(pending.size(), batchResults));
            batch.assign(std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.begin() + n));
            pending.erase(pending.begin(), pending.begin() + n);
            more = !pending.empty();
        }
        if (batch.empty()) return false;
        {
            std::lock_guard<std::mutex> lock(resultsMutex);
            results.insert(results.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        }
        // resultsMutex is free again by now, so an observer can read the results from within the
        // notification.
        NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kMDQueryProgressNotification),
                                                                 owner);
        return more;
    }

    void publish() {
        std::lock_guard<std::recursive_mutex> guard(deliveryMutex);
        // Cleared before a batch is taken, so an item that arrives during delivery can schedule
        // another publish.
        publishQueued = false;
        if (stopFlag) return;
        if (!publishBatch() || stopFlag) return;
        if (delivery == Delivery::GatheringThread) {
            while (!stopFlag && publishBatch()) {}
        } else {
            // The rest follows in the next turns of the loop, one batch each.
            publishQueued = true;
            queuePublish();
        }
    }

    // Empties pending whether or not a batch is due, so the progress notifications come before the
    // final one. complete is set before posting, so an observer already sees isGatheringComplete()
    // as true.
    void finish() {
        std::lock_guard<std::recursive_mutex> guard(deliveryMutex);
        while (!stopFlag && publishBatch()) {}
        if (stopFlag) return;
        complete = true;
        NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kMDQueryDidFinishNotification),
                                                                 owner);
    }

    void queuePublish() {
        // A queued call may outlast the query, so it holds a weak pointer and does nothing once
        // Impl is gone.
        deliver([w = weak_from_this()] {
            if (auto self = w.lock()) self->publish();
        });
    }

    void deliver(std::function<void()> fn) {
        // Runs at once on the calling thread, which may be a walk worker. A caller must therefore
        // not hold pendingMutex, which publish() takes.
        if (delivery == Delivery::GatheringThread) {
            fn();
        } else if (deliverOnMain) {
            dispatch::asyncMain(std::move(fn));
        } else {
            dispatch::asyncOn(relay, std::move(fn));
        }
    }

    void gather(const std::vector<Scope>& walkScopes);
};

namespace {

// What the predicate sees of one directory entry during a walk; every answer
// is computed on first use only.
class EntryCandidate final : public md::Candidate {
public:
    // Keeps references to the scope and folder and a bare pointer to the name, so it must not
    // outlive the visit() call that supplied them. The views from text() point into that name or
    // into macPath_.
    EntryCandidate(const Scope& scope, const WalkDir& dir, const char* name, bool folder)
        : scope_(scope), dir_(dir), name_(name), folder_(folder) {}

    std::optional<std::string_view> text(md::Attr attr) override {
        switch (attr) {
        case md::Attr::Path: return std::string_view(macPath());
        case md::Attr::FSName: return std::string_view(name_);
        case md::Attr::DisplayName:
            if (!isPackage()) return std::string_view(name_);
            if (const char* dot = std::strrchr(name_, '.'); dot && dot != name_)
                return std::string_view(name_, size_t(dot - name_));
            return std::string_view(name_);
        default: return std::nullopt;
        }
    }

    std::optional<std::int64_t> size() override {
        if (folder_) {
            if (!isPackage()) return std::nullopt;
            if (!packageSize_) packageSize_ = treeSizeAt(dir_.fd.get(), name_, WalkOptions{1, 0, nullptr});
            return std::int64_t(*packageSize_);
        }
        const StatInfo& st = stat();
        return st.ok ? std::optional<std::int64_t>(std::int64_t(st.size)) : std::nullopt;
    }

    std::optional<std::int64_t> dateMs(md::Attr attr) override {
        const StatInfo& st = stat();
        switch (attr) {
        case md::Attr::FSContentChangeDate: return st.modifiedMs;
        case md::Attr::FSCreationDate: return st.createdMs;
        case md::Attr::LastUsedDate: return st.accessedMs;
        default: return std::nullopt;
        }
    }

    // The tests run from cheap to costly: a folder, or a file with an extension, is typed from its
    // name without a call to stat().
    const uti::TypeInfo* type() override {
        if (!type_) {
            // The execute bit only matters for files without an extension.
            const bool executable = !folder_ && !hasExtension(name_) && (stat().mode & 0111) != 0;
            type_ = uti::typeOf(name_, folder_, executable);
        }
        return type_;
    }

    bool isPackage() { return folder_ && uti::isBundleOrPackage(type()); }

    MetadataItem item() {
        const StatInfo& st = stat();
        const std::string host = dir_.childPath(name_);
        return makeItem(host, scope_.macPrefixText, scope_.hostLength, st, type(), packageSize_);
    }

    bool statOk() { return stat().ok; }

private:
    const StatInfo& stat() {
        // A flag of its own, not st_.ok, so that a failed stat is remembered as well and not
        // repeated.
        if (!statDone_) {
            st_ = statEntry(dir_.fd.get(), name_);
            statDone_ = true;
        }
        return st_;
    }

    const std::string& macPath() {
        if (macPath_.empty()) {
            macPath_ = scope_.macPrefix;
            // With an 8-byte host "/srv/mac", an empty prefix and the folder "/srv/mac/a/b", the
            // entry "c.txt" becomes "/a/b/c.txt". At depth 0 the prefix already stands for the
            // folder, so nothing goes between.
            if (dir_.depth > 0) macPath_.append(dir_.path, scope_.hostLength, std::string::npos);
            macPath_.push_back('/');
            macPath_.append(name_);
        }
        return macPath_;
    }

    const Scope& scope_;
    const WalkDir& dir_;
    const char* name_;
    bool folder_;
    bool statDone_ = false;
    StatInfo st_;
    const uti::TypeInfo* type_ = nullptr;
    std::optional<std::uint64_t> packageSize_;
    std::string macPath_;
};

class QueryVisitor final : public TreeVisitor {
public:
    // There must be a counter for each worker number passed to visit(), so gather() calls
    // walkWorkerCount() with the same options it walks with.
    QueryVisitor(MetadataQuery::Impl& query, const Scope& scope, int workers)
        : query_(query), scope_(scope), counters_(new Counter[size_t(workers)]) {}

    bool visit(const WalkDir& dir, const char* name, unsigned char type, int worker) override {
        // 4095 masks the low 12 bits, so each worker looks at the clock once in 4096 entries.
        if ((++counters_[worker].entries & 4095) == 0) query_.tick();
        if (type != DT_REG && type != DT_DIR) return false;  // links and special files are not items
        const bool folder = type == DT_DIR;
        EntryCandidate entry(scope_, dir, name, folder);
        // Decided apart from the match: a folder that fails the query is still searched, while a
        // package counts as one item and is not entered.
        const bool descend = folder && !entry.isPackage();
        // statOk() comes last, so an entry that fails the query is not examined just for this. It
        // drops entries that vanished meanwhile, whose zero mode would make a folder look like an
        // empty file.
        if (query_.predicate->matches(entry) && entry.statOk()) query_.add(entry.item());
        return descend;
    }

private:
    // Each counter fills a 64-byte slot so that workers do not contend for a cache line. A worker
    // writes its own slot alone, so no atomics are needed.
    struct alignas(64) Counter {
        unsigned long entries = 0;
    };
    MetadataQuery::Impl& query_;
    const Scope& scope_;
    std::unique_ptr<Counter[]> counters_;
};

}  // namespace

// The body of the query's thread. It walks the scopes in turn, with stopFlag able to end a walk
// early. A stopped query skips finish(); otherwise finish() is delivered by the same route as the
// batches.
void MetadataQuery::Impl::gather(const std::vector<Scope>& walkScopes) {
    WalkOptions options;
    options.stop = &stopFlag;
    for (const Scope& scope : walkScopes) {
        if (stopFlag) break;
        QueryVisitor visitor(*this, scope, walkWorkerCount(options));
        walkTree(scope.host, visitor, options);
    }
    if (stopFlag) return;
    deliver([w = weak_from_this()] {
        if (auto self = w.lock()) self->finish();
    });
}

MetadataQuery::MetadataQuery() : d(std::make_shared<Impl>()) { d->owner = this; }

// Stopping before joining matters: the other way round, the destructor would wait for the entire
// walk.
MetadataQuery::~MetadataQuery() {
    stop();  // also waits for a notification being posted right now
    d->thread.join();
}

std::unique_ptr<MetadataQuery> MetadataQuery::create(const QString& queryText, QString* error) {
    auto predicate = md::Predicate::parse(queryText, error);
    if (!predicate) {
        vb::log("metadata query rejected: %s", qPrintable(queryText));
        return nullptr;
    }
    std::unique_ptr<MetadataQuery> query(new MetadataQuery);
    query->d->text = queryText;
    query->d->predicate = std::move(predicate);
    return query;
}

QString MetadataQuery::queryText() const { return d->text; }
void MetadataQuery::setSearchScopes(const QStringList& macFolders) { d->scopes = macFolders; }
QStringList MetadataQuery::searchScopes() const { return d->scopes; }

void MetadataQuery::setBatching(int results, std::chrono::milliseconds delay) {
    d->batchResults = std::size_t(std::max(results, 1));
    d->batchDelay = delay;
}

bool MetadataQuery::execute(Delivery delivery) {
    // A query runs once. Later calls return false and change nothing, even after stop().
    if (d->executed.exchange(true)) return false;
    d->delivery = delivery;
    if (delivery == Delivery::CallerLoop) {
        d->deliverOnMain = dispatch::isMainThread();
        if (!d->deliverOnMain) d->relay = new QObject;  // lives in the calling thread
    }
    // Has to happen before the thread starts, because the workers read the predicate without a
    // lock.
    d->predicate->prepare(vb::now());
    d->lastPublish = std::chrono::steady_clock::now();
    std::vector<Scope> walkScopes = resolveScopes(d->scopes);
    // The thread's function owns this share of Impl and the scopes, so the references that
    // visitors and candidates hold stay valid until gather() returns.
    auto self = d;
    d->thread = dispatch::startThread(QStringLiteral("MetadataQuery"),
                                      [self, walkScopes = std::move(walkScopes)] { self->gather(walkScopes); });
    return true;
}

// True means that the walk has ended or was not started, not that the results are complete: with
// CallerLoop, batches and finish() may still wait in the loop.
bool MetadataQuery::waitForWalk(std::chrono::milliseconds timeout) const {
    return !d->thread.isValid() || d->thread.joinFor(timeout);
}

// The flag goes up before the lock is taken, so a thread busy publishing stops after its current
// batch instead of delivering the rest first. The mutex is recursive because an observer may call
// stop() from within a notification, on the very thread that holds it. The walk itself may still
// be winding down on return.
void MetadataQuery::stop() {
    d->stopFlag = true;
    std::lock_guard<std::recursive_mutex> wait(d->deliveryMutex);
}

bool MetadataQuery::isGathering() const { return d->executed && !d->complete && !d->stopFlag; }
bool MetadataQuery::isGatheringComplete() const { return d->complete; }
bool MetadataQuery::isStopped() const { return d->stopFlag; }

int MetadataQuery::resultCount() const {
    std::lock_guard<std::mutex> lock(d->resultsMutex);
    return int(d->results.size());
}

// The copy shares the item's data and stays usable after the lock is gone. Results are only
// appended, so an index keeps its item. An index out of range gives an empty item.
MetadataItem MetadataQuery::resultAtIndex(int index) const {
    std::lock_guard<std::mutex> lock(d->resultsMutex);
    if (index < 0 || size_t(index) >= d->results.size()) return {};
    return d->results[size_t(index)];
}

// value() works on the copy, outside resultsMutex, so measuring a package does not block
// publishing. The measured size is kept in the shared data for the next call.
QVariant MetadataQuery::valueOfAttribute(const QString& attribute, int index) const {
    return resultAtIndex(index).value(attribute);
}

}  // namespace vb
