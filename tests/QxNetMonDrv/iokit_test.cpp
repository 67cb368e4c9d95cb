// The extension's driver classes: loading registers them, the service matches
// on the resources, and the user client opens its service exclusively, keeps
// a mappable data queue and answers its two external methods.

#include "platform/kernel/iokit.h"
#include "QxNetMonDrv/qx_fw_device.h"
#include "QxNetMonDrv/qx_iokit_netmon.h"
#include "drvcommon/qx_fw_records.h"
#include "platform/kernel/chardev.h"
#include "platform/kernel/simulator.h"

#include <gtest/gtest.h>

namespace vb::test {
namespace {

using namespace vb::kern;

// Loads the extension's static object, which registers the driver classes, and then works the
// service and its user clients as the kernel would. A client must be given a task, then started on
// the service, and only then can it open that service, which one client at a time may hold. The
// fixture keeps every client it makes in a list and ends them before the service they are attached
// to, and the service before the extension that registered its class.
class NetmonDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        extension = std::make_unique<qx_iokit_netmon_static>();
        ASSERT_EQ(extension->started(), 0);
        service = startService(QX_NETMON_SERVICE_CLASS, resourcesService());
        ASSERT_NE(service, nullptr);
    }
    void TearDown() override {
        // As the kernel does at a client's end: terminated (which stops it), then released.
        for (IOService* client : clients) {
            // Some tests have already ended a client by then, so terminate may come a second time
            // for the same object.
            client->terminate();
            client->release();
        }
        service->terminate();
        service->release();
        extension.reset();
        EXPECT_FALSE(isClassRegistered(QX_NETMON_SERVICE_CLASS)) << "unloading unregisters the classes";
    }

    qx_iokit_netmon_userclient* client(Task* task = nullptr, IOService* provider = nullptr) {
        auto* made = dynamic_cast<qx_iokit_netmon_userclient*>(createInstance(QX_NETMON_USERCLIENT_CLASS));
        if (!made) return nullptr;
        // Listed before it is initialised, so that TearDown also releases a client whose
        // initWithTask or start fails.
        clients.push_back(made);
        if (!made->initWithTask(task ? task : &owner, nullptr, 0)) return nullptr;
        if (!made->start(provider ? provider : service)) return nullptr;
        return made;
    }

    // Declared before the extension so that it is there when the extension starts and outlasts it
    // at the end.
    SimulatedKernel kernel;  // the socket layer the extension's filter needs
    std::unique_ptr<qx_iokit_netmon_static> extension;
    IOService* service = nullptr;
    std::vector<IOService*> clients;
    Task owner{700, 501};
};

// Without a socket layer the socket filter has nothing to attach to: the
// start fails and leaves no device that would filter nothing.
TEST(NetmonStartTest, FailsWithoutASocketFilterAndLeavesNoDevice) {
    ASSERT_EQ(QxFireWallDrv_start(), -1);
    int error = 0;
    // ENOENT, and not some other error, shows that the failed start left no device under this
    // name.
    EXPECT_EQ(devfsOpen(QXFW_DEVICE_NAME, DevCaller{700, 501, true}, &error), nullptr);
    EXPECT_EQ(error, ENOENT);
    // From here on there is a socket layer, and the same start call succeeds: the failure before
    // left nothing behind that blocks it.
    SimulatedKernel kernel;
    ASSERT_EQ(QxFireWallDrv_start(), 0) << "a later start with a socket layer works";
    EXPECT_EQ(QxFireWallDrv_unload(), 1);
}

TEST_F(NetmonDriverTest, ServiceMatchesAndRegisters) {
    EXPECT_TRUE(service->isRegistered());
    EXPECT_EQ(service->getProvider(), resourcesService());
    EXPECT_NE(dynamic_cast<qx_iokit_netmon*>(service), nullptr);
    EXPECT_EQ(startService("no_such_class", resourcesService()), nullptr);
}

TEST_F(NetmonDriverTest, ClientNeedsATaskAndTheNetmonService) {
    // Made by hand, since client() gives up at the first step that fails and the test goes on with
    // the same object after each refusal.
    auto* made = dynamic_cast<qx_iokit_netmon_userclient*>(createInstance(QX_NETMON_USERCLIENT_CLASS));
    ASSERT_NE(made, nullptr);
    clients.push_back(made);
    EXPECT_FALSE(made->initWithTask(nullptr, nullptr, 0));
    ASSERT_TRUE(made->initWithTask(&owner, nullptr, 0));
    EXPECT_FALSE(made->start(resourcesService())) << "another service class is not its provider";
    // The refused start left the client without a provider, so there is nothing to open. The right
    // service is still accepted afterwards.
    EXPECT_EQ(made->open(), kIOReturnNotAttached);
    ASSERT_TRUE(made->start(service));
    EXPECT_EQ(made->owningTask(), &owner);
}

