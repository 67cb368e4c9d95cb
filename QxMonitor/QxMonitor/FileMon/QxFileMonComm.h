#pragma once
// The monitor's link to the file-monitor device "/dev/qxfilemondev" of the
// kernel host: opens it (switching the download listener on), fetches file
// requests as QxFileMonItem, answers them and closes it.
//
//   QxFileMonComm& link = QxFileMonComm::sharedManager();
//   if (link.initFileMonitor()) {
//       while (QxFileMonItemRef item = link.getRequestFileMon()) link.updateRequest(*item);
//   }
//
// The loop thread fetches and answers while the main thread opens, switches
// and releases: releasing sends the stop request (which ends a waiting fetch
// with ECANCELED) and closes the device exactly once, whichever thread comes
// first.

#include "qxmonitor_export.h"

#include "QxMonitor/QxMonitor/FileMon/QxFileMonItem.h"

#include <QString>

#include <memory>
#include <mutex>

struct qx_filerequest;

namespace vb::kern {
class DeviceFile;
class StartedProcess;
}  // namespace vb::kern

class QXMONITOR_EXPORT QxFileMonComm {
public:
    // The link to the device under the system root.
    static QxFileMonComm& sharedManager();
    // A link to the device socket at `devicePath` (a host path).
    explicit QxFileMonComm(QString devicePath);
    ~QxFileMonComm();
    QxFileMonComm(const QxFileMonComm&) = delete;
    QxFileMonComm& operator=(const QxFileMonComm&) = delete;

    // Has the kernel host loaded (VELBRIN_KERNELHOST names it, else
    // "velbrin-kernelhost" on the PATH, run with "--detach"). A host this
    // call started is remembered, to be ended by stopKernelHost().
    [[nodiscard]] bool installFileMon();
    // Ends the kernel host that installFileMon() started (not one that was
    // already running, nor a process that took its pid later); it goes once
    // its devices are closed. Nothing otherwise.
    void stopKernelHost();
    // The pid of the host this link started; 0 when none.
    pid_t startedHostPid() const;
    // Has the file monitor unloaded from the kernel host of this system root
    // (QxCoreFunction::unLoadKext of "QxFileMonDrv"): its device goes, the
    // firewall's stays; refused (false) while the device is open.
    bool uInstallFileMon();

    // Opens the device and switches the download listener on; true at once
    // when already open. On failure logs "open filemon device fail".
    bool initFileMonitor();
    bool isOpen() const;
    void setFileMonActive(unsigned int active);
    // Stop request and close, when open. Always true.
    bool releaseHandle();

    // The next request; waits (again on EAGAIN), nullptr on any other error
    // (cancelled, closed).
    QxFileMonItemRef getRequestFileMon();
    // Answers the item: state 4, plus 8 when allowed.
    void updateRequest(const QxFileMonItem& item);

    static QxFileMonItemRef convertFileMonItem(const qx_filerequest& record);
    // The executable of a process as a path of the system; null when unknown.
    static QString convertPathByPid(int pid);
    // The application bundle whose main executable `path` is, else `path`.
    static QString getAppPath(const QString& path);

private:
    std::shared_ptr<vb::kern::DeviceFile> file() const;

    const QString m_devicePath;
    mutable std::mutex m_lock;
    std::shared_ptr<vb::kern::DeviceFile> m_file;      // null while closed
    std::unique_ptr<vb::kern::StartedProcess> m_host;  // under m_lock
};
