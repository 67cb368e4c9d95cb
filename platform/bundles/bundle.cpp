/*
 * Finds bundles on disk or among the compiled-in resources and answers questions about their
 * layout, information list, resource files and translated strings. The factory functions read the
 * layout and list once into a Data object, which copies of a Bundle then share unchanged. Paths
 * are handed out in the bundle's own space and turned into host paths only when the disk is
 * touched. Lookups put the preferred language before the development language. Resource bundles
 * and their merged string tables are cached behind mutexes, while disk bundles are listed again
 * when asked.
 */
#include "platform/bundles/bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/bundles/locale.h"
#include "platform/bundles/resources.h"
#include "platform/bundles/strings_file.h"
#include "platform/files/host_listing.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace vb {

namespace {

// Joins a relative part to a path of any space ("" parts are skipped).
QString join(const QString& base, const QString& rel) {
    // An empty layout part leaves the base as it is, which lets flat bundles use the same code as
    // those with a Contents folder.
    if (rel.isEmpty()) return base;
    if (base.isEmpty()) return rel;
    return base.endsWith(u'/') ? base + rel : base + u'/' + rel;
}

// What is at a path, links followed: a path of the disk is escaped text (a
// name that is not valid UTF-8 keeps its bytes, platform/files/host_names.h);
// one of the compiled-in resources starts with ':'.
enum class Kind { None, Folder, File, Other };
Kind kindAt(const QString& path) {
    if (path.startsWith(u':')) {
        const QFileInfo info(path);
        return info.isDir() ? Kind::Folder : info.isFile() ? Kind::File : info.exists() ? Kind::Other : Kind::None;
    }
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder and a dangling link as nothing
    // at all.
    if (::stat(encodeHostName(path).constData(), &st) != 0) return Kind::None;
    return S_ISDIR(st.st_mode) ? Kind::Folder : S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
}
bool isFolderAt(const QString& path) { return kindAt(path) == Kind::Folder; }
bool isFileAt(const QString& path) { return kindAt(path) == Kind::File; }

// readPlistFile() of such a path.
PlistResult readPlistAt(const QString& path) {
    // Ordinary names can be opened by readPlistFile. A name with raw bytes has to be opened here
    // from its encoded form, and QFile is then given the descriptor.
    if (path.startsWith(u':') || !hasRawBytes(path)) return readPlistFile(path);
    QFile file;
    const int fd = ::open(encodeHostName(path).constData(), O_RDONLY | O_CLOEXEC);
    // After a successful open QFile closes the descriptor; after a failed one it is closed by hand
    // below.
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) ::close(fd);
        return {{}, QStringLiteral("cannot read %1").arg(markHostName(path))};
    }
    return readPlist(file.readAll());
}

// Drops trailing slashes and "." or ".." steps, so "/A/B/../C/" becomes "/A/C". The root "/" is
// kept.
QString cleanInput(const QString& path) {
    if (path.isEmpty()) return {};
    QString p = QDir::cleanPath(path);
    while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
    return p;
}

}  // namespace

// Filled in by a factory function and held as const from then on, so sharing it between copies
// needs no lock.
struct Bundle::Data {
    Space space = Space::Host;
    QString path;        // in space
    QString host;        // host folder (":/<id>" for resources)
    QString identifier;  // resource bundles: the identifier asked for
    bool valid = false;
    // Layout, relative to the bundle folder.
    QString contentsRel;   // "Contents" or ""
    // When both the contents and the resources part are empty, the bundle is flat and its
    // resources lie directly in its folder.
    QString resourcesRel;  // "Contents/Resources", "Resources" or ""
    QString exeDirRel;     // "Contents/MacOS" or ""
    QVariantMap info;
    // Resource bundles never change: their lproj folders are listed once.
    bool lprojsListed = false;
    QStringList lprojs;
};

Bundle::Bundle() : d(std::make_shared<Data>()) {}
Bundle::Bundle(std::shared_ptr<const Data> data) : d(std::move(data)) {}

