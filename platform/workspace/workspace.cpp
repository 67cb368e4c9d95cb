/*
 * Opens URLs and files, brings applications forward, launches programs, and finds running and
 * installed applications. The open calls each fill in an OpenRequest for dispatchOpen, which
 * passes it to the installed handler or, without one, to DesktopOpener; handlerMutex guards that
 * choice. Launching by Mac path or by bundle narrows down to launchProgram, which DesktopOpener
 * also reaches when a file is to be opened with a given application. Running applications are
 * worked out from the executable links in /proc, installed ones from a depth-limited walk of the
 * application folders.
 */
#include "platform/workspace/workspace.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <algorithm>
#include <csignal>

#include "platform/files/host_listing.h"
#include "platform/files/host_names.h"
#include "platform/files/mac_paths.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/workspace/window_activation.h"

namespace vb {

// --- open handlers ---------------------------------------------------------

QUrl workspace::desktopUrlFor(const QUrl& url) {
    // No application store here: its addresses are the store's web pages.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("macappstore") && scheme != QLatin1String("macappstores")) return url;
    QUrl web(url);
    // Only the scheme changes, macappstores to https and macappstore to http; host, path and query
    // stay as they were.
    web.setScheme(scheme == QLatin1String("macappstores") ? QStringLiteral("https") : QStringLiteral("http"));
    return web;
}

namespace {

// What names the host file of a Mac path (or its folder) to another program:
// its host path, or, for a name that is not valid UTF-8 (escaped text, see
// host_names.h), its file URL, whose ASCII text keeps the bytes exact where a
// path argument would name the file spelt with U+FFFD. "" when the file is not
// there.
QString hostArgument(const QString& macPath, bool itsFolder) {
    QString host = root::hostPath(macPath);
    struct stat st;
    // The item itself is checked even when its folder is wanted, so revealing a missing item fails
    // instead of opening the folder. stat follows links, so a dangling link counts as missing.
    if (::stat(encodeHostName(host).constData(), &st) != 0) return QString();
    // "/a/b.txt" is cut to "/a". For "/b.txt" the last slash is at 0, and the minimum of 1 keeps
    // "/" instead of an empty path.
    if (itsFolder) host = host.left(std::max<qsizetype>(1, host.lastIndexOf(u'/')));
    // Tested after the cut: a folder with a valid name goes out as a plain path even when the file
    // in it needs a URL.
    return hasRawBytes(host) ? hostFileUrl(host).toString(QUrl::FullyEncoded) : host;
}

// Hands requests to the desktop's opener.
class DesktopOpener : public OpenHandler {
public:
    bool open(const OpenRequest& r) override {
        switch (r.kind) {
        case OpenRequest::Kind::Url: {
            const QUrl url = workspace::desktopUrlFor(r.url);
            // True means that xdg-open was started. It runs detached, so whether it then managed
            // to open the URL is not known here; the same holds for files and folders below.
            return url.isValid() && QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString()});
        }
        case OpenRequest::Kind::File: {
            const QString host = hostArgument(r.path, false);
            if (host.isEmpty()) return false;
            if (!r.application.isEmpty()) return workspace::launchApplicationAtMacPath(r.application, {host}).ok();
            return QProcess::startDetached(QStringLiteral("xdg-open"), {host});
        }
        case OpenRequest::Kind::Reveal: {
            // xdg-open gets the containing folder, so the item is not selected in it.
            const QString folder = hostArgument(r.path, true);
            return !folder.isEmpty() && QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
        }
        case OpenRequest::Kind::Activate: {
            QString why;
            if (workspace::detail::activateWindowsOfProcess(r.pid, &why)) return true;
            // The reason is known only here, so it is logged here; dispatchOpen adds its own
            // general warning for the failed request.
            logAt(LogLevel::Info, "workspace", "process %d not brought forward: %s", int(r.pid), qPrintable(why));
            return false;
        }
        }
        return false;
    }
};

// Guards the pointer below, not the handler's lifetime: whoever installs a handler keeps it alive
// until the requests made through it have returned.
QMutex handlerMutex;
OpenHandler* currentHandler = nullptr;

DesktopOpener& desktopOpener() {
    static DesktopOpener opener;
    return opener;
}

bool dispatchOpen(const OpenRequest& request) {
    OpenHandler* handler;
    {
        QMutexLocker lock(&handlerMutex);
        // The pointer is copied under the lock and called after its release. The mutex is not
        // recursive, so a handler that called openHandler() or opened something itself would
        // otherwise deadlock, and a slow one would hold up other threads.
        handler = currentHandler ? currentHandler : &desktopOpener();
    }
    if (handler->open(request)) return true;
    // A link that does nothing says why in the log (no desktop opener, no such file).
    const QString what = request.kind == OpenRequest::Kind::Url        ? request.url.toString()
                         : request.kind == OpenRequest::Kind::Activate ? QStringLiteral("process %1").arg(request.pid)
                                                                       : request.path;
    logAt(LogLevel::Warning, "workspace", "cannot open %s%s", qPrintable(what),
          handler == &desktopOpener() ? " (is xdg-open installed? xdg-utils)" : "");
    return false;
}

}  // namespace

