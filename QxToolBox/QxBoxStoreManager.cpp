/*
 * Answers lookups from a dictionary in memory, mirrors that dictionary to a property list, and
 * runs ditto for the toolbox's archives. The file is loaded once at construction; a store then
 * changes memory first and writes the entire dictionary under the same mutex. The zip helpers
 * share no state with it: they build an argument list and reduce the task's outcome to true or
 * false.
 */
#include "QxToolBox/QxBoxStoreManager.h"

#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/task/task.h"
#include "platform/values/plist.h"

QxBoxStoreManager* QxBoxStoreManager::sharedManager() {
    // Allocated and not deleted, so the store can still be used while other static objects are
    // destroyed at exit.
    static QxBoxStoreManager* const shared =
        new QxBoxStoreManager(vb::root::preferencesFile(QString::fromLatin1(kDomain)));
    return shared;
}

QxBoxStoreManager::QxBoxStoreManager(QString file) : file_(std::move(file)) {
    const vb::PlistResult read = vb::readPlistFile(file_);
    if (read && read.value.metaType().id() == QMetaType::QVariantMap) info_ = read.value.toMap();
    writeBack_.read(read);
}

void QxBoxStoreManager::storeData(const QVariant& value, const QString& key) {
    // Checked before anything changes: a value the format cannot hold would stay in info_ and be
    // part of later rewrites for other keys too.
    if (key.isNull() || !value.isValid() || !vb::isPlistValue(value)) return;
    // Held through the write as well, because the write reads info_ and must not meet another
    // thread's insert.
    std::lock_guard lock(mutex_);
    info_.insert(key, value);
    writeBack_.add(value);
    QString error;
    // A tool's path is a file name from its archive: one holding a character
    // XML cannot carry is kept exactly by the binary form. Bounded by what
    // was read: a crafted file of shared values is not unfolded into the disk.
    if (!writeBack_.writeKeepingText(file_, info_, &error))
        vb::logAt(vb::LogLevel::Warning, "toolbox", "cannot write %s: %s", qPrintable(file_), qPrintable(error));
}

QVariant QxBoxStoreManager::dataFromKey(const QString& key) const {
    if (key.isNull()) return {};
    std::lock_guard lock(mutex_);
    return info_.value(key);
}

namespace {

bool runDitto(const QString& toolPath, const QStringList& arguments) {
    const auto outcome = vb::task::run(toolPath, arguments, std::chrono::minutes(10));
    // A run without an outcome is logged and answers false; a nonzero exit status answers false
    // without a log line here.
    if (!outcome) {
        vb::log("[ERR] %s caught while launch ditto (%s)", "TaskLaunchError", qPrintable(outcome.error().text()));
        return false;
    }
    return outcome->exitCode == 0;
}

}  // namespace

bool compressToZipFile(const QString& toolPath, const QString& sourcePath, const QString& archivePath) {
    return runDitto(toolPath, {QStringLiteral("-c"), QStringLiteral("-k"), QStringLiteral("-X"),
                               QStringLiteral("--rsrc"), QStringLiteral("--noacl"), sourcePath, archivePath});
}

bool uncompressFromZipFile(const QString& toolPath, const QString& archivePath, const QString& destinationFolder) {
    return runDitto(toolPath, {QStringLiteral("-x"), QStringLiteral("-k"), QStringLiteral("--rsrc"), archivePath,
                               destinationFolder});
}
