#pragma once
// The stored-value cipher: a reversible, deterministic text cipher for paths,
// addresses and signature texts kept in the suite's files (signature databases,
// the firewall rule store), so that they are not readable in the file.
//
//   QString stored = qxEncryptString(path);   // base64 text, or a null QString
//   QString plain  = qxDecryptString(stored); // the path again
//
// Triple DES (three keys, EDE) in CBC mode with PKCS7 padding, written as base64.
// The same plain text always gives the same cipher text: callers find a stored
// row again by enciphering its plain key and comparing texts. Every process of
// the suite must produce and accept byte-identical text.
//
// The built-in key is compiled into the library, so this is obfuscation, not
// protection: never use it for secrets. The key is never logged.
//
// A null QString stands for "no value": every failure answers one (empty
// input, malformed base64, a wrong key or damaged text, deciphered bytes that
// are not UTF-8, a mode other than 0). Nothing is logged. No shared state: safe
// on any thread.

#include "qxcrypt_export.h"

#include <QByteArray>
#include <QString>

// Enciphers the text with the built-in key; null for an empty or null text.
QXCRYPT_EXPORT QString qxEncryptString(const QString& text);
// Deciphers a text made by qxEncryptString; null when it does not decipher.
QXCRYPT_EXPORT QString qxDecryptString(const QString& text);

// The whole text operation: encipher (UTF-8 bytes, cipher, base64) or decipher
// (base64, cipher, strict UTF-8). A non-empty `key` overlays the built-in key
// from its first byte with its UTF-8 bytes (at most 24); the initialisation
// vector stays the built-in one. `mode` must be 0.
QXCRYPT_EXPORT QString QxCrypt(const QString& text, bool encipher, const QString& key, int mode);

// The block-cipher step over bytes, with the key overlay described above (a
// null or empty `key` means the built-in key). Answers a null QByteArray on
// failure; a successful result is never null (deciphering one padding block
// gives empty, non-null bytes).
QXCRYPT_EXPORT QByteArray QxCryptInter(const QByteArray& data, bool encipher, const QByteArray& key, int mode);

// Base64 without line breaks, "=" padding; an empty text for empty data.
QXCRYPT_EXPORT QString QxEncodeBase64(const QByteArray& data);
// Decodes groups of four characters; null unless the length is a positive
// multiple of 4. Characters outside the alphabet are not refused here (they
// count as "A"); the cipher step that follows refuses what they make.
QXCRYPT_EXPORT QByteArray QxDecodeBase64(const QString& text);
