#include "VelbrinTarvonZd/QxSecuirty/QxSecuityHomeViewController.h"

#include "VelbrinTarvonZd/QxSecuirty/QxSecuityViewController.h"

namespace {

// The trojan page lies over the page's own view, at its size, while the
// trojan part is in front.
void layOver(vb::ui::View* page, vb::ui::View* part) {
    part->setFrame(page->bounds());
    part->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    if (part->superview() != page) page->addSubview(part);
    part->raise();
}

}  // namespace

QxSecuityHomeViewController::QxSecuityHomeViewController(const void*, vb::UserDefaults& defaults, QObject* parent)
    : QxPageController(QStringLiteral("Security-title"), parent),
      defaults_(defaults),
      trojan_(std::make_unique<QxSecuityViewController>(defaults)) {}

QxSecuityHomeViewController::~QxSecuityHomeViewController() = default;

void QxSecuityHomeViewController::showHome(QObject*) {
    trojan_->hideLogs();
    hideTrojanPage();
    shown_ = Shown::Home;
    showPart(QString());
}

void QxSecuityHomeViewController::showTrojan(QObject*) {
    trojan_->hideLogs();
    shown_ = Shown::Trojan;
    showPart(QStringLiteral("Security-trojan"));
    layOver(view(), trojan_->trojanController()->view());
}

void QxSecuityHomeViewController::hideTrojanPage() {
    QxTrojanMainController* page = trojan_->trojanController();
    if (page->isViewLoaded()) page->view()->removeFromSuperview();
}

void QxSecuityHomeViewController::showFirewall(QObject*) {
    trojan_->hideLogs();
    hideTrojanPage();
    shown_ = Shown::Firewall;
    showPart(QStringLiteral("Security-firewall"));
}

void QxSecuityHomeViewController::startFullScan() {
    showTrojan(nullptr);
    trojan_->startFullScan();
}
void QxSecuityHomeViewController::startQuickScan() {
    showTrojan(nullptr);
    trojan_->startQuickScan();
}
// The logs page lies over the page's own view, at its size, until it closes
// itself or another part of the page comes to the front.
void QxSecuityHomeViewController::viewFileMonLogs(QObject* sender) {
    shown_ = Shown::Trojan;
    trojan_->viewFileMonLogs(sender);
    layOver(view(), trojan_->trojanController()->view());
    vb::ui::View* logs = trojan_->logsController()->view();
    vb::ui::View* page = view();
    logs->setFrame(page->bounds());
    page->addSubview(logs);
    logs->raise();
}
void QxSecuityHomeViewController::setFileMonStat(bool stat) { trojan_->setFileMonStat(stat); }