namespace {

// Reads the layout and information list of a bundle folder on disk.
void readDiskBundle(const QString& hostFolder, auto& data) {
    // A folder that exists is enough for a valid bundle. If the information list is missing or is
    // not a dictionary, info simply stays empty.
    data.valid = isFolderAt(hostFolder);
    if (!data.valid) return;
    QString infoRel;
    // The order decides the layout: a Contents folder wins, then a Resources folder that holds an
    // Info.plist, and anything else is read as flat.
    if (isFolderAt(join(hostFolder, "Contents"))) {
        data.contentsRel = "Contents";
        data.resourcesRel = "Contents/Resources";
        data.exeDirRel = "Contents/MacOS";
        infoRel = "Contents/Info.plist";
    } else if (isFileAt(join(hostFolder, "Resources/Info.plist"))) {
        // Framework layout: Resources/ and the executable at the top.
        data.resourcesRel = "Resources";
        infoRel = "Resources/Info.plist";
    } else {
        infoRel = "Info.plist";
    }
    const PlistResult info = readPlistAt(join(hostFolder, infoRel));
    if (info.ok() && vb::read::isDictionary(info.value)) data.info = info.value.toMap();
}

}  // namespace

Bundle Bundle::fromMacPath(const QString& macPath) {
    auto data = std::make_shared<Data>();
    data->space = Space::Mac;
    data->path = cleanInput(macPath);
    // A relative Mac path has no base to resolve against, so it gives an invalid bundle;
    // fromHostPath instead resolves one against the current directory.
    if (data->path.isEmpty() || !data->path.startsWith(u'/')) return Bundle(data);
    data->host = root::hostPath(data->path);
    readDiskBundle(data->host, *data);
    return Bundle(data);
}

Bundle Bundle::fromHostPath(const QString& hostPath) {
    auto data = std::make_shared<Data>();
    data->space = Space::Host;
    data->path = cleanInput(hostPath);
    if (data->path.isEmpty()) return Bundle(data);
    data->path = QFileInfo(data->path).absoluteFilePath();
    data->host = data->path;
    readDiskBundle(data->host, *data);
    return Bundle(data);
}

namespace {

// Answers bare names, so "en.lproj" is listed as "en". A missing or unreadable folder gives an
// empty list.
QStringList listLprojs(const QString& hostResources) {
    QStringList names;
    const auto keep = [&names](const QString& entry) {
        // The suffix is 6 characters long; an entry named just ".lproj" has no language and is
        // left out.
        if (entry.endsWith(QLatin1String(".lproj"), Qt::CaseInsensitive) && entry.size() > 6) names << entry.chopped(6);
    };
    if (hostResources.startsWith(u':')) {  // compiled-in resources
        for (const QString& f : QDir(hostResources).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) keep(f);
        return names;
    }
    // The names first: only an entry named like an lproj folder is looked at
    // for its kind, not the hundreds of resource files beside it.
    DIR* dir = ::opendir(encodeHostName(hostResources).constData());
    if (!dir) return names;
    QStringList folders;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = decodeHostName(QByteArray(entry->d_name));
        if (!name.startsWith(u'.') && name.endsWith(QLatin1String(".lproj"), Qt::CaseInsensitive) &&
            isFolderAt(hostResources + u'/' + name))
            folders << name;
    }
    ::closedir(dir);
    // readdir gives no particular order, so sorting makes the result repeatable.
    std::sort(folders.begin(), folders.end());
    for (const QString& f : folders) keep(f);
    return names;
}

// Compiled-in resources cannot change, so a resource bundle that has any is
// read once per identifier.
QMutex resourceBundlesMutex;
// To be used only with resourceBundlesMutex held.
QHash<QString, Bundle>& resourceBundles() {
    static QHash<QString, Bundle> bundles;
    return bundles;
}

}  // namespace

