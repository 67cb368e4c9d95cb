/*
 * Answers what content type an entry has from its name and kind, and which broader types that type
 * conforms to. The constant tables hold all the knowledge; on first use a single Registry turns
 * them into linked TypeInfo objects and hash maps, and it is not changed afterwards. A lookup by
 * name yields a pointer into that registry, and the functions that take the pointer read a
 * ready-made tree. The overloads that take identifier strings find the TypeInfo first and give
 * unknown identifiers an answer of their own. The functions that map between extensions and types
 * scan the file table directly.
 */
#include "platform/files/content_types.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vb::uti {

// The tree is filled in once while the Registry is built, so conformance checks just scan it. Its
// pointers refer to objects of the same registry and own nothing.
struct TypeInfo {
    const char* id;
    std::vector<const TypeInfo*> tree;  // itself first, then every type it conforms to
    bool bundleOrPackage = false;
};

namespace {

// identifier, the types it directly conforms to
struct Decl {
    const char* id;
    // Slots left out of a row are null, and buildTree stops at the first null. Parent order
    // decides the order of the finished tree.
    std::array<const char*, 3> parents;
};

// Rows may stand in any order, because parents are looked up after all rows are registered. A
// parent has to match the id of some row exactly: buildTree passes over a name it cannot find, and
// the type would then lack that branch.
const Decl kTypes[] = {
    {"public.item", {}},
    {"public.content", {}},
    {"public.data", {"public.item"}},
    {"public.directory", {"public.item"}},
    {"public.folder", {"public.directory"}},
    {"public.symlink", {"public.item"}},
    {"public.composite-content", {"public.content"}},
    {"public.message", {"public.data", "public.content"}},
    {"public.contact", {"public.data", "public.content"}},
    // executables, bundles and packages
    {"public.executable", {"public.item"}},
    {"public.unix-executable", {"public.data", "public.executable"}},
    {"com.apple.mach-o-dylib", {"public.unix-executable"}},
    {"com.apple.package", {"public.directory"}},
    {"com.apple.bundle", {"public.directory"}},
    {"com.apple.application", {"public.executable"}},
    {"com.apple.application-bundle", {"com.apple.application", "com.apple.bundle", "com.apple.package"}},
    {"com.apple.framework", {"com.apple.bundle"}},
    {"com.apple.plugin", {"com.apple.bundle", "com.apple.package"}},
    {"com.apple.kernel-extension", {"com.apple.bundle", "com.apple.package"}},
    {"com.apple.systempreference.prefpane", {"com.apple.bundle", "com.apple.package"}},
    {"com.apple.xpc-service", {"com.apple.bundle", "com.apple.package"}},
    {"com.apple.screen-saver", {"com.apple.bundle", "com.apple.package"}},
    {"com.apple.dashboard-widget", {"com.apple.bundle", "com.apple.package"}},
    {"com.apple.webplugin", {"com.apple.plugin"}},
    {"com.apple.metadata-importer", {"com.apple.bundle", "com.apple.package"}},
    {"com.apple.installer-package", {"com.apple.package"}},
    {"com.apple.installer-meta-package", {"com.apple.package"}},
    {"com.apple.rtfd", {"com.apple.package", "public.composite-content"}},
    // text
    {"public.text", {"public.data", "public.content"}},
    {"public.plain-text", {"public.text"}},
    {"com.apple.log", {"public.plain-text"}},
    {"public.html", {"public.text"}},
    {"public.xml", {"public.text"}},
    {"public.json", {"public.text"}},
    {"public.rtf", {"public.text"}},
    {"public.comma-separated-values-text", {"public.text"}},
    {"com.apple.property-list", {"public.data"}},
    {"public.source-code", {"public.plain-text"}},
    {"public.c-source", {"public.source-code"}},
    {"public.c-header", {"public.source-code"}},
    {"public.c-plus-plus-source", {"public.source-code"}},
    {"public.objective-c-source", {"public.source-code"}},
    {"public.script", {"public.source-code"}},
    {"public.shell-script", {"public.script"}},
    {"public.python-script", {"public.script"}},
    {"com.netscape.javascript-source", {"public.source-code"}},
    // documents
    {"com.adobe.pdf", {"public.data", "public.composite-content"}},
    {"com.microsoft.word.doc", {"public.data", "public.composite-content"}},
    {"org.openxmlformats.wordprocessingml.document", {"public.data", "public.composite-content"}},
    {"com.microsoft.excel.xls", {"public.data", "public.composite-content"}},
    {"org.openxmlformats.spreadsheetml.sheet", {"public.data", "public.composite-content"}},
    {"com.microsoft.powerpoint.ppt", {"public.data", "public.composite-content"}},
    {"org.openxmlformats.presentationml.presentation", {"public.data", "public.composite-content"}},
    {"org.oasis-open.opendocument.text", {"public.data", "public.composite-content"}},
    {"public.font", {"public.data", "public.content"}},
    {"public.truetype-ttf-font", {"public.font"}},
    {"public.opentype-font", {"public.font"}},
    // mail and contacts
    {"public.email-message", {"public.message"}},
    {"com.apple.mail.emlx", {"public.message"}},
    {"public.vcard", {"public.text", "public.contact"}},
    // images
    {"public.image", {"public.data", "public.content"}},
    {"public.jpeg", {"public.image"}},
    {"public.png", {"public.image"}},
    {"com.compuserve.gif", {"public.image"}},
    {"public.tiff", {"public.image"}},
    {"com.microsoft.bmp", {"public.image"}},
    {"com.microsoft.ico", {"public.image"}},
    {"com.apple.icns", {"public.image"}},
    {"public.heic", {"public.image"}},
    {"org.webmproject.webp", {"public.image"}},
    {"public.svg-image", {"public.image", "public.xml"}},
    {"com.adobe.photoshop-image", {"public.image"}},
    // audio and video
    {"public.audiovisual-content", {"public.data", "public.content"}},
    {"public.audio", {"public.audiovisual-content"}},
    {"public.mp3", {"public.audio"}},
    {"public.mpeg-4-audio", {"public.audio"}},
    {"com.apple.m4a-audio", {"public.mpeg-4-audio"}},
    {"public.aiff-audio", {"public.audio"}},
    {"com.microsoft.waveform-audio", {"public.audio"}},
    {"public.aac-audio", {"public.audio"}},
    {"org.xiph.flac", {"public.audio"}},
    {"public.movie", {"public.audiovisual-content"}},
    {"public.mpeg-4", {"public.movie"}},
    {"com.apple.m4v-video", {"public.movie"}},
    {"com.apple.quicktime-movie", {"public.movie"}},
    {"public.avi", {"public.movie"}},
    {"public.mpeg", {"public.movie"}},
    {"org.matroska.mkv", {"public.movie"}},
    {"com.microsoft.windows-media-wmv", {"public.movie"}},
    // archives
    {"public.archive", {"public.data"}},
    {"public.zip-archive", {"public.archive"}},
    {"org.gnu.gnu-zip-archive", {"public.archive"}},
    {"public.bzip2-archive", {"public.archive"}},
    {"org.tukaani.xz-archive", {"public.archive"}},
    {"public.tar-archive", {"public.archive"}},
    {"org.7-zip.7-zip-archive", {"public.archive"}},
    {"com.rarlab.rar-archive", {"public.archive"}},
    {"public.disk-image", {"public.archive"}},
    {"com.apple.disk-image-udif", {"public.disk-image"}},
    {"com.apple.installer-package-archive", {"public.archive"}},
};

struct Ext {
    const char* ext;
    const char* id;
};

// Keys must be lower case and shorter than 16 bytes, because typeOf lowers the extension of a name
// into a 16-byte buffer and does not look up longer ones.
const Ext kFolderExtensions[] = {
    {"app", "com.apple.application-bundle"},
    {"bundle", "com.apple.bundle"},
    {"framework", "com.apple.framework"},
    {"plugin", "com.apple.plugin"},
    {"kext", "com.apple.kernel-extension"},
    {"prefpane", "com.apple.systempreference.prefpane"},
    {"xpc", "com.apple.xpc-service"},
    {"saver", "com.apple.screen-saver"},
    {"wdgt", "com.apple.dashboard-widget"},
    {"webplugin", "com.apple.webplugin"},
    {"mdimporter", "com.apple.metadata-importer"},
    {"pkg", "com.apple.installer-package"},
    {"mpkg", "com.apple.installer-meta-package"},
    {"rtfd", "com.apple.rtfd"},
};

// Row order shows in the result of fileExtensionsOfType, so jpg before jpeg makes jpg the first
// answer for public.jpeg. The pkg and mpkg keys are also in the folder table, with other types,
// which is why the two tables stay apart.
const Ext kFileExtensions[] = {
    {"txt", "public.plain-text"},
    {"text", "public.plain-text"},
    {"log", "com.apple.log"},
    {"html", "public.html"},
    {"htm", "public.html"},
    {"xml", "public.xml"},
    {"json", "public.json"},
    {"rtf", "public.rtf"},
    {"csv", "public.comma-separated-values-text"},
    {"plist", "com.apple.property-list"},
    {"strings", "com.apple.property-list"},
    {"c", "public.c-source"},
    {"h", "public.c-header"},
    {"cpp", "public.c-plus-plus-source"},
    {"cc", "public.c-plus-plus-source"},
    {"cxx", "public.c-plus-plus-source"},
    {"m", "public.objective-c-source"},
    {"sh", "public.shell-script"},
    {"command", "public.shell-script"},
    {"py", "public.python-script"},
    {"js", "com.netscape.javascript-source"},
    {"pdf", "com.adobe.pdf"},
    {"doc", "com.microsoft.word.doc"},
    {"docx", "org.openxmlformats.wordprocessingml.document"},
    {"xls", "com.microsoft.excel.xls"},
    {"xlsx", "org.openxmlformats.spreadsheetml.sheet"},
    {"ppt", "com.microsoft.powerpoint.ppt"},
    {"pptx", "org.openxmlformats.presentationml.presentation"},
    {"odt", "org.oasis-open.opendocument.text"},
    {"ttf", "public.truetype-ttf-font"},
    {"otf", "public.opentype-font"},
    {"eml", "public.email-message"},
    {"emlx", "com.apple.mail.emlx"},
    {"vcf", "public.vcard"},
    {"jpg", "public.jpeg"},
    {"jpeg", "public.jpeg"},
    {"png", "public.png"},
    {"gif", "com.compuserve.gif"},
    {"tif", "public.tiff"},
    {"tiff", "public.tiff"},
    {"bmp", "com.microsoft.bmp"},
    {"ico", "com.microsoft.ico"},
    {"icns", "com.apple.icns"},
    {"heic", "public.heic"},
    {"webp", "org.webmproject.webp"},
    {"svg", "public.svg-image"},
    {"psd", "com.adobe.photoshop-image"},
    {"mp3", "public.mp3"},
    {"m4a", "com.apple.m4a-audio"},
    {"aif", "public.aiff-audio"},
    {"aiff", "public.aiff-audio"},
    {"wav", "com.microsoft.waveform-audio"},
    {"aac", "public.aac-audio"},
    {"flac", "org.xiph.flac"},
    {"mp4", "public.mpeg-4"},
    {"m4v", "com.apple.m4v-video"},
    {"mov", "com.apple.quicktime-movie"},
    {"avi", "public.avi"},
    {"mpg", "public.mpeg"},
    {"mpeg", "public.mpeg"},
    {"mkv", "org.matroska.mkv"},
    {"wmv", "com.microsoft.windows-media-wmv"},
    {"zip", "public.zip-archive"},
    {"gz", "org.gnu.gnu-zip-archive"},
    {"tgz", "org.gnu.gnu-zip-archive"},
    {"bz2", "public.bzip2-archive"},
    {"xz", "org.tukaani.xz-archive"},
    {"tar", "public.tar-archive"},
    {"7z", "org.7-zip.7-zip-archive"},
    {"rar", "com.rarlab.rar-archive"},
    {"dmg", "com.apple.disk-image-udif"},
    {"pkg", "com.apple.installer-package-archive"},
    {"mpkg", "com.apple.installer-package-archive"},
    {"dylib", "com.apple.mach-o-dylib"},
};

// Owns the TypeInfo objects and the maps that lead to them. Nothing changes after the constructor,
// so threads can read it at the same time without a lock.
class Registry {
public:
    Registry() {
        types_.reserve(std::size(kTypes));
        for (const Decl& d : kTypes) {
            // Each object gets its own allocation, so its address stays the same while the vector
            // fills and after; the maps and trees keep bare pointers to it.
            types_.push_back(std::make_unique<TypeInfo>());
            types_.back()->id = d.id;
            byId_.emplace(d.id, types_.back().get());
        }
        // A second pass, since buildTree finds parents through byId_, which has to be complete
        // first.
        for (size_t i = 0; i < std::size(kTypes); ++i) buildTree(*types_[i], kTypes[i]);
        // An id missing from kTypes would be stored as null here, and typeOf would hand that null
        // to its caller.
        for (const Ext& e : kFolderExtensions) folders_.emplace(e.ext, find(e.id));
        for (const Ext& e : kFileExtensions) files_.emplace(e.ext, find(e.id));
        folder_ = find("public.folder");
        data_ = find("public.data");
        executable_ = find("public.unix-executable");
        symlink_ = find("public.symlink");
    }

