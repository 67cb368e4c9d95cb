/*
 * Answers which application opens a URL scheme or a file-name extension, from two sources: the
 * user's handlers file and the declarations in the applications' information lists. A Catalogue is
 * filled once and then only read, while the handlers file is read anew for each question, so a
 * changed default shows at once but a newly installed application needs a new Catalogue. Lookups
 * go from scheme or type to a bundle identifier in the file, and from there through the Catalogue
 * to a path. Setting a default reads the whole file, changes the matching entries, writes it back
 * and asks the file again.
 */
#include "platform/launchservices/handlers.h"
#include "platform/files/host_names.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "platform/bundles/bundle.h"
#include "platform/files/content_types.h"
#include "platform/files/rootpath.h"
#include "platform/launchservices/preference_file.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"
#include "platform/workspace/workspace.h"

namespace vb::launchservices {

namespace {

constexpr const char* kLog = "launchservices";
const QString kDomain = QStringLiteral("com.apple.LaunchServices");
const QString kHandlers = QStringLiteral("LSHandlers");
const QString kScheme = QStringLiteral("LSHandlerURLScheme");
const QString kContentType = QStringLiteral("LSHandlerContentType");
const QString kRoleAll = QStringLiteral("LSHandlerRoleAll");
const QString kTagSpecification = QStringLiteral("UTTypeTagSpecification");
const QString kExtensionTag = QStringLiteral("public.filename-extension");
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

// The entries of the handlers file; empty when it cannot be read.
QVariantList handlerEntries() {
    // A missing file, an unreadable one and one over the size limit are not told apart here;
    // setHandler needs that difference and so reads the file itself.
    const PreferenceFile file = readPreferenceFile(handlersFile(), kMaxFileBytes);
    if (!file.bytes) return {};
    const PlistResult read = readPlist(*file.bytes);
    return read::array(read::dictionary(read.value), kHandlers);
}

// An entry whose field is absent or is no string never matches, so it is neither answered from nor
// changed.
bool sameKey(const QVariantMap& entry, const QString& field, const QString& value) {
    const QVariant v = entry.value(field);
    return vb::read::isString(v) && v.toString().compare(value, Qt::CaseInsensitive) == 0;
}

// The first matching entry decides, even if it names no application for kRoleAll; later entries
// for the same key are not tried.
QString handlerFor(const QString& field, const QString& value) {
    for (const QVariant& entry : handlerEntries()) {
        const QVariantMap map = read::dictionary(entry);
        if (sameKey(map, field, value)) return read::string(map, kRoleAll);
    }
    return {};
}

bool setHandler(const QString& field, const QString& value, const QString& bundleID) {
    if (value.isEmpty() || bundleID.isEmpty()) return false;
    const QString host = handlersFile();
    // Read and rewritten through the file's pinned folder, only while it is
    // the file read.
    const PreferenceFile file = readPreferenceFile(host, kMaxFileBytes);
    const std::optional<QByteArray>& bytes = file.bytes;
    // There are three outcomes: the bytes were read, the file is missing and a new XML one is
    // started, or it is there but could not be read. The last must stop here, or the write below
    // would replace contents nobody has seen.
    const bool missing = file.missing;
    QVariantMap top;
    PlistFormat format = PlistFormat::Xml;
    if (bytes) {
        const PlistResult read = readPlist(*bytes);
        if (!read || !vb::read::isDictionary(read.value)) {
            logAt(LogLevel::Warning, kLog, "the handlers file is no dictionary; left as it is");
            return false;
        }
        top = read.value.toMap();
        // Binary property lists begin with "bplist"; writing back in the format found keeps the
        // file as its other readers left it.
        if (bytes->startsWith("bplist")) format = PlistFormat::Binary;
    } else if (!missing) {
        logAt(LogLevel::Warning, kLog, "the handlers file is no plain file; left as it is");
        return false;
    }
    // toList() below would turn a value of another type into an empty list, and the insert would
    // then overwrite it.
    if (top.contains(kHandlers) && !vb::read::isArray(top.value(kHandlers))) {
        logAt(LogLevel::Warning, kLog, "the handlers file's list is no array; left as it is");
        return false;
    }
    QVariantList entries = top.value(kHandlers).toList();
    bool found = false;
    // Every entry with the key is changed, not just the first, so duplicates cannot disagree
    // afterwards. Entries of other shapes are passed over and written back as they were.
    for (QVariant& entry : entries) {
        if (!vb::read::isDictionary(entry) || !sameKey(entry.toMap(), field, value)) continue;
        QVariantMap map = entry.toMap();
        // Only this key is replaced; whatever else the entry holds is kept.
        map.insert(kRoleAll, bundleID);
        entry = map;
        found = true;
    }
    if (!found) entries.append(QVariantMap{{field, value}, {kRoleAll, bundleID}});
    top.insert(kHandlers, entries);
    QString error;
    // The limit follows from the size read, 0 for a new file, with 4096 bytes on top for what this
    // call adds.
    const qint64 bound = plistWriteBound(bytes ? bytes->size() : 0) + 4096;
    const QByteArray written = writePlist(top, format, bound, &error);
    // file.found ties the write to the file that was read at the start, so the entries computed
    // from it do not land on a different one.
    if (written.isEmpty() || !writePreferenceFile(host, written, file.found, &error)) {
        logAt(LogLevel::Warning, kLog, "cannot write the handlers file: %s", qPrintable(error));
        return false;
    }
    // The comparison is exact, case included, although the entry itself is found with case
    // ignored.
    return handlerFor(field, value) == bundleID;
}

// The extensions a declaration's tag specification names, as written.
QStringList declaredExtensions(const QVariantMap& declaration) {
    // The tag may be one string or an array of them; strings are picked out of an array and other
    // values in it are dropped.
    const QVariant tags = read::dictionary(declaration, kTagSpecification).value(kExtensionTag);
    if (vb::read::isArray(tags)) {
        QStringList out;
        for (const QVariant& v : tags.toList())
            if (vb::read::isString(v)) out << v.toString();
        return out;
    }
    return vb::read::isString(tags) ? QStringList{tags.toString()} : QStringList{};
}

}  // namespace

// Empty sections are skipped, so a trailing slash does no harm: "/Applications/Foo.app/" gives
// "Foo".
QString displayName(const QString& path) {
    QString name = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive)) name.chop(4);
    return name;
}

