// velbrin-kernelhost: hosts the kernel monitors in user space. Starting it
// loads the network monitor's extension (its socket filter and firewall
// device), serves the device as a Unix-domain socket at "/dev/qxfwdev" under
// the system root, mode 0600 and open to the starting user only, and feeds
// the socket filter with the host's sockets. SIGTERM or SIGINT unloads the
// extension and ends the program.
//
//   velbrin-kernelhost [--interval <milliseconds>]

#include "QxNetMonDrv/qx_iokit_netmon.h"
#include "drvcommon/qx_fw_records.h"
#include "platform/files/rootpath.h"
#include "platform/kernel/devserver.h"
#include "platform/kernel/sockdiag.h"
#include "tools/kernelhost/filemon_host.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    long interval = 500;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--interval") == 0 && i + 1 < argc) {
            char* end = nullptr;
            interval = std::strtol(argv[++i], &end, 10);
            if (!end || *end || interval < 50 || interval > 60000) {
                std::fprintf(stderr, "velbrin-kernelhost: --interval takes 50 to 60000 milliseconds\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: velbrin-kernelhost [--interval <milliseconds>]\n");
            return 2;
        }
    }

    // The signals that end the host are taken by sigwait below, on this
    // thread; every thread started from here on inherits the mask.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

    vb::kern::SockDiagHost sockets;
    vb::kern::ScopedSocketHost installed(&sockets);
    int result = 0;
    {
        const qx_iokit_netmon_static extension;
        if (extension.started() != 0) {
            std::fprintf(stderr, "velbrin-kernelhost: the firewall device could not be made\n");
            return 1;
        }
        vb::kern::DeviceServer devices(geteuid());
        const FileMonHost fileMonitor(devices);
        const std::string devicePath = vb::root::hostPath(QStringLiteral(QXFW_DEVICE_PATH)).toStdString();
        if (const int error = devices.serve(QXFW_DEVICE_NAME, devicePath); error != 0) {
            std::fprintf(stderr, "velbrin-kernelhost: cannot serve %s: %s\n", devicePath.c_str(), std::strerror(error));
            result = 1;
        } else {
            sockets.start(std::chrono::milliseconds(interval));
            std::fprintf(stderr, "velbrin-kernelhost: serving %s\n", devicePath.c_str());
            int signal = 0;
            sigwait(&stopping, &signal);
        }
        // Ending the connections closes the device, which switches filtering
        // off; the extension's unload then waits for nothing.
        devices.stop();
        sockets.stop();
    }
    return result;
}
