/*
 * Keeps two process-wide callbacks, one that answers for a right and one that supplies an image
 * password, and runs a privileged request only when the first answers Granted. Both sit behind one
 * mutex; the asking functions copy the callback under the lock and call it after letting go, so a
 * callback may wait for the user or install another one without deadlock. FakeAuthorization swaps
 * in a callback of its own and puts the earlier one back when destroyed.
 */
#include "platform/task/authorization.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace vb::task {
namespace {

struct Seams {
    QMutex mutex;
    AuthorizationProvider authorization;
    PasswordProvider password;
};

Seams& seams() {
    static Seams s;
    return s;
}

AuthorizationProvider currentAuthorization() {
    QMutexLocker lock(&seams().mutex);
    return seams().authorization;
}

}  // namespace

struct FakeAuthorization::State {
    std::atomic<Authorization> answer;
    std::atomic<int> asked{0};
};

void setAuthorizationProvider(AuthorizationProvider provider) {
    QMutexLocker lock(&seams().mutex);
    seams().authorization = std::move(provider);
}

Authorization authorize(const QString& right, const Request& request) {
    const AuthorizationProvider provider = currentAuthorization();
    // The system's default: privileged tools run with the user's rights
    // under the system root, so there is nothing more to grant.
    if (!provider) return Authorization::Granted;
    return provider(right, request);
}

vb::Result<Outcome> runPrivileged(const Request& request, std::chrono::milliseconds timeout) {
    switch (authorize(QLatin1String(kAdminRight), request)) {
    case Authorization::Granted: return run(request, timeout);
    case Authorization::Cancelled:
        return Error{QStringLiteral("authorization"), kAuthorizationCanceled, QStringLiteral("the user cancelled")};
    case Authorization::Refused: break;
    }
    return Error{QStringLiteral("authorization"), kAuthorizationDenied, QStringLiteral("the right was refused")};
}

// The initialisers run before the body, so previous_ holds the provider from before this fake.
// Nested fakes must therefore end in reverse order of creation; otherwise one would put back the
// provider of a fake that is already gone.
FakeAuthorization::FakeAuthorization(Authorization answer)
    : state_(std::make_shared<State>()), previous_(currentAuthorization()) {
    state_->answer = answer;
    // The lambda shares ownership of the state, so a copy another thread has taken can still be
    // called after the fake is destroyed.
    setAuthorizationProvider([state = state_](const QString&, const Request&) {
        ++state->asked;
        return state->answer.load();
    });
}

FakeAuthorization::~FakeAuthorization() { setAuthorizationProvider(previous_); }

void FakeAuthorization::setAnswer(Authorization answer) { state_->answer = answer; }

int FakeAuthorization::asked() const { return state_->asked; }

void setPasswordProvider(PasswordProvider provider) {
    QMutexLocker lock(&seams().mutex);
    seams().password = std::move(provider);
}

std::optional<QString> askImagePassword(const QString& imageFileName) {
    PasswordProvider provider;
    {
        QMutexLocker lock(&seams().mutex);
        provider = seams().password;
    }
    if (!provider) return std::nullopt;
    return provider(imageFileName);
}

}  // namespace vb::task
