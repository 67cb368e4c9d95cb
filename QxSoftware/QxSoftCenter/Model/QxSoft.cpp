#include "QxSoftware/QxSoftCenter/Model/QxSoft.h"

#include "platform/files/host_names.h"
#include "platform/files/metadata_query.h"
#include "platform/files/rootpath.h"
#include "platform/files/tree_walk.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"
#include "platform/workspace/icons.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

#include <exception>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

const char* const QxSoftChangedNotification = "QxSoftChangedNotification";
const char* const QxLocalManagerChangedNotification = "QxLocalManagerChangedNotification";
const char* const QxLocalManagerFlagKey = "QxLocalManagerFlagKey";
const char* const QxLocalManagerFinishKey = "QxLocalManagerFinishKey";
const char* const QxLocalManagerListKey = "QxLocalManagerListKey";
const char* const QxDiscountManagerChangedNotification = "QxDiscountManagerChangedNotification";
const char* const QxDiscountManagerFlagKey = "QxDiscountManagerFlagKey";
const char* const QxDiscountManagerListKey = "QxDiscountManagerListKey";
const char* const QxUpdateManagerChangedNotification = "QxUpdateManagerChangedNotification";
const char* const QxAnalysisManagerChangedNotification = "QxAnalysisManagerChangedNotification";
const char* const QxInstallSoftChangedNotification = "QxInstallSoftChangedNotification";
const char* const QxUninstallSoftFinishNotification = "QxUninstallSoftFinishNotification";
const char* const QxDownFileMangerChangedNotification = "QxDownFileMangerChangedNotification";
const char* const QxDownFileMangerListKey = "QxDownFileMangerListKey";

namespace {

// A non-empty string value of the dictionary, else null.
QString nonEmptyString(const QVariantMap& dict, const char* key) {
    const QVariant value = dict.value(QLatin1String(key));
    if (!vb::read::isString(value)) return {};
    const QString text = value.toString();
    return text.isEmpty() ? QString() : text;
}

QVariantMap infoDictionaryOf(const vb::Bundle& bundle) {
    if (!bundle.isValid()) return {};
    // The file on disk is read first; the bundle's own dictionary serves when it is missing, does
    // not parse or is no dictionary.
    const QString file = bundle.hostPath() + QStringLiteral("/Contents/Info.plist");
    if (QFileInfo::exists(file)) {
        const vb::PlistResult read = vb::readPlistFile(file);
        if (read.ok() && vb::read::isDictionary(read.value)) return read.value.toMap();
    }
    return bundle.infoDictionary();
}

// Sums the sizes below one folder, a slot per walker thread.
class FolderSizeVisitor : public vb::TreeVisitor {
public:
    // One sum per worker lets the threads add without a lock. workers has to match the walk's own
    // count, or visit would index past the end.
    FolderSizeVisitor(int layer, int workers) : layer_(layer), sums_(std::size_t(workers), 0) {}

    bool visit(const vb::WalkDir& dir, const char* name, unsigned char type, int worker) override {
        struct stat st {};
        if (::fstatat(dir.fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        // True enters the folder. Other file systems mounted below are left out, and so is
        // anything deeper than layer 10: with layer_ 0 a folder found at depth 9 gives 10 and is
        // entered, one at depth 10 gives 11 and is not.
        if (type == DT_DIR) return st.st_dev == dir.device && layer_ + dir.depth + 1 <= 10;
        sums_[std::size_t(worker)] += std::uint64_t(st.st_size);
        return false;
    }
    std::uint64_t total() const {
        std::uint64_t sum = 0;
        for (const std::uint64_t part : sums_) sum += part;
        return sum;
    }

private:
    int layer_;
    std::vector<std::uint64_t> sums_;
};

}  // namespace

QxSoft::~QxSoft() = default;
QxNetworkSoft::~QxNetworkSoft() = default;

std::shared_ptr<QxSoft> QxSoft::softWithBundle(const vb::Bundle& bundle) { return makeFromBundle<QxSoft>(bundle); }

bool QxSoft::readBundle(QxSoft& soft, const vb::Bundle& bundle) {
    const QVariantMap info = infoDictionaryOf(bundle);
    if (info.isEmpty()) return false;
    const QString identifier = nonEmptyString(info, "CFBundleIdentifier");
    if (identifier.isEmpty()) return false;
    QString name = nonEmptyString(info, "CFBundleName");
    // Cuts the last suffix alone: "Foo 1.2.app" gives "Foo 1.2".
    if (name.isEmpty()) name = QFileInfo(bundle.path()).completeBaseName();
    if (name.isEmpty()) return false;

    soft.setBundleID(identifier);
    soft.setAppName(name);
    soft.setBundlePath(bundle.path());

    QString executable = nonEmptyString(info, "CFBundleExecutable");
    if (executable.isEmpty()) executable = QFileInfo(bundle.executablePath()).fileName();
    soft.setExecutableName(executable.isEmpty() ? name : executable);

    soft.setMinSystem(nonEmptyString(info, "LSMinimumSystemVersion"));

    QString version = nonEmptyString(info, "CFBundleShortVersionString");
    if (version.isEmpty()) version = nonEmptyString(info, "CFBundleVersion");
    if (!version.isEmpty()) soft.setVersion(scanVersion(version));

    QString copyright = nonEmptyString(info, "CFBundleGetInfoString");
    if (copyright.isEmpty()) copyright = nonEmptyString(info, "NSHumanReadableCopyright");
    soft.setCopyright(copyright);

    // The metadata and icon calls take a Mac path, so a bundle opened by host path is mapped back
    // first.
    const QString macPath =
        bundle.space() == vb::Bundle::Space::Mac ? bundle.path() : vb::root::macPath(bundle.hostPath());
    const vb::MetadataItem item = vb::MetadataItem::forPath(macPath);
    if (item.isValid()) {
        soft.setBundleSize(item.size().value_or(0));
        // The first valid date wins: last use, then change, then creation.
        // QxLocalManager::softsWithFlag replaces it when the daemon knows a last use.
        for (const char* attribute :
             {vb::kMDItemLastUsedDate, vb::kMDItemContentModificationDate, vb::kMDItemFSCreationDate}) {
            const QDateTime date = item.value(QLatin1String(attribute)).toDateTime();
            if (date.isValid()) {
                soft.setLatestTime(date.toUTC());  // compared and sorted without time-zone look-ups
                break;
            }
        }
    }
    struct stat st {};
    // A size of 0 also covers metadata that is absent or has no size; just then is the folder
    // itself measured.
    if (soft.bundleSize() == 0 && ::stat(vb::encodeHostName(bundle.hostPath()).constData(), &st) == 0 &&
        S_ISDIR(st.st_mode))
        soft.setBundleSize(fastFolderSizeAtFSRef(bundle.hostPath(), 0));

    // Icons are drawn only where a GUI application exists; a bundle whose
    // icon cannot be drawn still gives its record.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        try {
            soft.setIcon(vb::workspace::iconImageForFile(macPath, 32));
        } catch (const std::exception&) {
            soft.setIcon({});
        }
    }
    return true;
}

