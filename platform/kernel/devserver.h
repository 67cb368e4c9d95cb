#pragma once
// Character devices served as Unix-domain sockets, and the client that opens
// one. A node's socket is made mode 0600; the server takes each peer's
// credentials from the connection (SO_PEERCRED) and admits only its owner's
// uid. One connection is one open file: it may open the device once, issue
// any number of reads, writes and ioctls at the same time (each runs on its
// own thread, as the threads of a process would, at most
// kDevMaxRequestsInFlight of one connection at once: further requests wait
// for one of them to end), and close it; when the
// connection ends while the device is open, the server closes it for the
// opener.
//
//   vb::kern::DeviceServer server(getuid());
//   server.serve("qxfwdev", "/srv/root/dev/qxfwdev");
//   ...
//   vb::kern::DeviceFile file;
//   file.open("/srv/root/dev/qxfwdev");          // 0 or an errno value
//   int on = 1;
//   file.ioctl(QXFW_DEV_SET_ACTIVE, &on);
//
// Wire format, machine byte order. A request: op, id, code, length (uint32
// each), then `length` bytes (the argument of an ioctl that copies in, or the
// data of a write). A reply: id, error, length, then `length` bytes (the data
// of a read, or the argument of an ioctl that copies out).

#include "platform_kernel_export.h"

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vb::kern {

enum class DevOp : uint32_t { Open = 1, Close = 2, Read = 3, Write = 4, Ioctl = 5 };

// The largest read or write one request may carry.
inline constexpr std::size_t kDevMaxTransfer = 16u << 20;
// The requests of one connection that run at the same time.
inline constexpr int kDevMaxRequestsInFlight = 16;

class PLATFORM_KERNEL_EXPORT DeviceServer {
public:
    // Admits connections of `owner` only.
    explicit DeviceServer(uid_t owner);
    ~DeviceServer();  // stops serving, closing the devices of open connections
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // Serves the node `name` at `socketPath` (its folder is made, a stale
    // socket replaced): 0 or an errno value; EADDRINUSE while a live server
    // answers at the path.
    int serve(const std::string& name, const std::string& socketPath);

    // Stops accepting and ends every connection.
    void stop();

private:
    struct Listener;
    struct Connection;
    void acceptLoop(Listener* listener);
    void runConnection(const std::shared_ptr<Connection>& connection);
    // Joins the threads of connections that have ended (under m_mutex).
    void reapLocked();

    const uid_t m_owner;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Listener>> m_listeners;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::vector<std::thread> m_threads;
    std::vector<std::thread::id> m_finished;  // connection threads that have ended
    std::atomic<bool> m_stopping{false};
};

// An open file of a served device. Thread-safe: calls from several threads run
// at the same time.
class PLATFORM_KERNEL_EXPORT DeviceFile {
public:
    DeviceFile() = default;
    ~DeviceFile();
    DeviceFile(const DeviceFile&) = delete;
    DeviceFile& operator=(const DeviceFile&) = delete;

    // Connects and opens: 0 or an errno value (ENOENT when nothing serves the
    // path, EACCES for a refused peer, the device's own answer else).
    int open(const std::string& socketPath);
    int close();
    // `transferred` receives the bytes read.
    int read(void* buffer, std::size_t size, std::size_t* transferred);
    int write(const void* buffer, std::size_t size);
    // `argument` is sized as the code encodes.
    int ioctl(uint32_t code, void* argument);
    bool isOpen() const { return m_fd.load() >= 0; }

private:
    struct Reply {
        bool done = false;
        int error = 0;
        std::vector<uint8_t> data;
    };
    int call(DevOp op, uint32_t code, const void* payload, std::size_t length, std::vector<uint8_t>* out);
    void receiveLoop();
    void disconnect();

    // Set by open, and back to -1 by disconnect under both locks below, so a
    // request on another thread never writes to a descriptor closed (and
    // perhaps reused) under it.
    std::atomic<int> m_fd{-1};
    std::mutex m_closeLock;  // one disconnect at a time (it joins the receiver)
    std::mutex m_sendLock;
    std::mutex m_mutex;
    std::condition_variable m_replied;
    std::map<uint32_t, Reply*> m_pending;
    uint32_t m_nextId = 1;
    bool m_broken = false;
    std::thread m_receiver;
};

}  // namespace vb::kern
