/*
 * Records when applications were last seen running and answers that to accepted callers. The
 * constructor loads the stored dates; start() publishes the object and sets the timer, whose ticks
 * call sample(). Each look updates lastSeen_ and marks it dirty, and save() writes it out once
 * enough time has passed. stop() ends the looks, saves and then drops the connection.
 */
#include "outside/QxDaemon/QxAppAnalysisServer.h"

#include "platform/dispatch/clock.h"
#include "platform/dispatch/timer.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"
#include "platform/workspace/workspace.h"

#include <QFileInfo>

#include <unistd.h>

namespace {

constexpr auto kLookInterval = std::chrono::seconds(10);
constexpr qint64 kSaveInterval = 60;  // seconds

QStringList runningIdentifiers() {
    QStringList identifiers;
    // Applications of other users, and those without a bundle identifier, are not recorded.
    for (const vb::RunningApplication& app : vb::workspace::runningApplications())
        if (app.uid == ::getuid() && !app.bundleIdentifier.isEmpty()) identifiers << app.bundleIdentifier;
    return identifiers;
}

}  // namespace

QString QxAppAnalysisServer::storePath() {
    return vb::root::productFolder() + QStringLiteral("/QxDaemon/appUsage.plist");
}

QxAppAnalysisServer::QxAppAnalysisServer(const QStringList& acceptedFolders)
    : acceptedFolders_(acceptedFolders), running_(runningIdentifiers) {
    addProtocol(QString::fromLatin1(kProtocol));
    addMethod(QStringLiteral("applicationsDictionary"),
              [this](const QVariantList&) { return QVariant(applicationsDictionary()); });
    load();
    // Counts as a save, so the first periodic write comes no earlier than 60 s after construction.
    lastSave_ = vb::now();
}

QxAppAnalysisServer::~QxAppAnalysisServer() { stop(); }

void QxAppAnalysisServer::load() {
    const QString path = storePath();
    if (!QFileInfo::exists(path)) return;
    const vb::PlistResult read = vb::readPlistFile(path);
    // The result is handed over before it is judged, so writeBack_ also learns of a failed read.
    writeBack_.read(read);
    if (!read.ok() || !vb::read::isDictionary(read.value)) {
        vb::logAt(vb::LogLevel::Warning, "daemon", "the store %s cannot be read; starting afresh", qPrintable(path));
        return;
    }
    const QVariantMap stored = read.value.toMap();
    // A value that is no date is skipped by itself; the other entries still load.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (vb::read::isDate(it.value())) lastSeen_.insert(it.key(), it.value().toDateTime());
}

bool QxAppAnalysisServer::start(QString* error) {
    // shared_from_this() needs an owning shared_ptr, so start() cannot be called from the
    // constructor or on a server on the stack.
    auto self = std::static_pointer_cast<QxAppAnalysisServer>(shared_from_this());
    connection_ = vb::DistantConnection::vend(QString::fromLatin1(kConnectionName), self, error);
    if (!connection_) return false;
    // The server owns the timer and the connection, so a strong pointer in their callbacks would
    // keep it alive through its own members.
    const std::weak_ptr<QxAppAnalysisServer> weak = self;
    connection_->setAcceptCaller([weak](const vb::CallerInfo& caller) {
        const auto server = weak.lock();
        return server && server->acceptsCaller(caller);
    });
    // Looks once right away; the timer's first tick is 10 s off.
    sample();
    timer_ = vb::Timer::repeating(kLookInterval, [weak] {
        if (const auto server = weak.lock()) server->sample();
    });
    return true;
}

// May run twice, as when the owner calls it before the destructor does: timer and connection are
// gone by then, and save() returns at once unless the earlier write failed.
void QxAppAnalysisServer::stop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    // At the end nothing is left to try again: a failed write is logged there.
    static_cast<void>(save());
    if (connection_) connection_->invalidate();
    connection_.reset();
}

void QxAppAnalysisServer::sample() {
    const QDateTime now = vb::now();
    for (const QString& identifier : running_()) {
        // Only an identifier not seen before is announced to writeBack_; later looks just replace
        // its date.
        if (!lastSeen_.contains(identifier)) writeBack_.add(QVariantMap{{identifier, now}});
        lastSeen_.insert(identifier, now);
        dirty_ = true;
    }
    // A store not written stays dirty and is tried again next time (the failure is logged there).
    if (dirty_ && lastSave_.secsTo(now) >= kSaveInterval) static_cast<void>(save());
}

bool QxAppAnalysisServer::save() {
    if (!dirty_) return true;
    QVariantMap stored;
    for (auto it = lastSeen_.cbegin(); it != lastSeen_.cend(); ++it) stored.insert(it.key(), it.value());
    QString error;
    // Within the bound of what was read and added; a refused store is left as it was.
    if (!writeBack_.writeKeepingText(storePath(), stored, &error)) {
        vb::logAt(vb::LogLevel::Error, "daemon", "cannot write %s: %s", qPrintable(storePath()), qPrintable(error));
        return false;
    }
    dirty_ = false;
    // Moves only after a successful write. With the last save at 0 s, the look at 60 s writes; if
    // that fails, the look at 70 s tries again instead of waiting another minute.
    lastSave_ = vb::now();
    return true;
}

// Entries are never dropped from lastSeen_, so applications that have quit stay in the answer with
// their last date.
QVariantMap QxAppAnalysisServer::applicationsDictionary() const {
    QVariantMap answer;
    for (auto it = lastSeen_.cbegin(); it != lastSeen_.cend(); ++it)
        answer.insert(it.key(), QVariantMap{{QStringLiteral("lastedUsed"), double(it.value().toSecsSinceEpoch())}});
    return answer;
}

bool QxAppAnalysisServer::acceptsCaller(const vb::CallerInfo& caller) const {
    // The program is told by its resolved /proc link. A caller without a pid, or whose link cannot
    // be read, gives an empty path and is refused.
    const QString executable =
        caller.pid > 0 ? QFileInfo(QStringLiteral("/proc/%1/exe").arg(caller.pid)).canonicalFilePath() : QString();
    if (caller.uid == qint64(::getuid()) && !executable.isEmpty()) {
        for (const QString& folder : acceptedFolders_) {
            // A folder that does not exist resolves to an empty string; without the check the
            // prefix would be "/" and match every executable.
            const QString canonical = QFileInfo(folder).canonicalFilePath();
            // The added slash keeps "/opt/suite" from also accepting "/opt/suite2/tool".
            if (!canonical.isEmpty() && executable.startsWith(canonical + QLatin1Char('/'))) return true;
        }
    }
    vb::logAt(vb::LogLevel::Warning, "daemon",
              "refused a call from process %lld (%s, uid %lld): not one of the suite's programs", caller.pid,
              executable.isEmpty() ? "unknown executable" : qPrintable(executable), caller.uid);
    return false;
}
