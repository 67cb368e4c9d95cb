/*
 * Keeps the user's list of login items in a property list and, for one chosen program, an XDG
 * autostart entry in step with it. Each change reads the whole file, filters the entries by
 * resolved path, writes the list back and only then touches the autostart entry, so a failed write
 * leaves that entry alone. Entries that cannot be understood are carried over rather than dropped.
 * The mirrored program is the one piece of shared state, guarded by a mutex; setMirroredProgram
 * must run before a change for that change to be mirrored. The read and the write of the list are
 * not under that mutex.
 */
#include "platform/launchservices/login_items.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QVariantMap>

#include <mutex>

#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/launchservices/preference_file.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace vb::loginitems {

namespace {

const QString kDomain = QStringLiteral("com.apple.loginitems");
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
const QString kSessionItems = QStringLiteral("SessionItems");
const QString kCustomListItems = QStringLiteral("CustomListItems");
const QString kController = QStringLiteral("Controller");
const QString kName = QStringLiteral("Name");
const QString kUrl = QStringLiteral("URL");

// A local static is made on first use, so the mutex is ready even for a caller that runs during
// static initialisation.
std::mutex& mirrorMutex() {
    static std::mutex m;
    return m;
}
// Hands out a reference to the shared value, so mirrorMutex() must be held for as long as it is
// used.
MirroredProgram& mirrorSlot() {
    static MirroredProgram program;
    return program;
}

// The item's path when its "URL" is a file URL (or a plain absolute path).
QString resolvedPath(const QVariantMap& item) {
    const QVariant value = item.value(kUrl);
    if (!vb::read::isString(value)) return {};
    const QString text = value.toString();
    if (text.startsWith('/')) return QDir::cleanPath(text);
    const QUrl url(text);
    if (!url.isValid() || !url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

// Trailing slashes go first, so "/Applications/Foo.app/" gives "Foo.app"; the size check keeps a
// lone "/" from being emptied, and its last component is "".
QString lastComponent(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    return p.mid(p.lastIndexOf('/') + 1);
}

// The whole file; nullopt when it exists but is not a usable login-items file.
// `writeBack` takes the size read, the bound of writing the file back.
std::optional<QVariantMap> readFile(PlistWriteBack* writeBack = nullptr) {
    // Read through its pinned folder, never through a link out of the root.
    const launchservices::PreferenceFile file = launchservices::readPreferenceFile(loginItemsFile(), kMaxFileBytes);
    // No file yet means an empty list, not a failure, which lets the first insertLast create it.
    // `writeBack` then stays as it was made.
    if (file.missing) return QVariantMap{};
    const PlistResult read =
        file.bytes ? readPlist(*file.bytes)
                   : PlistResult{QVariant(), file.error.isEmpty() ? QStringLiteral("unreadable") : file.error};
    if (writeBack) writeBack->read(read);
    if (!read.ok() || !vb::read::isDictionary(read.value)) {
        logAt(LogLevel::Warning, "launchservices", "login items file unreadable: %s", qPrintable(read.error));
        return std::nullopt;
    }
    const QVariantMap top = read.value.toMap();
    // writeItems would turn a value of another type into an empty dictionary and overwrite it, so
    // such a file is refused before any change.
    if (top.contains(kSessionItems) && !vb::read::isDictionary(top.value(kSessionItems))) {
        logAt(LogLevel::Warning, "launchservices", "login items file has no item dictionary");
        return std::nullopt;
    }
    return top;
}

QVariantList itemsOf(const QVariantMap& top) { return read::array(top.value(kSessionItems).toMap(), kCustomListItems); }

// Within the bound of what was read (and added): a crafted file of shared
// values is refused, the file left as it was.
bool writeItems(QVariantMap top, const QVariantList& items, PlistWriteBack& writeBack) {
    // Starting from the dictionaries that were read keeps the other keys at both levels; just the
    // item list is replaced, and the controller is filled in when it is absent.
    QVariantMap session = top.value(kSessionItems).toMap();
    session.insert(kCustomListItems, items);
    if (!session.contains(kController)) session.insert(kController, kCustomListItems);
    top.insert(kSessionItems, session);
    // Rewritten through its pinned folder, keeping its owner, mode and times.
    QString error;
    const QByteArray bytes = writePlistKeepingText(top, writeBack.bound(), &error);
    const std::optional<removal::Identity> found = removal::identityOf(encodeHostName(loginItemsFile()));
    if (bytes.isEmpty() || !launchservices::writePreferenceFile(loginItemsFile(), bytes, found, &error)) {
        logAt(LogLevel::Warning, "launchservices", "cannot write login items: %s", qPrintable(error));
        return false;
    }
    writeBack.reset(bytes.size());
    return true;
}

QString entryValue(QString text) {
    // Desktop-entry strings hold one line.
    text.replace('\\', QStringLiteral("\\\\"));
    text.replace('\n', QStringLiteral("\\n"));
    text.replace('\r', QStringLiteral("\\r"));
    text.replace('\t', QStringLiteral("\\t"));
    return text;
}

// Quotes an argument for the Exec key of a desktop entry: inside double quotes
// '"', '`', '$' and '\' are escaped; '%' is doubled since it opens field codes.
// The key's value is itself a string, whose own escapes double every '\'.
QString quoteExec(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        // Two layers add up: for a$b this loop yields "a\$b" in quotes, and entryValue then
        // doubles the backslash to give "a\\$b". A single backslash in the argument comes out as
        // four.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return entryValue(quoted);
}

// Failures here are logged and not returned, so insertLast and remove still answer true when the
// list was written but the autostart entry could not be.
void mirror(const QString& path, bool present) {
    MirroredProgram program;
    {
        // The program is copied under the lock, which is released before any file is touched, so
        // slow file work does not hold up setMirroredProgram.
        std::lock_guard lock(mirrorMutex());
        program = mirrorSlot();
    }
    // Login items other than the mirrored program get no autostart entry, and with no program set
    // nothing is mirrored at all.
    if (program.bundlePath.isEmpty() || QDir::cleanPath(program.bundlePath) != QDir::cleanPath(path)) return;
    const QString file = autostartEntryFile(program.entryName);
    if (!present) {
        if (QFileInfo::exists(file) && !QFile::remove(file))
            logAt(LogLevel::Warning, "launchservices", "cannot remove autostart entry %s", qPrintable(file));
        return;
    }
    QDir().mkpath(autostartFolder());
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves an earlier entry whole.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(autostartEntryText(program.entryName, program.executable).toUtf8()) < 0 || !out.commit())
        logAt(LogLevel::Warning, "launchservices", "cannot write autostart entry %s", qPrintable(file));
}

}  // namespace

QString loginItemsFile() { return root::preferencesFile(kDomain); }

std::optional<QList<LoginItem>> snapshot() {
    const auto top = readFile();
    if (!top) return std::nullopt;
    QList<LoginItem> list;
    for (const QVariant& entry : itemsOf(*top)) {
        // Values that are no dictionary are left out of the answer but stay in the file. A
        // dictionary whose URL cannot be resolved is still listed, with an empty path.
        if (!vb::read::isDictionary(entry)) continue;
        const QVariantMap item = entry.toMap();
        LoginItem li;
        li.path = resolvedPath(item);
        li.displayName = read::string(item, kName, lastComponent(li.path));
        list.append(li);
    }
    return list;
}

bool insertLast(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    // An empty path is refused since entries without a usable URL resolve to "" and would be taken
    // for the same item.
    if (clean.isEmpty() || clean == QStringLiteral(".")) return false;
    PlistWriteBack writeBack;
    const auto top = readFile(&writeBack);
    if (!top) return false;
    QVariantList items;
    for (const QVariant& entry : itemsOf(*top))
        if (!vb::read::isDictionary(entry) || resolvedPath(entry.toMap()) != clean) items.append(entry);
    const QVariantMap added{{kName, lastComponent(clean)}, {kUrl, QUrl::fromLocalFile(clean).toString()}};
    items.append(added);
    // The new entry must be counted before writeItems asks for the bound, which covers what was
    // read and what was added.
    writeBack.add(added);
    if (!writeItems(*top, items, writeBack)) return false;
    mirror(clean, true);
    return true;
}

bool remove(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    PlistWriteBack writeBack;
    const auto top = readFile(&writeBack);
    if (!top) return false;
    const QVariantList before = itemsOf(*top);
    QVariantList items;
    for (const QVariant& entry : before)
        if (!vb::read::isDictionary(entry) || resolvedPath(entry.toMap()) != clean) items.append(entry);
    // The file is rewritten only if an entry was dropped; removing an item that is not listed
    // succeeds without a write.
    if (items.size() != before.size() && !writeItems(*top, items, writeBack)) return false;
    // Runs even when the list held no such item, so a leftover autostart entry of the mirrored
    // program goes too.
    mirror(clean, false);
    return true;
}

void setMirroredProgram(const MirroredProgram& program) {
    std::lock_guard lock(mirrorMutex());
    mirrorSlot() = program;
}

MirroredProgram mirroredProgram() {
    std::lock_guard lock(mirrorMutex());
    return mirrorSlot();
}

QString autostartFolder() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules have relative values ignored, so an unset, empty or relative variable falls
    // back to ".config" in the home folder.
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config + QStringLiteral("/autostart"));
}

QString autostartEntryFile(const QString& entryName) {
    QString safe = entryName;
    // A slash becomes "_" too, so the name stays one component inside the autostart folder: "My
    // App/2" gives "My_App_2.desktop".
    for (QChar& c : safe)
        if (!(c.isLetterOrNumber() || c == '-' || c == '_' || c == '.')) c = '_';
    // The prefix avoids a hidden or nameless file: ".foo" becomes "velbrin.foo.desktop" and an
    // empty name "velbrin.desktop".
    if (safe.isEmpty() || safe.startsWith('.')) safe.prepend(QStringLiteral("velbrin"));
    return autostartFolder() + '/' + safe + QStringLiteral(".desktop");
}

QString autostartEntryText(const QString& name, const QString& executable) {
    // The name needs the string escapes alone, while the executable is quoted as one argument, so
    // a path with spaces is not split.
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=") + entryValue(name) + QStringLiteral("\nExec=") +
           quoteExec(executable) + QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

}  // namespace vb::loginitems
