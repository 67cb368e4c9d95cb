#pragma once
// The trust list: files the user trusts, passed over by later scans as long as
// they lie at the same path with the same content. Kept in the main
// application's defaults under "TrustFileKey" as an array of records, oldest
// first, whose texts are enciphered with the stored-value cipher:
//
//   "TrustFilePath"   the file's path, enciphered
//   "TrustTrojanName" the detection (or family) name, enciphered
//   "TrustFileHash"   the file's digest text as the scan computed it, enciphered
//   "TrustFileSize"   the size in bytes, plain
//
// A value that is missing is left out of its record. Trusting the same path
// with the same digest again keeps the one record there is. Every call reads
// and writes the defaults; safe from any thread.

#include "qxsecurity_export.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include "QxSecurity/QxTorjan/QxTorjanResultItems.h"

namespace vb {
class UserDefaults;
}

class QXSECURITY_EXPORT QxTrustFileManager {
public:
    static constexpr const char* kTrustFileKey = "TrustFileKey";

    // The manager over the program's own defaults (made once, thread-safely).
    static QxTrustFileManager& sharedManager();
    // A manager over other defaults (tests).
    explicit QxTrustFileManager(vb::UserDefaults& defaults);

    // Appends a record for the hit unless one of the same path and digest is
    // there; true when a record was added.
    bool addTrustFile(const QxTorjanResultItems& hit);
    // Copies of the records with the path and name deciphered (a value that
    // does not decipher is left out); the digest stays enciphered.
    QList<QVariantMap> allTrustItems() const;
    // Removes the first record of the plain path; stores the list again.
    void removeTrustFile(const QString& path);
    // True when a record holds this path and this digest text. Records are
    // compared deciphered here and in the two operations above, so a record in
    // another valid encoding of the same cipher text counts as well.
    bool isTrusted(const QString& path, const QString& hashCode) const;

private:
    vb::UserDefaults& defaults_;
};
