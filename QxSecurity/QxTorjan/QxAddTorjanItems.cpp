/*
 * Keeps the local signature databases current. Construction copies the shipped seeds into the
 * product folder and moves staged files there; a background thread then repeats a cycle of
 * fetching an enciphered list, downloading newer databases into the temp folder, checking them and
 * moving them into the product folder. Callers and the thread share one Impl, whose mutex guards
 * the loop state while filesMutex guards file moves. A request starts the thread, is answered from
 * a recent success, or cuts the wait short. Stopping is final: stopLoop is never cleared, so the
 * object cannot be started again.
 */
#include "QxSecurity/QxTorjan/QxAddTorjanItems.h"

#include "QxSecurity/TorjanDbManipulator/QxSqliteManager.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxWebUtility.h"
#include "platform/bundles/bundle.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/weak_delegate.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/http/http_client.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>

namespace {

constexpr const char* kCategory = "security";
// The security library's resource bundle, whose "trojanDB" folder holds the seeds.
constexpr const char* kSecurityBundleId = "com.velbrin.tarvon.security";
// Waits are counted in steps, not seconds. With the default step of 2 seconds, 900 steps are 30
// minutes and the 300 after a failure are 10.
constexpr std::uint64_t kStepsAfterSuccess = 900;
constexpr std::uint64_t kStepsAfterFailure = 300;
// A request made this many wait steps after a successful cycle is answered from it.
constexpr std::uint64_t kFirstCachedStep = 1;
// With steps of 2 seconds, counts 1 to 9 cover roughly seconds 2 to 20 of the wait.
constexpr std::uint64_t kLastCachedStep = 9;

// Lies below the product folder, so moving a finished file up is normally a rename within one
// volume; rename() fails across volumes.
QString tempFolder() { return vb::root::productFolder() + QStringLiteral("/temp"); }

// Copies through a file beside the target that is renamed over it at the end.
bool copyReplacing(const QString& source, const QString& target) {
    // Each early return drops the QSaveFile without a commit, which leaves an existing target as
    // it was.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return false;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 16)).isEmpty())
        if (out.write(chunk) != chunk.size()) return false;
    // read() gives an empty array both at the end and on an error, so the error must be checked
    // before the commit or a truncated copy would replace the target.
    return in.error() == QFileDevice::NoError && out.commit();
}

// std::rename is used because it replaces an existing target on POSIX systems, where QFile::rename
// would refuse.
bool renameOver(const QString& from, const QString& to) {
    return std::rename(vb::encodeHostName(from).constData(), vb::encodeHostName(to).constData()) == 0;
}

// Gives lower-case hex, the form in which offers keep their digest. On failure it is empty and so
// cannot equal the non-empty digest it is compared with.
QString fileMd5(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file)) return {};
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace

// Held by shared pointer, with a second reference in the loop thread's closure. The options and
// both addresses are set in the constructor before the thread exists, which is why they are read
// without the lock.
struct QxAddTorjanItems::Impl {
    QxAddTorjanItems::Options options;
    QString listUrl;  // kWebRequestURL
    QString baseUrl;  // kWebRequestBaseURL

    // Shared between the caller's thread and the loop thread.
    mutable std::mutex mutex;
    // Seconds per wait step. The loop reads it anew before each sleep, so a change takes effect
    // from the next step.
    double sleepTime = 2.0;
    // Asks the loop to end its wait early; cleared when a cycle hands over its answer.
    bool isContinueLoop = false;
    bool stopLoop = false;
    // Result of the last finished cycle, not of one still running.
    bool updateSuccess = false;
    bool waiting = false;
    // Steps slept in the current wait, set back to 0 when a cycle begins.
    std::uint64_t loopCount = 0;
    // Date of the last list that was applied completely and carried one. A failed cycle leaves it
    // unchanged.
    QDateTime updateDate;
    // Who asked, made on the asking (main) thread. The loop thread only moves
    // it out under the lock and hands the answer to the main queue with it.
    std::optional<vb::WeakDelegate<QxAddTorjanDelegate>> delegate;
    vb::dispatch::Thread loopThread;
    // Set only while a request runs, so that a stop from another thread can cancel it.
    std::shared_ptr<vb::http::Task> runningTask;

