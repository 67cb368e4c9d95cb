#pragma once
// An installed bundle as the inventory lists it and the uninstaller removes it.

#include "qxsoftware_export.h"

#include "QxSoftware/QxSoftCenter/Model/QxSoft.h"

class QXSOFTWARE_EXPORT QxUninstallSoft : public QxSoft {
public:
    ~QxUninstallSoft() override;
    // A record of this class read from the bundle (see QxSoft::softWithBundle).
    static std::shared_ptr<QxUninstallSoft> softWithBundle(const vb::Bundle& bundle);
};

using QxUninstallSoftRef = std::shared_ptr<QxUninstallSoft>;
