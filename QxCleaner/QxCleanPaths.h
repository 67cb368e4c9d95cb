#pragma once
// Path helpers of the cleaner library. Paths are Mac paths ("/Users/<login>/
// Library/Caches/..."), as the junk tables and the exclude list write them; the
// disk is only reached through qxSizeAtPath / qxFileExistsAtPath, which resolve
// them under the system root. A name that is not valid UTF-8 comes from the
// listings escaped (platform/files/host_names.h) and is reached by its bytes.

#include "qxcleaner_export.h"

#include <QHash>
#include <QString>

#include <cstdint>

// `path` with `component` appended: exactly one "/" between them
// ("/a/" + "b" and "/a" + "/b" both give "/a/b"). An empty component answers
// `path` without its trailing "/".
QXCLEANER_EXPORT QString qxAppendPathComponent(const QString& path, const QString& component);
// The last component ("/a/b.txt" -> "b.txt", "/a/b/" -> "b", "/" -> "/").
QXCLEANER_EXPORT QString qxLastPathComponent(const QString& path);
// The path without its last component ("/a/b" -> "/a", "/a" -> "/", "/" -> "/",
// "a" -> "").
QXCLEANER_EXPORT QString qxDeletingLastPathComponent(const QString& path);
// The extension of the last component, without the dot ("x.app" -> "app",
// "x" and ".hidden" -> "").
QXCLEANER_EXPORT QString qxPathExtension(const QString& path);
// The last component without its extension ("/a/fr.lproj" -> "fr").
QXCLEANER_EXPORT QString qxBaseName(const QString& path);

// The size in bytes of the file or folder tree at the Mac path, measured now
// with the core library's caluactionSize; 0 when there is nothing to count.
// Inside a QxSizeMemo scope on the calling thread, a path already measured in
// that scope answers the same size without being walked again.
QXCLEANER_EXPORT std::uint64_t qxSizeAtPath(const QString& macPath);

// One moment of measuring: while it lives, qxSizeAtPath on this thread measures
// each path once (the exclude filter and the item that then takes the path ask
// for the same size). Scopes nest; an inner one shares the outer one's sizes.
class QXCLEANER_EXPORT QxSizeMemo {
public:
    QxSizeMemo();
    // A scope that already knows these sizes (measured elsewhere, for instance
    // on a scan thread before a hand-off to the main thread).
    explicit QxSizeMemo(const QHash<QString, std::uint64_t>& known);
    ~QxSizeMemo();
    QxSizeMemo(const QxSizeMemo&) = delete;
    QxSizeMemo& operator=(const QxSizeMemo&) = delete;

private:
    QxSizeMemo* outer_;
    QHash<QString, std::uint64_t> sizes_;
    friend std::uint64_t qxSizeAtPath(const QString& macPath);
};
// True when something exists at the absolute Mac path (a relative path never
// exists: it would depend on the working folder).
QXCLEANER_EXPORT bool qxFileExistsAtPath(const QString& macPath);
