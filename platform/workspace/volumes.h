#pragma once
// Unmounting and ejecting a mounted volume: UDisks2 on the system bus unmounts
// the volume's block device, then ejects its drive (or powers it off when the
// drive cannot be ejected).
//
//   const vb::Result<void> done = vb::volumes::unmountAndEject("/dev/sdb1");
//   if (!done) showAlert(done.error().message);
//
// The calls wait for the bus (up to its time-out for each of them): make them
// off the main thread. Calls go through the current EjectHandler, from any
// thread; an EjectRecorder stands in for UDisks2 in tests (it records every
// request and answers as it was told, after a delay when given one).

#include "platform_volumes_export.h"

#include "platform/log/result.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vb::volumes {

class PLATFORM_VOLUMES_EXPORT EjectHandler {
public:
    virtual ~EjectHandler() = default;
    // `device`: the volume's block device ("/dev/sdb1").
    // An error's message is for the user.
    virtual vb::Result<void> unmountAndEject(const QString& device) = 0;
};

// Installs itself while it lives (then restores the handler before it, once
// every request made of it was answered) and
// records the devices asked for; answers `error` when it is not empty, after
// `delay` (as a slow bus would).
class PLATFORM_VOLUMES_EXPORT EjectRecorder : public EjectHandler {
public:
    explicit EjectRecorder(QString error = {}, std::chrono::milliseconds delay = {});
    ~EjectRecorder() override;
    EjectRecorder(const EjectRecorder&) = delete;
    EjectRecorder& operator=(const EjectRecorder&) = delete;

    vb::Result<void> unmountAndEject(const QString& device) override;
    QStringList devices() const;
    // The requests answered so far.
    qsizetype answered() const;

private:
    const QString error_;
    const std::chrono::milliseconds delay_;
    mutable std::mutex mutex_;
    QStringList devices_;
    std::condition_variable answeredAll_;
    qsizetype answered_ = 0;
    EjectHandler* previous_;
};

// Through the current handler (UDisks2 unless one is installed).
// Logs a failure.
PLATFORM_VOLUMES_EXPORT vb::Result<void> unmountAndEject(const QString& device);
PLATFORM_VOLUMES_EXPORT EjectHandler* ejectHandler();
// nullptr restores UDisks2.
PLATFORM_VOLUMES_EXPORT void setEjectHandler(EjectHandler* handler);

}  // namespace vb::volumes
