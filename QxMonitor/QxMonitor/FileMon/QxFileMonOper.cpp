#include "QxMonitor/QxMonitor/FileMon/QxFileMonOper.h"

#include "platform/log/log.h"

QxFileMonOper* QxFileMonOper::sharedOper() {
    static QxFileMonOper* const instance = new QxFileMonOper;
    return instance;
}

bool QxFileMonOper::installFileKext() {
    vb::logAt(vb::LogLevel::Warning, "filemon", "the file-monitor device is not available");
    return false;
}

bool QxFileMonOper::startRunFileMon() {
    vb::logAt(vb::LogLevel::Warning, "filemon", "the download monitor cannot start without its device");
    return false;
}

bool QxFileMonOper::stopRunFileMon() { return true; }
