#include "QxOptimizer/QxLaunch/QxLaunchItemStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "QxOptimizer/QxLaunch/QxLaunchFiles.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace {

constexpr const char* kLog = "optimizer";

QString storeFolder() { return vb::root::macProductFolder() + QStringLiteral("/LaunchStore"); }

QString launchPathOf(const QVariant& row) { return vb::read::string(row.toMap(), kQxLaunchPathKey); }

}  // namespace

QString QxLaunchItemStore::storeFilePath() { return storeFolder() + QStringLiteral("/launch.plist"); }

QxLaunchItemStore::QxLaunchItemStore() {
    creatLogsFilePath();
    // Rows come from a file anyone of this account may have edited: only
    // dictionaries naming a program path are taken.
    const QVariant read = qxlaunch::readPlainPlist(storeFilePath());
    for (const QVariant& row : vb::read::array(read))
        if (row.typeId() == QMetaType::QVariantMap && !launchPathOf(row).isEmpty()) rows_.append(row);
}

void QxLaunchItemStore::creatLogsFilePath() {
    const QString folder = vb::root::hostPath(storeFolder());
    const QFileInfo info(folder);
    if (info.isDir() && !info.isSymLink()) return;
    if ((info.exists() || info.isSymLink()) && !QFile::remove(folder)) return;
    const QString product = vb::root::hostPath(vb::root::macProductFolder());
    if (!QFileInfo(product).isDir() && ::mkdir(QFile::encodeName(product).constData(), 0755) != 0) return;
    ::mkdir(QFile::encodeName(folder).constData(), 0755);
}

std::optional<QVariantMap> QxLaunchItemStore::rowForLaunchPath(const QString& launchPath) const {
    for (const QVariant& row : rows_)
        if (launchPathOf(row) == launchPath) return row.toMap();
    return std::nullopt;
}

void QxLaunchItemStore::addRow(const QVariantMap& row) { rows_.append(row); }

bool QxLaunchItemStore::removeRow(const QString& launchPath) {
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (launchPathOf(rows_.at(i)) == launchPath) {
            rows_.removeAt(i);
            return true;
        }
    }
    return false;
}

std::optional<QVariantMap> QxLaunchItemStore::updateLaunchItem(const QxLaunchItem& item) {
    std::optional<QVariantMap> row = rowForLaunchPath(item.launchPath());
    if (item.isLaunch()) {
        if (row) removeRow(item.launchPath());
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
    if (!vb::writePlistFileKeepingText(vb::root::hostPath(storeFilePath()), kept, &error)) {
        vb::logAt(vb::LogLevel::Warning, kLog, "cannot write the startup-item store: %s", qPrintable(error));
        return false;
    }
    return true;
}
