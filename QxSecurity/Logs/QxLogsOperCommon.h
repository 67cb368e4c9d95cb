#pragma once
// The "Logs" folder of the product folder, where the scan log and the
// file-monitor log lie.

#include "qxsecurity_export.h"

#include <QString>

class QXSECURITY_EXPORT QxLogsOperCommon {
public:
    // Makes sure "Logs" is a folder: a file of that name is deleted, the
    // product folder is made when missing (not its parents), then "Logs" in it.
    // Failures are logged and otherwise ignored: the writes that follow fail.
    static void creatLogsFilePath();

    // Mac path of the "Logs" folder.
    static QString logsFolder();
};
