/*
 * Computes hex digests and size-limited reads on top of one shared opener. Both public digest
 * calls run through digest(), which maps the kind, opens the file with qxOpenRegularFile() and
 * feeds the hash chunk by chunk, while qxReadRegularFile() gathers the content itself with the
 * same readSome(). Failure comes back as a null string, -1 or nullopt, and these functions close
 * the descriptor on their failure paths too.
 */
#include "QxSecurity/QxTorjan/QxFileDigest.h"

#include <QCryptographicHash>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/files/host_names.h"

namespace {

constexpr qint64 kChunk = 1 << 20;

std::optional<QCryptographicHash::Algorithm> algorithm(int32_t kind) {
    switch (kind) {
    case 0: return QCryptographicHash::Md5;
    case 1: return QCryptographicHash::Sha1;
    case 2: return QCryptographicHash::Sha256;
    case 3: return QCryptographicHash::Sha512;
    default: return std::nullopt;
    }
}

// Reads up to `want` bytes, answering the count, 0 at the end, -1 on an error.
qint64 readSome(int fd, char* into, qint64 want) {
    for (;;) {
        // A signal can interrupt read() before any byte arrives; that case is retried, so -1 means
        // a real error.
        const ssize_t got = ::read(fd, into, size_t(want));
        if (got >= 0 || errno != EINTR) return got;
    }
}

// Digests up to `limit` bytes (all with a negative limit); null on a read
// error, or when `exact` and fewer than `limit` bytes were there.
QString digest(const QString& hostPath, int32_t kind, qint64 limit, bool exact) {
    const auto algo = algorithm(kind);
    if (!algo) return {};
    const int fd = qxOpenRegularFile(hostPath);
    if (fd < 0) return {};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    QCryptographicHash hash(*algo);
    QByteArray buffer(int(kChunk), Qt::Uninitialized);
    qint64 total = 0;
    while (limit < 0 || total < limit) {
        // With a limit of 1,572,864 bytes the first pass asks for 1,048,576 and the second for the
        // remaining 524,288, so no byte past the limit enters the hash.
        const qint64 want = limit < 0 ? kChunk : std::min(kChunk, limit - total);
        const qint64 got = readSome(fd, buffer.data(), want);
        if (got < 0) return {};
        if (got == 0) break;
        hash.addData(QByteArrayView(buffer.constData(), got));
        total += got;
    }
    if (exact && total < limit) return {};
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace

QString qxFileDigest(const QString& hostPath, int32_t kind) { return digest(hostPath, kind, -1, false); }

QString qxFileHeadDigest(const QString& hostPath, int32_t kind, qint64 length) {
    // A negative length would mean "whole file" inside digest(), so it is refused here along with
    // zero.
    if (length <= 0) return {};
    return digest(hostPath, kind, length, true);
}

int qxOpenRegularFile(const QString& hostPath) {
    const QByteArray name = vb::encodeHostName(hostPath);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return -1;
    // Non-blocking, so that a pipe swapped in after the look cannot hold the
    // open; the descriptor's own type decides.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // The non-blocking flag only had to protect the open; once fstat has confirmed a regular file
    // it is cleared, and a failure to clear it is tolerated.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::optional<QByteArray> qxReadRegularFile(const QString& hostPath, qint64 limit) {
    const int fd = qxOpenRegularFile(hostPath);
    if (fd < 0) return std::nullopt;
    QByteArray content;
    char buffer[65536];
    std::optional<QByteArray> out;
    for (;;) {
        const qint64 got = readSome(fd, buffer, qint64(sizeof buffer));
        if (got < 0) break;
        if (got == 0) {
            // The result is set only at end of file, so a read error or an exceeded limit leaves
            // it empty instead of handing out partial content. A file of exactly `limit` bytes
            // still passes.
            out = std::move(content);
            break;
        }
        if (content.size() + got > limit) break;
        content.append(buffer, qsizetype(got));
    }
    ::close(fd);
    return out;
}
