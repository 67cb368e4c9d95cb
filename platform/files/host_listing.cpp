/*
 * Reads host folders through dirent calls and descriptors, so that names travel as bytes and
 * become escaped text only in the results. listHostFolder() serves callers with a path, and
 * listHostTree() calls it for each folder it meets; folderNames() serves a caller that already
 * holds a folder open and wants bare bytes. The kind of an entry comes from the directory entry
 * where the file system gives it, else from a stat that does not follow links.
 */
#include "platform/files/host_listing.h"

#include "platform/files/host_names.h"

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vb {

namespace {

HostEntry::Kind kindOfMode(mode_t mode) {
    if (S_ISREG(mode)) return HostEntry::Kind::File;
    if (S_ISDIR(mode)) return HostEntry::Kind::Folder;
    if (S_ISLNK(mode)) return HostEntry::Kind::Link;
    return HostEntry::Kind::Other;
}

// No value means that the file system did not tell the type and the caller has to stat; Other is a
// definite answer.
std::optional<HostEntry::Kind> kindOfType(unsigned char type) {
    switch (type) {
    case DT_REG: return HostEntry::Kind::File;
    case DT_DIR: return HostEntry::Kind::Folder;
    case DT_LNK: return HostEntry::Kind::Link;
    case DT_UNKNOWN: return std::nullopt;
    default: return HostEntry::Kind::Other;
    }
}

}  // namespace

std::optional<QList<HostEntry>> listHostFolder(const QString& hostFolder, ListOrder order) {
    const int fd = ::open(encodeHostName(hostFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    // fdopendir() takes over the descriptor only when it succeeds, so this path closes it by hand.
    // After success `fd` stays usable for fstatat() until closedir() closes it.
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    QList<HostEntry> entries;
    QList<QByteArray> bytes;  // for the order by bytes
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        HostEntry entry;
        entry.name = decodeHostName(QByteArray(n));
        if (const std::optional<HostEntry::Kind> kind = kindOfType(e->d_type)) {
            entry.kind = *kind;
        } else {
            struct stat st {};
            if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
            entry.kind = kindOfMode(st.st_mode);
        }
        // This stat follows the link. A dangling link fails it and is still listed, with
        // linksToFolder false.
        if (entry.kind == HostEntry::Kind::Link) {
            struct stat st {};
            entry.linksToFolder = ::fstatat(fd, n, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        entries.append(std::move(entry));
        // Appended only after the skips above, so that index i means the same entry in both lists.
        if (order == ListOrder::ByName) bytes.append(QByteArray(n));
    }
    ::closedir(dir);
    if (order == ListOrder::ByName) {
        // Comparing the escaped text would give another order: U+FF01 (EF BC 81) comes before
        // U+1F600 (F0 9F 98 80) by bytes, but after it in UTF-16, where the latter starts with
        // D83D.
        std::vector<qsizetype> index(size_t(entries.size()));
        for (qsizetype i = 0; i < entries.size(); ++i) index[size_t(i)] = i;
        std::sort(index.begin(), index.end(), [&](qsizetype a, qsizetype b) { return bytes[a] < bytes[b]; });
        QList<HostEntry> sorted;
        sorted.reserve(entries.size());
        for (qsizetype i : index) sorted.append(std::move(entries[i]));
        return sorted;
    }
    return entries;
}

std::optional<QList<QByteArray>> folderNames(int folderFd) {
    // Opening "." anew gives a read position of its own, which a dup() would share with
    // `folderFd`, and closedir() then leaves the caller's descriptor open.
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0) ::close(fd);
        return std::nullopt;
    }
    QList<QByteArray> names;
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        names.append(QByteArray(n));
    }
    ::closedir(dir);
    return names;
}

QStringList listHostTree(const QString& hostFolder) {
    QStringList paths;
    QStringList folders{hostFolder};  // a pile, not recursion: any depth
    while (!folders.isEmpty()) {
        // The last folder found is read first: with folders a and b at the top, the result is a,
        // b, what b holds, then what a holds.
        const QString folder = folders.takeLast();
        const auto entries = listHostFolder(folder, ListOrder::ByName);
        if (!entries) continue;
        for (const HostEntry& entry : *entries) {
            const QString path = (folder.endsWith(u'/') ? folder : folder + u'/') + entry.name;
            paths.append(path);
            // Links to folders are not entered, so a link to a parent cannot make the walk
            // endless.
            if (entry.isFolder()) folders.append(path);
        }
    }
    return paths;
}

std::optional<HostEntry::Kind> hostEntryKind(const QString& hostPath) {
    struct stat st {};
    if (::lstat(encodeHostName(hostPath).constData(), &st) != 0) return std::nullopt;
    return kindOfMode(st.st_mode);
}

}  // namespace vb
