#pragma once
// The download monitor's switch as the server drives it. Without the
// file-monitor device the monitor cannot start: start answers false and says
// why in the log.

#include "qxmonitor_export.h"

class QXMONITOR_EXPORT QxFileMonOper {
public:
    static QxFileMonOper* sharedOper();

    bool installFileKext();
    bool startRunFileMon();
    bool stopRunFileMon();

    QxFileMonOper(const QxFileMonOper&) = delete;
    QxFileMonOper& operator=(const QxFileMonOper&) = delete;

private:
    QxFileMonOper() = default;
};
