#include "VelbrinTarvonZd/QxSecuirty/QxSecuityHomeViewController.h"

#include "VelbrinTarvonZd/QxSecuirty/QxSecuityViewController.h"

QxSecuityHomeViewController::QxSecuityHomeViewController(const void*, vb::UserDefaults& defaults, QObject* parent)
    : QxPageController(QStringLiteral("Security-title"), parent),
      defaults_(defaults),
      trojan_(std::make_unique<QxSecuityViewController>(defaults)) {}

QxSecuityHomeViewController::~QxSecuityHomeViewController() = default;

void QxSecuityHomeViewController::showHome(QObject*) {
    trojan_->hideLogs();
    shown_ = Shown::Home;
    showPart(QString());
}

void QxSecuityHomeViewController::showTrojan(QObject*) {
    trojan_->hideLogs();
    shown_ = Shown::Trojan;
    showPart(QStringLiteral("Security-trojan"));
}

void QxSecuityHomeViewController::showFirewall(QObject*) {
    trojan_->hideLogs();
    shown_ = Shown::Firewall;
    showPart(QStringLiteral("Security-firewall"));
}

void QxSecuityHomeViewController::startFullScan() { trojan_->startFullScan(); }
void QxSecuityHomeViewController::startQuickScan() { trojan_->startQuickScan(); }
// The logs page lies over the page's own view, at its size, until it closes
// itself or another part of the page comes to the front.
void QxSecuityHomeViewController::viewFileMonLogs(QObject* sender) {
    shown_ = Shown::Trojan;
    trojan_->viewFileMonLogs(sender);
    vb::ui::View* logs = trojan_->logsController()->view();
    vb::ui::View* page = view();
    logs->setFrame(page->bounds());
    page->addSubview(logs);
    logs->raise();
}
void QxSecuityHomeViewController::setFileMonStat(bool stat) { trojan_->setFileMonStat(stat); }
