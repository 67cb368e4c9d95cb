/*
 * Turns text into base64 cipher text and back. QxCrypt drives both directions: enciphering goes
 * UTF-8, QxCryptInter, QxEncodeBase64, and deciphering runs the reverse and ends in a strict UTF-8
 * check. Each step reports failure as a null value, while an empty result is non-null, so the
 * steps are tested with isNull and not isEmpty. Key material lives in a KeyBuffer for the length
 * of one QxCryptInter call and is wiped when that returns.
 */
#include "QxCommon/QxCrypt.h"

#include <QStringDecoder>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace {

constexpr int kBlockSize = 8;
// Three DES keys of 8 bytes each.
constexpr int kKeySize = 24;

// The built-in key is assembled from three constants on each use and wiped
// afterwards, so it never lies in the binary or in memory as one piece. The
// initialisation vector is the first constant's bytes.
constexpr uint64_t kPart1 = 0x5a3c91e7b2048d6full;
constexpr uint64_t kPart2 = 0xc71e08a4693fb25dull;
constexpr uint64_t kPart3 = 0x2e9b5d70f4a1c836ull;

// Writes `value` into eight bytes, least significant first (the byte order
// the stored values were made with), independent of the host.
void putLittleEndian(unsigned char* out, uint64_t value) {
    // For 0x0102030405060708 this writes 08 first and 01 last.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Holds the key and vector for one operation. The destructor wipes them on every return path, and
// copying is forbidden so that no second copy is left behind.
struct KeyBuffer {
    std::array<unsigned char, kKeySize> key{};
    std::array<unsigned char, kBlockSize> iv{};
    KeyBuffer() {
        putLittleEndian(key.data(), kPart1);
        putLittleEndian(key.data() + 8, kPart2);
        putLittleEndian(key.data() + 16, kPart3);
        putLittleEndian(iv.data(), kPart1);
    }
    ~KeyBuffer() {
        // OPENSSL_cleanse is used because a plain memset before destruction may be optimised away.
        OPENSSL_cleanse(key.data(), key.size());
        OPENSSL_cleanse(iv.data(), iv.size());
    }
    KeyBuffer(const KeyBuffer&) = delete;
    KeyBuffer& operator=(const KeyBuffer&) = delete;
};

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// The character at index 64 is the padding sign, matching kPad.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr int kPad = 64;

// Position of the character in the alphabet ("=" is 64); anything else counts as 0.
int alphabetIndex(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z') return u - 'A';
    if (u >= 'a' && u <= 'z') return u - 'a' + 26;
    if (u >= '0' && u <= '9') return u - '0' + 52;
    if (u == '+') return 62;
    if (u == '/') return 63;
    if (u == '=') return kPad;
    return 0;
}

}  // namespace

QByteArray QxCryptInter(const QByteArray& data, bool encipher, const QByteArray& key, int mode) {
    if (mode != 0) return {};
    KeyBuffer material;
    if (!key.isEmpty()) {
        // A 5-byte key replaces bytes 0 to 4 and leaves the other 19 built-in; bytes after the
        // 24th are ignored.
        const auto n = std::min<qsizetype>(key.size(), kKeySize);
        std::copy_n(key.constData(), n, reinterpret_cast<char*>(material.key.data()));
    }

    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return {};
    if (EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, material.key.data(), material.iv.data(),
                          encipher ? 1 : 0) != 1)
        return {};
    EVP_CIPHER_CTX_set_padding(ctx.get(), 1);

    // OpenSSL takes the length as an int, and the output may be one block longer than the input.
    if (data.size() > INT32_MAX - kBlockSize) return {};
    // Padding adds 1 to 8 bytes: 13 bytes encipher to 16, and 16 encipher to 24, so one extra
    // block is enough.
    QByteArray out(data.size() + kBlockSize, Qt::Uninitialized);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    // Empty input skips the update. Enciphering it still yields one block of padding from the
    // final call, whereas deciphering it fails there.
    if (!data.isEmpty() &&
        EVP_CipherUpdate(ctx.get(), dst, &written, reinterpret_cast<const unsigned char*>(data.constData()),
                         static_cast<int>(data.size())) != 1)
        return {};
    int last = 0;
    // When deciphering, this checks and strips the padding; a length that is not a multiple of 8
    // or malformed padding ends in a null result.
    if (EVP_CipherFinal_ex(ctx.get(), dst + written, &last) != 1) return {};
    const int total = written + last;
    // Keeps an empty success distinct from the null that means failure.
    if (total == 0) return QByteArray("", 0);
    out.truncate(total);
    return out;
}

