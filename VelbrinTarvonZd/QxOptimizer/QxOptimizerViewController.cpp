#include "VelbrinTarvonZd/QxOptimizer/QxOptimizerViewController.h"

QxOptimizerViewController::QxOptimizerViewController(const void*, vb::UserDefaults& defaults, QObject* parent)
    : QxPageController(QStringLiteral("Left-1-29"), parent), defaults_(defaults) {}

void QxOptimizerViewController::showMainView() {
    shown_ = Shown::Main;
    showPart(QString());
}

void QxOptimizerViewController::showDefaultAppView(QObject*) {
    shown_ = Shown::DefaultApp;
    showPart(QStringLiteral("Left-1-30"));
}

void QxOptimizerViewController::showLaunchView(QObject*) {
    shown_ = Shown::Launch;
    showPart(QStringLiteral("Left-1-31"));
}

void QxOptimizerViewController::showOptionsView(QObject*) {
    shown_ = Shown::Options;
    showPart(QStringLiteral("Left-1-32"));
}
