/*
 * Runs the scan kinds on worker threads and passes their findings to one delegate. startScan()
 * claims a kind through its running_ flag and starts a thread whose runKind() calls the matching
 * scan method, clears the flag and sends scanEnd(). The scan methods reload the atomic delegate
 * pointer at every step and stop when it is null or progressRate() answers true. Leftovers take a
 * longer path: the application scan calls back into this object, which forwards the finding. The
 * thread handles are shared under mutex_, while preferProgress_ belongs to the leftover thread
 * alone.
 */
#include "libcleaner/QxCleanerLib.h"

#include <QVariantList>
#include <QVariantMap>

#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"

#include "platform/defaults/keys.h"
namespace {

const char* threadName(int kind) {
    switch (kind) {
    case QxCleanerScanLogsCaches: return "qx.scan.logs";
    case QxCleanerScanLanguages: return "qx.scan.language";
    case QxCleanerScanBinaries: return "qx.scan.binary";
    case QxCleanerScanBrowsers: return "qx.scan.browser";
    default: return "qx.scan.leftover";
    }
}

}  // namespace

// Group 10 is queued with the others although it has no answer, so the log list holds 22 groups
// and the browser list 27. Both counts set the size of a progress step.
QxCleanerLib::QxCleanerLib() {
    // Logs and caches: the caches first (2, 3), then the logs (0, 1), then the rest.
    scanCacheFilesEnums_ = {2, 3, 0, 1};
    for (int group = 4; group <= 21; ++group) scanCacheFilesEnums_ << group;
    for (int group = 22; group <= 48; ++group) scanBrowsersEnums_ << group;
}

// The workers use this object's members, which are destroyed only after this body returns, hence
// the long wait.
QxCleanerLib::~QxCleanerLib() { waitUntilFinished(QxCleanerScanAll, std::chrono::hours(1)); }

// Answers the slot shared by kKinds, threads_ and running_. Callers index with the result
// directly, so they must pass a single kind from kKinds, not a combination such as 0x06, which
// gives -1.
int QxCleanerLib::kindIndex(int kind) {
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (kKinds[i] == kind) return int(i);
    return -1;
}

vb::dispatch::Thread QxCleanerLib::thread(int kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_[std::size_t(kindIndex(kind))];
}

int QxCleanerLib::runningKinds() const {
    int kinds = 0;
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (running_[i].load()) kinds |= kKinds[i];
    return kinds;
}

// The new delegate also takes over the later reports of kinds already running, even when nothing
// new is started. With 0x02 running, a request for 0x12 starts only the browsers and answers 0x10.
int QxCleanerLib::startScan(QxCleanerDelegate* delegate, int scanFlag) {
    setScanDelegate(delegate);
    int started = 0;
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        const int kind = kKinds[i];
        if (!(scanFlag & kind)) continue;
        // A kind still running is left as it is; the others go on.
        if (running_[i].exchange(true)) continue;
        vb::dispatch::Thread worker =
            vb::dispatch::startThread(QString::fromLatin1(threadName(kind)), [this, kind] { runKind(kind); });
        {
            std::lock_guard<std::mutex> lock(mutex_);
            threads_[i] = worker;
        }
        started |= kind;
    }
    return started;
}

// Waits on the thread handles and not on running_, because that flag is cleared before scanEnd()
// is delivered. The handles are copied first so that mutex_ is not held during the wait. A kind
// that was never started counts as finished.
bool QxCleanerLib::waitUntilFinished(int scanFlag, std::chrono::milliseconds timeout) {
    std::array<vb::dispatch::Thread, 5> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads = threads_;
    }
    auto finished = [&] {
        for (std::size_t i = 0; i < kKinds.size(); ++i)
            if ((scanFlag & kKinds[i]) && threads[i].isValid() && !threads[i].isFinished()) return false;
        return true;
    };
    if (vb::dispatch::isMainThread()) return vb::dispatch::waitUntil(finished, timeout);
    // One deadline covers all the joins: with a timeout of 60 s, a first join that takes 45 s
    // leaves 15 s for the next.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        if (!(scanFlag & kKinds[i]) || !threads[i].isValid()) continue;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!threads[i].joinFor(std::max(left, std::chrono::milliseconds(0)))) return false;
    }
    return true;
}

void QxCleanerLib::runKind(int kind) {
    switch (kind) {
    case QxCleanerScanLogsCaches: scanLogsCaches(); break;
    case QxCleanerScanLanguages: scanLanguages(); break;
    case QxCleanerScanBinaries: scanBinaries(); break;
    case QxCleanerScanBrowsers: scanBrowsers(); break;
    case QxCleanerScanPreferences: scanPreferences(); break;
    }
    // The kind may be started again from here on; its end report comes last.
    running_[std::size_t(kindIndex(kind))].store(false);
    // The pointer is loaded again here, so the end report goes to the delegate set at this moment,
    // if there is one.
    if (QxCleanerDelegate* delegate = scanDelegate()) delegate->scanEnd(kind);
}

// --- logs and caches, browsers ---------------------------------------------------

void QxCleanerLib::scanLogsCaches() {
    // Must come before the loop, since the private-log groups answer from this stored listing.
    cacheFiles_.initPrivateLogs();
    const float step = 1.f / float(scanCacheFilesEnums_.size());
    for (int group : std::as_const(scanCacheFilesEnums_)) {
        const std::optional<QxPathDict> answer = cacheFiles_.cacheFiles(group);
        QxCleanerDelegate* delegate = scanDelegate();
        if (!delegate) return;
        // The record goes out before the progress step, so a group's finding is delivered even if
        // that step's answer stops the kind.
        delegate->addLogCacheRecord(group, answer);
        if (delegate->progressRate(QxCleanerScanLogsCaches, step)) return;
        vb::sleepFor(kLogGroupPause);
    }
}

