#include "QxNetMonDrv/qx_iokit_netmon.h"

#include "QxNetMonDrv/qx_fw_device.h"

#include <cstdio>

qx_iokit_netmon_static::qx_iokit_netmon_static() {
    std::fputs("[qx_iokit_netmon_static] constructor\n", stderr);
    m_started = QxFireWallDrv_start();
}

qx_iokit_netmon_static::~qx_iokit_netmon_static() {
    std::fputs("[qx_iokit_netmon_static] destructor\n", stderr);
    QxFireWallDrv_stop();
}
