/*
 * Checks that a descriptor has one owner at a time and is closed once, when that owner goes out of
 * scope, is reset or is assigned over. Real pipe ends are wrapped, then the kernel is asked
 * whether their numbers are still open.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/system/unique_fd.h"

namespace {

// F_GETFD changes nothing, so asking is harmless. Only EBADF counts as closed; another error still
// means the number is in use.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Has no destructor, so each end stays open until a test wraps or closes it.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = fds[0];
        write = fds[1];
    }
};

}  // namespace

TEST(UniqueFd, ClosesWhatItHoldsOnceAndOnlyThat) {
    const Pipe p;
    {
        vb::UniqueFd owner(p.read);
        EXPECT_TRUE(owner);
        EXPECT_EQ(owner.get(), p.read);
    }
    EXPECT_FALSE(isOpen(p.read)) << "closed at the end of the scope";

    vb::UniqueFd writer(p.write);
    writer.reset(writer.get());  // taking what it holds again keeps it open
    EXPECT_TRUE(isOpen(p.write));
    const int handed = writer.release();
    EXPECT_EQ(handed, p.write);
    EXPECT_FALSE(writer);
    EXPECT_EQ(writer.get(), -1);
    EXPECT_TRUE(isOpen(handed)) << "release gives it up without closing";
    ::close(handed);  // released above: the test owns it now

    EXPECT_FALSE(vb::UniqueFd(-5)) << "a failed open's result holds nothing";
}

TEST(UniqueFd, MovingHandsTheDescriptorOnAndResetClosesTheOldOne) {
    const Pipe p;
    vb::UniqueFd a(p.read);
    vb::UniqueFd b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), p.read);

    vb::UniqueFd c(p.write);
    c = std::move(b);  // c's old descriptor is closed, b's moves in
    EXPECT_FALSE(isOpen(p.write));
    EXPECT_EQ(c.get(), p.read);
    auto& self = c;
    c = std::move(self);
    EXPECT_TRUE(isOpen(p.read)) << "moving onto itself keeps it";

    c.reset();
    EXPECT_FALSE(isOpen(p.read));
    EXPECT_FALSE(c);
}
