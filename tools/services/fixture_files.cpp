/*
 * Builds small sample applications as a zip, a disk image or a flat package, draws icons from a
 * seed, and enciphers or deciphers text with DES, giving each result back as bytes. The zip is put
 * together in memory by ZipWriter; the image and the package start as a bundle in a temporary
 * folder, which the image maker packs and which is read back before the folder is removed. Both
 * routes take their property list from applicationInfo(), so the three forms describe the same
 * application. A failed image or package comes back empty, a failed cipher call as nullopt.
 */
#include "tools/services/fixture_files.h"

#include "platform/values/plist.h"
#include "tools/imagemaker/imagemaker.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QVariantMap>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

namespace vb::services {

namespace {

// Stamped on each zip entry in place of the current time, which would make the bytes differ from
// one run to the next.
constexpr time_t kFixtureTime = 1767225600;  // 2026-01-01 00:00:00 UTC

// Collects a zip archive in `out`. Call add() for each entry and then finish() once. libarchive
// keeps the address of this object for its write callback, so a writer must stay where it was made
// and must not be copied.
struct ZipWriter {
    archive* a = archive_write_new();
    QByteArray out;

    ZipWriter() {
        // The format has to be chosen before the archive is opened. Opening passes `this` as the
        // callback's data, which is how the static write() finds its buffer.
        archive_write_set_format_zip(a);
        archive_write_open(a, this, nullptr, &ZipWriter::write, nullptr);
    }
    // Freeing also closes an archive that is still open, which can call write() once more. `out`
    // is still alive then, because members are destroyed after this body has run.
    ~ZipWriter() { archive_write_free(a); }

    // Static because libarchive calls it as a plain C function. Returning the full length reports
    // that the whole block was taken; a negative value would signal an error.
    static la_ssize_t write(archive*, void* self, const void* buffer, size_t length) {
        static_cast<ZipWriter*>(self)->out.append(static_cast<const char*>(buffer), qsizetype(length));
        return la_ssize_t(length);
    }

    // `mode` is the octal permission set, such as 0755. The size must be set before the header is
    // written, since it tells libarchive how much data the entry takes; a folder has size 0 and no
    // data step.
    void add(const QString& path, const QByteArray& data, int mode, bool folder = false) {
        archive_entry* e = archive_entry_new();
        const QByteArray name = path.toUtf8();
        archive_entry_set_pathname(e, name.constData());
        archive_entry_set_filetype(e, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, mode);
        archive_entry_set_size(e, folder ? 0 : data.size());
        archive_entry_set_mtime(e, kFixtureTime, 0);
        archive_write_header(a, e);
        if (!folder) archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(e);
    }

    QByteArray finish() {
        // Closing writes the zip's central directory, so `out` is not a complete archive before
        // this and nothing can be added after it.
        archive_write_close(a);
        return out;
    }
};

bool loadLegacyProvider() {
    // Single DES lives in OpenSSL 3's legacy provider.
    static const bool loaded = [] {
        // Loading a provider by name stops OpenSSL from loading its default one by itself, so the
        // default is named as well; without it the usual algorithms would be gone from this
        // process. The static initialiser makes this happen once, even with several threads.
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
        return true;
    }();
    return loaded;
}

// Works in both directions, chosen by `encrypt`, for the two base64 functions at the end. It gives
// nullopt for an IV that is not 8 bytes long, a cipher that is not available, or a failed step.
std::optional<QByteArray> des(const QByteArray& input, const QByteArray& key, const QByteArray& iv, bool encrypt) {
    loadLegacyProvider();
    if (iv.size() != 8) return std::nullopt;
    // Brings the key to exactly 8 bytes: one of 11 bytes loses its last three, one of 5 gets three
    // zero bytes. left() never gives more than 8, so the count of zeros cannot go negative.
    QByteArray k = key.left(8);
    k.append(QByteArray(8 - k.size(), '\0'));
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
    // One of the two may exist without the other. The context frees itself, and EVP_CIPHER_free()
    // accepts null, so the cipher can be released in either case.
    if (!ctx || !cipher) {
        EVP_CIPHER_free(cipher);
        return std::nullopt;
    }
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(k.constData());
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.constData());
    bool ok = EVP_CipherInit_ex2(ctx.get(), cipher, keyBytes, ivBytes, encrypt ? 1 : 0, nullptr) == 1;
    // The context holds its own reference after the set-up, so this one can go at once, whether or
    // not the set-up worked.
    EVP_CIPHER_free(cipher);
    // Padding adds 1 to 8 bytes, so 16 spare bytes are enough: 10 bytes of input become 16, and 16
    // become 24.
    QByteArray out(input.size() + 16, '\0');
    int written = 0, tail = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    ok = ok && EVP_CipherUpdate(ctx.get(), outBytes, &written,
                                reinterpret_cast<const unsigned char*>(input.constData()), int(input.size())) == 1;
    // Writes the last block behind what the update step produced. For 10 bytes of plain text the
    // update gives 8 and this step 8 more. When deciphering it also checks the padding, so damaged
    // input or a wrong key usually fails here.
    ok = ok && EVP_CipherFinal_ex(ctx.get(), outBytes + written, &tail) == 1;
    if (!ok) return std::nullopt;
    // Cuts the spare room off; both counts are needed, as either step may write nothing.
    out.resize(written + tail);
    return out;
}

}  // namespace

