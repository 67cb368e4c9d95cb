/*
 * Carries device calls between processes over a Unix stream socket. On the server side, serve()
 * binds a path and starts an accept thread, which gives each connection it keeps a thread of its
 * own; that thread reads framed requests and hands reads, writes and ioctls to detached threads,
 * so replies may come back out of order. DeviceFile, the client side, matches them to its blocked
 * callers by request id, through m_pending and one receiver thread. m_mutex guards the server's
 * lists, while a connection's own lock guards its open device and in-flight count. An Open must
 * succeed before other requests reach the device.
 */
#include "platform/kernel/devserver.h"

#include "platform/kernel/chardev.h"
#include "platform/system/unique_fd.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vb::kern {

namespace {

// Sent as native integers without byte swapping, since a Unix socket joins processes of one host.
// `code` is the byte count wanted for a Read and the ioctl code for an Ioctl; `length` counts the
// payload bytes that follow.
struct RequestHeader {
    uint32_t op;
    uint32_t id;
    uint32_t code;
    uint32_t length;
};

struct ReplyHeader {
    uint32_t id;
    int32_t error;
    uint32_t length;
};

// False at the end of the stream as well as on an error, so a peer that leaves in mid-frame counts
// as gone. A short recv is continued: of 16 bytes, 10 may arrive first and 6 on the next turn.
bool readFull(int fd, void* buffer, std::size_t size) {
    auto* at = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t got = ::recv(fd, at, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        size -= std::size_t(got);
    }
    return true;
}

bool writeFull(int fd, const void* buffer, std::size_t size) {
    const auto* at = static_cast<const uint8_t*>(buffer);
    while (size > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE result; SIGPIPE would by default end
        // the process.
        const ssize_t sent = ::send(fd, at, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        at += sent;
        size -= std::size_t(sent);
    }
    return true;
}

bool socketAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // Leaves room for the terminating null that the memset supplies: with Linux's 108-byte
    // sun_path, a path of 107 bytes fits and one of 108 is refused.
    if (path.empty() || path.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.c_str(), path.size());
    return true;
}

}  // namespace

// The accept thread holds a plain pointer to it, so it stays in m_listeners until stop() has
// joined the threads.
struct DeviceServer::Listener {
    std::string name;
    std::string path;
    int fd = -1;
    dev_t device = 0;  // the socket file this server made at the path
    ino_t inode = 0;
};

struct DeviceServer::Connection {
    int fd = -1;
    std::string name;
    DevCaller caller;
    bool admitted = false;
    // Keeps a reply's header and data together when several request threads answer at once. It is
    // separate from `lock`, so a slow send does not hold up the device state.
    std::mutex sendLock;
    std::mutex lock;
    std::condition_variable idle;
    // Raised before a request's thread starts and lowered after its reply; the descriptor is
    // closed only once this is back at 0.
    int inflight = 0;
    CharDevice* device = nullptr;  // while open

    void reply(uint32_t id, int error, const void* data, std::size_t length) {
        const ReplyHeader header{id, error, uint32_t(length)};
        std::lock_guard guard(sendLock);
        if (writeFull(fd, &header, sizeof header) && length > 0) writeFull(fd, data, length);
    }
};

DeviceServer::DeviceServer(uid_t owner) : m_owner(owner) {}

DeviceServer::~DeviceServer() { stop(); }

int DeviceServer::serve(const std::string& name, const std::string& socketPath) {
    sockaddr_un address;
    if (!socketAddress(socketPath, &address)) return ENAMETOOLONG;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(socketPath).parent_path(), ignored);
    // A stale socket is replaced; one that a live server still answers on is not.
    if (const UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); probe) {
        if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return EADDRINUSE;
    }
    ::unlink(socketPath.c_str());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return errno;
    // Mode 0600 before anyone can connect: the socket only listens afterwards.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(fd.get(), 16) != 0) {
        // Saved first, because the cleanup calls may overwrite errno.
        const int error = errno;
        fd.reset();
        ::unlink(socketPath.c_str());
        return error;
    }
    auto listener = std::make_unique<Listener>();
    listener->name = name;
    listener->path = socketPath;
    struct stat made {};
    if (::stat(socketPath.c_str(), &made) == 0) {
        listener->device = made.st_dev;
        listener->inode = made.st_ino;
    }
    listener->fd = fd.release();  // closed by stop()
    std::lock_guard guard(m_mutex);
    m_threads.emplace_back(&DeviceServer::acceptLoop, this, listener.get());
    m_listeners.push_back(std::move(listener));
    return 0;
}

