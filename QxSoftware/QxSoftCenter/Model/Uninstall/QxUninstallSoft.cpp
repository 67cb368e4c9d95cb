#include "QxSoftware/QxSoftCenter/Model/Uninstall/QxUninstallSoft.h"

QxUninstallSoft::~QxUninstallSoft() = default;

std::shared_ptr<QxUninstallSoft> QxUninstallSoft::softWithBundle(const vb::Bundle& bundle) {
    return makeFromBundle<QxUninstallSoft>(bundle);
}
