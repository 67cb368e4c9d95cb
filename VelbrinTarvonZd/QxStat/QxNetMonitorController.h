#pragma once
// QxNetMonitorController: the network monitor page of the statistics page (page 3). Its
// readings and views come with the page's own work; for now it shows its title
// (the base's page).

#include "VelbrinTarvonZd/QxStat/QxStatMonitorViewController.h"

class QxNetMonitorController : public QxStatMonitorViewController {
    Q_OBJECT
public:
    explicit QxNetMonitorController(QObject* parent = nullptr);
};
