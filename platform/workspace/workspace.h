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

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <sys/types.h>

#include "platform/bundles/bundle.h"

namespace vb {

struct LaunchResult {
    pid_t pid = -1;  // the started process, -1 on failure
    QString error;   // why it failed; empty on success
    bool ok() const { return pid > 0; }
    explicit operator bool() const { return ok(); }
};

struct RunningApplication {
    pid_t pid = 0;
    Bundle bundle;              // the enclosing ".app" bundle
    QString bundleIdentifier;   // CFBundleIdentifier ("" when the bundle has none)
    QString localizedName;      // the bundle's localized name
    QString executablePath;     // host path of the running executable
    // The bundle's path in its space (a Mac path when it lies under the root).
    QString bundlePath() const { return bundle.path(); }
};

// What an open request asks for.
struct OpenRequest {
    enum class Kind { Url, File, Reveal };
    Kind kind = Kind::Url;
    QUrl url;                 // Kind::Url
    QString path;             // Kind::File and Kind::Reveal: a Mac path
    QString application;      // Kind::File: a Mac path of the application to use, or ""
};

class OpenHandler {
public:
    virtual ~OpenHandler() = default;
    // True when the request was handed to something that opens it.
    virtual bool open(const OpenRequest& request) = 0;
};

// Installs itself as the open handler while it lives (then restores the one
// before it) and records every request instead of opening it.
class OpenRecorder : public OpenHandler {
public:
    explicit OpenRecorder(bool answer = true);
    ~OpenRecorder() override;
    OpenRecorder(const OpenRecorder&) = delete;
    OpenRecorder& operator=(const OpenRecorder&) = delete;

    bool open(const OpenRequest& request) override;
    QList<OpenRequest> requests() const;
    QList<QUrl> openedUrls() const;
    QStringList openedFiles() const;    // Kind::File paths
    QStringList revealedPaths() const;  // Kind::Reveal paths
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
LaunchResult launchApplication(const Bundle& application, const QStringList& arguments = {});
// Same for an application bundle at a Mac path.
LaunchResult launchApplicationAtMacPath(const QString& macPath, const QStringList& arguments = {});
// Starts a program (a host path, or a name looked up in PATH), detached.
LaunchResult launchProgram(const QString& program, const QStringList& arguments = {},
                           const QString& workingDirectory = {});

// The running applications, ordered by pid. Processes of other users whose
// executable cannot be read are left out.
QList<RunningApplication> runningApplications();
std::optional<RunningApplication> runningApplication(pid_t pid);
QList<RunningApplication> runningApplicationsWithBundleIdentifier(const QString& identifier);

// Asks the process to quit (SIGTERM) or ends it (SIGKILL). True when the
// signal was delivered.
bool terminate(pid_t pid);
bool forceTerminate(pid_t pid);

// Open requests (through the current OpenHandler). Paths are Mac paths.
bool openUrl(const QUrl& url);
bool openFile(const QString& macPath, const QString& applicationMacPath = {});
// Shows the item in the file manager (its folder, with the item selected where
// the file manager can).
bool revealPath(const QString& macPath);
// The current handler; setOpenHandler(nullptr) restores the desktop opener.
OpenHandler* openHandler();
void setOpenHandler(OpenHandler* handler);

// The installed applications: every ".app" bundle in "/Applications" under the
// system root and its sub-folders (not inside other bundles), read afresh on
// each call.
struct InstalledApplication {
    QString path;        // Mac path
    QString identifier;  // CFBundleIdentifier
};
QList<InstalledApplication> installedApplications();
// The Mac path of an application with the identifier (compared ignoring case,
// as the Mac does), or "". The first in path order when several have it.
QString pathForApplicationWithBundleIdentifier(const QString& identifier);
bool hasApplicationWithBundleIdentifier(const QString& identifier);

}  // namespace workspace
}  // namespace vb
