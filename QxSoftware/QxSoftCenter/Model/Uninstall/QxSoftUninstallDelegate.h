#pragma once
// What the uninstall window hears of a removal. Both calls come on the thread
// that called QxUninstallSoft::uninstall(), inside that call; the defaults do
// nothing.

#include "qxsoftware_export.h"

class QxUninstallSoft;

class QXSOFTWARE_EXPORT QxSoftUninstallDelegate {
public:
    virtual ~QxSoftUninstallDelegate() = default;
    // The whole removed fraction so far, 0 to 1, after each step.
    virtual void uninstall(QxUninstallSoft* soft, float progress) {
        (void)soft;
        (void)progress;
    }
    // The removal ended.
    virtual void uninstallFinish(QxUninstallSoft* soft) { (void)soft; }
};