QString handlersFile() { return root::preferencesFile(kDomain); }

Catalogue Catalogue::load() {
    QList<Application> applications;
    for (const workspace::InstalledApplication& installed : workspace::installedApplications()) {
        Application a;
        a.path = installed.path;
        a.identifier = installed.identifier;
        a.displayName = displayName(installed.path);
        a.info = Bundle::fromMacPath(installed.path).infoDictionary();
        applications.append(a);
    }
    return fromApplications(applications);
}

Catalogue Catalogue::fromApplications(const QList<Application>& applications) {
    Catalogue c;
    c.applications_ = applications;
    // The key is the outer loop, so the exported declarations of all applications come before any
    // imported one. If the first application imports a type and the last exports it, the exported
    // declaration is kept.
    for (const char* key : {"UTExportedTypeDeclarations", "UTImportedTypeDeclarations"}) {
        for (const Application& a : applications) {
            for (const QVariant& entry : read::array(a.info, QString::fromLatin1(key))) {
                const QVariantMap declaration = read::dictionary(entry);
                const QString id = read::string(declaration, QStringLiteral("UTTypeIdentifier"));
                if (id.isEmpty()) continue;
                if (!c.declarations_.contains(id)) c.declarations_.insert(id, declaration);
                // Extensions are taken even when the type was already declared: if a second
                // application declares the same type with one more extension, that extension leads
                // to the type too, though the first declaration stays.
                for (const QString& extension : declaredExtensions(declaration))
                    if (!c.extensionTypes_.contains(extension.toLower()))
                        c.extensionTypes_.insert(extension.toLower(), id);
            }
        }
    }
    return c;
}

QStringList Catalogue::applicationsForURLScheme(const QString& scheme) const {
    QStringList out;
    for (const Application& a : applications_) {
        // Collected in a flag so that an application naming the scheme in several of its URL types
        // is listed once.
        bool declares = false;
        for (const QVariant& type : read::array(a.info, QStringLiteral("CFBundleURLTypes")))
            for (const QVariant& s : read::array(read::dictionary(type), QStringLiteral("CFBundleURLSchemes")))
                declares = declares || read::string(s).compare(scheme, Qt::CaseInsensitive) == 0;
        if (declares) out << a.path;
    }
    return out;
}

