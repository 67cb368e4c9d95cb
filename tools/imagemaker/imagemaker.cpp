/*
 * Builds disk images and packages with libarchive. A folder tree is walked into an archive in a
 * scratch folder, the result is read back into memory, sealed if a password is set, and then saved
 * to the output path. A package nests its archives: payload and scripts are gzip'd cpio archives
 * made by the same folder walk, stored as members of an outer xar. Functions that return bytes
 * report failure as an empty array, which their callers turn into a message.
 */
#include "tools/imagemaker/imagemaker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "platform/task/diskimage.h"

namespace vb::imagemaker {
namespace {

struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Writer = std::unique_ptr<archive, WriteFree>;

// libarchive may have no text for a failure, so a null gets a fallback; callers read an empty
// string as success.
QString errorOf(archive* a) {
    const char* text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("cannot write the archive");
}

// On false the reason stays in the archive for errorOf. The size must be set before the header is
// written, since it announces how many bytes follow.
bool addData(archive* a, const QString& name, const QByteArray& data, int mode = 0644) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(), &archive_entry_free);
    archive_entry_copy_pathname(e.get(), name.toUtf8().constData());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), mode_t(mode));
    archive_entry_set_size(e.get(), data.size());
    // A fixed time keeps generated members independent of the clock.
    archive_entry_set_mtime(e.get(), 1700000000, 0);
    return archive_write_header(a, e.get()) == ARCHIVE_OK &&
           archive_write_data(a, data.constData(), size_t(data.size())) == data.size();
}

// Adds the folder's contents (names relative to it; links as links).
QString addFolder(archive* a, const QString& folder) {
    const QDir base(folder);
    // System makes the iterator list broken links too, and linked folders are not entered because
    // FollowSymlinks is not set.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext()) paths.append(it.next());
    // The iterator gives no fixed order. Sorting makes it repeatable and puts a folder before its
    // contents, as "a" sorts before "a/b".
    paths.sort();
    for (const QString& path : std::as_const(paths)) {
        struct stat st {};
        const QByteArray native = QFile::encodeName(path);
        // lstat describes a link itself; stat would describe its target, and the link would be
        // stored as a copy.
        if (::lstat(native.constData(), &st) != 0) return QStringLiteral("cannot read %1").arg(path);
        // Sockets, pipes and device nodes are skipped without an error.
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(), &archive_entry_free);
        archive_entry_copy_pathname(e.get(), base.relativeFilePath(path).toUtf8().constData());
        // Copies mode, owner, times and size; for a regular file this size is the one the header
        // announces.
        archive_entry_copy_stat(e.get(), &st);
        QByteArray content;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            // readlink adds no terminator. Reading at most 4095 bytes leaves room for the one
            // written at target[n].
            const ssize_t n = ::readlink(native.constData(), target, sizeof target - 1);
            if (n < 0) return QStringLiteral("cannot read %1").arg(path);
            target[n] = '\0';
            archive_entry_copy_symlink(e.get(), target);
            // lstat gives the length of the target text as a link's size, 6 for "../lib", but no
            // body is written for the link.
            archive_entry_set_size(e.get(), 0);
        } else if (S_ISREG(st.st_mode)) {
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read %1").arg(path);
            content = in.readAll();
        } else {
            archive_entry_set_size(e.get(), 0);
        }
        if (archive_write_header(a, e.get()) != ARCHIVE_OK) return errorOf(a);
        if (!content.isEmpty() && archive_write_data(a, content.constData(), size_t(content.size())) != content.size())
            return errorOf(a);
    }
    return {};
}

// Writes an archive to a file through `fill`.
QString writeArchiveFile(const QString& path, const std::function<void(archive*)>& setup,
                         const std::function<QString(archive*)>& fill) {
    // Frees the archive on each return below, including the early ones.
    Writer writer(archive_write_new());
    archive* a = writer.get();
    // The format and filters have to be chosen before the archive is opened.
    setup(a);
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) return errorOf(a);
    const QString error = fill(a);
    if (!error.isEmpty()) return error;
    // Closing writes out what is still buffered, and the ISO writer builds its image here, so a
    // full disk may show up only now. Leaving it to the destructor would lose that error.
    if (archive_write_close(a) != ARCHIVE_OK) return errorOf(a);
    return {};
}

QString saveAs(const QString& output, const QByteArray& bytes) {
    QSaveFile out(output);
    // A failed open or a short write skips the commit, so a file already at the output path stays
    // as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return QStringLiteral("cannot write %1").arg(output);
    return {};
}

// An unreadable file and an empty one look the same here; callers treat both as failure.
QByteArray readAll(const QString& path) {
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

}  // namespace

