#pragma once
// The driver-object side of the kernel: reference-counted objects, services
// that start on a provider and can be opened by one client at a time, user
// clients that a task opens to reach a driver (with a table of external
// methods, a notification port and a shared data queue), and the class
// registry through which a loaded module's classes are found and matched.
//
//   class MyService : public vb::kern::IOService { bool start(IOService* p) override; };
//   vb::kern::registerClass("my_service", [] { return static_cast<vb::kern::OSObject*>(new MyService); });
//   IOService* started = vb::kern::startService("my_service", vb::kern::resourcesService());
//
// Plain C++ without Qt. Objects start with one reference; release() of the
// last one deletes them.

#include "platform_kernel_export.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vb::kern {

// Results of driver calls.
using IOReturn = int32_t;
inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnError = int32_t(0xe00002bcu);
inline constexpr IOReturn kIOReturnBadArgument = int32_t(0xe00002c2u);
inline constexpr IOReturn kIOReturnExclusiveAccess = int32_t(0xe00002c5u);
inline constexpr IOReturn kIOReturnUnsupported = int32_t(0xe00002c7u);
inline constexpr IOReturn kIOReturnNotAttached = int32_t(0xe00002d9u);

using IOOptionBits = uint32_t;
// A port that notifications are sent to; 0 is none.
using NotificationPort = uint32_t;

// The task (process) that opens a user client.
struct Task {
    pid_t pid = 0;
    uid_t uid = 0;
};

// Writes a line of the kernel's log (standard error of the host).
PLATFORM_KERNEL_EXPORT void IOLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

class PLATFORM_KERNEL_EXPORT OSObject {
public:
    OSObject() = default;
    OSObject(const OSObject&) = delete;
    OSObject& operator=(const OSObject&) = delete;

    void retain() const { m_references.fetch_add(1); }
    void release() const;
    int retainCount() const { return m_references.load(); }

protected:
    virtual ~OSObject() = default;

private:
    mutable std::atomic<int> m_references{1};
};

// A block of memory a client may map.
class PLATFORM_KERNEL_EXPORT IOMemoryDescriptor : public OSObject {
public:
    IOMemoryDescriptor(void* bytes, std::size_t length) : m_bytes(bytes), m_length(length) {}
    void* bytes() const { return m_bytes; }
    std::size_t length() const { return m_length; }

private:
    void* m_bytes;
    std::size_t m_length;
};

// A queue of data entries in one block of memory shared with a client, which
// is told through its notification port when data arrives.
class PLATFORM_KERNEL_EXPORT IODataQueue : public OSObject {
public:
    // A queue whose block holds `capacity` bytes of entries; null when the
    // memory cannot be had.
    static IODataQueue* withCapacity(uint32_t capacity);

    // The block as a descriptor with a reference of the caller's; null when
    // it cannot be made.
    IOMemoryDescriptor* getMemoryDescriptor();
    void setNotificationPort(NotificationPort port) { m_port = port; }
    NotificationPort notificationPort() const { return m_port; }
    uint32_t capacity() const { return m_capacity; }

private:
    explicit IODataQueue(uint32_t capacity);
    ~IODataQueue() override;

    std::vector<uint8_t> m_block;
    uint32_t m_capacity;
    NotificationPort m_port = 0;
};

// A driver object attached to its provider. Open is exclusive: one client at
// a time has the service open.
class PLATFORM_KERNEL_EXPORT IOService : public OSObject {
public:
    // Attaches to the provider; false when this service is no longer active
    // or has no provider.
    virtual bool start(IOService* provider);
    virtual void stop(IOService* provider);
    // Makes the service inactive, stops it and detaches it from its provider.
    virtual bool terminate(IOOptionBits options = 0);

    // Offers the service for matching.
    void registerService() { m_registered.store(true); }
    bool isRegistered() const { return m_registered.load(); }
    bool isInactive() const { return m_inactive.load(); }
    IOService* getProvider() const { return m_provider; }

    // Opens the service for a client: true when it is now open for that
    // client, false when another client has it open or it is inactive.
    bool open(IOService* forClient, IOOptionBits options = 0);
    void close(IOService* forClient, IOOptionBits options = 0);
    // Open for that client (any client when null).
    bool isOpen(const IOService* forClient = nullptr) const;

protected:
    ~IOService() override = default;

private:
    IOService* m_provider = nullptr;
    std::atomic<bool> m_registered{false};
    std::atomic<bool> m_inactive{false};
    mutable std::mutex m_openLock;
    IOService* m_openClient = nullptr;
};

class IOUserClient;

// An external method: called on its target without scalars.
using IOMethod = IOReturn (IOService::*)();

struct IOExternalMethod {
    IOService* object;
    IOMethod func;
    IOOptionBits flags;
    uint32_t count0;
    uint32_t count1;
};

// A task's way to a driver.
class PLATFORM_KERNEL_EXPORT IOUserClient : public IOService {
public:
    // Binds the client to the task that opens it; false without a task.
    virtual bool initWithTask(Task* owningTask, void* securityID, uint32_t type);
    virtual IOReturn clientClose();
    virtual IOReturn registerNotificationPort(NotificationPort port, uint32_t type, uint32_t refCon);
    virtual IOReturn clientMemoryForType(uint32_t type, IOOptionBits* options, IOMemoryDescriptor** memory);
    // The method of an index and the object it is called on; null for an
    // index the client does not have.
    virtual IOExternalMethod* getTargetAndMethodForIndex(IOService** target, uint32_t index);

    // Calls external method `index` as a task would: kIOReturnUnsupported for
    // an index without a method.
    IOReturn externalMethod(uint32_t index);

protected:
    ~IOUserClient() override = default;
};

// --- the class registry ----------------------------------------------------------

using ClassFactory = std::function<OSObject*()>;

// Registers a class by name: false when the name is taken.
PLATFORM_KERNEL_EXPORT bool registerClass(const std::string& name, ClassFactory factory);
PLATFORM_KERNEL_EXPORT void unregisterClass(const std::string& name);
PLATFORM_KERNEL_EXPORT bool isClassRegistered(const std::string& name);
// A new object of a registered class (one reference, the caller's); null for
// an unknown name.
PLATFORM_KERNEL_EXPORT OSObject* createInstance(const std::string& name);

// The root provider that services of loaded modules match on.
PLATFORM_KERNEL_EXPORT IOService* resourcesService();

// Matches a service class on a provider: creates it and starts it; the
// started service (the caller's reference), or null when the class is unknown,
// not a service, or its start fails.
PLATFORM_KERNEL_EXPORT IOService* startService(const std::string& className, IOService* provider);

}  // namespace vb::kern
