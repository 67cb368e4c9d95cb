#pragma once
// QxActivityMonitorController: the activity (processor, memory, processes) monitor page of the statistics page (page
// 1). Its readings and views come with the page's own work; for now it shows its title (the base's page).

#include "VelbrinTarvonZd/QxStat/QxStatMonitorViewController.h"

class QxActivityMonitorController : public QxStatMonitorViewController {
    Q_OBJECT
public:
    explicit QxActivityMonitorController(QObject* parent = nullptr);
};
