/*
 * Imitates attaching, querying and ejecting disk images, and installing packages, by unpacking
 * archives into folders under the system root instead of mounting anything. hdiutil checks the
 * arguments, loads the image (opening a sealed one in memory with its password), looks for a
 * licence and then answers a query or hands over to attach, which unpacks into a new folder below
 * /Volumes and records it in a process-wide table. eject finds its target in that table, so it
 * only knows images attached by the same process. installer unpacks a package into a scratch
 * folder, checks the install location of each component, and only then unpacks the payloads.
 */
#include "platform/task/diskimage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/stat.h>

#include <memory>

#include "platform/files/canonical_path.h"
#include "platform/files/host_listing.h"
#include "platform/files/host_names.h"
#include "platform/files/pinned_removal.h"
#include "platform/files/rootpath.h"
#include "platform/system/unique_fd.h"
#include "platform/task/extract.h"
#include "platform/task/tool_support.h"
#include "platform/values/plist.h"

namespace vb::task {
namespace {

using detail::fail;
using detail::folderUnderRoot;
using detail::readableFile;
using detail::usage;

constexpr int kSalt = 16, kNonce = 12, kTag = 16, kKey = 32;
// The sealed header is 8 + 16 + 4 + 12 + 16 = 56 bytes: magic at 0, salt at 8, rounds at 24, nonce
// at 28, tag at 40. The encrypted ISO starts at 56. sealImage and openSealedImage both depend on
// this order.
constexpr int kHeader = 8 + kSalt + 4 + kNonce + kTag;
// Bounds the time a header can make deriveKey spend, and keeps the count within the int that the
// key derivation takes.
constexpr quint32 kMaxRounds = 10'000'000;
constexpr qint64 kMaxSealedImage = qint64(2) << 30;  // sealed images are opened in memory

// Stretches the password into a 32-byte key with PBKDF2 over SHA-256. The result is empty on
// failure, and both callers test for that before using it.
QByteArray deriveKey(const QByteArray& password, const QByteArray& salt, quint32 rounds) {
    QByteArray key(kKey, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), int(rounds),
                          EVP_sha256(), kKey, reinterpret_cast<unsigned char*>(key.data())) != 1)
        return {};
    return key;
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// AES-256-GCM over `in`; `tag` is written when sealing and checked when opening.
std::optional<QByteArray> gcm(bool seal, const QByteArray& key, const QByteArray& nonce, const QByteArray& in,
                              QByteArray& tag) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    // OpenSSL takes lengths as int, and the output buffer is 16 bytes longer than the input. The
    // largest sealed file loadImage accepts, 2,147,483,648 bytes, leaves 2,147,483,592 after the
    // header, just below the limit of 2,147,483,631 here.
    if (!ctx || in.size() > std::numeric_limits<int>::max() - 16) return std::nullopt;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* n = reinterpret_cast<const unsigned char*>(nonce.constData());
    // Set up in two steps: the cipher is chosen first, because the nonce length can only be set on
    // a context that has a cipher, and the key and nonce follow once that length is known.
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, seal ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, k, n, seal ? 1 : 0) != 1)
        return std::nullopt;
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    int length = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                         reinterpret_cast<const unsigned char*>(in.constData()), int(in.size())) != 1)
        return std::nullopt;
    // When opening, the expected tag has to be in place before the final call, since that call
    // compares it. Until then the decrypted bytes in out are unverified, so they are returned only
    // after the final call succeeds; a wrong password or a changed byte ends in nullopt.
    if (!seal && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1) return std::nullopt;
    int last = 0;
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + length, &last) != 1)
        return std::nullopt;
    if (seal) {
        tag.resize(kTag);
        // The tag exists only after the final call, so it is fetched last.
        if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, tag.data()) != 1) return std::nullopt;
    }
    out.resize(length + last);
    return out;
}

// What an image file holds.
struct Image {
    // Either hostFile or iso is filled, and the readers below choose by whether hostFile is empty.
    // Both are empty for a sealed image loaded without a password; such an image must not reach
    // hasLicence or attach.
    QString hostFile;  // a plain ISO read from its file
    QByteArray iso;    // or the opened ISO in memory
    bool encrypted = false;
};

// The first volume descriptor lies in sector 16, at 16 * 2048 = 0x8000. Its type takes one byte
// and "CD001" the next five, so 0x8006 bytes are the least that can be judged.
bool isIso(const QByteArray& head) { return head.size() >= 0x8006 && head.mid(0x8001, 5) == "CD001"; }

