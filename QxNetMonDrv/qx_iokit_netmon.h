/*
 * The network monitor extension's shell: loading the extension constructs
 * its global object, which starts the module (socket filter and firewall
 * device); unloading destroys it, which stops the module and returns only
 * once the device is closed and every socket has let go of the filter.
 */
#ifndef QX_IOKIT_NETMON_H
#define QX_IOKIT_NETMON_H

#define QX_NETMON_BUNDLE_ID "com.velbrin.iokit.netmon"
#define QX_NETMON_VERSION "1.0.0d1"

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

#endif /* QX_IOKIT_NETMON_H */