    // Moves of files in the product folder, from either thread.
    std::mutex filesMutex;

    bool stopping() const {
        std::lock_guard lock(mutex);
        return stopLoop;
    }

    void seed();
    void promoteStaged();
    void checkDataBaseLoop();
    bool runCycle();
    bool fetchDataBase(const QxAddTorjanItems::Offer& offer);
    vb::Result<vb::http::Response> request(const vb::http::Request& request, const QString& destination);
};

// --- seeding -------------------------------------------------------------------------

QStringList QxAddTorjanItems::seedDataBasePaths() {
    return vb::Bundle::fromResources(QString::fromLatin1(kSecurityBundleId))
        .pathsForResourcesOfType(QStringLiteral("sql"), QStringLiteral("trojanDB"));
}

void QxAddTorjanItems::Impl::seed() {
    // A list given in the options replaces the bundle's seeds even when it is empty, which turns
    // seeding off.
    const QStringList seeds = options.seedPaths ? *options.seedPaths : QxAddTorjanItems::seedDataBasePaths();
    if (seeds.isEmpty()) return;
    const QString product = vb::root::productFolder();
    const QFileInfo folder(product);
    // Fails when something other than a folder has the name, or when mkdir() fails. mkdir() makes
    // one level only, so the parent must exist.
    if (!folder.isDir() && (folder.exists() || !QDir().mkdir(product))) {
        vb::logAt(vb::LogLevel::Error, kCategory, "cannot make the product folder %s", qPrintable(product));
        return;
    }
    std::lock_guard files(filesMutex);
    for (const QString& seedPath : seeds) {
        const QString target = product + u'/' + QFileInfo(seedPath).fileName();
        // A dangling link counts as present and goes on to the version test instead of being
        // overwritten as a missing file.
        if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink()) {
            if (!copyReplacing(seedPath, target))
                vb::logAt(vb::LogLevel::Error, kCategory, "cannot copy the seed database to %s", qPrintable(target));
            continue;
        }
        const auto local = QxSqliteManager::dataBaseForPath(target);
        const auto shipped = QxSqliteManager::dataBaseForPath(seedPath);
        // A seed replaces a local file only when both versions are known; an unreadable local file
        // stays as it is.
        if (!local || !shipped || local->version().isEmpty() || shipped->version().isEmpty()) continue;
        if (compareVersions(local->version(), shipped->version()) >= 0) continue;
        if (!copyReplacing(seedPath, target))
            vb::logAt(vb::LogLevel::Error, kCategory, "cannot replace %s by the seed database", qPrintable(target));
    }
}

// --- staged databases ----------------------------------------------------------------

void QxAddTorjanItems::Impl::promoteStaged() {
    std::lock_guard files(filesMutex);
    const QString product = vb::root::productFolder();
    for (const QString& staged : QxSqliteManager::dataBaseTempPaths()) {
        // Two failures are told apart: no result means the records could not be read, a null
        // reference inside the result means there is no database description. Either keeps the
        // file out of the product folder.
        const auto read = QxSqliteManager::readWholeDataBase(staged);
        if (!read || !*read) {
            vb::logAt(vb::LogLevel::Warning, kCategory, "the staged file %s is no signature database; left there",
                      qPrintable(staged));
            continue;
        }
        const QString target = product + u'/' + QFileInfo(staged).fileName();
        // A file of the same name in the product folder is replaced without comparing versions;
        // runCycle() has compared them before downloading.
        if (!renameOver(staged, target))
            vb::logAt(vb::LogLevel::Error, kCategory, "cannot move %s into the product folder", qPrintable(staged));
    }
}

void QxAddTorjanItems::copyToLocalPath() { d->promoteStaged(); }

bool QxAddTorjanItems::addItemByPath(const QString& path) {
    const QString product = QDir::cleanPath(vb::root::productFolder());
    const QString target = QDir::cleanPath(product + u'/' + path);
    // The path serves as source and, below the product folder, as target. With "../x.sql" the
    // cleaned target lies outside that folder and is refused.
    if (!target.startsWith(product + u'/')) return false;
    std::lock_guard files(d->filesMutex);
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) return false;
    return QFile::copy(path, target);
}

