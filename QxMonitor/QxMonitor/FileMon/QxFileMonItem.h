#pragma once
// One file request of the file-monitor device as the monitor sees it: a
// finished download (type 2) or a write into a launch folder (type 1), the
// process that made it and the answer to send back.

#include "qxmonitor_export.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>

class QXMONITOR_EXPORT QxFileMonItem {
public:
    QxFileMonItem() : createTime(QDateTime::currentDateTimeUtc()) {}

    uint64_t index = 0;  // the record's id, the key of the answer
    int pid = 0;
    int type = 0;
    int action = 0;
    bool allow = true;    // the answer
    QString srcPath;      // old path of a rename (empty for closes)
    QString dstPath;      // the file
    QString processName;  // short process name
    QString appPath;      // the process's application bundle, or its executable
    QDateTime createTime;

    // "app:<processName> path:<dstPath>"
    QString description() const;
};
using QxFileMonItemRef = std::shared_ptr<QxFileMonItem>;