void QxCleanerLib::scanBrowsers() {
    const float step = 1.f / float(scanBrowsersEnums_.size());
    for (int group : std::as_const(scanBrowsersEnums_)) {
        const std::optional<QxPathDict> answer = cacheFiles_.cacheFiles(group);
        QxCleanerDelegate* delegate = scanDelegate();
        if (!delegate) return;
        delegate->addBrowserCacheRecord(group, answer);
        if (delegate->progressRate(QxCleanerScanBrowsers, step)) return;
    }
}

// --- language folders ------------------------------------------------------------

void QxCleanerLib::setLanguageDefaults(vb::UserDefaults* appDefaults, vb::UserDefaults* globalDefaults) {
    // Only the pointers are kept, so both objects must outlive their use by a scan.
    appDefaults_.store(appDefaults);
    globalDefaults_.store(globalDefaults);
}

QStringList QxCleanerLib::removeLanguages() const {
    vb::UserDefaults* app = appDefaults_.load();
    vb::UserDefaults* global = globalDefaults_.load();
    if (!app) app = &vb::UserDefaults::standard();
    if (!global) global = &vb::UserDefaults::globalDefaults();

    // The system's first language is never removed; neither are these.
    QStringList kept{QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("fr"),      QStringLiteral("de"),
                     QStringLiteral("es"), QStringLiteral("it"), QStringLiteral("zh-Hans"), QStringLiteral("ko")};
    const QVariantList system = global->persistentDictionary().value(QxKey::AppleLanguages).toList();
    if (!system.isEmpty()) kept << system.first().toString();

    QStringList remove;
    for (const QVariant& entry : app->arrayForKey(QxKey::VelbrinLanguages)) {
        const QVariantMap language = entry.toMap();
        // A missing check value reads as false, so such a language counts as not kept.
        if (language.value(QStringLiteral("IsChecked_Column")).toBool()) continue;
        const QString name = language.value(QStringLiteral("LanguageName")).toString();
        // Names are compared exactly: an unchecked "zh-Hant" is offered although "zh-Hans" is
        // kept.
        if (!name.isEmpty() && !kept.contains(name)) remove << name;
    }
    return remove;
}

void QxCleanerLib::scanLanguages() {
    const QStringList apps = applicationFiles_.scanAppLanguagePaths();
    // Read once per scan; a choice changed while the loop runs takes effect at the next scan.
    const QStringList remove = removeLanguages();
    // With no applications the loop would report nothing, so the whole progress of 1 is given at
    // once.
    if (apps.isEmpty()) {
        if (QxCleanerDelegate* delegate = scanDelegate()) delegate->progressRate(QxCleanerScanLanguages, 1.f);
        return;
    }
    const float step = 1.f / float(apps.size());
    QMap<QString, QString> languages;
    for (const QString& app : apps) {
        applicationFiles_.appLanguage(app, languages, remove);
        QxCleanerDelegate* delegate = scanDelegate();
        if (!delegate) return;
        if (!languages.isEmpty()) delegate->addLanguageRecord(languages);
        // The map is reused, and without this the next application's report would repeat these
        // folders.
        languages.clear();
        if (delegate->progressRate(QxCleanerScanLanguages, step)) return;
    }
}

// --- executables -----------------------------------------------------------------

void QxCleanerLib::scanBinaries() {
    const QStringList apps = applicationFiles_.scanAppLanguagePaths();
    if (apps.isEmpty()) {
        if (QxCleanerDelegate* delegate = scanDelegate()) delegate->progressRate(QxCleanerScanBinaries, 1.f);
        return;
    }
    const float step = 1.f / float(apps.size());
    for (const QString& app : apps) {
        QStringList machFiles;
        QList<std::uint64_t> cutSizes;
        applicationFiles_.scanAppBinaries(app, &machFiles, &cutSizes);
        QxCleanerDelegate* delegate = scanDelegate();
        if (!delegate) return;
        if (!machFiles.isEmpty()) delegate->addBinaryCutRecord(app, machFiles, cutSizes);
        if (delegate->progressRate(QxCleanerScanBinaries, step)) return;
    }
}

// --- leftovers -------------------------------------------------------------------

void QxCleanerLib::scanPreferences() {
    // Starts as the full share; forwardLeftover() takes off what each finding reports. Findings of
    // 0.25 and 0.5 leave 0.25 for the closing step. It must be set before the scan begins calling
    // back.
    preferProgress_ = 1.f;
    applicationFiles_.setApplicationDelegate(this);
    applicationFiles_.scanPreferencesInfo();
    // Whatever the findings have not reported yet, possibly 0; also after a stop.
    if (QxCleanerDelegate* delegate = scanDelegate()) delegate->progressRate(QxCleanerScanPreferences, preferProgress_);
}

// `apps` is null for groups 49 and 50, and `path` is empty for 51. Without a delegate the answer
// is true, which asks the application scan to stop.
bool QxCleanerLib::forwardLeftover(int group, const QMap<QString, QStringList>* apps, const QString& path,
                                   float progress) {
    QxCleanerDelegate* delegate = scanDelegate();
    preferProgress_ -= progress;
    if (!delegate) return true;
    delegate->addPreferencesRecord(group, apps, path);
    return delegate->progressRate(QxCleanerScanPreferences, progress);
}

bool QxCleanerLib::brokePreferences(const QString& path, float progress) {
    return forwardLeftover(49, nullptr, path, progress);
}

bool QxCleanerLib::unExistAppPreferences(const QString& path, float progress) {
    return forwardLeftover(50, nullptr, path, progress);
}

bool QxCleanerLib::unExistApp(const QMap<QString, QStringList>& apps, float progress) {
    return forwardLeftover(51, &apps, QString(), progress);
}
