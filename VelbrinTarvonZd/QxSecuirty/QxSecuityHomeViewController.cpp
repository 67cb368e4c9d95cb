#include "VelbrinTarvonZd/QxSecuirty/QxSecuityHomeViewController.h"

#include "VelbrinTarvonZd/QxSecuirty/QxSecuityViewController.h"

QxSecuityHomeViewController::QxSecuityHomeViewController(const void*, vb::UserDefaults& defaults, QObject* parent)
    : QxPageController(QStringLiteral("Security-title"), parent),
      defaults_(defaults),
      trojan_(std::make_unique<QxSecuityViewController>(defaults)) {}

QxSecuityHomeViewController::~QxSecuityHomeViewController() = default;

void QxSecuityHomeViewController::showHome(QObject*) {
    shown_ = Shown::Home;
    showPart(QString());
}

void QxSecuityHomeViewController::showTrojan(QObject*) {
    shown_ = Shown::Trojan;
    showPart(QStringLiteral("Security-trojan"));
}

void QxSecuityHomeViewController::showFirewall(QObject*) {
    shown_ = Shown::Firewall;
    showPart(QStringLiteral("Security-firewall"));
}

void QxSecuityHomeViewController::startFullScan() { trojan_->startFullScan(); }
void QxSecuityHomeViewController::startQuickScan() { trojan_->startQuickScan(); }
void QxSecuityHomeViewController::viewFileMonLogs(QObject* sender) { trojan_->viewFileMonLogs(sender); }
void QxSecuityHomeViewController::setFileMonStat(bool stat) { trojan_->setFileMonStat(stat); }
