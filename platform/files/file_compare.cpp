/*
 * Tells whether two host paths hold the same content. equalAt first compares what kind of entry
 * each is, then hands regular files to filesEqual, links to linkTarget and folders to
 * foldersEqual, which calls equalAt again for the names in the two folders. Children are opened
 * relative to their folder's descriptor, not by a rebuilt path. Links are compared by their target
 * text, and a failed call counts as different. Permissions, owners and times play no part.
 */
#include "platform/files/file_compare.h"

#include "platform/files/host_names.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/unique_fd.h"

namespace vb {
namespace {

constexpr size_t kChunk = 256 * 1024;

// Reads up to n bytes (fewer only at the end of the file); -1 on error.
ssize_t readFully(int fd, char* buf, size_t n) {
    // read may return less than asked before the end, so the loop fills the buffer; otherwise
    // equal files could show different counts in filesEqual.
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += size_t(r);
    }
    return ssize_t(got);
}

// equalAt has already found both sizes equal to size. With 300 KiB, the loop compares 256 KiB,
// then 44 KiB, and stops with left at 0.
bool filesEqual(int dirA, const char* a, int dirB, const char* b, off_t size) {
    UniqueFd fa(::openat(dirA, a, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    UniqueFd fb(::openat(dirB, b, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fa || !fb) return false;
    std::unique_ptr<char[]> bufA(new char[kChunk]), bufB(new char[kChunk]);
    off_t left = size;
    while (left > 0) {
        const ssize_t ra = readFully(fa.get(), bufA.get(), kChunk);
        const ssize_t rb = readFully(fb.get(), bufB.get(), kChunk);
        if (ra < 0 || rb < 0 || ra != rb) return false;
        if (ra == 0) break;  // both ended early: the files shrank alike
        if (std::memcmp(bufA.get(), bufB.get(), size_t(ra)) != 0) return false;
        left -= ra;
    }
    return true;
}

bool linkTarget(int dir, const char* name, off_t sizeHint, std::string& out) {
    out.resize(size_t(std::max<off_t>(sizeHint, 255)) + 1);
    const ssize_t n = ::readlinkat(dir, name, out.data(), out.size());
    // readlinkat cuts a long target without an error, so a full buffer counts as failure; the
    // extra byte lets a target of exactly the hinted length pass.
    if (n < 0 || size_t(n) >= out.size()) return false;
    out.resize(size_t(n));
    return true;
}

bool listNames(int fd, std::vector<std::string>& names) {
    // fdopendir takes over its descriptor and closedir closes it, so a duplicate keeps fd usable
    // for the caller's later calls.
    UniqueFd dup(::dup(fd));
    if (!dup) return false;
    DIR* d = ::fdopendir(dup.get());
    if (!d) return false;
    dup.release();  // the folder stream owns it now
    // readdir returns null both at the end and on error; only errno tells them apart.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        names.emplace_back(n);
    }
    const bool ok = errno == 0;
    ::closedir(d);
    // The system returns names in no fixed order, so sorting makes two listings comparable.
    std::sort(names.begin(), names.end());
    return ok;
}

bool equalAt(int dirA, const char* a, int dirB, const char* b);

bool foldersEqual(int dirA, const char* a, int dirB, const char* b) {
    UniqueFd fa(::openat(dirA, a, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    UniqueFd fb(::openat(dirB, b, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fa || !fb) return false;
    std::vector<std::string> namesA, namesB;
    if (!listNames(fa.get(), namesA) || !listNames(fb.get(), namesB) || namesA != namesB) return false;
    for (const std::string& n : namesA)
        if (!equalAt(fa.get(), n.c_str(), fb.get(), n.c_str())) return false;
    return true;
}

bool equalAt(int dirA, const char* a, int dirB, const char* b) {
    struct stat sa, sb;
    if (::fstatat(dirA, a, &sa, AT_SYMLINK_NOFOLLOW) != 0 || ::fstatat(dirB, b, &sb, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) return false;
    // One and the same object, for example two hard links to a file, is equal without being read.
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
    switch (sa.st_mode & S_IFMT) {
    case S_IFREG: return sa.st_size == sb.st_size && filesEqual(dirA, a, dirB, b, sa.st_size);
    case S_IFLNK: {
        std::string ta, tb;
        return linkTarget(dirA, a, sa.st_size, ta) && linkTarget(dirB, b, sb.st_size, tb) && ta == tb;
    }
    case S_IFDIR: return foldersEqual(dirA, a, dirB, b);
    case S_IFCHR:
    case S_IFBLK: return sa.st_rdev == sb.st_rdev;
    // Pipes and sockets are equal by kind alone and are not opened; opening a pipe could block.
    default: return true;
    }
}

}  // namespace

bool contentsEqualAtPath(const QString& hostPath, const QString& andPath) {
    if (hostPath.isEmpty() || andPath.isEmpty()) return false;
    const QByteArray a = encodeHostName(hostPath), b = encodeHostName(andPath);
    return equalAt(AT_FDCWD, a.constData(), AT_FDCWD, b.constData());
}

}  // namespace vb
