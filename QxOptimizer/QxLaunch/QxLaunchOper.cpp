/*
 * Lists startup items from the login item list, the launch folders and the kernel extensions, and
 * switches single ones on or off. The listing methods stamp each item with a type, which later
 * decides where its file may lie. For items backed by a file, switching off removes one key,
 * KeepAlive or OSBundleRequired, and switching on writes back a value the caller has kept. Both of
 * those updates first get a checked path from editableSettingFile() and then let
 * fixPlistFileInfo() edit it and judge the outcome by reading the file again.
 */
#include "QxOptimizer/QxLaunch/QxLaunchOper.h"

#include <QDir>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "QxOptimizer/QxLaunch/QxLaunchFiles.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "platform/bundles/bundle.h"
#include "platform/files/canonical_path.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/launchservices/login_items.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace {

constexpr const char* kLog = "optimizer";
// Login items and launch lists whose identifier begins with this are left out, so the page does
// not offer them for switching.
const QString kOwnLabelPrefix = QStringLiteral("com.velbrin.tarvon");

QString userFolder(const char* name) {
    return vb::root::macHome() + QStringLiteral("/Library/") + QString::fromLatin1(name);
}

// The files (or the folders) of a Mac folder, links followed, by name; none
// when it is missing. Names keep their bytes (escaped where they are not valid
// UTF-8), so that an item is read, listed and switched as the file it is.
enum class EntryKind { Files, Folders };
QStringList entriesOf(const QString& macFolder, EntryKind kind) {
    QStringList names;
    DIR* dir = ::opendir(vb::encodeHostName(vb::root::hostPath(macFolder)).constData());
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        // Skips only "." and ".."; other names that begin with a dot are kept.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        struct stat st {};
        // Flags of 0 make the call follow links, so a link to a file counts as a file. A link
        // whose target is missing fails here and is skipped.
        if (::fstatat(::dirfd(dir), n, &st, 0) != 0) continue;
        if (kind == EntryKind::Files ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode))
            names << vb::decodeHostName(QByteArray(n));
    }
    ::closedir(dir);
    // readdir() promises no order; sorting makes repeated listings agree.
    std::sort(names.begin(), names.end());
    return names;
}

// "/Library/LaunchAgents/a.plist" splits into "/Library/LaunchAgents" here and "a.plist" in
// nameOf(). The parent has no trailing slash, which the folder comparisons in
// editableSettingFile() rely on.
QString parentOf(const QString& path) { return path.left(path.lastIndexOf(QLatin1Char('/'))); }
QString nameOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// The kinds of value fixPlistFileInfo() can write back. An invalid QVariant, which is what a
// missing value reads as, is refused, and so are lists.
bool isSettingKind(const QVariant& value) {
    const int type = value.typeId();
    return type == QMetaType::QVariantMap || type == QMetaType::QString || type == QMetaType::Bool ||
           vb::isPlistNumber(value);
}

// launchPathWithPList() sees one file and sets no type, so the caller that knows the folder sets
// it here.
void setType(QList<QxLaunchItemRef>& items, std::int32_t type) {
    for (const QxLaunchItemRef& item : items) item->setLaunchType(type);
}

}  // namespace

QxLaunchOper::QxLaunchOper() : coreFunction(QxCoreFunction::shareCoreFuction()) {}

// The folders editableSettingFile() accepts. A folder that is listed from but absent here would
// give items that show on the page but cannot be switched.
QStringList QxLaunchOper::launchFolders() {
    return {userFolder("LaunchAgents"), userFolder("LaunchDaemons"), QStringLiteral("/Library/LaunchAgents"),
            QStringLiteral("/Library/LaunchDaemons"), QStringLiteral("/System/Library/LaunchAgents")};
}

QStringList QxLaunchOper::launchFoldersOfType(std::int32_t type) {
    switch (type) {
    case QxLaunchTypeUser: return {userFolder("LaunchAgents"), userFolder("LaunchDaemons")};
    case QxLaunchTypeRoot: return {QStringLiteral("/Library/LaunchAgents"), QStringLiteral("/Library/LaunchDaemons")};
    case QxLaunchTypeSystem: return {QStringLiteral("/System/Library/LaunchAgents")};
    // Login items and kernel extensions do not come from launch folders, so their types give an
    // empty list.
    default: return {};
    }
}

QString QxLaunchOper::programOf(const QVariantMap& plist) {
    const QVariantList arguments = vb::read::array(plist, QStringLiteral("ProgramArguments"));
    // The first argument wins over "Program", which is consulted only when the array is missing or
    // empty.
    if (!arguments.isEmpty()) return vb::read::string(arguments.first());
    return vb::read::string(plist, QStringLiteral("Program"));
}

QString QxLaunchOper::extensionsFolder() { return QStringLiteral("/System/Library/Extensions"); }

QList<QxLaunchItemRef> QxLaunchOper::baseLoginItems() {
    QList<QxLaunchItemRef> items;
    currentLoginItems(items);
    return items;
}