QString writeImage(const QString& sourceFolder, const QString& output, const ImageSpec& spec) {
    if (!QFileInfo(sourceFolder).isDir()) return QStringLiteral("%1 is no folder").arg(sourceFolder);
    QTemporaryDir scratch;
    if (!scratch.isValid()) return QStringLiteral("cannot create a scratch folder");
    const QString iso = scratch.path() + QStringLiteral("/image.iso");
    QString volume = spec.volumeName;
    volume.remove(QLatin1Char(','));
    const QString error = writeArchiveFile(
        iso,
        [&](archive* a) {
            archive_write_set_format_iso9660(a);
            // The name is cut to 32 characters after its commas are removed, so "A,B" is stored as
            // "AB".
            archive_write_set_format_option(a, "iso9660", "volume-id", volume.left(32).toUtf8().constData());
            archive_write_set_format_option(a, "iso9660", "rockridge", "1");
        },
        [&](archive* a) -> QString {
            // The licence goes in as an ordinary member ahead of the folder's contents.
            if (!spec.licence.isEmpty() && !addData(a, QLatin1String(vb::task::kLicenceMember), spec.licence))
                return errorOf(a);
            return addFolder(a, sourceFolder);
        });
    if (!error.isEmpty()) return error;
    QByteArray bytes = readAll(iso);
    if (bytes.isEmpty()) return QStringLiteral("cannot read the image back");
    if (!spec.password.isEmpty()) {
        // Sealing works on the finished image as a whole, so the plain ISO exists in the scratch
        // folder until this function returns.
        bytes = vb::task::sealImage(bytes, spec.password, spec.rounds);
        if (bytes.isEmpty()) return QStringLiteral("cannot seal the image");
    }
    return saveAs(output, bytes);
}

// An empty folder still gives a non-empty result, because cpio ends with a trailer record and gzip
// adds its own header. An empty array therefore means failure.
QByteArray payloadOf(const QString& folder) {
    QTemporaryDir scratch;
    if (!scratch.isValid()) return {};
    const QString path = scratch.path() + QStringLiteral("/Payload");
    const QString error = writeArchiveFile(
        path,
        [](archive* a) {
            archive_write_set_format_cpio_newc(a);
            archive_write_add_filter_gzip(a);
        },
        [&](archive* a) { return addFolder(a, folder); });
    return error.isEmpty() ? readAll(path) : QByteArray();
}

QString writePackage(const QString& payloadFolder, const QString& output, const PackageSpec& spec) {
    if (!QFileInfo(payloadFolder).isDir()) return QStringLiteral("%1 is no folder").arg(payloadFolder);
    const QByteArray payload = payloadOf(payloadFolder);
    if (payload.isEmpty()) return QStringLiteral("cannot write the payload");
    return writePackageWithPayload(payload, output, spec);
}

QString writePackageWithPayload(const QByteArray& payload, const QString& output, const PackageSpec& spec) {
    const QString location = spec.installLocation.toHtmlEscaped();
    // Both values sit inside quoted XML attributes, so they are escaped: "A&B" becomes "A&amp;B",
    // and a quote cannot end the attribute early.
    const QByteArray info = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<pkg-info format-version=\"2\" identifier=\"" +
                            spec.identifier.toHtmlEscaped().toUtf8() + "\" version=\"1.0\" install-location=\"" +
                            location.toUtf8() + "\" auth=\"root\">\n</pkg-info>\n";
    QTemporaryDir scratch;
    if (!scratch.isValid()) return QStringLiteral("cannot create a scratch folder");
    const QString path = scratch.path() + QStringLiteral("/package.pkg");
    const QString error = writeArchiveFile(
        path, [](archive* a) { archive_write_set_format_xar(a); },
        [&](archive* a) -> QString {
            if (!addData(a, QStringLiteral("PackageInfo"), info) || !addData(a, QStringLiteral("Payload"), payload))
                return errorOf(a);
            if (!spec.postinstallScript.isEmpty()) {
                QByteArray scripts;
                QTemporaryDir folder;
                QFile script(folder.path() + QStringLiteral("/postinstall"));
                if (!script.open(QIODevice::WriteOnly) || script.write(spec.postinstallScript) < 0)
                    return QStringLiteral("cannot write the script");
                // Closing flushes the script, which payloadOf then reads back through its path.
                script.close();
                // The mode must be set before archiving, as the folder walk copies it from the
                // file: the script is stored as 0700.
                script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                scripts = payloadOf(folder.path());
                if (scripts.isEmpty() || !addData(a, QStringLiteral("Scripts"), scripts)) return errorOf(a);
            }
            return {};
        });
    if (!error.isEmpty()) return error;
    const QByteArray bytes = readAll(path);
    if (bytes.isEmpty()) return QStringLiteral("cannot read the package back");
    return saveAs(output, bytes);
}

}  // namespace vb::imagemaker
