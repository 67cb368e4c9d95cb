#pragma once
// A record that can be installed: an update offered for an installed
// application, or a downloaded installer.

#include "qxsoftware_export.h"

#include "QxSoftware/QxSoftCenter/Model/QxSoft.h"

#include <QList>
#include <QMetaType>
#include <memory>

class QXSOFTWARE_EXPORT QxInstallSoft : public QxSoft {
public:
    ~QxInstallSoft() override;

    // YES when `downLink` opens the application store instead of a download.
    QXSOFT_FIELD(bool, isAppstore, setIsAppstore);
};

using QxInstallSoftRef = std::shared_ptr<QxInstallSoft>;
using QxInstallSoftList = QList<QxInstallSoftRef>;
Q_DECLARE_METATYPE(QxInstallSoftList)
