#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"

QxCleanerViewController::QxCleanerViewController(const void*, vb::UserDefaults& defaults, QObject* parent)
    : QxPageController(QStringLiteral("Left-1-2"), parent), defaults_(defaults) {}

void QxCleanerViewController::show(QxCleanerShowType type, const QString& partKey) {
    shown_ = type;
    showPart(partKey);
}

void QxCleanerViewController::showCleanerMainView() { show(QxCleanerShowMain, QString()); }
void QxCleanerViewController::showDuplicateView() { show(QxCleanerShowDuplicate, QStringLiteral("Left-1-3")); }
void QxCleanerViewController::showLogsCacheView() { show(QxCleanerShowLogsCache, QStringLiteral("Left-1-4")); }
void QxCleanerViewController::showLanguageView() { show(QxCleanerShowLanguage, QStringLiteral("Left-1-5")); }
void QxCleanerViewController::showBrowserView() { show(QxCleanerShowBrowser, QStringLiteral("Left-1-6")); }
void QxCleanerViewController::showBinariesView() { show(QxCleanerShowBinaries, QStringLiteral("Left-1-7")); }
void QxCleanerViewController::showLeftOverView() { show(QxCleanerShowLeftOver, QStringLiteral("Left-1-8")); }
void QxCleanerViewController::showQuickCleanerView() { show(QxCleanerShowQuickCleaner, QStringLiteral("Left-1-27")); }
void QxCleanerViewController::showCleanerFileView() { show(QxCleanerShowCleanerFile, QStringLiteral("Left-1-28")); }
