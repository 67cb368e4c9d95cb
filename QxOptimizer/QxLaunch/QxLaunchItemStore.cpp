#include "QxOptimizer/QxLaunch/QxLaunchItemStore.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

#include "QxOptimizer/QxLaunch/QxLaunchFiles.h"
#include "QxOptimizer/QxLaunch/QxLaunchOper.h"
#include "platform/files/host_names.h"
#include "platform/files/pinned_removal.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace {

constexpr const char* kLog = "optimizer";

QString storeFolder() { return vb::root::macProductFolder() + QStringLiteral("/LaunchStore"); }

QString launchPathOf(const QVariant& row) { return vb::read::string(row.toMap(), kQxLaunchPathKey); }

// Marks a store whose rows are keyed by property list.
QString keyedMarkerPath() { return storeFolder() + QStringLiteral("/keyed"); }

bool keyedByProgram(std::int32_t type) { return type == QxLaunchTypeLogin || type == QxLaunchTypeKernel; }

}  // namespace

QString QxLaunchItemStore::keyOf(const QVariantMap& row) {
    const QString preference = vb::read::string(row, kQxPreferencePathKey);
    if (preference.isEmpty() || keyedByProgram(vb::read::int32(row, kQxLaunchTypeKey)))
        return vb::read::string(row, kQxLaunchPathKey);
    return preference;
}

QString QxLaunchItemStore::keyOf(const QxLaunchItem& item) {
    if (item.preferencePath().isEmpty() || keyedByProgram(item.launchType())) return item.launchPath();
    return item.preferencePath();
}

QString QxLaunchItemStore::storeFilePath() { return storeFolder() + QStringLiteral("/launch.plist"); }

QxLaunchItemStore::QxLaunchItemStore() {
    creatLogsFilePath();
    // Rows come from a file anyone of this account may have edited: only
    // dictionaries naming a program path are taken.
    qint64 bytesRead = 0;
    const QVariant read = qxlaunch::readPlainPlist(storeFilePath(), &bytesRead);
    writeBack_.reset(bytesRead);
    for (const QVariant& row : vb::read::array(read))
        if (vb::read::isDictionary(row) && !launchPathOf(row).isEmpty()) rows_.append(row);
    const QString marker = vb::root::hostPath(keyedMarkerPath());
    if (QFileInfo::exists(marker) || QFileInfo(marker).isSymLink()) return;
    if (convertProgramKeyedRows() && !saveResult()) return;  // converted again next time
    QFile mark(marker);
    if (!mark.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        vb::logAt(vb::LogLevel::Warning, kLog, "cannot mark the startup-item store as converted: %s",
                  qPrintable(mark.errorString()));
}

bool QxLaunchItemStore::convertProgramKeyedRows() {
    QSet<QString> keyed;
    for (const QVariant& row : std::as_const(rows_)) keyed.insert(keyOf(row.toMap()));
    bool changed = false;
    for (QVariant& value : rows_) {
        QVariantMap row = value.toMap();
        const std::int32_t type = vb::read::int32(row, kQxLaunchTypeKey);
        if (row.contains(kQxPreferencePathKey) || keyedByProgram(type)) continue;  // tied to its list already
        // A row without its list is tied only to the one list of its folders
        // that starts its program, carries its label and was left without
        // "KeepAlive". Any other list of the program (one that never had the
        // key, such as an agent run once) is no part of it: the row stays
        // one item, by its program, and gives no list a key it did not have.
        const QString label = vb::read::string(row, kQxBundleIDKey);
        if (label.isEmpty()) continue;
        const QString program = launchPathOf(row);
        QStringList tied;
        for (const QString& folder : QxLaunchOper::launchFoldersOfType(type)) {
            for (const QString& path : QxLaunchOper::launchListsIn(folder)) {
                if (keyed.contains(path)) continue;
                const QVariantMap plist = qxlaunch::readPlainDict(path);
                if (!plist.contains(QStringLiteral("KeepAlive")) && QxLaunchOper::programOf(plist) == program &&
                    vb::read::string(plist, QStringLiteral("Label")) == label)
                    tied.append(path);
            }
        }
        if (tied.size() != 1) continue;
        row.insert(kQxPreferencePathKey, tied.constFirst());
        value = row;
        writeBack_.add(tied.constFirst());
        keyed.insert(tied.constFirst());
        changed = true;
        vb::logAt(vb::LogLevel::Info, kLog, "startup-item store: the row of %s is that of %s now", qPrintable(program),
                  qPrintable(tied.constFirst()));
    }
    return changed;
}

void QxLaunchItemStore::creatLogsFilePath() {
    const QString folder = vb::root::hostPath(storeFolder());
    const QFileInfo info(folder);
    if (info.isDir() && !info.isSymLink()) return;
    if (info.exists() || info.isSymLink()) {
        // Only what was looked at, through the removal pinned to the root.
        const QByteArray host = vb::encodeHostName(folder);
        const auto found = vb::removal::identityOf(host);
        if (!found || !vb::removal::remove(host, found).done()) return;
    }
    const QString product = vb::root::hostPath(vb::root::macProductFolder());
    if (!QFileInfo(product).isDir() && ::mkdir(vb::encodeHostName(product).constData(), 0755) != 0) return;
    ::mkdir(vb::encodeHostName(folder).constData(), 0755);
}

std::optional<QVariantMap> QxLaunchItemStore::rowFor(const QxLaunchItem& item) const {
    const QString key = keyOf(item);
    for (const QVariant& row : rows_)
        if (keyOf(row.toMap()) == key) return row.toMap();
    return std::nullopt;
}

void QxLaunchItemStore::addRow(const QVariantMap& row) {
    rows_.append(row);
    writeBack_.add(row);
}

bool QxLaunchItemStore::removeRow(const QxLaunchItem& item) {
    const QString key = keyOf(item);
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (keyOf(rows_.at(i).toMap()) == key) {
            rows_.removeAt(i);
            return true;
        }
    }
    return false;
}

std::optional<QVariantMap> QxLaunchItemStore::updateLaunchItem(const QxLaunchItem& item) {
    std::optional<QVariantMap> row = rowFor(item);
    if (item.isLaunch()) {
        if (row) removeRow(item);
        return row;
    }
    if (row) return row;
    const QVariantMap made = item.convertToDict();
    addRow(made);
    return made;
}

QList<QxLaunchItemRef> QxLaunchItemStore::storeItems() const {
    QList<QxLaunchItemRef> items;
    for (const QVariant& row : rows_) items.append(QxLaunchItem::initWithDict(row.toMap()));
    return items;
}

bool QxLaunchItemStore::saveResult() {
    QVariantList kept;
    for (const QVariant& row : rows_)
        if (qxlaunch::existsAt(launchPathOf(row))) kept.append(row);
    QString error;
    // Within the bound of what was read and added: a crafted store of shared
    // values is refused, the file left as it was.
    if (!writeBack_.writeKeepingText(vb::root::hostPath(storeFilePath()), kept, &error)) {
        vb::logAt(vb::LogLevel::Warning, kLog, "cannot write the startup-item store: %s", qPrintable(error));
        return false;
    }
    return true;
}
