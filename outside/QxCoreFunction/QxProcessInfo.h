#pragma once
// Running processes as the monitor lists them, and fan minimums.
//
//   float cpu = 0; std::uint64_t memory = 0;
//   auto list = QxCoreFunction::shareCoreFuction()->processInfo(&cpu, &memory);
//
// A process's processor share is measured over the time since the previous
// call on the current clock (0 for a process seen for the first time), as a
// fraction of one processor.

#include "qxcorefunction_export.h"

#include <QImage>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/values/archive.h"

class QXCOREFUNCTION_EXPORT QxProcessInfoData : public vb::Archivable {
public:
    static constexpr const char* ClassName = "QxProcessInfoData";
    qint32 pid = 0;
    QString pName;
    QString pUserName;
    QString pExecutePath;             // the command's name when the executable cannot be told
    std::uint32_t resident_size = 0;  // bytes (capped at 4 GiB - 1)
    float cpuUsage = 0;
    QImage iconImage;  // set by whoever shows the process; not archived

    QString archiveClassName() const override { return QString::fromLatin1(ClassName); }
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override;
    static std::shared_ptr<QxProcessInfoData> initWithCoder(vb::ArchiveDecoder& decoder);
    // Registers the class for unarchiving (done by the first processInfo()).
    static void registerClass();
};
using QxProcessInfoDataRef = std::shared_ptr<QxProcessInfoData>;
