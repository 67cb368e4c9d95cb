#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"

#include "platform/log/log.h"

QxSoftwareViewController::QxSoftwareViewController(const void*, vb::UserDefaults& defaults, QObject* parent)
    : QxPageController(QStringLiteral("Left-1-11"), parent), defaults_(defaults) {}

void QxSoftwareViewController::setWorkStatus(int status) {
    static const char* const parts[] = {"", "Left-1-12", "Left-1-13", "Left-1-14"};
    if (status < 0 || status > 3) return;
    workStatus_ = status;
    showPart(QString::fromLatin1(parts[status]));
}

void QxSoftwareViewController::showMonitorView(int type, const QVariant& object) {
    if (type == 2) showUninstallWnd(object);
}

void QxSoftwareViewController::showUninstallWnd(const QVariant& object) {
    vb::logAt(vb::LogLevel::Info, "software", "no uninstall window yet for %s", qPrintable(object.toString()));
}
