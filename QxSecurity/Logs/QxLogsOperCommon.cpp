#include "QxSecurity/Logs/QxLogsOperCommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/files/host_names.h"
#include "platform/files/pinned_removal.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"

QString QxLogsOperCommon::logsFolder() { return vb::root::macProductFolder() + QStringLiteral("/Logs"); }

void QxLogsOperCommon::creatLogsFilePath() {
    const QString logs = vb::root::hostPath(logsFolder());
    const QFileInfo info(logs);
    // A folder, or a link to one, is the logs folder. Anything else that is
    // there (a file, or a link to one) is taken away: a link itself, never
    // what it points at. A link to nothing is left, and the folder not made.
    if (info.isDir()) return;
    if (info.exists()) {
        // Only what was looked at, through the removal pinned to the root.
        const QByteArray host = vb::encodeHostName(logs);
        const auto found = vb::removal::identityOf(host);
        if (!found || !vb::removal::remove(host, found).done())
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
