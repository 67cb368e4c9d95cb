#pragma once
// The two seams of a privileged or protected run.
//
// Authorisation: before each privileged run the system asks for a right
// ("system.privilege.admin"). On this system privileged tools run with the
// user's own rights under the system root, so the default answer is Granted;
// a provider (a dialog, or FakeAuthorization in tests) may answer otherwise.
// The provider is asked again for every run: a refusal or a cancel is never
// remembered as granted.
//
//   auto outcome = vb::task::runPrivileged({"/bin/rm", {"-r", "-d", "-f", path}});
//   if (!outcome) ... not run: cancelled (code kAuthorizationCanceled), refused, or failed
//
// Password: a disk image's password comes from a provider that the main
// application fills with its dialog; with none, the answer is "cancelled"
// (std::nullopt). The password is handed back to the caller only, never logged.
//
// Safe from any thread; a provider is called on the asking thread.

#include "platform_task_export.h"

#include <QString>

#include <functional>
#include <optional>

#include "platform/log/result.h"
#include "platform/task/task.h"

namespace vb::task {

enum class Authorization { Granted, Cancelled, Refused };

inline constexpr int kAuthorizationDenied = -60005;
inline constexpr int kAuthorizationCanceled = -60006;
inline const char* const kAdminRight = "system.privilege.admin";

using AuthorizationProvider = std::function<Authorization(const QString& right, const Request& request)>;
// Installs the provider; an empty function restores the system's default.
PLATFORM_TASK_EXPORT void setAuthorizationProvider(AuthorizationProvider provider);
// Asks the provider (or the default) for the right to run the request.
PLATFORM_TASK_EXPORT Authorization authorize(const QString& right, const Request& request);

// Asks for kAdminRight, then runs the request as vb::task::run does. An error
// with code kAuthorizationCanceled or kAuthorizationDenied when not granted.
PLATFORM_TASK_EXPORT vb::Result<Outcome> runPrivileged(const Request& request,
                                                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Answers every request with `answer` while it lives and counts the questions;
// the provider before it comes back afterwards.
class PLATFORM_TASK_EXPORT FakeAuthorization {
public:
    explicit FakeAuthorization(Authorization answer);
    ~FakeAuthorization();
    FakeAuthorization(const FakeAuthorization&) = delete;
    FakeAuthorization& operator=(const FakeAuthorization&) = delete;

    void setAnswer(Authorization answer);
    int asked() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    AuthorizationProvider previous_;
};

// The password for a disk image (the dialog shows its file name); nullopt
// when the user cancelled or no provider is installed.
using PasswordProvider = std::function<std::optional<QString>(const QString& imageFileName)>;
PLATFORM_TASK_EXPORT void setPasswordProvider(PasswordProvider provider);
PLATFORM_TASK_EXPORT std::optional<QString> askImagePassword(const QString& imageFileName);

}  // namespace vb::task
