/*
 * Decides which install queue the process shares: one built with the install flag replaces the
 * lazily made default until it is destroyed.
 */
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxInstallHelper.h"

namespace {
QxInstallHelper* installedHelper = nullptr;
}

QxInstallHelper& QxInstallHelper::sharedHelper() {
    if (installedHelper) return *installedHelper;
    static QxInstallHelper* const shared = new QxInstallHelper;
    return *shared;
}

QxInstallHelper::QxInstallHelper(bool install) : QxTaskQueue(1), installed_(install) {
    if (install) installedHelper = this;
}

QxInstallHelper::~QxInstallHelper() {
    // A newer queue may hold the slot; it stays.
    if (installed_ && installedHelper == this) installedHelper = nullptr;
}