// Reads the image at the Mac path; the ISO of a sealed one needs the password.
std::optional<Image> loadImage(const QString& mac, const std::optional<QByteArray>& password, QString* error) {
    const auto file = readableFile(mac);
    if (!file) {
        *error = QStringLiteral("No such file or directory");
        return std::nullopt;
    }
    QFile in(*file);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Permission denied");
        return std::nullopt;
    }
    const QByteArray head = in.read(0x8006);
    Image image;
    if (head.startsWith(kEnvelopeMagic)) {
        image.encrypted = true;
        // Without a password the image is still reported as encrypted, which is all that
        // isencrypted needs. The other commands have to check for the empty iso themselves.
        if (!password) return image;
        if (in.size() > kMaxSealedImage) {
            *error = QStringLiteral("image too large");
            return std::nullopt;
        }
        in.seek(0);
        const auto opened = openSealedImage(in.readAll(), *password);
        // A failed decryption and a decrypted content that is no ISO give the same error, so the
        // caller cannot tell them apart.
        if (!opened || !isIso(*opened)) {
            *error = QStringLiteral("Authentication error");
            return std::nullopt;
        }
        image.iso = *opened;
        return image;
    }
    if (!isIso(head)) {
        *error = QStringLiteral("image not recognized (this system reads ISO 9660 images only)");
        return std::nullopt;
    }
    image.hostFile = *file;
    return image;
}

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// True when the ISO holds the licence member; nullopt when it cannot be read.
std::optional<bool> hasLicence(const Image& image) {
    std::unique_ptr<archive, ReadFree> reader(archive_read_new());
    archive* a = reader.get();
    archive_read_support_format_iso9660(a);
    const int opened = image.hostFile.isEmpty()
                           ? archive_read_open_memory(a, image.iso.constData(), size_t(image.iso.size()))
                           : archive_read_open_filename(a, vb::encodeHostName(image.hostFile).constData(), 1 << 16);
    if (opened != ARCHIVE_OK) return std::nullopt;
    archive_entry* entry = nullptr;
    // The count bounds the walk through an image with a huge or endless directory; reaching it
    // counts as unreadable, not as "no licence".
    for (int n = 0; n < 1'000'000; ++n) {
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) return false;
        // Warnings still deliver a usable entry and the walk goes on; anything worse makes the
        // image unreadable.
        if (status < ARCHIVE_WARN) return std::nullopt;
        // The member is compared both bare and with a leading "./", as archives may spell the same
        // top-level file either way.
        const char* name = archive_entry_pathname(entry);
        if (name && (qstrcmp(name, kLicenceMember) == 0 || qstrcmp(name, "./.SoftwareLicense.txt") == 0)) return true;
    }
    return std::nullopt;
}

// Takes the volume label from the descriptors and makes it fit to be a single folder name, since
// attach appends it to /Volumes. Slashes and zero characters are dropped, and a label that is then
// empty or a dot name becomes "Untitled".
QString volumeName(const Image& image) {
    QByteArray descriptors;  // the volume descriptors, from sector 16
    if (image.hostFile.isEmpty()) {
        descriptors = image.iso.mid(0x8000, 2048 * 8);
    } else {
        QFile in(image.hostFile);
        if (in.open(QIODevice::ReadOnly) && in.seek(0x8000)) descriptors = in.read(2048 * 8);
    }
    // The Joliet descriptor keeps the name's case; the primary one has it in
    // capitals.
    QString name = QString::fromLatin1(descriptors.mid(40, 32)).trimmed();
    // Descriptors are one sector each and type 255 ends their list. A type 2 descriptor counts as
    // Joliet only if its escape sequence at byte 88 begins with "%/"; other supplementary
    // descriptors are passed over.
    for (qsizetype at = 0; at + 2048 <= descriptors.size(); at += 2048) {
        const QByteArray d = descriptors.mid(at, 2048);
        if (quint8(d[0]) == 255) break;
        if (d[0] != 2 || d.mid(1, 5) != "CD001" || d.mid(88, 2) != "%/") continue;
        QString joliet;
        // Joliet stores the label as big-endian 16-bit units, so the 32 bytes from 40 to 71 make
        // 16 characters: the bytes 0x00 0x41 become "A".
        for (int i = 40; i + 1 < 72; i += 2) joliet += QChar(char16_t((quint8(d[i]) << 8) | quint8(d[i + 1])));
        if (!joliet.trimmed().isEmpty()) name = joliet.trimmed();
        break;
    }
    name.remove(QLatin1Char('/'));
    name.remove(QChar(0));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = QStringLiteral("Untitled");
    return name;
}

