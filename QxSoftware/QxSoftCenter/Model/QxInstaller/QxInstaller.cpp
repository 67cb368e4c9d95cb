/*
 * Turns a downloaded path into installed software by recursion: the path is classified, an archive
 * or disk image is opened into a folder, and that folder goes through the same classification
 * until something installable is reached. Applications, widgets and preference panes end in one
 * swap routine, while installer packages go to the system's installer tool. File work uses the
 * process's own rights where the parent folder is writable and a privileged cp or rm where it is
 * not. Two counters shared by one run let the top-level call notice that every application it met
 * was skipped.
 */
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxInstaller.h"

#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxAttachDiskImage.h"
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxPrivilegedTask.h"
#include "platform/bundles/bundle.h"
#include "platform/files/host_listing.h"
#include "platform/files/host_names.h"
#include "platform/files/pinned_removal.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/system/unique_fd.h"
#include "platform/task/task.h"
#include "platform/values/plist.h"
#include "platform/workspace/workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// File calls in this process need the mapped host path; command-line tools are handed the Mac path
// as it is.
QString host(const QString& macPath) { return vb::root::hostPath(macPath); }
QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }
// "/Applications/Foo.app" gives "/Applications"; "/Applications", or a name without a slash, gives
// "/".
QString parentOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}
// Only the last extension counts: "Foo.TAR.GZ" gives "gz", which is why fileType tests for
// ".tar.gz" separately.
QString extensionOf(const QString& path) {
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}
// Asked by the path's bytes (escaped text: a name that is not valid UTF-8 stays exact).
bool existsNoFollow(const QString& hostPath) { return vb::hostEntryKind(hostPath).has_value(); }

// The property list is read directly first. Once it parses, its answer is final: a list without
// the key gives an empty identifier and the bundle lookup is not tried.
QString identifierAt(const QString& macPath) {
    const QString info = host(macPath) + QStringLiteral("/Contents/Info.plist");
    if (QFileInfo::exists(info)) {
        const vb::PlistResult read = vb::readPlistFile(info);
        if (read.ok()) return read.value.toMap().value(QStringLiteral("CFBundleIdentifier")).toString();
    }
    return vb::Bundle::fromMacPath(macPath).bundleIdentifier();
}

// Removes a file, a link as itself, or a folder with its contents (host path),
// through the removal pinned to the system root.
bool removeTree(const QString& hostPath) { return vb::removal::remove(vb::encodeHostName(hostPath)).done(); }

