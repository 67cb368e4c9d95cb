/*
 * Implements in-process IOKit base classes: reference-counted objects, services, user clients and
 * a registry of class factories. startService() ties them together: it finds a factory by name,
 * creates the object, checks that it is a service and starts it on a provider. A service has at
 * most one open client at a time, and once terminate() has marked it inactive it can be neither
 * started nor opened. By default a user client has no external methods, and a subclass supplies
 * them by overriding the lookup.
 */
#include "platform/kernel/iokit.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <new>

namespace vb::kern {

void IOLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

void OSObject::release() const {
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // reference.
    if (m_references.fetch_sub(1) == 1) delete this;
}

// --- data queue ----------------------------------------------------------------

IODataQueue::IODataQueue(uint32_t capacity) : m_block(capacity), m_capacity(capacity) {}

IODataQueue::~IODataQueue() = default;

IODataQueue* IODataQueue::withCapacity(uint32_t capacity) {
    try {
        return new IODataQueue(capacity);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

IOMemoryDescriptor* IODataQueue::getMemoryDescriptor() {
    return new (std::nothrow) IOMemoryDescriptor(m_block.data(), m_block.size());
}

// --- services ------------------------------------------------------------------

bool IOService::start(IOService* provider) {
    if (!provider || isInactive()) return false;
    m_provider = provider;
    return true;
}

void IOService::stop(IOService*) {}

bool IOService::terminate(IOOptionBits) {
    // The exchange lets only the first caller do the work. stop() runs before m_provider is
    // cleared, so an override can still reach its provider.
    if (m_inactive.exchange(true)) return true;
    IOService* provider = m_provider;
    if (provider) {
        stop(provider);
        provider->close(this);
    }
    m_provider = nullptr;
    return true;
}

bool IOService::open(IOService* forClient, IOOptionBits) {
    if (!forClient || isInactive()) return false;
    std::lock_guard lock(m_openLock);
    // The client that holds the service may open it again, but no count is kept: a single close()
    // ends it.
    if (m_openClient && m_openClient != forClient) return false;
    m_openClient = forClient;
    return true;
}

void IOService::close(IOService* forClient, IOOptionBits) {
    std::lock_guard lock(m_openLock);
    // A close by a client that does not hold the service changes nothing, so terminate() need not
    // check first.
    if (m_openClient == forClient) m_openClient = nullptr;
}

bool IOService::isOpen(const IOService* forClient) const {
    std::lock_guard lock(m_openLock);
    return forClient ? m_openClient == forClient : m_openClient != nullptr;
}

// --- user clients --------------------------------------------------------------

bool IOUserClient::initWithTask(Task* owningTask, void*, uint32_t) { return owningTask != nullptr; }

IOReturn IOUserClient::clientClose() { return kIOReturnUnsupported; }

IOReturn IOUserClient::registerNotificationPort(NotificationPort, uint32_t, uint32_t) { return kIOReturnUnsupported; }

IOReturn IOUserClient::clientMemoryForType(uint32_t, IOOptionBits*, IOMemoryDescriptor**) {
    return kIOReturnUnsupported;
}

IOExternalMethod* IOUserClient::getTargetAndMethodForIndex(IOService**, uint32_t) { return nullptr; }

IOReturn IOUserClient::externalMethod(uint32_t index) {
    IOService* target = nullptr;
    IOExternalMethod* method = getTargetAndMethodForIndex(&target, index);
    if (!method || !target || !method->func) return kIOReturnUnsupported;
    return (target->*(method->func))();
}

// --- class registry --------------------------------------------------------------

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, ClassFactory> classes;
};

Registry& registry() {
    // Never deleted, so the registry stays usable while other static objects are destroyed at
    // exit.
    static Registry* const instance = new Registry;
    return *instance;
}

class ResourcesService : public IOService {};

}  // namespace

bool registerClass(const std::string& name, ClassFactory factory) {
    if (name.empty() || !factory) return false;
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    // emplace leaves an existing entry alone: registering a taken name returns false and keeps the
    // first factory.
    return r.classes.emplace(name, std::move(factory)).second;
}

void unregisterClass(const std::string& name) {
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    r.classes.erase(name);
}

bool isClassRegistered(const std::string& name) {
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    return r.classes.count(name) != 0;
}

OSObject* createInstance(const std::string& name) {
    ClassFactory factory;
    {
        Registry& r = registry();
        std::lock_guard lock(r.lock);
        const auto found = r.classes.find(name);
        if (found == r.classes.end()) return nullptr;
        // Copied so that the factory runs without the lock; one that used the registry itself
        // would otherwise deadlock.
        factory = found->second;
    }
    return factory();
}

IOService* resourcesService() {
    static IOService* const resources = [] {
        auto* service = new ResourcesService;
        service->registerService();
        return service;
    }();
    return resources;
}

IOService* startService(const std::string& className, IOService* provider) {
    OSObject* object = createInstance(className);
    if (!object) return nullptr;
    auto* service = dynamic_cast<IOService*>(object);
    if (!service) {
        object->release();
        return nullptr;
    }
    // A refused start, such as a null provider with the base start(), releases the new object. On
    // success its reference passes to the caller.
    if (!service->start(provider)) {
        service->release();
        return nullptr;
    }
    return service;
}

}  // namespace vb::kern
