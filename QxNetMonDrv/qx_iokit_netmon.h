/*
 * The network monitor extension's shell: loading the extension constructs
 * its global object, which registers the extension's two driver classes and
 * starts the module (socket filter and firewall device); unloading destroys
 * it, which stops the module and returns only once the device is closed and
 * every socket has let go of the filter.
 *
 * The service class and its user client only make the extension a driver
 * that matches on the resources; the firewall's work runs from the module
 * start, and nothing opens the user client.
 */
#ifndef QX_IOKIT_NETMON_H
#define QX_IOKIT_NETMON_H

#include "platform/kernel/iokit.h"

#define QX_NETMON_BUNDLE_ID "com.velbrin.iokit.netmon"
#define QX_NETMON_VERSION "1.0.0d1"
#define QX_NETMON_SERVICE_CLASS "qx_iokit_netmon"
#define QX_NETMON_USERCLIENT_CLASS "qx_iokit_netmon_userclient"

/* Bytes of the user client's data queue. */
#define QX_NETMON_QUEUE_SIZE 51204

class qx_iokit_netmon_static {
public:
    qx_iokit_netmon_static();
    ~qx_iokit_netmon_static();
    qx_iokit_netmon_static(const qx_iokit_netmon_static&) = delete;
    qx_iokit_netmon_static& operator=(const qx_iokit_netmon_static&) = delete;

    /* The module start's result (0, or -1 without a device). */
    int started() const { return m_started; }

private:
    int m_started;
};

class qx_iokit_netmon : public vb::kern::IOService {
public:
    bool start(vb::kern::IOService* provider) override;
};

class qx_iokit_netmon_userclient : public vb::kern::IOUserClient {
public:
    bool start(vb::kern::IOService* provider) override;
    void stop(vb::kern::IOService* provider) override;
    bool terminate(vb::kern::IOOptionBits options = 0) override;
    bool initWithTask(vb::kern::Task* owningTask, void* securityID, uint32_t type) override;
    vb::kern::IOReturn clientClose() override;
    vb::kern::IOReturn registerNotificationPort(vb::kern::NotificationPort port, uint32_t type,
                                                uint32_t refCon) override;
    vb::kern::IOReturn clientMemoryForType(uint32_t type, vb::kern::IOOptionBits* options,
                                           vb::kern::IOMemoryDescriptor** memory) override;
    vb::kern::IOExternalMethod* getTargetAndMethodForIndex(vb::kern::IOService** target, uint32_t index) override;

    /* External methods 0 and 1. */
    virtual vb::kern::IOReturn open();
    virtual vb::kern::IOReturn close();

    vb::kern::Task* owningTask() const { return m_task; }
    vb::kern::IODataQueue* dataQueue() const { return m_queue; }

private:
    vb::kern::Task* m_task = nullptr;
    qx_iokit_netmon* m_provider = nullptr;
    vb::kern::IODataQueue* m_queue = nullptr;
    vb::kern::IOMemoryDescriptor* m_memory = nullptr;
};

#endif /* QX_IOKIT_NETMON_H */