// The lock is not held while the bundle is read, so two threads may both build the same one; the
// later insert then replaces an equal entry.
Bundle Bundle::fromResources(const QString& identifier) {
    {
        QMutexLocker lock(&resourceBundlesMutex);
        const auto it = resourceBundles().constFind(identifier);
        if (it != resourceBundles().constEnd()) return *it;
    }
    auto data = std::make_shared<Data>();
    data->space = Space::Resource;
    data->identifier = identifier;
    // The identifier becomes a single folder name under ":/", so an empty one or one with a slash
    // is refused.
    if (identifier.isEmpty() || identifier.contains(u'/')) return Bundle(data);
    data->path = ":/" + identifier;
    data->host = data->path;
    // A registered identifier, or the main bundle's, is valid even when it has no resource folder.
    data->valid =
        QFileInfo(data->path).isDir() || isRegisteredBundle(identifier) || identifier == mainBundleIdentifier();
    const PlistResult info = readPlistFile(join(data->path, "Info.plist"));
    if (info.ok() && vb::read::isDictionary(info.value)) data->info = info.value.toMap();
    data->lprojs = listLprojs(data->path);
    data->lprojsListed = true;
    const Bundle bundle(data);
    // Only a bundle with a folder is cached. One without is looked up afresh each time, so
    // resources or a registration added later are noticed.
    if (QFileInfo(data->path).isDir()) {
        QMutexLocker lock(&resourceBundlesMutex);
        resourceBundles().insert(identifier, bundle);
    }
    return bundle;
}

Bundle Bundle::mainBundle() {
    static const Bundle main = [] {
        // The link is resolved to the real program file, so starting it through a symbolic link
        // still finds the bundle around the program itself.
        const QFileInfo exe(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
        QDir dir = exe.absoluteDir();
        QString folder = dir.absolutePath();
        // For /opt/Foo.app/Contents/MacOS/Foo this climbs two folders to /opt/Foo.app. If either
        // folder name does not match, the program's own folder is used.
        if (dir.dirName() == QLatin1String("MacOS") && dir.cdUp() && dir.dirName() == QLatin1String("Contents") &&
            dir.cdUp())
            folder = dir.absolutePath();
        return fromHostPath(folder);
    }();
    return main;
}

bool Bundle::isValid() const { return d->valid; }
Bundle::Space Bundle::space() const { return d->space; }
// An invalid bundle keeps its path internally, but callers get an empty one.
QString Bundle::path() const { return d->valid ? d->path : QString(); }
QString Bundle::hostPath() const { return d->valid ? d->host : QString(); }

QString Bundle::toHost(const QString& pathInSpace) const {
    if (pathInSpace.isEmpty()) return {};
    // Only Mac paths need mapping into the system root; host and resource paths can be opened as
    // they are.
    return d->space == Space::Mac ? root::hostPath(pathInSpace) : pathInSpace;
}

QVariantMap Bundle::infoDictionary() const { return d->info; }
QVariant Bundle::objectForInfoDictionaryKey(const QString& key) const { return d->info.value(key); }

QString Bundle::bundleIdentifier() const {
    const QString id = read::string(d->info, "CFBundleIdentifier");
    // Only a valid resource bundle falls back to the identifier it was asked for by; a disk bundle
    // without one answers an empty string.
    if (!id.isEmpty() || d->space != Space::Resource || !d->valid) return id;
    return d->identifier;
}

QString Bundle::shortVersion() const { return read::string(d->info, "CFBundleShortVersionString"); }
QString Bundle::version() const { return read::string(d->info, "CFBundleVersion"); }
QString Bundle::executableName() const { return read::string(d->info, "CFBundleExecutable"); }

QString Bundle::name() const {
    const QString display = read::string(d->info, "CFBundleDisplayName");
    return display.isEmpty() ? read::string(d->info, "CFBundleName") : display;
}

// Tries the translated names, then the plain ones, then the identifier or the folder's name.
QString Bundle::localizedName() const {
    if (!d->valid) return {};
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        const auto text = findString(QLatin1String(key), QStringLiteral("InfoPlist"));
        if (text && !text->isEmpty()) return *text;
    }
    const QString plain = name();
    if (!plain.isEmpty()) return plain;
    if (d->space == Space::Resource) return d->identifier;
    const QString file = QFileInfo(d->path).fileName();
    // Only a package extension is cut: "My.Tool.app" gives "My.Tool", while "Release 1.2" stays
    // whole.
    return hasPackageExtension(file) ? QFileInfo(file).completeBaseName() : file;
}

QString Bundle::developmentLocalization() const {
    const QString region = canonicalLanguageIdentifier(read::string(d->info, "CFBundleDevelopmentRegion"));
    return region.isEmpty() ? QStringLiteral("en") : region;
}