// The order of these calls is the order of the resulting list: user, system, then root items.
QList<QxLaunchItemRef> QxLaunchOper::sysLoginItems() {
    QList<QxLaunchItemRef> items;
    currentLoginBackItems(items);
    systemLoginItems(items);
    rootLoginBackItems(items);
    return items;
}

QList<QxLaunchItemRef> QxLaunchOper::kernelLoginItems() {
    QList<QxLaunchItemRef> items;
    kernelLaunchItems(items);
    return items;
}

void QxLaunchOper::currentLoginItems(QList<QxLaunchItemRef>& items) {
    const auto list = vb::loginitems::snapshot();
    if (!list) return;
    for (const vb::loginitems::LoginItem& entry : *list) {
        // Entries that no longer resolve, or whose target is gone, are passed over.
        if (!entry.resolves() || !qxlaunch::existsAt(entry.path)) continue;
        const QString identifier = vb::Bundle::fromMacPath(entry.path).bundleIdentifier();
        if (identifier.startsWith(kOwnLabelPrefix)) continue;
        auto item = std::make_shared<QxLaunchItem>();
        item->setLaunchPath(entry.path);
        item->setBundleID(identifier.isEmpty() ? QString() : identifier);
        item->setLaunchType(QxLaunchTypeLogin);
        items.append(item);
    }
}

void QxLaunchOper::currentLoginBackItems(QList<QxLaunchItemRef>& items) {
    for (const char* name : {"LaunchAgents", "LaunchDaemons"}) {
        QList<QxLaunchItemRef> found = launchItemsWithPList(userFolder(name));
        setType(found, QxLaunchTypeUser);
        items.append(found);
    }
}

void QxLaunchOper::systemLoginItems(QList<QxLaunchItemRef>& items) {
    // The trailing slash does no harm: launchListsIn() strips it before joining names, so the
    // paths hold a single slash there.
    QList<QxLaunchItemRef> found = launchItemsWithPList(QStringLiteral("/System/Library/LaunchAgents/"));
    setType(found, QxLaunchTypeSystem);
    items.append(found);
}

void QxLaunchOper::rootLoginBackItems(QList<QxLaunchItemRef>& items) {
    for (const char* folder : {"/Library/LaunchAgents", "/Library/LaunchDaemons"}) {
        QList<QxLaunchItemRef> found = launchItemsWithPList(QString::fromLatin1(folder));
        setType(found, QxLaunchTypeRoot);
        items.append(found);
    }
}

// Lists extensions that lie directly in the folder and are marked as required for "Root" or "Safe
// Boot". Once switched off, an extension has lost that key and is skipped here; the manager then
// lists it from its stored row.
void QxLaunchOper::kernelLaunchItems(QList<QxLaunchItemRef>& items) {
    const QString folder = extensionsFolder();
    for (const QString& name : entriesOf(folder, EntryKind::Folders)) {
        if (QFileInfo(name).suffix() != QLatin1String("kext")) continue;
        const QString path = folder + QLatin1Char('/') + name;
        const QVariantMap info = qxlaunch::readPlainDict(path + QStringLiteral("/Contents/Info.plist"));
        const QVariant required = info.value(QStringLiteral("OSBundleRequired"));
        if (!vb::read::isString(required) ||
            (required.toString() != QLatin1String("Root") && required.toString() != QLatin1String("Safe Boot")))
            continue;
        auto item = std::make_shared<QxLaunchItem>();
        item->setLaunchPath(path);
        const QString identifier = vb::read::string(info, QStringLiteral("CFBundleIdentifier"));
        item->setBundleID(identifier.isEmpty() ? QString() : identifier);
        item->setLaunchType(QxLaunchTypeKernel);
        items.append(item);
    }
}

QStringList QxLaunchOper::launchListsIn(const QString& folder) {
    QStringList lists;
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    for (const QString& name : entriesOf(base, EntryKind::Files))
        if (QFileInfo(name).suffix() == QLatin1String("plist")) lists << base + QLatin1Char('/') + name;
    return lists;
}

QList<QxLaunchItemRef> QxLaunchOper::launchItemsWithPList(const QString& folder) {
    QList<QxLaunchItemRef> items;
    for (const QString& path : launchListsIn(folder))
        if (QxLaunchItemRef item = launchPathWithPList(path)) items.append(item);
    return items;
}