struct OpenRecorder::Impl {
    mutable QMutex mutex;
    QList<OpenRequest> requests;
    bool answer = true;
};

// The answer is set before the recorder becomes the current handler, so a request from another
// thread cannot meet the default.
OpenRecorder::OpenRecorder(bool answer) : d(std::make_unique<Impl>()) {
    d->answer = answer;
    QMutexLocker lock(&handlerMutex);
    previous_ = currentHandler;
    currentHandler = this;
}

OpenRecorder::~OpenRecorder() {
    QMutexLocker lock(&handlerMutex);
    // Restores the earlier handler only while this recorder is still the current one; a handler
    // set in the meantime stays in place.
    if (currentHandler == this) currentHandler = previous_;
}

bool OpenRecorder::open(const OpenRequest& request) {
    QMutexLocker lock(&d->mutex);
    d->requests << request;
    return d->answer;
}

QList<OpenRequest> OpenRecorder::requests() const {
    QMutexLocker lock(&d->mutex);
    return d->requests;
}

namespace {
// Picks one field out of the requests of one kind, keeping their order and repeats. Callers pass
// the copy that requests() returns, so the recorder's lock is not held while filtering.
template <typename T, typename F>
QList<T> collect(const QList<OpenRequest>& requests, OpenRequest::Kind kind, F field) {
    QList<T> out;
    for (const OpenRequest& r : requests)
        if (r.kind == kind) out << field(r);
    return out;
}
}  // namespace

QList<QUrl> OpenRecorder::openedUrls() const {
    return collect<QUrl>(requests(), OpenRequest::Kind::Url, [](const OpenRequest& r) { return r.url; });
}
QStringList OpenRecorder::openedFiles() const {
    return collect<QString>(requests(), OpenRequest::Kind::File, [](const OpenRequest& r) { return r.path; });
}
QStringList OpenRecorder::revealedPaths() const {
    return collect<QString>(requests(), OpenRequest::Kind::Reveal, [](const OpenRequest& r) { return r.path; });
}

QList<pid_t> OpenRecorder::activatedProcesses() const {
    return collect<pid_t>(requests(), OpenRequest::Kind::Activate, [](const OpenRequest& r) { return r.pid; });
}

void OpenRecorder::clear() {
    QMutexLocker lock(&d->mutex);
    d->requests.clear();
}

