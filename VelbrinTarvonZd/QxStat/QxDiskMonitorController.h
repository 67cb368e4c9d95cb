#pragma once
// QxDiskMonitorController: the disks monitor page of the statistics page (page 0). Its
// readings and views come with the page's own work; for now it shows its title
// (the base's page).

#include "VelbrinTarvonZd/QxStat/QxStatMonitorViewController.h"

class QxDiskMonitorController : public QxStatMonitorViewController {
    Q_OBJECT
public:
    explicit QxDiskMonitorController(QObject* parent = nullptr);
};