QString Catalogue::pathForIdentifier(const QString& identifier) const {
    // Applications without an identifier carry "", so an empty search would otherwise answer the
    // first of them.
    if (identifier.isEmpty()) return {};
    for (const Application& a : applications_)
        if (a.identifier.compare(identifier, Qt::CaseInsensitive) == 0) return a.path;
    return {};
}

QString Catalogue::preferredIdentifierForExtension(const QString& extension) const {
    const QString lower = extension.toLower();
    // The built-in table is asked first, so no application's declaration can change the type of an
    // extension it knows.
    const QString known = uti::typeForFileExtension(lower);
    if (!known.isEmpty()) return known;
    const auto declared = extensionTypes_.constFind(lower);
    if (declared != extensionTypes_.cend()) return *declared;
    // The extension "Foo" becomes "foo", whose bytes are 66 6f 6f, and gives
    // "dyn.velbrin.ext.666f6f".
    return QStringLiteral("dyn.velbrin.ext.") + QString::fromLatin1(lower.toUtf8().toHex());
}

QVariantMap Catalogue::declaration(const QString& identifier) const {
    // The order is the reverse of preferredIdentifierForExtension: here an application's
    // declaration wins over the built-in table.
    const auto declared = declarations_.constFind(identifier);
    if (declared != declarations_.cend()) return *declared;
    const QStringList extensions = uti::fileExtensionsOfType(identifier);
    const QStringList tree = uti::typeTree(identifier);
    // The first entry of the tree is left out of the conformances below, so a tree of one entry
    // has nothing to tell; without extensions either, the type counts as unknown.
    if (extensions.isEmpty() && tree.size() < 2) return {};
    QVariantMap tags;
    // Property-list arrays (not string lists), as a declaration read from a file holds them.
    const auto array = [](const QStringList& list) {
        QVariantList out;
        for (const QString& s : list) out << s;
        return out;
    };
    if (!extensions.isEmpty()) tags.insert(kExtensionTag, array(extensions));
    return QVariantMap{{QStringLiteral("UTTypeIdentifier"), identifier},
                       {QStringLiteral("UTTypeConformsTo"), array(tree.mid(1))},
                       {kTagSpecification, tags}};
}

QString defaultHandlerForURLScheme(const QString& scheme) { return handlerFor(kScheme, scheme); }
QString defaultHandlerForContentType(const QString& contentType) { return handlerFor(kContentType, contentType); }

QString defaultApplicationForURLScheme(const QString& scheme, const Catalogue& catalogue) {
    // The path is empty both when the file names no handler and when it names an application the
    // catalogue lacks; either way the declaring applications are tried next.
    const QString named = catalogue.pathForIdentifier(defaultHandlerForURLScheme(scheme));
    if (!named.isEmpty()) return named;
    QStringList declaring = catalogue.applicationsForURLScheme(scheme);
    QCollator collator;
    // Names that compare equal keep their index order, so the answer does not vary between calls
    // on the same catalogue.
    std::stable_sort(declaring.begin(), declaring.end(), [&](const QString& a, const QString& b) {
        return collator.compare(displayName(a), displayName(b)) < 0;
    });
    return declaring.value(0);
}

QString applicationForExtension(const QString& extension, const Catalogue& catalogue) {
    // Unlike for schemes, there is no fallback to applications that merely declare the type. A
    // dynamic identifier works as a key here too, being the same for the same extension.
    return catalogue.pathForIdentifier(
        defaultHandlerForContentType(catalogue.preferredIdentifierForExtension(extension)));
}

bool setDefaultHandlerForURLScheme(const QString& scheme, const QString& bundleID) {
    // A new entry gets the lower-case scheme, while an existing "HTTP" entry is found with case
    // ignored and keeps its spelling.
    return setHandler(kScheme, scheme.toLower(), bundleID);
}

bool setDefaultHandlerForContentType(const QString& contentType, const QString& bundleID) {
    return setHandler(kContentType, contentType, bundleID);
}

}  // namespace vb::launchservices
