#pragma once
// The two ways a test reaches a kernel monitor's character device: straight
// calls into its entries, as the kernel's own callers make them, and the
// device socket of the kernel host (a real Unix-domain connection).
//
//   std::unique_ptr<vb::test::Door> door = std::make_unique<vb::test::DirectDoor>(
//       QXFW_DEVICE_NAME, vb::test::DeviceCalls{qxfw_dev_close, qxfw_dev_read, qxfw_dev_write, qxfw_dev_ioctl},
//       vb::kern::DevCaller{700, 501, false});
//   ASSERT_EQ(door->open(), 0);

#include "platform/kernel/chardev.h"
#include "platform/kernel/devserver.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace vb::test {

// One opener of the device.
class Door {
public:
    virtual ~Door() = default;
    virtual int open() = 0;
    virtual int close() = 0;
    virtual int read(void* buffer, size_t size, size_t* transferred) = 0;
    virtual int write(const void* buffer, size_t size) = 0;
    virtual int ioctl(uint32_t code, void* argument) = 0;
};

// The device's entries after the open (which goes through the device node).
struct DeviceCalls {
    int (*close)(const kern::DevCaller& caller);
    int (*read)(const kern::DevCaller& caller, void* buffer, size_t size, size_t* transferred);
    int (*write)(const kern::DevCaller& caller, const void* buffer, size_t size);
    int (*ioctl)(const kern::DevCaller& caller, uint32_t code, void* argument);
};

class DirectDoor : public Door {
public:
    DirectDoor(std::string node, DeviceCalls calls, kern::DevCaller caller)
        : m_node(std::move(node)), m_calls(calls), m_caller(caller) {}
    int open() override {
        int error = 0;
        kern::devfsOpen(m_node, m_caller, &error);
        return error;
    }
    int close() override { return m_calls.close(m_caller); }
    int read(void* buffer, size_t size, size_t* transferred) override {
        return m_calls.read(m_caller, buffer, size, transferred);
    }
    int write(const void* buffer, size_t size) override { return m_calls.write(m_caller, buffer, size); }
    int ioctl(uint32_t code, void* argument) override { return m_calls.ioctl(m_caller, code, argument); }

private:
    std::string m_node;
    DeviceCalls m_calls;
    kern::DevCaller m_caller;
};

class SocketDoor : public Door {
public:
    explicit SocketDoor(std::string path) : m_path(std::move(path)) {}
    int open() override { return m_file.open(m_path); }
    int close() override { return m_file.close(); }
    int read(void* buffer, size_t size, size_t* transferred) override { return m_file.read(buffer, size, transferred); }
    int write(const void* buffer, size_t size) override { return m_file.write(buffer, size); }
    int ioctl(uint32_t code, void* argument) override { return m_file.ioctl(code, argument); }

private:
    std::string m_path;
    kern::DeviceFile m_file;
};

}  // namespace vb::test
