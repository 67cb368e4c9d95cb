#pragma once
// The string cipher and encodings of the maker's software services.
//
//   std::optional<QString> plain = CryptUtility::decryptStr(answerText, key);
//
// The cipher is single DES in CBC mode with PKCS7 padding, the key's UTF-8
// bytes cut or padded with zero bytes to 8, and the shared vector g_iv: this is
// what the discount service speaks, an obscuring of its answers and no
// protection, so callers check what they read like any outside input. Every
// failure gives nothing and nothing is logged. No state: safe on any thread.

#include "qxsoftware_export.h"

#include <QByteArray>
#include <QString>
#include <optional>

class QXSOFTWARE_EXPORT CryptUtility {
public:
    enum Context { Encipher = 0, Decipher = 1 };

    // base64 cipher text -> plain text (nothing when it does not decode,
    // decipher or read as UTF-8).
    static std::optional<QString> decryptStr(const QString& text, const QString& key);
    // plain text -> base64 cipher text.
    static std::optional<QString> encryptStr(const QString& text, const QString& key);
    static std::optional<QString> doCipher(const std::optional<QString>& text, const QString& key, int context);

    // Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
    static QString encodeBase64WithString(const QString& text);
    // Nothing for empty data.
    static std::optional<QString> encodeBase64WithData(const QByteArray& data);
    // ASCII only; blanks (tab, LF, FF, CR, space) are skipped, "=" is passed
    // over except directly after a group's first character when no "="
    // follows it; any other character outside the alphabet gives nothing. A
    // trailing partial group gives its complete bytes.
    static std::optional<QByteArray> decodeBase64WithString(const QString& text);

    // MD5 as 32 lower-case hex digits: of the text's UTF-8 bytes up to the first NUL, of the data.
    static QString md5ForString(const QString& text);
    static QString md5ForData(const QByteArray& data);
};
