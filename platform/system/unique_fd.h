#pragma once
// vb::UniqueFd: the one owner of a file descriptor. It closes what it holds
// when it is destroyed or reset, moves and never copies. Plain C++ without Qt,
// so that the kernel side holds its descriptors the same way.
//
//   vb::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd) return errno;
//   ::read(fd.get(), ...);        // closed at the end of the scope
//   return fd.release();          // or handed on to a new owner

#include <unistd.h>

#include <utility>

namespace vb {

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    // Takes `fd` (-1 or any negative value: nothing).
    explicit UniqueFd(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives the descriptor up without closing it (-1 when there was none).
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor held, if any, and takes `fd`.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd < 0 ? -1 : fd);
        if (old >= 0 && old != fd_) ::close(old);
    }

private:
    int fd_ = -1;
};

}  // namespace vb
