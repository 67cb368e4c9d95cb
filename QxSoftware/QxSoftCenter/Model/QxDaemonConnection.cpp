#include "QxSoftware/QxSoftCenter/Model/QxDaemonConnection.h"

#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/distobj/distobj.h"
#include "platform/values/typed_read.h"

#include <condition_variable>
#include <mutex>
#include <optional>

struct QxDaemonConnection::State {
    QString name;
    std::chrono::milliseconds timeout;
    std::mutex mutex;
    std::condition_variable answered;
    QVariantMap info;
    std::optional<vb::Clock::TimePoint> lastAsk;
    bool asking = false;
    quint64 questions = 0;  // questions sent; `done` counts those that ended
    quint64 done = 0;
};

namespace {

// The answer when it has the expected form: every value a dictionary.
std::optional<QVariantMap> dictionaryFrom(const vb::CallResult& result) {
    if (!result.ok() || !vb::read::isDictionary(result.value)) return std::nullopt;
    const QVariantMap map = result.value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (!vb::read::isDictionary(it.value())) return std::nullopt;
    return map;
}

}  // namespace

QxDaemonConnection& QxDaemonConnection::sharedConnection() {
    static QxDaemonConnection* const instance = new QxDaemonConnection;
    return *instance;
}

QxDaemonConnection::QxDaemonConnection(const QString& connectionName, std::chrono::milliseconds timeout)
    : state_(std::make_shared<State>()) {
    state_->name = connectionName;
    state_->timeout = timeout;
}

QxDaemonConnection::~QxDaemonConnection() = default;

QVariantMap QxDaemonConnection::appAnalysisInfo() {
    std::unique_lock lock(state_->mutex);
    const vb::Clock::TimePoint now = vb::monotonicNow();
    if (state_->lastAsk && now - *state_->lastAsk < std::chrono::seconds(1)) return state_->info;
    state_->lastAsk = now;
    if (state_->asking) return state_->info;  // an earlier question still hangs
    state_->asking = true;
    const quint64 question = ++state_->questions;
    // The look-up asks the bus itself (on this thread, where the link to the
    // bus lives); the questions to the service go from a global queue.
    lock.unlock();
    const vb::DistantObjectRef proxy = vb::rootProxyForName(state_->name);
    lock.lock();
    if (!proxy) {  // nobody serves the name: nothing to wait for
        state_->asking = false;
        ++state_->done;
        return state_->info;
    }
    vb::dispatch::asyncGlobal([state = state_, proxy] {
        std::optional<QVariantMap> answer;
        if (proxy && proxy->conformsTo(QString::fromLatin1(kProtocol)))
            answer = dictionaryFrom(proxy->call(QStringLiteral("applicationsDictionary")));
        std::lock_guard done(state->mutex);
        if (answer) state->info = *answer;
        state->asking = false;
        ++state->done;
        state->answered.notify_all();
    });
    state_->answered.wait_for(lock, state_->timeout, [&] { return state_->done >= question; });
    return state_->info;
}