void DeviceServer::stop() {
    // A repeated call, such as the destructor's after an explicit stop(), ends here. The first
    // must not come from one of the server's own threads, which it would then try to join.
    if (m_stopping.exchange(true)) return;
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(m_mutex);
        // The path goes while this server still answers on it, so no other
        // server can have taken it yet (a live one is never replaced); once
        // it stops answering, a server starting then may take the path, and
        // its socket must not be removed.
        for (const auto& listener : m_listeners) {
            struct stat now {};
            if (::lstat(listener->path.c_str(), &now) == 0 && now.st_dev == listener->device &&
                now.st_ino == listener->inode)
                ::unlink(listener->path.c_str());
            ::shutdown(listener->fd, SHUT_RDWR);
        }
        for (const auto& connection : m_connections) ::shutdown(connection->fd, SHUT_RDWR);
    }
    // Connection threads are added by the accept threads, so join until none
    // is left.
    for (;;) {
        {
            std::lock_guard guard(m_mutex);
            threads.swap(m_threads);
            for (const auto& connection : m_connections) ::shutdown(connection->fd, SHUT_RDWR);
        }
        if (threads.empty()) break;
        // Joined without m_mutex: a connection thread takes it for its last steps, so holding it
        // here would deadlock.
        for (auto& thread : threads) thread.join();
        threads.clear();
    }
    // Closed only after the accept threads have ended, so none can call accept4 on a descriptor
    // number reused elsewhere.
    for (const auto& listener : m_listeners) ::close(listener->fd);
    m_listeners.clear();
}

void DeviceServer::acceptLoop(Listener* listener) {
    while (!m_stopping.load()) {
        const int fd = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        connection->name = listener->name;
        ucred credentials{};
        socklen_t size = sizeof credentials;
        // The kernel reports the peer's identity, not the peer itself. When the lookup fails,
        // `admitted` stays false and the requests are answered with EACCES.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
            connection->caller.pid = credentials.pid;
            connection->caller.uid = credentials.uid;
            connection->admitted = credentials.uid == m_owner;
        }
        connection->caller.byConnection = true;
        std::lock_guard guard(m_mutex);
        // Checked again under m_mutex: stop() sets the flag before taking that lock, so a
        // connection is either listed in time for its shutdown or dropped here.
        if (m_stopping.load()) {
            ::close(fd);
            return;
        }
        reapLocked();
        m_connections.push_back(connection);
        m_threads.emplace_back(&DeviceServer::runConnection, this, connection);
    }
}