QString QxEncodeBase64(const QByteArray& data) {
    if (data.isEmpty()) return QStringLiteral("");
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype n = data.size();
    QString out;
    // Each started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((n + 2) / 3 * 4);
    for (qsizetype i = 0; i < n; i += 3) {
        const unsigned b0 = in[i];
        const unsigned b1 = i + 1 < n ? in[i + 1] : 0;
        const unsigned b2 = i + 2 < n ? in[i + 2] : 0;
        // Three bytes are cut into four 6-bit indices. The single byte 77 gives 19 and 16, written
        // "TQ==", as the two missing bytes become padding.
        out += QLatin1Char(kAlphabet[b0 >> 2]);
        out += QLatin1Char(kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)]);
        out += QLatin1Char(i + 1 < n ? kAlphabet[((b1 & 0x0f) << 2) | (b2 >> 6)] : '=');
        out += QLatin1Char(i + 2 < n ? kAlphabet[b2 & 0x3f] : '=');
    }
    return out;
}

QByteArray QxDecodeBase64(const QString& text) {
    const qsizetype n = text.size();
    if (n == 0 || n % 4 != 0) return {};
    QByteArray out;
    out.reserve(n / 4 * 3);
    for (qsizetype i = 0; i < n; i += 4) {
        const int c0 = alphabetIndex(text[i]);
        const int c1 = alphabetIndex(text[i + 1]);
        const int c2 = alphabetIndex(text[i + 2]);
        const int c3 = alphabetIndex(text[i + 3]);
        // Reverses the split: "TQ==" has c0 = 19 and c1 = 16, so 19 * 4 + 1 = 77. The cast to
        // uint8_t drops the bits that belong to the previous byte.
        out += static_cast<char>(static_cast<uint8_t>((c0 << 2) | (c1 >> 4)));
        // Padding in third place means the group carries one byte; in fourth place, two.
        if (c2 == kPad) continue;
        out += static_cast<char>(static_cast<uint8_t>((c1 << 4) | (c2 >> 2)));
        if (c3 == kPad) continue;
        out += static_cast<char>(static_cast<uint8_t>((c2 << 6) | c3));
    }
    return out;
}

QString QxCrypt(const QString& text, bool encipher, const QString& key, int mode) {
    if (text.isEmpty()) return {};
    const QByteArray keyBytes = key.isEmpty() ? QByteArray() : key.toUtf8();
    if (encipher) {
        const QByteArray cipher = QxCryptInter(text.toUtf8(), true, keyBytes, mode);
        if (cipher.isNull()) return {};
        return QxEncodeBase64(cipher);
    }
    const QByteArray bytes = QxDecodeBase64(text);
    if (bytes.isNull()) return {};
    const QByteArray plain = QxCryptInter(bytes, false, keyBytes, mode);
    if (plain.isNull()) return {};
    // Reached when the cipher text held nothing but a padding block.
    if (plain.isEmpty()) return QStringLiteral("");
    // Bytes are taken exactly: a leading byte-order mark stays part of the text.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString result = utf8.decode(plain);
    // Stateless decoding also counts a sequence cut off at the end as an error.
    if (utf8.hasError()) return {};
    return result;
}

QString qxEncryptString(const QString& text) { return QxCrypt(text, true, QString(), 0); }

QString qxDecryptString(const QString& text) { return QxCrypt(text, false, QString(), 0); }