QString Bundle::contentsIn() const { return join(d->path, d->contentsRel); }

// Answers the path inside the bundle even when that is a link; the target is followed only to
// check that a regular file is there.
QString Bundle::executablePath() const {
    const QString exe = executableName();
    // The name comes from the information list, so one with a slash is refused because it could
    // point outside the executable folder.
    if (!d->valid || exe.isEmpty() || exe.contains(u'/') || d->space == Space::Resource) return {};
    const QString path = join(join(d->path, d->exeDirRel), exe);
    if (d->space != Space::Mac) return isFileAt(path) ? path : QString();
    // A link's target is a Mac path: followed on the host, an absolute one
    // would lead out of the system root.
    QString target = path;
    for (int hops = 0; hops < 40; ++hops) {
        // An empty answer means target is no longer a link, so the chain ends and its last element
        // is tested.
        const QString next = macLinkTarget(target);
        if (next.isEmpty()) return isFileAt(root::hostPath(target)) ? path : QString();
        target = next;
    }
    return {};  // a loop of links
}

QString Bundle::resourcePath() const { return d->valid ? join(d->path, d->resourcesRel) : QString(); }

namespace {
// Answers where the folder would be without checking that it exists. Resource bundles have no such
// folders.
QString diskFolder(const Bundle& b, const QString& contents, const char* name) {
    if (!b.isValid() || b.space() == Bundle::Space::Resource) return {};
    return join(contents, QLatin1String(name));
}
}  // namespace

QString Bundle::privateFrameworksPath() const { return diskFolder(*this, contentsIn(), "Frameworks"); }
QString Bundle::sharedFrameworksPath() const { return diskFolder(*this, contentsIn(), "SharedFrameworks"); }
QString Bundle::builtInPlugInsPath() const { return diskFolder(*this, contentsIn(), "PlugIns"); }
QString Bundle::sharedSupportPath() const { return diskFolder(*this, contentsIn(), "SharedSupport"); }

QStringList Bundle::localizations() const {
    if (!d->valid) return {};
    // Resource bundles answer from the list made when they were loaded; a disk bundle's folder is
    // read again on each call.
    if (d->lprojsListed) return d->lprojs;
    return listLprojs(toHost(resourcePath()));
}

QStringList Bundle::lprojPaths() const {
    QStringList paths;
    const QString resources = resourcePath();
    for (const QString& name : localizations()) paths << join(resources, name + ".lproj");
    return paths;
}

QString Bundle::preferredLocalization() const {
    return bestLocalization(localizations(), preferredLanguages(), developmentLocalization());
}

namespace {

// The lproj folders to search, as folder names: the preferred one, then the
// development localisation's, without repeats.
QStringList searchLprojs(const Bundle& b) {
    // With folders de, en and fr, French preferred and English for development, the order is fr,
    // en; de is not searched.
    const QStringList all = b.localizations();
    if (all.isEmpty()) return {};
    QStringList order;
    const QString preferred = bestLocalization(all, preferredLanguages(), b.developmentLocalization());
    if (!preferred.isEmpty()) order << preferred;
    const QString dev = canonicalLanguageIdentifier(b.developmentLocalization());
    // Both sides are compared in canonical form, so a folder whose name spells the development
    // language differently is still found.
    for (const QString& name : all)
        if (canonicalLanguageIdentifier(name) == dev && !order.contains(name)) order << name;
    return order;
}

}  // namespace

namespace {

// A relative path that names something under its folder: no ".." component,
// however the parts were put together. Answers stay inside the bundle.
bool staysInside(const QString& relative) {
    // Compares whole components, so a name such as "a..b" passes while "x/../y" is refused.
    for (const QStringView part : QStringView(relative).split(u'/'))
        if (part == u"..") return false;
    return true;
}

}  // namespace

