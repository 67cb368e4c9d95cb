/*
 * Finds what can be cleared away around installed applications: language folders, executables with
 * bytes to cut, and preferences and support folders whose application is gone. It only collects
 * and reports; nothing is deleted here. The language and executable scans hand back lists, while
 * scanPreferencesInfo() reports to the delegate as it goes, and a true answer from the delegate
 * stops it. That scan keeps its state in existApps_, currenProgress_ and installed_, so two of
 * them must not overlap on one object. Paths stay in Mac form and are mapped with hostPath() where
 * a file is touched.
 */
#include "libcleaner/QxApplicationFiles.h"

#include <QDir>
#include <QLocale>

#include <sys/stat.h>

#include "libcleaner/QxListing.h"
#include "outside/QxCoreFunction/QxFileArch.h"
#include "platform/bundles/bundle.h"
#include "platform/bundles/locale.h"
#include "platform/files/host_names.h"
#include "platform/files/mac_paths.h"
#include "platform/files/rootpath.h"
#include "platform/values/plist.h"
#include "platform/workspace/workspace.h"

namespace {

// The limit also ends a walk through folder links that lead back to a parent, since isFolder()
// follows links.
constexpr int kMaxDepth = 4;  // folders below "/Applications" that are searched

// Gives the part after the last dot, without the dot: "Tool.app" gives "app", while a name with no
// dot or with a final dot gives an empty string.
QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString withoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot does not start an extension, so ".hidden" stays whole, while "com.maker.plist"
    // becomes "com.maker".
    return dot <= 0 ? name : name.left(dot);
}

// Without a slash lastIndexOf() gives -1, so the whole string is returned.
QString fileNameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