// Images attached in this process: mount point (Mac path) -> device entry.
struct Attached {
    QMutex mutex;
    // An empty device marks a mount point that is reserved while its image is still being
    // unpacked; eject passes over such entries. The mutex guards this table and the next device
    // number.
    QHash<QString, QString> devices;
    int next = 4;
};

Attached& attached() {
    static Attached a;
    return a;
}

// Clears or restores the write bits of a tree, never following a link.
void setWritable(const QString& folder, bool writable) {
    const auto apply = [writable](const QString& path) {
        struct stat st {};
        const QByteArray native = vb::encodeHostName(path);
        // chmod follows links, so a link in the image would otherwise change the mode of whatever
        // it points to.
        if (::lstat(native.constData(), &st) != 0 || S_ISLNK(st.st_mode)) return;
        ::chmod(native.constData(), writable ? (st.st_mode | S_IWUSR) & 07777 : st.st_mode & 07555);
    };
    // When restoring, the top folder comes first; when clearing, it comes last, after its contents
    // have been handled.
    if (writable) apply(folder);
    // Listed before any change: a folder made read-only is still listed.
    const QStringList paths = listHostTree(folder);
    for (const QString& path : paths) apply(path);
    if (!writable) apply(folder);
}

Outcome propertyList(const QVariantMap& map, const QByteArray& before = {}) {
    Outcome o;
    o.output = before + writePlist(map, vb::PlistFormat::Xml, vb::kOwnPlistBound);
    return o;
}

Outcome attach(const QString& path, const Image& image, bool licensed, const QByteArray& answer) {
    // The licence has to be accepted on standard input before anything is created, so a refusal
    // leaves no folder and no table entry behind.
    if (licensed && !answer.startsWith("Y\n")) return fail("hdiutil", QStringLiteral("attach canceled"));
    const auto volumes = folderUnderRoot(QStringLiteral("/Volumes"), true);
    if (!volumes) return fail("hdiutil", QStringLiteral("attach failed - no place to mount"));
    const QString name = volumeName(image);
    QString mount;
    {
        Attached& a = attached();
        // The lock is held from the search for a free name to the table entry, so two threads
        // attaching images with the same label cannot settle on the same folder.
        QMutexLocker lock(&a.mutex);
        // A taken name gets a number: "Disk", then "Disk 1", "Disk 2". Links are tested separately
        // because exists() follows them and answers false for one whose target is missing.
        QString candidate = name;
        for (int n = 1; QFileInfo(*volumes + QLatin1Char('/') + candidate).exists() ||
                        QFileInfo(*volumes + QLatin1Char('/') + candidate).isSymLink();
             ++n)
            candidate = name + QLatin1Char(' ') + QString::number(n);
        mount = QStringLiteral("/Volumes/") + candidate;
        if (!QDir().mkdir(*volumes + QLatin1Char('/') + candidate))
            return fail("hdiutil", QStringLiteral("attach failed - cannot create the mount point"));
        a.devices.insert(mount, QString());
    }
    // "/Volumes" has 8 characters, so mid(8) leaves "/Disk 1" of "/Volumes/Disk 1", which is
    // appended to the host path of the volumes folder. The unpacking that follows runs without the
    // lock, so other threads can attach or eject meanwhile.
    const QString host = *volumes + mount.mid(8);
    const QString error =
        image.hostFile.isEmpty() ? extractArchiveData(image.iso, host) : extractArchive(image.hostFile, host);
    Attached& a = attached();
    if (!error.isEmpty()) {
        // The partly filled folder goes before the reservation, so the table keeps the name until
        // the clean-up has been tried.
        removal::remove(vb::encodeHostName(host));
        QMutexLocker lock(&a.mutex);
        a.devices.remove(mount);
        return fail("hdiutil", QStringLiteral("attach failed - %1").arg(error));
    }
    // The licence member is taken out of the visible volume. This has to come before setWritable,
    // because nothing can be deleted from a folder without its write bit unless the process is
    // root.
    QFile::remove(host + QLatin1Char('/') + QLatin1String(kLicenceMember));
    setWritable(host, false);
    QString device;
    {
        // The device is entered last, once the tree is complete and read-only. Only from here on
        // can eject find the volume, so it never removes a tree that is still being filled.
        QMutexLocker lock(&a.mutex);
        device = QStringLiteral("/dev/disk%1").arg(a.next++);
        a.devices.insert(mount, device);
    }
    Q_UNUSED(path);
    const QVariantMap entity{{QStringLiteral("content-hint"), QStringLiteral("ISO9660")},
                             {QStringLiteral("dev-entry"), device},
                             {QStringLiteral("mount-point"), mount},
                             {QStringLiteral("potentially-mountable"), true},
                             {QStringLiteral("volume-kind"), QStringLiteral("cd9660")}};
    return propertyList({{QStringLiteral("system-entities"), QVariantList{entity}}},
                        QByteArrayLiteral("Checksumming ISO 9660 image\xe2\x80\xa6\n"));
}