// An unlocalised file wins over a localised one of the same name. Anything found at the path
// counts, folders included.
QString Bundle::pathForResource(const QString& name, const QString& type, const QString& subdirectory) const {
    if (!d->valid || name.isEmpty()) return {};
    QString ext = type;
    // Accepts the type with or without its dot: "png" and ".png" ask for the same file.
    if (ext.startsWith(u'.')) ext.remove(0, 1);
    const QString file = ext.isEmpty() ? name : name + u'.' + ext;
    // Tests the joined path, so a ".." in the name, type or subdirectory is caught alike.
    if (!staysInside(join(subdirectory, file))) return {};
    const QString resources = resourcePath();
    // The unlocalised folder first; the lproj folders are listed only when it
    // has no such file (a listing costs more than the look itself).
    const QString unlocalised = join(join(resources, subdirectory), file);
    if (kindAt(toHost(unlocalised)) != Kind::None) return unlocalised;
    for (const QString& lproj : searchLprojs(*this)) {
        const QString candidate = join(join(join(resources, lproj + ".lproj"), subdirectory), file);
        if (kindAt(toHost(candidate)) != Kind::None) return candidate;
    }
    return {};
}

// Looks in the one folder only and does not search the lproj folders. An unreadable folder gives
// an empty list, and an empty type matches every name.
QStringList Bundle::pathsForResourcesOfType(const QString& type, const QString& subdirectory) const {
    if (!d->valid) return {};
    QString ext = type;
    if (ext.startsWith(u'.')) ext.remove(0, 1);
    if (!staysInside(subdirectory)) return {};
    const QString folder = join(resourcePath(), subdirectory);
    QStringList paths;
    // By the names' bytes; files and folders, a link by what it leads to.
    for (const HostEntry& entry : listHostFolder(toHost(folder), ListOrder::ByName).value_or(QList<HostEntry>())) {
        const QString& n = entry.name;
        if (entry.kind == HostEntry::Kind::Other) continue;
        // access follows the link, so links that lead nowhere are dropped.
        if (entry.isLink() && ::access(encodeHostName(toHost(join(folder, n))).constData(), F_OK) != 0) continue;
        const qsizetype dot = n.lastIndexOf(u'.');
        const QString suffix = dot >= 0 ? n.mid(dot + 1) : QString();
        // The last test serves types that contain a dot: for "x.tar.gz" the suffix is "gz", yet
        // the name ends with ".tar.gz".
        if (ext.isEmpty() || suffix.compare(ext, Qt::CaseInsensitive) == 0 || n.endsWith(u'.' + ext))
            paths << join(folder, n);
    }
    return paths;
}

namespace {

// The files a table is looked up in, most wanted first.
QStringList tableFiles(const Bundle& b, const QString& table) {
    const QString file = (table.isEmpty() ? QStringLiteral("Localizable") : table) + ".strings";
    const QString resources = b.resourcePath();
    QStringList files;
    for (const QString& lproj : searchLprojs(b)) files << join(join(resources, lproj + ".lproj"), file);
    files << join(resources, file);
    return files;
}

// Resource bundles never change, so the files of one of their tables are merged
// into one table once per set of preferred languages.
struct MergedTables {
    QMutex mutex;
    // The state of the preferred languages for which the tables were merged.
    quint64 generation = 0;
    QHash<QString, std::shared_ptr<const StringsTable>> tables;  // "<id>\n<table>"
};
MergedTables& mergedTables() {
    static MergedTables m;
    return m;
}

// The lock is held while the files are read, so threads asking for the same table wait and do not
// merge it twice. The shared_ptr keeps a table usable for its holder after the cache is cleared.
std::shared_ptr<const StringsTable> mergedResourceTable(const Bundle& b, const QString& table) {
    MergedTables& m = mergedTables();
    const QString key = b.path() + u'\n' + table;
    QMutexLocker lock(&m.mutex);
    // The merge order depends on the preferred languages, so a new generation makes every stored
    // table stale.
    if (m.generation != preferredLanguagesGeneration()) {
        m.tables.clear();
        m.generation = preferredLanguagesGeneration();
    }
    if (auto it = m.tables.constFind(key); it != m.tables.constEnd()) return *it;
    auto merged = std::make_shared<StringsTable>();
    const QStringList files = tableFiles(b, table);
    // Later inserts replace earlier ones, so going backwards lets the most wanted file win. With
    // fr before en, a key in both ends up French, and a key only in en is kept.
    for (auto file = files.crbegin(); file != files.crend(); ++file)  // least wanted first
        if (const auto strings = loadStringsFile(*file))
            for (auto e = strings->cbegin(); e != strings->cend(); ++e) merged->insert(e.key(), e.value());
    m.tables.insert(key, merged);
    return merged;
}

}  // namespace