std::uint64_t QxSoft::fastFolderSizeAtFSRef(const QString& hostPath, int layer) {
    if (layer > 10) return 0;
    vb::WalkOptions options;
    FolderSizeVisitor visitor(layer, vb::walkWorkerCount(options));
    // A failed walk gives 0 and drops the partial sums.
    if (!vb::walkTree(vb::encodeHostName(hostPath).toStdString(), visitor, options)) return 0;
    return visitor.total();
}

bool QxSoft::isLatestVersion() const {
    // With either version unknown there is nothing to compare, so the soft counts as up to date.
    if (version().isNull() || latestVersion().isNull()) return true;
    const QStringList installed = version().split(QLatin1Char('.'));
    const QStringList offered = latestVersion().split(QLatin1Char('.'));
    // Leading digits of a component; anything else reads 0.
    auto number = [](const QString& part) {
        // ASCII digits alone are taken, so "3b2" reads 3. A number too large for 64 bits reads 0,
        // as toULongLong gives on overflow.
        qsizetype digits = 0;
        while (digits < part.size() && part.at(digits).isDigit() && part.at(digits).unicode() < 128) ++digits;
        return part.left(digits).toULongLong();
    };
    for (qsizetype i = 0; i < qMax(installed.size(), offered.size()); ++i) {
        // A missing component reads 0, so "1.2" equals "1.2.0".
        const auto mine = i < installed.size() ? number(installed.at(i)) : 0;
        const auto theirs = i < offered.size() ? number(offered.at(i)) : 0;
        // The first difference decides, and by number: 1.10 is newer than 1.9 because 10 is more
        // than 9, where text order would say otherwise.
        if (mine != theirs) return mine > theirs;
    }
    return true;
}

bool QxSoft::supportInstall() const {
    static const QStringList kTypes = {QStringLiteral(".zip"), QStringLiteral(".tar"), QStringLiteral(".tar.gz"),
                                       QStringLiteral(".tgz"), QStringLiteral(".tbz"), QStringLiteral(".xar"),
                                       QStringLiteral(".dmg"), QStringLiteral(".pkg"), QStringLiteral(".mpkg")};
    if (downLink().isEmpty()) return false;
    // The type may stand anywhere in the link, so a query after the file name does not hide it.
    // ".tar.gz" is already met by ".tar".
    for (const QString& type : kTypes)
        if (downLink().contains(type, Qt::CaseInsensitive)) return true;
    return false;
}

void QxSoft::postNotification(const QString& name) const {
    // Here this is the QxSoft part of the record whatever its class, which is what the observers
    // in QxLocalManager cast the object back to.
    vb::NotificationCenter::defaultCenter().postNotificationName(name, this);
}

// Picks the run of digits and dots with the most parts, the first one among equals; null when
// there is none. "Version 3 build 4.5.6" gives "4.5.6", and "v2.0 build 300" gives "2.0".
QString scanVersion(const QString& text) {
    auto inSet = [](QChar c) { return c == QLatin1Char('.') || (c.unicode() >= '0' && c.unicode() <= '9'); };
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace()) ++at;
    QString best;
    qsizetype bestParts = 0;
    while (at < text.size()) {
        const qsizetype skipStart = at;
        while (at < text.size() && !inSet(text.at(at))) ++at;
        const bool skipped = at > skipStart;
        const qsizetype runStart = at;
        while (at < text.size() && inSet(text.at(at))) ++at;
        if (at == runStart) break;
        const QString run = text.mid(runStart, at - runStart);
        const qsizetype parts = run.count(QLatin1Char('.')) + 1;
        if (best.isNull() || parts > bestParts) {
            best = run;
            bestParts = parts;
        }
        // skipped is false just when the text, after its leading spaces, starts with a run, as
        // later rounds begin on a character outside the set. That run is taken at once: "1.2
        // (3.4.5)" gives "1.2".
        if (!skipped) break;
    }
    return best;
}