// Accepts either the mount point or the device, for example "/Volumes/Disk" or "/dev/disk4".
Outcome eject(const QString& what) {
    Attached& a = attached();
    QString mount;
    {
        QMutexLocker lock(&a.mutex);
        for (auto it = a.devices.cbegin(); it != a.devices.cend(); ++it)
            if (!it.value().isEmpty() && (it.key() == what || it.value() == what)) mount = it.key();
        if (mount.isEmpty()) return fail("hdiutil", QStringLiteral("eject failed - %1 is no attached image").arg(what));
        // The entry is taken out under the same lock that found it, so of two threads ejecting one
        // volume only the first goes on to delete the folder.
        a.devices.remove(mount);
    }
    // The table holds only a path, and the folder there may have been replaced since it was
    // attached. It must still resolve to a real folder inside /Volumes before its modes are
    // changed and its contents deleted.
    const auto c = root::canonicalPath(mount);
    if (!c || c->isSymLink || !root::liesInside(c->macPath, QStringLiteral("/Volumes")))
        return fail("hdiutil", QStringLiteral("eject failed - %1 moved").arg(mount));
    // attach cleared the write bits, and entries cannot be deleted from a read-only folder, so
    // they have to come back first.
    setWritable(c->hostPath, true);
    // Through the removal pinned to the root: a folder swapped for a link
    // meanwhile fails and nothing outside is touched.
    if (!removal::remove(removal::hostBytes(c->macPath)).gone())
        return fail("hdiutil", QStringLiteral("eject failed - busy"));
    Outcome o;
    o.output = QStringLiteral("\"%1\" ejected.\n").arg(QFileInfo(mount).fileName()).toUtf8();
    return o;
}

}  // namespace

// Produces the header followed by the encrypted ISO, or an empty array on any failure. The rounds
// are held to the same range openSealedImage accepts, so no image is written that could not be
// opened again.
QByteArray sealImage(const QByteArray& iso, const QByteArray& password, quint32 rounds) {
    if (rounds == 0 || rounds > kMaxRounds) return {};
    QByteArray salt(kSalt, Qt::Uninitialized), nonce(kNonce, Qt::Uninitialized);
    // Salt and nonce are drawn afresh for each image, because GCM must not use a key and nonce
    // together twice. Sealing the same ISO with the same password twice therefore gives different
    // bytes.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSalt) != 1 ||
        RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonce) != 1)
        return {};
    const QByteArray key = deriveKey(password, salt, rounds);
    QByteArray tag;
    const auto sealed = key.isEmpty() ? std::nullopt : gcm(true, key, nonce, iso, tag);
    if (!sealed) return {};
    QByteArray out(kEnvelopeMagic);
    out += salt;
    // The rounds are written with the highest byte first: 100000 is 0x000186A0 and becomes 00 01
    // 86 A0.
    for (int shift = 24; shift >= 0; shift -= 8) out += char((rounds >> shift) & 0xff);
    out += nonce + tag + *sealed;
    return out;
}

std::optional<QByteArray> openSealedImage(const QByteArray& sealed, const QByteArray& password) {
    if (sealed.size() < kHeader || !sealed.startsWith(kEnvelopeMagic)) return std::nullopt;
    const QByteArray salt = sealed.mid(8, kSalt);
    quint32 rounds = 0;
    for (int i = 0; i < 4; ++i) rounds = (rounds << 8) | quint8(sealed[8 + kSalt + i]);
    // Checked before the key is derived, since four header bytes could otherwise ask for over four
    // billion rounds.
    if (rounds == 0 || rounds > kMaxRounds) return std::nullopt;
    const QByteArray nonce = sealed.mid(8 + kSalt + 4, kNonce);
    QByteArray tag = sealed.mid(8 + kSalt + 4 + kNonce, kTag);
    const QByteArray key = deriveKey(password, salt, rounds);
    if (key.isEmpty()) return std::nullopt;
    return gcm(false, key, nonce, sealed.mid(kHeader), tag);
}