// Returns null for a list that should not be shown. The program becomes the launch path and the
// list itself the preference path, so the two must not be confused when editing.
QxLaunchItemRef QxLaunchOper::launchPathWithPList(const QString& plistPath) {
    const QVariantMap plist = qxlaunch::readPlainDict(plistPath);
    if (!plist.contains(QStringLiteral("KeepAlive"))) return nullptr;
    const QVariant keepAlive = plist.value(QStringLiteral("KeepAlive"));
    // A KeepAlive of false or 0 means the item is not kept running, so it is not listed. true, 1
    // or a dictionary of conditions passes, whatever the dictionary holds.
    if ((vb::read::isFlag(keepAlive) || vb::isPlistNumber(keepAlive)) && !keepAlive.toBool()) return nullptr;
    const QString program = programOf(plist);
    if (program.isEmpty() || !qxlaunch::existsAt(program)) return nullptr;
    const QVariant label = plist.value(QStringLiteral("Label"));
    const QString bundleID = vb::read::string(label);
    if (bundleID.startsWith(kOwnLabelPrefix)) return nullptr;
    auto item = std::make_shared<QxLaunchItem>();
    item->setLaunchPath(program);
    item->setPreferencePath(plistPath);
    item->setBundleID(bundleID);
    return item;
}

// The item's own isLaunch() gives the direction, so the caller sets the wanted state before
// calling.
bool QxLaunchOper::updateUserLoginItem(const QxLaunchItem& item) {
    if (item.launchPath().isEmpty()) return false;
    const bool done =
        item.isLaunch() ? vb::loginitems::insertLast(item.launchPath()) : vb::loginitems::remove(item.launchPath());
    if (!done) vb::logAt(vb::LogLevel::Warning, kLog, "cannot switch login item %s", qPrintable(item.launchPath()));
    return done;
}

bool QxLaunchOper::updatePListLoginItem(const QxLaunchItem& item, const QVariant& param) {
    const auto file = editableSettingFile(item);
    if (!file) return false;
    // The edit goes to the path that was checked and not to the text held by the item, which might
    // lead elsewhere.
    return fixPlistFileInfo(*file, QStringLiteral("KeepAlive"), param, item.isLaunch());
}

bool QxLaunchOper::updateKernelLoginItem(const QxLaunchItem& item, const QVariant& param) {
    const auto file = editableSettingFile(item);
    if (!file) return false;
    return fixPlistFileInfo(*file, QStringLiteral("OSBundleRequired"), param, item.isLaunch());
}

// The value is required in both directions. A switch-off does not write it, but without a
// restorable value the key must not be removed.
bool QxLaunchOper::fixPlistFileInfo(const QString& path, const QString& key, const QVariant& param, bool isLaunch) {
    if (!isSettingKind(param)) return false;
    // The core library logs a refusal; what counts is the file as it then reads.
    vb::Result<void> edit;
    if (!isLaunch)
        edit = coreFunction->fixPlistFile(path, key);
    else if (vb::read::isDictionary(param))
        edit = coreFunction->modifyPlistFileByDic(path, key, param.toMap());
    else if (vb::read::isString(param))
        edit = coreFunction->modifyPlistFileByString(path, key, param.toString());
    else
        edit = coreFunction->modifyPlistFileByNumber(path, key, param);
    const QVariantMap after = qxlaunch::readPlainDict(path);
    // An empty dictionary counts as failure: a file that could not be read also lacks the key and
    // would otherwise pass for a successful removal.
    if (!isLaunch) return !after.isEmpty() && !after.contains(key);
    const QVariant value = after.value(key);
    // The types are compared too, because QVariant converts between numbers when comparing and
    // would accept 1 where true was to be restored.
    return value.typeId() == param.typeId() && value == param;
}

// Returns the path that may be edited, or nothing after logging the reason. The folder checks run
// on the canonical path, not on the path as the item gives it.
std::optional<QString> QxLaunchOper::editableSettingFile(const QxLaunchItem& item) {
    const QString file = item.settingFile();
    if (file.isEmpty()) return std::nullopt;
    const auto real = vb::root::canonicalPath(file);
    const auto refuse = [&](const char* why) {
        vb::logAt(vb::LogLevel::Warning, kLog, "refused to edit %s: %s", qPrintable(file), why);
        return std::nullopt;
    };
    if (!real || !real->exists || real->isSymLink || !QFileInfo(real->hostPath).isFile())
        return refuse("no plain file inside the system root");
    const QString& path = real->macPath;
    if (item.launchType() == QxLaunchTypeKernel) {
        // For ".../Extensions/A.kext/Contents/Info.plist" contents ends in "Contents" and kext in
        // "A.kext", whose parent must be the extensions folder itself. An extension nested inside
        // another is therefore refused.
        const QString contents = parentOf(path);
        const QString kext = parentOf(contents);
        if (nameOf(path) != QLatin1String("Info.plist") || nameOf(contents) != QLatin1String("Contents") ||
            QFileInfo(nameOf(kext)).suffix() != QLatin1String("kext") || parentOf(kext) != extensionsFolder())
            return refuse("not the information list of a kernel extension");
        return path;
    }
    // The parent must equal one of the launch folders, so a list in a subfolder of one is refused.
    if (QFileInfo(nameOf(path)).suffix() != QLatin1String("plist") || !launchFolders().contains(parentOf(path)))
        return refuse("not a launch property list of the launch folders");
    return path;
}
