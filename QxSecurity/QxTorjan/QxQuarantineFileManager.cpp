#include "QxSecurity/QxTorjan/QxQuarantineFileManager.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <limits>
#include <optional>

#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "platform/files/canonical_path.h"
#include "platform/files/host_names.h"
#include "platform/files/pinned_removal.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace {

constexpr const char* kLog = "security";
// Write and execute bits of owner, group and others.
constexpr mode_t kStrippedBits = S_IWUSR | S_IWGRP | S_IWOTH | S_IXUSR | S_IXGRP | S_IXOTH;

QString mediumTimeText() {
    const QLocale locale = QLocale::system();
    // The long form with its time-zone name left out: hours, minutes, seconds.
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b\\s*")));
    return locale.toString(QTime::currentTime(), format.trimmed());
}

// lstat of a Mac path: nothing follows a final symbolic link.
bool statOf(const QString& macPath, struct stat& st) {
    return ::lstat(vb::encodeHostName(vb::root::hostPath(macPath)).constData(), &st) == 0;
}

bool somethingAt(const QString& macPath) {
    struct stat st {};
    return statOf(macPath, st);
}

bool isDirectChild(const QString& path, const QString& folder) {
    if (folder.isEmpty() || path.isEmpty()) return false;
    if (vb::hasRawBytes(path)) {
        // A name that is not valid UTF-8 (escaped): its folder, resolved, is
        // the quarantine folder itself.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString name = path.mid(slash + 1);
        if (slash <= 0 || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
        const auto parent = vb::root::canonicalPath(path.left(slash));
        return parent && parent->exists && !parent->isSymLink && parent->macPath == folder;
    }
    const auto real = vb::root::canonicalPath(path);
    if (!real) return false;
    const qsizetype slash = real->macPath.lastIndexOf(QLatin1Char('/'));
    const QString name = real->macPath.mid(slash + 1);
    return slash > 0 && real->macPath.left(slash) == folder && !name.isEmpty() && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

}  // namespace

QxQuarantineFileItem::QxQuarantineFileItem(const QVariantMap& dict)
    : filePath(vb::read::string(dict, "filePath")),
      fileSize(vb::read::unsignedInteger(dict, "fileSize")),
      trojanName(vb::read::string(dict, "trojanName")),
      originalPath(vb::read::string(dict, "originalPath")),
      fileMode(uint32_t(vb::read::unsignedInteger(dict, "fileMode") & 07777)) {}

QVariantMap QxQuarantineFileItem::convertToDict() const {
    QVariantMap dict;
    if (!filePath.isEmpty()) dict.insert(QStringLiteral("filePath"), filePath);
    dict.insert(QStringLiteral("fileSize"), fileSize > uint64_t(std::numeric_limits<qint64>::max())
                                                ? QVariant(quint64(fileSize))
                                                : QVariant(qint64(fileSize)));
    if (!trojanName.isEmpty()) dict.insert(QStringLiteral("trojanName"), trojanName);
    if (!originalPath.isEmpty()) dict.insert(QStringLiteral("originalPath"), originalPath);
    if (fileMode != 0) dict.insert(QStringLiteral("fileMode"), qint64(fileMode));
    return dict;
}

QxQuarantineFileManager& QxQuarantineFileManager::sharedManager() {
    static QxQuarantineFileManager* const instance =
        new QxQuarantineFileManager(vb::root::macProductFolder() + QLatin1Char('/') + QLatin1String(kFolderName));
    return *instance;
}

QxQuarantineFileManager::QxQuarantineFileManager(const QString& folder, TimeText timeText)
    : timeText_(timeText ? std::move(timeText) : TimeText(mediumTimeText)) {
    struct stat st {};
    if (!statOf(folder, st) || !S_ISDIR(st.st_mode)) {
        if (!QDir().mkdir(vb::root::hostPath(folder)))
            vb::logAt(vb::LogLevel::Warning, kLog, "cannot make the quarantine folder %s", qPrintable(folder));
    }
    // A folder that is a symbolic link, or none at all, quarantines nothing.
    const auto real = vb::root::canonicalPath(folder);
    if (!real || !real->exists || real->isSymLink || !statOf(real->macPath, st) || !S_ISDIR(st.st_mode)) {
        vb::logAt(vb::LogLevel::Warning, kLog, "no usable quarantine folder at %s", qPrintable(folder));
        return;
    }
    folder_ = real->macPath;
    QFile list(vb::root::hostPath(folder_ + QLatin1Char('/') + QLatin1String(kListName)));
    if (list.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = list.readAll();
        items_ = itemsFromPlist(bytes, folder_);
        writeBack_.reset(bytes.size());
    }
}

QList<QxQuarantineFileItemRef> QxQuarantineFileManager::itemsFromPlist(const QByteArray& bytes, const QString& folder) {
    QList<QxQuarantineFileItemRef> items;
    const vb::PlistResult read = vb::readPlist(bytes);
    if (!read || !vb::read::isArray(read.value)) return items;
    for (const QVariant& v : read.value.toList()) {
        if (!vb::read::isDictionary(v)) continue;
        auto item = std::make_shared<QxQuarantineFileItem>(v.toMap());
        if (!isDirectChild(item->filePath, folder)) {
            vb::logAt(vb::LogLevel::Warning, kLog, "dropped a quarantine record outside the folder: %s",
                      qPrintable(vb::markHostName(item->filePath)));
            continue;
        }
        items.append(std::move(item));
    }
    return items;
}

bool QxQuarantineFileManager::isQuarantinedFile(const QString& path) const { return isDirectChild(path, folder_); }

namespace {

// The most bytes a name may take.
constexpr qsizetype kNameMax = NAME_MAX;

// `text` (escaped) cut at the end, by whole characters, to at most `bytes` bytes.
QString cutToBytes(QString text, qsizetype bytes) {
    while (!text.isEmpty() && vb::encodeHostName(text).size() > bytes) {
        const bool pair =
            text.size() >= 2 && text.back().isLowSurrogate() && text.at(text.size() - 2).isHighSurrogate();
        text.chop(pair ? 2 : 1);
    }
    return text;
}

}  // namespace

QString QxQuarantineFileManager::freeName(const QString& originalPath) const {
    const QString name = originalPath.mid(originalPath.lastIndexOf(QLatin1Char('/')) + 1);
    // A leading dot starts a name, not an extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    // The extension keeps at most half a name; what is left of the name after
    // the dot and the distinguishing suffix goes to the base.
    const QString extension = cutToBytes(dot > 0 ? name.mid(dot + 1) : QString(), kNameMax / 2);
    // The dot is written even without an extension ("README" becomes "README.").
    auto candidateFor = [&](const QString& b, const QString& suffix = QString()) {
        const qsizetype room = kNameMax - 1 - vb::encodeHostName(extension).size() - vb::encodeHostName(suffix).size();
        return folder_ + QLatin1Char('/') + cutToBytes(b, room) + suffix + QLatin1Char('.') + extension;
    };
    QString candidate = candidateFor(base);
    for (int counter = 0; somethingAt(candidate); ++counter) {
        const QString time = timeText_().replace(QLatin1Char(':'), QLatin1Char('.'));
        const QString suffix = counter == 0 ? QLatin1Char(' ') + time
                                            : QLatin1Char(' ') + time + QLatin1Char(' ') + QString::number(counter);
        candidate = candidateFor(base, suffix);
    }
    return candidate;
}

bool QxQuarantineFileManager::addQuarantineItem(const QxTorjanResultItems& hit) {
    const QString original = hit.path();
    if (folder_.isEmpty() || original.isEmpty()) return false;
    auto item = std::make_shared<QxQuarantineFileItem>();
    item->fileSize = hit.fileSize();
    item->originalPath = original;
    item->trojanName = hit.displayName();
    struct stat st {};
    const bool found = statOf(original, st);
    const bool regular = found && S_ISREG(st.st_mode);
    const QString target = freeName(original);
    // Only the file looked at moves (its mode is taken from it). A plain file
    // loses its write and execute bits where it arrives, through the
    // quarantine folder's descriptor; one with other links (a hard link to a
    // file elsewhere) is copied in instead, so that file keeps its mode.
    const auto identity =
        found ? std::optional(vb::removal::Identity{quint64(st.st_dev), quint64(st.st_ino)}) : std::nullopt;
    if (!QxCoreFunction::shareCoreFuction()->moveFileItem(original, target, identity,
                                                          regular ? int(st.st_mode & 07777 & ~kStrippedBits) : -1)) {
        vb::logAt(vb::LogLevel::Warning, kLog, "cannot quarantine %s", qPrintable(vb::markHostName(original)));
        return false;
    }
    if (regular) item->fileMode = st.st_mode & 07777;
    item->filePath = target;
    items_.append(item);
    writeBack_.add(item->convertToDict());
    if (saveQuarantineInfoList()) return true;
    // Without its record a quarantined file would be lost to the list after a
    // restart: the file goes back where it was and the quarantine answers
    // failure. Should it not go back, the record stays for this run.
    if (QxCoreFunction::shareCoreFuction()->moveFileItem(target, original, std::nullopt,
                                                         regular ? int(st.st_mode & 07777) : -1)) {
        items_.removeAll(item);
    } else {
        vb::logAt(vb::LogLevel::Error, kLog, "cannot move %s back; its record is not saved",
                  qPrintable(vb::markHostName(target)));
    }
    return false;
}

bool QxQuarantineFileManager::recoverItem(const QxQuarantineFileItemRef& item) {
    if (!item || !items_.contains(item)) return false;
    if (!isQuarantinedFile(item->filePath)) {
        vb::logAt(vb::LogLevel::Warning, kLog, "refused to restore %s: not in the quarantine folder",
                  qPrintable(vb::markHostName(item->filePath)));
        return false;
    }
    // A name that is not valid UTF-8 is restored by its bytes: the move itself
    // refuses a missing folder or a taken place.
    const bool bytes = vb::hasRawBytes(item->originalPath);
    const auto target = bytes ? std::nullopt : vb::root::canonicalPath(item->originalPath);
    if (!bytes && (!target || target->exists)) {
        vb::logAt(vb::LogLevel::Warning, kLog, "cannot restore to %s: its folder is missing or the place is taken",
                  qPrintable(vb::markHostName(item->originalPath)));
        return false;
    }
    const QString to = bytes ? item->originalPath : target->macPath;
    // The mode goes back through the restored file's folder descriptor.
    if (!QxCoreFunction::shareCoreFuction()->moveFileItem(item->filePath, to, std::nullopt,
                                                          item->fileMode != 0 ? int(item->fileMode) : -1))
        return false;
    items_.removeAll(item);
    return saveQuarantineInfoList();
}

bool QxQuarantineFileManager::removeItem(const QxQuarantineFileItemRef& item) {
    if (!item || !items_.contains(item)) return false;
    if (!isQuarantinedFile(item->filePath)) {
        vb::logAt(vb::LogLevel::Warning, kLog, "refused to delete %s: not in the quarantine folder",
                  qPrintable(vb::markHostName(item->filePath)));
        return false;
    }
    if (somethingAt(item->filePath)) QxCoreFunction::shareCoreFuction()->startClean({item->filePath}, {}, nullptr, 3);
    if (somethingAt(item->filePath)) {
        vb::logAt(vb::LogLevel::Warning, kLog, "cannot delete %s; its record stays",
                  qPrintable(vb::markHostName(item->filePath)));
        return false;
    }
    items_.removeAll(item);
    return saveQuarantineInfoList();
}

bool QxQuarantineFileManager::removeAllItem() {
    items_.clear();
    return saveQuarantineInfoList();
}

bool QxQuarantineFileManager::saveQuarantineInfoList() {
    if (folder_.isEmpty()) return false;
    QVariantList out;
    for (const QxQuarantineFileItemRef& item : std::as_const(items_)) out.append(item->convertToDict());
    const QString path = vb::root::hostPath(folder_ + QLatin1Char('/') + QLatin1String(kListName));
    QString error;
    // Within the bound of what was read and added: a crafted list of shared
    // values is refused, the file left as it was.
    if (writeBack_.writeKeepingText(path, out, &error)) return true;
    vb::logAt(vb::LogLevel::Error, kLog, "cannot write %s: %s", qPrintable(path), qPrintable(error));
    return false;
}
