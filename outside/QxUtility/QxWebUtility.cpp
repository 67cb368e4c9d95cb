/*
 * Enciphers and deciphers byte arrays with DES and computes MD5 digests of files, both through
 * OpenSSL's EVP interface. The cipher comes from a private library context that is built once, on
 * first use, and shared by later calls; the digest uses the default context. Each call owns its
 * working contexts through unique_ptr, so every early return releases them.
 */
#include "outside/QxUtility/QxWebUtility.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <mutex>

// The header's extern declaration must be seen first: a const at namespace scope would otherwise
// have internal linkage and other files could not link to it.
const unsigned char g_iv[8] = {0x5e, 0x1b, 0x09, 0xa4, 0xc2, 0xd7, 0xf3, 0x68};

namespace {

// DES lives in OpenSSL's legacy provider. It is loaded into a library context
// of our own, so the rest of the process keeps OpenSSL's defaults.
OSSL_LIB_CTX* legacyContext() {
    // The result is kept for the life of the process, including a failure: if a provider cannot be
    // loaded, later calls get nullptr without another try.
    static OSSL_LIB_CTX* context = [] {
        OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
        if (ctx && (!OSSL_PROVIDER_load(ctx, "legacy") || !OSSL_PROVIDER_load(ctx, "default"))) {
            OSSL_LIB_CTX_free(ctx);
            ctx = nullptr;
        }
        return ctx;
    }();
    return context;
}

constexpr int kBlock = 8;

}  // namespace

QByteArray QxWebUtility::cryptorData(const QByteArray& data, const QByteArray& key, const QByteArray& iv, int operation,
                                     int kind) {
    if (kind != KindDES || (operation != Encrypt && operation != Decrypt) || iv.size() != kBlock) return {};
    // Padded cipher text is at least one whole block, so an empty input or a length such as 12
    // cannot be valid.
    if (operation == Decrypt && (data.isEmpty() || data.size() % kBlock != 0)) return {};
    OSSL_LIB_CTX* context = legacyContext();
    if (!context) return {};

    // A 5-byte key gets three zero bytes and a 12-byte key loses its last four; an 8-byte key is
    // used as it is.
    QByteArray k = key.left(kBlock);
    k.append(QByteArray(kBlock - k.size(), '\0'));
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(EVP_CIPHER_fetch(context, "DES-CBC", nullptr),
                                                                   EVP_CIPHER_free);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!cipher || !ctx) return {};
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(k.constData());
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.constData());
    bool ok =
        EVP_CipherInit_ex2(ctx.get(), cipher.get(), keyBytes, ivBytes, operation == Encrypt ? 1 : 0, nullptr) == 1;
    // The cipher context has taken in the key by now, so this copy is wiped, also when the
    // initialisation failed.
    OPENSSL_cleanse(k.data(), size_t(k.size()));

    // Padding adds 1 to 8 bytes: 8 bytes of plain text become 16, and empty plain text becomes 8.
    QByteArray out(data.size() + kBlock, Qt::Uninitialized);
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int tail = 0;
    ok = ok && EVP_CipherUpdate(ctx.get(), outBytes, &written, reinterpret_cast<const unsigned char*>(data.constData()),
                                int(data.size())) == 1;
    // Writes the last block; when decrypting, this is also where bad padding shows up as a
    // failure.
    ok = ok && EVP_CipherFinal_ex(ctx.get(), outBytes + written, &tail) == 1;
    if (!ok) return {};
    out.resize(written + tail);
    // A block holding nothing but padding decrypts to zero bytes, which must stay distinct from
    // the null array that means failure.
    if (out.isNull()) out = QByteArray("");
    return out;
}

QString QxWebUtility::hashFile(const QString& path, int kind) {
    if (kind != HashMD5) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return {};
    constexpr qint64 kChunk = qint64(1) << 20;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        const qint64 n = file.read(buffer.get(), kChunk);
        // A read error discards the partial digest, so a digest is only answered for a file read
        // to its end.
        if (n < 0) return {};
        if (n == 0) break;
        if (EVP_DigestUpdate(ctx.get(), buffer.get(), size_t(n)) != 1) return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex());
}
