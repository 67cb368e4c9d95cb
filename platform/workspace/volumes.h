#pragma once
// Unmounting and ejecting a mounted volume: UDisks2 on the system bus unmounts
// the volume's block device, then ejects its drive (or powers it off when the
// drive cannot be ejected).
//
//   const auto done = vb::volumes::unmountAndEject("/dev/sdb1");
//   if (!done.ok) showAlert(done.error);
//
// Calls go through the current EjectHandler; an EjectRecorder stands in for
// UDisks2 in tests (it records every request and answers as it was told).

#include "platform_volumes_export.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace vb::volumes {

struct EjectResult {
    bool ok = false;
    QString error;  // the reason, for the user, when not ok
};

class PLATFORM_VOLUMES_EXPORT EjectHandler {
public:
    virtual ~EjectHandler() = default;
    // `device`: the volume's block device ("/dev/sdb1").
    virtual EjectResult unmountAndEject(const QString& device) = 0;
};

// Installs itself while it lives (then restores the handler before it) and
// records the devices asked for; answers `error` when it is not empty.
class PLATFORM_VOLUMES_EXPORT EjectRecorder : public EjectHandler {
public:
    explicit EjectRecorder(QString error = {});
    ~EjectRecorder() override;
    EjectRecorder(const EjectRecorder&) = delete;
    EjectRecorder& operator=(const EjectRecorder&) = delete;

    EjectResult unmountAndEject(const QString& device) override;
    QStringList devices() const { return devices_; }

private:
    QString error_;
    QStringList devices_;
    EjectHandler* previous_;
};

// Through the current handler (UDisks2 unless one is installed).
PLATFORM_VOLUMES_EXPORT EjectResult unmountAndEject(const QString& device);
PLATFORM_VOLUMES_EXPORT EjectHandler* ejectHandler();
// nullptr restores UDisks2.
PLATFORM_VOLUMES_EXPORT void setEjectHandler(EjectHandler* handler);

}  // namespace vb::volumes