namespace workspace {

OpenHandler* openHandler() {
    QMutexLocker lock(&handlerMutex);
    return currentHandler ? currentHandler : &desktopOpener();
}

// Null brings back the desktop opener. The handler is not owned.
void setOpenHandler(OpenHandler* handler) {
    QMutexLocker lock(&handlerMutex);
    currentHandler = handler;
}

bool openUrl(const QUrl& url) {
    OpenRequest r;
    r.kind = OpenRequest::Kind::Url;
    r.url = url;
    return dispatchOpen(r);
}

// With an empty applicationMacPath the desktop opener leaves the choice of program to xdg-open.
bool openFile(const QString& macPath, const QString& applicationMacPath) {
    OpenRequest r;
    r.kind = OpenRequest::Kind::File;
    r.path = macPath;
    r.application = applicationMacPath;
    return dispatchOpen(r);
}

bool revealPath(const QString& macPath) {
    OpenRequest r;
    r.kind = OpenRequest::Kind::Reveal;
    r.path = macPath;
    return dispatchOpen(r);
}

bool activateApplication(const RunningApplication& application) {
    OpenRequest r;
    r.kind = OpenRequest::Kind::Activate;
    r.pid = application.pid;
    // DesktopOpener activates by pid alone; the path goes along for other handlers and recorders
    // to see.
    r.path = application.bundlePath();
    return dispatchOpen(r);
}

// --- launching ---------------------------------------------------------------

namespace {

LaunchResult failure(const QString& why) {
    LaunchResult r;
    r.error = why;
    log("launch failed: %s", qPrintable(why));
    return r;
}

}  // namespace

// The arguments go to the program as a list without a shell, so spaces and quotes in them need no
// escaping. The program runs detached: its pid is returned, but its exit is not followed.
LaunchResult launchProgram(const QString& program, const QStringList& arguments, const QString& workingDirectory) {
    if (program.isEmpty()) return failure(QStringLiteral("no program given"));
    qint64 pid = 0;
    if (!QProcess::startDetached(program, arguments, workingDirectory, &pid) || pid <= 0)
        return failure(QStringLiteral("cannot start %1").arg(program));
    LaunchResult r;
    r.pid = pid_t(pid);
    return r;
}

// The checks go from the bundle to its executable to the host file, so the error names the first
// thing that is missing. The executable's path is translated with toHost before the file system is
// asked.
LaunchResult launchApplication(const Bundle& application, const QStringList& arguments) {
    if (!application.isValid()) return failure(QStringLiteral("no application bundle"));
    const QString exe = application.executablePath();
    if (exe.isEmpty()) return failure(QStringLiteral("%1 has no executable").arg(application.path()));
    const QString host = application.toHost(exe);
    if (!QFileInfo(host).isExecutable()) return failure(QStringLiteral("%1 is not executable").arg(exe));
    return launchProgram(host, arguments);
}

LaunchResult launchApplicationAtMacPath(const QString& macPath, const QStringList& arguments) {
    return launchApplication(Bundle::fromMacPath(macPath), arguments);
}

// --- running applications --------------------------------------------------

namespace {

QString executableOf(pid_t pid) {
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    char buffer[4096];
    // readlink adds no terminating zero, so the length n is what bounds the text. A link that
    // cannot be read, as when the process has ended, gives an empty path.
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    QString path = QString::fromLocal8Bit(buffer, n);
    // Linux appends this 10-character suffix when the executable was removed or replaced while
    // running. Without cutting it, the path would not be the one the program was started from.
    if (path.endsWith(QLatin1String(" (deleted)"))) path.chop(10);
    return path;
}

// The innermost "<x>.app" folder whose Contents/MacOS holds the executable.
QString enclosingAppFolder(const QString& executable) {
    // "/Applications/Foo.app/Contents/MacOS/Foo" splits into 6 parts, the first one empty. The
    // search starts at index 2, leaving room for Contents, MacOS and a name, matches "Foo.app"
    // there and returns "/Applications/Foo.app". Going backwards finds a helper application inside
    // another one before its host. Shorter paths start below 0 and give an empty result.
    const QStringList parts = executable.split(u'/');
    for (qsizetype i = parts.size() - 4; i >= 0; --i) {
        if (parts.at(i).endsWith(QLatin1String(".app"), Qt::CaseInsensitive) && parts.at(i).size() > 4 &&
            parts.at(i + 1) == QLatin1String("Contents") && parts.at(i + 2) == QLatin1String("MacOS"))
            return parts.mid(0, i + 1).join(u'/');
    }
    return {};
}

// A folder without a Mac path is still read as a bundle, by its host path.
Bundle bundleAtHostFolder(const QString& hostFolder) {
    const QString mac = root::macPath(hostFolder);
    return mac.isEmpty() ? Bundle::fromHostPath(hostFolder) : Bundle::fromMacPath(mac);
}

// Gives nothing for a process that has ended, whose link cannot be read, or that does not run from
// a valid bundle. `bundles` may be null; otherwise it keeps the bundle of each folder, invalid
// ones too, so that several processes of one application read it once.
std::optional<RunningApplication> applicationFor(pid_t pid, QHash<QString, Bundle>* bundles) {
    const QString exe = executableOf(pid);
    if (exe.isEmpty()) return std::nullopt;
    const QString folder = enclosingAppFolder(exe);
    if (folder.isEmpty()) return std::nullopt;
    Bundle bundle;
    if (bundles && bundles->contains(folder)) {
        bundle = bundles->value(folder);
    } else {
        bundle = bundleAtHostFolder(folder);
        if (bundles) bundles->insert(folder, bundle);
    }
    if (!bundle.isValid()) return std::nullopt;
    RunningApplication app;
    app.pid = pid;
    app.bundle = bundle;
    app.bundleIdentifier = bundle.bundleIdentifier();
    app.localizedName = bundle.localizedName();
    app.executablePath = exe;
    struct stat entry {};
    // The owner of the process's /proc folder is taken as its user. If the process ended in the
    // meantime, uid keeps its initial value.
    if (::stat(("/proc/" + QByteArray::number(pid)).constData(), &entry) == 0) app.uid = entry.st_uid;
    return app;
}

}  // namespace

QList<RunningApplication> runningApplications() {
    QList<pid_t> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool ok = false;
        const int pid = e.toInt(&ok);
        // Process folders have purely numeric names; others, such as "sys", fail the conversion.
        if (ok && pid > 0) pids << pid;
    }
    // The folder listing is ordered as text, with "10" before "9"; sorting the numbers gives
    // ascending pids.
    std::sort(pids.begin(), pids.end());
    QHash<QString, Bundle> bundles;
    QList<RunningApplication> apps;
    for (pid_t pid : pids)
        if (auto app = applicationFor(pid, &bundles)) apps << *app;
    return apps;
}

std::optional<RunningApplication> runningApplication(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    return applicationFor(pid, nullptr);
}

