#pragma once
// Character devices of kernel-side modules: a module adds its device under a
// node name, and whoever serves the nodes (the kernel host's device server, or
// a test calling straight in) finds it here and hands it the open, close,
// read, write and ioctl of its openers.
//
//   class MyDevice : public vb::kern::CharDevice { ... };
//   vb::kern::devfsAdd("exdev", &device);
//   ...
//   vb::kern::devfsRemove("exdev", [] { return !deviceOpen; });

#include "platform_kernel_export.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vb::kern {

// Who issues a device call.
struct DevCaller {
    pid_t pid = 0;
    uid_t uid = 0;
    // The opener is tracked by its connection: the server closes the device
    // when the connection ends, so the device need not watch the pid.
    bool byConnection = false;
};

// The entries of a device. Each answers 0 or an errno value.
class PLATFORM_KERNEL_EXPORT CharDevice {
public:
    virtual ~CharDevice() = default;
    virtual int open(const DevCaller& caller) = 0;
    virtual int close(const DevCaller& caller) = 0;
    // Reads up to `size` bytes into `buffer`; `transferred` receives the count.
    virtual int read(const DevCaller& caller, void* buffer, std::size_t size, std::size_t* transferred) = 0;
    virtual int write(const DevCaller& caller, const void* buffer, std::size_t size) = 0;
    // `argument` holds the request's argument, sized as its code encodes
    // (in, out, or both); null for a code without one.
    virtual int ioctl(const DevCaller& caller, uint32_t code, void* argument) = 0;
};

// Adds a node: 0, EEXIST when the name is taken, EINVAL without a device.
PLATFORM_KERNEL_EXPORT int devfsAdd(const std::string& name, CharDevice* device);

// Removes a node when `mayRemove` (run while no open can start) agrees: 0;
// EBUSY when it refuses; ENOENT for an unknown name.
PLATFORM_KERNEL_EXPORT int devfsRemove(const std::string& name, const std::function<bool()>& mayRemove);

// Opens the device of a node: its device and the open's result, or null and
// ENOENT for an unknown name. The open runs while the node cannot be removed.
PLATFORM_KERNEL_EXPORT CharDevice* devfsOpen(const std::string& name, const DevCaller& caller, int* error);

// Sizes and directions of an ioctl code in the Mac's encoding.
inline constexpr uint32_t kIocVoid = 0x20000000u;
inline constexpr uint32_t kIocOut = 0x40000000u;
inline constexpr uint32_t kIocIn = 0x80000000u;
inline constexpr std::size_t iocSize(uint32_t code) { return (code >> 16) & 0x1fffu; }
inline constexpr bool iocCopiesIn(uint32_t code) { return (code & kIocIn) != 0; }
inline constexpr bool iocCopiesOut(uint32_t code) { return (code & kIocOut) != 0; }

}  // namespace vb::kern
