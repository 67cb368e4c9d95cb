/*
 * Brings the file monitor up in stages: the extension module, then its device, then the feed of
 * file events. A failure in the first two leaves the host not serving, while a failed feed costs
 * only the events.
 */
#include "tools/kernelhost/filemon_host.h"

#include "QxFileMonDrv/filemon/qx_filemon.h"
#include "QxFileMonDrv/qx_filemon_device.h"
#include "QxFileMonDrv/qx_filemon_records.h"
#include "platform/files/rootpath.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

FileMonHost::FileMonHost(uid_t owner) : m_devices(owner) {
    if (m_extension.started() != 0) {
        std::fprintf(stderr, "velbrin-kernelhost: the file-monitor device could not be made\n");
        return;
    }
    const std::string devicePath = vb::root::hostPath(QStringLiteral(QXFM_DEVICE_PATH)).toStdString();
    if (const int error = m_devices.serve(QXFM_DEVICE_NAME, devicePath); error != 0) {
        std::fprintf(stderr, "velbrin-kernelhost: cannot serve %s: %s\n", devicePath.c_str(), std::strerror(error));
        return;
    }
    // Set before the feed starts, so a feed error below leaves the device served.
    m_serving = true;
    std::fprintf(stderr, "velbrin-kernelhost: serving %s\n", devicePath.c_str());

    // The downloads folder for the download listener, and the launch folders.
    std::vector<std::string> folders{vb::root::hostPath(QStringLiteral("~/Downloads")).toStdString()};
    for (const char* folder : kQxLaunchFolders)
        folders.push_back(vb::root::hostPath(QString::fromUtf8(folder)).toStdString());
    if (const int error = m_feed.start(folders); error != 0) {
        std::fprintf(stderr, "velbrin-kernelhost: no fanotify (%s): the file monitor runs without its listener\n",
                     std::strerror(error));
        return;
    }
    for (const std::string& folder : m_feed.watched())
        std::fprintf(stderr, "velbrin-kernelhost: watching %s\n", folder.c_str());
}

FileMonHost::~FileMonHost() {
    // The feed stops ahead of the device server; the extension, declared first in the class, is
    // destroyed after both.
    m_feed.stop();
    m_devices.stop();
}

// The count is a global of the driver code, so no host object is needed to ask.
bool FileMonHost::isOpen() { return qxfm::g_nopen_handles.load() != 0; }