void DeviceServer::runConnection(const std::shared_ptr<Connection>& connection) {
    const int fd = connection->fd;
    RequestHeader header;
    while (readFull(fd, &header, sizeof header)) {
        if (header.length > kDevMaxTransfer) break;  // not a peer of this protocol
        std::vector<uint8_t> payload(header.length);
        // The payload is consumed even for a peer that is not admitted or an unknown op; otherwise
        // its bytes would be read as the next header.
        if (header.length > 0 && !readFull(fd, payload.data(), payload.size())) break;
        if (!connection->admitted) {
            connection->reply(header.id, EACCES, nullptr, 0);
            continue;
        }
        const auto op = DevOp(header.op);
        if (op == DevOp::Open) {
            std::unique_lock guard(connection->lock);
            int error = EBUSY;
            if (!connection->device) {
                CharDevice* device = devfsOpen(connection->name, connection->caller, &error);
                // Kept only on success, since devfsOpen also returns the device when its open was
                // refused. A second Open on the same connection leaves `error` at EBUSY.
                if (error == 0) connection->device = device;
            }
            guard.unlock();
            connection->reply(header.id, error, nullptr, 0);
            continue;
        }
        if (op == DevOp::Close) {
            std::unique_lock guard(connection->lock);
            CharDevice* device = connection->device;
            // Cleared before the device's close runs, so a close happens once per open and later
            // requests get EBADF. Requests already running keep their own pointer to the device.
            connection->device = nullptr;
            guard.unlock();
            connection->reply(header.id, device ? device->close(connection->caller) : ENOENT, nullptr, 0);
            continue;
        }
        if (op != DevOp::Read && op != DevOp::Write && op != DevOp::Ioctl) {
            connection->reply(header.id, EINVAL, nullptr, 0);
            continue;
        }
        std::unique_lock guard(connection->lock);
        // A connection runs a bounded number of requests at once; the next
        // one waits here (and the peer's further requests in the socket).
        connection->idle.wait(guard, [&] { return connection->inflight < kDevMaxRequestsInFlight; });
        CharDevice* device = connection->device;
        if (!device) {
            guard.unlock();
            connection->reply(header.id, EBADF, nullptr, 0);
            continue;
        }
        // Counted before the thread exists, so the teardown below cannot miss a request that has
        // yet to start.
        ++connection->inflight;
        guard.unlock();
        // Each request runs on its own thread, so that a waiting request does
        // not hold up the others of the same opener.
        std::thread([connection, device, header, payload = std::move(payload)]() mutable {
            int error = 0;
            std::vector<uint8_t> out;
            if (DevOp(header.op) == DevOp::Read) {
                if (header.code > kDevMaxTransfer) {
                    error = EINVAL;
                } else {
                    out.resize(header.code);
                    std::size_t transferred = 0;
                    error =
                        device->read(connection->caller, out.empty() ? nullptr : out.data(), out.size(), &transferred);
                    // Only the bytes actually read go back: a Read of 4096 that yields 10 is
                    // answered with length 10, a failed one with no data.
                    out.resize(error == 0 ? transferred : 0);
                }
            } else if (DevOp(header.op) == DevOp::Write) {
                error = device->write(connection->caller, payload.data(), payload.size());
            } else {
                const std::size_t size = iocSize(header.code);
                // The argument is copied in and out by the size its code
                // encodes, as the system would: a payload of another size is
                // refused before the device sees it.
                if (iocCopiesIn(header.code) ? payload.size() != size : !payload.empty()) {
                    error = EINVAL;
                } else {
                    // Gives an out-only code a zeroed buffer to fill. For 0x40046401 the size is
                    // 0x4004 & 0x1fff = 4: the payload must arrive empty, grows to 4 bytes here
                    // and is sent back on success.
                    payload.resize(size);
                    error = device->ioctl(connection->caller, header.code, size ? payload.data() : nullptr);
                    if (error == 0 && iocCopiesOut(header.code)) out = std::move(payload);
                }
            }
            // Sent before the count drops; the other way round, the teardown could close the
            // descriptor while this thread still writes to it.
            connection->reply(header.id, error, out.data(), out.size());
            std::lock_guard done(connection->lock);
            --connection->inflight;
            connection->idle.notify_all();
        }).detach();
    }
    // The connection ended (the opener closed it or died): the device is
    // closed for it, which also ends its waiting requests.
    std::unique_lock guard(connection->lock);
    CharDevice* device = connection->device;
    connection->device = nullptr;
    guard.unlock();
    // Called without the lock, which the request threads need to finish; a device whose close
    // waits for them would otherwise hang.
    if (device) device->close(connection->caller);
    guard.lock();
    connection->idle.wait(guard, [&] { return connection->inflight == 0; });
    guard.unlock();
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard serverGuard(m_mutex);
    // Unlisted and closed under one hold of m_mutex, so stop() cannot shut down a descriptor that
    // is already closed and perhaps reused.
    std::erase(m_connections, connection);
    ::close(fd);
    // The next accept joins this thread.
    m_finished.push_back(std::this_thread::get_id());
}

// Needs m_mutex held. A thread posts its id as its last step under that same lock, so the join
// here waits only for its return and cannot deadlock.
void DeviceServer::reapLocked() {
    for (const std::thread::id finished : m_finished) {
        const auto found = std::find_if(m_threads.begin(), m_threads.end(),
                                        [&](const std::thread& t) { return t.get_id() == finished; });
        if (found == m_threads.end()) continue;
        found->join();  // it has left runConnection and only returns
        m_threads.erase(found);
    }
    m_finished.clear();
}

// --- the client -----------------------------------------------------------------

DeviceFile::~DeviceFile() { disconnect(); }

int DeviceFile::open(const std::string& socketPath) {
    if (m_fd.load() >= 0) return EBUSY;
    sockaddr_un address;
    if (!socketAddress(socketPath, &address)) return ENAMETOOLONG;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return errno;
    // A socket file nobody listens on refuses the connection; it is reported as ENOENT, like a
    // node that does not exist.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return errno == ECONNREFUSED ? ENOENT : errno;
    {
        std::scoped_lock guard(m_sendLock, m_mutex);
        m_fd.store(fd.release());  // closed by disconnect()
        m_broken = false;
    }
    // Started before the Open request, whose reply only this thread can deliver.
    m_receiver = std::thread(&DeviceFile::receiveLoop, this);
    const int error = call(DevOp::Open, 0, nullptr, 0, nullptr);
    if (error != 0) disconnect();
    return error;
}

int DeviceFile::close() {
    if (m_fd.load() < 0) return EBADF;
    const int error = call(DevOp::Close, 0, nullptr, 0, nullptr);
    // Disconnects whatever the server answered, so the object can be opened again even after a
    // failed close.
    disconnect();
    return error;
}