namespace {

// The name also serves as CFBundleExecutable, so the file under Contents/MacOS must bear exactly
// this name. Both ways of building the bundle keep to that.
QVariantMap applicationInfo(const QString& name, const QString& identifier, const QString& version) {
    QVariantMap info;
    info["CFBundleName"] = name;
    info["CFBundleIdentifier"] = identifier;
    info["CFBundleExecutable"] = name;
    info["CFBundlePackageType"] = QStringLiteral("APPL");
    info["CFBundleShortVersionString"] = version;
    info["CFBundleVersion"] = version;
    info["CFBundleInfoDictionaryVersion"] = QStringLiteral("6.0");
    return info;
}

// "<folder>/<name>.app" on disk.
bool writeApplication(const QString& folder, const QString& name, const QString& identifier, const QString& version) {
    const QString app = folder + u'/' + name + QStringLiteral(".app/Contents");
    // mkpath() also creates the missing folders above, including `folder` itself, so callers need
    // not make it first.
    if (!QDir().mkpath(app + QStringLiteral("/MacOS"))) return false;
    if (!vb::writePlistFile(app + QStringLiteral("/Info.plist"), applicationInfo(name, identifier, version),
                            vb::PlistFormat::Xml, vb::kOwnPlistBound))
        return false;
    QFile executable(app + QStringLiteral("/MacOS/") + name);
    if (!executable.open(QIODevice::WriteOnly) || executable.write("#!/bin/sh\nexit 0\n") < 0) return false;
    executable.close();
    // Read and run for everybody, write for the owner: the same 0755 that the zip gives its
    // executable.
    return executable.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther);
}

// A file that cannot be opened gives an empty array, which callers cannot tell from an empty file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Folders are added before what they hold. For the name "Demo" the last entry is
// "Demo.app/Contents/MacOS/Demo", which matches the CFBundleExecutable in the property list.
QByteArray makeApplicationZip(const QString& name, const QString& identifier, const QString& version) {
    const QVariantMap info = applicationInfo(name, identifier, version);
    ZipWriter zip;
    const QString app = name + QStringLiteral(".app/");
    zip.add(app, {}, 0755, true);
    zip.add(app + "Contents/", {}, 0755, true);
    zip.add(app + "Contents/MacOS/", {}, 0755, true);
    zip.add(app + "Contents/Info.plist", vb::writePlist(info, vb::PlistFormat::Xml, vb::kOwnPlistBound), 0644);
    zip.add(app + "Contents/MacOS/" + name, "#!/bin/sh\nexit 0\n", 0755);
    return zip.finish();
}

// The temporary folder and all in it are deleted when this returns, so the finished image is read
// into memory first. An unusable temporary folder is noticed before anything is written.
QByteArray makeApplicationImage(const QString& name, const QString& identifier, const QString& version, bool licensed) {
    QTemporaryDir work;
    const QString volume = work.filePath(QStringLiteral("volume"));
    if (!work.isValid() || !writeApplication(volume, name, identifier, version)) return {};
    vb::imagemaker::ImageSpec spec;
    spec.volumeName = name;
    if (licensed) spec.licence = "You agree to use this software kindly.\n";
    const QString image = work.filePath(QStringLiteral("image.dmg"));
    // writeImage() answers with text, and an empty answer means success; hence the test for not
    // empty. writePackage() is read the same way.
    if (!vb::imagemaker::writeImage(volume, image, spec).isEmpty()) return {};
    return readAll(image);
}

// Takes the same path as makeApplicationImage(), but the identifier goes to the package itself as
// well as into the application's property list.
QByteArray makeApplicationPackage(const QString& name, const QString& identifier, const QString& version) {
    QTemporaryDir work;
    const QString payload = work.filePath(QStringLiteral("payload"));
    if (!work.isValid() || !writeApplication(payload, name, identifier, version)) return {};
    vb::imagemaker::PackageSpec spec;
    spec.identifier = identifier;
    spec.installLocation = QStringLiteral("/Applications");
    const QString package = work.filePath(QStringLiteral("app.pkg"));
    if (!vb::imagemaker::writePackage(payload, package, spec).isEmpty()) return {};
    return readAll(package);
}

QByteArray makeIconPng(const QString& seed) {
    const QByteArray digest = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Md5);
    // Scales a byte to a hue: 0 gives 0, 128 gives 180 and 255 gives 358, so the result stays
    // within the 0 to 359 that fromHsv() accepts.
    const int hue = (static_cast<unsigned char>(digest[0]) * 360) / 256;
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved, so that all drawing is
        // finished by then.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromHsv(hue, 150, 220));
        p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
        p.setBrush(QColor(255, 255, 255, 230));
        // The second digest byte picks the mark, apart from the first, which picked the colour. A
        // value of 7 leaves 1 and gives the square.
        switch (static_cast<unsigned char>(digest[1]) % 3) {
        case 0: p.drawEllipse(QRectF(20, 20, 24, 24)); break;
        case 1: p.drawRect(QRectF(20, 20, 24, 24)); break;
        default: {
            QPainterPath triangle;
            triangle.moveTo(32, 18);
            triangle.lineTo(46, 44);
            triangle.lineTo(18, 44);
            triangle.closeSubpath();
            p.drawPath(triangle);
        }
        }
    }
    QByteArray png;
    // The buffer writes straight into `png`, which is what the function returns.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

std::optional<QByteArray> desEncryptBase64(const QByteArray& plain, const QByteArray& key, const QByteArray& iv) {
    auto cipher = des(plain, key, iv, true);
    if (!cipher) return std::nullopt;
    return cipher->toBase64();
}

std::optional<QByteArray> desDecryptBase64(const QByteArray& base64, const QByteArray& key, const QByteArray& iv) {
    // Strict decoding: a character outside the base64 alphabet makes the call fail, where the
    // default would skip it and pass altered bytes on to the cipher.
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return des(*decoded, key, iv, false);
}

}  // namespace vb::services
