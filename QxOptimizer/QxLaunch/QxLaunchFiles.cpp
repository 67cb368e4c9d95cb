/*
 * Reads property lists from disk through a size-bounded, plain-file-only path and tests whether a
 * path exists. Mac paths are mapped to host paths first, and failures come back as empty values,
 * not as errors.
 */
#include "QxOptimizer/QxLaunch/QxLaunchFiles.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/system/unique_fd.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace qxlaunch {

namespace {
// Launch property lists and information lists are a few kilobytes.
constexpr qint64 kMaxPlistBytes = 4 * 1024 * 1024;
}  // namespace

QVariant readPlainPlist(const QString& macPath, qint64* bytesRead) {
    const QByteArray host = vb::encodeHostName(vb::root::hostPath(macPath));
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer. The checks then use fstat
    // on the open descriptor, so they describe the very file that is read, even if the name is
    // replaced meanwhile.
    const vb::UniqueFd fd(::open(host.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPlistBytes) return {};
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    // The size seen by fstat bounds the read: a file that grows is cut there, one that shrinks
    // ends the loop early and is truncated below.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    bytes.truncate(done);
    // Set even when parsing fails, but untouched when the file was refused above, so callers
    // should initialise it.
    if (bytesRead) *bytesRead = done;
    const vb::PlistResult read = vb::readPlist(bytes);
    return read ? read.value : QVariant();
}

QVariantMap readPlainDict(const QString& macPath) {
    const QVariant value = readPlainPlist(macPath);
    return vb::read::dictionary(value);
}

bool existsAt(const QString& macPath) {
    struct stat st;
    return macPath.startsWith(QLatin1Char('/')) &&
           ::stat(vb::encodeHostName(vb::root::hostPath(macPath)).constData(), &st) == 0;
}

}  // namespace qxlaunch