// The next lookup in each table reads its files again.
void clearMergedResourceTables() {
    QMutexLocker lock(&mergedTables().mutex);
    mergedTables().tables.clear();
}

// Falls back key by key: a key missing from the preferred language's file is still sought in the
// development language and then in the unlocalised file. Resource bundles get the same result from
// one merged table.
std::optional<QString> Bundle::findString(const QString& key, const QString& table) const {
    if (!d->valid) return std::nullopt;
    if (d->space == Space::Resource) {
        const auto merged = mergedResourceTable(*this, table.isEmpty() ? QStringLiteral("Localizable") : table);
        const auto it = merged->constFind(key);
        if (it != merged->constEnd()) return *it;
        return std::nullopt;
    }
    for (const QString& candidate : tableFiles(*this, table)) {
        const auto strings = loadStringsFile(toHost(candidate));
        if (!strings) continue;
        const auto it = strings->constFind(key);
        if (it != strings->constEnd()) return *it;
    }
    return std::nullopt;
}

QString Bundle::localizedString(const QString& key, const QString& value, const QString& table) const {
    // A translation that is present but empty counts as found and is returned empty; value and key
    // stand in only when there is no entry.
    if (auto text = findString(key, table)) return *text;
    return value.isEmpty() ? key : value;
}

// Two invalid bundles can be equal too, for instance when both were made from an empty path.
bool Bundle::operator==(const Bundle& other) const {
    // The same folder is the same bundle, whichever space it was named in.
    return d->valid == other.d->valid && QDir::cleanPath(d->host) == QDir::cleanPath(other.d->host);
}

// --- packages --------------------------------------------------------------

bool isPackageExtension(const QString& extension) {
    // Never destroyed: icons are drawn on workers that may still ask while
    // the process's statics go.
    static const QSet<QString>& extensions = *[] {
        auto* s = new QSet<QString>;
        for (const char* e :
             {"app",        "appex",   "bundle",     "component",  "docset",   "framework",   "kext",
              "mdimporter", "mpkg",    "pkg",        "plugin",     "prefpane", "qlgenerator", "rtfd",
              "saver",      "service", "slidesaver", "wdgt",       "xpc",      "dsym",        "ideplugin",
              "menu",       "action",  "definition", "dictionary", "download", "fcpbundle",   "photoslibrary",
              "playground", "scptd",   "workflow"})
            s->insert(QLatin1String(e));
        return s;
    }();
    // The list is in lower case, so the question is too: "APP" matches "app".
    return extensions.contains(extension.toLower());
}

// Judges by the name alone: "/Applications/Foo.app/" loses its slash and matches on "app".
bool hasPackageExtension(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
    const QString file = p.mid(p.lastIndexOf(u'/') + 1);
    const int dot = file.lastIndexOf(u'.');
    // The dot may not come first, so a hidden entry called ".app" is not a package.
    return dot > 0 && isPackageExtension(file.mid(dot + 1));
}

bool isPackageAtMacPath(const QString& macPath) {
    return hasPackageExtension(macPath) && isFolderAt(root::hostPath(macPath));
}

// Reads one step of a link and answers it as a Mac path, or an empty string when there is no link
// there. From /A/B/link, the target ../C gives /A/C.
QString macLinkTarget(const QString& macPath) {
    if (macPath.isEmpty()) return {};
    const QByteArray host = encodeHostName(root::hostPath(macPath));
    char buffer[4096];
    const ssize_t n = ::readlink(host.constData(), buffer, sizeof buffer - 1);
    // readlink fails on anything that is not a link, and it adds no terminating zero, so the
    // length n is passed on below.
    if (n <= 0) return {};
    const QString target = decodeHostName(QByteArray(buffer, int(n)));
    if (target.startsWith(u'/')) return QDir::cleanPath(target);
    return QDir::cleanPath(QFileInfo(macPath).path() + u'/' + target);
}

}  // namespace vb
