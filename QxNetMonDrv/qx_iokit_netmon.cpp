/*
 * Registers the two driver classes with the kernel and runs the firewall module for as long as the
 * static object lives. A user client takes its task in initWithTask, its provider and queue in
 * start, and from then on hands out the queue's memory and accepts a notification port. Opening
 * goes through the provider, and close, clientClose and terminate each give that hold up. The
 * pointers are null before start and after teardown, so the methods that use them test them first.
 */
#include "QxNetMonDrv/qx_iokit_netmon.h"

#include "QxNetMonDrv/qx_fw_device.h"

using vb::kern::IOLog;
using vb::kern::IOReturn;
using vb::kern::kIOReturnBadArgument;
using vb::kern::kIOReturnError;
using vb::kern::kIOReturnExclusiveAccess;
using vb::kern::kIOReturnNotAttached;
using vb::kern::kIOReturnSuccess;

// The operation must be a string literal, since it is joined to its neighbours at compile time and
// becomes part of the format string.
#define UC_TRACE(operation) IOLog("++++ qx_iokit_netmon_userclient::" operation "\n")

qx_iokit_netmon_static::qx_iokit_netmon_static() {
    IOLog("[qx_iokit_netmon_static] constructor\n");
    vb::kern::registerClass(QX_NETMON_SERVICE_CLASS,
                            [] { return static_cast<vb::kern::OSObject*>(new qx_iokit_netmon); });
    vb::kern::registerClass(QX_NETMON_USERCLIENT_CLASS,
                            [] { return static_cast<vb::kern::OSObject*>(new qx_iokit_netmon_userclient); });
    // A failed start leaves -1 here and nothing more: the classes stay registered, and the
    // destructor still runs the stop.
    m_started = QxFireWallDrv_start();
}

qx_iokit_netmon_static::~qx_iokit_netmon_static() {
    IOLog("[qx_iokit_netmon_static] destructor\n");
    // The module goes down first, then the classes in the reverse order of their registration.
    QxFireWallDrv_stop();
    vb::kern::unregisterClass(QX_NETMON_USERCLIENT_CLASS);
    vb::kern::unregisterClass(QX_NETMON_SERVICE_CLASS);
}

bool qx_iokit_netmon::start(vb::kern::IOService* provider) {
    IOLog("++++ qx_iokit_netmon::start\n");
    if (!IOService::start(provider)) return false;
    registerService();
    return true;
}

bool qx_iokit_netmon_userclient::initWithTask(vb::kern::Task* owningTask, void* securityID, uint32_t type) {
    UC_TRACE("initWithTask");
    if (!IOUserClient::initWithTask(owningTask, securityID, type) || !owningTask) return false;
    m_task = owningTask;
    m_provider = nullptr;
    m_queue = nullptr;
    m_memory = nullptr;
    return true;
}

bool qx_iokit_netmon_userclient::start(vb::kern::IOService* provider) {
    UC_TRACE("start");
    auto* service = dynamic_cast<qx_iokit_netmon*>(provider);
    if (!service) return false;
    if (!IOUserClient::start(provider)) return false;
    // Set only after the base class has started, so a failed start leaves it null and open()
    // answers kIOReturnNotAttached.
    m_provider = service;
    /* Without its queue the client still runs: nothing is ever queued. */
    m_queue = vb::kern::IODataQueue::withCapacity(QX_NETMON_QUEUE_SIZE);
    if (m_queue) {
        m_memory = m_queue->getMemoryDescriptor();
        // A queue whose memory cannot be described is dropped, so after start m_queue and m_memory
        // are either both set or both null.
        if (!m_memory) {
            m_queue->release();
            m_queue = nullptr;
        }
    }
    return true;
}

void qx_iokit_netmon_userclient::stop(vb::kern::IOService* provider) {
    UC_TRACE("stop");
    // Clearing each pointer after its release keeps a second stop from releasing twice and makes
    // later port and memory requests fail.
    if (m_memory) {
        m_memory->release();
        m_memory = nullptr;
    }
    if (m_queue) {
        m_queue->release();
        m_queue = nullptr;
    }
    IOUserClient::stop(provider);
}

IOReturn qx_iokit_netmon_userclient::open() {
    UC_TRACE("open");
    if (isInactive() || !m_provider) return kIOReturnNotAttached;
    if (!m_provider->open(this)) return kIOReturnExclusiveAccess;
    return kIOReturnSuccess;
}

IOReturn qx_iokit_netmon_userclient::close() {
    UC_TRACE("close");
    if (!m_provider) return kIOReturnNotAttached;
    // Closing without having opened is no error; only a hold of this very client is given up.
    if (m_provider->isOpen(this)) m_provider->close(this);
    return kIOReturnSuccess;
}

IOReturn qx_iokit_netmon_userclient::clientClose() {
    UC_TRACE("clientClose");
    // Both calls still need m_provider to give up the hold, so the pointers are cleared after
    // them.
    close();
    terminate(0);
    m_task = nullptr;
    m_provider = nullptr;
    return kIOReturnSuccess;
}

bool qx_iokit_netmon_userclient::terminate(vb::kern::IOOptionBits options) {
    UC_TRACE("terminate");
    // Termination can arrive without clientClose, so the hold is given up here too.
    if (m_provider && m_provider->isOpen(this)) m_provider->close(this);
    return IOUserClient::terminate(options);
}

IOReturn qx_iokit_netmon_userclient::registerNotificationPort(vb::kern::NotificationPort port, uint32_t, uint32_t) {
    UC_TRACE("registerNotificationPort");
    if (!m_queue || port == 0) return kIOReturnError;
    m_queue->setNotificationPort(port);
    return kIOReturnSuccess;
}

IOReturn qx_iokit_netmon_userclient::clientMemoryForType(uint32_t type, vb::kern::IOOptionBits* options,
                                                         vb::kern::IOMemoryDescriptor** memory) {
    UC_TRACE("clientMemoryForType");
    // The outputs are cleared before the checks, so a refused caller finds 0 and null in them.
    if (options) *options = 0;
    if (memory) *memory = nullptr;
    if (type != 0 || !m_memory || !memory) return kIOReturnBadArgument;
    // This reference goes with the pointer to the caller; the client's own one lasts until stop().
    m_memory->retain();
    *memory = m_memory;
    return kIOReturnSuccess;
}

vb::kern::IOExternalMethod* qx_iokit_netmon_userclient::getTargetAndMethodForIndex(vb::kern::IOService** target,
                                                                                   uint32_t index) {
    UC_TRACE("getTargetAndMethodForIndex");
    // One table serves every client: its object field stays null and the instance is passed
    // through target. Index 0 gives open, 1 gives close, and 2 or more gives null.
    static vb::kern::IOExternalMethod methods[2] = {
        {nullptr, static_cast<vb::kern::IOMethod>(&qx_iokit_netmon_userclient::open), 0, 0, 0},
        {nullptr, static_cast<vb::kern::IOMethod>(&qx_iokit_netmon_userclient::close), 0, 0, 0},
    };
    if (index > 1) return nullptr;
    if (target) *target = this;
    return &methods[index];
}
