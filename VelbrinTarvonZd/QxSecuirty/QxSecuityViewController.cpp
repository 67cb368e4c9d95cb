#include "VelbrinTarvonZd/QxSecuirty/QxSecuityViewController.h"

QxSecuityViewController::QxSecuityViewController(QObject* parent)
    : QxPageController(QStringLiteral("Security-trojan"), parent) {}

void QxSecuityViewController::startFullScan() {
    request_ = Request::FullScan;
    showPart(QStringLiteral("Security-trojan"));
}

void QxSecuityViewController::startQuickScan() {
    request_ = Request::QuickScan;
    showPart(QStringLiteral("Security-trojan"));
}

void QxSecuityViewController::viewFileMonLogs(QObject*) {
    request_ = Request::FileMonLogs;
    showPart(QStringLiteral("Security-logs"));
}

void QxSecuityViewController::setFileMonStat(bool stat) { switchOn_ = !stat; }
