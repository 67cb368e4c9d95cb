#pragma once
// A file as the finders found it: its Mac path as text and its host path as
// the file system names it. A name that is not valid UTF-8 has no exact text
// (the Mac path shows each invalid byte as U+FFFD, so names differing only in
// such bytes read alike, and may read like a different file really named with
// U+FFFD); every action on the file goes by the host path's bytes, and the
// text is only shown.

#include "qxcleaner_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include "platform/files/pinned_removal.h"

struct QXCLEANER_EXPORT QxFilePath {
    QString path;         // Mac path (invalid bytes as U+FFFD)
    QByteArray hostPath;  // exact bytes of the host path; empty: the Mac path says it all
    // The file found there (device and inode), handed to its removal so that
    // only that file goes; zeros when it was not seen.
    vb::removal::Identity found = {};

    // A file known by its Mac path only (its name is valid UTF-8).
    static QxFilePath fromPath(const QString& macPath);
    // A file known by its Mac path as the listings give it, where a name that
    // is not valid UTF-8 is escaped (platform/files/host_names.h): such a path
    // keeps its bytes as the host path and reads with U+FFFD; any other path
    // is taken as fromPath() takes it.
    static QxFilePath fromListing(const QString& macPath);
    // The Mac path as the listings write it: exact also for a name that is not
    // valid UTF-8 (escaped); "" when the host path lies outside the system root.
    QString listingPath() const;
    // The host path's bytes: `hostPath`, or the Mac path resolved under the
    // system root when none was kept.
    QByteArray hostBytes() const;
    // The Mac path for showing: exact where the name is valid UTF-8, else each
    // invalid byte marked as "\xHH" (two upper-case hexadecimal digits), so
    // that names differing only in such bytes read differently.
    QString displayPath() const;

    friend bool operator==(const QxFilePath& a, const QxFilePath& b) { return a.hostBytes() == b.hostBytes(); }
};

// `bytes` read as UTF-8, each byte that is not part of a valid sequence shown
// as "\xHH".
QXCLEANER_EXPORT QString qxMarkedText(const QByteArray& bytes);

// Every host path's bytes, in order.
QXCLEANER_EXPORT QList<QByteArray> qxHostPaths(const QList<QxFilePath>& files);
// Every file's identity as found, in order.
QXCLEANER_EXPORT QList<vb::removal::Identity> qxIdentities(const QList<QxFilePath>& files);
