#include "QxSecurity/Logs/QxLogsOperCommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/files/rootpath.h"
#include "platform/log/log.h"

QString QxLogsOperCommon::logsFolder() { return vb::root::macProductFolder() + QStringLiteral("/Logs"); }

void QxLogsOperCommon::creatLogsFilePath() {
    const QString logs = vb::root::hostPath(logsFolder());
    const QFileInfo info(logs);
    if (info.isDir() && !info.isSymLink()) return;
    if (info.exists() || info.isSymLink()) {
        if (!QFile::remove(logs))
            vb::logAt(vb::LogLevel::Warning, "security", "cannot remove the file in the way of %s", qPrintable(logs));
    }
    const QString product = vb::root::productFolder();
    QDir root;
    if (!QFileInfo(product).isDir() && !root.mkdir(product)) {
        vb::logAt(vb::LogLevel::Warning, "security", "cannot make the product folder %s", qPrintable(product));
        return;
    }
    if (!root.mkdir(logs)) vb::logAt(vb::LogLevel::Warning, "security", "cannot make %s", qPrintable(logs));
}
