#pragma once
// QxProcessData: one row of the monitor's process lists.
//
//   auto row = std::make_shared<QxProcessData>();
//   row->pName = "Safari";
//   row->pid = 312;
//   row->cpuUsage = 0.25f;

#include <QImage>
#include <QMetaType>
#include <QString>
#include <memory>

class QxProcessData {
public:
    QImage iconImage;
    QString pName;          // process name
    QString pExecutePath;   // executable path
    quint64 memory = 0;     // bytes
    float memoryUsage = 0;  // fraction
    float cpuUsage = 0;     // fraction
    qint32 pid = 0;
};

Q_DECLARE_METATYPE(std::shared_ptr<QxProcessData>)
