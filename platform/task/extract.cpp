#include "platform/task/extract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "platform/files/host_listing.h"
#include "platform/files/host_names.h"
#include "platform/system/unique_fd.h"

namespace vb::task {
namespace {

QMutex limitsMutex;
ExtractionLimits currentLimits;

struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReadCloser>;

// The clean relative form of an entry name ("a/./b/" -> "a/b"); nullopt for an
// absolute name, a ".." component or an empty name.
std::optional<QString> memberPath(const QString& name) {
    if (name.startsWith(QLatin1Char('/')) || name.contains(QChar(0))) return std::nullopt;
    QStringList parts;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) return std::nullopt;
        parts.append(part);
    }
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QLatin1Char('/'));
}

// True when a link at the member path `at` with the target `target` resolves,
// by its text, inside the tree.
bool linkStaysInside(const QString& at, const QString& target) {
    if (target.isEmpty() || target.startsWith(QLatin1Char('/'))) return false;
    QStringList parts = at.split(QLatin1Char('/'));
    parts.removeLast();
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            if (parts.isEmpty()) return false;
            parts.removeLast();
        } else {
            parts.append(part);
        }
    }
    return true;
}

bool isLink(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isRealFolder(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the folders of `relative` below `base`, refusing any component that
// exists as something other than a real folder (a link above an entry is how
// an archive would write out of its tree).
bool makeFolders(const QString& base, const QString& relative) {
    QString path = base;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray native = vb::encodeHostName(path);
        if (isRealFolder(native)) continue;
        if (::mkdir(native.constData(), 0755) != 0) return false;
    }
    return true;
}

QString parentOf(const QString& relative) {
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relative.left(slash);
}

// Moves every entry of `from` into `to` (a folder), merging folders and
// replacing files and links; never follows a link that is already there.
bool moveInto(const QString& from, const QString& to) {
    // By the names' bytes (escaped text): no entry of the archive is left behind.
    const auto entries = listHostFolder(from);
    if (!entries) return false;
    for (const HostEntry& entry : *entries) {
        const QString& name = entry.name;
        const QString source = from + QLatin1Char('/') + name;
        const QString target = to + QLatin1Char('/') + name;
        const QByteArray nativeSource = vb::encodeHostName(source);
        const QByteArray nativeTarget = vb::encodeHostName(target);
        if (isRealFolder(nativeSource) && isRealFolder(nativeTarget)) {
            if (!moveInto(source, target)) return false;
            continue;
        }
        if (isRealFolder(nativeTarget)) {
            if (!QDir(target).removeRecursively()) return false;
        }
        if (::rename(nativeSource.constData(), nativeTarget.constData()) != 0) return false;
    }
    return true;
}

QString archiveError(archive* a) {
    const char* text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("damaged archive");
}

// Unpacks every entry of the open reader into `stage` (a fresh empty folder).
QString unpack(archive* a, const QString& stage) {
    const ExtractionLimits limits = extractionLimits();
    std::int64_t bytes = 0;
    std::int64_t entries = 0;
    QStringList links;  // member paths of the links written
    // The folder of the last entry, known to be made of real folders, as long
    // as no link or folder entry has been written since.
    QString checkedParent;
    bool parentChecked = false;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return archiveError(a);
        if (++entries > limits.entries) return QStringLiteral("more entries than the limit of %1").arg(limits.entries);
        const char* rawName = archive_entry_pathname(entry);
        if (!rawName) return QStringLiteral("an entry without a name");
        const QString name = QString::fromUtf8(rawName);
        const std::optional<QString> member = memberPath(name);
        if (!member) {
            if (name == QLatin1String(".") || name == QLatin1String("./")) continue;
            return QStringLiteral("refused entry \"%1\"").arg(name);
        }
        const QString parent = parentOf(*member);
        if (!parentChecked || parent != checkedParent) {
            if (!makeFolders(stage, parent))
                return QStringLiteral("refused entry \"%1\": it passes through a link").arg(name);
            checkedParent = parent;
            parentChecked = true;
        }
        const QString path = stage + QLatin1Char('/') + *member;
        const QByteArray native = vb::encodeHostName(path);
        const mode_t mode = archive_entry_perm(entry) & 0777;

        if (archive_entry_hardlink(entry) || archive_entry_filetype(entry) != AE_IFREG) parentChecked = false;
        if (const char* hard = archive_entry_hardlink(entry)) {
            const std::optional<QString> other = memberPath(QString::fromUtf8(hard));
            if (!other) return QStringLiteral("refused hard link \"%1\"").arg(name);
            const QByteArray otherNative = vb::encodeHostName(stage + QLatin1Char('/') + *other);
            struct stat st {};
            if (!makeFolders(stage, parentOf(*other)) || ::lstat(otherNative.constData(), &st) != 0 ||
                !S_ISREG(st.st_mode))
                return QStringLiteral("refused hard link \"%1\"").arg(name);
            ::unlink(native.constData());
            if (::link(otherNative.constData(), native.constData()) != 0)
                return QStringLiteral("cannot write \"%1\"").arg(name);
            continue;
        }
        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            if (!makeFolders(stage, *member)) return QStringLiteral("refused folder \"%1\"").arg(name);
            ::chmod(native.constData(), mode | 0700);
            break;
        case AE_IFLNK: {
            const char* rawTarget = archive_entry_symlink(entry);
            const QString target = rawTarget ? QString::fromUtf8(rawTarget) : QString();
            if (!linkStaysInside(*member, target))
                return QStringLiteral("refused link \"%1\" to \"%2\"").arg(name, target);
            if (isRealFolder(native) || (::unlink(native.constData()) != 0 && errno != ENOENT) ||
                ::symlink(vb::encodeHostName(target).constData(), native.constData()) != 0)
                return QStringLiteral("cannot write link \"%1\"").arg(name);
            links.append(*member);
            break;
        }
        case AE_IFREG: {
            if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > limits.totalBytes - bytes)
                return QStringLiteral("more than the limit of %1 bytes").arg(limits.totalBytes);
            if (isLink(native) && ::unlink(native.constData()) != 0)
                return QStringLiteral("cannot write \"%1\"").arg(name);
            const int fd =
                ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode | 0600);
            if (fd < 0) return QStringLiteral("cannot write \"%1\"").arg(name);
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            QString failure;
            for (;;) {
                const int read = archive_read_data_block(a, &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read < ARCHIVE_WARN) {
                    failure = archiveError(a);
                    break;
                }
                if (offset < 0 || offset > limits.totalBytes || std::int64_t(size) > limits.totalBytes - bytes) {
                    failure = QStringLiteral("more than the limit of %1 bytes").arg(limits.totalBytes);
                    break;
                }
                bytes += std::int64_t(size);
                const char* data = static_cast<const char*>(block);
                size_t done = 0;
                while (done < size) {
                    const ssize_t n = ::pwrite(fd, data + done, size - done, offset + off_t(done));
                    if (n <= 0) {
                        failure = QStringLiteral("cannot write \"%1\"").arg(name);
                        break;
                    }
                    done += size_t(n);
                }
                if (!failure.isEmpty()) break;
            }
            if ((mode | 0600) != mode) ::fchmod(fd, mode);
            ::close(fd);
            if (!failure.isEmpty()) return failure;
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
    const QString realStage = QFileInfo(stage).canonicalFilePath();
    for (const QString& member : std::as_const(links)) {
        const QString path = stage + QLatin1Char('/') + member;
        const QString real = QFileInfo(path).canonicalFilePath();
        if (real.isEmpty()) {
            const QByteArray native = vb::encodeHostName(path);
            char buffer[4096];
            const ssize_t n = ::readlink(native.constData(), buffer, sizeof buffer);
            if (n < 0 || QByteArray(buffer, n).contains("..")) return QStringLiteral("refused link \"%1\"").arg(member);
            continue;
        }
        if (real != realStage && !real.startsWith(realStage + QLatin1Char('/')))
            return QStringLiteral("refused link \"%1\": it leads out").arg(member);
    }
    return {};
}

QString extractWith(const std::function<int(archive*)>& open, const QString& hostFolder) {
    Reader reader(archive_read_new());
    archive* a = reader.get();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    if (open(a) != ARCHIVE_OK) return archiveError(a);

    const bool existed = QFileInfo(hostFolder).isDir();
    if (!existed && !QDir().mkpath(hostFolder)) return QStringLiteral("cannot create %1").arg(hostFolder);
    QString error;
    {
        QTemporaryDir stage(hostFolder + QStringLiteral("/.unpacking-XXXXXX"));
        if (!stage.isValid()) {
            error = QStringLiteral("cannot write in %1").arg(hostFolder);
        } else {
            error = unpack(a, stage.path());
            if (error.isEmpty() && !moveInto(stage.path(), hostFolder))
                error = QStringLiteral("cannot move the entries into %1").arg(hostFolder);
        }
    }
    if (!error.isEmpty() && !existed) QDir(hostFolder).removeRecursively();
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