bool isFolder(const QString& macPath) {
    // By the path's bytes: a name that is not valid UTF-8 is asked as itself.
    struct stat st;
    // stat() follows links, so a link to a folder counts as a folder. A missing or unreadable
    // entry counts as none.
    return ::stat(vb::encodeHostName(vb::root::hostPath(macPath)).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names as the leftover matching compares them: case-folded, without blanks.
QString matchForm(QString name) { return name.remove(u' ').toCaseFolded(); }

// A folder that cannot be listed is treated as empty, so one failure does not end a scan.
QStringList entriesOf(const QString& macFolder) { return qxlisting::list(macFolder).value_or(QStringList()); }

}  // namespace

// The fragments mark applications that the application walk leaves out. They are looked for
// anywhere in the bundle identifier, in any letter case.
QxApplicationFiles::QxApplicationFiles()
    : flagsApps_{QStringLiteral("com.microsoft"), QStringLiteral("com.apple"), QStringLiteral("com.zovizirudero")} {
    setArchTester({});
}

void QxApplicationFiles::setArchTester(ArchTester tester) {
    // An empty tester restores the default one, which is how the constructor installs it. A tester
    // takes a host path and answers the bytes that can be cut, 0 meaning that the file is not
    // listed.
    archTester_ = tester ? std::move(tester) : [](const QString& hostPath) -> std::uint64_t {
        return testFileArch(vb::encodeHostName(hostPath).constData());
    };
}

// --- application walk -------------------------------------------------------------

QStringList QxApplicationFiles::scanAppLanguagePaths() const {
    QStringList result;
    scanAppPathList(result, vb::macpaths::applications(), 0);
    return result;
}

void QxApplicationFiles::scanAppPathList(QStringList& result, const QString& path, int layer) const {
    // Layer 0 is the starting folder itself. A folder four levels down is still listed, so an
    // application directly inside it is found; one more level returns here.
    if (layer > kMaxDepth) return;
    for (const QString& name : entriesOf(path)) {
        const QString full = qxlisting::join(path, name);
        if (!isFolder(full)) continue;
        // A folder without the extension is searched further. An application is never entered, so
        // applications nested inside it are not listed.
        if (extensionOf(name) != QLatin1String("app")) {
            scanAppPathList(result, full, layer + 1);
            continue;
        }
        try {
            const vb::Dict info = vb::readPlistDict(vb::root::hostPath(full + QStringLiteral("/Contents/Info.plist")));
            // A missing identifier reads as an empty string, which contains none of the fragments,
            // so such an application is kept.
            const QString identifier = info.value(QStringLiteral("CFBundleIdentifier")).toString();
            bool flagged = false;
            for (const QString& fragment : flagsApps_)
                flagged = flagged || identifier.contains(fragment, Qt::CaseInsensitive);
            if (!flagged) result << full;
        } catch (...) {
            // A broken application is left out; the walk goes on.
        }
    }
}

// --- language folders -------------------------------------------------------------

void QxApplicationFiles::appLanguage(const QString& appPath, QMap<QString, QString>& result,
                                     const QStringList& removeLanguage) const {
    // Cleared before the checks, so an invalid bundle or one with too few languages leaves an
    // empty map and not the caller's old entries.
    result.clear();
    const vb::Bundle bundle = vb::Bundle::fromMacPath(appPath);
    if (!bundle.isValid()) return;
    const QString resources = bundle.resourcePath();
    QStringList lprojs;
    for (const QString& name : entriesOf(resources))
        if (extensionOf(name) == QLatin1String("lproj") && isFolder(qxlisting::join(resources, name))) lprojs << name;
    // An application with a single language folder is left alone, since removing it would leave no
    // localisation.
    if (lprojs.size() <= 1) return;

    const QLocale system = QLocale::system();
    // The name a language is shown by, "" when no language has the identifier.
    auto displayName = [&system](const QString& identifier) {
        const QString shown = vb::languageDisplayName(identifier, system);
        // Getting the identifier back unchanged is taken to mean that the language has no display
        // name.
        return shown == identifier ? QString() : shown;
    };
    // Languages are also matched by shown name, so two identifiers that the system locale displays
    // alike count as the same language.
    QSet<QString> removeNames;
    for (const QString& language : removeLanguage)
        if (const QString shown = displayName(vb::canonicalLanguageIdentifier(language)); !shown.isEmpty())
            removeNames.insert(shown);

    for (const QString& lproj : lprojs) {
        const QString identifier = vb::canonicalLanguageIdentifier(withoutExtension(lproj));
        const QString shown = displayName(identifier);
        if (shown.isEmpty()) continue;
        // The map is keyed by canonical identifier, so when two folders share one the later folder
        // replaces the earlier.
        if (removeLanguage.contains(identifier) || removeNames.contains(shown))
            result.insert(identifier, qxlisting::join(resources, lproj));
    }
}

// --- executables to thin ----------------------------------------------------------

QString QxApplicationFiles::executableInside(const QString& executable, const QString& appPath) {
    // A link is judged by its target, anything else by its own path. Both paths are cleaned first
    // so that ".." parts cannot make an outside path look like one under the bundle. An empty
    // answer means that the executable is not to be used.
    const QString target = vb::macLinkTarget(executable);
    const QString resolved = QDir::cleanPath(target.isEmpty() ? executable : target);
    const QString bundle = QDir::cleanPath(appPath);
    if (!qxlisting::liesUnder(resolved, bundle) || !qxlisting::staysInside(resolved, bundle)) return {};
    return resolved;
}

void QxApplicationFiles::scanAppBinaries(const QString& appPath, QStringList* machFiles,
                                         QList<std::uint64_t>* cutSizes) const {
    const vb::Bundle bundle = vb::Bundle::fromMacPath(appPath);
    // Returns before either output is written, so the caller's lists keep their old contents for
    // an invalid bundle.
    if (!bundle.isValid()) return;
    QStringList files;
    QList<std::uint64_t> sizes;
    files.reserve(20);
    sizes.reserve(20);

    const QString main = bundle.executablePath();
    // The check only decides whether the main executable counts; it is listed under its own path,
    // whereas the ones found in subfolders are listed under their resolved path.
    if (!main.isEmpty() && !executableInside(main, bundle.path()).isEmpty()) {
        if (const std::uint64_t bytes = archTester_(vb::root::hostPath(main))) {
            // The two lists run in parallel: the size at a position belongs to the file at that
            // position, so they must always grow together.
            files << main;
            sizes << bytes;
        }
    }
    const QString privateFrameworks = bundle.privateFrameworksPath();
    const QString sharedFrameworks = bundle.sharedFrameworksPath();
    scanSubFrameworks(privateFrameworks, files, sizes, bundle.path());
    // When both names lead to the same folder, a second pass would list its executables and count
    // their bytes twice.
    if (sharedFrameworks != privateFrameworks) scanSubFrameworks(sharedFrameworks, files, sizes, bundle.path());
    scanSubFrameworks(bundle.builtInPlugInsPath(), files, sizes, bundle.path());

    if (machFiles) *machFiles = files;
    if (cutSizes) *cutSizes = sizes;
}

void QxApplicationFiles::scanSubFrameworks(const QString& folder, QStringList& filesArray,
                                           QList<std::uint64_t>& sizesArray, const QString& appPath) const {
    if (folder.isEmpty()) return;
    // Looks at the direct subfolders only; a framework nested inside another one is not reached.
    for (const QString& name : entriesOf(folder)) {
        const QString full = qxlisting::join(folder, name);
        if (!isFolder(full)) continue;
        const QString executable = vb::Bundle::fromMacPath(full).executablePath();
        if (executable.isEmpty()) continue;
        // A linked executable counts only when it stays inside the application.
        const QString resolved = executableInside(executable, appPath);
        if (resolved.isEmpty()) continue;
        if (const std::uint64_t bytes = archTester_(vb::root::hostPath(resolved))) {
            filesArray << resolved;
            sizesArray << bytes;
        }
    }
}

// --- leftovers -------------------------------------------------------------------

QxApplicationFiles::Installed QxApplicationFiles::readInstalled() {
    Installed installed;
    // Installed applications lie in "/Applications" or "~/Applications", at most
    // as deep as the scan's own application walk goes.
    for (const vb::workspace::InstalledApplication& app : vb::workspace::installedApplications(kMaxDepth)) {
        if (!app.identifier.isEmpty()) {
            installed.identifiers.insert(app.identifier.toCaseFolded());
            // The last part of the identifier counts as a name too: "com.maker.Tool" adds "tool",
            // the form in which support folders are compared.
            installed.names.insert(matchForm(extensionOf(app.identifier)));
        }
        installed.names.insert(matchForm(withoutExtension(fileNameOf(app.path))));
        const QString name = vb::Bundle::fromMacPath(app.path).name();
        if (!name.isEmpty()) installed.names.insert(matchForm(name));
    }
    // An identifier without a dot adds an empty name above; it is dropped because it stands for no
    // application.
    installed.names.remove(QString());
    return installed;
}

bool QxApplicationFiles::knowsIdentifier(const QString& identifier) const {
    const QString folded = identifier.toCaseFolded();
    // During a scan the snapshot answers. Outside one the installed applications are read again on
    // each call, which is slower but current.
    if (installed_) return installed_->identifiers.contains(folded);
    for (const vb::workspace::InstalledApplication& app : vb::workspace::installedApplications(kMaxDepth))
        if (app.identifier.toCaseFolded() == folded) return true;
    return false;
}

// Sorts a preference file by its name alone and sets at most one of the two flags. Names that do
// not begin with "com." set neither, and the caller then treats them as belonging to a present
// application.
void QxApplicationFiles::checkFileName(const QString& name, bool* broke, bool* unExist) const {
    if (!name.startsWith(QLatin1String("com."))) return;
    const QString extension = extensionOf(name);
    if (extension == QLatin1String("plist") && !name.contains(QLatin1String("com.apple."))) {
        QString identifier = withoutExtension(name);
        // Tries ever shorter identifiers, so a helper's file is kept by its main application:
        // "com.maker.tool.helper" is tried, then "com.maker.tool", then "com.maker". Only when
        // "com" is left is the application absent. The name starts with "com.", so each round
        // shortens it and the loop ends.
        while (true) {
            if (!identifier.contains(u'.')) {
                if (unExist) *unExist = true;
                return;
            }
            if (knowsIdentifier(identifier)) return;
            identifier = withoutExtension(identifier);
        }
    }
    if (extension == QLatin1String("lockfile")) return;
    // Catches a plist name with something added after it: "com.maker.tool.plist.abc" loses "abc"
    // and still ends in "plist".
    if (extensionOf(withoutExtension(name)) == QLatin1String("plist") && broke) *broke = true;
}

bool QxApplicationFiles::findPreferencesPath(const QString& folder, QStringList& unExistApps) {
    const QStringList names = entriesOf(folder);
    // Each file is worth its share of one third of the progress, so 50 files count 1/150 each.
    // Only broken copies actually advance it.
    const float increment = names.isEmpty() ? 0.f : 1.f / (3.f * float(names.size()));
    for (const QString& name : names) {
        bool broke = false, unExist = false;
        checkFileName(name, &broke, &unExist);
        const QString full = qxlisting::join(folder, name);
        if (broke) {
            currenProgress_ += increment;
            QxApplicationFilesDelegate* delegate = applicationDelegate();
            if (delegate && delegate->brokePreferences(full, increment)) return true;
        }
        // A broken copy is no absent application's file: like a present
        // application's file it keeps its maker's absent-looking files.
        if (unExist)
            unExistApps << full;
        else
            existApps_ << name;
    }
    // A file of an installed application keeps every absent-looking file of the
    // same maker ("com.maker") in the list's folders.
    QSet<QString> makers;
    for (const QString& name : std::as_const(existApps_)) {
        const QStringList parts = name.split(u'.');
        if (parts.size() >= 2) makers.insert(parts.at(0) + u'.' + parts.at(1));
    }
    // Both lists carry over from one folder to the next, so a present file found in the second
    // folder also clears absent-looking files of the first. "com.maker.tool.plist" gives the maker
    // "com.maker".
    for (const QString& maker : std::as_const(makers)) {
        if (unExistApps.isEmpty()) break;
        unExistApps.removeIf([&maker](const QString& path) { return fileNameOf(path).startsWith(maker); });
    }
    return false;
}

namespace {

// Application Support folders of `macFolder` whose name without extension and
// blanks equals `key` and that no installed application matches.
QStringList supportFolders(const QString& macFolder, const QString& key,
                           const QxApplicationFiles::Installed& installed) {
    QStringList out;
    for (const QString& name : entriesOf(macFolder)) {
        const QString bare = matchForm(withoutExtension(name));
        if (bare.compare(key, Qt::CaseInsensitive) != 0) continue;
        // The folder's name may itself be an identifier, so it is tested against both sets; either
        // match means that the folder is still in use.
        if (installed.names.contains(bare) || installed.identifiers.contains(name.toCaseFolded())) continue;
        out << qxlisting::join(macFolder, name);
    }
    return out;
}

}  // namespace

bool QxApplicationFiles::scanPreferencesInfo() {
    existApps_.clear();
    currenProgress_ = 0;
    // One snapshot serves the whole scan, so every file is judged against the same applications
    // and the disk is not searched for each name.
    installed_ = readInstalled();
    struct Reset {
        std::optional<Installed>& installed;
        // Runs on every way out, including the early stops, so a later knowsIdentifier() does not
        // answer from an old snapshot.
        ~Reset() { installed.reset(); }
    } reset{installed_};

    QStringList unExistApps;
    const QString home = vb::root::macHome();
    if (findPreferencesPath(vb::macpaths::preferences(home), unExistApps)) return true;
    const bool stopped = findPreferencesPath(vb::macpaths::libraryPreferences(), unExistApps);
    for (const QString& path : std::as_const(unExistApps)) {
        QxApplicationFilesDelegate* delegate = applicationDelegate();
        // Reported with no progress of its own; the share of these files is counted in the support
        // folder search below.
        if (delegate && delegate->unExistAppPreferences(path, 0)) return true;
    }
    if (stopped) return true;

    const QString systemSupport = vb::macpaths::libraryApplicationSupport();
    const QString userSupport = vb::macpaths::applicationSupport(home);
    const float increment = unExistApps.isEmpty() ? 0.f : 1.f / (3.f * float(unExistApps.size()));
    QMap<QString, QStringList> found;
    for (qsizetype i = 0; i < unExistApps.size(); ++i) {
        // Takes the last part before the extension: "com.maker.Tool.plist" gives "Tool", compared
        // with the folder names in any letter case.
        const QString key = extensionOf(withoutExtension(fileNameOf(unExistApps.at(i))));
        const QStringList folders =
            supportFolders(systemSupport, key, *installed_) + supportFolders(userSupport, key, *installed_);
        currenProgress_ += increment;
        // The last step takes whatever is missing, so that the reported steps add up to 1. With
        // two files and no broken copies the increment is 1/6: the first step is 1/6, then
        // progress stands at 1/3 and the last step is 1/6 + 2/3.
        const float step = i == unExistApps.size() - 1 ? increment + (1.f - currenProgress_) : increment;
        QxApplicationFilesDelegate* delegate = applicationDelegate();
        if (!delegate) continue;
        found.insert(key, folders);
        const bool stop = delegate->unExistApp(found, step);
        // Emptied after each call, so the delegate receives one key at a time and no folder is
        // reported twice through an old entry.
        found.clear();
        if (stop) return true;
    }
    return false;
}