// Copies a file or a folder tree; links stay links (host paths, escaped text:
// entries are listed and copied by their names' bytes).
bool copyTree(const QString& from, const QString& to) {
    const QByteArray source = vb::encodeHostName(from), target = vb::encodeHostName(to);
    // lstat describes a link itself, so the link branch below is reached instead of the link's
    // target being copied.
    struct stat st {};
    if (::lstat(source.constData(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        QByteArray link(4096, '\0');
        // readlink adds no terminator, so the buffer is cut to the returned length before use.
        const ssize_t length = ::readlink(source.constData(), link.data(), size_t(link.size()));
        return length > 0 && ::symlink(link.left(length).constData(), target.constData()) == 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        const vb::UniqueFd in(::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid()) return false;
        // O_EXCL makes an existing target a failure instead of overwriting it. The 0777 mask drops
        // set-user-ID, set-group-ID and sticky bits from copied files.
        const vb::UniqueFd out(
            ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
        if (!out.valid()) return false;
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
            if (n == 0) return true;
            if (n < 0 || ::write(out.get(), buffer, size_t(n)) != n) return false;
        }
    }
    // The folder starts as 0700 so that it can be filled even when the source is read-only, such
    // as 0555; its real mode is set after the last entry. mkdir fails on an existing folder, so
    // two trees are not merged.
    if (::mkdir(target.constData(), 0700) != 0) return false;
    const auto entries = vb::listHostFolder(from);
    if (!entries) return false;
    for (const vb::HostEntry& entry : *entries)
        if (!copyTree(from + u'/' + entry.name, to + u'/' + entry.name)) return false;
    ::chmod(target.constData(), st.st_mode & 07777);
    return true;
}

// True only when the tool started and exited with 0. Both the launch check and the wait are needed
// before the status is read, because the status also reads 0 when nothing was launched or the tool
// is still running.
bool runPrivileged(const QString& tool, const QStringList& arguments) {
    QxPrivilegedTask task(tool, arguments);
    if (task.launch() != 0) return false;
    task.waitUntilExit();
    return task.terminationStatus() == 0;
}

}  // namespace

// Classifies by extension, without looking at the contents. The folder test comes last because
// applications, widgets and other bundles are folders too; a package folder with an extension not
// listed here is Nothing.
int QxInstaller::fileType(const QString& path) {
    if (path.isEmpty() || !existsNoFollow(host(path))) return Nothing;
    const QString extension = extensionOf(path);
    if (extension == QLatin1String("app")) return Application;
    if (extension == QLatin1String("zip") || extension == QLatin1String("tar") || extension == QLatin1String("tgz") ||
        extension == QLatin1String("tbz") || extension == QLatin1String("xar") ||
        lastComponent(path).toLower().endsWith(QLatin1String(".tar.gz")))
        return Archive;
    if (extension == QLatin1String("dmg")) return DiskImage;
    if (extension == QLatin1String("pkg") || extension == QLatin1String("mpkg")) return Package;
    if (extension == QLatin1String("wdgt")) return Widget;
    if (extension == QLatin1String("prefpane")) return PreferencePane;
    if (vb::hostEntryKind(host(path)) == vb::HostEntry::Kind::Folder && !vb::isPackageAtMacPath(path)) return Folder;
    return Nothing;
}

bool QxInstaller::installSoft(const QString& bundleIdentifier, const QString& bundlePath, const QString& filePath) {
    QxInstaller installer;
    installer.setInstallFilePath(bundlePath);
    installer.setBundleIdentifier(bundleIdentifier);
    return installer.installWithPath(filePath);
}

// The verdict on skipped applications can only be given here, after the recursion ends. With two
// foreign applications in an image, install returns true for both, but seen is 2 and taken is 0,
// so the result is false. An image holding only a package leaves seen at 0 and keeps its own
// result.
bool QxInstaller::installWithPath(const QString& path) {
    applicationsSeen_ = applicationsTaken_ = 0;
    const bool ok = install(path);
    if (applicationsSeen_ > 0 && applicationsTaken_ == 0) {
        vb::log("no application of %s in %s", qPrintable(bundleIdentifier_), qPrintable(lastComponent(path)));
        return false;
    }
    return ok;
}

bool QxInstaller::install(const QString& path) {
    switch (fileType(path)) {
    case Folder: {
        bool ok = true;
        const auto entries = vb::listHostFolder(host(path), vb::ListOrder::ByName);
        for (const vb::HostEntry& item : entries.value_or(QList<vb::HostEntry>())) {
            const QString& name = item.name;
            // Hidden entries are passed over, as is the "__MACOSX" folder that Mac zip files carry
            // for extra file attributes.
            if (name.startsWith(u'.') || name.startsWith(QLatin1String("__MACOSX"))) continue;
            const QString entry = path + u'/' + name;
            // Links are not followed: many disk images carry a shortcut to the Applications
            // folder, which is not part of the software. Entries of no known type are ignored and
            // do not count as failures.
            if (item.isLink() || fileType(entry) == Nothing) continue;
            if (!install(entry)) ok = false;  // the others are still tried
        }
        return ok;
    }
    case Application: return installAppFile(path);
    case Archive: {
        const std::optional<QString> folder = uncompressZipFile(path);
        if (!folder) return false;
        // The result is kept first so that the unpacked folder is deleted after success and
        // failure alike.
        const bool ok = install(*folder);
        removeTree(host(*folder));
        return ok;
    }
    case DiskImage: {
        const std::optional<QString> mountPoint = mountDmgFile(path);
        if (!mountPoint) return false;
        // The copy reads from the mounted volume, so the eject has to wait for it. A failed eject
        // is logged and does not change the result.
        const bool ok = install(*mountPoint);
        if (!QxAttachDiskImage::ejectAtPath(*mountPoint)) vb::log("image not ejected: %s", qPrintable(*mountPoint));
        return ok;
    }
    case Package: return installPkgFile(path);
    case Widget: return installWidgets(path);
    case PreferencePane: return installPreferencePanes(path);
    default: return false;
    }
}

// A foreign application is skipped with true, so that it does not fail the folder around it;
// installWithPath decides whether anything suitable was found. An empty expected identifier
// accepts any application.
bool QxInstaller::installAppFile(const QString& source) {
    ++applicationsSeen_;
    const QString identifier = identifierAt(source);
    if (!bundleIdentifier_.isEmpty() && identifier != bundleIdentifier_) {
        vb::log("skipped %s (%s): not the application being installed", qPrintable(lastComponent(source)),
                qPrintable(identifier));
        return true;
    }
    ++applicationsTaken_;
    // An existing copy keeps its place and name: with "/Applications/Old.app" installed, a source
    // called "New.app" is still written to "/Applications/Old.app".
    const QString destination = !installFilePath_.isEmpty() && existsNoFollow(host(installFilePath_))
                                    ? installFilePath_
                                    : QStringLiteral("/Applications/") + lastComponent(source);
    return replace(source, destination, true);
}

bool QxInstaller::installWidgets(const QString& source) {
    return replace(source, QStringLiteral("/Library/Widgets/") + lastComponent(source), false);
}

bool QxInstaller::installPreferencePanes(const QString& source) {
    return replace(source, QStringLiteral("/Library/PreferencePanes/") + lastComponent(source), false);
}

bool QxInstaller::replace(const QString& source, const QString& destination, bool application) {
    // Installing something onto itself would move the source away in the swap, so it counts as
    // done. The comparison is by path text and does not resolve links.
    if (QDir::cleanPath(host(source)) == QDir::cleanPath(host(destination))) return true;
    const bool present = existsNoFollow(host(destination));
    if (!present) return copyAtPath(source, destination);
    // Running instances are ended before their bundle is moved from under them.
    if (application) killApplicationWithPath(destination);

    // For "/Applications/Foo.app" the scratch names are "/Applications/.Foo.app.installing" and
    // "/Applications/.Foo.app.replaced". Staying in the same folder lets the swap be made by
    // renaming.
    const QString folder = parentOf(destination), name = lastComponent(destination);
    const QString fresh = folder + QStringLiteral("/.") + name + QStringLiteral(".installing");
    const QString old = folder + QStringLiteral("/.") + name + QStringLiteral(".replaced");
    // A scratch copy that stays behind is logged; the outcome stands.
    const auto discard = [](const QString& scratch) {
        QString error;
        if (!removeFile(scratch, &error))
            vb::log("left behind %s: %s", qPrintable(scratch), qPrintable(error.isEmpty() ? scratch : error));
    };
    // Leftovers of an earlier attempt would be merged into the new copy.
    for (const QString& scratch : {fresh, old}) {
        QString error;
        if (!removeFile(scratch, &error)) {
            vb::log("cannot install over %s: %s", qPrintable(destination),
                    qPrintable(error.isEmpty() ? scratch : error));
            return false;
        }
    }
    // The slow copy is made while the installed version is still in its place, so a failure here
    // costs only the scratch copy.
    if (!copyAtPath(source, fresh)) {
        discard(fresh);
        return false;
    }
    // A plain move is tried first, then a privileged copy followed by removal. The source is
    // removed only after the copy succeeded, so the contents are not lost in between.
    const auto move = [](const QString& from, const QString& to) {
        if (vb::removal::move(vb::encodeHostName(host(from)), vb::encodeHostName(host(to))).done()) return true;
        return runPrivileged(QStringLiteral("/bin/cp"),
                             {QStringLiteral("-r"), QStringLiteral("-d"), QStringLiteral("-f"), from, to}) &&
               QxInstaller::removeFile(from);
    };
    // From this move until the next one succeeds, nothing lies at the destination; the old version
    // waits under its scratch name for the way back.
    if (!move(destination, old)) {
        discard(fresh);
        return false;
    }
    if (!move(fresh, destination)) {
        // The old application back in place.
        if (!move(old, destination))
            vb::log("%s not put back: it lies at %s", qPrintable(destination), qPrintable(old));
        discard(fresh);
        return false;
    }
    // The old version is given up only now that the new one is in place.
    discard(old);
    return true;
}

// Instances are matched by bundle identifier, so a copy started from another folder is ended as
// well. Without an identifier nothing is ended.
void QxInstaller::killApplicationWithPath(const QString& path) {
    const QString identifier = identifierAt(path);
    if (identifier.isEmpty()) return;
    for (const vb::RunningApplication& running : vb::workspace::runningApplicationsWithBundleIdentifier(identifier))
        vb::workspace::forceTerminate(running.pid);
}

// A path that is already gone counts as removed. The error text may be set even when the
// privileged rm then succeeds, so it has meaning only when the result is false.
bool QxInstaller::removeFile(const QString& path, QString* error) {
    const QString hostPath = host(path);
    if (!existsNoFollow(hostPath)) return true;
    // Deleting an entry needs write permission on its parent folder, not on the entry, so the
    // parent is tested.
    if (QFileInfo(QFileInfo(hostPath).path()).isWritable()) {
        if (removeTree(hostPath)) return true;
        if (error) *error = QStringLiteral("could not remove %1").arg(path);
    } else if (error) {
        *error = QStringLiteral("no rights to remove %1").arg(path);
    }
    return runPrivileged(QStringLiteral("/bin/rm"),
                         {QStringLiteral("-r"), QStringLiteral("-d"), QStringLiteral("-f"), path});
}

// The destination must not exist yet: the unprivileged copy refuses an existing target, and its
// failure path deletes whatever lies there. When the parent is not writable, the error text is set
// before the privileged copy runs, so it has meaning only with a false result.
bool QxInstaller::copyAtPath(const QString& source, const QString& destination, QString* error) {
    const QString parent = QFileInfo(host(destination)).path();
    if (QFileInfo(parent).isWritable()) {
        if (copyTree(host(source), host(destination))) return true;
        removeTree(host(destination));
        if (error) *error = QStringLiteral("could not copy %1").arg(source);
        return false;
    }
    if (error) *error = QStringLiteral("no rights to write in %1").arg(parentOf(destination));
    return runPrivileged(QStringLiteral("/bin/cp"),
                         {QStringLiteral("-r"), QStringLiteral("-d"), QStringLiteral("-f"), source, destination});
}

std::optional<QString> QxInstaller::uncompressZipFile(const QString& archive) {
    const QString name = lastComponent(archive);
    const qsizetype dot = name.lastIndexOf(u'.');
    // "/tmp/Foo.zip" unpacks into "/tmp/Foo_", or "/tmp/Foo__" when that is taken; "Foo.tar.gz"
    // gives "Foo.tar_". A name whose only dot is the first character is kept whole.
    QString destination = parentOf(archive) + u'/' + (dot > 0 ? name.left(dot) : name) + u'_';
    while (existsNoFollow(host(destination))) destination += u'_';
    vb::Result<vb::task::Outcome> outcome = vb::Error{};
    if (extensionOf(archive) == QLatin1String("zip")) {
        outcome =
            vb::task::run(QStringLiteral("/usr/bin/ditto"),
                          {QStringLiteral("-x"), QStringLiteral("-k"), archive, destination}, std::chrono::minutes(10));
    } else {
        // bsdtar's -C changes into the folder, so it must exist beforehand; ditto creates its own
        // destination.
        QDir().mkpath(host(destination));
        outcome = vb::task::run(QStringLiteral("/usr/bin/bsdtar"),
                                {QStringLiteral("-x"), QStringLiteral("-z"), QStringLiteral("-f"), archive,
                                 QStringLiteral("-C"), destination},
                                std::chrono::minutes(10));
    }
    if (outcome && outcome->exitCode == 0) return destination;
    // A failed or timed-out run may have unpacked part of the archive.
    removeTree(host(destination));
    return std::nullopt;
}

// No password is passed in, and the error details stay here: the caller learns only that there is
// no mount point.
std::optional<QString> QxInstaller::mountDmgFile(const QString& image) {
    QxAttachError error;
    return QxAttachDiskImage::attachDiskImageAtPath(image, std::nullopt, &error);
}

// The package decides where its files go, so the installed path and expected identifier play no
// part and the application counters stay untouched. "LocalSystem" means the system volume.
bool QxInstaller::installPkgFile(const QString& package) {
    return runPrivileged(QStringLiteral("/usr/sbin/installer"),
                         {QStringLiteral("-pkg"), package, QStringLiteral("-target"), QStringLiteral("LocalSystem")});
}
