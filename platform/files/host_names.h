#pragma once
// File names as the host's file system gives them: bytes, usually UTF-8. A
// name that is not valid UTF-8 still names one file, and the listings that
// carry names as text must keep it exact, so that what is measured, shown and
// removed is that file and no other.
//
// Text form ("escaped"): valid UTF-8 reads as itself; each byte that is not
// part of a valid sequence reads as the lone surrogate U+DC80..U+DCFF of that
// byte. No valid name reads as a lone surrogate, so the form is exact both
// ways, and a path joined from escaped names stays exact:
//
//   const QString name = vb::decodeHostName(bytes);     // "caf\uDCE9"
//   vb::encodeHostName(base + u'/' + name);             // ".../caf\xE9"
//
// Escaped text is never shown and never handed to code that encodes paths
// itself (QFile, QFileInfo, QDir): those would reach another file, or none.
// showHostName() gives the text to show.

#include "platform_files_export.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace vb {

// `bytes` as escaped text (see above).
PLATFORM_FILES_EXPORT QString decodeHostName(const QByteArray& bytes);
// The bytes of escaped text: decodeHostName() undone; other text as UTF-8.
PLATFORM_FILES_EXPORT QByteArray encodeHostName(const QString& text);
// True when `text` holds a byte of a name that is not valid UTF-8.
PLATFORM_FILES_EXPORT bool hasRawBytes(const QString& text);
// The text to show with each such byte written out ("caf\xE9.cache").
PLATFORM_FILES_EXPORT QString markHostName(const QString& text);
// The text to show: each such byte as U+FFFD.
PLATFORM_FILES_EXPORT QString showHostName(const QString& text);

// A file URL of escaped text (a host path): its bytes percent-encoded, so that
// the URL names that file exactly, also for a program given its ASCII text.
PLATFORM_FILES_EXPORT QUrl hostFileUrl(const QString& hostPath);
// The escaped host path of a local file URL (its percent-encoded bytes read
// back exactly); a null string for any other URL.
PLATFORM_FILES_EXPORT QString hostPathOfFileUrl(const QUrl& url);

}  // namespace vb
