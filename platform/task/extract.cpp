#include "platform/task/extract.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/files/host_listing.h"
#include "platform/files/host_names.h"
#include "platform/files/pinned_removal.h"
#include "platform/system/unique_fd.h"

namespace vb::task {
namespace {

QMutex limitsMutex;
ExtractionLimits currentLimits;

struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReadCloser>;

QString shown(const QByteArray& name) { return vb::showHostName(vb::decodeHostName(name)); }

// The components of an entry name ("a/./b/" -> a, b); none for an absolute
// name, a ".." component or an empty name.
std::optional<QList<QByteArray>> memberPath(const QByteArray& name) {
    if (name.startsWith('/')) return std::nullopt;
    QList<QByteArray> parts;
    for (const QByteArray& part : name.split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        parts.append(part);
    }
    if (parts.isEmpty()) return std::nullopt;
    return parts;
}

// True when a link among `folders` (its folder's components) with the target
// `target` resolves, by its text, inside the tree.
bool linkStaysInside(QList<QByteArray> folders, const QByteArray& target) {
    if (target.isEmpty() || target.startsWith('/')) return false;
    for (const QByteArray& part : target.split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") {
            if (folders.isEmpty()) return false;
            folders.removeLast();
        } else {
            folders.append(part);
        }
    }
    return true;
}

// Opens the folder `parts` below the folder `top`, one component at a time
// relative to the one above, never through a link (O_NOFOLLOW); with `make`,
// missing folders are made. An invalid descriptor when a component is missing,
// a link or no folder.
vb::UniqueFd openBelow(int top, const QList<QByteArray>& parts, bool make) {
    vb::UniqueFd fd(::openat(top, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray& part : parts) {
        if (!fd) break;
        vb::UniqueFd next(::openat(fd.get(), part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next && errno == ENOENT && make && ::mkdirat(fd.get(), part.constData(), 0755) == 0)
            next.reset(::openat(fd.get(), part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        fd = std::move(next);
    }
    return fd;
}

// Clears the name `name` of `folder` for a new entry: a file or link there
// goes (as itself); a folder stays and the entry is refused.
bool clearName(int folder, const QByteArray& name) {
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) return false;
    return ::unlinkat(folder, name.constData(), 0) == 0 || errno == ENOENT;
}

// Where the link at `member` of the tree open as `top` leads, resolved by the
// kernel without leaving `top`: 0 when it ends inside, EXDEV when it leads
// out, another errno when it ends nowhere.
int resolveBeneath(int top, const QByteArray& member) {
    struct open_how how {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const vb::UniqueFd fd(int(::syscall(SYS_openat2, top, member.constData(), &how, sizeof how)));
    return fd ? 0 : errno;
}

QString archiveError(archive* a) {
    const char* text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("damaged archive");
}

// Writes the data of the current entry to `fd`, within the byte limit.
QString writeData(archive* a, int fd, const QString& name, const ExtractionLimits& limits, std::int64_t& bytes) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int read = archive_read_data_block(a, &block, &size, &offset);
        if (read == ARCHIVE_EOF) return {};
        if (read < ARCHIVE_WARN) return archiveError(a);
        if (offset < 0 || offset > limits.totalBytes || std::int64_t(size) > limits.totalBytes - bytes)
            return QStringLiteral("more than the limit of %1 bytes").arg(limits.totalBytes);
        bytes += std::int64_t(size);
        const char* data = static_cast<const char*>(block);
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::pwrite(fd, data + done, size - done, offset + off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return QStringLiteral("cannot write \"%1\"").arg(name);
            done += size_t(n);
        }
    }
}

// Unpacks every entry of the open reader into the fresh empty folder open as
// `stage`, each made relative to its folder's descriptor.
QString unpack(archive* a, int stage) {
    const ExtractionLimits limits = extractionLimits();
    std::int64_t bytes = 0;
    std::int64_t entries = 0;
    QList<QList<QByteArray>> links;  // member paths of the links written
    // The folder of the last entry, opened through real folders only.
    QList<QByteArray> openParent;
    vb::UniqueFd parentFd;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return archiveError(a);
        if (++entries > limits.entries) return QStringLiteral("more entries than the limit of %1").arg(limits.entries);
        const char* rawName = archive_entry_pathname(entry);
        if (!rawName) return QStringLiteral("an entry without a name");
        const QByteArray raw(rawName);
        const QString name = shown(raw);
        const auto member = memberPath(raw);
        if (!member) {
            if (raw == "." || raw == "./") continue;
            return QStringLiteral("refused entry \"%1\"").arg(name);
        }
        const QList<QByteArray> folders = member->first(member->size() - 1);
        const QByteArray& last = member->last();
        if (!parentFd || folders != openParent) {
            parentFd = openBelow(stage, folders, true);
            if (!parentFd) return QStringLiteral("refused entry \"%1\": it passes through a link").arg(name);
            openParent = folders;
        }
        const int parent = parentFd.get();
        const mode_t mode = archive_entry_perm(entry) & 0777;

        if (const char* hard = archive_entry_hardlink(entry)) {
            const auto other = memberPath(QByteArray(hard));
            const vb::UniqueFd otherParent =
                other ? openBelow(stage, other->first(other->size() - 1), false) : vb::UniqueFd();
            struct stat st {};
            if (!otherParent ||
                ::fstatat(otherParent.get(), other->last().constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode))
                return QStringLiteral("refused hard link \"%1\"").arg(name);
            if (!clearName(parent, last) ||
                ::linkat(otherParent.get(), other->last().constData(), parent, last.constData(), 0) != 0)
                return QStringLiteral("cannot write \"%1\"").arg(name);
            continue;
        }
        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR: {
            const vb::UniqueFd folder = openBelow(parent, {last}, true);
            if (!folder) return QStringLiteral("refused folder \"%1\"").arg(name);
            ::fchmod(folder.get(), mode | 0700);
            break;
        }
        case AE_IFLNK: {
            const QByteArray target(archive_entry_symlink(entry) ? archive_entry_symlink(entry) : "");
            if (!linkStaysInside(folders, target))
                return QStringLiteral("refused link \"%1\" to \"%2\"").arg(name, shown(target));
            if (!clearName(parent, last) || ::symlinkat(target.constData(), parent, last.constData()) != 0)
                return QStringLiteral("cannot write link \"%1\"").arg(name);
            links.append(*member);
            break;
        }
        case AE_IFREG: {
            if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > limits.totalBytes - bytes)
                return QStringLiteral("more than the limit of %1 bytes").arg(limits.totalBytes);
            if (!clearName(parent, last)) return QStringLiteral("cannot write \"%1\"").arg(name);
            const vb::UniqueFd fd(
                ::openat(parent, last.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode | 0600));
            if (!fd) return QStringLiteral("cannot write \"%1\"").arg(name);
            const QString failure = writeData(a, fd.get(), name, limits, bytes);
            if (!failure.isEmpty()) return failure;
            if ((mode | 0600) != mode) ::fchmod(fd.get(), mode);
            break;
        }
        default:
            // Devices, pipes and sockets are not unpacked.
            archive_read_data_skip(a);
            break;
        }
    }
    // A link is judged by where it leads as the tree now stands: through other
    // links it must still end inside (or nowhere, by a path without "..").
    for (const QList<QByteArray>& member : std::as_const(links)) {
        const QByteArray path = member.join('/');
        const int resolved = resolveBeneath(stage, path);
        if (resolved == 0) continue;
        if (resolved == EXDEV || resolved == ENOSYS)
            return QStringLiteral("refused link \"%1\": it leads out").arg(shown(path));
        const vb::UniqueFd folder = openBelow(stage, member.first(member.size() - 1), false);
        QByteArray target(4096, '\0');
        const ssize_t n =
            folder ? ::readlinkat(folder.get(), member.last().constData(), target.data(), target.size()) : -1;
        if (n < 0 || target.left(n).contains("..")) return QStringLiteral("refused link \"%1\"").arg(shown(path));
    }
    return {};
}

