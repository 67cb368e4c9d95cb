/*
 * Ties the module's start and stop to an object's lifetime.
 */
#include "QxFileMonDrv/qx_iokit_filemon.h"

#include "QxFileMonDrv/qx_filemon_device.h"

#include <cstdio>

qx_iokit_filemon_static::qx_iokit_filemon_static() {
    std::fputs("[qx_iokit_filemon_static] constructor\n", stderr);
    // A failure does not throw; it is kept for started().
    m_started = QxFileMonDrv_start();
}

qx_iokit_filemon_static::~qx_iokit_filemon_static() {
    std::fputs("[qx_iokit_filemon_static] destructor\n", stderr);
    // Blocks for as long as the device stays open.
    QxFileMonDrv_stop();
}