Outcome hdiutil(const Request& request) {
    QStringList args = request.arguments;
    if (args.isEmpty()) return usage("hdiutil");
    const QString command = args.takeFirst();
    if (command == QLatin1String("eject")) {
        if (args.size() != 1 || !args[0].startsWith(QLatin1Char('/'))) return usage("hdiutil");
        return eject(args[0]);
    }
    if (args.isEmpty() || !args.first().startsWith(QLatin1Char('/'))) return usage("hdiutil");
    const QString path = args.takeFirst();
    // The flag is recognised only as the last argument. It is removed so that the rest can be
    // compared with the exact lists accepted below.
    const bool stdinpass = !args.isEmpty() && args.last() == QLatin1String("-stdinpass");
    if (stdinpass) args.removeLast();
    const bool isEncryptedQuery = command == QLatin1String("isencrypted") && !stdinpass;
    const bool isInfo = command == QLatin1String("imageinfo");
    const bool isAttach = command == QLatin1String("attach");
    // The two queries take "-plist" alone; attach takes "-plist -puppetstrings", with or without
    // "-nobrowse", in that order. An unknown command, or isencrypted with a password, is neither a
    // query nor an attach and ends in the usage error.
    if (!(isEncryptedQuery || isInfo) || args != QStringList{QStringLiteral("-plist")}) {
        if (!isAttach || (args != QStringList{QStringLiteral("-plist"), QStringLiteral("-puppetstrings")} &&
                          args != QStringList{QStringLiteral("-plist"), QStringLiteral("-puppetstrings"),
                                              QStringLiteral("-nobrowse")}))
            return usage("hdiutil");
    }
    // The password is standard input up to its zero byte; what follows it is
    // the answer to a licence.
    std::optional<QByteArray> password;
    QByteArray answer = request.input;
    if (stdinpass) {
        const qsizetype zero = request.input.indexOf('\0');
        // Without a zero byte the whole input is the password and the answer is empty, so a
        // licensed image is then not attached. With the input "abc", a zero byte, "Y" and a
        // newline, the password is "abc" and the licence is accepted.
        password = zero < 0 ? request.input : request.input.left(zero);
        answer = zero < 0 ? QByteArray() : request.input.mid(zero + 1);
    }
    QString error;
    const auto image = loadImage(path, password, &error);
    if (!image) return fail("hdiutil", QStringLiteral("%1 failed - %2").arg(command, error));
    if (isEncryptedQuery) return propertyList({{QStringLiteral("encrypted"), image->encrypted}});
    // An opened ISO has at least 0x8006 bytes, so an empty one here means that no password was
    // given.
    if (image->encrypted && image->iso.isEmpty())
        return fail("hdiutil", QStringLiteral("%1 failed - Authentication error").arg(command));
    // Walking the entries also tests whether the archive library can read the image at all, so an
    // unreadable one is refused before attach creates a folder.
    const auto licensed = hasLicence(*image);
    if (!licensed) return fail("hdiutil", QStringLiteral("%1 failed - image not recognized").arg(command));
    if (isInfo) {
        const QVariantMap properties{{QStringLiteral("Encrypted"), image->encrypted},
                                     {QStringLiteral("Software License Agreement"), *licensed},
                                     {QStringLiteral("Partitioned"), false}};
        return propertyList(
            {{QStringLiteral("Format"), QStringLiteral("ISO9660")}, {QStringLiteral("Properties"), properties}});
    }
    return attach(path, *image, *licensed, answer);
}