// --- the update list -----------------------------------------------------------------

std::optional<QVariantList> QxAddTorjanItems::arrayWithContentsOfData(const QByteArray& data) {
    const vb::PlistResult read = vb::readPlist(data);
    if (!read || !vb::read::isArray(read.value)) return std::nullopt;
    return read.value.toList();
}

// The name becomes both the end of the address and a file name in the temp folder. A slash is not
// among the permitted characters, so "../a.sql" fails.
bool QxAddTorjanItems::isAcceptableWebpath(const QString& webpath) {
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9._-]+\\.sql$"));
    return plainName.match(webpath).hasMatch();
}

QxAddTorjanItems::UpdateList QxAddTorjanItems::updateListFromArray(const QVariantList& array) {
    static const QRegularExpression hexDigest(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    UpdateList list;
    for (const QVariant& element : array) {
        // One bad element does not spoil the list: it is skipped and the others are kept. A
        // closing date is passed over here too and read after the loop.
        if (!vb::read::isDictionary(element)) continue;
        const QVariantMap map = element.toMap();
        Offer offer{vb::read::string(map, "name"), vb::read::string(map, "version"), vb::read::string(map, "webpath"),
                    vb::read::string(map, "md5")};
        if (offer.name.isEmpty() || offer.version.isEmpty() || !isAcceptableWebpath(offer.webpath)) {
            vb::logAt(vb::LogLevel::Warning, kCategory, "update list: offer \"%s\" skipped (name, version or webpath)",
                      qPrintable(offer.name.left(100)));
            continue;
        }
        // The digest is optional. Without one, fetchDataBase() goes by the records, name and
        // version alone.
        if (!offer.md5.isEmpty() && !hexDigest.match(offer.md5).hasMatch()) {
            vb::logAt(vb::LogLevel::Warning, kCategory, "update list: offer \"%s\" skipped (digest)",
                      qPrintable(offer.name.left(100)));
            continue;
        }
        offer.md5 = offer.md5.toLower();
        list.offers.append(offer);
    }
    // Only the last element can supply the date; otherwise it stays invalid and runCycle() keeps
    // the earlier one.
    if (!array.isEmpty() && vb::read::isDate(array.last())) list.date = array.last().toDateTime();
    return list;
}

std::optional<QxAddTorjanItems::UpdateList> QxAddTorjanItems::updateListFromData(const QByteArray& enciphered,
                                                                                 const QByteArray& key,
                                                                                 const QByteArray& iv) {
    const QByteArray plain =
        QxWebUtility::cryptorData(enciphered, key, iv, QxWebUtility::Decrypt, QxWebUtility::KindDES);
    // Null and empty differ here: null ends the reading, while an empty text still goes to the
    // property list reader.
    if (plain.isNull()) return std::nullopt;
    const auto array = arrayWithContentsOfData(plain);
    if (!array) return std::nullopt;
    return updateListFromArray(*array);
}

// Gives -1, 0 or 1. Digit runs compare as numbers and other characters one by one, so "1.10" is
// above "1.9" and "1.01" equals "1.1".
int QxAddTorjanItems::compareVersions(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            // Whole runs of digits, as numbers of any length: skip leading zeros,
            // then the longer run is larger, else the first differing digit decides.
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            // Skipping stops before the last digit, so a run of zeros keeps one: "0" and "00" both
            // come down to "0" and are equal.
            qsizetype si = i, sj = j;
            while (si < ei - 1 && a[si] == u'0') ++si;
            while (sj < ej - 1 && b[sj] == u'0') ++sj;
            // In "1.10" against "1.9" the runs are 2 and 1 digits long, so the first is larger. No
            // conversion to an integer is made, so long runs cannot overflow.
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            for (; si < ei; ++si, ++sj)
                if (a[si] != b[sj]) return a[si] < b[sj] ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // When one text is the beginning of the other, the longer is higher: "1.0" is above "1".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// --- the loop ------------------------------------------------------------------------

vb::Result<vb::http::Response> QxAddTorjanItems::Impl::request(const vb::http::Request& r, const QString& destination) {
    // The answer comes back to this thread's own event loop, so that a stop can
    // cancel the request instead of waiting for its time-out.
    QObject context;
    QEventLoop loop;
    std::optional<vb::Result<vb::http::Response>> result;
    std::shared_ptr<vb::http::Task> task;
    if (destination.isEmpty()) {
        task = vb::http::Client::shared().start(
            r,
            [&](const vb::Result<vb::http::Response>& answer) {
                result.emplace(answer);
                loop.quit();
            },
            {}, &context);
    } else {
        task = vb::http::Client::shared().download(
            r, destination,
            [&](const vb::Result<QString>& path) {
                // A download has no response to pass on, so an empty one stands for success.
                // Callers may look only at whether it succeeded; the data is in the destination
                // file.
                if (path)
                    result.emplace(vb::http::Response{});
                else
                    result.emplace(path.error());
                loop.quit();
            },
            {}, &context);
    }
    {
        std::lock_guard lock(mutex);
        runningTask = task;
        // A stop may have come before the task was stored, when there was nothing to cancel.
        // Storing it and testing the flag under one lock closes that gap.
        if (stopLoop) task->cancel();
    }
    // quit() has no effect on a loop that is not yet running, so entering exec() after the answer
    // has come would wait for ever.
    if (!result) loop.exec();
    std::lock_guard lock(mutex);
    runningTask.reset();
    // Relies on a callback having filled the result, so a cancelled task must be answered as well.
    return std::move(*result);
}

bool QxAddTorjanItems::Impl::fetchDataBase(const QxAddTorjanItems::Offer& offer) {
    const QString temp = tempFolder();
    if (!QDir().mkpath(temp)) {
        vb::logAt(vb::LogLevel::Error, kCategory, "cannot make %s", qPrintable(temp));
        return false;
    }
    const QString target = temp + u'/' + offer.webpath;
    // Not a database name until it has been checked (the ".download" suffix keeps
    // it out of the database lists).
    const QString download = temp + QStringLiteral("/.") + offer.webpath + QStringLiteral(".download");
    // Puts exactly one slash between base and name when the base ends in one slash or none.
    const QString url = baseUrl + (baseUrl.endsWith(u'/') ? QString() : QStringLiteral("/")) + offer.webpath;
    const auto got = request(vb::http::Request::get(QUrl(url)), download);
    if (!got) {
        vb::logAt(vb::LogLevel::Warning, kCategory, "cannot download %s: %s", qPrintable(offer.webpath),
                  qPrintable(got.error().text()));
        return false;
    }
    // Every refusal after the download goes through here, so that no rejected file stays in the
    // temp folder.
    auto refuse = [&](const char* why) {
        vb::logAt(vb::LogLevel::Warning, kCategory, "downloaded %s refused: %s", qPrintable(offer.webpath), why);
        QFile::remove(download);
        return false;
    };
    if (!offer.md5.isEmpty() && fileMd5(download) != offer.md5) return refuse("its digest differs from the list's");
    // Read whole as the scanner will read it: a description alone is not enough.
    const auto read = QxSqliteManager::readWholeDataBase(download);
    if (!read) return refuse("its records cannot be read");
    const QxDataBaseInfoRef info = *read;
    if (!info) return refuse("not a signature database");
    // The name must match exactly, but versions match by value: "1.01" in the file satisfies "1.1"
    // in the list.
    if (info->name() != offer.name || compareVersions(info->version(), offer.version) != 0)
        return refuse("its description differs from the list's");
    // Taken only for the rename, not during the download, so other file moves need not wait for
    // the network. It is released before promoteStaged() locks it again.
    std::lock_guard files(filesMutex);
    if (!renameOver(download, target)) return refuse("cannot move it into the staging folder");
    return true;
}

bool QxAddTorjanItems::Impl::runCycle() {
    // Without a list address the cycle counts as failed and the loop takes the shorter wait.
    if (listUrl.isEmpty()) return false;
    const auto answer = request(vb::http::Request::get(QUrl(listUrl)), QString());
    if (!answer) {
        vb::logAt(vb::LogLevel::Warning, kCategory, "update list: %s", qPrintable(answer.error().text()));
        return false;
    }
    // An answer that arrived can still carry an HTTP error status, which the test above does not
    // catch.
    if (!answer->ok()) {
        vb::logAt(vb::LogLevel::Warning, kCategory, "update list: HTTP %d", answer->status);
        return false;
    }
    const auto list = QxAddTorjanItems::updateListFromData(answer->body, options.listKey, options.listIv);
    if (!list) {
        vb::logAt(vb::LogLevel::Warning, kCategory, "update list: not a readable list");
        return false;
    }

    // Local descriptions: staged first, then active.
    QList<QxDataBaseInfoRef> locals;
    // Staged files count as local, so a database that waits in the temp folder is not downloaded
    // again.
    for (const QStringList& paths : {QxSqliteManager::dataBaseTempPaths(), QxSqliteManager::dataBasePaths()})
        for (const QString& path : paths)
            if (auto info = QxSqliteManager::dataBaseForPath(path)) locals.append(info);

    bool everyDataBase = true;
    for (const auto& offer : list->offers) {
        // Checked before each offer, so a stop does not begin another download.
        if (stopping()) return false;
        std::optional<QString> highest;
        for (const auto& info : locals)
            if (info->name() == offer.name && (!highest || compareVersions(info->version(), *highest) > 0))
                highest = info->version();
        // With local versions 1.8 and 1.9, the highest is 1.9: an offer of 1.10 is fetched, one of
        // 1.9 is passed over. Without a local database of that name the offer is fetched.
        if (highest && compareVersions(offer.version, *highest) <= 0) continue;
        if (!fetchDataBase(offer)) everyDataBase = false;
    }
    // Runs even when some downloads failed, so the good ones come into use at once; the cycle is
    // still reported as failed and tried again sooner.
    promoteStaged();
    if (!everyDataBase) return false;
    if (list->date.isValid()) {
        std::lock_guard lock(mutex);
        updateDate = list->date;
    }
    return true;
}

void QxAddTorjanItems::Impl::checkDataBaseLoop() {
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (stopLoop) return;
            loopCount = 0;
            waiting = false;
        }
        // Runs without the lock, since it waits for the network and locks the mutex itself.
        const bool success = runCycle();
        std::optional<vb::WeakDelegate<QxAddTorjanDelegate>> answer;
        QDateTime date;
        {
            std::lock_guard lock(mutex);
            updateSuccess = success;
            date = updateDate;
            // Taken with the request flag at once: a request made after this
            // point is answered by the next cycle.
            answer = std::exchange(delegate, std::nullopt);
            // A request that came during the cycle is met by this answer, so it must not start
            // another cycle.
            isContinueLoop = false;
            waiting = true;
        }
        // Called after the lock is released, with copies of the result and date, so the main
        // thread does not depend on the loop's later state.
        if (answer)
            answer->callOnMain([success, date](QxAddTorjanDelegate& page) { page.updateTrojanData(success, date); });

        const std::uint64_t limit = success ? kStepsAfterSuccess : kStepsAfterFailure;
        for (;;) {
            double step = 0;
            {
                std::lock_guard lock(mutex);
                // The stop is looked at once per step, so during a wait it can take up to one full
                // step to be noticed.
                if (stopLoop) return;
                if (isContinueLoop || loopCount >= limit) break;
                step = sleepTime;
            }
            vb::sleepForSeconds(step);
            std::lock_guard lock(mutex);
            ++loopCount;
        }
    }
}

