#pragma once
// The block cipher of the maker's web answers (the signature update list).
//
//   QByteArray plain = QxWebUtility::cryptorData(answer, key, iv, QxWebUtility::Decrypt, QxWebUtility::KindDES);
//
// Kind 1 is DES in CBC mode with PKCS7 padding: the key's bytes cut or padded
// with zero bytes to 8, an initialisation vector of exactly 8 bytes. Other
// kinds are not served. This is how the maker's services obscure their
// answers, not a protection: whoever has the key reads and writes them, so
// callers check what they read (digests, formats) like any outside input.
//
// Answers a null QByteArray on any failure (unknown kind or operation, a
// vector of another size, damaged cipher text or padding); a success is never
// null. Nothing is logged. No shared state beyond OpenSSL's own: safe on any
// thread.

#include "qxutility_export.h"

#include <QByteArray>
#include <QString>

// The 8-byte initialisation vector that the maker's enciphered services share
// (the signature update list, the discount list). One definition per process.
QXUTILITY_EXPORT extern const unsigned char g_iv[8];

class QXUTILITY_EXPORT QxWebUtility {
public:
    enum Operation { Encrypt = 0, Decrypt = 1 };
    enum Kind { KindDES = 1 };

    enum HashKind { HashMD5 = 1 };

    // The digest of the file at `path` as lower-case hex; kind 1 is MD5 (the
    // form of the catalogue's "md5_file"). The file is read in chunks, so its
    // size does not matter. A null QString for another kind or a file that
    // cannot be read whole.
    static QString hashFile(const QString& path, int kind);

    static QByteArray cryptorData(const QByteArray& data, const QByteArray& key, const QByteArray& iv, int operation,
                                  int kind);
};
