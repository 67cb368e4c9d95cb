#include "VelbrinTarvonZd/QxHome/QxHomeViewController.h"

#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"

QxHomeViewController::QxHomeViewController(const QString& nibName, QObject* parent)
    : QxPageController(QString::fromLatin1(QxMainWndController::kProductName), parent), nibName_(nibName) {}

void QxHomeViewController::loadView() {
    if (isViewLoaded()) return;
    auto* page = new QxEmptyPageView;
    page->setTitle(QString::fromLatin1(QxMainWndController::kProductName));
    setView(page);
}