// Moves every entry of the folder `from` into the folder `to`, both open,
// merging folders and replacing files and links (as themselves; a link in the
// way of a folder is replaced too, never entered). An entry that cannot go is
// added to `kept` ("path: why") and the others still move.
void moveInto(int from, int to, const QByteArray& at, QStringList& kept) {
    const auto names = vb::folderNames(from);
    if (!names) {
        kept << QStringLiteral("%1: %2").arg(at.isEmpty() ? QStringLiteral(".") : shown(at),
                                             QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    for (const QByteArray& name : *names) {
        const QByteArray path = at.isEmpty() ? name : at + '/' + name;
        const auto keep = [&](const QString& why) { kept << QStringLiteral("%1: %2").arg(shown(path), why); };
        struct stat source;
        if (::fstatat(from, name.constData(), &source, AT_SYMLINK_NOFOLLOW) != 0) {
            keep(QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        struct stat there;
        const bool occupied = ::fstatat(to, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        if (occupied && S_ISDIR(there.st_mode) && S_ISDIR(source.st_mode)) {
            const vb::UniqueFd inner = openBelow(from, {name}, false);
            const vb::UniqueFd outer = openBelow(to, {name}, false);
            struct stat st;
            if (!inner || !outer || ::fstat(outer.get(), &st) != 0 || st.st_ino != there.st_ino ||
                st.st_dev != there.st_dev) {
                keep(QStringLiteral("the folder there changed"));
                continue;
            }
            moveInto(inner.get(), outer.get(), path, kept);
            continue;
        }
        if (occupied) {
            // What an entry replaces goes first, as itself: a folder through the
            // pinned removal, a file or link by its name in this folder.
            const vb::removal::Outcome removed =
                S_ISDIR(there.st_mode) || S_ISDIR(source.st_mode)
                    ? vb::removal::removeAt(to, name,
                                            vb::removal::Identity{quint64(there.st_dev), quint64(there.st_ino)})
                    : vb::removal::Outcome{vb::removal::State::Done, {}, {}, {}};
            if (!removed.gone()) {
                keep(QStringLiteral("what stands there could not be removed: %1").arg(removed.error));
                continue;
            }
        }
        // A file or link replaces a file or link there in one step.
        const bool replace = occupied && !S_ISDIR(there.st_mode) && !S_ISDIR(source.st_mode);
        const int moved = replace ? ::renameat(from, name.constData(), to, name.constData())
                                  : ::renameat2(from, name.constData(), to, name.constData(), RENAME_NOREPLACE);
        if (moved != 0) keep(QString::fromLocal8Bit(std::strerror(errno)));
    }
}

// Unpacks the open reader into the folder open as `folder`: staged in a
// private folder inside it, moved into place when every entry landed, the
// stage then removed.
QString extractInto(archive* a, int folder) {
    QByteArray stageName;
    for (int attempt = 0; attempt < 100 && stageName.isEmpty(); ++attempt) {
        const QByteArray name = ".unpacking-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        if (::mkdirat(folder, name.constData(), 0700) == 0)
            stageName = name;
        else if (errno != EEXIST)
            break;
    }
    if (stageName.isEmpty()) return QStringLiteral("cannot write in the destination");
    const vb::UniqueFd stage(::openat(folder, stageName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    QString error = !stage || ::fstat(stage.get(), &st) != 0 ? QStringLiteral("cannot write in the destination")
                                                             : unpack(a, stage.get());
    if (error.isEmpty()) {
        QStringList kept;
        moveInto(stage.get(), folder, {}, kept);
        if (!kept.isEmpty()) {
            const qsizetype all = kept.size();
            if (all > 10) kept = kept.first(10) << QStringLiteral("%1 more").arg(all - 10);
            error = QStringLiteral("entries not moved into place: %1").arg(kept.join(QStringLiteral("; ")));
        }
    }
    if (stage) vb::removal::removeAt(folder, stageName, vb::removal::Identity{quint64(st.st_dev), quint64(st.st_ino)});
    return error;
}

bool openReader(archive* a, const std::function<int(archive*)>& open) {
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    return open(a) == ARCHIVE_OK;
}

// Unpacks into the host folder `hostFolder`, made (the last component only)
// when missing and removed again when the unpacking fails; never a link.
QString extractWith(const std::function<int(archive*)>& open, const QString& hostFolder) {
    Reader reader(archive_read_new());
    archive* a = reader.get();
    if (!openReader(a, open)) return archiveError(a);
    const QByteArray path = vb::encodeHostName(hostFolder);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray parentPath = slash > 0 ? path.left(slash) : QByteArray("/");
    const QByteArray name = path.mid(slash + 1);
    const vb::UniqueFd parent(::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent || name.isEmpty() || name == "." || name == "..")
        return QStringLiteral("cannot create %1").arg(hostFolder);
    const bool made = ::mkdirat(parent.get(), name.constData(), 0755) == 0;
    if (!made && errno != EEXIST) return QStringLiteral("cannot create %1").arg(hostFolder);
    const vb::UniqueFd folder(
        ::openat(parent.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return QStringLiteral("%1 is no folder").arg(hostFolder);
    const QString error = extractInto(a, folder.get());
    if (!error.isEmpty() && made) ::unlinkat(parent.get(), name.constData(), AT_REMOVEDIR);
    return error;
}

}  // namespace

ExtractionLimits extractionLimits() {
    QMutexLocker lock(&limitsMutex);
    return currentLimits;
}

void setExtractionLimits(const ExtractionLimits& limits) {
    QMutexLocker lock(&limitsMutex);
    currentLimits = limits;
}

QString extractArchive(const QString& hostArchive, const QString& hostFolder) {
    const QByteArray file = vb::encodeHostName(hostArchive);
    return extractWith([&](archive* a) { return archive_read_open_filename(a, file.constData(), 1 << 16); },
                       hostFolder);
}

QString extractArchiveData(const QByteArray& data, const QString& hostFolder) {
    return extractWith([&](archive* a) { return archive_read_open_memory(a, data.constData(), size_t(data.size())); },
                       hostFolder);
}

QString extractArchiveInto(const QString& hostArchive, int folderFd) {
    const QByteArray file = vb::encodeHostName(hostArchive);
    Reader reader(archive_read_new());
    archive* a = reader.get();
    if (!openReader(a, [&](archive* r) { return archive_read_open_filename(r, file.constData(), 1 << 16); }))
        return archiveError(a);
    return extractInto(a, folderFd);
}

QString createZipArchive(const QString& hostFolder, const QString& hostArchive) {
    if (!QFileInfo(hostFolder).isDir() || QFileInfo(hostFolder).isSymLink())
        return QStringLiteral("%1 is no folder").arg(hostFolder);
    QSaveFile out(hostArchive);
    if (!out.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write %1").arg(hostArchive);
    struct WriteCloser {
        void operator()(archive* a) const { archive_write_free(a); }
    };
    std::unique_ptr<archive, WriteCloser> writer(archive_write_new());
    archive* a = writer.get();
    archive_write_set_format_zip(a);
    archive_write_set_bytes_in_last_block(a, 1);
    const int fd = out.handle();
    if (archive_write_open_fd(a, fd) != ARCHIVE_OK) return archiveError(a);

    // Every entry by its name's bytes, links not entered.
    const QStringList paths = listHostTree(hostFolder);
    const qsizetype baseLength = hostFolder.endsWith(QLatin1Char('/')) ? hostFolder.size() : hostFolder.size() + 1;
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (const QString& path : paths) {
        const QByteArray native = vb::encodeHostName(path);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
        archive_entry_clear(entry.get());
        QByteArray name = vb::encodeHostName(path.mid(baseLength));
        if (S_ISDIR(st.st_mode)) name += '/';
        archive_entry_copy_pathname(entry.get(), name.constData());
        st.st_mode &= ~mode_t(07000);
        archive_entry_copy_stat(entry.get(), &st);
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(native.constData(), target, sizeof target - 1);
            if (n < 0) continue;
            target[n] = '\0';
            archive_entry_copy_symlink(entry.get(), target);
            archive_entry_set_size(entry.get(), 0);
        }
        if (!S_ISREG(st.st_mode)) archive_entry_set_size(entry.get(), 0);
        if (archive_write_header(a, entry.get()) != ARCHIVE_OK) return archiveError(a);
        if (S_ISREG(st.st_mode)) {
            const UniqueFd in(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!in.valid()) return QStringLiteral("cannot read %1").arg(vb::showHostName(path));
            for (;;) {
                const ssize_t n = ::read(in.get(), buffer.data(), size_t(buffer.size()));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return QStringLiteral("cannot read %1").arg(vb::showHostName(path));
                if (n == 0) break;
                if (archive_write_data(a, buffer.constData(), size_t(n)) < 0) return archiveError(a);
            }
        }
    }
    if (archive_write_close(a) != ARCHIVE_OK) return archiveError(a);
    writer.reset();
    if (!out.commit()) return QStringLiteral("cannot write %1").arg(hostArchive);
    return {};
}

}  // namespace vb::task
