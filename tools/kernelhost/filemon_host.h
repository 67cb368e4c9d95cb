#pragma once
// The file monitor in the kernel host: loading it starts the extension's
// module (listeners and device), serves "/dev/qxfilemondev" under the system
// root through the host's device server, and feeds the listeners from the
// host's fanotify on the user's Downloads folder and the four launch folders
// under the root. Without fanotify (not root) the host says so and the device
// works without events. Destroying it (after the device server has stopped,
// which closes the device) stops the feed and unloads the module.

#include "QxFileMonDrv/qx_iokit_filemon.h"
#include "platform/kernel/devserver.h"
#include "platform/kernel/fanotify.h"

#include <memory>

class FileMonHost {
public:
    explicit FileMonHost(vb::kern::DeviceServer& devices);
    ~FileMonHost();
    FileMonHost(const FileMonHost&) = delete;
    FileMonHost& operator=(const FileMonHost&) = delete;

    // Whether the device is served.
    bool serving() const { return m_serving; }

private:
    qx_iokit_filemon_static m_extension;
    vb::kern::FanotifyFeed m_feed;
    bool m_serving = false;
};
