/*
 * Carries text through a block cipher and its base64 wrapping, and supplies the base64 and MD5
 * helpers. Both cipher directions meet in doCipher: enciphering goes from UTF-8 to cipher bytes to
 * base64, and deciphering runs the same path backwards, ending in a strict UTF-8 check. A step
 * that fails ends the path with nullopt.
 */
#include "QxSoftware/QxSoftCenter/CryptUtility/CryptUtility.h"

#include "outside/QxUtility/QxWebUtility.h"

#include <QCryptographicHash>
#include <QStringDecoder>

namespace {

int alphabetValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool isBlank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Stateless makes a sequence cut off at the end count as an error. The result is stored as a
// QString before hasError() is asked, because decode() returns a proxy that converts on
// assignment.
std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<QString> CryptUtility::decryptStr(const QString& text, const QString& key) {
    return doCipher(text, key, Decipher);
}

std::optional<QString> CryptUtility::encryptStr(const QString& text, const QString& key) {
    return doCipher(text, key, Encipher);
}

std::optional<QString> CryptUtility::doCipher(const std::optional<QString>& text, const QString& key, int context) {
    if (!text || (context != Encipher && context != Decipher)) return std::nullopt;
    QByteArray input;
    if (context == Decipher) {
        const auto decoded = decodeBase64WithString(*text);
        if (!decoded) return std::nullopt;
        input = *decoded;
    } else {
        input = text->toUtf8();
    }
    // The cut counts bytes, so it may split a multi-byte character. The key "abc" becomes its
    // three bytes and five zero bytes.
    QByteArray keyBytes = key.toUtf8().left(8);
    keyBytes.append(QByteArray(8 - keyBytes.size(), '\0'));
    const QByteArray iv(reinterpret_cast<const char*>(g_iv), 8);
    const int operation = context == Decipher ? QxWebUtility::Decrypt : QxWebUtility::Encrypt;
    const QByteArray output = QxWebUtility::cryptorData(input, keyBytes, iv, operation, QxWebUtility::KindDES);
    // Null means failure here, while an output that is empty but not null goes on as a result.
    if (output.isNull()) return std::nullopt;
    if (context == Decipher) return strictUtf8(output);
    return QString::fromLatin1(output.toBase64());
}

QString CryptUtility::encodeBase64WithString(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toBase64());
}

std::optional<QString> CryptUtility::encodeBase64WithData(const QByteArray& data) {
    if (data.isEmpty()) return std::nullopt;
    return QString::fromLatin1(data.toBase64());
}

std::optional<QByteArray> CryptUtility::decodeBase64WithString(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 3 / 4 + 3);
    int group[4] = {0, 0, 0, 0};
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // This must come before the narrowing to char, which would turn U+0141 into 0x41, a valid
        // "A".
        if (unit > 0x7f) return std::nullopt;
        const char c = char(unit);
        if (isBlank(c)) continue;
        if (c == '=') {
            const bool nextIsPad = i + 1 < text.size() && text.at(i + 1) == u'=';
            if (count == 1 && !nextIsPad) return std::nullopt;
            continue;
        }
        const int value = alphabetValue(c);
        if (value < 0) return std::nullopt;
        group[count++] = value;
        // Four 6-bit values give three bytes: "TWFu" is 19, 22, 5, 46 and becomes 77, 97, 110,
        // which is "Man".
        if (count == 4) {
            out.append(char((group[0] << 2) | (group[1] >> 4)));
            out.append(char(((group[1] & 0x0f) << 4) | (group[2] >> 2)));
            out.append(char(((group[2] & 0x03) << 6) | group[3]));
            count = 0;
        }
    }
    // Two left-over characters hold one whole byte and three hold two; a single one has just 6
    // bits and is dropped. "QQ==" leaves 16 and 16, giving 65, "A".
    if (count >= 2) out.append(char((group[0] << 2) | (group[1] >> 4)));
    if (count == 3) out.append(char(((group[1] & 0x0f) << 4) | (group[2] >> 2)));
    return out;
}

QString CryptUtility::md5ForString(const QString& text) {
    QByteArray bytes = text.toUtf8();
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    return md5ForData(bytes);
}

QString CryptUtility::md5ForData(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}
