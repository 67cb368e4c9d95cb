/*
 * Hands out the process's download queue: the one constructed with `install` while it lives,
 * otherwise one made on first use and never destroyed.
 */
#include "QxSoftware/QxSoftCenter/Model/QxDownHelper.h"

namespace {
QxDownHelper* installedHelper = nullptr;
}

QxDownHelper& QxDownHelper::sharedHelper() {
    if (installedHelper) return *installedHelper;
    static QxDownHelper* const shared = new QxDownHelper;
    return *shared;
}

QxDownHelper::QxDownHelper(bool install) : QxTaskQueue(kMaxDownloads), installed_(install) {
    if (install) installedHelper = this;
}

QxDownHelper::~QxDownHelper() {
    if (installed_ && installedHelper == this) installedHelper = nullptr;
}