QList<RunningApplication> runningApplicationsWithBundleIdentifier(const QString& identifier) {
    QList<RunningApplication> found;
    // An empty identifier matches nothing; otherwise it would match the bundles that have none.
    if (identifier.isEmpty()) return found;
    for (const RunningApplication& app : runningApplications())
        if (app.bundleIdentifier.compare(identifier, Qt::CaseInsensitive) == 0) found << app;
    return found;
}

// Three outcomes: nullopt when the process cannot be examined, an empty string when it has no root
// set or the root is "/", otherwise the cleaned absolute path. The environment in /proc is the one
// the process started with, so later changes of its own do not show.
std::optional<QString> systemRootOf(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QFile environment(proc + QLatin1String("environ"));
    if (!environment.open(QIODevice::ReadOnly)) return std::nullopt;
    QString root;
    // Entries are separated by zero bytes. sizeof counts the literal's closing zero, hence the -1,
    // which skips the 13 characters of the prefix. If the variable occurs twice, the last one
    // wins.
    for (const QByteArray& entry : environment.readAll().split('\0'))
        if (entry.startsWith("VELBRIN_ROOT=")) root = QFile::decodeName(entry.mid(int(sizeof "VELBRIN_ROOT=") - 1));
    if (root.isEmpty()) return QString();
    // A relative root is the process's own working folder's business.
    if (QDir::isRelativePath(root)) {
        const QString cwd = QFileInfo(proc + QLatin1String("cwd")).symLinkTarget();
        if (cwd.isEmpty()) return std::nullopt;
        // With the working folder "/home/u" and the root "../r", this gives "/home/u/../r", which
        // cleanPath turns into "/home/r".
        root = cwd + QLatin1Char('/') + root;
    }
    root = QDir::cleanPath(root);
    if (root == QLatin1String("/")) root.clear();
    return root;
}

// pid 0 and negative pids name process groups (or every process) for kill():
// never signal those.
bool terminate(pid_t pid) { return pid > 0 && ::kill(pid, SIGTERM) == 0; }
// SIGKILL cannot be caught or ignored, so the process gets no chance to save anything. As with
// terminate, true means that the signal was sent, not that the process is gone.
bool forceTerminate(pid_t pid) { return pid > 0 && ::kill(pid, SIGKILL) == 0; }

// --- installed applications ------------------------------------------------

namespace {

// The starting folder has depth 0. With maxDepth 1, "Foo.app" and "Sub/Bar.app" are found but
// "Sub/Deep/X.app" is not; a negative maxDepth finds nothing.
void collectApplications(const QString& macFolder, int depth, int maxDepth, QList<InstalledApplication>& out) {
    if (depth > maxDepth) return;
    // By the names' bytes: an application whose name is not valid UTF-8 is
    // installed all the same.
    const auto entries = listHostFolder(root::hostPath(macFolder), ListOrder::ByName);
    // A folder that is missing or cannot be listed adds nothing, and the walk goes on with the
    // others.
    if (!entries) return;
    for (const HostEntry& entry : *entries) {
        if (!entry.isFolder() || entry.name.startsWith(u'.')) continue;  // hidden ones are no applications
        const QString mac = macFolder + u'/' + entry.name;
        const qsizetype dot = entry.name.lastIndexOf(u'.');
        if (dot > 0 && entry.name.mid(dot + 1).compare(QLatin1String("app"), Qt::CaseInsensitive) == 0) {
            const Bundle app = Bundle::fromMacPath(mac);
            // Listed even when the bundle gives no identifier. The walk does not go into an
            // application, so helpers inside it are not listed, and other packages are skipped as
            // well.
            out << InstalledApplication{mac, app.bundleIdentifier()};
        } else if (!hasPackageExtension(entry.name)) {
            collectApplications(mac, depth + 1, maxDepth, out);
        }
    }
}

}  // namespace

QList<InstalledApplication> installedApplications(int maxDepth) {
    QList<InstalledApplication> apps;
    // This order matters for lookups by identifier: the first match wins, so an application here
    // comes before one with the same identifier in the user's folder.
    collectApplications(vb::macpaths::applications(), 0, maxDepth, apps);
    collectApplications(vb::macpaths::userApplications(), 0, maxDepth, apps);
    return apps;
}

QString pathForApplicationWithBundleIdentifier(const QString& identifier) {
    if (identifier.isEmpty()) return {};
    // The folders are walked again on each call, so new and removed applications show at once, but
    // repeated lookups cost a full scan each.
    for (const InstalledApplication& app : installedApplications())
        if (app.identifier.compare(identifier, Qt::CaseInsensitive) == 0) return app.path;
    return {};
}

bool hasApplicationWithBundleIdentifier(const QString& identifier) {
    return !pathForApplicationWithBundleIdentifier(identifier).isEmpty();
}

}  // namespace workspace
}  // namespace vb