    const TypeInfo* find(std::string_view id) const {
        auto it = byId_.find(id);
        return it == byId_.end() ? nullptr : it->second;
    }

    // Checks the link flag first, then the extension table for the entry's kind, then the
    // fallbacks. A link named Mail.app is therefore public.symlink even when isFolder is set.
    const TypeInfo* typeOf(std::string_view name, bool isFolder, bool isExecutable, bool isSymlink) const {
        if (isSymlink) return symlink_;
        const size_t dot = name.rfind('.');
        // A dot counts only with text on both sides: archive.tar.gz gives gz, while a name that
        // starts with its only dot, or ends in a dot, has no extension and can still become
        // public.unix-executable.
        const bool hasExt = dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
        if (hasExt) {
            const std::string_view ext = name.substr(dot + 1);
            char lower[16];
            // An extension of 16 bytes or more cannot match, as the longest key in the tables is
            // mdimporter with 10; it skips the lookup but still counts as an extension below.
            if (ext.size() < sizeof lower) {
                for (size_t i = 0; i < ext.size(); ++i) {
                    const char c = ext[i];
                    lower[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
                }
                const std::string_view key(lower, ext.size());
                const auto& table = isFolder ? folders_ : files_;
                if (auto it = table.find(key); it != table.end()) return it->second;
            }
        }
        if (isFolder) return folder_;
        // An executable file called tool becomes public.unix-executable, but tool.bin stays
        // public.data because an unknown extension outweighs the isExecutable flag.
        return !hasExt && isExecutable ? executable_ : data_;
    }

private:
    // For com.apple.application-bundle the tree becomes itself, com.apple.application,
    // com.apple.bundle, com.apple.package, public.executable, public.directory, public.item: seven
    // entries, with public.directory and public.item reached twice but added once.
    void buildTree(TypeInfo& t, const Decl& d) {
        // Breadth first: the type, its direct parents, then theirs; no repeats.
        t.tree.push_back(&t);
        // The tree doubles as the work queue: the loop runs on over parents that it appends
        // itself. It goes by index because push_back may move the elements, which would invalidate
        // iterators. As no type is added twice, the loop ends even if rows named each other in a
        // circle.
        for (size_t i = 0; i < t.tree.size(); ++i) {
            const Decl* decl = i == 0 ? &d : declOf(t.tree[i]->id);
            for (const char* p : decl->parents) {
                if (!p) break;
                const TypeInfo* parent = find(p);
                if (parent && std::find(t.tree.begin(), t.tree.end(), parent) == t.tree.end()) t.tree.push_back(parent);
            }
        }
        // Has to follow the loop, because conforms reads the finished tree. A com.apple.framework
        // qualifies through com.apple.bundle, a plain public.folder through neither.
        t.bundleOrPackage = conforms(t, "com.apple.bundle") || conforms(t, "com.apple.package");
    }

    static const Decl* declOf(const char* id) {
        for (const Decl& d : kTypes)
            if (std::strcmp(d.id, id) == 0) return &d;
        return nullptr;
    }

public:
    // Compares identifiers exactly, case included. The tree starts with the type itself, so a type
    // conforms to itself without a special case.
    static bool conforms(const TypeInfo& t, std::string_view other) {
        for (const TypeInfo* p : t.tree)
            if (other == p->id) return true;
        return false;
    }

private:
    std::vector<std::unique_ptr<TypeInfo>> types_;
    // The keys are views of the string literals in the tables, which last as long as the process,
    // so no text is copied.
    std::unordered_map<std::string_view, const TypeInfo*> byId_;
    std::unordered_map<std::string_view, const TypeInfo*> folders_, files_;
    const TypeInfo* folder_ = nullptr;
    const TypeInfo* data_ = nullptr;
    const TypeInfo* executable_ = nullptr;
    const TypeInfo* symlink_ = nullptr;
};

// The first call builds the registry; C++ guarantees that a local static is initialised once even
// when several threads arrive together.
const Registry& registry() {
    // Never destroyed: query threads may still read types while the process
    // exits, after static destructors have begun.
    static const Registry& r = *new Registry;
    return r;
}

}  // namespace

const TypeInfo* typeOf(std::string_view name, bool isFolder, bool isExecutable, bool isSymlink) {
    return registry().typeOf(name, isFolder, isExecutable, isSymlink);
}

QString identifier(const TypeInfo* type) { return type ? QString::fromLatin1(type->id) : QString(); }
const char* identifierUtf8(const TypeInfo* type) { return type ? type->id : ""; }

QStringList typeTree(const TypeInfo* type) {
    QStringList out;
    if (!type) return out;
    out.reserve(qsizetype(type->tree.size()));
    for (const TypeInfo* t : type->tree) out.append(QString::fromLatin1(t->id));
    return out;
}

bool conformsTo(const TypeInfo* type, std::string_view other) { return type && Registry::conforms(*type, other); }
int treeLength(const TypeInfo* type) { return type ? int(type->tree.size()) : 0; }
// Takes neither a null type nor an index outside 0 to treeLength(type) - 1; a loop bounded by
// treeLength keeps to both, since that is 0 for null.
const char* treeElement(const TypeInfo* type, int index) { return type->tree[size_t(index)]->id; }

bool isBundleOrPackage(const TypeInfo* type) { return type && type->bundleOrPackage; }

// Expects the extension without its dot: JPG gives public.jpeg, .jpg gives an empty string. Only
// the file table is read, so pkg answers com.apple.installer-package-archive and app answers
// nothing.
QString typeForFileExtension(const QString& extension) {
    const QByteArray lower = extension.toLower().toUtf8();
    for (const Ext& e : kFileExtensions)
        if (lower == e.ext) return QString::fromLatin1(e.id);
    return {};
}

// Matches the identifier itself, not types that conform to it: public.jpeg gives jpg and jpeg, but
// public.image gives an empty list.
QStringList fileExtensionsOfType(const QString& identifier) {
    QStringList out;
    const QByteArray id = identifier.toUtf8();
    for (const Ext& e : kFileExtensions)
        if (id == e.id) out.append(QString::fromLatin1(e.ext));
    return out;
}

// The flags for executables and links keep their false defaults, so a file without an extension is
// public.data here, not public.unix-executable.
QString typeForName(const QString& name, bool isFolder) {
    const QByteArray utf8 = name.toUtf8();
    return identifier(typeOf(std::string_view(utf8.constData(), size_t(utf8.size())), isFolder));
}

QStringList typeTree(const QString& id) {
    const QByteArray utf8 = id.toUtf8();
    if (const TypeInfo* t = registry().find(std::string_view(utf8.constData(), size_t(utf8.size()))))
        return typeTree(t);
    return id.isEmpty() ? QStringList() : QStringList{id};
}

// Only id has to be in the table for the tree to be searched. Otherwise the two strings must be
// equal, and an empty id fails even against an empty other.
bool conformsTo(const QString& id, const QString& other) {
    const QByteArray utf8 = id.toUtf8(), o = other.toUtf8();
    if (const TypeInfo* t = registry().find(std::string_view(utf8.constData(), size_t(utf8.size()))))
        return Registry::conforms(*t, std::string_view(o.constData(), size_t(o.size())));
    return !id.isEmpty() && id == other;
}

}  // namespace vb::uti