// --- the interface -------------------------------------------------------------------

QxAddTorjanItems::QxAddTorjanItems() : QxAddTorjanItems(Options{}) {}

QxAddTorjanItems::QxAddTorjanItems(Options options) : d(std::make_shared<Impl>()) {
    d->options = std::move(options);
    d->listUrl = QxGlobalManager::sharedManager()->urlTrojanUpdateXML();
    d->baseUrl = QxGlobalManager::sharedManager()->urlTrojanUpdate();
    // Seeding goes first so that a staged database has the last word where both have the same file
    // name.
    d->seed();
    d->promoteStaged();
}

QxAddTorjanItems::~QxAddTorjanItems() { stopUpdateNotification(); }

namespace {

// Only one asker is held: a later request replaces an earlier one that is still unanswered, and a
// null delegate clears it.
void asker(std::optional<vb::WeakDelegate<QxAddTorjanDelegate>>& held, QxAddTorjanDelegate* delegate) {
    if (delegate)
        held.emplace(delegate);
    else
        held.reset();
}

}  // namespace

// The choice is made under the lock but carried out after it, because startUpdateNotification()
// locks the same mutex and a delegate may call back into this object.
void QxAddTorjanItems::startUpdate(QxAddTorjanDelegate* delegate) {
    bool start = false;
    bool answerNow = false;
    bool answerStopped = false;
    QDateTime date;
    {
        std::lock_guard lock(d->mutex);
        if (d->stopLoop) {
            answerStopped = true;
            date = d->updateDate;
        } else if (!d->loopThread.isValid()) {
            // Stored before the thread starts, so that the first cycle already has someone to
            // answer.
            asker(d->delegate, delegate);
            start = true;
        } else if (d->waiting && d->updateSuccess && d->loopCount >= kFirstCachedStep &&
                   d->loopCount <= kLastCachedStep) {
            answerNow = true;
            date = d->updateDate;
        } else {
            // During a wait this brings on the next cycle within a step; during a running cycle,
            // that cycle's answer serves the request.
            d->isContinueLoop = true;
            asker(d->delegate, delegate);
        }
    }
    if (start) startUpdateNotification(2.0);
    // Called directly on the caller's thread before startUpdate() returns, unlike the loop's
    // answers, which go through the main queue.
    if (answerNow && delegate) delegate->updateTrojanData(true, date);
    if (answerStopped && delegate) delegate->updateTrojanData(false, date);
}

