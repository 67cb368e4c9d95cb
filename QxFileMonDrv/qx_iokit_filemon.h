/*
 * The file monitor extension's shell: loading the extension constructs its
 * global object, which starts the module (listeners and device); unloading
 * destroys it, which stops the module and returns only once the device is
 * closed and no listener callback runs.
 */
#ifndef QX_IOKIT_FILEMON_H
#define QX_IOKIT_FILEMON_H

#define QX_FILEMON_BUNDLE_ID "com.velbrin.iokit.filemon"

class qx_iokit_filemon_static {
public:
    qx_iokit_filemon_static();
    ~qx_iokit_filemon_static();
    qx_iokit_filemon_static(const qx_iokit_filemon_static&) = delete;
    qx_iokit_filemon_static& operator=(const qx_iokit_filemon_static&) = delete;

    /* The module start's result (0, or -1 without a device). */
    int started() const { return m_started; }

private:
    int m_started;
};

#endif /* QX_IOKIT_FILEMON_H */