int DeviceFile::read(void* buffer, std::size_t size, std::size_t* transferred) {
    if (transferred) *transferred = 0;
    if (size > kDevMaxTransfer) return EINVAL;
    std::vector<uint8_t> data;
    // The wanted size travels in the header's `code` field, as a Read has no payload.
    const int error = call(DevOp::Read, uint32_t(size), nullptr, 0, &data);
    if (error == 0 && data.size() <= size) {
        if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
        if (transferred) *transferred = data.size();
    }
    return error;
}

int DeviceFile::write(const void* buffer, std::size_t size) {
    if (size > kDevMaxTransfer) return EINVAL;
    return call(DevOp::Write, 0, buffer, size, nullptr);
}

// The code alone decides what is copied. For 0xC0086401 the size is 0xC008 & 0x1fff = 8 with both
// directions set: 8 bytes go out and 8 come back into `argument`, which is left untouched on an
// error.
int DeviceFile::ioctl(uint32_t code, void* argument) {
    const std::size_t size = iocSize(code);
    if (size > 0 && !argument) return EFAULT;
    std::vector<uint8_t> out;
    const int error =
        call(DevOp::Ioctl, code, iocCopiesIn(code) ? argument : nullptr, iocCopiesIn(code) ? size : 0, &out);
    if (error == 0 && iocCopiesOut(code) && out.size() == size) std::memcpy(argument, out.data(), size);
    return error;
}

// Blocks until the reply arrives or the connection ends; several threads may call at once. `reply`
// lives on this stack, so its entry must be gone from m_pending before the function returns: the
// receiver removes it on completion, the failed send below does so itself.
int DeviceFile::call(DevOp op, uint32_t code, const void* payload, std::size_t length, std::vector<uint8_t>* out) {
    Reply reply;
    uint32_t id = 0;
    {
        std::lock_guard guard(m_mutex);
        if (m_fd.load() < 0) return EBADF;
        if (m_broken) return EIO;
        id = m_nextId++;
        // Registered before sending, because the answer may arrive before the send returns.
        m_pending[id] = &reply;
    }
    const RequestHeader header{uint32_t(op), id, code, uint32_t(length)};
    bool sent = false;
    {
        std::lock_guard guard(m_sendLock);
        // Read again under m_sendLock, as a disconnect may have closed the descriptor since the
        // check above. The lock also keeps frames of different callers from mixing.
        const int fd = m_fd.load();
        sent = fd >= 0 && writeFull(fd, &header, sizeof header) && (length == 0 || writeFull(fd, payload, length));
    }
    std::unique_lock guard(m_mutex);
    if (!sent) {
        m_pending.erase(id);
        return EIO;
    }
    m_replied.wait(guard, [&] { return reply.done; });
    if (out) *out = std::move(reply.data);
    return reply.error;
}

void DeviceFile::receiveLoop() {
    const int fd = m_fd.load();  // closed only once this loop has ended
    ReplyHeader header;
    while (readFull(fd, &header, sizeof header)) {
        if (header.length > kDevMaxTransfer) break;
        std::vector<uint8_t> data(header.length);
        if (header.length > 0 && !readFull(fd, data.data(), data.size())) break;
        std::lock_guard guard(m_mutex);
        const auto found = m_pending.find(header.id);
        // An id nobody waits for, such as that of a caller whose send failed, is dropped.
        if (found == m_pending.end()) continue;
        found->second->error = header.error;
        found->second->data = std::move(data);
        found->second->done = true;
        // Erased while m_mutex is still held; once it is released, the caller may return and its
        // Reply is gone.
        m_pending.erase(found);
        m_replied.notify_all();
    }
    std::lock_guard guard(m_mutex);
    // Set under the same lock that fails the waiting calls, so a call either is in m_pending and
    // gets EIO here, or sees the flag and never waits.
    m_broken = true;
    for (auto& [id, reply] : m_pending) {
        reply->error = EIO;
        reply->done = true;
    }
    m_pending.clear();
    m_replied.notify_all();
}

// m_closeLock lets one caller at a time join the receiver; a later one finds the descriptor at -1
// and returns.
void DeviceFile::disconnect() {
    std::lock_guard closing(m_closeLock);
    const int fd = m_fd.load();
    if (fd < 0) return;
    // Ends the receiver, which fails the requests still waiting.
    ::shutdown(fd, SHUT_RDWR);
    // Joined before m_mutex is taken, since the receiver needs that lock to fail the waiting
    // calls.
    if (m_receiver.joinable()) m_receiver.join();
    // With both locks held, no sender is using the descriptor when it is closed.
    std::scoped_lock guard(m_sendLock, m_mutex);
    ::close(fd);
    m_fd.store(-1);
}

}  // namespace vb::kern