void QxAddTorjanItems::startUpdateNotification(double stepSeconds) {
    std::lock_guard lock(d->mutex);
    // Set before the check below, so calling this on a running loop changes its step without
    // starting a second thread.
    d->sleepTime = stepSeconds;
    if (d->loopThread.isValid() || d->stopLoop) return;
    d->loopThread =
        vb::dispatch::startThread(QStringLiteral("velbrin-sigupdate"), [impl = d] { impl->checkDataBaseLoop(); });
}

void QxAddTorjanItems::stopUpdateNotification() {
    vb::dispatch::Thread thread;
    {
        std::lock_guard lock(d->mutex);
        d->stopLoop = true;
        if (d->runningTask) d->runningTask->cancel();
        thread = d->loopThread;
    }
    // The loop thread cannot wait for its own end, so a stop made from it only sets the flag.
    if (!thread.isValid() || thread.isCurrent()) return;
    // Waits without the mutex, which the loop needs in order to see the stop. It returns only when
    // the thread has ended, however long that takes.
    while (!thread.joinFor(std::chrono::milliseconds(100))) {}
}

QString QxAddTorjanItems::webRequestURL() const { return d->listUrl; }
QString QxAddTorjanItems::webRequestBaseURL() const { return d->baseUrl; }

double QxAddTorjanItems::sleepTime() const {
    std::lock_guard lock(d->mutex);
    return d->sleepTime;
}

bool QxAddTorjanItems::updateSuccess() const {
    std::lock_guard lock(d->mutex);
    return d->updateSuccess;
}

QDateTime QxAddTorjanItems::updateDate() const {
    std::lock_guard lock(d->mutex);
    return d->updateDate;
}

std::uint64_t QxAddTorjanItems::loopCount() const {
    std::lock_guard lock(d->mutex);
    return d->loopCount;
}

// Stays true after the loop has ended, since the handle is never cleared; isLoopFinished() tells
// the two apart.
bool QxAddTorjanItems::hasLoopThread() const {
    std::lock_guard lock(d->mutex);
    return d->loopThread.isValid();
}

bool QxAddTorjanItems::isLoopFinished() const {
    vb::dispatch::Thread thread;
    {
        std::lock_guard lock(d->mutex);
        thread = d->loopThread;
    }
    // Also true when no thread was ever started.
    return !thread.isValid() || thread.isFinished();
}
