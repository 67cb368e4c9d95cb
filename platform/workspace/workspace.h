#pragma once
// The workspace: launching applications and programs, the running
// applications, ending them, opening URLs and files, and the index of the
// installed applications.
//
// Running applications are the processes whose executable lies in
// <name>.app/Contents/MacOS/ (read from /proc). An application bundle under the
// system root is a Mac-space bundle (its paths are Mac paths); the suite's own
// programs, which run from their build or install folder, are host-space bundles.
//
// Opening URLs, files and folders goes through an OpenHandler: by default the
// desktop's opener (xdg-open); tests install an OpenRecorder instead, which
// records each request and opens nothing.

#include "platform_workspace_export.h"

#include <sys/types.h>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

#include "platform/bundles/bundle.h"

namespace vb {

struct PLATFORM_WORKSPACE_EXPORT LaunchResult {
    pid_t pid = -1;  // the started process, -1 on failure
    QString error;   // why it failed; empty on success
    bool ok() const { return pid > 0; }
    explicit operator bool() const { return ok(); }
};

struct PLATFORM_WORKSPACE_EXPORT RunningApplication {
    pid_t pid = 0;
    Bundle bundle;             // the enclosing ".app" bundle
    QString bundleIdentifier;  // CFBundleIdentifier ("" when the bundle has none)
    QString localizedName;     // the bundle's localized name
    QString executablePath;    // host path of the running executable
    uid_t uid = uid_t(-1);     // the user it runs as (the owner of its /proc entry)
    // The bundle's path in its space (a Mac path when it lies under the root).
    QString bundlePath() const { return bundle.path(); }
};

// What an open request asks for.
struct PLATFORM_WORKSPACE_EXPORT OpenRequest {
    // Activate: bring a running application to the front.
    enum class Kind { Url, File, Reveal, Activate };
    Kind kind = Kind::Url;
    QUrl url;             // Kind::Url
    QString path;         // Kind::File and Kind::Reveal: a Mac path; Kind::Activate: the bundle's path
    QString application;  // Kind::File: a Mac path of the application to use, or ""
    pid_t pid = 0;        // Kind::Activate: the running process
};

class PLATFORM_WORKSPACE_EXPORT OpenHandler {
public:
    virtual ~OpenHandler() = default;
    // True when the request was handed to something that opens it.
    virtual bool open(const OpenRequest& request) = 0;
};

// Installs itself as the open handler while it lives (then restores the one
// before it) and records every request instead of opening it.
class PLATFORM_WORKSPACE_EXPORT OpenRecorder : public OpenHandler {
public:
    explicit OpenRecorder(bool answer = true);
    ~OpenRecorder() override;
    OpenRecorder(const OpenRecorder&) = delete;
    OpenRecorder& operator=(const OpenRecorder&) = delete;

    bool open(const OpenRequest& request) override;
    QList<OpenRequest> requests() const;
    QList<QUrl> openedUrls() const;
    QStringList openedFiles() const;          // Kind::File paths
    QStringList revealedPaths() const;        // Kind::Reveal paths
    QList<pid_t> activatedProcesses() const;  // Kind::Activate pids
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    OpenHandler* previous_;
};

namespace workspace {

// Starts the application's executable (Contents/MacOS/<CFBundleExecutable>),
// detached from this process, with the arguments. Fails (with a reason) when the
// bundle or its executable is missing or the executable cannot be started.
PLATFORM_WORKSPACE_EXPORT LaunchResult launchApplication(const Bundle& application, const QStringList& arguments = {});
// Same for an application bundle at a Mac path.
PLATFORM_WORKSPACE_EXPORT LaunchResult launchApplicationAtMacPath(const QString& macPath,
                                                                  const QStringList& arguments = {});
// Starts a program (a host path, or a name looked up in PATH), detached.
PLATFORM_WORKSPACE_EXPORT LaunchResult launchProgram(const QString& program, const QStringList& arguments = {},
                                                     const QString& workingDirectory = {});

// The running applications, ordered by pid. Processes of other users whose
// executable cannot be read are left out.
PLATFORM_WORKSPACE_EXPORT QList<RunningApplication> runningApplications();
PLATFORM_WORKSPACE_EXPORT std::optional<RunningApplication> runningApplication(pid_t pid);
PLATFORM_WORKSPACE_EXPORT QList<RunningApplication> runningApplicationsWithBundleIdentifier(const QString& identifier);
// The system root a running process works on, as root::systemRoot() answers
// it in that process (its VELBRIN_ROOT made absolute, "" for "/"); nothing
// when its environment cannot be read (another user's process, or gone).
PLATFORM_WORKSPACE_EXPORT std::optional<QString> systemRootOf(pid_t pid);

// Asks the process to quit (SIGTERM) or ends it (SIGKILL). True when the
// signal was delivered.
PLATFORM_WORKSPACE_EXPORT bool terminate(pid_t pid);
PLATFORM_WORKSPACE_EXPORT bool forceTerminate(pid_t pid);

// Open requests (through the current OpenHandler). Paths are Mac paths; a name
// that is not valid UTF-8 is given as escaped text (host_names.h) and reaches
// the desktop's opener as a file URL of its bytes.
PLATFORM_WORKSPACE_EXPORT bool openUrl(const QUrl& url);
PLATFORM_WORKSPACE_EXPORT bool openFile(const QString& macPath, const QString& applicationMacPath = {});
// Shows the item in the file manager (its folder, with the item selected where
// the file manager can).
PLATFORM_WORKSPACE_EXPORT bool revealPath(const QString& macPath);
// Asks for the running application to come to the front. The desktop handler
// brings the process's windows forward on the X display (through the window
// manager where there is one) and answers false when the process shows no
// window there or there is no display.
PLATFORM_WORKSPACE_EXPORT bool activateApplication(const RunningApplication& application);
// The address the desktop's opener is given for `url`: an application-store
// address ("macappstore:" or "macappstores:") as the same address with "http:"
// or "https:" (there is no store program here, its pages open in the
// browser); every other address as it is.
PLATFORM_WORKSPACE_EXPORT QUrl desktopUrlFor(const QUrl& url);
// The current handler; setOpenHandler(nullptr) restores the desktop opener.
PLATFORM_WORKSPACE_EXPORT OpenHandler* openHandler();
PLATFORM_WORKSPACE_EXPORT void setOpenHandler(OpenHandler* handler);

// The installed applications: every ".app" bundle in "/Applications" and the
// user's "~/Applications" under the system root and their plain sub-folders,
// down to `maxDepth` folder levels (not inside other bundles or packages, no
// linked folders), read afresh on each call.
struct PLATFORM_WORKSPACE_EXPORT InstalledApplication {
    QString path;        // Mac path
    QString identifier;  // CFBundleIdentifier
};
PLATFORM_WORKSPACE_EXPORT QList<InstalledApplication> installedApplications(int maxDepth = 6);
// The Mac path of an application with the identifier (compared ignoring case,
// as the Mac does), or "". The first in path order when several have it.
PLATFORM_WORKSPACE_EXPORT QString pathForApplicationWithBundleIdentifier(const QString& identifier);
PLATFORM_WORKSPACE_EXPORT bool hasApplicationWithBundleIdentifier(const QString& identifier);

}  // namespace workspace
}  // namespace vb