TEST_F(NetmonDriverTest, OpenIsExclusiveThroughTheMethodTable) {
    Task other{800, 502};
    auto* first = client();
    auto* second = client(&other);
    ASSERT_TRUE(first && second);

    IOService* target = nullptr;
    // The table has two entries, 0 to open and 1 to close, so 2 is the first index past its end.
    EXPECT_EQ(first->getTargetAndMethodForIndex(&target, 2), nullptr);
    ASSERT_NE(first->getTargetAndMethodForIndex(&target, 0), nullptr);
    EXPECT_EQ(target, first);

    EXPECT_EQ(first->externalMethod(0), kIOReturnSuccess);
    EXPECT_EQ(first->externalMethod(0), kIOReturnSuccess) << "open again for the same client";
    EXPECT_EQ(second->externalMethod(0), kIOReturnExclusiveAccess);
    // The close succeeds but must not take the service from the client that holds it, as the next
    // check shows.
    EXPECT_EQ(second->externalMethod(1), kIOReturnSuccess) << "closing what it never opened";
    EXPECT_TRUE(service->isOpen(first));
    EXPECT_EQ(first->externalMethod(1), kIOReturnSuccess);
    EXPECT_EQ(second->externalMethod(0), kIOReturnSuccess) << "free after the first closed";
    EXPECT_EQ(second->externalMethod(7), kIOReturnUnsupported);

    // Closing the client lets go of the service and ends the client.
    EXPECT_EQ(second->clientClose(), kIOReturnSuccess);
    EXPECT_FALSE(service->isOpen());
    EXPECT_TRUE(second->isInactive());
    EXPECT_EQ(second->owningTask(), nullptr);
    EXPECT_EQ(second->open(), kIOReturnNotAttached);
    EXPECT_EQ(second->close(), kIOReturnNotAttached);

    // Terminating an open client closes the service for it.
    ASSERT_EQ(first->open(), kIOReturnSuccess);
    first->terminate();
    EXPECT_FALSE(service->isOpen());
}

TEST_F(NetmonDriverTest, QueueMemoryAndNotificationPort) {
    auto* uc = client();
    ASSERT_NE(uc, nullptr);
    ASSERT_NE(uc->dataQueue(), nullptr);

    // Both outputs start with leftovers, so that the failing call can be seen to clear them. The
    // descriptor is also kept in stale, because the call overwrites memory and it could not be
    // released otherwise.
    IOOptionBits options = 9;
    auto* stale = new IOMemoryDescriptor(nullptr, 0);
    IOMemoryDescriptor* memory = stale;
    EXPECT_EQ(uc->clientMemoryForType(1, &options, &memory), kIOReturnBadArgument);
    EXPECT_EQ(memory, nullptr) << "outputs cleared";
    EXPECT_EQ(options, 0u);
    stale->release();
    ASSERT_EQ(uc->clientMemoryForType(0, &options, &memory), kIOReturnSuccess);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->length(), size_t(QX_NETMON_QUEUE_SIZE));
    // One reference is the client's own and the other is the caller's, which the caller has to
    // release.
    EXPECT_EQ(memory->retainCount(), 2) << "one reference handed to the caller";
    memory->release();

    // Port 0 means no port and is refused; any failure here leaves the queue usable, as the next
    // registration shows.
    EXPECT_EQ(uc->registerNotificationPort(0, 0, 0), kIOReturnError);
    EXPECT_EQ(uc->registerNotificationPort(42, 0, 0), kIOReturnSuccess);
    EXPECT_EQ(uc->dataQueue()->notificationPort(), 42u);

    uc->terminate();
    EXPECT_EQ(uc->dataQueue(), nullptr) << "stop releases the queue";
    EXPECT_EQ(uc->clientMemoryForType(0, &options, &memory), kIOReturnBadArgument);
    EXPECT_EQ(uc->registerNotificationPort(42, 0, 0), kIOReturnError);
}

}  // namespace
}  // namespace vb::test