Outcome installer(const Request& request) {
    const QStringList& args = request.arguments;
    if (args.size() != 4 || args[0] != QLatin1String("-pkg") || args[2] != QLatin1String("-target") ||
        args[3] != QLatin1String("LocalSystem") || !args[1].startsWith(QLatin1Char('/')))
        return usage("installer");
    const auto package = readableFile(args[1]);
    if (!package)
        return fail("installer", QStringLiteral("Error - the package path specified was invalid: '%1'.").arg(args[1]));
    // The package itself is unpacked (bounded, confined) into a scratch folder;
    // its scripts are never run.
    QTemporaryDir scratch;
    // The scratch folder and all that was unpacked into it go when this function returns, on the
    // error paths as well.
    if (!scratch.isValid()) return fail("installer", QStringLiteral("cannot create a scratch folder"));
    const QString error = extractArchive(*package, scratch.path() + QStringLiteral("/pkg"));
    if (!error.isEmpty()) return fail("installer", QStringLiteral("Error - the package is damaged: %1").arg(error));
    QStringList components;
    const QString top = scratch.path() + QStringLiteral("/pkg");
    // A package is a component itself when PackageInfo lies at its top; otherwise its components
    // are the folders ending in ".pkg" that hold one. They are installed in the order they are
    // listed, by name.
    if (QFileInfo(top + QStringLiteral("/PackageInfo")).isFile()) components.append(top);
    for (const HostEntry& entry : listHostFolder(top, ListOrder::ByName).value_or(QList<HostEntry>())) {
        const QString component = top + QLatin1Char('/') + entry.name;
        if (entry.isFolder() && entry.name.endsWith(QLatin1String(".pkg")) &&
            hostEntryKind(component + QStringLiteral("/PackageInfo")) == HostEntry::Kind::File)
            components.append(component);
    }
    if (components.isEmpty()) return fail("installer", QStringLiteral("Error - the package holds no PackageInfo"));

    // Every component's install location is checked before anything lands.
    QList<QString> locations;
    for (const QString& component : std::as_const(components)) {
        QFile info(component + QStringLiteral("/PackageInfo"));
        if (QFileInfo(info.fileName()).isSymLink() || !info.open(QIODevice::ReadOnly) ||
            !QFileInfo(component + QStringLiteral("/Payload")).isFile() ||
            QFileInfo(component + QStringLiteral("/Payload")).isSymLink())
            return fail("installer", QStringLiteral("Error - a component lacks its PackageInfo or Payload"));
        // At most 1 MiB is read, and the break below ends the loop after the root element, the
        // only one that can carry the install location. With another root element the location
        // stays empty and becomes "/", which has to pass the folder check like any other.
        QXmlStreamReader xml(info.read(1 << 20));
        QString location;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("pkg-info"))
                location = xml.attributes().value(QLatin1String("install-location")).toString();
            break;
        }
        if (location.isEmpty()) location = QStringLiteral("/");
        const QString clean = QDir::cleanPath(location);
        // With a further name appended, the location itself is a parent folder of the path to
        // resolve; path() then takes that name off again.
        const auto inner = root::canonicalPath(clean + QStringLiteral("/.probe"));
        const QString real = inner ? QFileInfo(inner->macPath).path() : QString();
        // ".." is looked for in the text as written, because cleanPath has already folded it away:
        // "/Applications/../Library" cleans to "/Library" and would pass, but is refused here.
        const bool allowed =
            clean.startsWith(QLatin1Char('/')) && !location.split(QLatin1Char('/')).contains(QStringLiteral("..")) &&
            (root::liesInside(clean, QStringLiteral("/Applications")) ||
             root::liesInside(clean, QStringLiteral("/Library")) || root::liesInside(clean, root::macHome()));
        // The same three folders are checked again for the resolved path, so a link inside one of
        // them that leads elsewhere is refused although its spelling is allowed.
        const bool stillAllowed = real.isEmpty() || root::liesInside(real, QStringLiteral("/Applications")) ||
                                  root::liesInside(real, QStringLiteral("/Library")) ||
                                  root::liesInside(real, root::macHome());
        if (!allowed || !stillAllowed)
            return fail("installer", QStringLiteral("Error - refused install location '%1'").arg(location));
        locations.append(clean);
    }
    // The two lists share their index: the loop above appends one location for each component or
    // returns.
    for (qsizetype i = 0; i < components.size(); ++i) {
        // The install location is pinned once; the payload lands relative to it.
        QString why;
        const UniqueFd target = removal::openFolder(removal::hostBytes(locations[i]), true, &why);
        if (!target)
            return fail("installer", QStringLiteral("Error - refused install location '%1'").arg(locations[i]));
        // The descriptor is only lent to the call; target keeps it and closes it at the end of
        // each turn.
        const QString landed = extractArchiveInto(components[i] + QStringLiteral("/Payload"), target.get());
        if (!landed.isEmpty())
            return fail("installer", QStringLiteral("Error - the payload did not install: %1").arg(landed));
    }
    Outcome o;
    // The name loses only its last suffix: "Tool.1.2.pkg" is reported as "Tool.1.2". The base path
    // in the text is fixed and does not show the components' locations.
    o.output = "installer: Package name is " + QFileInfo(args[1]).completeBaseName().toUtf8() +
               "\ninstaller: Installing at base path /\ninstaller: The install was successful.\n";
    return o;
}

}  // namespace vb::task
