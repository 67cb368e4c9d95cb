#pragma once
// The file monitor in the kernel host: loading it starts the extension's
// module (listeners and device), serves "/dev/qxfilemondev" under the system
// root through the host's device server, and feeds the listeners from the
// host's fanotify on the user's Downloads folder and the four launch folders
// under the root. Without fanotify (not root) the host says so and the device
// works without events. The device has a server of its own, so that the file
// monitor can be unloaded alone (SIGUSR1 to the host, while the device is not
// open). Destroying it stops the feed, stops serving (closing the device and
// removing its socket) and unloads the module.

#include "QxFileMonDrv/qx_iokit_filemon.h"
#include "platform/kernel/devserver.h"
#include "platform/kernel/fanotify.h"

#include <memory>

class FileMonHost {
public:
    // Serves the device to connections of `owner` only.
    explicit FileMonHost(uid_t owner);
    ~FileMonHost();
    FileMonHost(const FileMonHost&) = delete;
    FileMonHost& operator=(const FileMonHost&) = delete;

    // Whether the device is served.
    bool serving() const { return m_serving; }
    // Whether a process has the device open.
    static bool isOpen();

private:
    qx_iokit_filemon_static m_extension;
    vb::kern::FanotifyFeed m_feed;
    vb::kern::DeviceServer m_devices;
    bool m_serving = false;
};
